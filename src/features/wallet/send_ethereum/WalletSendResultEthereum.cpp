/*
 * Turns a finished Ethereum transfer into the plain text posted to the room and picks the picture
 * that goes with it; a missing symbol marks the transfer as ether in both.
 */
#include "WalletSendResultEthereum.h"

#include "EthereumToken.h"

namespace quelt::sendeth {

QString WalletSendResultEthereum::symbolText() const { return symbol.value_or(QStringLiteral("ETH")); }

QString WalletSendResultEthereum::text(const QDateTime &localNow) const
{
    QString body = QStringLiteral("Transfer sent to ") + recipient + QStringLiteral("\nAmount: ") + amount + u' '
        + symbolText() + QStringLiteral("\nDate: ") + localNow.toString(QStringLiteral("dd.MM.yyyy / HH:mm:ss"))
        + QStringLiteral("\nTransaction: ") + transaction;
    // Trimming is only for the test: the comment is appended as it was given.
    if (comment && !comment->trimmed().isEmpty())
        body += QStringLiteral("\nComment: ") + *comment;
    return body;
}

std::optional<QString> WalletSendResultEthereum::tokenImageUrl(const QString &assetsBase) const
{
    if (!symbol)
        return EthereumToken::nativeIconUrl(assetsBase);
    return iconUrl;
}

} // namespace quelt::sendeth
