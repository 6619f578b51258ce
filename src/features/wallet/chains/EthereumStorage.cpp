#include "EthereumStorage.h"

#include "EthereumAddress.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEthereumStorage, "quelt.wallet.ethereum")

namespace quelt {

EthereumStorage::EthereumStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix, QString tokensPrefix)
    : ChainAccountStorage(std::move(storage), std::move(addressPrefix), std::move(tokensPrefix))
{
}

QCoro::Task<std::optional<QByteArray>> EthereumStorage::getAddress(QString user)
{
    const std::optional<QString> stored = co_await m_storage->read(addressKey(user));
    if (!stored)
        co_return std::nullopt;
    auto address = chains::EthereumAddress::parse(*stored);
    if (!address)
        qCWarning(lcEthereumStorage) << "the stored Ethereum address is not readable";
    co_return address;
}

QCoro::Task<> EthereumStorage::setAddress(QString user, std::optional<QByteArray> address)
{
    const QString key = addressKey(user);
    if (!address)
        co_await m_storage->remove(key);
    else
        co_await m_storage->write(key, chains::EthereumAddress::lowerCase(*address));
}

} // namespace quelt
