#include "SignupPasswordBLoC.h"

#include "Logger.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace quelt {

Q_LOGGING_CATEGORY(lcSignupPassword, "quelt.auth.signup_password")

namespace {

QString failureText(const std::exception_ptr &error) { return error ? describeFailure(error) : QStringLiteral("null"); }

} // namespace

// --- Printed forms and comparisons ---------------------------------------

QString SignupPasswordSubmitPasswordEvent::fields() const
{
    return FieldList()
        .add("username", username)
        .add("authData", describeAuthData(authData))
        .add("email", email)
        .add("termsChecked", termsChecked)
        .add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordSubmitPasswordEvent::operator==(const SignupPasswordSubmitPasswordEvent &o) const
{
    return username == o.username && password == o.password && sameAuthData(authData, o.authData)
        && email == o.email && termsChecked == o.termsChecked
        && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordSubmitConfirmEmailEvent::fields() const
{
    return FieldList()
        .add("username", username)
        .add("emailCredentials", emailCredentials)
        .add("authData", describeAuthData(authData))
        .add("termsChecked", termsChecked)
        .add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordSubmitConfirmEmailEvent::operator==(const SignupPasswordSubmitConfirmEmailEvent &o) const
{
    return username == o.username && password == o.password && emailCredentials == o.emailCredentials
        && sameAuthData(authData, o.authData) && termsChecked == o.termsChecked
        && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordSubmitAccountDetailsEvent::fields() const
{
    return FieldList()
        .add("username", username)
        .add("userId", userId)
        .add("displayName", displayName)
        .add("avatar", describePhoto(avatar));
}

QString SignupPasswordSkipAccountDetailsEvent::fields() const
{
    return FieldList().add("username", username).add("userId", userId);
}

QString SignupPasswordBackToPasswordEvent::fields() const
{
    return FieldList()
        .add("authData", describeAuthData(authData))
        .add("username", username)
        .add("email", email)
        .add("termsChecked", termsChecked);
}

bool SignupPasswordBackToPasswordEvent::operator==(const SignupPasswordBackToPasswordEvent &o) const
{
    return sameAuthData(authData, o.authData) && username == o.username && password == o.password
        && email == o.email && termsChecked == o.termsChecked;
}

QString SignupPasswordSubmitRecaptchaEvent::fields() const
{
    // The captcha's response is a one-time proof: only whether there is one.
    return FieldList()
        .add("username", username)
        .add("authData", describeAuthData(authData))
        .add("email", email)
        .add("termsChecked", termsChecked)
        .add("recaptchaToken", recaptchaToken.isEmpty() ? QStringLiteral("null") : QStringLiteral("***"))
        .add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordSubmitRecaptchaEvent::operator==(const SignupPasswordSubmitRecaptchaEvent &o) const
{
    return username == o.username && password == o.password && sameAuthData(authData, o.authData)
        && email == o.email && termsChecked == o.termsChecked && recaptchaToken == o.recaptchaToken
        && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordReloadRecaptchaEvent::fields() const
{
    return FieldList()
        .add("username", username)
        .add("authData", describeAuthData(authData))
        .add("email", email)
        .add("termsChecked", termsChecked);
}

bool SignupPasswordReloadRecaptchaEvent::operator==(const SignupPasswordReloadRecaptchaEvent &o) const
{
    return username == o.username && password == o.password && sameAuthData(authData, o.authData)
        && email == o.email && termsChecked == o.termsChecked;
}

QString SignupPasswordInitError::fields() const { return FieldList().add("error", failureText(error)); }

QString SignupPasswordPassword::fields() const
{
    return FieldList()
        .add("authData", describeAuthData(authData))
        .add("username", username)
        .add("email", email)
        .add("termsChecked", termsChecked)
        .add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordPassword::operator==(const SignupPasswordPassword &o) const
{
    return sameAuthData(authData, o.authData) && username == o.username && password == o.password
        && email == o.email && termsChecked == o.termsChecked
        && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordPasswordProcess::fields() const
{
    return FieldList()
        .add("username", username)
        .add("authData", describeAuthData(authData))
        .add("email", email)
        .add("termsChecked", termsChecked);
}

bool SignupPasswordPasswordProcess::operator==(const SignupPasswordPasswordProcess &o) const
{
    return username == o.username && password == o.password && sameAuthData(authData, o.authData)
        && email == o.email && termsChecked == o.termsChecked;
}

QString SignupPasswordPasswordError::fields() const
{
    return FieldList()
        .add("authData", describeAuthData(authData))
        .add("username", username)
        .add("email", email)
        .add("termsChecked", termsChecked)
        .add("error", failureText(error));
}

bool SignupPasswordPasswordError::operator==(const SignupPasswordPasswordError &o) const
{
    return sameAuthData(authData, o.authData) && username == o.username && password == o.password
        && email == o.email && termsChecked == o.termsChecked && error == o.error;
}

namespace {

template <typename T>
QString confirmFields(const T &s)
{
    return FieldList()
        .add("username", s.username)
        .add("emailCredentials", s.emailCredentials)
        .add("authData", describeAuthData(s.authData))
        .add("termsChecked", s.termsChecked);
}

template <typename T>
bool sameConfirm(const T &a, const T &b)
{
    return a.username == b.username && a.password == b.password && a.emailCredentials == b.emailCredentials
        && sameAuthData(a.authData, b.authData) && a.termsChecked == b.termsChecked;
}

template <typename T>
QString detailsFields(const T &s)
{
    return FieldList()
        .add("username", s.username)
        .add("userId", s.userId)
        .add("displayName", s.displayName)
        .add("avatar", describePhoto(s.avatar));
}

} // namespace

QString SignupPasswordConfirmEmail::fields() const { return confirmFields(*this); }
bool SignupPasswordConfirmEmail::operator==(const SignupPasswordConfirmEmail &o) const { return sameConfirm(*this, o); }
QString SignupPasswordConfirmEmailProcess::fields() const { return confirmFields(*this); }
bool SignupPasswordConfirmEmailProcess::operator==(const SignupPasswordConfirmEmailProcess &o) const
{
    return sameConfirm(*this, o);
}
QString SignupPasswordConfirmEmailError::fields() const
{
    return confirmFields(*this) + QStringLiteral(", error: ") + failureText(error);
}
bool SignupPasswordConfirmEmailError::operator==(const SignupPasswordConfirmEmailError &o) const
{
    return sameConfirm(*this, o) && error == o.error;
}

QString SignupPasswordRecaptcha::fields() const
{
    return FieldList()
        .add("username", username)
        .add("authData", describeAuthData(authData))
        .add("email", email)
        .add("termsChecked", termsChecked)
        .add("recaptchaToken", recaptchaToken ? QStringLiteral("***") : QStringLiteral("null"));
}

bool SignupPasswordRecaptcha::operator==(const SignupPasswordRecaptcha &o) const
{
    return username == o.username && password == o.password && sameAuthData(authData, o.authData)
        && email == o.email && termsChecked == o.termsChecked && recaptchaToken == o.recaptchaToken;
}

QString SignupPasswordRecaptchaError::fields() const
{
    return FieldList()
        .add("username", username)
        .add("authData", describeAuthData(authData))
        .add("email", email)
        .add("termsChecked", termsChecked)
        .add("error", failureText(error));
}

bool SignupPasswordRecaptchaError::operator==(const SignupPasswordRecaptchaError &o) const
{
    return username == o.username && password == o.password && sameAuthData(authData, o.authData)
        && email == o.email && termsChecked == o.termsChecked && error == o.error;
}

QString SignupPasswordAccountDetails::fields() const { return detailsFields(*this); }
QString SignupPasswordAccountDetailsProcess::fields() const { return detailsFields(*this); }
QString SignupPasswordAccountDetailsError::fields() const
{
    return detailsFields(*this) + QStringLiteral(", error: ") + failureText(error);
}

void wipeText(QString &text)
{
    // Filling a shared text would detach it and leave the shared buffer
    // untouched; the last holder to wipe overwrites it.
    if (text.isDetached())
        std::fill(text.begin(), text.end(), QChar(u'\0'));
    text = QString();
}

// --- The component ---------------------------------------------------------

SignupPasswordBLoC::SignupPasswordBLoC(std::shared_ptr<ISignupPasswordRepository> repository, QObject *parent)
    : Bloc(SignupPasswordInit{}, parent), m_repository(std::move(repository))
{
}

SignupPasswordBLoC::~SignupPasswordBLoC() = default;

void SignupPasswordBLoC::wipe()
{
    // The state is the component's own; nothing reads it once closed.
    std::visit(
        [](auto &s) {
            if constexpr (requires { s.password; })
                wipeText(s.password);
        },
        const_cast<SignupPasswordState &>(state()));
    close();
}

QCoro::Task<> SignupPasswordBLoC::onEvent(SignupPasswordEvent event)
{
    if (std::holds_alternative<SignupPasswordInitializeEvent>(event)) {
        co_await initialize();
    } else if (auto *e = std::get_if<SignupPasswordSubmitPasswordEvent>(&event)) {
        co_await submitPassword(std::move(*e));
    } else if (auto *e = std::get_if<SignupPasswordSubmitConfirmEmailEvent>(&event)) {
        co_await submitConfirmEmail(std::move(*e));
    } else if (auto *e = std::get_if<SignupPasswordSubmitAccountDetailsEvent>(&event)) {
        co_await submitAccountDetails(std::move(*e));
    } else if (auto *e = std::get_if<SignupPasswordSkipAccountDetailsEvent>(&event)) {
        co_await skipAccountDetails(std::move(*e));
    } else if (auto *e = std::get_if<SignupPasswordBackToPasswordEvent>(&event)) {
        emitState(SignupPasswordPassword{e->authData, e->username, e->password, e->email, e->termsChecked,
                                         std::nullopt});
    } else if (auto *e = std::get_if<SignupPasswordSubmitRecaptchaEvent>(&event)) {
        co_await submitRecaptcha(std::move(*e));
    } else if (auto *e = std::get_if<SignupPasswordReloadRecaptchaEvent>(&event)) {
        emitState(SignupPasswordRecaptcha{e->username, e->password, e->authData, e->email, e->termsChecked,
                                          std::nullopt});
    }
}

QCoro::Task<> SignupPasswordBLoC::initialize()
{
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    const QPointer<SignupPasswordBLoC> alive(this);
    std::optional<SignupAuthData> flows;
    std::exception_ptr failure;
    try {
        flows = co_await repository->authenticationFlows();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        emitState(SignupPasswordInitError{failure});
        std::rethrow_exception(failure);
    }
    if (!flows || flows->session().isEmpty()) {
        emitState(SignupPasswordInitError{std::make_exception_ptr(SignupPasswordUnknownError())});
        co_return;
    }
    emitState(SignupPasswordPassword{*flows, {}, {}, std::nullopt, std::nullopt, std::nullopt});
}

QCoro::Task<> SignupPasswordBLoC::submitPassword(SignupPasswordSubmitPasswordEvent e)
{
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    const QPointer<SignupPasswordBLoC> alive(this);
    emitState(SignupPasswordPasswordProcess{e.username, e.password, e.authData, e.email, e.termsChecked});
    std::optional<QString> userId;
    std::exception_ptr failure;
    try {
        userId = co_await repository->registration(e.authData, e.discoveryInformation, e.email, e.password,
                                                   e.termsChecked, e.username);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (userId) {
        emitState(SignupPasswordAccountDetails{e.username, e.password, *userId, std::nullopt, std::nullopt});
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const SignupPasswordTermsException &terms) {
        emitState(SignupPasswordPasswordError{terms.authData(), e.username, e.password, e.email, e.termsChecked,
                                              failure});
    } catch (const SignupPasswordWaitingEmailConfirmException &waiting) {
        emitState(SignupPasswordConfirmEmail{e.username, e.password, waiting.credentials(), waiting.authData(),
                                             e.termsChecked});
    } catch (const SignupPasswordRecaptchaException &captcha) {
        emitState(SignupPasswordRecaptcha{e.username, e.password, captcha.authData(), e.email, e.termsChecked,
                                          std::nullopt});
    } catch (const matrix::MatrixException &error) {
        if (!isMatrixErrorAnswer(error)) {
            emitState(SignupPasswordPasswordError{e.authData, e.username, e.password, e.email, e.termsChecked,
                                                  failure});
            throw;
        }
        emitState(SignupPasswordPasswordError{error, e.username, e.password, e.email, e.termsChecked, failure});
    } catch (...) {
        emitState(
            SignupPasswordPasswordError{e.authData, e.username, e.password, e.email, e.termsChecked, failure});
        throw;
    }
}

QCoro::Task<> SignupPasswordBLoC::submitConfirmEmail(SignupPasswordSubmitConfirmEmailEvent e)
{
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    const QPointer<SignupPasswordBLoC> alive(this);
    emitState(SignupPasswordConfirmEmailProcess{e.username, e.password, e.emailCredentials, e.authData,
                                                e.termsChecked});
    std::optional<QString> userId;
    std::exception_ptr failure;
    try {
        userId = co_await repository->checkEmailConfirmed(e.authData, e.emailCredentials, e.password, e.username);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (userId) {
        emitState(SignupPasswordAccountDetails{e.username, e.password, *userId, std::nullopt, std::nullopt});
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const SignupPasswordWaitingEmailConfirmException &waiting) {
        emitState(SignupPasswordConfirmEmailError{e.username, e.password, waiting.credentials(), waiting.authData(),
                                                  e.termsChecked, failure});
    } catch (const SignupPasswordRecaptchaException &captcha) {
        emitState(SignupPasswordRecaptcha{e.username, e.password, captcha.authData(), e.emailCredentials.email,
                                          e.termsChecked, std::nullopt});
    } catch (const matrix::MatrixException &error) {
        if (!isMatrixErrorAnswer(error)) {
            emitState(SignupPasswordConfirmEmailError{e.username, e.password, e.emailCredentials, e.authData,
                                                      e.termsChecked, failure});
            throw;
        }
        emitState(SignupPasswordConfirmEmailError{e.username, e.password, e.emailCredentials, error,
                                                  e.termsChecked, failure});
    } catch (...) {
        emitState(SignupPasswordConfirmEmailError{e.username, e.password, e.emailCredentials, e.authData,
                                                  e.termsChecked, failure});
        throw;
    }
}

QCoro::Task<> SignupPasswordBLoC::submitAccountDetails(SignupPasswordSubmitAccountDetailsEvent e)
{
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    const QPointer<SignupPasswordBLoC> alive(this);
    emitState(SignupPasswordAccountDetailsProcess{e.username, e.password, e.userId, e.displayName, e.avatar});
    std::exception_ptr failure;
    try {
        co_await repository->setAccountDetails(e.displayName, e.avatar);
        co_await repository->createRecoveryKey(e.password);
        co_await repository->completeRegistration();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !alive)
        co_return;
    emitState(SignupPasswordAccountDetailsError{e.username, e.password, e.userId, e.displayName, e.avatar, failure});
    std::rethrow_exception(failure);
}

QCoro::Task<> SignupPasswordBLoC::skipAccountDetails(SignupPasswordSkipAccountDetailsEvent e)
{
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    std::exception_ptr failure;
    try {
        co_await repository->createRecoveryKey(e.password);
        co_await repository->completeRegistration();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    std::exception_ptr second;
    try {
        co_await repository->completeRegistration();
    } catch (...) {
        second = std::current_exception();
    }
    std::rethrow_exception(second ? second : failure);
}

QCoro::Task<> SignupPasswordBLoC::submitRecaptcha(SignupPasswordSubmitRecaptchaEvent e)
{
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    const QPointer<SignupPasswordBLoC> alive(this);
    emitState(SignupPasswordRecaptcha{e.username, e.password, e.authData, e.email, e.termsChecked, e.recaptchaToken});
    std::optional<QString> userId;
    std::exception_ptr failure;
    try {
        userId = co_await repository->submitRecaptcha(e.authData, e.recaptchaToken, e.discoveryInformation, e.email,
                                                      e.password, e.termsChecked, e.username);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (userId) {
        emitState(SignupPasswordAccountDetails{e.username, e.password, *userId, std::nullopt, std::nullopt});
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const SignupPasswordWaitingEmailConfirmException &waiting) {
        emitState(SignupPasswordConfirmEmail{e.username, e.password, waiting.credentials(), waiting.authData(),
                                             e.termsChecked});
    } catch (const SignupPasswordRecaptchaException &captcha) {
        // A refused response comes back with the server's error code: the
        // page says so; otherwise the captcha is simply asked for again.
        if (!captcha.authData().errcode().isEmpty())
            emitState(SignupPasswordRecaptchaError{e.username, e.password, captcha.authData(), e.email,
                                                   e.termsChecked, failure});
        else
            emitState(SignupPasswordRecaptcha{e.username, e.password, captcha.authData(), e.email, e.termsChecked,
                                              std::nullopt});
    } catch (const SignupPasswordTermsException &terms) {
        emitState(SignupPasswordPasswordError{terms.authData(), e.username, e.password, e.email, e.termsChecked,
                                              failure});
    } catch (...) {
        emitState(SignupPasswordRecaptchaError{e.username, e.password, e.authData, e.email, e.termsChecked,
                                               failure});
        throw;
    }
}

} // namespace quelt
