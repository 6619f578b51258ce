#pragma once

// What a finished send hands back to whoever opened the send popup: the
// HTML body of the transfer message posted into the room and the picture
// of what was sent. Every value that comes from outside (comment, NFT name,
// token symbol, addresses) is HTML-escaped; the links are the program's.

#include "WalletSendTypes.h"

#include <QSettings>
#include <QString>

#include <functional>
#include <memory>

namespace quelt::walletsend {

// The block-explorer hosts of the two networks (settings).
struct ExplorerHosts {
    QString everscale = QStringLiteral("everscan.io");
    QString venom = QStringLiteral("venomscan.com");
    // From the preferences "wallet/explorer_host_everscale" and
    // "wallet/explorer_host_venom"; a missing or blank value keeps the
    // default.
    static ExplorerHosts fromSettings(const QSettings &settings);
    // The Venom host for "venom", the Everscale host for any other network.
    QString hostFor(const QString &network) const;
    bool operator==(const ExplorerHosts &) const = default;
};

class WalletSendResult {
public:
    virtual ~WalletSendResult() = default;
    virtual QString text() const = 0;
    virtual QString tokenImageUrl() const = 0;
};
using SharedWalletSendResult = std::shared_ptr<const WalletSendResult>;

// A native-coin or token transfer.
class WalletSendResultEver final : public WalletSendResult {
public:
    Transaction transaction;
    // As the user saw it: the token's currency for a token.
    Money amount{0, Currency{}};
    Address destination;
    QString comment;
    QString network;
    std::optional<TokenContractAsset> token;
    QString nativeTokenIcon;
    ExplorerHosts hosts;
    // The table of custom Venom tokens' logos by root address (raw form);
    // its logo wins over the token's own on "venom".
    std::function<std::optional<QString>(const Address &root)> venomTokenLogo;

    QString transactionLink() const;
    QString accountLink() const;
    // Transfer link, recipient link, amount, "Date: " in
    // "dd.MM.yyyy / HH:mm:ss" (local time), and the comment when it is not
    // blank.
    QString text() const override;
    QString tokenImageUrl() const override;
};

// An NFT transfer.
class WalletSendResultEverNft final : public WalletSendResult {
public:
    Transaction transaction;
    Nft nft;
    Address destination;
    QString network;
    ExplorerHosts hosts;

    QString transactionLink() const;
    QString accountLink() const;
    QString text() const override;
    QString tokenImageUrl() const override;
};

} // namespace quelt::walletsend
