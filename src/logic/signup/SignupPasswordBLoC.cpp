/*
 * Runs password registration as a state machine: onEvent hands each event to one handler, which
 * calls the repository and emits the state for the next page. The password, e-mail and captcha
 * stages share runStage, which ends on the account details with the new user id or gives the
 * exception to that stage's own failure function. Those functions read the exception's type as the
 * choice of the next page. The form's entries travel inside events and states, so between events
 * the component holds no form data but its current state. The printing functions leave the
 * password out, while the comparisons include it.
 */
#include "SignupPasswordBLoC.h"

#include "Logger.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace quelt {

Q_LOGGING_CATEGORY(lcSignupPassword, "quelt.auth.signup_password")

// --- Printed forms and comparisons ---------------------------------------

namespace {

// A null pointer is printed as "null" here, so describeFailure is reached with a real exception
// only.
QString failureText(const std::exception_ptr &error) { return error ? describeFailure(error) : QStringLiteral("null"); }

FieldList entriesFields(const SignupPasswordEntries &e)
{
    return FieldList()
        .add("username", e.username)
        .add("authData", describeAuthData(e.authData))
        .add("email", e.email)
        .add("termsChecked", e.termsChecked);
}

// The password page's own members print the auth data first.
FieldList authFirstFields(const SignupPasswordEntries &e)
{
    // Built separately from entriesFields, so a field added to SignupPasswordEntries has to be
    // added in both places to show up in every printed form.
    return FieldList()
        .add("authData", describeAuthData(e.authData))
        .add("username", e.username)
        .add("email", e.email)
        .add("termsChecked", e.termsChecked);
}

FieldList confirmFields(const SignupConfirmEmailEntries &c)
{
    return FieldList()
        .add("username", c.username)
        .add("emailCredentials", c.emailCredentials)
        .add("authData", describeAuthData(c.authData))
        .add("termsChecked", c.termsChecked);
}

FieldList detailsFields(const SignupAccountDetailsEntries &d)
{
    return FieldList()
        .add("username", d.username)
        .add("userId", d.userId)
        .add("displayName", d.displayName)
        .add("avatar", describePhoto(d.avatar));
}

} // namespace

// Written by hand because auth data are compared through sameAuthData instead of ==. The defaulted
// comparisons of the events and states built on these entries come here for their base part.
bool SignupPasswordEntries::operator==(const SignupPasswordEntries &o) const
{
    return username == o.username && password == o.password && sameAuthData(authData, o.authData)
        && email == o.email && termsChecked == o.termsChecked;
}

bool SignupConfirmEmailEntries::operator==(const SignupConfirmEmailEntries &o) const
{
    return username == o.username && password == o.password && emailCredentials == o.emailCredentials
        && sameAuthData(authData, o.authData) && termsChecked == o.termsChecked;
}

QString SignupPasswordSubmitPasswordEvent::fields() const
{
    return entriesFields(*this).add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordSubmitPasswordEvent::operator==(const SignupPasswordSubmitPasswordEvent &o) const
{
    // Discovery information also has its own comparison function, which is why the types that hold
    // it cannot default their operator.
    return SignupPasswordEntries::operator==(o) && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordSubmitConfirmEmailEvent::fields() const
{
    return confirmFields(*this).add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordSubmitConfirmEmailEvent::operator==(const SignupPasswordSubmitConfirmEmailEvent &o) const
{
    return SignupConfirmEmailEntries::operator==(o) && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordSubmitAccountDetailsEvent::fields() const { return detailsFields(*this); }

QString SignupPasswordSkipAccountDetailsEvent::fields() const
{
    return FieldList().add("username", username).add("userId", userId);
}

QString SignupPasswordBackToPasswordEvent::fields() const { return authFirstFields(*this); }

QString SignupPasswordSubmitRecaptchaEvent::fields() const
{
    // The captcha's response is a one-time proof: only whether there is one.
    return entriesFields(*this)
        .add("recaptchaToken", recaptchaToken.isEmpty() ? QStringLiteral("null") : QStringLiteral("***"))
        .add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordSubmitRecaptchaEvent::operator==(const SignupPasswordSubmitRecaptchaEvent &o) const
{
    // The token counts in full here although fields() prints it masked, so two events that print
    // alike may still be unequal.
    return SignupPasswordEntries::operator==(o) && recaptchaToken == o.recaptchaToken
        && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordReloadRecaptchaEvent::fields() const { return entriesFields(*this); }

QString SignupPasswordInitError::fields() const { return FieldList().add("error", failureText(error)); }

QString SignupPasswordPassword::fields() const
{
    return authFirstFields(*this).add("discoveryInformation", describeDiscovery(discoveryInformation));
}

bool SignupPasswordPassword::operator==(const SignupPasswordPassword &o) const
{
    return SignupPasswordEntries::operator==(o) && sameDiscovery(discoveryInformation, o.discoveryInformation);
}

QString SignupPasswordPasswordProcess::fields() const { return entriesFields(*this); }

QString SignupPasswordPasswordError::fields() const
{
    return authFirstFields(*this).add("error", failureText(error));
}

QString SignupPasswordConfirmEmail::fields() const { return confirmFields(*this); }
QString SignupPasswordConfirmEmailProcess::fields() const { return confirmFields(*this); }
QString SignupPasswordConfirmEmailError::fields() const { return confirmFields(*this).add("error", failureText(error)); }

QString SignupPasswordRecaptcha::fields() const
{
    // The token is optional in the state: any set token prints as "***", even an empty one,
    // whereas the submit event prints an empty token as "null".
    return entriesFields(*this).add("recaptchaToken",
                                    recaptchaToken ? QStringLiteral("***") : QStringLiteral("null"));
}

QString SignupPasswordRecaptchaError::fields() const { return entriesFields(*this).add("error", failureText(error)); }

QString SignupPasswordAccountDetails::fields() const { return detailsFields(*this); }
QString SignupPasswordAccountDetailsProcess::fields() const { return detailsFields(*this); }
QString SignupPasswordAccountDetailsError::fields() const { return detailsFields(*this).add("error", failureText(error)); }

// Works through reference counting. If two states share one password text, wiping the first only
// lets go of it; wiping the second finds the text unshared and overwrites the characters.
void wipeText(QString &text)
{
    // Filling a shared text would detach it and leave the shared buffer
    // untouched; the last holder to wipe overwrites it.
    if (text.isDetached())
        std::fill(text.begin(), text.end(), QChar(u'\0'));
    // Releases this holder's reference, which is what lets a later holder become the last one.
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
            // Picks out the state types that have a password member at compile time.
            // SignupPasswordInit and SignupPasswordInitError have none and pass through untouched;
            // a new state is covered only if its member is called password too.
            if constexpr (requires { s.password; })
                wipeText(s.password);
        },
        const_cast<SignupPasswordState &>(state()));
    close();
}

// The event is taken by value and lives in the coroutine's frame, so the pointers from get_if stay
// valid while a handler is awaited. The handlers move their event out of it, so it must not be
// read after the call.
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
        // Only the shared entries are copied from the event into the state's base; discovery
        // information starts out unset. No server call is made.
        emitState(SignupPasswordPassword{*e, std::nullopt});
    } else if (auto *e = std::get_if<SignupPasswordSubmitRecaptchaEvent>(&event)) {
        co_await submitRecaptcha(std::move(*e));
    } else if (auto *e = std::get_if<SignupPasswordReloadRecaptchaEvent>(&event)) {
        // An unset token marks the captcha as waiting for an answer; a set one would mean a
        // submission under way.
        emitState(SignupPasswordRecaptcha{*e, std::nullopt});
    }
}

namespace {

// Takes the entries by value, so the caller's stay as they were sent. The failure functions pass
// either the auth data a stage exception carries or the Matrix error itself.
template <typename Entries>
Entries withAuthData(Entries entries, const SignupAuthData &authData)
{
    entries.authData = authData;
    return entries;
}

// Credentials and auth data come from the exception, not from the entries. The typed address is
// not carried on its own: confirmEmailFailed takes it back from the credentials when a captcha
// follows.
SignupPasswordConfirmEmail confirmEmail(const QString &username, const QString &password,
                                        const SignupPasswordWaitingEmailConfirmException &waiting,
                                        std::optional<bool> termsChecked)
{
    return SignupPasswordConfirmEmail{
        {username, password, waiting.credentials(), waiting.authData(), termsChecked}};
}

} // namespace

QCoro::Task<> SignupPasswordBLoC::initialize()
{
    // A copy of its own keeps the repository alive during the await even if the component, and
    // m_repository with it, is destroyed meanwhile.
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    // Becomes null when the component is destroyed, and is checked after the await before anything
    // touches this.
    const QPointer<SignupPasswordBLoC> alive(this);
    std::optional<SignupAuthData> flows;
    std::exception_ptr failure;
    try {
        flows = co_await repository->authenticationFlows();
    } catch (...) {
        // Stored instead of handled here, so one check of alive covers success and failure alike.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        // The state goes out before the rethrow, since nothing after the rethrow runs.
        emitState(SignupPasswordInitError{failure});
        std::rethrow_exception(failure);
    }
    // No auth data means the server accepted the bare request without asking for stages; an empty
    // session leaves nothing to continue. Both end in the error state, and nothing is rethrown.
    if (!flows || flows->session().isEmpty()) {
        emitState(SignupPasswordInitError{std::make_exception_ptr(SignupPasswordUnknownError())});
        co_return;
    }
    // In the order of the base's fields: empty username and password, the server's auth data, no
    // e-mail, terms undecided. The last value is the state's discovery information.
    emitState(SignupPasswordPassword{{{}, {}, *flows, std::nullopt, std::nullopt}, std::nullopt});
}

// All parameters are taken by value because the coroutine needs them after it has been suspended,
// when the caller's objects may be gone.
QCoro::Task<> SignupPasswordBLoC::runStage(SignupPasswordState process, std::function<QCoro::Task<QString>()> call,
                                            QString username, QString password,
                                            std::function<void(const std::exception_ptr &)> failed)
{
    const QPointer<SignupPasswordBLoC> alive(this);
    // Emitted before the call, so the page shows progress while the server is asked.
    emitState(std::move(process));
    std::optional<QString> userId;
    std::exception_ptr failure;
    try {
        userId = co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    // Has to come before both branches: emitState uses this, and so do the callbacks given as
    // `failed`, which capture it as a plain pointer.
    if (!alive)
        co_return;
    // The user id is unset exactly when the call threw, so `failed` receives a failure that is not
    // null and may be rethrown.
    if (userId)
        emitState(SignupPasswordAccountDetails{{username, password, *userId, std::nullopt, std::nullopt}});
    else
        failed(failure);
}

// The handlers of the stages are no coroutines: their lambdas copy the
// event, which inside a coroutine body GCC 12 may free twice.
QCoro::Task<> SignupPasswordBLoC::submitPassword(SignupPasswordSubmitPasswordEvent e)
{
    // The call's lambda holds the repository itself and not this, so the request does not depend
    // on the component's life. The progress state takes only the entries from the event and leaves
    // the discovery information behind.
    return runStage(
        SignupPasswordPasswordProcess{e},
        [repository = m_repository, e] {
            return repository->registration(e.authData, e.discoveryInformation, e.email, e.password, e.termsChecked,
                                            e.username);
        },
        e.username, e.password, [this, e](const std::exception_ptr &failure) { passwordFailed(e, failure); });
}

// Rethrows the failure to sort it by type. A branch that knows the outcome emits a state and
// returns; whatever leaves the try block without returning is unexpected and meets the common end.
// The failure must not be null.
void SignupPasswordBLoC::passwordFailed(const SignupPasswordEntries &e, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SignupPasswordTermsException &terms) {
        // The auth data in the exception replace those sent, so the next submission starts from
        // the stages they report.
        emitState(SignupPasswordPasswordError{withAuthData(e, terms.authData()), failure});
        return;
    } catch (const SignupPasswordWaitingEmailConfirmException &waiting) {
        emitState(confirmEmail(e.username, e.password, waiting, e.termsChecked));
        return;
    } catch (const SignupPasswordRecaptchaException &captcha) {
        // The token is unset because the captcha has yet to be answered.
        emitState(SignupPasswordRecaptcha{withAuthData(e, captcha.authData()), std::nullopt});
        return;
    } catch (const matrix::MatrixException &error) {
        // A Matrix exception without a usable server answer has no auth data to carry on with, so
        // it falls through to the common end.
        if (isMatrixErrorAnswer(error)) {
            emitState(SignupPasswordPasswordError{withAuthData(e, error), failure});
            return;
        }
    } catch (...) {
    }
    // Here the entries keep the auth data they were sent with. The page gets its error state
    // first, then the failure is passed on.
    emitState(SignupPasswordPasswordError{e, failure});
    std::rethrow_exception(failure);
}

QCoro::Task<> SignupPasswordBLoC::submitConfirmEmail(SignupPasswordSubmitConfirmEmailEvent e)
{
    return runStage(
        SignupPasswordConfirmEmailProcess{e},
        [repository = m_repository, e] {
            return repository->checkEmailConfirmed(e.authData, e.emailCredentials, e.password, e.username);
        },
        e.username, e.password, [this, e](const std::exception_ptr &failure) { confirmEmailFailed(e, failure); });
}

// Sorts like passwordFailed, but has no branch for the terms: such an exception would end as
// unexpected.
void SignupPasswordBLoC::confirmEmailFailed(const SignupConfirmEmailEntries &e, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SignupPasswordWaitingEmailConfirmException &waiting) {
        // Still waiting, after the user asked for the check, is shown as an error on the same page
        // and not as a fresh confirmation page. The credentials come from the exception, so the
        // next check uses those.
        emitState(SignupPasswordConfirmEmailError{confirmEmail(e.username, e.password, waiting, e.termsChecked),
                                                  failure});
        return;
    } catch (const SignupPasswordRecaptchaException &captcha) {
        // The captcha page uses the other set of entries, so the fields are carried over one by
        // one, with the address taken from the credentials.
        emitState(SignupPasswordRecaptcha{
            {e.username, e.password, captcha.authData(), e.emailCredentials.email, e.termsChecked}, std::nullopt});
        return;
    } catch (const matrix::MatrixException &error) {
        if (isMatrixErrorAnswer(error)) {
            emitState(SignupPasswordConfirmEmailError{withAuthData(e, error), failure});
            return;
        }
    } catch (...) {
    }
    emitState(SignupPasswordConfirmEmailError{e, failure});
    std::rethrow_exception(failure);
}

// Does not use runStage, because no user id comes back and success leads to no further state.
QCoro::Task<> SignupPasswordBLoC::submitAccountDetails(SignupPasswordSubmitAccountDetailsEvent e)
{
    const std::shared_ptr<ISignupPasswordRepository> repository = m_repository;
    const QPointer<SignupPasswordBLoC> alive(this);
    emitState(SignupPasswordAccountDetailsProcess{e});
    std::exception_ptr failure;
    try {
        // The order matters: a failure in one step skips the later ones, so registration is not
        // completed while the profile could not be saved, and the user can submit again.
        co_await repository->setAccountDetails(e.displayName, e.avatar);
        co_await repository->createRecoveryKey(e.password);
        co_await repository->completeRegistration();
    } catch (...) {
        failure = std::current_exception();
    }
    // Success emits nothing, so the progress state stays. If the component is gone, the failure is
    // dropped, since no page is left to show it.
    if (!failure || !alive)
        co_return;
    emitState(SignupPasswordAccountDetailsError{e, failure});
    std::rethrow_exception(failure);
}

// Emits no state and never touches this after an await, so it needs the repository copy but no
// alive pointer.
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
    // Continues outside the handler because C++ does not allow co_await inside a catch block.
    if (!failure)
        co_return;
    std::exception_ptr second;
    try {
        // Completion is tried once more whichever step failed, so a failed key step does not by
        // itself keep the user from getting in.
        co_await repository->completeRegistration();
    } catch (...) {
        second = std::current_exception();
    }
    // The event ends in an exception even if the second try succeeds. If the key step threw A and
    // this completion works, A is passed on; if it throws B, B is.
    std::rethrow_exception(second ? second : failure);
}

QCoro::Task<> SignupPasswordBLoC::submitRecaptcha(SignupPasswordSubmitRecaptchaEvent e)
{
    // The captcha has no progress state of its own: its page state with the token set plays that
    // part.
    return runStage(
        SignupPasswordRecaptcha{e, e.recaptchaToken},
        [repository = m_repository, e] {
            return repository->submitRecaptcha(e.authData, e.recaptchaToken, e.discoveryInformation, e.email,
                                               e.password, e.termsChecked, e.username);
        },
        e.username, e.password, [this, e](const std::exception_ptr &failure) { recaptchaFailed(e, failure); });
}

// Has no branch for plain Matrix errors, so one that reaches this point ends as a captcha error
// and is passed on.
void SignupPasswordBLoC::recaptchaFailed(const SignupPasswordEntries &e, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SignupPasswordWaitingEmailConfirmException &waiting) {
        emitState(confirmEmail(e.username, e.password, waiting, e.termsChecked));
        return;
    } catch (const SignupPasswordRecaptchaException &captcha) {
        // A refused response comes back with the server's error code: the
        // page says so; otherwise the captcha is simply asked for again.
        if (!captcha.authData().errcode().isEmpty())
            emitState(SignupPasswordRecaptchaError{withAuthData(e, captcha.authData()), failure});
        else
            emitState(SignupPasswordRecaptcha{withAuthData(e, captcha.authData()), std::nullopt});
        return;
    } catch (const SignupPasswordTermsException &terms) {
        // Missing consent to the terms leads back to the password page's error state, with the
        // entries kept.
        emitState(SignupPasswordPasswordError{withAuthData(e, terms.authData()), failure});
        return;
    } catch (...) {
    }
    emitState(SignupPasswordRecaptchaError{e, failure});
    std::rethrow_exception(failure);
}

} // namespace quelt
