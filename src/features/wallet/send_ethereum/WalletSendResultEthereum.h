#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quelt::sendeth {

// What a finished Ethereum transfer hands back to the opener of the send
// page: the body of the transfer message posted into the room (plain text)
// and the picture of what was sent.
struct WalletSendResultEthereum {
    QString recipient;                // the destination address
    QString amount;                   // the amount text as typed
    std::optional<QString> symbol;    // the token's; none for ether
    QString transaction;              // the transaction hash
    std::optional<QString> comment;
    std::optional<QString> iconUrl;   // the token's; none for ether

    // "Transfer sent to …\nAmount: … ETH\nDate: dd.MM.yyyy / HH:mm:ss\nTransaction: …"
    // and a comment line when the comment is more than white space.
    QString text(const QDateTime &localNow = QDateTime::currentDateTime()) const;
    // The symbol the transfer message carries ("ETH" for ether).
    QString symbolText() const;
    // The ether logo under `assetsBase` for ether, else the token's icon.
    std::optional<QString> tokenImageUrl(const QString &assetsBase) const;

    bool operator==(const WalletSendResultEthereum &) const = default;
};

} // namespace quelt::sendeth
