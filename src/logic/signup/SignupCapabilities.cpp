#include "SignupCapabilities.h"

#include "AuthServerBLoC.h"

#include <QJsonObject>

namespace quelt {

namespace {

bool hasLoginFlow(const QJsonArray &flows, const QString &type)
{
    for (const QJsonValue &flow : flows)
        if (flow.toObject().value(QLatin1String("type")).toString() == type)
            return true;
    return false;
}

} // namespace

SignupCapabilities SignupCapabilities::from(const QJsonArray &loginFlows, const QStringList &registrationStages,
                                            QList<IdentityProviderSSO> providers)
{
    static const QStringList unanswerable{QStringLiteral("m.login.msisdn"), QStringLiteral("m.login.oauth2"),
                                          QStringLiteral("m.login.recaptcha")};
    SignupCapabilities capabilities;
    capabilities.canPassword = hasLoginFlow(loginFlows, QStringLiteral("m.login.password"));
    for (const QString &stage : unanswerable)
        capabilities.canPassword = capabilities.canPassword && !registrationStages.contains(stage);
    capabilities.canSso = hasLoginFlow(loginFlows, QStringLiteral("m.login.sso")) && !providers.isEmpty();
    if (capabilities.canSso)
        capabilities.providers = std::move(providers);
    return capabilities;
}

SignupCapabilities SignupCapabilities::from(const AuthServerSuccess &success)
{
    return from(success.loginFlows, success.authInfo.stages(), success.ssoIdentityProviders);
}

SignupCapabilities::Choice SignupCapabilities::choice() const
{
    if (canSso)
        return Choice::Form;
    return canPassword ? Choice::Password : Choice::None;
}

} // namespace quelt
