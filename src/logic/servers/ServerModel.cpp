#include "ServerModel.h"

#include "Intl.h"
#include "WellKnownInformation.h"
#include "S.h"

#include <QJsonValue>
#include <QUrl>

namespace quelt {

namespace {

// The catalog describes two presets under shorter names than their keys.
QString catalogSuffix(const QString &key)
{
    if (key == QLatin1String("everscale_chat"))
        return QStringLiteral("everscale");
    if (key == QLatin1String("matrix_org"))
        return QStringLiteral("matrix");
    return key;
}

QJsonValue optionalValue(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// false when the key holds something other than a string or null.
bool readOptional(const QJsonObject &json, const char *key, std::optional<QString> &out)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QJsonObject ServerModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("title"), title},
        {QStringLiteral("url"), url},
        {QStringLiteral("description"), optionalValue(description)},
        {QStringLiteral("imageUrl"), optionalValue(imageUrl)},
        {QStringLiteral("imageSvgUrl"), optionalValue(imageSvgUrl)},
        {QStringLiteral("imagePath"), optionalValue(imagePath)},
        {QStringLiteral("imageSvgPath"), optionalValue(imageSvgPath)},
        {QStringLiteral("welcomeUrl"), optionalValue(welcomeUrl)},
        {QStringLiteral("key"), optionalValue(key)},
    };
}

std::optional<ServerModel> ServerModel::fromJson(const QJsonObject &json)
{
    const QJsonValue title = json.value(QLatin1String("title"));
    const QJsonValue url = json.value(QLatin1String("url"));
    if (!title.isString() || !url.isString())
        return std::nullopt;
    ServerModel server;
    server.title = title.toString();
    server.url = url.toString();
    if (!readOptional(json, "description", server.description) || !readOptional(json, "imageUrl", server.imageUrl)
        || !readOptional(json, "imageSvgUrl", server.imageSvgUrl) || !readOptional(json, "imagePath", server.imagePath)
        || !readOptional(json, "imageSvgPath", server.imageSvgPath)
        || !readOptional(json, "welcomeUrl", server.welcomeUrl) || !readOptional(json, "key", server.key))
        return std::nullopt;
    return server;
}

ServerModel ServerModel::fromDiscoveryInformation(const WellKnownInformation &information,
                                                  const std::vector<ServerModel> &knownServers)
{
    QString url = information.homeserver.toString();
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    for (const ServerModel &known : knownServers) {
        if (known.url == url)
            return known;
    }
    ServerModel server;
    // A server on another port than its scheme's is told apart by it.
    server.title = information.homeserver.host();
    if (information.homeserver.port() != -1)
        server.title += QLatin1Char(':') + QString::number(information.homeserver.port());
    server.url = url;
    return server;
}

std::optional<QString> ServerModel::localizedDescription() const
{
    if (!key || key->isEmpty())
        return std::nullopt;
    // An empty default tells "no such text" apart from a found one.
    const QString text =
        texts::Intl::message(QString(), QStringLiteral("welcome_server_description_") + catalogSuffix(*key), {});
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString ServerModel::displayedDescription() const
{
    if (auto localized = localizedDescription())
        return *localized;
    if (description && !description->isEmpty())
        return *description;
    return S().welcome_servers_item_description_default();
}

QString ServerModel::host() const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return QString();
    return parsed.host().toLower();
}

QVariantMap ServerModel::toVariantMap(const QString &assetBase) const
{
    auto text = [](const std::optional<QString> &v) { return v ? *v : QString(); };
    auto asset = [&](const std::optional<QString> &path) {
        if (!path || path->isEmpty())
            return QString();
        return assetBase.isEmpty() ? *path : assetBase + *path;
    };
    return QVariantMap{
        {QStringLiteral("title"), title},
        {QStringLiteral("url"), url},
        {QStringLiteral("description"), text(description)},
        {QStringLiteral("imageUrl"), text(imageUrl)},
        {QStringLiteral("imageSvgUrl"), text(imageSvgUrl)},
        {QStringLiteral("imagePath"), asset(imagePath)},
        {QStringLiteral("imageSvgPath"), asset(imageSvgPath)},
        {QStringLiteral("welcomeUrl"), text(welcomeUrl)},
        {QStringLiteral("key"), text(key)},
        {QStringLiteral("displayedDescription"), displayedDescription()},
    };
}

} // namespace quelt
