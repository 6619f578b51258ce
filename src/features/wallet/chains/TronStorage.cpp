#include "TronStorage.h"

#include "TronAddress.h"

namespace quelt {

TronStorage::TronStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix, QString tokensPrefix)
    : ChainAccountStorage(std::move(storage), std::move(addressPrefix), std::move(tokensPrefix))
{
}

QCoro::Task<std::optional<QByteArray>> TronStorage::getAddress(QString user)
{
    const std::optional<QString> stored = co_await m_storage->read(addressKey(user));
    if (!stored)
        co_return std::nullopt;
    co_return chains::TronAddress::parse(*stored);
}

QCoro::Task<> TronStorage::setAddress(QString user, std::optional<QByteArray> address)
{
    if (address)
        co_await m_storage->write(addressKey(user), chains::TronAddress::toBase58(*address));
}

} // namespace quelt
