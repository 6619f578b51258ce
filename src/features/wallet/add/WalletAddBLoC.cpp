/*
 * Drives the adding of a wallet, by import or creation, as a chain of events and states. A seed
 * leads to the password state; once the password is accepted, biometric unlock may be offered;
 * addingSteps then adds and connects the account, and saveSeed stores the credentials and unlocks.
 * The seed and password travel from step to step inside the states and events. onEvent admits one
 * event at a time, and errorStateFor maps an exception that leaves a step to an Error state.
 */
#include "WalletAddBLoC.h"

#include "SecureBytes.h"

#include <WalletCoreError.h>

#include <QLoggingCategory>
#include <QPointer>

namespace quelt::walletadd {

namespace {

Q_LOGGING_CATEGORY(lcWalletAddFlow, "quelt.wallet.add.flow", QtInfoMsg)

void wipeAll(QStringList &words, QString &password)
{
    for (QString &word : words)
        crypto::wipe(word);
    crypto::wipe(password);
}

} // namespace

QString errorText(const Error &error)
{
    // Without a default label the compiler can warn about an unhandled type; the return after the
    // switch covers values outside the enum.
    switch (error.type) {
    case WalletAddExceptionType::passwordCheckLimitExceeded:
        return QStringLiteral("Too many requests. Try again later");
    case WalletAddExceptionType::invalidSeed:
        return QStringLiteral("invalidSeed");
    case WalletAddExceptionType::networkUnreachable:
        // The detail names what was not reached: "Venom" gives "Venom can't be reached".
        return QStringLiteral("%1 can't be reached").arg(error.detail);
    case WalletAddExceptionType::keyNotStored:
        return QStringLiteral("The key could not be stored");
    case WalletAddExceptionType::walletNotConnected:
        return QStringLiteral("Something went wrong. Please try again later.");
    case WalletAddExceptionType::matrixCredentialsNotSet:
        return QStringLiteral("Matrix credentials not saved");
    case WalletAddExceptionType::notSupported:
        return error.detail;
    case WalletAddExceptionType::unknown:
        return QStringLiteral("Unknown error");
    }
    return QStringLiteral("Unknown error");
}

WalletAddBLoC::WalletAddBLoC(std::shared_ptr<IWalletAddRepository> repository, Kind kind, QObject *parent)
    : Bloc(Seed{}, parent), m_repository(std::move(repository)), m_kind(kind)
{
}

QCoro::Task<> WalletAddBLoC::onEvent(Event event)
{
    // The event is dropped, not queued, so a double tap cannot start a second password check or
    // add the account twice. The sender has to submit again once the step has ended.
    if (m_busy) {
        qCInfo(lcWalletAddFlow) << "an event arrived while a step runs; ignored";
        co_return;
    }
    m_busy = true;
    QPointer<WalletAddBLoC> alive(this);
    // Holding the exception lets m_busy be reset after a failure too; otherwise every later event
    // would be ignored.
    std::exception_ptr failure;
    try {
        co_await handle(std::move(event));
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        m_busy = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> WalletAddBLoC::handle(Event event)
{
    if (auto *e = std::get_if<SubmitSeed>(&event)) {
        emitState(Password{e->seed});
        co_return;
    }
    if (auto *e = std::get_if<SubmitPassword>(&event)) {
        QStringList seed = e->seed;
        QString password = e->password;
        emitState(ProcessCheckPassword{seed, password});
        // The local shared_ptr keeps the repository usable if the bloc is destroyed during an
        // await, when m_repository can no longer be read.
        auto repository = m_repository;
        QPointer<WalletAddBLoC> alive(this);
        std::optional<bool> refused; // the limit flag when refused
        try {
            co_await repository->checkPassword(password);
        } catch (const WalletAddException &error) {
            refused = error.type() == WalletAddExceptionType::passwordCheckLimitExceeded;
        } catch (...) {
            refused = false;
        }
        if (!alive)
            co_return;
        // Tests whether a value is present, not the flag itself: empty means accepted, true means
        // rate-limited, and false means any other failure, which also counts as a refusal.
        if (refused) {
            crypto::wipe(password);
            // The seed goes back into the state, so another attempt needs only the password.
            emitState(InvalidPassword{seed, *refused, QString()});
            co_return;
        }
        if (repository->biometryAvailable() && !repository->biometryEnabled()) {
            const bool face = co_await repository->useFaceBiometry();
            if (alive)
                emitState(Biometry{seed, password, face});
            // The flow pauses at the offer. EnableBiometry resumes it with the same seed and
            // password, whether the offer was taken or declined.
            co_return;
        }
        emitState(ProcessAddAccount{});
        co_await addingSteps(std::move(seed), std::move(password));
        co_return;
    }
    if (auto *e = std::get_if<EnableBiometry>(&event)) {
        QStringList seed = e->seed;
        QString password = e->password;
        const bool enable = e->enable;
        emitState(ProcessAddAccount{});
        auto repository = m_repository;
        QPointer<WalletAddBLoC> alive(this);
        if (enable)
            co_await repository->enableBiometry();
        // addingSteps reads members as it starts, so it may be entered only while the bloc exists.
        if (!alive)
            co_return;
        co_await addingSteps(std::move(seed), std::move(password));
        co_return;
    }
    // Takes up the flow where addingSteps stopped at MultiWalletNotification, before anything was
    // saved.
    if (auto *e = std::get_if<ContinueMultiWallet>(&event)) {
        co_await saveSeed(e->phrase, e->password);
        co_return;
    }
    // Runs the saving step alone; no account is added or connected again.
    if (auto *e = std::get_if<SubmitSaveSeed>(&event)) {
        co_await saveSeed(e->phrase, e->password);
        co_return;
    }
}

QCoro::Task<> WalletAddBLoC::addingSteps(QStringList seed, QString password)
{
    auto repository = m_repository;
    QPointer<WalletAddBLoC> alive(this);
    // Copied because it is read after a suspension, when the bloc may be gone.
    const Kind kind = m_kind;
    try {
        const WalletAddResult result = co_await repository->addAccountWallet(password, seed);
        // The order decides what a failure leaves behind: on import, failing to add the default
        // tokens prevents the connection, while on creation the wallet is connected by then.
        if (kind == Kind::import) {
            co_await repository->addDefaultEverTokens(result.account.address);
            if (alive)
                emitState(ProcessConnectWallet{});
            co_await repository->connectEverWallet(result.account.address, password, result.account.publicKey);
        } else {
            if (alive)
                emitState(ProcessConnectWallet{});
            co_await repository->connectEverWallet(result.account.address, password, result.account.publicKey);
            co_await repository->addDefaultEverTokens(result.account.address);
        }
        // saveSeed emits a state at once, so the flow ends here when the bloc is gone.
        if (!alive) {
            wipeAll(seed, password);
            co_return;
        }
        // Only an import that found further accounts pauses here; the state carries the seed and
        // password that saving will need.
        if (kind == Kind::import && !result.otherAccounts.isEmpty()) {
            emitState(MultiWalletNotification{result.account, result.otherAccounts, seed, password});
            wipeAll(seed, password);
            co_return;
        }
    } catch (...) {
        wipeAll(seed, password);
        throw;
    }
    // Stands outside the try block because saveSeed wipes its own parameters on success and on
    // failure.
    co_await saveSeed(std::move(seed), std::move(password));
}

QCoro::Task<> WalletAddBLoC::saveSeed(QStringList phrase, QString password)
{
    emitState(ProcessSetCredentials{});
    auto repository = m_repository;
    QPointer<WalletAddBLoC> alive(this);
    try {
        // Saving comes first, so a failure there leaves the wallet without the unlock; Success
        // requires both.
        co_await repository->saveCredentials(password, phrase);
        co_await repository->unlock(password);
    } catch (...) {
        wipeAll(phrase, password);
        throw;
    }
    wipeAll(phrase, password);
    if (alive)
        emitState(Success{});
}

std::optional<State> WalletAddBLoC::errorStateFor(const std::exception_ptr &error)
{
    // Rethrowing is how the type behind an exception_ptr is recovered; the pointer must not be
    // null. The typed handlers stand before the catch-all, which yields unknown with an empty
    // detail.
    try {
        std::rethrow_exception(error);
    } catch (const WalletAddException &failure) {
        qCWarning(lcWalletAddFlow) << "adding the wallet failed:" << quelt::toString(failure.type());
        return Error{failure.type(), failure.detail()};
    } catch (const walletcore::NotSupported &failure) {
        qCWarning(lcWalletAddFlow) << "adding the wallet failed:" << failure.what();
        return Error{WalletAddExceptionType::notSupported, QString::fromStdString(failure.what())};
    } catch (...) {
        qCWarning(lcWalletAddFlow) << "adding the wallet failed";
        return Error{WalletAddExceptionType::unknown, {}};
    }
}

// Every exception counts as known, since errorStateFor returns a state for each of them.
bool WalletAddBLoC::isKnownFailure(const std::exception_ptr &) const { return true; }

} // namespace quelt::walletadd
