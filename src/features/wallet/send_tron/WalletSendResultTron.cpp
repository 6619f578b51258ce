/*
 * Turns a finished Tron transfer into the HTML of its message and finds the picture that goes with
 * it. The text is assembled from plain pieces, each escaped as it is put in.
 */
#include "WalletSendResultTron.h"

#include <QUrl>

namespace quelt {

namespace {

// Escapes both arguments itself, so callers pass plain text; text escaped beforehand would show
// its entities.
QString link(const QString &href, const QString &text)
{
    return QStringLiteral("<a href=\"") + href.toHtmlEscaped() + QStringLiteral("\">") + text.toHtmlEscaped()
        + QStringLiteral("</a>");
}

} // namespace

QString WalletSendResultTron::shortAddress(const QString &address)
{
    // Up to 10 characters the first 6 and last 4 would overlap or just meet, leaving nothing to
    // cut. A 34-character address comes out as 6 + 3 + 4 = 13 characters.
    if (address.size() <= 10)
        return address;
    return address.left(6) + QStringLiteral("...") + address.right(4);
}

QString WalletSendResultTron::text(const QString &explorerBase, const QDateTime &now) const
{
    const QString base = explorerBase.endsWith(u'/') ? explorerBase.chopped(1) : explorerBase;
    // The id and the address go into the links as path parts.
    const QString transactionPart = QString::fromLatin1(QUrl::toPercentEncoding(transaction));
    // Base58 and hex pass through unchanged, while a "/" would become "%2F" and so could not add a
    // path level.
    const QString recipientPart = QString::fromLatin1(QUrl::toPercentEncoding(recipient));
    QString html = link(base + QStringLiteral("/#/transaction/") + transactionPart, QStringLiteral("Transfer"));
    html += QStringLiteral(" sent to ");
    html += link(base + QStringLiteral("/#/address/") + recipientPart, shortAddress(recipient));
    html += QStringLiteral("<h3>") + (amount + u' ' + messageSymbol()).toHtmlEscaped() + QStringLiteral("</h3>");
    html += QStringLiteral("Date: ") + now.toLocalTime().toString(QStringLiteral("dd.MM.yyyy / HH:mm:ss"));
    // A comment of blanks alone adds no line; any other is shown untrimmed.
    if (comment && !comment->trimmed().isEmpty())
        html += QStringLiteral("<br>Comment: ") + comment->toHtmlEscaped();
    return html;
}

std::optional<QString> WalletSendResultTron::tokenImageUrl(const QString &trxLogoUrl,
                                                           const QList<WhiteListTronToken> &known) const
{
    if (!symbol)
        return trxLogoUrl;
    for (const WhiteListTronToken &token : known) {
        if (token.symbol == *symbol)
            return token.iconUrl;
    }
    // A token missing from the list gets no picture rather than the TRX logo.
    return std::nullopt;
}

} // namespace quelt
