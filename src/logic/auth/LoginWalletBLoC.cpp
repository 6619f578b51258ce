/*
 * Drives sign-in with a seed phrase by turning each event into repository calls and the states
 * that report them. An accepted phrase is handed out in the LoginWalletPassword state together
 * with the credentials found for it, and the password event brings both back for the login.
 * Repository failures are caught and shown as error states, and after each wait the handler checks
 * that the object still exists before it emits anything.
 */
#include "LoginWalletBLoC.h"

#include "Clock.h"
#include "Logger.h"
#include "MatrixException.h"
#include "Redaction.h"

#include <QPointer>

namespace quelt {

namespace {

// Rethrows to recover the type: a LoginWalletException keeps its own type, cause and wait, and
// anything else becomes unknown with the failure as its cause. The pointer must not be null, which
// callers check first.
LoginWalletException asLoginWalletException(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LoginWalletException &e) {
        return e;
    } catch (...) {
        return LoginWalletException(LoginWalletExceptionType::unknown, failure);
    }
}

// Best effort: the handler's own copies of secrets are overwritten before
// they are released.
void wipe(QString &text)
{
    // Overwritten before clear(), which alone would release the buffer with the characters still
    // in it.
    text.fill(QChar(0));
    text.clear();
}
void wipe(QStringList &words)
{
    for (QString &word : words)
        wipe(word);
    words.clear();
}

} // namespace

QString loginWalletExceptionTypeName(LoginWalletExceptionType type)
{
    switch (type) {
    case LoginWalletExceptionType::invalidSeed:
        return QStringLiteral("invalidSeed");
    case LoginWalletExceptionType::seedNotFound:
        return QStringLiteral("seedNotFound");
    case LoginWalletExceptionType::limitExceeded:
        return QStringLiteral("limitExceeded");
    case LoginWalletExceptionType::web3Error:
        return QStringLiteral("web3Error");
    case LoginWalletExceptionType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The text is built last because toString() reads the other three members. Keeping it in m_what
// lets what() return a pointer that lasts as long as the exception.
LoginWalletException::LoginWalletException(LoginWalletExceptionType type, std::exception_ptr cause,
                                           std::optional<qint64> waitMs)
    : m_type(type), m_cause(std::move(cause)), m_waitMs(waitMs), m_what(toString().toUtf8())
{
}

const char *LoginWalletException::what() const noexcept { return m_what.constData(); }

QString LoginWalletException::toString() const
{
    // A wait takes precedence over a cause: limitExceeded with 200000 gives
    // "LoginWalletException(limitExceeded, 200000)", and web3Error with neither gives
    // "LoginWalletException(web3Error)".
    QString text = QStringLiteral("LoginWalletException(") + loginWalletExceptionTypeName(m_type);
    if (m_waitMs)
        text += QStringLiteral(", ") + QString::number(*m_waitMs);
    else if (m_cause)
        text += QStringLiteral(", ") + Redaction::scrub(Logger::describe(m_cause));
    return text + QLatin1Char(')');
}

LoginWalletBLoC::LoginWalletBLoC(std::shared_ptr<ILoginWalletRepository> repository, Clock &clock, QObject *parent)
    : Bloc(LoginWalletInit{}, parent), m_repository(std::move(repository)), m_clock(clock)
{
}

LoginWalletBLoC::~LoginWalletBLoC() = default;

QCoro::Task<> LoginWalletBLoC::onEvent(LoginWalletEvent event)
{
    // Copied into the coroutine's own frame, because the object may be deleted while a call is
    // awaited; alive turns null when that happens.
    const std::shared_ptr<ILoginWalletRepository> repository = m_repository;
    Clock &clock = m_clock;
    const QPointer<LoginWalletBLoC> alive(this);

    if (std::holds_alternative<LoginWalletInitEvent>(event)) {
        std::exception_ptr failure;
        try {
            co_await repository->init();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (failure)
            emitState(LoginWalletInitError{asLoginWalletException(failure)});
        else
            emitState(LoginWalletSeed{});
        co_return;
    }

    if (auto *seed = std::get_if<LoginWalletSubmitSeedEvent>(&event)) {
        emitState(LoginWalletSeedProcess{});
        std::optional<MatrixCredentials> credentials;
        std::exception_ptr failure;
        try {
            credentials = co_await repository->fetchMatrixCredentials(seed->phrase);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        // With no failure the credentials have been assigned, so the dereference is valid.
        if (failure)
            emitState(LoginWalletSeedError{asLoginWalletException(failure)});
        else
            emitState(LoginWalletPassword{seed->phrase, *credentials});
        co_return;
    }

    // The only alternative left. Moving it out of the event gives the handler one set of secrets
    // to overwrite later.
    auto submitted = std::get<LoginWalletSubmitPasswordEvent>(std::move(event));
    emitState(LoginWalletProcess{});
    std::exception_ptr failure;
    try {
        co_await repository->login(submitted.matrixCredentials, submitted.password, submitted.phrase);
    } catch (...) {
        failure = std::current_exception();
    }
    // Done before the alive check and on failure as well, since these copies belong to the
    // coroutine and not to the object.
    wipe(submitted.password);
    wipe(submitted.matrixCredentials.userPassword);
    wipe(submitted.phrase);
    if (!alive)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const matrix::MatrixException &e) {
            // A rate limit carries a wait instead of a cause: the server's 5000 ms is kept as
            // 5000, and a missing value becomes defaultWaitMs, 200000. Other failures end as
            // unknown with the cause attached.
            if (e.isLimitExceeded())
                emitState(LoginWalletError{LoginWalletException(LoginWalletExceptionType::limitExceeded, nullptr,
                                                                e.retryAfterMs().value_or(defaultWaitMs))});
            else
                emitState(LoginWalletError{LoginWalletException(LoginWalletExceptionType::unknown, failure)});
        } catch (...) {
            emitState(LoginWalletError{LoginWalletException(LoginWalletExceptionType::unknown, failure)});
        }
        co_return;
    }
    emitState(LoginWalletSuccess{});
    co_await clock.sleep(successHold);
    // The page may have been closed during the hold, and then the status is not switched. alive is
    // tested first because isClosed() needs a living object.
    if (!alive || isClosed())
        co_return;
    repository->updateAuthStatus();
}

} // namespace quelt
