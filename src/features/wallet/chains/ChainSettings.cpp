#include "ChainSettings.h"

#include <QSettings>

namespace quelt {

namespace {

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString read(const QSettings &preferences, const char *key, const QString &fallback)
{
    const QString value = preferences.value(QLatin1String(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

QUrl ChainSettings::ethereumEndpoint() const
{
    return QUrl(withoutTrailingSlash(ethereumHost) + QStringLiteral("/v3/") + ethereumProjectId);
}

QUrl ChainSettings::tronHttpBase() const { return QUrl(withoutTrailingSlash(tronHost) + u'/'); }

QUrl ChainSettings::tronJsonRpcEndpoint() const { return QUrl(withoutTrailingSlash(tronHost) + QStringLiteral("/jsonrpc")); }

QString ChainSettings::ethereumAssetsBase() const
{
    return withoutTrailingSlash(tokenLogoBase) + QStringLiteral("/blockchains/ethereum/");
}

QString ChainSettings::tokenLogoRoot() const { return withoutTrailingSlash(tokenLogoBase) + u'/'; }

ChainSettings ChainSettings::fromPreferences(const QSettings &preferences)
{
    ChainSettings settings;
    settings.ethereumHost = read(preferences, "ethereum_host", settings.ethereumHost);
    settings.ethereumProjectId = read(preferences, "ethereum_project_id", settings.ethereumProjectId);
    settings.tokenLogoBase = read(preferences, "token_logo_base", settings.tokenLogoBase);
    settings.tronHost = read(preferences, "tron_host", settings.tronHost);
    settings.tronApiKey = read(preferences, "tron_api_key", settings.tronApiKey);
    settings.trxLogoUrl = read(preferences, "trx_logo_url", settings.trxLogoUrl);
    settings.tronExplorerBase = withoutTrailingSlash(read(preferences, "tron_explorer_base", settings.tronExplorerBase));
    return settings;
}

} // namespace quelt
