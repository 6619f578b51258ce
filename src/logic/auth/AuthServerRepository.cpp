/*
 * Asks a homeserver what the sign-in and sign-up screens need to know, using the current Matrix
 * client. checkServer turns the typed address into a URL and has the client check that server;
 * ssoIdentityProviders and authInfo take no address and query the client as it stands, so they
 * belong after it. Each call fetches the client anew and holds it in a QPointer, since it can be
 * deleted during an await. The extension check turns its failures into a plain no, whereas the
 * other calls let theirs through, apart from the second discovery lookup.
 */
#include "AuthServerRepository.h"

#include "ICheckEverRepository.h"
#include "Matrix.h"
#include "TimeLimit.h"

#include <QRegularExpression>

namespace quelt {

namespace {

const QString kSsoType = QStringLiteral("m.login.sso");

// An error answer of the Matrix API itself (an error code, or the
// interactive-auth flows), as opposed to a broken or foreign answer.
bool isMatrixError(const matrix::MatrixException &error)
{
    // An interactive-auth answer normally has no error code, only the flows, so either sign is
    // enough.
    return error.kind() == matrix::MatrixException::Kind::Server
        && (!error.errcode().isEmpty() || error.isUserInteractiveAuth());
}

} // namespace

AuthServerRepository::AuthServerRepository(std::function<matrix::MatrixClient *()> currentClient,
                                           ICheckEverRepository &checkEver, Clock &clock)
    : m_currentClient(std::move(currentClient)), m_checkEver(checkEver), m_clock(clock)
{
}

// The client is looked up at each call and not stored, so a later account switch is followed. The
// exception for no opened account becomes null, which requireClient reports in its own words.
AuthServerRepository::AuthServerRepository(Matrix &accounts, ICheckEverRepository &checkEver, Clock &clock)
    : AuthServerRepository(
          [&accounts]() -> matrix::MatrixClient * {
              try {
                  return accounts.client();
              } catch (const std::logic_error &) {
                  return nullptr; // no account opened yet
              }
          },
          checkEver, clock)
{
}

QPointer<matrix::MatrixClient> AuthServerRepository::requireClient() const
{
    matrix::MatrixClient *client = m_currentClient ? m_currentClient() : nullptr;
    if (!client)
        throw std::logic_error("no Matrix client to probe the server with");
    return client;
}

// For use after an await: a deleted client becomes a Cancelled failure instead of a null
// dereference.
static matrix::MatrixClient &stillThere(const QPointer<matrix::MatrixClient> &client)
{
    if (!client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled,
                                      QStringLiteral("the client went away during the server probe"));
    return *client;
}

QUrl AuthServerRepository::serverUri(const QString &server)
{
    const QString text = server.trimmed();
    if (text.isEmpty())
        throw ServerAddressFormatException("empty server address");
    // "host:port" would read as a URI whose scheme is the host; it means the host.
    static const QRegularExpression hostAndPort(QStringLiteral("^[^/:?#@\\s]+:\\d{1,5}$"));
    // An address such as myserver:8448 skips the URI parse and gets https below. One with an
    // explicit scheme is returned as typed, and a bare host name parses without a scheme and also
    // falls through to https.
    if (!hostAndPort.match(text).hasMatch()) {
        const QUrl parsed(text, QUrl::StrictMode);
        if (!parsed.isValid())
            throw ServerAddressFormatException("the server address is not a URI");
        if (!parsed.scheme().isEmpty())
            return parsed;
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty())
        throw ServerAddressFormatException("the server address is not a host name");
    return url;
}

QCoro::Task<AuthServerCheckResult> AuthServerRepository::checkServer(QString server)
{
    // Parsed before the client is fetched, so a malformed address fails without any request being
    // made.
    const QUrl uri = serverUri(server);
    const QPointer<matrix::MatrixClient> client = requireClient();
    const matrix::HomeserverSummary summary = co_await client->checkHomeserver(uri);
    AuthServerCheckResult result{summary.discovery, summary.versions, summary.loginFlows};
    if (result.discovery)
        co_return result;
    // Nothing found the first time: one more look at the server the check
    // settled on. Whatever goes wrong here leaves the result as it is.
    try {
        // Inside the try on purpose: a client deleted during the first check only leaves discovery
        // empty, and the versions and login flows already found are still returned.
        matrix::MatrixClient &current = stillThere(client);
        result.discovery = co_await current.getWellKnown(current.homeserver());
    } catch (const std::exception &) {
        result.discovery.reset();
    }
    co_return result;
}

QCoro::Task<bool> AuthServerRepository::isWeb3(QString server)
{
    try {
        // Running out of time gives an empty optional, which counts as no, just like a failure.
        // The probe therefore goes on without the extension.
        const auto answer = co_await TimeLimit::run<bool>(m_checkEver.checkServerEverEnabled(server), m_clock, web3Limit);
        co_return answer.value_or(false);
    } catch (const std::exception &) {
        co_return false;
    }
}

QList<IdentityProviderSSO> AuthServerRepository::providersFromFlows(const QJsonArray &flows)
{
    std::optional<QJsonObject> ssoFlow;
    int ssoFlows = 0;
    for (const QJsonValue &flow : flows) {
        // An entry that is not an object converts to an empty one, has no type and is passed over.
        if (flow.toObject().value(QLatin1String("type")) == kSsoType) {
            ++ssoFlows;
            ssoFlow = flow.toObject();
        }
    }
    // None, or an ambiguous answer: nothing to offer.
    if (ssoFlows != 1)
        return {};
    const QJsonValue entries = ssoFlow->value(QLatin1String("identity_providers"));
    // A missing list means that the server names no providers and is accepted. A list that is
    // present but of another type, null included, is an error.
    if (entries.isUndefined())
        return {};
    if (!entries.isArray())
        throw IdentityProviderFormatException("\"identity_providers\" is not a list");
    QList<IdentityProviderSSO> providers;
    const QJsonArray list = entries.toArray();
    providers.reserve(list.size());
    for (const QJsonValue &entry : list)
        providers.append(IdentityProviderSSO::fromJson(entry));
    return providers;
}

QCoro::Task<QList<IdentityProviderSSO>> AuthServerRepository::ssoIdentityProviders()
{
    const QPointer<matrix::MatrixClient> client = requireClient();
    // Asks for the flows again rather than reusing those of checkServer, so the answer comes from
    // the server the client points to now.
    const QJsonArray flows = co_await client->getLoginFlows();
    co_return providersFromFlows(flows);
}

// Sends a registration without data in order to be refused: the refusal describes what
// registration needs and is the return value. Broken answers and connection failures are rethrown.
QCoro::Task<matrix::MatrixException> AuthServerRepository::authInfo()
{
    const QPointer<matrix::MatrixClient> client = requireClient();
    // Remembered so that the clean-up below ends only a session this request created, not one the
    // user already had.
    const bool wasSignedIn = client->isLoggedIn();
    matrix::RegisterRequest request;
    request.inhibitLogin = true;
    try {
        co_await client->registerAccount(request);
    } catch (const matrix::MatrixException &error) {
        if (isMatrixError(error))
            co_return error;
        throw;
    }
    // A server that ignored the request not to sign in gets its session back.
    if (client && !wasSignedIn && client->isLoggedIn()) {
        try {
            co_await client->logout();
        } catch (const std::exception &) {
            // The local session is gone whatever the server said.
        }
    }
    // Reached only when the server accepted the empty request. There is then no description of its
    // requirements to return, so the probe fails.
    throw std::runtime_error("the homeserver accepted a registration without any data");
}

} // namespace quelt
