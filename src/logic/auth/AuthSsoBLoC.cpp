#include "AuthSsoBLoC.h"

#include "Logger.h"
#include "MatrixException.h"
#include "Redaction.h"

#include <QPointer>

namespace quelt {

QString AuthSsoError::message() const
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        return Redaction::scrub(e.error().isEmpty() ? e.toString() : e.error());
    } catch (const std::exception &e) {
        return Redaction::scrub(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QString AuthSsoError::fields() const
{
    return FieldList().add("identityProvider", identityProvider.id).add("error", error ? message() : QStringLiteral("null"));
}

AuthSsoBLoC::AuthSsoBLoC(std::shared_ptr<IAuthSsoRepository> repository, QObject *parent)
    : Bloc(AuthSsoInitial{}, parent), m_repository(std::move(repository))
{
}

AuthSsoBLoC::~AuthSsoBLoC() = default;

QCoro::Task<> AuthSsoBLoC::onEvent(AuthSsoEvent event)
{
    const IdentityProviderSSO provider = std::get<AuthSsoLoginEvent>(std::move(event)).identityProvider;
    const std::shared_ptr<IAuthSsoRepository> repository = m_repository;
    const QPointer<AuthSsoBLoC> alive(this);
    m_provider = provider;
    emitState(AuthSsoProcess{provider});

    const std::optional<QString> token = co_await repository->requestToken(provider);
    if (!alive)
        co_return;
    if (!token) {
        emitState(AuthSsoError{provider, nullptr});
        co_return;
    }
    const QString userId = co_await repository->login(*token);
    if (!alive)
        co_return;
    co_await repository->complete();
    if (!alive)
        co_return;
    emitState(AuthSsoSuccess{provider, *token, userId});
}

std::optional<AuthSsoState> AuthSsoBLoC::errorStateFor(const std::exception_ptr &error)
{
    return AuthSsoError{m_provider, error};
}

} // namespace quelt
