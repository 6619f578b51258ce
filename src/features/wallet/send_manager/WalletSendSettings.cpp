/*
 * Gathers hosts and logo addresses from the preferences, partly through the readers of the send
 * results and the chain settings. The Tron host and the community domain replace the struct's
 * defaults only when something non-empty was read.
 */
#include "WalletSendSettings.h"

#include <ChainSettings.h>
#include <WalletSendBLoC.h> // ExplorerHosts of the send results

#include <QSettings>

namespace quelt::sendmanager {

namespace {

// A base URL as a link host: without its scheme and trailing slashes (the
// links are https).
QString hostOf(QString base)
{
    for (const auto scheme : {QLatin1String("https://"), QLatin1String("http://")})
        if (base.startsWith(scheme, Qt::CaseInsensitive)) {
            base.remove(0, scheme.size());
            break;
        }
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

} // namespace

WalletSendSettings WalletSendSettings::fromPreferences(const QSettings &preferences)
{
    WalletSendSettings s;
    const walletsend::ExplorerHosts hosts = walletsend::ExplorerHosts::fromSettings(preferences);
    s.everExplorerHost = hosts.everscale;
    s.venomExplorerHost = hosts.venom;
    const ChainSettings chains = ChainSettings::fromPreferences(preferences);
    if (const QString tron = hostOf(chains.tronExplorerBase); !tron.isEmpty())
        s.tronExplorerHost = tron;
    s.trxLogoUrl = chains.trxLogoUrl;
    // Joined without a separator, so the base has to end in a slash.
    s.ethLogoUrl = chains.ethereumAssetsBase() + QStringLiteral("info/logo.png");
    const QString domain = preferences.value(QStringLiteral("wallet_send/venom_community_domain")).toString().trimmed();
    if (!domain.isEmpty())
        s.venomCommunityDomain = domain;
    return s;
}

} // namespace quelt::sendmanager
