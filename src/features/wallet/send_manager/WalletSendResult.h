#pragma once

#include "WalletSendResultEthereum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace quelt::sendmanager {

// A finished coin or token transfer on the wallet core's network, as the
// room message and the donation need it. The send popup of that network
// fills it from its own result.
struct WalletSendResultEver {
    QJsonObject transaction;        // the transaction as JSON
    QString transactionHash;        // the hash of its id
    QDateTime createdAt;            // the transaction's creation time
    QString amount;                 // the amount without trailing zeros
    QString amountPattern;          // the amount in its currency's display pattern
    QString symbol;                 // the currency symbol
    QString destination;            // the destination address in full
    QString destinationShort;       // the same, shortened for display
    std::optional<QString> comment;
    QString network;                // the network type of the transport that sent it
    std::optional<QString> tokenName;  // none for the native coin
    std::optional<QString> icon;    // the image a donation shows
    bool operator==(const WalletSendResultEver &) const = default;
};

// A finished NFT transfer on the wallet core's network.
struct WalletSendResultEverNft {
    QJsonObject transaction;
    QString transactionHash;
    QString nftAddress;
    std::optional<QString> nftName;
    QString nftSource;              // the NFT's preview picture
    QString destination;
    QString destinationShort;
    QString network;
    bool operator==(const WalletSendResultEverNft &) const = default;
};

using WalletSendResultEthereum = sendeth::WalletSendResultEthereum;

// A finished TRX or TRC-20 transfer.
struct WalletSendResultTron {
    QString destination;            // base58
    QString amount;                 // the amount text as typed
    std::optional<QString> symbol;  // none for TRX
    QString transaction;            // the transaction id, empty when none came back
    std::optional<QString> comment;
    std::optional<QString> iconUrl; // the token's icon from the built-in list
    bool operator==(const WalletSendResultTron &) const = default;
};

// What a send page hands back when its transfer went out.
using WalletSendResult =
    std::variant<WalletSendResultEver, WalletSendResultEverNft, WalletSendResultEthereum, WalletSendResultTron>;

} // namespace quelt::sendmanager
