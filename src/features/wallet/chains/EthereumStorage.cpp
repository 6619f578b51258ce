#include "EthereumStorage.h"

#include "EthereumAddress.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEthereumStorage, "quelt.wallet.ethereum")

namespace quelt {

EthereumStorage::EthereumStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix, QString tokensPrefix)
    : m_storage(storage), m_addressPrefix(std::move(addressPrefix)), m_tokens(std::move(tokensPrefix), storage)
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

QCoro::Task<QStringList> EthereumStorage::getTokens(QString user) { co_return co_await m_tokens.get(user); }

QCoro::Task<> EthereumStorage::addTokens(QString user, QStringList tokens) { co_await m_tokens.add(user, tokens); }

QCoro::Task<> EthereumStorage::removeTokens(QString user, QStringList tokens)
{
    co_await m_tokens.remove(user, tokens);
}

QCoro::Task<> EthereumStorage::clean(QString user)
{
    co_await m_storage->remove(addressKey(user));
    co_await m_tokens.clear(user);
}

} // namespace quelt
