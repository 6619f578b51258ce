#pragma once

#include "WalletSendResult.h"
#include "WalletSendSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quelt::sendmanager {

// The room message that reports a finished transfer: "m.quelt.wallet.send"
// (or "m.quelt.wallet.nft") with the transaction, amount and symbol (or the
// NFT's name and picture), the body and its HTML form.
//
// Every piece that comes from outside the program (comment, symbol, token
// and NFT names, addresses, transaction ids) is escaped before it meets the
// program's own markup, so a sender or a token cannot put markup into a
// recipient's view. The markdown pass that makes "formatted_body" only ever
// sees those pieces escaped for markdown, and the program's own links pass
// through it unchanged. `localNow` dates the Ethereum and Tron bodies.
QJsonObject transferMessageContent(const WalletSendResult &result, const WalletSendSettings &settings,
                                   const QDateTime &localNow = QDateTime::currentDateTime());

// The donation reaction's content for the message `eventId`: an
// "m.annotation" whose key reads "donate_<network>_<symbol>_<amount>_<tx>".
// An NFT is never a donation: none.
std::optional<QJsonObject> donationContent(const WalletSendResult &result, const QString &eventId,
                                           const WalletSendSettings &settings);

// The body text of the room message, as "body" carries it.
QString transferBody(const WalletSendResult &result, const WalletSendSettings &settings, const QDateTime &localNow);

// Markdown turned into HTML by the CommonMark converter with the program's
// raw HTML allowed through; a single paragraph keeps no trailing line feed.
QString markdownToHtml(const QString &markdown);
// Text made literal for markdown: every ASCII punctuation mark written as a
// numeric character reference.
QString markdownLiteral(const QString &text);
// The Tron explorer's short form: unchanged under 11 characters, else the
// first 6, "..." and the last 4.
QString tronShortAddress(const QString &address);

} // namespace quelt::sendmanager
