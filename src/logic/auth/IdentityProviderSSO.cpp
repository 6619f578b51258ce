#include "IdentityProviderSSO.h"

#include <QHash>
#include <QJsonObject>

namespace quelt {

namespace {

struct ProviderIcons {
    QString light;
    QString dark;
};

const QHash<QString, ProviderIcons> &iconTable()
{
    static const QHash<QString, ProviderIcons> table{
        {QStringLiteral("oidc-github"),
         {QStringLiteral("assets/images/sso_icons/github_light.png"),
          QStringLiteral("assets/images/sso_icons/github_dark.png")}},
        {QStringLiteral("oidc-google"),
         {QStringLiteral("assets/images/sso_icons/google.png"), QStringLiteral("assets/images/sso_icons/google.png")}},
        {QStringLiteral("oidc-gitlab"),
         {QStringLiteral("assets/images/sso_icons/gitlab.png"), QStringLiteral("assets/images/sso_icons/gitlab.png")}},
        {QStringLiteral("oidc-facebook"),
         {QStringLiteral("assets/images/sso_icons/facebook.png"),
          QStringLiteral("assets/images/sso_icons/facebook.png")}},
        {QStringLiteral("oidc-apple"),
         {QStringLiteral("assets/images/sso_icons/apple_light.png"),
          QStringLiteral("assets/images/sso_icons/apple_dark.png")}},
    };
    return table;
}

QString requiredText(const QJsonObject &entry, const char *key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (!value.isString())
        throw IdentityProviderFormatException(std::string("identity provider without a text \"") + key + "\"");
    return value.toString();
}

} // namespace

IdentityProviderSSO IdentityProviderSSO::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw IdentityProviderFormatException("identity provider entry is not an object");
    const QJsonObject entry = json.toObject();
    IdentityProviderSSO provider;
    provider.id = requiredText(entry, "id");
    provider.name = requiredText(entry, "name");
    // Anything but a text counts as no icon: the icon is decoration only.
    const QJsonValue icon = entry.value(QLatin1String("icon"));
    if (icon.isString())
        provider.icon = icon.toString();
    provider.lightIcon = lightIconFor(provider.id);
    provider.darkIcon = darkIconFor(provider.id);
    return provider;
}

std::optional<QString> IdentityProviderSSO::lightIconFor(const QString &id)
{
    const auto it = iconTable().constFind(id);
    return it == iconTable().constEnd() ? std::nullopt : std::optional<QString>(it->light);
}

std::optional<QString> IdentityProviderSSO::darkIconFor(const QString &id)
{
    const auto it = iconTable().constFind(id);
    return it == iconTable().constEnd() ? std::nullopt : std::optional<QString>(it->dark);
}

QString IdentityProviderSSO::toString() const
{
    return QStringLiteral("IdentityProviderSSO(id: %1, name: %2, icon: %3)")
        .arg(id, name, icon.value_or(QStringLiteral("null")));
}

} // namespace quelt
