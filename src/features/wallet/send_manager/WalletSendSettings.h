#pragma once

#include <QString>

class QSettings;

namespace quelt::sendmanager {

// Where the transfer messages and donations point: the block explorers'
// hosts (every link is https on that host), the coin logos of a donation
// of ether or TRX, and the domain of the Venom community's homeserver.
struct WalletSendSettings {
    QString everExplorerHost = QStringLiteral("everscan.io");
    QString venomExplorerHost = QStringLiteral("venomscan.com");
    QString tronExplorerHost = QStringLiteral("tronscan.org");
    QString ethLogoUrl =
        QStringLiteral("https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/info/logo.png");
    QString trxLogoUrl = QStringLiteral("https://static.tronscan.org/production/logo/trx.png");
    QString venomCommunityDomain = QStringLiteral("venom.network");

    // Reads "wallet_send/ever_explorer_host", "wallet_send/venom_explorer_host",
    // "wallet_send/tron_explorer_host", "wallet_send/eth_logo_url",
    // "wallet_send/trx_logo_url" and "wallet_send/venom_community_domain",
    // keeping the defaults for missing values.
    static WalletSendSettings fromPreferences(const QSettings &preferences);
};

} // namespace quelt::sendmanager
