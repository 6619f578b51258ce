#pragma once

#include "Bloc.h"
#include "ISignupPasswordRepository.h"
#include "SignupPasswordTypes.h"
#include "UnionText.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {

// Events and states of password registration. Every member prints as
// "<Union>.<member>(<fields>)" without its password. Auth data compare by
// the server's answer, failures by identity.

// --- Events ----------------------------------------------------------------

struct SignupPasswordInitializeEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "initialize";
    bool operator==(const SignupPasswordInitializeEvent &) const = default;
};

struct SignupPasswordSubmitPasswordEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitPassword";
    QString username;
    QString password;
    SignupAuthData authData;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordSubmitPasswordEvent &other) const;
};

struct SignupPasswordSubmitConfirmEmailEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitConfirmEmail";
    QString username;
    QString password;
    SignupPasswordEmailCredentials emailCredentials;
    SignupAuthData authData;
    std::optional<bool> termsChecked;
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordSubmitConfirmEmailEvent &other) const;
};

struct SignupPasswordSubmitAccountDetailsEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitAccountDetails";
    QString username;
    QString password;
    QString userId;
    std::optional<QString> displayName;
    std::optional<Photo> avatar;
    QString fields() const;
    bool operator==(const SignupPasswordSubmitAccountDetailsEvent &) const = default;
};

struct SignupPasswordSkipAccountDetailsEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "skipAccountDetails";
    QString username;
    QString password;
    QString userId;
    QString fields() const;
    bool operator==(const SignupPasswordSkipAccountDetailsEvent &) const = default;
};

struct SignupPasswordBackToPasswordEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "backToPassword";
    SignupAuthData authData;
    QString username;
    QString password;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    QString fields() const;
    bool operator==(const SignupPasswordBackToPasswordEvent &other) const;
};

// The captcha page's answer: completes the captcha stage with the response.
struct SignupPasswordSubmitRecaptchaEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitRecaptcha";
    QString username;
    QString password;
    SignupAuthData authData;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    QString recaptchaToken;
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordSubmitRecaptchaEvent &other) const;
};

// Shows the captcha anew.
struct SignupPasswordReloadRecaptchaEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "reloadRecaptcha";
    QString username;
    QString password;
    SignupAuthData authData;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    QString fields() const;
    bool operator==(const SignupPasswordReloadRecaptchaEvent &other) const;
};

using SignupPasswordEvent =
    std::variant<SignupPasswordInitializeEvent, SignupPasswordSubmitPasswordEvent, SignupPasswordSubmitConfirmEmailEvent,
                 SignupPasswordSubmitAccountDetailsEvent, SignupPasswordSkipAccountDetailsEvent,
                 SignupPasswordBackToPasswordEvent, SignupPasswordSubmitRecaptchaEvent,
                 SignupPasswordReloadRecaptchaEvent>;

// --- States ----------------------------------------------------------------

struct SignupPasswordInit {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "init";
    bool operator==(const SignupPasswordInit &) const = default;
};

struct SignupPasswordInitError {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "initError";
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordInitError &other) const { return error == other.error; }
};

struct SignupPasswordPassword {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "password";
    SignupAuthData authData;
    QString username;
    QString password;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordPassword &other) const;
};

struct SignupPasswordPasswordProcess {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "passwordProcess";
    QString username;
    QString password;
    SignupAuthData authData;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    QString fields() const;
    bool operator==(const SignupPasswordPasswordProcess &other) const;
};

struct SignupPasswordPasswordError {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "passwordError";
    SignupAuthData authData;
    QString username;
    QString password;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordPasswordError &other) const;
};

struct SignupPasswordConfirmEmail {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "confirmEmail";
    QString username;
    QString password;
    SignupPasswordEmailCredentials emailCredentials;
    SignupAuthData authData;
    std::optional<bool> termsChecked;
    QString fields() const;
    bool operator==(const SignupPasswordConfirmEmail &other) const;
};

struct SignupPasswordConfirmEmailProcess {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "confirmEmailProcess";
    QString username;
    QString password;
    SignupPasswordEmailCredentials emailCredentials;
    SignupAuthData authData;
    std::optional<bool> termsChecked;
    QString fields() const;
    bool operator==(const SignupPasswordConfirmEmailProcess &other) const;
};

struct SignupPasswordConfirmEmailError {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "confirmEmailError";
    QString username;
    QString password;
    SignupPasswordEmailCredentials emailCredentials;
    SignupAuthData authData;
    std::optional<bool> termsChecked;
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordConfirmEmailError &other) const;
};

// The captcha page. A set token means its response is being submitted.
struct SignupPasswordRecaptcha {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "recaptcha";
    QString username;
    QString password;
    SignupAuthData authData;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    std::optional<QString> recaptchaToken;
    QString fields() const;
    bool operator==(const SignupPasswordRecaptcha &other) const;
};

// The captcha page after its response was refused or could not be sent.
struct SignupPasswordRecaptchaError {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "recaptchaError";
    QString username;
    QString password;
    SignupAuthData authData;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordRecaptchaError &other) const;
};

struct SignupPasswordAccountDetails {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "accountDetails";
    QString username;
    QString password;
    QString userId;
    std::optional<QString> displayName;
    std::optional<Photo> avatar;
    QString fields() const;
    bool operator==(const SignupPasswordAccountDetails &) const = default;
};

struct SignupPasswordAccountDetailsProcess {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "accountDetailsProcess";
    QString username;
    QString password;
    QString userId;
    std::optional<QString> displayName;
    std::optional<Photo> avatar;
    QString fields() const;
    bool operator==(const SignupPasswordAccountDetailsProcess &) const = default;
};

struct SignupPasswordAccountDetailsError {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "accountDetailsError";
    QString username;
    QString password;
    QString userId;
    std::optional<QString> displayName;
    std::optional<Photo> avatar;
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordAccountDetailsError &) const = default;
};

using SignupPasswordState =
    std::variant<SignupPasswordInit, SignupPasswordInitError, SignupPasswordPassword, SignupPasswordPasswordProcess,
                 SignupPasswordPasswordError, SignupPasswordConfirmEmail, SignupPasswordConfirmEmailProcess,
                 SignupPasswordConfirmEmailError, SignupPasswordRecaptcha, SignupPasswordRecaptchaError,
                 SignupPasswordAccountDetails, SignupPasswordAccountDetailsProcess,
                 SignupPasswordAccountDetailsError>;

// The text "Unknown error" that stands for a start without a session.
class SignupPasswordUnknownError : public std::exception {
public:
    const char *what() const noexcept override { return "Unknown error"; }
};

// Password registration: the pages send events, the repository talks to
// the server, and every state carries all that the next page needs.
// Expected outcomes of the server's stages become states; other failures
// become the matching error state and are passed on as unexpected.
class SignupPasswordBLoC final : public Bloc<SignupPasswordEvent, SignupPasswordState> {
    Q_OBJECT
public:
    explicit SignupPasswordBLoC(std::shared_ptr<ISignupPasswordRepository> repository, QObject *parent = nullptr);
    ~SignupPasswordBLoC() override;

    // Overwrites the password the current state holds and closes the
    // component: called when the registration pages go away.
    void wipe();

protected:
    QCoro::Task<> onEvent(SignupPasswordEvent event) override;

private:
    QCoro::Task<> initialize();
    QCoro::Task<> submitPassword(SignupPasswordSubmitPasswordEvent event);
    QCoro::Task<> submitConfirmEmail(SignupPasswordSubmitConfirmEmailEvent event);
    QCoro::Task<> submitAccountDetails(SignupPasswordSubmitAccountDetailsEvent event);
    QCoro::Task<> skipAccountDetails(SignupPasswordSkipAccountDetailsEvent event);
    QCoro::Task<> submitRecaptcha(SignupPasswordSubmitRecaptchaEvent event);

    std::shared_ptr<ISignupPasswordRepository> m_repository;
};

// Overwrites a text's characters where no other copy shares them, then
// empties it.
void wipeText(QString &text);

} // namespace quelt
