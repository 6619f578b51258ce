#include "DeactivateUserModel.h"

#include "AuthManager.h"
#include "IMediaStorage.h"
#include "MatrixClient.h"
#include "MatrixException.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeactivateUser, "quelt.profile.deactivate", QtWarningMsg)

namespace quelt::profile {

DeactivateUserModel::DeactivateUserModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

void DeactivateUserModel::deactivate(const QString &password)
{
    if (password.isEmpty() || m_running)
        return;
    m_running = true;
    emit runningChanged();
    run(QPointer<DeactivateUserModel>(this), m_services, password);
}

QString DeactivateUserModel::failureText(const std::exception_ptr &error)
{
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
    try {
        if (!services.client || services.client->userId().isEmpty())
            throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("no signed-in user"));
        // Proven first, with a login of its own that is logged out at once,
        // so a wrong password ends the run before anything changed.
        co_await services.client->checkPassword(password);
        if (!services.client)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("signed out meanwhile"));
        co_await services.client->deactivateAccountWithPassword(password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCWarning(lcDeactivateUser) << "The deactivation did not go through";
        if (self)
            self->finish(failure);
        co_return;
    }
    // The account is gone on the server: its local traces go with it.
    const bool others = services.othersSignedIn && services.othersSignedIn();
    if (services.media && !others)
        services.media->cleanAll();
    if (self)
        self->finish(nullptr);
    if (services.auth)
        co_await services.auth->logout();
}

void DeactivateUserModel::finish(std::exception_ptr failure)
{
    m_running = false;
    emit runningChanged();
    if (failure)
        emit failed(failureText(failure));
    else
        emit deactivated();
}

} // namespace quelt::profile
