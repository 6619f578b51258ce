/*
 * Carries out the wallet's side of connecting a dApp. prepare checks the link, fetches the dApp's
 * manifest and returns either a prompt or a failure; the prompt is then answered through approve,
 * reject or refuse. approve stores a new session, posts the connect event and reopens the stream,
 * in that order. Negative answers and manifest failures go out as connect_error through tellError,
 * and no session is stored for them. The connector may be destroyed while a coroutine is
 * suspended, so prepare and approve watch it through a QPointer and stop using its members once it
 * is gone.
 */
#include "TonConnectConnect.h"

#include "TonConnectHttpBridge.h"
#include "storage/TonConnectStorageService.h"

#include <WalletHttpClients.h>
#include <Boc.h>
#include <abi/TonWallet.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

namespace quelt::kestrom::tonconnect {

namespace {

Q_LOGGING_CATEGORY(lcTonConnectConnect, "quelt.wallet.tonconnect.connect")

std::optional<QJsonObject> objectOf(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Compares ASCII ranges, so digits of other scripts are refused. Both letter cases pass, and
// prepare lowers them afterwards.
bool isHexClientId(const QString &id)
{
    if (id.size() != 64)
        return false;
    for (QChar c : id) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// A user name or password in the address is refused, since such a part can make one host look like
// another.
bool isHttpsAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
           && url.userInfo().isEmpty();
}

// The manifest's fields, with the addresses the sheet may load or show.
std::optional<DappManifest> readManifest(const QByteArray &bytes)
{
    const auto json = objectOf(bytes);
    if (!json)
        return std::nullopt;
    // A format error becomes an empty result, so prepare has a single case for any unusable
    // manifest. A name made of spaces alone counts as missing.
    try {
        DappManifest manifest = DappManifest::fromJson(*json);
        if (manifest.name.trimmed().isEmpty() || !isHttpsAddress(manifest.url) || !isHttpsAddress(manifest.iconUrl))
            return std::nullopt;
        return manifest;
    } catch (const TonConnectFormatError &) {
        return std::nullopt;
    }
}

} // namespace

// Plain http passes for the loopback hosts alone. QUrl gives an IPv6 host without its brackets,
// hence "::1".
bool isFetchableAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost"));
}

std::optional<ConnectRequest> ConnectRequest::fromText(const QString &text)
{
    const auto json = objectOf(text.toUtf8());
    if (!json)
        return std::nullopt;
    const QJsonValue manifest = json->value(QStringLiteral("manifestUrl"));
    const QJsonValue items = json->value(QStringLiteral("items"));
    // A missing key reads as an undefined value, which fails these type tests just as a wrong type
    // does.
    if (!manifest.isString() || !items.isArray())
        return std::nullopt;
    ConnectRequest request;
    request.manifestUrl = QUrl(manifest.toString(), QUrl::StrictMode);
    if (!isFetchableAddress(request.manifestUrl))
        return std::nullopt;
    const QJsonArray list = items.toArray();
    // Tested ahead of the loop, so an oversized list is refused without looking at its items.
    if (list.size() > kMaxItems)
        return std::nullopt;
    QSet<QString> names;
    for (const QJsonValue &item : list) {
        // An item that is no object turns into an empty one here, so its name is undefined and the
        // whole request is refused. A repeated name is refused as well.
        const QJsonValue name = item.toObject().value(QStringLiteral("name"));
        if (!name.isString() || names.contains(name.toString()))
            return std::nullopt;
        names.insert(name.toString());
        if (name.toString() == TonAddressItemReply::kName)
            continue;
        // One unknown item refuses the request instead of being skipped, so a request that passes
        // holds no item connectEvent would leave unanswered.
        if (name.toString() != TonProofItemReplySuccess::kName)
            return std::nullopt;
        request.proofAsked = true;
    }
    // The address item is required: a request for a proof alone, or an empty list, is refused.
    if (!names.contains(TonAddressItemReply::kName))
        return std::nullopt;
    return request;
}

// Gathers what a connect reply says about the account. Gives none when no state init can be built,
// which needs a known wallet type with code and a valid 32-byte key.
std::optional<ConnectAccount> connectAccountOf(Address address, TonNetwork network, const QString &publicKeyHex,
                                               const QString &walletType, int workchain)
{
    using walletcore::abi::TonWallet;
    const std::optional<TonWallet::Kind> kind = TonWallet::fromTag(walletType.toStdString());
    const QByteArray key = QByteArray::fromHex(publicKeyHex.toLatin1());
    // fromHex skips characters that are not hexadecimal, so a key with a stray space could still
    // give 32 bytes. Comparing the bytes, written out again, with the input catches that.
    if (!kind || !TonWallet::hasCode(*kind) || key.size() != 32 || key.toHex() != publicKeyHex.toLower().toLatin1())
        return std::nullopt;
    walletcore::abi::PublicKeyBytes bytes{};
    std::copy(key.begin(), key.end(), bytes.begin());
    const std::string stateInit = walletcore::Boc::toBase64(TonWallet::stateInit(*kind, bytes, workchain));
    return ConnectAccount{std::move(address), network, PublicKey(publicKeyHex.toLower()),
                          QString::fromStdString(stateInit), int(TonWallet::maxMessages(*kind))};
}

TonConnectConnector::TonConnectConnector(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
}

// Takes the query by value because the coroutine outlives the call expression and needs its own
// copy across each suspension.
QCoro::Task<ConnectPreparation> TonConnectConnector::prepare(ConnectQuery query)
{
    QPointer<TonConnectConnector> self(this);
    const std::optional<ConnectRequest> request = ConnectRequest::fromText(query.r);
    // A bad link ends here without a message to the dApp, as the client id to address it by may
    // itself be the malformed part.
    if (query.v != QLatin1String("2") || !isHexClientId(query.id) || !request)
        co_return ConnectLinkFailure::badLink;
    // Lowered so that two spellings of one id lead to the same client.
    const QString clientId = query.id.toLower();
    std::optional<WalletHttpAnswer> answer;
    try {
        answer = co_await m_deps.http.get(request->manifestUrl);
    } catch (const std::exception &error) {
        // The failure is just logged here and answered further down, since C++ does not allow
        // co_await inside a catch handler. The empty answer carries it there.
        qCWarning(lcTonConnectConnect) << "Manifest fetch failed:" << error.what();
    }
    // After the fetch the connector may be gone, and m_deps with it, so this test must come before
    // the members are used again.
    if (!self)
        co_return ConnectLinkFailure::manifestNotFound;
    // A manifest over the size limit is treated like one that could not be fetched.
    if (!answer || answer->body.size() > kMaxManifestBytes) {
        co_await tellError(clientId, int(TonConnectErrorCode::appManifestNotFound),
                           QStringLiteral("App manifest not found"));
        co_return ConnectLinkFailure::manifestNotFound;
    }
    const std::optional<DappManifest> manifest = readManifest(answer->body);
    if (!manifest) {
        if (self)
            co_await tellError(clientId, int(TonConnectErrorCode::appManifestContentError),
                               QStringLiteral("App manifest content error"));
        co_return ConnectLinkFailure::manifestContentError;
    }
    // The host comes from the address the manifest was fetched from, not from the url field inside
    // it, which may name another one.
    co_return ConnectPrompt{clientId, *request, *manifest, request->manifestUrl.host()};
}

QJsonObject TonConnectConnector::connectEvent(const QString &id, const ConnectPrompt &prompt,
                                              const ConnectAccount &account) const
{
    QJsonArray items{toJson(ConnectItemReply(TonAddressItemReply{account.address, account.network, account.publicKey,
                                                                 account.stateInit}))};
    // A requested proof is answered with an error entry inside an otherwise successful event, so
    // the dApp still receives the address.
    if (prompt.request.proofAsked)
        items.append(QJsonObject{
            {QStringLiteral("name"), TonProofItemReplySuccess::kName},
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), int(TonConnectErrorCode::methodNotSupported)},
                         {QStringLiteral("message"), QStringLiteral("Method not supported")}}}});
    // SendTransaction is listed twice, as a bare string and as an object with the message limit,
    // so a dApp that reads either form finds it.
    const QJsonObject device{
        {QStringLiteral("platform"), QStringLiteral("linux")},
        {QStringLiteral("appName"), m_deps.appName},
        {QStringLiteral("appVersion"), m_deps.appVersion},
        {QStringLiteral("maxProtocolVersion"), 2},
        {QStringLiteral("features"),
         QJsonArray{QStringLiteral("SendTransaction"),
                    QJsonObject{{QStringLiteral("name"), QStringLiteral("SendTransaction")},
                                {QStringLiteral("maxMessages"), account.maxMessages}}}},
    };
    // An id that parses as a whole number is sent as a JSON number, any other as text: "42"
    // becomes 42. connectError follows the same rule, and the two should stay alike.
    bool numeric = false;
    const qint64 number = id.toLongLong(&numeric);
    return QJsonObject{{QStringLiteral("event"), QStringLiteral("connect")},
                       {QStringLiteral("id"), numeric ? QJsonValue(double(number)) : QJsonValue(id)},
                       {QStringLiteral("payload"),
                        QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("device"), device}}}};
}

QJsonObject TonConnectConnector::connectError(const QString &id, int code, const QString &message)
{
    bool numeric = false;
    const qint64 number = id.toLongLong(&numeric);
    return QJsonObject{
        {QStringLiteral("event"), QStringLiteral("connect_error")},
        {QStringLiteral("id"), numeric ? QJsonValue(double(number)) : QJsonValue(id)},
        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QCoro::Task<TonAppConnectionRemote> TonConnectConnector::approve(ConnectPrompt prompt, ConnectAccount account)
{
    QPointer<TonConnectConnector> self(this);
    // Each approval gets a fresh key pair, so connecting the same dApp again yields a different
    // session id.
    TonAppConnectionRemote connection{prompt.clientId, SessionCrypto::generate(),
                                      {TonAddressItemReply{account.address, account.network, account.publicKey,
                                                           account.stateInit}},
                                      account.address, prompt.manifest};
    // Stored before the event is posted: if storing throws, the dApp is never told of a session
    // the wallet does not hold.
    co_await m_deps.store.addConnection(connection);
    // When the connector goes away during the write, the connection is stored and returned, but no
    // event is posted.
    if (!self)
        co_return connection;
    const QJsonObject event = connectEvent(m_deps.store.getEventId(), prompt, account);
    co_await m_deps.bridge.post(event, connection.sessionCrypto, connection.clientId);
    if (!self)
        co_return connection;
    // The stream asks for the stored sessions only: reopen it so the dApp's
    // first request reaches the new one.
    co_await m_deps.bridge.openSseConnection();
    co_return connection;
}

QCoro::Task<void> TonConnectConnector::reject(ConnectPrompt prompt)
{
    co_await tellError(prompt.clientId, int(TonConnectErrorCode::userDeclined),
                       QStringLiteral("User declined the connection"));
}

QString TonConnectConnector::refusalMessage(ConnectUnavailable why)
{
    // Without a default label, compilers that check enum switches can point out a newly added
    // reason. noTonWallet leaves the switch and takes the text below.
    switch (why) {
    case ConnectUnavailable::noTonNetwork:
        return QStringLiteral("The wallet is not on a TON network");
    case ConnectUnavailable::noTonWallet:
        break;
    }
    return QStringLiteral("The wallet has no TON account");
}

// Serves the case where the wallet cannot offer an account, with another code than reject sends
// for the user's own refusal.
QCoro::Task<void> TonConnectConnector::refuse(ConnectPrompt prompt, ConnectUnavailable why)
{
    co_await tellError(prompt.clientId, int(TonConnectErrorCode::unknownError), refusalMessage(why));
}

QCoro::Task<void> TonConnectConnector::tellError(QString clientId, int code, QString message)
{
    // Boxed under a key of its own: no session is kept for a connection
    // that never was.
    const SessionCrypto session = SessionCrypto::generate();
    // The session lives in the coroutine's frame, so it stays valid until the post has finished
    // and is gone afterwards.
    co_await m_deps.bridge.post(connectError(m_deps.store.getEventId(), code, message), session, clientId);
}

} // namespace quelt::kestrom::tonconnect
