/*
 * Turns configured base URLs and path pieces into requests on a shared HTTP client, and decodes
 * the answers into text or token records. A base is resolved once, in a constructor, and stays
 * fixed for that object's life. Only the presets constructor refuses an unusable base; elsewhere
 * it is kept as it is and reaches the client as an empty request URL. NetworkApiRepository is
 * driven by the transport stream instead: init subscribes, follow replaces the held client, and
 * the destructor unsubscribes, so the transports object passed to init must outlive the
 * repository.
 */
#include "WalletApis.h"

#include "CommonTransportStrategy.h"

#include <MoneyJson.h>
#include <TransportRepositoryImpl.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <stdexcept>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcWalletApis, "quelt.wallet.api")

QUrl resolveApiBaseUrl(const QString &own, const QUrl &sharedBase)
{
    if (own.trimmed().isEmpty())
        return sharedBase;
    const QUrl url(own.trimmed());
    if (!url.isRelative())
        return url;
    // Standard URL resolution replaces the last path segment of the base unless it ends in a
    // slash: "v2" against "/api/" gives "/api/v2", but against "/api" gives "/v2".
    return sharedBase.isEmpty() ? QUrl() : sharedBase.resolved(url);
}

QUrl apiUrl(const QUrl &base, const QString &encodedPath)
{
    // Without this check an empty base would yield a bare "/path", which looks like a usable
    // relative URL.
    if (!base.isValid() || base.isEmpty())
        return {};
    QString text = base.toString(QUrl::FullyEncoded);
    // All trailing slashes go, so the join has exactly one: a base path "/wallet//" and "a.json"
    // give "/wallet/a.json".
    while (text.endsWith(u'/'))
        text.chop(1);
    return QUrl(text + u'/' + encodedPath, QUrl::StrictMode);
}

bool isAllowedPresetsBaseUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // No name lookup happens here: QHostAddress parses literal addresses only and is null for a
    // host name. Apart from "localhost", a name that resolves to this computer is therefore
    // refused.
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

PresetsApi::PresetsApi(WalletHttpClient &http, const QString &baseUrl)
    : m_http(http), m_base(resolveApiBaseUrl(baseUrl))
{
    // The check runs on the resolved base. A blank or relative setting has become an empty URL
    // without a host by now, so it throws too.
    if (!isAllowedPresetsBaseUrl(m_base))
        throw std::invalid_argument("the presets address must be https (plain http only to this computer)");
}

QCoro::Task<QString> PresetsApi::getPresetConfig(QString fileName)
{
    // A slash in the name is escaped as well, so "a/b" becomes "a%2Fb" and stays one path segment.
    const QUrl url = apiUrl(m_base, QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
    const WalletHttpAnswer answer = co_await m_http.get(url);
    co_return QString::fromUtf8(answer.body);
}

namespace {

// A missing key and an explicit null both mean "not given"; a value of another type throws, so a
// malformed answer is not mistaken for an absent field.
std::optional<QString> nullableText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        throw RecordFormatError(("\"" + key + "\" is not a text").toStdString());
    return value.toString();
}

QJsonValue orNull(const std::optional<QString> &text) { return text ? QJsonValue(*text) : QJsonValue(); }

} // namespace

TonTokenInfoDto TonTokenInfoDto::fromJson(const QJsonObject &object)
{
    TonTokenInfoDto dto;
    const QJsonValue address = object.value(QStringLiteral("address"));
    if (!address.isString())
        throw RecordFormatError("\"address\" is missing or not a text");
    dto.address = walletcore::Address(address.toString());
    dto.name = nullableText(object, QStringLiteral("name"));
    dto.symbol = nullableText(object, QStringLiteral("symbol"));
    const QJsonValue decimals = object.value(QStringLiteral("decimals"));
    if (decimals.isDouble()) {
        const double value = decimals.toDouble();
        // The range is tested on the double because converting an out-of-range double to int is
        // undefined. 0 and 255 pass; -1 and 256 throw.
        if (value < 0 || value > 255)
            throw RecordFormatError("\"decimals\" is out of range");
        dto.decimals = int(value);
    } else if (!decimals.isNull() && !decimals.isUndefined()) {
        throw RecordFormatError("\"decimals\" is not a number");
    }
    dto.description = nullableText(object, QStringLiteral("description"));
    dto.imageUrl = nullableText(object, QStringLiteral("imageUrl"));
    return dto;
}

QJsonObject TonTokenInfoDto::toJson() const
{
    // An invalid address is written as the text it holds. A valid one is written raw, so a
    // friendly address may come back in another form after a round trip. Absent optionals are
    // written as explicit nulls.
    return QJsonObject{
        {QStringLiteral("address"), address.isValid() ? address.toRaw() : address.address()},
        {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("symbol"), orNull(symbol)},
        {QStringLiteral("decimals"), decimals ? QJsonValue(*decimals) : QJsonValue()},
        {QStringLiteral("description"), orNull(description)},
        {QStringLiteral("imageUrl"), orNull(imageUrl)},
    };
}

TonApi::TonApi(WalletHttpClient &http, const QString &baseUrl) : m_http(http), m_base(resolveApiBaseUrl(baseUrl)) {}

QCoro::Task<TonTokenInfoDto> TonApi::getTokenInfo(QString address)
{
    // Friendly addresses are base64url ("-" and "_"); only what cannot
    // stand in one path segment is escaped.
    const QUrl url = apiUrl(m_base, QStringLiteral("token/") + QString::fromLatin1(QUrl::toPercentEncoding(address, ":+=")));
    const WalletHttpAnswer answer = co_await m_http.get(url);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    // An empty body and a top-level array both end here, as neither yields an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RecordFormatError("the token information is not a JSON object");
    co_return TonTokenInfoDto::fromJson(document.object());
}

QCoro::Task<TonTokenInfoDto> TonRepository::getTokenInfoDto(walletcore::Address address)
{
    return m_api.getTokenInfo(address.address());
}

QCoro::Task<TokenInfo> TonRepository::getTokenInfo(walletcore::Address rootTokenContract)
{
    const TonTokenInfoDto dto = co_await m_api.getTokenInfo(rootTokenContract.address());
    // The address is taken from the answer, not from the argument; description and image are
    // dropped.
    co_return TokenInfo{dto.address, dto.name, dto.symbol, dto.decimals};
}

NetworkApiRepository::~NetworkApiRepository()
{
    // The listener captures this, so it must be gone before the object is. An id of -1 means init
    // never ran.
    if (m_transports && m_listener >= 0)
        m_transports->currentTransportStream().unlisten(m_listener);
}

void NetworkApiRepository::init(TransportRepositoryImpl &transports)
{
    m_transports = &transports;
    m_listener = transports.currentTransportStream().listen([this](const SharedStrategy &strategy) { follow(strategy); });
}

// For the token API, the values X, X, none build two clients: one for X, nothing for the repeat,
// then one with an empty base. A missing strategy or network leaves the present client in place.
void NetworkApiRepository::follow(const SharedStrategy &strategy)
{
    if (!strategy || !strategy->network)
        return;
    const std::optional<QString> value = m_api == Api::token ? strategy->network->tokenApiBaseUrl()
                                                             : strategy->network->gaslessApiBaseUrl();
    // The gasless API follows only the networks that name one.
    if (m_api == Api::gasless && !value)
        return;
    // m_heard separates "nothing heard yet" from "heard a network without a URL". Without it a
    // first empty value would equal the initial m_value and no token client would be made.
    if (m_heard && value == m_value)
        return;
    m_heard = true;
    m_value = value;
    m_client = std::make_shared<NetworkApiClient>(m_http, value.value_or(QString()));
    qCDebug(lcWalletApis) << (m_api == Api::token ? "token" : "gasless") << "API client for"
                          << walletcore::transport::loggableUrl(m_client->baseUrl().toString());
}

} // namespace quelt::kestrom
