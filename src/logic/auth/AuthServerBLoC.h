#pragma once

#include "Bloc.h"
#include "IdentityProviderSSO.h"
#include "MatrixClient.h"
#include "UnionText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {

class AuthServerRepository;

struct AuthServerCheckEvent {
    static constexpr const char *unionName = "AuthServerEvent";
    static constexpr const char *memberName = "check";
    QString server;
    QString fields() const { return FieldList().add("server", server); }
    bool operator==(const AuthServerCheckEvent &) const = default;
};
using AuthServerEvent = std::variant<AuthServerCheckEvent>;

struct AuthServerInitial {
    static constexpr const char *unionName = "AuthServerState";
    static constexpr const char *memberName = "initial";
    std::optional<QString> server;
    QString fields() const { return FieldList().add("server", server); }
    bool operator==(const AuthServerInitial &) const = default;
};

struct AuthServerProcess {
    static constexpr const char *unionName = "AuthServerState";
    static constexpr const char *memberName = "process";
    QString server;
    QString fields() const { return FieldList().add("server", server); }
    bool operator==(const AuthServerProcess &) const = default;
};

struct AuthServerError {
    static constexpr const char *unionName = "AuthServerState";
    static constexpr const char *memberName = "error";
    QString server;
    std::exception_ptr error;
    // The failure as text, secrets masked.
    QString message() const;
    QString fields() const;
    bool operator==(const AuthServerError &other) const
    {
        return server == other.server && message() == other.message();
    }
};

struct AuthServerSuccess {
    static constexpr const char *unionName = "AuthServerState";
    static constexpr const char *memberName = "success";
    QString server;
    QJsonObject versions;
    QJsonArray loginFlows;
    bool isWeb3 = false;
    QList<IdentityProviderSSO> ssoIdentityProviders;
    // The answer to a registration request without data.
    matrix::MatrixException authInfo;
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const AuthServerSuccess &other) const;
};

using AuthServerState = std::variant<AuthServerInitial, AuthServerProcess, AuthServerError, AuthServerSuccess>;

// Probes a homeserver once for the sign-in and sign-up screens: the Matrix
// checks, the blockchain extension, the single-sign-on providers and what
// registration needs. Every failure of the probe ends in `error`; none goes
// further. A later check replaces one still running: the earlier one stops
// at its next step, and only then does the later one start, since both move
// the same client to their server.
class AuthServerBLoC final : public Bloc<AuthServerEvent, AuthServerState> {
    Q_OBJECT
public:
    explicit AuthServerBLoC(std::shared_ptr<AuthServerRepository> repository, QObject *parent = nullptr);
    ~AuthServerBLoC() override;

protected:
    QCoro::Task<> onEvent(AuthServerEvent event) override;
    std::optional<AuthServerState> errorStateFor(const std::exception_ptr &error) override;
    bool isKnownFailure(const std::exception_ptr &error) const override;

signals:
    void probeStepsEnded();

private:
    QCoro::Task<> check(QString server);

    std::shared_ptr<AuthServerRepository> m_repository;
    QString m_server;
    quint64 m_generation = 0;
    bool m_probing = false;
};

} // namespace quelt
