#include "EthereumClient.h"

#include "ChainError.h"
#include "ChainKeys.h"
#include "EthereumAddress.h"
#include "LegacyTransaction.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEthereum, "quelt.chains.ethereum")

namespace quelt::chains {

namespace {

UInt256 quantity(const QJsonValue &value, const char *what)
{
    const auto parsed = value.isString() ? uint256::fromHexQuantity(value.toString()) : std::nullopt;
    if (!parsed)
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("%1 is not a 256-bit quantity").arg(QLatin1String(what)));
    return *parsed;
}

QString orLatest(const QString &block) { return block.isEmpty() ? QStringLiteral("latest") : block; }

QString lower(const QByteArray &address) { return EthereumAddress::lowerCase(address); }

} // namespace

EthereumClient::EthereumClient(std::shared_ptr<IJsonRpcTransport> transport) : m_rpc(std::move(transport)) {}

QByteArray EthereumClient::parseAddress(QStringView text)
{
    const auto parsed = EthereumAddress::parse(text);
    if (!parsed)
        throw ChainError(ChainError::Kind::InvalidArgument, QStringLiteral("not an Ethereum address: %1").arg(text));
    return *parsed;
}

QByteArray EthereumClient::addressOf(QByteArrayView privateKey)
{
    return EthereumAddress::fromPublicKey(ChainKeys::publicPoint(privateKey));
}

QCoro::Task<UInt256> EthereumClient::getBalance(QByteArray address, QString block)
{
    const QJsonArray params{lower(address), orLatest(block)};
    const QJsonValue result = co_await m_rpc.call(QString::fromLatin1("eth_getBalance"), params);
    co_return quantity(result, "eth_getBalance result");
}

QCoro::Task<QByteArray> EthereumClient::call(QByteArray to, QByteArray data, QString block)
{
    const QJsonObject callObject{{QStringLiteral("to"), lower(to)}, {QStringLiteral("data"), toHexData(data)}};
    const QJsonArray params{callObject, orLatest(block)};
    const QJsonValue result = co_await m_rpc.call(QString::fromLatin1("eth_call"), params);
    const auto bytes = result.isString() ? fromHexData(result.toString()) : std::nullopt;
    if (!bytes)
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("eth_call result is not hex data"));
    co_return *bytes;
}

QCoro::Task<UInt256> EthereumClient::gasPrice()
{
    co_return quantity(co_await m_rpc.call(QString::fromLatin1("eth_gasPrice"), QJsonArray()), "eth_gasPrice result");
}

QCoro::Task<UInt256> EthereumClient::estimateGas(QJsonObject callObject)
{
    const QJsonArray params{callObject};
    co_return quantity(co_await m_rpc.call(QString::fromLatin1("eth_estimateGas"), params), "eth_estimateGas result");
}

QCoro::Task<UInt256> EthereumClient::getTransactionCount(QByteArray address, QString block)
{
    const QJsonArray params{lower(address), block.isEmpty() ? QStringLiteral("pending") : block};
    const QJsonValue result = co_await m_rpc.call(QString::fromLatin1("eth_getTransactionCount"), params);
    co_return quantity(result, "eth_getTransactionCount result");
}

QCoro::Task<quint64> EthereumClient::netVersion()
{
    const QJsonValue result = co_await m_rpc.call(QString::fromLatin1("net_version"), QJsonArray());
    bool ok = false;
    const quint64 version = result.isString() ? result.toString().toULongLong(&ok) : 0;
    if (!ok || version == 0)
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("net_version result is not a chain number"));
    co_return version;
}

QCoro::Task<QString> EthereumClient::sendRawTransaction(QByteArray raw)
{
    const QJsonArray params{toHexData(raw)};
    const QJsonValue result = co_await m_rpc.call(QString::fromLatin1("eth_sendRawTransaction"), params);
    const auto hash = result.isString() ? fromHexData(result.toString()) : std::nullopt;
    if (!hash || hash->size() != 32)
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("eth_sendRawTransaction result is not a hash"));
    co_return result.toString();
}

QCoro::Task<QString> EthereumClient::sendTransaction(EthereumTransaction transaction, crypto::SecureBytes privateKey)
{
    if (transaction.to.size() != EthereumAddress::Size)
        throw ChainError(ChainError::Kind::InvalidArgument, QStringLiteral("a transaction needs a 20-byte recipient"));
    const QByteArray sender = addressOf(privateKey.view());

    LegacyTransaction tx;
    tx.to = transaction.to;
    tx.value = transaction.value.value_or(0);
    tx.data = transaction.data;
    if (transaction.gasPrice)
        tx.gasPrice = *transaction.gasPrice;
    else
        tx.gasPrice = co_await gasPrice();
    tx.nonce = co_await getTransactionCount(sender, QString());
    if (transaction.gasLimit) {
        tx.gasLimit = *transaction.gasLimit;
    } else {
        const QJsonObject callObject{{QStringLiteral("from"), lower(sender)},
                                     {QStringLiteral("to"), lower(tx.to)},
                                     {QStringLiteral("data"), toHexData(tx.data)},
                                     {QStringLiteral("value"), uint256::toHexQuantity(tx.value)},
                                     {QStringLiteral("gasPrice"), uint256::toHexQuantity(tx.gasPrice)}};
        tx.gasLimit = co_await estimateGas(callObject);
    }
    const quint64 chainId = co_await netVersion();
    const QByteArray raw = tx.sign(privateKey.view(), chainId);
    privateKey.clear();
    qCInfo(lcEthereum) << "sending a transaction with nonce" << uint256::toDecimal(tx.nonce) << "on chain" << chainId;
    co_return co_await sendRawTransaction(raw);
}

} // namespace quelt::chains
