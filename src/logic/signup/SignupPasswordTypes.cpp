#include "SignupPasswordTypes.h"

#include "Redaction.h"

#include <QJsonDocument>

namespace quelt {

QString SignupPasswordEmailCredentials::toString() const
{
    return QStringLiteral("SignupPasswordEmailCredentials(email: %1, sid: %2)").arg(email, sid);
}

bool sameAuthData(const SignupAuthData &a, const SignupAuthData &b)
{
    return a.kind() == b.kind() && a.httpStatus() == b.httpStatus() && a.errcode() == b.errcode()
        && a.error() == b.error() && a.body() == b.body();
}

bool sameAuthData(const std::optional<SignupAuthData> &a, const std::optional<SignupAuthData> &b)
{
    if (!a || !b)
        return !a && !b;
    return sameAuthData(*a, *b);
}

bool sameDiscovery(const std::optional<matrix::DiscoveryInformation> &a,
                   const std::optional<matrix::DiscoveryInformation> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->homeserver == b->homeserver && a->identityServer == b->identityServer
        && a->additionalProperties == b->additionalProperties;
}

QString describeAuthData(const SignupAuthData &authData)
{
    QString text = QStringLiteral("AuthData(%1").arg(authData.httpStatus());
    if (!authData.errcode().isEmpty())
        text += QStringLiteral(", ") + authData.errcode();
    text += QStringLiteral(", stages: [") + authData.stages().join(QStringLiteral(", "))
        + QStringLiteral("], completed: [") + authData.completed().join(QStringLiteral(", ")) + QStringLiteral("])");
    return text;
}

QString describeDiscovery(const std::optional<matrix::DiscoveryInformation> &discovery)
{
    return discovery ? discovery->homeserver.toString() : QStringLiteral("null");
}

QString describePhoto(const std::optional<Photo> &photo)
{
    return photo ? QStringLiteral("Photo(%1, %2 bytes)").arg(photo->name).arg(photo->bytes.size())
                 : QStringLiteral("null");
}

std::optional<QString> identityServerHost(const std::optional<matrix::DiscoveryInformation> &discovery)
{
    if (!discovery || !discovery->identityServer || discovery->identityServer->host().isEmpty())
        return std::nullopt;
    const QUrl &url = *discovery->identityServer;
    if (url.port() >= 0)
        return url.host() + QLatin1Char(':') + QString::number(url.port());
    return url.host();
}

namespace {

QString causeText(const std::exception_ptr &cause)
{
    if (!cause)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(cause);
    } catch (const matrix::MatrixException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

SignupPasswordException::SignupPasswordException(std::exception_ptr cause)
    : SignupPasswordWrapped(QStringLiteral("SignupPasswordException(%1)").arg(Redaction::scrub(causeText(cause))),
                            cause)
{
}

bool isMatrixErrorAnswer(const matrix::MatrixException &error)
{
    return error.kind() == matrix::MatrixException::Kind::Server
        && (!error.errcode().isEmpty() || error.isUserInteractiveAuth());
}

QString describeFailure(const std::exception_ptr &failure) { return Redaction::scrub(causeText(failure)); }

} // namespace quelt
