/*
 * Turns a finished transfer into the HTML message for the room and the picture beside it. Both
 * text builders ask their link methods for explorer addresses, which take a host from the hosts
 * record by network name, and wrap them in anchors through the helpers below. Text from outside
 * goes through `escaped` before it is joined to the markup. The results hold plain public fields,
 * so their creator must fill in hosts, network and transaction before asking for text.
 */
#include "WalletSendResult.h"

#include <MoneyJson.h>

namespace quelt::walletsend {

namespace {

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString link(const QString &host, const QString &path)
{
    return QStringLiteral("https://") + host + path;
}

// `<a href="…">…</a>`: the link is ours, but is escaped like any attribute.
QString anchor(const QString &href, const QString &escapedContent)
{
    // The content is inserted as it stands, so a caller must escape it first; only the address is
    // escaped here.
    return QStringLiteral("<a href=\"") + escaped(href) + QStringLiteral("\">") + escapedContent
        + QStringLiteral("</a>");
}

} // namespace

ExplorerHosts ExplorerHosts::fromSettings(const QSettings &settings)
{
    ExplorerHosts hosts;
    // Overwrites a default only with a non-blank value, stored trimmed.
    const auto read = [&settings](const char *key, QString &into) {
        const QString value = settings.value(QLatin1String(key)).toString().trimmed();
        if (!value.isEmpty())
            into = value;
    };
    read("wallet/explorer_host_everscale", hosts.everscale);
    read("wallet/explorer_host_venom", hosts.venom);
    return hosts;
}

QString ExplorerHosts::hostFor(const QString &network) const
{
    // The comparison is case-sensitive, so "Venom" would get the Everscale host.
    return network == QLatin1String("venom") ? venom : everscale;
}

QString WalletSendResultEver::transactionLink() const
{
    return link(hosts.hostFor(network), QStringLiteral("/transactions/") + transaction.id.hash);
}

QString WalletSendResultEver::accountLink() const
{
    return link(hosts.hostFor(network), QStringLiteral("/accounts/") + destination.address());
}

QString WalletSendResultEver::text() const
{
    QString html = anchor(transactionLink(), QStringLiteral("Transfer")) + QStringLiteral(" sent to ")
        + anchor(accountLink(), escaped(destination.toEllipseString())) + QStringLiteral("<h3>")
        + escaped(kestrom::formatImproved(amount)) + QLatin1Char(' ') + escaped(amount.currency().symbol)
        + QStringLiteral("</h3>Date: ")
        + transaction.createdAt.value.toLocalTime().toString(QStringLiteral("dd.MM.yyyy / HH:mm:ss"));
    // Trimming only decides whether there is a comment; the comment itself is added with its
    // spaces.
    if (!comment.trimmed().isEmpty())
        html += QStringLiteral("<br>Comment: ") + escaped(comment);
    return html;
}

QString WalletSendResultEver::tokenImageUrl() const
{
    if (!token)
        return nativeTokenIcon;
    // These symbols are tested before the Venom table and the token's own logo, so their bundled
    // pictures win on either network.
    if (token->symbol == QLatin1String("FTM"))
        return QStringLiteral("assets/images/token_icons/ftm.svg");
    if (token->symbol == QLatin1String("KBUTT"))
        return QStringLiteral("assets/icons/wallet_token_kombat.svg");
    // Without a table, or without an entry for this root, the search goes on to the token's own
    // logo.
    if (network == QLatin1String("venom") && venomTokenLogo)
        if (const std::optional<QString> logo = venomTokenLogo(token->address))
            return *logo;
    if (token->logoURI && !token->logoURI->isEmpty())
        return *token->logoURI;
    return nativeTokenIcon;
}

QString WalletSendResultEverNft::transactionLink() const
{
    return link(hosts.hostFor(network), QStringLiteral("/transactions/") + transaction.id.hash);
}

QString WalletSendResultEverNft::accountLink() const
{
    return link(hosts.hostFor(network), QStringLiteral("/accounts/") + destination.address());
}

QString WalletSendResultEverNft::text() const
{
    const QString title = nft.name ? *nft.name : nft.address.address();
    return QStringLiteral("<h4>") + escaped(title) + QStringLiteral("</h4>")
        + anchor(transactionLink(), QStringLiteral("Transfer")) + QStringLiteral(" sent to ")
        + anchor(accountLink(), escaped(destination.toEllipseString()));
}

QString WalletSendResultEverNft::tokenImageUrl() const
{
    return nft.source;
}

} // namespace quelt::walletsend
