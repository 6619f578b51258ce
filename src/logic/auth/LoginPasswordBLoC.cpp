#include "LoginPasswordBLoC.h"

#include "Clock.h"
#include "Logger.h"
#include "MatrixException.h"
#include "Redaction.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quelt {

Q_LOGGING_CATEGORY(lcLoginPassword, "quelt.auth.login_password")

namespace {

constexpr qint64 defaultRetryAfterMs = 200'000;

void printFailure(const char *step, const std::exception_ptr &failure)
{
    qCDebug(lcLoginPassword).noquote() << step << Redaction::scrub(Logger::describe(failure));
}

} // namespace

qint64 limitExceededSeconds(std::optional<qint64> retryAfterMs)
{
    const qint64 ms = retryAfterMs && *retryAfterMs >= 0 ? *retryAfterMs : defaultRetryAfterMs;
    return ms / 1000;
}

LoginPasswordBLoC::LoginPasswordBLoC(std::shared_ptr<ILoginPasswordRepository> repository, Clock &clock,
                                     QObject *parent)
    : Bloc(LoginPasswordInitial{}, parent), m_repository(std::move(repository)), m_clock(clock)
{
}

LoginPasswordBLoC::~LoginPasswordBLoC() = default;

LoginPasswordState LoginPasswordBLoC::stateForLoginFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const matrix::MatrixException &e) {
        if (e.isLimitExceeded())
            return LoginPasswordErrorLimitExceeded{e.retryAfterMs()};
        // Only the server's refusal of what the user typed marks the fields;
        // an unreachable or failing server says nothing about them.
        const int status = e.httpStatus();
        if (e.kind() == matrix::MatrixException::Kind::Server && (status == 400 || status == 401 || status == 403))
            return LoginPasswordErrorUserNotFound{};
        return LoginPasswordErrorUnknown{};
    } catch (...) {
        return LoginPasswordErrorUnknown{};
    }
}

QCoro::Task<> LoginPasswordBLoC::onEvent(LoginPasswordEvent event)
{
    auto submitted = std::get<LoginPasswordSubmitEvent>(std::move(event));
    co_await submit(std::move(submitted.userName), std::move(submitted.password));
}

QCoro::Task<> LoginPasswordBLoC::submit(QString userName, QString password)
{
    // The repository and the clock stay for this handler even when the
    // component goes away; the component is touched only while alive.
    const std::shared_ptr<ILoginPasswordRepository> repository = m_repository;
    Clock &clock = m_clock;
    const QPointer<LoginPasswordBLoC> alive(this);

    emitState(LoginPasswordProcessLogin{});
    LoginPasswordResult result;
    std::exception_ptr loginFailure;
    try {
        result = co_await repository->login(userName, password);
    } catch (...) {
        loginFailure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (loginFailure) {
        printFailure("login", loginFailure);
        emitState(stateForLoginFailure(loginFailure));
        co_return;
    }
    if (!result.userId) {
        emitState(LoginPasswordErrorUserNotFound{});
        co_return;
    }

    bool walletRestored = false;
    if (result.isEver) {
        emitState(LoginPasswordProcessCheckWallet{});
        const bool web3 = co_await repository->initWeb3();
        if (!alive)
            co_return;
        if (web3) {
            const std::optional<QString> address = co_await repository->checkWalletAddress(*result.userId);
            if (!alive)
                co_return;
            if (address) {
                emitState(LoginPasswordProcessAddWallet{});
                try {
                    co_await repository->addWallet(*address, password);
                } catch (...) {
                    printFailure("addWallet", std::current_exception());
                }
                if (!alive)
                    co_return;
                emitState(LoginPasswordProcessUnlock{});
                try {
                    co_await repository->unlock(password, true);
                } catch (...) {
                    printFailure("unlock", std::current_exception());
                }
                if (!alive)
                    co_return;
                walletRestored = true;
            }
        }
    }
    if (!walletRestored) {
        // Without a wallet to restore (no extension, no bound wallet, or a
        // wallet layer that did not start) the key backup is still unlocked
        // with a recovery key kept on this device.
        emitState(LoginPasswordProcessUnlock{});
        try {
            co_await repository->unlock(password, false);
        } catch (...) {
            printFailure("unlock", std::current_exception());
        }
        if (!alive)
            co_return;
    }

    emitState(LoginPasswordSuccess{});
    co_await clock.sleep(successHold);
    if (!alive || isClosed())
        co_return;
    if (!walletRestored)
        repository->cleanWalletAccount();
    repository->updateLoginStatus();
}

std::optional<LoginPasswordState> LoginPasswordBLoC::errorStateFor(const std::exception_ptr &)
{
    return LoginPasswordError{};
}

} // namespace quelt
