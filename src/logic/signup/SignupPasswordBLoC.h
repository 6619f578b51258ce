#pragma once

#include "Bloc.h"
#include "ISignupPasswordRepository.h"
#include "SignupPasswordTypes.h"
#include "UnionText.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {

// Events and states of password registration. Every member prints as
// "<Union>.<member>(<fields>)" without its password. Auth data compare by
// the server's answer, failures by identity.
//
// The members of one page carry the same entries from page to page: they
// share them as a base (initialised first, as in `{entries, more...}`, or
// field by field in the base's order).

// The password page's entries with the registration's auth data so far.
struct SignupPasswordEntries {
    QString username;
    QString password;
    SignupAuthData authData;
    std::optional<QString> email;
    std::optional<bool> termsChecked;
    bool operator==(const SignupPasswordEntries &other) const;
};

// The e-mail confirmation page's entries.
struct SignupConfirmEmailEntries {
    QString username;
    QString password;
    SignupPasswordEmailCredentials emailCredentials;
    SignupAuthData authData;
    std::optional<bool> termsChecked;
    bool operator==(const SignupConfirmEmailEntries &other) const;
};

// The account-details page's entries.
struct SignupAccountDetailsEntries {
    QString username;
    QString password;
    QString userId;
    std::optional<QString> displayName;
    std::optional<Photo> avatar;
    bool operator==(const SignupAccountDetailsEntries &) const = default;
};

// --- Events ----------------------------------------------------------------

struct SignupPasswordInitializeEvent {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "initialize";
    bool operator==(const SignupPasswordInitializeEvent &) const = default;
};

struct SignupPasswordSubmitPasswordEvent : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitPassword";
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordSubmitPasswordEvent &other) const;
};

// Its discovery information is never set by the pages.
struct SignupPasswordSubmitConfirmEmailEvent : SignupConfirmEmailEntries {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitConfirmEmail";
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordSubmitConfirmEmailEvent &other) const;
};

struct SignupPasswordSubmitAccountDetailsEvent : SignupAccountDetailsEntries {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitAccountDetails";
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

// Prints the auth data first.
struct SignupPasswordBackToPasswordEvent : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "backToPassword";
    QString fields() const;
    bool operator==(const SignupPasswordBackToPasswordEvent &) const = default;
};

// The captcha page's answer: completes the captcha stage with the response.
struct SignupPasswordSubmitRecaptchaEvent : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "submitRecaptcha";
    QString recaptchaToken;
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordSubmitRecaptchaEvent &other) const;
};

// Shows the captcha anew.
struct SignupPasswordReloadRecaptchaEvent : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordEvent";
    static constexpr const char *memberName = "reloadRecaptcha";
    QString fields() const;
    bool operator==(const SignupPasswordReloadRecaptchaEvent &) const = default;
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

// Prints the auth data first.
struct SignupPasswordPassword : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "password";
    std::optional<matrix::DiscoveryInformation> discoveryInformation;
    QString fields() const;
    bool operator==(const SignupPasswordPassword &other) const;
};

struct SignupPasswordPasswordProcess : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "passwordProcess";
    QString fields() const;
    bool operator==(const SignupPasswordPasswordProcess &) const = default;
};

// Prints the auth data first.
struct SignupPasswordPasswordError : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "passwordError";
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordPasswordError &) const = default;
};

struct SignupPasswordConfirmEmail : SignupConfirmEmailEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "confirmEmail";
    QString fields() const;
    bool operator==(const SignupPasswordConfirmEmail &) const = default;
};

struct SignupPasswordConfirmEmailProcess : SignupConfirmEmailEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "confirmEmailProcess";
    QString fields() const;
    bool operator==(const SignupPasswordConfirmEmailProcess &) const = default;
};

struct SignupPasswordConfirmEmailError : SignupConfirmEmailEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "confirmEmailError";
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordConfirmEmailError &) const = default;
};

// The captcha page. A set token means its response is being submitted.
struct SignupPasswordRecaptcha : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "recaptcha";
    std::optional<QString> recaptchaToken;
    QString fields() const;
    bool operator==(const SignupPasswordRecaptcha &) const = default;
};

// The captcha page after its response was refused or could not be sent.
struct SignupPasswordRecaptchaError : SignupPasswordEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "recaptchaError";
    std::exception_ptr error;
    QString fields() const;
    bool operator==(const SignupPasswordRecaptchaError &) const = default;
};

struct SignupPasswordAccountDetails : SignupAccountDetailsEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "accountDetails";
    QString fields() const;
    bool operator==(const SignupPasswordAccountDetails &) const = default;
};

struct SignupPasswordAccountDetailsProcess : SignupAccountDetailsEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "accountDetailsProcess";
    QString fields() const;
    bool operator==(const SignupPasswordAccountDetailsProcess &) const = default;
};

struct SignupPasswordAccountDetailsError : SignupAccountDetailsEntries {
    static constexpr const char *unionName = "SignupPasswordState";
    static constexpr const char *memberName = "accountDetailsError";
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

    // Shows `process`, awaits the stage's call, then the account-details
    // page for the new user id, or hands the failure to `failed`.
    QCoro::Task<> runStage(SignupPasswordState process, std::function<QCoro::Task<QString>()> call, QString username,
                           QString password, std::function<void(const std::exception_ptr &)> failed);
    // Emit the state a stage's failure leads to, from the entries the stage
    // was sent with; failures no page expects are passed on.
    void passwordFailed(const SignupPasswordEntries &entries, const std::exception_ptr &failure);
    void confirmEmailFailed(const SignupConfirmEmailEntries &entries, const std::exception_ptr &failure);
    void recaptchaFailed(const SignupPasswordEntries &entries, const std::exception_ptr &failure);

    std::shared_ptr<ISignupPasswordRepository> m_repository;
};

// Overwrites a text's characters where no other copy shares them, then
// empties it.
void wipeText(QString &text);

} // namespace quelt
