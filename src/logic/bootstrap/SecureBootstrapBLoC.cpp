/*
 * Runs the key bootstrap by awaiting repository calls and turning their results or exceptions into
 * states. onEvent picks the handler from the event's type. Creating and recovering share
 * askForAuth, submit and save, which take a flow struct naming the states and repository calls to
 * use. The path is start, auth request, submit, success with the new key, then completion or
 * saving. No step is remembered: the auth request and the key travel out in states and come back
 * in events. Failures in check, create, recover and submit are rethrown after their error state;
 * unlock and save stop at theirs.
 */
#include "SecureBootstrapBLoC.h"

#include "Logger.h"
#include "Redaction.h"
#include "SecureBootstrapInvalidStateException.h"
#include "UiaRequest.h"
#include "secrets/SecretStorage.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <functional>

namespace quelt {

Q_LOGGING_CATEGORY(lcSecureBootstrap, "quelt.bootstrap.bloc")

bool isValidRecoveryKey(const QString &text)
{
    // Anchored at the very end: "$" alone would let a trailing newline in.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([a-zA-Z0-9]{4} ){11}[a-zA-Z0-9]{4}")));
    // Eleven groups with their blank and a last one without make 11 * 5 + 4 = 59 characters, so a
    // key cut short or with a doubled blank does not match.
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

// Keeps the described text alone, so an error state can be copied and compared without holding on
// to the exception.
SecureBootstrapError SecureBootstrapError::of(const std::exception_ptr &failure)
{
    return SecureBootstrapError{Logger::describe(failure)};
}

// Stages "m.login.sso", "m.login.password" print as "UiaRequest(m.login.sso)", a request without
// stages as "UiaRequest()". A request destroyed in the meantime prints as "null".
QString SecureBootstrapUiaRef::toString() const
{
    if (!request)
        return QStringLiteral("null");
    const QStringList stages = request->nextStages();
    return QStringLiteral("UiaRequest(%1)").arg(stages.isEmpty() ? QString() : stages.first());
}

namespace {

// Looks at the first next stage alone: a request that lists SSO before the password counts as SSO.
// No request or no stages gives false as well.
bool asksForPassword(const QPointer<matrix::UiaRequest> &request)
{
    if (!request)
        return false;
    const QStringList stages = request->nextStages();
    return !stages.isEmpty() && stages.first() == QLatin1String("m.login.password");
}

// The description passes through the redaction before it reaches the log, so callers hand over the
// raw exception and need not clean its text.
void printFailure(const char *step, const std::exception_ptr &failure)
{
    qCDebug(lcSecureBootstrap).noquote() << step << Redaction::scrub(Logger::describe(failure));
}

// Creating a first key and recovering a lost one run alike once the server
// has asked for authentication; they differ in their states and calls.
struct CreateKeyFlow {
    using RequestPassword = CreateRequestPasswordSecureBootstrapState;
    using RequestSso = CreateRequestSsoSecureBootstrapState;
    using Process = CreateProcessSecureBootstrapState;
    using ProcessSso = CreateProcessSsoSecureBootstrapState;
    using InvalidPassword = CreateInvalidPasswordErrorSecureBootstrapState;
    using Error = CreateErrorSecureBootstrapState;
    using Success = CreateSuccessSecureBootstrapState;
    using CompleteProcess = CreateCompleteProcessSecureBootstrapState;
    using CompleteError = CreateCompleteErrorSecureBootstrapState;
    // Names the step in the log, which tells a failed submit of one flow from that of the other.
    static constexpr const char *submitStep = "create submit";

    // For a call that returned without a key and without throwing; there is no exception to
    // describe, hence the fixed text.
    static Error noKey() { return Error{{QStringLiteral("Recovery key not created")}}; }
    // Member pointers that submit calls through std::invoke; the calls are still virtual, so the
    // repository's own override runs.
    static constexpr auto withPassword = &ISecureBootstrapRepository::createRecoveryKeyPassword;
    static constexpr auto withSso = &ISecureBootstrapRepository::createRecoveryKeySso;
};

// Has to offer the same member names and call signatures as CreateKeyFlow, because the shared
// templates look them up by name; a missing one stops the build.
struct RecoverKeyFlow {
    using RequestPassword = RecoverRequestPasswordSecureBootstrapState;
    using RequestSso = RecoverRequestSsoSecureBootstrapState;
    using Process = RecoverProcessSecureBootstrapState;
    using ProcessSso = RecoverProcessSsoSecureBootstrapState;
    using InvalidPassword = RecoverInvalidPasswordErrorSecureBootstrapState;
    using Error = RecoverErrorSecureBootstrapState;
    using Success = RecoverSuccessSecureBootstrapState;
    using CompleteProcess = RecoverCompleteProcessSecureBootstrapState;
    using CompleteError = RecoverCompleteErrorSecureBootstrapState;
    static constexpr const char *submitStep = "recover submit";

    // The recover error state has an optional error, so a missing key is reported here with no
    // text at all.
    static Error noKey() { return Error{std::nullopt}; }
    static constexpr auto withPassword = &ISecureBootstrapRepository::recoverPassword;
    static constexpr auto withSso = &ISecureBootstrapRepository::recoverSso;
};

} // namespace

// Only takes the repository and sets the initial state; nothing is read until a check event
// arrives. The handlers use the repository without a null test, so it must be set.
SecureBootstrapBLoC::SecureBootstrapBLoC(std::shared_ptr<ISecureBootstrapRepository> repository, QObject *parent)
    : Bloc(InitialSecureBootstrapState{}, parent), m_repository(std::move(repository))
{
}

SecureBootstrapBLoC::~SecureBootstrapBLoC() = default;

// The event is taken by value and so lives in the coroutine's frame, which keeps `e` valid across
// the waits. A submit without a password is passed on as std::nullopt, which selects SSO. The two
// plain complete events need no repository and emit their state at once.
QCoro::Task<> SecureBootstrapBLoC::onEvent(SecureBootstrapEvent event)
{
    if (std::holds_alternative<SecureBootstrapCheckEvent>(event))
        co_await check();
    else if (auto *e = std::get_if<SecureBootstrapUnlockEvent>(&event))
        co_await unlock(std::move(e->recoveryKey));
    else if (auto *e = std::get_if<SecureBootstrapCreateEvent>(&event))
        co_await create(e->createNewBootstrap);
    else if (auto *e = std::get_if<SecureBootstrapCreateSubmitPasswordEvent>(&event))
        co_await submit<CreateKeyFlow>(std::move(e->password), e->uiaRequest.request);
    else if (auto *e = std::get_if<SecureBootstrapCreateSubmitSsoEvent>(&event))
        co_await submit<CreateKeyFlow>(std::nullopt, e->uiaRequest.request);
    else if (auto *e = std::get_if<SecureBootstrapCompleteCreateEvent>(&event))
        emitState(CreateCompleteSuccessSecureBootstrapState{std::move(e->recoveryKey)});
    else if (auto *e = std::get_if<SecureBootstrapCompleteCreateAndSaveEvent>(&event))
        co_await save<CreateKeyFlow>(std::move(e->recoveryKey));
    else if (std::holds_alternative<SecureBootstrapRecoverEvent>(event))
        co_await recover();
    else if (auto *e = std::get_if<SecureBootstrapRecoverSubmitPasswordEvent>(&event))
        co_await submit<RecoverKeyFlow>(std::move(e->password), e->uiaRequest.request);
    else if (auto *e = std::get_if<SecureBootstrapRecoverSubmitSsoEvent>(&event))
        co_await submit<RecoverKeyFlow>(std::nullopt, e->uiaRequest.request);
    else if (auto *e = std::get_if<SecureBootstrapCompleteRecoverEvent>(&event))
        emitState(RecoverCompleteSuccessSecureBootstrapState{std::move(e->recoveryKey)});
    else if (auto *e = std::get_if<SecureBootstrapCompleteRecoverAndSaveEvent>(&event))
        co_await save<RecoverKeyFlow>(std::move(e->recoveryKey));
}

// Each handler keeps the repository for itself and touches the component
// only while it is alive, so closing the screen mid-call drops later states.

QCoro::Task<> SecureBootstrapBLoC::check()
{
    // Both locals must be set before the first wait: after it `this` may be gone, and m_repository
    // with it.
    const auto repository = m_repository;
    const QPointer<SecureBootstrapBLoC> alive(this);
    std::exception_ptr failure;
    try {
        // No progress state goes out first, unlike in the other handlers; the previous state stays
        // up while the server is read.
        const matrix::BootstrapStep step = co_await repository->loadBootstrapState();
        if (!alive)
            co_return;
        // An account that has keys on the server is offered its recovery
        // key, never a new one: a new key replaces the old one and loses
        // what only the old backup holds, which only the explicit reset
        // ("Recovery key lost") may do.
        if (step == matrix::BootstrapStep::AskWipeSecretStorage) {
            // Both calls go through the local repository pointer, so the component need not be
            // alive between them; only emitting needs the test.
            const std::optional<QString> stored = co_await repository->recoveryKey();
            co_await repository->initExists();
            if (!alive)
                co_return;
            // An empty `stored` still means the account has a key, just none kept here, so the
            // user has to enter it.
            emitState(RecoveryKeyExistsSecureBootstrapState{stored});
        } else if (step == matrix::BootstrapStep::AskNewSecretStorage && repository->accountHasKeys()) {
            // initExists is left out because it starts from the wipe question, and this step is
            // already past it.
            const std::optional<QString> stored = co_await repository->recoveryKey();
            if (!alive)
                co_return;
            emitState(RecoveryKeyExistsSecureBootstrapState{stored});
        } else if (step == matrix::BootstrapStep::AskNewSecretStorage) {
            // The flag is only a proposal to the screen; create goes by the flag in its own event.
            emitState(RecoveryKeyNotExistsSecureBootstrapState{true});
        } else {
            // Any other step ends here as an error state without an exception, so it is neither
            // logged nor rethrown.
            emitState(InitErrorStoredSecureBootstrapState{
                {QStringLiteral("Invalid init state: ") + matrix::stepName(step)}});
        }
    } catch (...) {
        // Holding the pointer keeps the exception alive beyond the handler, for the log, the state
        // and the rethrow below.
        failure = std::current_exception();
    }
    // Once the component is gone a failure is dropped: no log line, no state, no rethrow.
    if (!failure || !alive)
        co_return;
    printFailure("check", failure);
    emitState(InitErrorStoredSecureBootstrapState{SecureBootstrapError::of(failure)});
    std::rethrow_exception(failure);
}

// Turns every failure of the repository call into the error state and does not rethrow it. That
// state carries the entered key, which is then at hand for another try.
QCoro::Task<> SecureBootstrapBLoC::unlock(QString recoveryKey)
{
    const auto repository = m_repository;
    const QPointer<SecureBootstrapBLoC> alive(this);
    emitState(UnlockProcessSecureBootstrapState{recoveryKey});
    std::optional<SecureBootstrapError> error;
    try {
        co_await repository->unlock(recoveryKey);
    } catch (const matrix::SecretStorageException &e) {
        // A wrong key shows the exception's own message; other kinds get the general description.
        error = e.kind() == matrix::SecretStorageException::Kind::InvalidKey
            ? SecureBootstrapError{QString::fromStdString(e.what())}
            : SecureBootstrapError::of(std::current_exception());
    } catch (...) {
        error = SecureBootstrapError::of(std::current_exception());
    }
    if (!alive)
        co_return;
    if (error) {
        // Has to come before the next line, which moves the error away.
        qCDebug(lcSecureBootstrap).noquote() << "unlock" << Redaction::scrub(error->text);
        emitState(UnlockErrorSecureBootstrapState{std::move(recoveryKey), std::move(*error)});
    } else {
        // Says that the unlock call returned; the restore of message keys it starts is followed
        // through the repository's restoreStatus.
        emitState(UnlockCompleteSecureBootstrapState{std::move(recoveryKey)});
    }
}

QCoro::Task<> SecureBootstrapBLoC::create(bool createNewBootstrap)
{
    const auto repository = m_repository;
    const QPointer<SecureBootstrapBLoC> alive(this);
    emitState(CreateStartProcessSecureBootstrapState{createNewBootstrap});
    std::exception_ptr failure;
    try {
        SecureBootstrapCreateRecoveryKeyResult result = co_await repository->createRecoveryKey(createNewBootstrap);
        if (!alive)
            co_return;
        // The request is tested first, so a key returned beside it would be passed over. A request
        // destroyed by now reads as null and falls through to the key or the error.
        if (result.request) {
            co_await askForAuth<CreateKeyFlow>(repository, result.request);
        } else if (result.recoveryKey) {
            // No authentication was asked for, so the key is ready at once; false because it has
            // not been stored on this device yet.
            emitState(CreateSuccessSecureBootstrapState{std::move(*result.recoveryKey), false});
        } else {
            emitState(CreateStartErrorSecureBootstrapState{
                createNewBootstrap, {QStringLiteral("No recovery key or auth request returned")}});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !alive)
        co_return;
    printFailure("create", failure);
    emitState(CreateStartErrorSecureBootstrapState{createNewBootstrap, SecureBootstrapError::of(failure)});
    std::rethrow_exception(failure);
}

// Has no direct way to a key as create has: the repository answers with a request, and the key
// comes from the submit that follows.
QCoro::Task<> SecureBootstrapBLoC::recover()
{
    const auto repository = m_repository;
    const QPointer<SecureBootstrapBLoC> alive(this);
    emitState(RecoverStartProcessSecureBootstrapState{});
    std::exception_ptr failure;
    try {
        const QPointer<matrix::UiaRequest> request = co_await repository->recoverKeys();
        if (!alive)
            co_return;
        // Awaited inside the try, so a failure while preparing SSO also ends in the start error
        // state.
        co_await askForAuth<RecoverKeyFlow>(repository, request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !alive)
        co_return;
    printFailure("recover", failure);
    emitState(RecoverStartErrorProcessSecureBootstrapState{SecureBootstrapError::of(failure)});
    std::rethrow_exception(failure);
}

// The shared templates can be defined in this source file because the flow structs, and so every
// use, are local to it.
template <typename Flow>
QCoro::Task<> SecureBootstrapBLoC::askForAuth(std::shared_ptr<ISecureBootstrapRepository> repository,
                                              QPointer<matrix::UiaRequest> request)
{
    const QPointer<SecureBootstrapBLoC> alive(this);
    if (asksForPassword(request)) {
        emitState(typename Flow::RequestPassword{{request}});
        co_return;
    }
    // Serves the create flow too, despite its name. It must finish before the SSO state is shown,
    // and a throw here leaves that state unsent.
    co_await repository->recoverRequestSso(request);
    if (alive)
        emitState(typename Flow::RequestSso{{request}});
}

// Sends the user's answer to the auth request and emits the key or the error. An empty string is
// still a password; only std::nullopt means SSO.
template <typename Flow>
QCoro::Task<> SecureBootstrapBLoC::submit(std::optional<QString> password, QPointer<matrix::UiaRequest> request)
{
    const auto repository = m_repository;
    const QPointer<SecureBootstrapBLoC> alive(this);
    if (password)
        emitState(typename Flow::Process{*password});
    else
        emitState(typename Flow::ProcessSso{{request}});
    std::exception_ptr failure;
    bool invalidPassword = false;
    std::optional<QString> key;
    try {
        // Two statements: a co_await inside a conditional expression is
        // miscompiled by the compiler this project builds with.
        if (password)
            key = co_await std::invoke(Flow::withPassword, *repository, *password, request);
        else
            key = co_await std::invoke(Flow::withSso, *repository, request);
    } catch (const SecureBootstrapInvalidPasswordException &) {
        // The flag picks the state below, while the exception is kept as for other failures and is
        // rethrown too.
        invalidPassword = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (!failure) {
        if (key)
            emitState(typename Flow::Success{std::move(*key), false});
        else
            emitState(Flow::noKey());
        co_return;
    }
    printFailure(Flow::submitStep, failure);
    // Hands the same request back, so another password can be submitted against it.
    if (invalidPassword)
        emitState(typename Flow::InvalidPassword{{request}});
    else
        emitState(typename Flow::Error{SecureBootstrapError::of(failure)});
    std::rethrow_exception(failure);
}

// Stores a key that was already shown. A failed store keeps the key in the error state, so it can
// be shown or stored again.
template <typename Flow>
QCoro::Task<> SecureBootstrapBLoC::save(QString recoveryKey)
{
    const auto repository = m_repository;
    const QPointer<SecureBootstrapBLoC> alive(this);
    emitState(typename Flow::CompleteProcess{recoveryKey});
    std::exception_ptr failure;
    try {
        co_await repository->storeRecoveryKey(recoveryKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        printFailure("store", failure);
        emitState(typename Flow::CompleteError{std::move(recoveryKey), SecureBootstrapError::of(failure)});
    } else {
        // Returns to the success state rather than to the complete one; true tells this visit from
        // the first, which submit or create emitted with false.
        emitState(typename Flow::Success{std::move(recoveryKey), true});
    }
}

} // namespace quelt
