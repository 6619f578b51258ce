#include "LoginCapabilities.h"

#include "AuthServerBLoC.h"

#include <QJsonObject>

namespace quelt {

namespace {

bool hasFlow(const QJsonArray &flows, QLatin1String type)
{
    for (const QJsonValue &flow : flows) {
        if (flow.toObject().value(QLatin1String("type")).toString() == type)
            return true;
    }
    return false;
}

} // namespace

LoginCapabilities LoginCapabilities::from(const QJsonArray &loginFlows, bool isWeb3,
                                          QList<IdentityProviderSSO> providers)
{
    LoginCapabilities capabilities;
    capabilities.canPassword = hasFlow(loginFlows, QLatin1String("m.login.password"));
    capabilities.canSso = hasFlow(loginFlows, QLatin1String("m.login.sso")) && !providers.isEmpty();
    capabilities.isWeb3 = isWeb3;
    capabilities.providers = capabilities.canSso ? std::move(providers) : QList<IdentityProviderSSO>{};
    return capabilities;
}

LoginCapabilities LoginCapabilities::from(const AuthServerSuccess &success)
{
    return from(success.loginFlows, success.isWeb3, success.ssoIdentityProviders);
}

LoginCapabilities::Choice LoginCapabilities::choice() const
{
    if (canPassword && !isWeb3 && !canSso)
        return Choice::Password;
    if (!canPassword && isWeb3 && !canSso)
        return Choice::Wallet;
    if (!any())
        return Choice::None;
    return Choice::Form;
}

} // namespace quelt
