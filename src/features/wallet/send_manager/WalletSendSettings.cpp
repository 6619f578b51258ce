#include "WalletSendSettings.h"

#include <QSettings>

namespace quelt::sendmanager {

WalletSendSettings WalletSendSettings::fromPreferences(const QSettings &preferences)
{
    WalletSendSettings s;
    const auto read = [&preferences](const char *key, QString &into) {
        const QString value = preferences.value(QStringLiteral("wallet_send/") + QLatin1String(key)).toString();
        if (!value.isEmpty())
            into = value;
    };
    read("ever_explorer_host", s.everExplorerHost);
    read("venom_explorer_host", s.venomExplorerHost);
    read("tron_explorer_host", s.tronExplorerHost);
    read("eth_logo_url", s.ethLogoUrl);
    read("trx_logo_url", s.trxLogoUrl);
    read("venom_community_domain", s.venomCommunityDomain);
    return s;
}

} // namespace quelt::sendmanager
