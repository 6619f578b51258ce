#include "TronRepository.h"

#include "Abi.h"
#include "ChainError.h"
#include "ChainKeys.h"
#include "TronAddress.h"
#include "TronRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcTron, "quelt.wallet.tron")

namespace quelt {

using chains::ChainError;
using chains::UInt256;

namespace {

using namespace std::chrono_literals;

const chains::AbiFunction &erc20Balance()
{
    static const auto f = chains::AbiFunction::fromJson(chains::SolidityContractUtils::erc20Balance());
    return f;
}
const chains::AbiFunction &erc20Name()
{
    static const auto f = chains::AbiFunction::fromJson(chains::SolidityContractUtils::erc20Name());
    return f;
}
const chains::AbiFunction &erc20Symbol()
{
    static const auto f = chains::AbiFunction::fromJson(chains::SolidityContractUtils::erc20Symbol());
    return f;
}
const chains::AbiFunction &erc20Decimal()
{
    static const auto f = chains::AbiFunction::fromJson(chains::SolidityContractUtils::erc20Decimal());
    return f;
}
const chains::AbiFunction &erc20Transfer()
{
    static const auto f = chains::AbiFunction::fromJson(chains::SolidityContractUtils::erc20Transfer());
    return f;
}

} // namespace

std::optional<QByteArray> TronToken::tronAddress() const { return chains::TronAddress::parse(contract); }

TronRepository::TronRepository(const ChainSettings &settings, QList<WhiteListTronToken> knownTokens,
                               QNetworkAccessManager *network, Clock &clock)
    : TronRepository(std::make_shared<chains::ChainHttp>(network, clock), settings, std::move(knownTokens), clock)
{
}

TronRepository::TronRepository(std::shared_ptr<chains::ChainHttp> http, const ChainSettings &settings,
                               QList<WhiteListTronToken> knownTokens, Clock &clock)
    : m_http(http, settings.tronHttpBase(), settings.tronApiKey, clock),
      m_rpc(std::make_shared<chains::RpcHttpService>(http, settings.tronJsonRpcEndpoint(), settings.tronApiKey, clock)),
      m_knownTokens(std::move(knownTokens)), m_chainParams(QStringLiteral("chainParams"), 120s, clock),
      m_block(QStringLiteral("block"), 30s, clock), m_accountInfo(QStringLiteral("accountInfo"), 30s, clock),
      m_accountResource(QStringLiteral("accountResource"), 30s, clock),
      m_erc20Balance(QStringLiteral("erc20Balance"), 30s, clock)
{
}

QByteArray TronRepository::parseAddress(const QString &base58)
{
    const auto address = chains::TronAddress::parse(base58);
    if (!address)
        throw ChainError(ChainError::Kind::InvalidArgument, QStringLiteral("not a Tron address: %1").arg(base58));
    return *address;
}

QString TronRepository::evmAddress(const QByteArray &address21) { return chains::toHexData(address21.mid(1)); }

QCoro::Task<std::optional<QJsonObject>> TronRepository::accountInfo(QString address)
{
    parseAddress(address);
    if (const auto cached = m_accountInfo.get(address))
        co_return cached->value;
    const QJsonObject body{{QStringLiteral("address"), address}, {QStringLiteral("visible"), true}};
    const QJsonObject reply = co_await m_http.post(QStringLiteral("wallet/getaccount"), body);
    // The node answers an unknown account with an empty object.
    std::optional<QJsonObject> account;
    if (!reply.isEmpty())
        account = reply;
    m_accountInfo.set(address, account);
    co_return account;
}

QCoro::Task<QJsonObject> TronRepository::accountResource(QString address)
{
    parseAddress(address);
    if (const auto cached = m_accountResource.get(address))
        co_return cached->value.value_or(QJsonObject());
    const QJsonObject body{{QStringLiteral("address"), address}, {QStringLiteral("visible"), true}};
    const QJsonObject reply = co_await m_http.post(QStringLiteral("wallet/getaccountresource"), body);
    m_accountResource.set(address, reply);
    co_return reply;
}

QCoro::Task<QJsonObject> TronRepository::chainParams()
{
    if (const auto cached = m_chainParams.get(QString()))
        co_return cached->value.value_or(QJsonObject());
    const QJsonObject reply = co_await m_http.get(QStringLiteral("wallet/getchainparameters"));
    m_chainParams.set(QString(), reply);
    co_return reply;
}

QCoro::Task<QJsonObject> TronRepository::block()
{
    if (const auto cached = m_block.get(QString()))
        co_return cached->value.value_or(QJsonObject());
    const QJsonObject reply = co_await m_http.post(QStringLiteral("wallet/getnowblock"), QJsonObject());
    m_block.set(QString(), reply);
    co_return reply;
}

QCoro::Task<QByteArray> TronRepository::ethCall(QByteArray contract21, QByteArray data)
{
    const QJsonObject call{{QStringLiteral("to"), evmAddress(contract21)}, {QStringLiteral("data"), chains::toHexData(data)}};
    const QJsonArray params{call, QStringLiteral("latest")};
    const QJsonValue result = co_await m_rpc.call(QString::fromLatin1("eth_call"), params);
    const auto bytes = result.isString() ? chains::fromHexData(result.toString()) : std::nullopt;
    if (!bytes)
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("eth_call result is not hex data"));
    co_return *bytes;
}

QCoro::Task<std::optional<UInt256>> TronRepository::getErc20Balance(QString owner, QString contract)
{
    const QString key = owner + u'_' + contract;
    if (const auto cached = m_erc20Balance.get(key))
        co_return cached->value;
    try {
        const QByteArray owner21 = parseAddress(owner);
        const QByteArray data = chains::Abi::encodeCall(erc20Balance(), {chains::AbiAddress{owner21.mid(1)}});
        const QByteArray result = co_await ethCall(parseAddress(contract), data);
        const UInt256 balance = std::get<UInt256>(chains::Abi::decodeResult(erc20Balance(), result).first());
        m_erc20Balance.set(key, balance);
        co_return balance;
    } catch (const std::exception &error) {
        qCDebug(lcTron) << "TRC-20 balance not read:" << error.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TronToken>> TronRepository::getErc20Details(QString contract)
{
    try {
        const QByteArray contract21 = parseAddress(contract);
        TronToken token;
        token.contract = contract;
        const QByteArray decimals = co_await ethCall(contract21, erc20Decimal().selector());
        token.decimals = std::get<UInt256>(chains::Abi::decodeResult(erc20Decimal(), decimals).first());
        const QByteArray symbol = co_await ethCall(contract21, erc20Symbol().selector());
        token.symbol = std::get<QString>(chains::Abi::decodeResult(erc20Symbol(), symbol).first());
        const QByteArray name = co_await ethCall(contract21, erc20Name().selector());
        token.name = std::get<QString>(chains::Abi::decodeResult(erc20Name(), name).first());
        for (const WhiteListTronToken &known : m_knownTokens) {
            if (known.contract == contract) {
                token.iconUrl = known.iconUrl;
                break;
            }
        }
        co_return token;
    } catch (const std::exception &error) {
        qCDebug(lcTron) << "TRC-20 details not read:" << error.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> TronRepository::estimateContractEnergy(QString contract, QString data, QString owner)
{
    parseAddress(contract);
    parseAddress(owner);
    QString hex = data.startsWith(QLatin1String("0x")) ? data.mid(2) : data;
    const QJsonObject body{{QStringLiteral("owner_address"), owner},
                           {QStringLiteral("contract_address"), contract},
                           {QStringLiteral("data"), QStringLiteral("0x") + hex.toLower()},
                           {QStringLiteral("visible"), true}};
    const QJsonObject reply = co_await m_http.post(QStringLiteral("wallet/triggerconstantcontract"), body);
    const auto simulation = chains::TronSimulation::fromReply(reply, erc20Transfer());
    if (!simulation)
        co_return std::nullopt;
    co_return simulation->energyUsed;
}

QCoro::Task<TronBroadcastResult> TronRepository::broadcast(chains::TronTransaction transaction)
{
    const QJsonObject body{{QStringLiteral("transaction"), QString::fromLatin1(transaction.serialized().toHex())}};
    const QJsonObject reply = co_await m_http.post(QStringLiteral("wallet/broadcasthex"), body);
    TronBroadcastResult result;
    result.reply = reply;
    result.success = reply.value(QLatin1String("result")).toBool();
    result.txid = reply.value(QLatin1String("txid")).toString();
    result.error = reply.value(QLatin1String("message")).toString();
    if (result.success) {
        m_chainParams.clear();
        m_block.clear();
        m_accountInfo.clear();
        m_accountResource.clear();
        m_erc20Balance.clear();
    }
    co_return result;
}

QCoro::Task<std::optional<QJsonObject>> TronRepository::transactionInfo(QString transactionId)
{
    const QJsonObject body{{QStringLiteral("value"), transactionId}};
    const QJsonObject reply = co_await m_http.post(QStringLiteral("wallet/gettransactioninfobyid"), body);
    // The node answers a transaction in no block yet with an empty object.
    if (reply.isEmpty())
        co_return std::nullopt;
    co_return reply;
}

crypto::SecureBytes TronRepository::getPrivateKeyBySeed(QStringList words)
{
    crypto::SecureBytes key = chains::ChainKeys::tronPrivateKey(words);
    for (QString &word : words)
        crypto::wipe(word);
    return key;
}

std::optional<UInt256> TronRepository::parseAmount(const QString &text, std::optional<int> tokenDecimals)
{
    static const QRegularExpression trx(QStringLiteral(R"(^\s*\+?(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d{1,4}))?\s*$)"));
    static const QRegularExpression fixed(QStringLiteral(R"(^\s*\+?([\d,]*)(?:\.(\d*))?\s*$)"));
    const auto match = (tokenDecimals ? fixed : trx).match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString whole = match.captured(1).remove(u',');
    const QString fraction = match.captured(2);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    const int exponent = tokenDecimals ? 0 : match.captured(3).toInt();
    const int scale = tokenDecimals ? *tokenDecimals : 6;
    // digits × 10^(exponent + scale − fraction length), cut toward zero.
    QString digits = whole + fraction;
    const qsizetype shift = qsizetype(exponent) + scale - fraction.size();
    if (shift >= 0) {
        if (shift > 100)
            return digits.count(u'0') == digits.size() ? std::optional<UInt256>(0) : std::nullopt;
        digits += QString(shift, u'0');
    } else {
        digits.chop(std::min<qsizetype>(-shift, digits.size()));
    }
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    if (digits.isEmpty())
        return UInt256(0);
    return chains::uint256::fromDecimal(digits);
}

} // namespace quelt
