#pragma once

#include "IdentityProviderSSO.h"
#include "MatrixClient.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quelt {

class Clock;
class ICheckEverRepository;
class Matrix;

// A server address that is not a URI.
class ServerAddressFormatException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// What the Matrix checks found on a server.
struct AuthServerCheckResult {
    std::optional<matrix::DiscoveryInformation> discovery;
    QJsonObject versions;
    QJsonArray loginFlows;
};

// The steps of probing a homeserver before sign-in or sign-up, each on the
// current client of the accounts manager (which moves to the probed server)
// or the blockchain-extension check. Lives on the UI thread; the extension
// check and the clock outlive it.
class AuthServerRepository {
public:
    // The longest wait for the blockchain-extension answer.
    static constexpr std::chrono::milliseconds web3Limit{5'000};

    AuthServerRepository(std::function<matrix::MatrixClient *()> currentClient, ICheckEverRepository &checkEver,
                         Clock &clock);
    AuthServerRepository(Matrix &accounts, ICheckEverRepository &checkEver, Clock &clock);

    // The address the Matrix checks use: the text as a URI, or, without a
    // scheme, https at the text as authority. Throws
    // ServerAddressFormatException for text that is no address.
    static QUrl serverUri(const QString &server);

    // The server check of the client, then, when it found no discovery
    // document, one more direct look at it; that look never fails the check.
    QCoro::Task<AuthServerCheckResult> checkServer(QString server);
    // Whether the server carries the blockchain extension; no when the check
    // fails or takes longer than web3Limit.
    QCoro::Task<bool> isWeb3(QString server);
    // The providers of the server's single "m.login.sso" flow, in its order.
    QCoro::Task<QList<IdentityProviderSSO>> ssoIdentityProviders();
    // The Matrix error a registration request without data gets (its flows,
    // session and parameters). The request asks for no session, so a server
    // that accepts it still signs nobody in; that acceptance is a failure.
    QCoro::Task<matrix::MatrixException> authInfo();

    // The providers of the one "m.login.sso" entry of a login-flows list.
    // Throws IdentityProviderFormatException for an unusable provider list.
    static QList<IdentityProviderSSO> providersFromFlows(const QJsonArray &flows);

private:
    QPointer<matrix::MatrixClient> requireClient() const;

    std::function<matrix::MatrixClient *()> m_currentClient;
    ICheckEverRepository &m_checkEver;
    Clock &m_clock;
};

} // namespace quelt
