#include "SynapseEverRepository.h"

#include "Clock.h"
#include "EverApiException.h"
#include "EverJson.h"
#include "Redaction.h"
#include "WalletBindingProofs.h"

#include <QJsonDocument>

namespace quelt {

Q_LOGGING_CATEGORY(lcSynapseEver, "quelt.web3.ever", QtWarningMsg)

namespace {

// A server answer shown in a trace is cut beyond this length.
constexpr qsizetype kLoggedBodyChars = 4096;

using Kind = EverApiException::Kind;

bool isSuccess(int status) { return status >= 200 && status < 300; }

// The array under `key` of an object-or-null answer; empty when the answer is
// null or the value is no array.
QJsonArray listUnder(const QByteArray &body, const QString &key)
{
    const auto object = EverJson::objectOrNull(EverJson::parse(body));
    if (!object)
        return {};
    const QJsonValue value = object->value(key);
    return value.isArray() ? value.toArray() : QJsonArray{};
}

QString resultString(const QByteArray &body)
{
    const QJsonObject object = EverJson::object(EverJson::parse(body), QStringLiteral("answer"));
    return EverJson::requiredString(object, QStringLiteral("result"));
}

// An unknown chain or tag drops only its own entry: a server that learns a
// new chain must not empty every list of an older program.
void noteSkipped(const char *operation, const QString &what)
{
    qCInfo(lcSynapseEver).noquote() << QStringLiteral("%1 skipped an entry with an unknown %2")
                                           .arg(QLatin1String(operation), what);
}

// Query texts are built outside the coroutines: GCC 12 miscompiles
// initializer lists inside a coroutine body.
QByteArray chainQuery(UserWalletBlockchain chain)
{
    return EverHttp::formQuery({{QStringLiteral("blockchain"), wireName(chain)}});
}

QByteArray userQuery(const QString &userId)
{
    return EverHttp::formQuery({{QStringLiteral("matrix_user_id"), userId}});
}

QByteArray userChainQuery(const QString &userId, UserWalletBlockchain chain)
{
    return EverHttp::formQuery(
        {{QStringLiteral("matrix_user_id"), userId}, {QStringLiteral("blockchain"), wireName(chain)}});
}

QByteArray authKeyQuery(const QString &authKey) { return EverHttp::formQuery({{QStringLiteral("auth-key"), authKey}}); }

QByteArray searchBody(const QString &searchText)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("search_term"), searchText}}).toJson(QJsonDocument::Compact);
}

} // namespace

SynapseEverRepository::SynapseEverRepository(IHomeserverSession &session, matrix::IHttpTransport &transport,
                                             Clock &clock, std::shared_ptr<IEverErrorHandler> errorHandler)
    : SynapseEverRepository(session, transport, clock, std::move(errorHandler), Options{})
{
}

SynapseEverRepository::SynapseEverRepository(IHomeserverSession &session, matrix::IHttpTransport &transport,
                                             Clock &clock, std::shared_ptr<IEverErrorHandler> errorHandler,
                                             Options options)
    : m_session(session), m_transport(transport), m_clock(clock),
      m_errorHandler(errorHandler ? std::move(errorHandler) : std::make_shared<LogEverErrorHandler>()),
      m_options(std::move(options))
{
}

void SynapseEverRepository::report(const QString &operation, std::exception_ptr error)
{
    m_errorHandler->handleError(QStringLiteral("SynapseEverRepository.") + operation, error);
}

QCoro::Task<EverHttpAnswer> SynapseEverRepository::send(Call call)
{
    const auto session = m_session.activeSession();
    if (!session)
        throw EverApiException(Kind::NoSession, QStringLiteral("no active client"));
    QUrl url = EverHttp::resolve(session->homeserver(), call.path, call.query);
    if (url.isEmpty() && call.fallbackBase)
        url = EverHttp::resolve(*call.fallbackBase, call.path, call.query);
    if (url.isEmpty())
        throw EverApiException(Kind::NoSession, QStringLiteral("the active client has no homeserver address"));

    matrix::HttpRequest request;
    request.method = call.method;
    request.url = url;
    if (call.withToken) {
        if (!session->isSignedIn())
            throw EverApiException(Kind::NoSession, QStringLiteral("the active client has no access token"));
        // The token goes to the active account's own homeserver only.
        if (!session->authorize(request))
            throw EverApiException(Kind::NoSession, QStringLiteral("the address is not on the active homeserver"));
    }
    if (call.body) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), call.contentType));
        request.body = *call.body;
    }
    co_return co_await EverHttp::send(m_transport, m_clock, std::move(request), m_options.answerLimit);
}

QCoro::Task<QList<UserWalletBlockchain>> SynapseEverRepository::currentServerBlockchains()
{
    try {
        const auto answer = co_await send(Call::to("GET", "_ever/blockchains").noToken());
        if (answer.status != 200)
            co_return {};
        QList<UserWalletBlockchain> chains;
        for (const QJsonValue &item : EverJson::array(EverJson::parse(answer.body), QStringLiteral("answer"))) {
            if (!item.isString())
                EverJson::fail(QStringLiteral("a chain is not a string"));
            if (const auto chain = userWalletBlockchainFromWire(item.toString()))
                chains.append(*chain);
            else
                noteSkipped("currentServerBlockchains", QStringLiteral("chain"));
        }
        co_return chains;
    } catch (...) {
        report(QStringLiteral("currentServerBlockchains"), std::current_exception());
    }
    co_return {};
}

QCoro::Task<std::optional<QString>> SynapseEverRepository::serverHomePage()
{
    try {
        const auto answer = co_await send(Call::to("GET", "_ever/homepage"));
        if (answer.status != 200)
            co_return std::nullopt;
        const auto object = EverJson::objectOrNull(EverJson::parse(answer.body));
        if (!object)
            co_return std::nullopt;
        co_return EverJson::optionalString(*object, QStringLiteral("url"));
    } catch (const std::exception &error) {
        qCDebug(lcSynapseEver).noquote() << error.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SynapseEverRepository::getCurrentUserAddress(UserWalletBlockchain chain)
{
    try {
        const auto answer = co_await send(Call::to("GET", "_ever/user-wallet",
                                                   chainQuery(chain)));
        const auto object = EverJson::objectOrNull(EverJson::parse(answer.body));
        if (!object)
            co_return std::nullopt;
        const auto result = EverJson::optionalString(*object, QStringLiteral("result"));
        if (!result || *result == QLatin1String("None"))
            co_return std::nullopt;
        co_return *result;
    } catch (const std::exception &) {
        // Asked at every wallet screen: a missing binding is ordinary.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SynapseEverRepository::getAnyUserWalletAddress(UserWalletBlockchain chain,
                                                                                   QString userId)
{
    try {
        const auto answer = co_await send(Call::to("GET", "_ever/user-wallet",
                                                   userChainQuery(userId, chain)));
        const auto object = EverJson::objectOrNull(EverJson::parse(answer.body));
        std::optional<QString> result;
        std::optional<QString> blockchain;
        if (object) {
            result = EverJson::optionalString(*object, QStringLiteral("result"));
            blockchain = EverJson::optionalString(*object, QStringLiteral("blockchain"));
        }
        qCDebug(lcSynapseEver).noquote() << userId << describe(chain) << "response:"
                                         << (object ? Redaction::scrubBounded(
                                                          QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact)),
                                                          kLoggedBodyChars)
                                                    : QStringLiteral("null"));
        if (blockchain == wireName(chain) && result && !result->isEmpty())
            co_return result;
        co_return std::nullopt;
    } catch (...) {
        report(QStringLiteral("getAnyUserWalletAddress"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<QList<UserWallet>> SynapseEverRepository::anyUserWallets(QString userId)
{
    try {
        const auto answer = co_await send(Call::to("GET", "_ever/user-wallet/list",
                                                   userQuery(userId)));
        qCDebug(lcSynapseEver).noquote() << "anyUserWallets" << userId + QLatin1Char(':')
                                         << Redaction::scrubBounded(QString::fromUtf8(answer.body), kLoggedBodyChars);
        QList<UserWallet> wallets;
        for (const QJsonValue &item : listUnder(answer.body, QStringLiteral("result"))) {
            if (const auto wallet = UserWallet::fromJson(EverJson::object(item, QStringLiteral("wallet"))))
                wallets.append(*wallet);
            else
                noteSkipped("anyUserWallets", QStringLiteral("chain"));
        }
        co_return wallets;
    } catch (...) {
        report(QStringLiteral("anyUserWallets"), std::current_exception());
    }
    co_return {};
}

QCoro::Task<EverHttpAnswer> SynapseEverRepository::postProof(UserWalletBlockchain chain, QByteArray body)
{
    co_return co_await send(Call::to("POST", "_ever/user-wallet", chainQuery(chain))
                                .withBody(std::move(body))
                                .withContentType("application/json"));
}

QCoro::Task<bool> SynapseEverRepository::setCurrentUserAddress(QString address, QString password, QString publicKey)
{
    try {
        if (!m_options.walletSigner) {
            crypto::wipe(password);
            throw EverApiException(Kind::NoSession, QStringLiteral("no wallet signer"));
        }
        WalletBindingProof proof = WalletBindingProofs::unsignedProof(address, m_clock.now().toMSecsSinceEpoch());
        proof.publicKey = publicKey;
        QString signature;
        try {
            signature = co_await m_options.walletSigner->signDataRaw(proof.data, publicKey, password,
                                                                     WalletBindingProofs::everscaleSignatureId);
        } catch (...) {
            crypto::wipe(password);
            throw;
        }
        crypto::wipe(password);
        proof.signature = signature;
        const auto answer = co_await postProof(UserWalletBlockchain::everscale, proof.body());
        co_return answer.status == 200;
    } catch (...) {
        report(QStringLiteral("setCurrentUserAddress"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> SynapseEverRepository::setCurrentUserEthereumWallet(UserWalletBlockchain chain,
                                                                      crypto::SecureBytes privateKey)
{
    try {
        const auto proof = WalletBindingProofs::ethereum(privateKey.view(), m_clock.now().toMSecsSinceEpoch());
        privateKey.clear();
        const QByteArray body = proof.body();
        qCDebug(lcSynapseEver).noquote() << "Connect ethereum request:" << QString::fromUtf8(body);
        const auto answer = co_await postProof(chain, body);
        qCDebug(lcSynapseEver).noquote() << "Connect ethereum response status:" << answer.status
                                         << ", body:" << Redaction::scrubBounded(QString::fromUtf8(answer.body), kLoggedBodyChars);
        co_return answer.status == 200;
    } catch (...) {
        report(QStringLiteral("setCurrentUserEthereumWallet"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> SynapseEverRepository::setCurrentUserTronWallet(crypto::SecureBytes privateKey)
{
    try {
        const auto proof = WalletBindingProofs::tron(privateKey.view(), m_clock.now().toMSecsSinceEpoch());
        privateKey.clear();
        qCDebug(lcSynapseEver).noquote() << "Tron jsonEncodedData:" << QString::fromUtf8(proof.payload);
        const QByteArray body = proof.body();
        qCDebug(lcSynapseEver).noquote() << "Connect tron request:" << QString::fromUtf8(body);
        const auto answer = co_await postProof(UserWalletBlockchain::tron, body);
        qCDebug(lcSynapseEver).noquote() << "Connect tron response status:" << answer.status
                                         << ", body:" << Redaction::scrubBounded(QString::fromUtf8(answer.body), kLoggedBodyChars);
        co_return answer.status == 200;
    } catch (...) {
        report(QStringLiteral("setCurrentUserTronWallet"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> SynapseEverRepository::deleteCurrentUserWallet(UserWalletBlockchain chain)
{
    try {
        const auto answer = co_await send(Call::to("DELETE", "_ever/user-wallet",
                                                   chainQuery(chain)));
        co_return answer.status == 200;
    } catch (...) {
        report(QStringLiteral("deleteCurrentUserWallet"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<QStringList> SynapseEverRepository::getDomainByUser(QString userId)
{
    try {
        const auto answer = co_await send(Call::to("GET", "_ever/users/domain/" + EverHttp::pathSegment(userId)));
        QStringList domains;
        for (const QJsonValue &item : listUnder(answer.body, QStringLiteral("results")))
            domains.append(EverJson::requiredString(EverJson::object(item, QStringLiteral("domain entry")),
                                                    QStringLiteral("domain")));
        co_return domains;
    } catch (const std::exception &) {
        // A user without domains is the common case; nothing to report.
    }
    co_return {};
}

QCoro::Task<QList<matrix::Profile>> SynapseEverRepository::searchUserByDomain(QString searchText)
{
    try {
        qCDebug(lcSynapseEver).noquote() << "!!!Search by ever domain!!!: query:" << searchText;
        const QByteArray body = searchBody(searchText);
        const auto answer = co_await send(Call::to("POST", "_ever/users/search_by_domain").withBody(body));
        qCDebug(lcSynapseEver).noquote() << "Search users by domain response:"
                                         << Redaction::scrubBounded(QString::fromUtf8(answer.body), kLoggedBodyChars);
        QList<matrix::Profile> profiles;
        for (const QJsonValue &item : listUnder(answer.body, QStringLiteral("results"))) {
            const QJsonObject json = EverJson::object(item, QStringLiteral("profile"));
            matrix::Profile profile;
            profile.userId = EverJson::requiredString(json, QStringLiteral("user_id"));
            profile.displayName = EverJson::optionalString(json, QStringLiteral("display_name")).value_or(QString());
            if (const auto avatar = EverJson::optionalString(json, QStringLiteral("avatar_url"))) {
                if (!QUrl(*avatar, QUrl::StrictMode).isValid())
                    EverJson::fail(QStringLiteral("\"avatar_url\" is not a URI"));
                profile.avatarUrl = *avatar;
            }
            profiles.append(std::move(profile));
        }
        co_return profiles;
    } catch (...) {
        report(QStringLiteral("searchUserByDomain"), std::current_exception());
    }
    co_return {};
}

QCoro::Task<> SynapseEverRepository::setSecrets(QString body)
{
    const auto answer = co_await send(Call::to("POST", "_ever/user-secrets").withBody(body.toUtf8()));
    // A refused write must not read as stored: the caller would drop its
    // only other copy of the credentials' way back.
    if (!isSuccess(answer.status))
        throw EverApiException(Kind::Status, QStringLiteral("the server refused the secrets (status %1)").arg(answer.status),
                               answer.status);
}

QCoro::Task<QString> SynapseEverRepository::getEncodedSeed()
{
    const auto answer = co_await send(Call::to("GET", "_ever/user-secrets/seed-phrase"));
    co_return resultString(answer.body);
}

QCoro::Task<QString> SynapseEverRepository::getEncodedMatrixCredentials(QString authKey, QString serverHost)
{
    // The sign-in screens name the server by its address; a bare host takes
    // the scheme of the settings.
    QUrl fallback(serverHost, QUrl::StrictMode);
    const bool address = fallback.isValid() && !fallback.host().isEmpty()
                         && (fallback.scheme() == QLatin1String("https") || fallback.scheme() == QLatin1String("http"));
    if (!address) {
        fallback = QUrl();
        fallback.setScheme(m_options.fallbackScheme);
        fallback.setAuthority(serverHost);
    }
    const auto answer = co_await send(Call::to("GET", "_ever/user-secrets/user-auth",
                                               authKeyQuery(authKey))
                                          .noToken()
                                          .orAsk(fallback));
    co_return resultString(answer.body);
}

QCoro::Task<> SynapseEverRepository::deleteSecrets()
{
    const auto answer = co_await send(Call::to("DELETE", "_ever/user-secrets"));
    if (!isSuccess(answer.status))
        throw EverApiException(Kind::Status, QStringLiteral("the server kept the secrets (status %1)").arg(answer.status),
                               answer.status);
}

QCoro::Task<QList<SynapseEverRecommendation>> SynapseEverRepository::recommendations()
{
    const auto answer = co_await send(Call::to("GET", "_ever/recommendations"));
    if (answer.status != 200)
        throw EverApiException(Kind::Status, QString(), answer.status);
    QList<SynapseEverRecommendation> list;
    for (const QJsonValue &item : EverJson::array(EverJson::parse(answer.body), QStringLiteral("answer"))) {
        if (auto recommendation =
                SynapseEverRecommendation::fromJson(EverJson::object(item, QStringLiteral("recommendation"))))
            list.append(std::move(*recommendation));
        else
            noteSkipped("recommendations", QStringLiteral("tag"));
    }
    co_return list;
}

QCoro::Task<QList<SynapseEverBot>> SynapseEverRepository::bots()
{
    try {
        const auto answer = co_await send(Call::to("GET", "_ever/bots"));
        QList<SynapseEverBot> list;
        for (const QJsonValue &item : listUnder(answer.body, QStringLiteral("bots")))
            list.append(SynapseEverBot::fromJson(EverJson::object(item, QStringLiteral("bot"))));
        co_return list;
    } catch (...) {
        report(QStringLiteral("bots"), std::current_exception());
    }
    co_return {};
}

} // namespace quelt
