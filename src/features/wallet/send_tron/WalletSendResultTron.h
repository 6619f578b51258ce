#pragma once

#include "TronRepository.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quelt {

// A finished Tron transfer as the conversation shows it.
struct WalletSendResultTron {
    QString recipient; // Base58
    QString amount;    // as typed
    std::optional<QString> symbol; // none for TRX
    QString transaction; // the transaction id, hex
    std::optional<QString> comment;

    // The HTML body of the transfer message: links to the transaction and
    // the recipient on the explorer, the amount, the date (local time of
    // `now`) and the comment. Everything that came from outside the program
    // (amount, symbol, comment) is escaped.
    QString text(const QString &explorerBase, const QDateTime &now) const;
    // The TRX logo, or the logo of the first listed token with this symbol.
    std::optional<QString> tokenImageUrl(const QString &trxLogoUrl, const QList<WhiteListTronToken> &known) const;
    // The symbol the message names: the token's, or "TRX".
    QString messageSymbol() const { return symbol.value_or(QStringLiteral("TRX")); }

    // The short form of a Base58 address: the text itself up to 10
    // characters, else the first 6, "..." and the last 4.
    static QString shortAddress(const QString &address);
};

} // namespace quelt
