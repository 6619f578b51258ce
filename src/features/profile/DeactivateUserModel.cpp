/*
 * Runs an account's deactivation from password check to sign-out, as one coroutine with its own
 * copy of the services, so it carries on if the page closes. Until the server confirms, an
 * exception ends the run and reaches the page as text. After that the order is attachments, wallet
 * data, the page's notice, then the sign-out. Most wallet steps go through a helper that logs a
 * failure and lets the next step run.
 */
#include "DeactivateUserModel.h"

#include "IMediaStorage.h"
#include "MatrixException.h"
#include "SecureBytes.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeactivateUser, "quelt.profile.deactivate", QtWarningMsg)

namespace quelt::profile {

namespace {

// A wallet step whose failure must not stop the run: the account is gone
// (or about to be) whatever a single step managed.
QCoro::Task<> logged(std::function<QCoro::Task<>()> run, const char *what)
{
    // The function was taken by value, so its closure lives in this frame until its task ends; the
    // label is a bare pointer and must outlast the wait, as a string literal does.
    if (!run)
        co_return;
    try {
        co_await run();
    } catch (const std::exception &error) {
        qCWarning(lcDeactivateUser) << what << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcDeactivateUser) << what << "failed";
    }
}

QCoro::Task<> wipeWallet(WalletSignOutSteps steps, bool last)
{
    co_await logged(steps.cleanEthereum, "forgetting the Ethereum account");
    co_await logged(steps.cleanTron, "forgetting the Tron account");
    co_await logged(steps.forgetSiteData, "removing the browser's site data");
    // While another account stays, just the current one is removed; clearing everything is kept
    // for the last account.
    if (!last) {
        co_await logged(steps.removeCurrentAccount, "removing the wallet account");
        co_return;
    }
    if (!steps.clearAll)
        co_return;
    try {
        const QStringList left = co_await steps.clearAll();
        if (!left.isEmpty())
            qCWarning(lcDeactivateUser) << "wallet data left on the device:" << left;
    } catch (const std::exception &error) {
        qCWarning(lcDeactivateUser) << "clearing the wallet failed:" << error.what();
    }
}

} // namespace

DeactivateUserModel::DeactivateUserModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

void DeactivateUserModel::deactivate(const QString &password)
{
    if (password.isEmpty() || m_running)
        return;
    // Set before run() starts, because the coroutine runs at once up to its first real wait and
    // may finish inside this call: with no signed-in user it fails there, and finish() has already
    // cleared the flag.
    m_running = true;
    emit runningChanged();
    run(QPointer<DeactivateUserModel>(this), m_services, password);
}

QString DeactivateUserModel::failureText(const std::exception_ptr &error)
{
    // Rethrowing reveals the type inside the pointer, so it must not be null. The server's message
    // needs a status above 0 and a text: status 403 with an empty error gives what() instead.
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        return e.httpStatus() > 0 && !e.error().isEmpty() ? e.error() : QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QCoro::Task<> DeactivateUserModel::run(QPointer<DeactivateUserModel> self, Services services, QString password)
{
    std::exception_ptr failure;
    // Read up front, since the attachment clean-up needs the id after the server has dropped the
    // account.
    const QString userId = services.userId ? services.userId() : QString();
    std::optional<WalletSteps> wallet;
    try {
        if (userId.isEmpty() || !services.checkPassword || !services.deactivate)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("no signed-in user"));
        // A wrong password ends the run before anything changed.
        co_await services.checkPassword(password);
        wallet = services.wallet ? services.wallet() : std::nullopt;
        if (wallet) {
            co_await logged(wallet->unbindEthereum, "removing the Ethereum registry entry");
            co_await logged(wallet->unbindTron, "removing the Tron registry entry");
        }
        co_await services.deactivate(password);
    } catch (...) {
        failure = std::current_exception();
    }
    crypto::wipe(password);
    if (failure) {
        qCWarning(lcDeactivateUser) << "The deactivation did not go through";
        if (self)
            self->finish(failure);
        co_return;
    }
    // The account is gone on the server: its traces on this device go with
    // it, the other accounts' stay.
    const bool last = !(services.othersSignedIn && services.othersSignedIn());
    if (services.media) {
        if (last)
            services.media->cleanAll();
        else
            services.media->removeAccount(userId);
    }
    if (wallet)
        co_await wipeWallet(wallet->wipe, last);
    if (self)
        self->finish(nullptr);
    if (services.logout)
        co_await services.logout();
}

void DeactivateUserModel::finish(std::exception_ptr failure)
{
    // Cleared before the outcome is told, so a handler of failed() can call deactivate() again at
    // once.
    m_running = false;
    emit runningChanged();
    if (failure)
        emit failed(failureText(failure));
    else
        emit deactivated();
}

} // namespace quelt::profile
