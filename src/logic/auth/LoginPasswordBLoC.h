#pragma once

#include "Bloc.h"
#include "ILoginPasswordRepository.h"
#include "UnionText.h"

#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {

class Clock;

struct LoginPasswordSubmitEvent {
    static constexpr const char *unionName = "LoginPasswordEvent";
    static constexpr const char *memberName = "submit";
    QString userName;
    QString password;
    // The password never appears in the printed form.
    QString fields() const { return FieldList().add("userName", userName); }
};
using LoginPasswordEvent = std::variant<LoginPasswordSubmitEvent>;

#define QUELT_LOGIN_PASSWORD_STATE(Type, name)                                                                        \
    struct Type {                                                                                                     \
        static constexpr const char *unionName = "LoginPasswordState";                                               \
        static constexpr const char *memberName = name;                                                              \
        bool operator==(const Type &) const = default;                                                               \
    };
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordInitial, "initial")
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordProcessLogin, "processLogin")
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordProcessCheckWallet, "processCheckWallet")
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordProcessAddWallet, "processAddWallet")
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordProcessUnlock, "processUnlock")
// The server refused the user name or the password.
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordErrorUserNotFound, "errorUserNotFound")
// The login request failed without a refusal of the credentials: the server
// could not be reached or failed itself. The form comes back unmarked.
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordErrorUnknown, "errorUnknown")
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordError, "error")
QUELT_LOGIN_PASSWORD_STATE(LoginPasswordSuccess, "success")
#undef QUELT_LOGIN_PASSWORD_STATE

// The server refused the login with "M_LIMIT_EXCEEDED".
struct LoginPasswordErrorLimitExceeded {
    static constexpr const char *unionName = "LoginPasswordState";
    static constexpr const char *memberName = "errorLimitExceeded";
    std::optional<qint64> retryAfterMs;
    QString fields() const { return FieldList().add("retryAfterMs", retryAfterMs); }
    bool operator==(const LoginPasswordErrorLimitExceeded &) const = default;
};

using LoginPasswordState =
    std::variant<LoginPasswordInitial, LoginPasswordProcessLogin, LoginPasswordProcessCheckWallet,
                 LoginPasswordProcessAddWallet, LoginPasswordProcessUnlock, LoginPasswordErrorUserNotFound,
                 LoginPasswordErrorLimitExceeded, LoginPasswordErrorUnknown, LoginPasswordError,
                 LoginPasswordSuccess>;

// The seconds a rate-limit alert names: the wait the server asked for,
// truncated to whole seconds, or 200 seconds when it named none.
qint64 limitExceededSeconds(std::optional<qint64> retryAfterMs);

// Signs in with a user name and a password, then prepares the account: on a
// server with the blockchain extension it restores the wallet bound to the
// account and unlocks the key backup with the recovery key kept on this
// device or the server; elsewhere only with the one kept on this device.
// Only the refusal of the login leaves the form marked; steps after the
// login never stop it. A failure outside those steps ends in `error` and is
// passed on as unexpected.
class LoginPasswordBLoC final : public Bloc<LoginPasswordEvent, LoginPasswordState> {
    Q_OBJECT
public:
    // How long the success page stays before the signed-in scope opens.
    static constexpr std::chrono::milliseconds successHold{2000};

    LoginPasswordBLoC(std::shared_ptr<ILoginPasswordRepository> repository, Clock &clock,
                      QObject *parent = nullptr);
    ~LoginPasswordBLoC() override;

    // The state a failed login request leads to.
    static LoginPasswordState stateForLoginFailure(const std::exception_ptr &failure);

protected:
    QCoro::Task<> onEvent(LoginPasswordEvent event) override;
    std::optional<LoginPasswordState> errorStateFor(const std::exception_ptr &error) override;

private:
    QCoro::Task<> submit(QString userName, QString password);

    std::shared_ptr<ILoginPasswordRepository> m_repository;
    Clock &m_clock;
};

} // namespace quelt
