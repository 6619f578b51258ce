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

    // Reads the settings the send pages read too, so each host has one
    // setting: the Everscale and Venom explorer hosts of the send results
    // ("wallet/explorer_host_everscale", "wallet/explorer_host_venom"), the
    // Tron explorer, the TRX logo and the token-logo base of the chain
    // settings ("tron_explorer_base", "trx_logo_url", "token_logo_base";
    // the ether logo is the Ethereum assets' "info/logo.png"), and
    // "wallet_send/venom_community_domain"; defaults for missing values.
    static WalletSendSettings fromPreferences(const QSettings &preferences);
};

} // namespace quelt::sendmanager
