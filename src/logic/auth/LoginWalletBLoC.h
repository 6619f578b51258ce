#pragma once

#include "Bloc.h"
#include "ILoginWallet.h"
#include "UnionText.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {

class Clock;

enum class LoginWalletExceptionType { invalidSeed, seedNotFound, limitExceeded, web3Error, unknown };
QString loginWalletExceptionTypeName(LoginWalletExceptionType type);

// Why seed-phrase sign-in stopped. For limitExceeded the wait in
// milliseconds; otherwise the failure behind it, if any.
class LoginWalletException : public std::exception {
public:
    explicit LoginWalletException(LoginWalletExceptionType type, std::exception_ptr cause = nullptr,
                                  std::optional<qint64> waitMs = std::nullopt);
    LoginWalletExceptionType type() const { return m_type; }
    std::exception_ptr cause() const { return m_cause; }
    std::optional<qint64> waitMs() const { return m_waitMs; }
    const char *what() const noexcept override;
    QString toString() const;
    bool operator==(const LoginWalletException &other) const
    {
        return m_type == other.m_type && m_cause == other.m_cause && m_waitMs == other.m_waitMs;
    }

private:
    LoginWalletExceptionType m_type;
    std::exception_ptr m_cause;
    std::optional<qint64> m_waitMs;
    QByteArray m_what;
};

// The steps of seed-phrase sign-in.
class ILoginWalletRepository {
public:
    virtual ~ILoginWalletRepository() = default;
    // Starts the wallet layer; throws LoginWalletException(web3Error) when it does not.
    virtual QCoro::Task<> init() = 0;
    virtual QCoro::Task<MatrixCredentials> fetchMatrixCredentials(QStringList phrase) = 0;
    virtual QCoro::Task<> login(MatrixCredentials credentials, QString newPassword, QStringList phrase) = 0;
    // The new client becomes the active one and the status signed in. Started, not awaited.
    virtual void updateAuthStatus() = 0;
};

struct LoginWalletInitEvent {
    static constexpr const char *unionName = "LoginWalletEvent";
    static constexpr const char *memberName = "init";
};
struct LoginWalletSubmitSeedEvent {
    static constexpr const char *unionName = "LoginWalletEvent";
    static constexpr const char *memberName = "submitSeed";
    QStringList phrase;
    bool operator==(const LoginWalletSubmitSeedEvent &) const = default;
};
struct LoginWalletSubmitPasswordEvent {
    static constexpr const char *unionName = "LoginWalletEvent";
    static constexpr const char *memberName = "submitPassword";
    QStringList phrase;
    MatrixCredentials matrixCredentials;
    QString password;
    bool operator==(const LoginWalletSubmitPasswordEvent &) const = default;
};
using LoginWalletEvent = std::variant<LoginWalletInitEvent, LoginWalletSubmitSeedEvent, LoginWalletSubmitPasswordEvent>;

#define QUELT_LOGIN_WALLET_STATE(Type, name)                                                                          \
    struct Type {                                                                                                     \
        static constexpr const char *unionName = "LoginWalletState";                                                 \
        static constexpr const char *memberName = name;                                                              \
        bool operator==(const Type &) const = default;                                                               \
    };
#define QUELT_LOGIN_WALLET_ERROR_STATE(Type, name)                                                                    \
    struct Type {                                                                                                     \
        static constexpr const char *unionName = "LoginWalletState";                                                 \
        static constexpr const char *memberName = name;                                                              \
        LoginWalletException error;                                                                                  \
        QString fields() const { return FieldList().add("error", error.toString()); }                               \
        bool operator==(const Type &) const = default;                                                               \
    };
QUELT_LOGIN_WALLET_STATE(LoginWalletInit, "init")
QUELT_LOGIN_WALLET_ERROR_STATE(LoginWalletInitError, "initError")
QUELT_LOGIN_WALLET_STATE(LoginWalletSeed, "seed")
QUELT_LOGIN_WALLET_STATE(LoginWalletSeedProcess, "seedProcess")
QUELT_LOGIN_WALLET_ERROR_STATE(LoginWalletSeedError, "seedError")
QUELT_LOGIN_WALLET_STATE(LoginWalletProcess, "process")
QUELT_LOGIN_WALLET_ERROR_STATE(LoginWalletError, "error")
QUELT_LOGIN_WALLET_STATE(LoginWalletSuccess, "success")
#undef QUELT_LOGIN_WALLET_STATE
#undef QUELT_LOGIN_WALLET_ERROR_STATE

// The phrase was accepted: the new password can be entered. Neither the
// phrase nor the credentials are printed.
struct LoginWalletPassword {
    static constexpr const char *unionName = "LoginWalletState";
    static constexpr const char *memberName = "password";
    QStringList phrase;
    MatrixCredentials matrixCredentials;
    bool operator==(const LoginWalletPassword &) const = default;
};

using LoginWalletState = std::variant<LoginWalletInit, LoginWalletInitError, LoginWalletSeed, LoginWalletSeedProcess,
                                      LoginWalletSeedError, LoginWalletPassword, LoginWalletProcess, LoginWalletError,
                                      LoginWalletSuccess>;

// Sign-in with the wallet's twelve words on a server with the blockchain
// extension: the server's copy of the chat credentials is found with the
// phrase, the password is changed to a new one, the wallet of the phrase is
// bound to the account and the key backup unlocked.
class LoginWalletBLoC final : public Bloc<LoginWalletEvent, LoginWalletState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds successHold{2000};
    static constexpr qint64 defaultWaitMs = 200'000;

    LoginWalletBLoC(std::shared_ptr<ILoginWalletRepository> repository, Clock &clock, QObject *parent = nullptr);
    ~LoginWalletBLoC() override;

protected:
    QCoro::Task<> onEvent(LoginWalletEvent event) override;
    bool isKnownFailure(const std::exception_ptr &) const override { return true; }

private:
    std::shared_ptr<ILoginWalletRepository> m_repository;
    Clock &m_clock;
};

} // namespace quelt
