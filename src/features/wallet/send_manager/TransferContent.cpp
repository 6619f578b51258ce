/*
 * Turns the result of a transfer into the JSON content of a room event, either a message or an
 * annotation on a donated event. For a message the text is assembled once from pieces and kept in
 * two forms, HTML for "body" and markdown source that cmark renders into "formatted_body". The
 * program's own tags enter both forms unchanged, while text from outside is escaped separately for
 * each, and the rendering step relies on that. Ethereum differs in that its "body" is plain text.
 * Donations need no such text and are built field by field.
 */
#include "TransferContent.h"

#include <cmark-gfm.h>

#include <QJsonValue>
#include <QUrl>

namespace quelt::sendmanager {

namespace {

// In a Qt date pattern MM is the month and mm the minute, so the case of the letters matters.
const QString kDatePattern = QStringLiteral("dd.MM.yyyy / HH:mm:ss");

// One text built twice from the same pieces: as HTML for "body", and as
// markdown source for the converter that makes "formatted_body".
class TwoForms {
public:
    // The program's own markup or words, the same in both forms.
    TwoForms &own(const QString &markup)
    {
        m_html += markup;
        m_markdown += markup;
        return *this;
    }
    // A piece from outside: escaped for HTML, literal for markdown.
    TwoForms &outside(const QString &text)
    {
        // The same piece is escaped differently in each form: "a<b" becomes "a&lt;b" in the HTML
        // and "a&#60;b" in the markdown.
        m_html += text.toHtmlEscaped();
        m_markdown += markdownLiteral(text);
        return *this;
    }
    // An anchor to https://host + path + the outside id (percent-encoded),
    // whose text is an outside piece.
    TwoForms &link(const QString &host, const QString &path, const QString &id, const QString &text)
    {
        // The anchor goes as a raw tag into the markdown too, and survives only because
        // markdownToHtml lets raw HTML through.
        own(QStringLiteral("<a href=\"") + explorerUrl(host, path, id).toHtmlEscaped() + QStringLiteral("\">"));
        outside(text);
        return own(QStringLiteral("</a>"));
    }
    const QString &html() const { return m_html; }
    const QString &markdown() const { return m_markdown; }

    static QString explorerUrl(const QString &host, const QString &path, const QString &id)
    {
        // The colon is exempt from the encoding, so an id such as "0:a/b" becomes "0:a%2Fb". The
        // result is pure ASCII, which makes fromLatin1 sufficient. Host and path are inserted as
        // they are.
        return QStringLiteral("https://") + host + path + QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArrayLiteral(":")));
    }

private:
    QString m_html;
    QString m_markdown;
};

QString everExplorerHost(const QString &network, const WalletSendSettings &settings)
{
    // Every network name other than "venom" falls back to the Everscale host.
    return network == QLatin1String("venom") ? settings.venomExplorerHost : settings.everExplorerHost;
}

bool hasComment(const std::optional<QString> &comment) { return comment && !comment->trimmed().isEmpty(); }

TwoForms everForms(const WalletSendResultEver &r, const WalletSendSettings &settings)
{
    const QString host = everExplorerHost(r.network, settings);
    TwoForms forms;
    // The date is the result's own creation time turned into local time, whereas the Tron and
    // Ethereum texts print the moment the caller passes in.
    forms.link(host, QStringLiteral("/transactions/"), r.transactionHash, QStringLiteral("Transfer"))
        .own(QStringLiteral(" sent to "))
        .link(host, QStringLiteral("/accounts/"), r.destination, r.destinationShort)
        .own(QStringLiteral("<h3>"))
        .outside(r.amount + u' ' + r.symbol)
        .own(QStringLiteral("</h3>Date: "))
        .outside(r.createdAt.toLocalTime().toString(kDatePattern));
    if (hasComment(r.comment))
        forms.own(QStringLiteral("<br>Comment: ")).outside(*r.comment);
    return forms;
}

TwoForms nftForms(const WalletSendResultEverNft &r, const WalletSendSettings &settings)
{
    const QString host = everExplorerHost(r.network, settings);
    TwoForms forms;
    // A leading h4 tag opens an HTML block in CommonMark, where markdown syntax is not
    // interpreted. This is the case for which outside text uses character references instead of
    // backslashes.
    forms.own(QStringLiteral("<h4>"))
        .outside(r.nftName.value_or(r.nftAddress))
        .own(QStringLiteral("</h4>"))
        .link(host, QStringLiteral("/transactions/"), r.transactionHash, QStringLiteral("Transfer"))
        .own(QStringLiteral(" sent to "))
        .link(host, QStringLiteral("/accounts/"), r.destination, r.destinationShort);
    return forms;
}

TwoForms tronForms(const WalletSendResultTron &r, const WalletSendSettings &settings, const QDateTime &localNow)
{
    const QString host = settings.tronExplorerHost;
    TwoForms forms;
    // The Tron result is shown with a short address worked out here, while the Everscale results
    // bring theirs along. The link itself still gets the full address.
    forms.link(host, QStringLiteral("/#/transaction/"), r.transaction, QStringLiteral("Transfer"))
        .own(QStringLiteral(" sent to "))
        .link(host, QStringLiteral("/#/address/"), r.destination, tronShortAddress(r.destination))
        .own(QStringLiteral("<h3>"))
        .outside(r.amount + u' ' + r.symbol.value_or(QStringLiteral("TRX")))
        .own(QStringLiteral("</h3>Date: "))
        .outside(localNow.toString(kDatePattern));
    if (hasComment(r.comment))
        forms.own(QStringLiteral("<br>Comment: ")).outside(*r.comment);
    return forms;
}

// The Ethereum body is plain text throughout: the body as it is, and the
// whole of it literal for the converter.
TwoForms ethereumForms(const WalletSendResultEthereum &r, const QDateTime &localNow)
{
    // Callers read only the markdown form of this: transferBody and transferMessageContent both
    // take the Ethereum body straight from text(), without HTML escaping.
    const QString text = r.text(localNow);
    TwoForms forms;
    forms.outside(text);
    return forms;
}

TwoForms formsOf(const WalletSendResult &result, const WalletSendSettings &settings, const QDateTime &localNow)
{
    return std::visit(
        [&](const auto &r) -> TwoForms {
            using R = std::decay_t<decltype(r)>;
            // The last branch takes whatever is left, so a result type added to the variant lands
            // in the Tron one unless it gets a branch of its own.
            if constexpr (std::is_same_v<R, WalletSendResultEver>)
                return everForms(r, settings);
            else if constexpr (std::is_same_v<R, WalletSendResultEverNft>)
                return nftForms(r, settings);
            else if constexpr (std::is_same_v<R, WalletSendResultEthereum>)
                return ethereumForms(r, localNow);
            else
                return tronForms(r, settings, localNow);
        },
        result);
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    // A missing text becomes an explicit JSON null, so the key stays in the event.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString markdownLiteral(const QString &text)
{
    // A numeric character reference is literal text to markdown and the
    // character itself to HTML, so the piece stays text both inside a
    // paragraph and inside a block the converter passes through as HTML
    // (where a backslash escape would stay a backslash).
    static const QString punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        // The ampersand is in the set too, and each source character is visited once, so text that
        // already looks like a reference stays as typed: "&lt;" becomes "&#38;lt&#59;". Letters,
        // digits, spaces and line breaks pass unchanged.
        if (punctuation.contains(c))
            out += QStringLiteral("&#") + QString::number(c.unicode()) + u';';
        else
            out += c;
    }
    return out;
}

QString markdownToHtml(const QString &markdown)
{
    const QByteArray source = markdown.toUtf8();
    // By default cmark leaves raw HTML out of its output; this option keeps the program's own
    // tags. It keeps any other tag as well, so outside text must have gone through markdownLiteral
    // first.
    char *rendered = cmark_markdown_to_html(source.constData(), size_t(source.size()), CMARK_OPT_UNSAFE);
    QString html = QString::fromUtf8(rendered);
    // The buffer was allocated by cmark and belongs to the caller; the QString already holds its
    // own copy.
    free(rendered);
    // The renderer ends a block with a line break, so "<p>hi</p>\n" is cut back to "<p>hi</p>".
    while (html.endsWith(u'\n'))
        html.chop(1);
    return html;
}

QString tronShortAddress(const QString &address)
{
    // The six and four characters kept add up to ten, so up to that length nothing could be
    // hidden. With eleven, "ABCDEFGHIJK" becomes "ABCDEF...HIJK".
    if (address.size() < 11)
        return address;
    return address.left(6) + QStringLiteral("...") + address.right(4);
}

QString transferBody(const WalletSendResult &result, const WalletSendSettings &settings, const QDateTime &localNow)
{
    // This gives the same text as "body" in transferMessageContent for the same arguments; a
    // change to one has to be made in the other.
    if (const auto *eth = std::get_if<WalletSendResultEthereum>(&result))
        return eth->text(localNow);
    return formsOf(result, settings, localNow).html();
}

QJsonObject transferMessageContent(const WalletSendResult &result, const WalletSendSettings &settings,
                                   const QDateTime &localNow)
{
    // The fields that depend on the kind come first. For the Everscale kinds "transaction" is
    // filled from `transaction`, while their links and donations use the separate field
    // `transactionHash`.
    QJsonObject content = std::visit(
        [](const auto &r) -> QJsonObject {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, WalletSendResultEver>)
                return {{QStringLiteral("transaction"), r.transaction},
                        {QStringLiteral("amount"), r.amount},
                        {QStringLiteral("symbol"), r.symbol},
                        {QStringLiteral("msgtype"), QStringLiteral("m.quelt.wallet.send")}};
            else if constexpr (std::is_same_v<R, WalletSendResultEverNft>)
                return {{QStringLiteral("transaction"), r.transaction},
                        {QStringLiteral("name"), r.nftName.value_or(r.nftAddress)},
                        {QStringLiteral("src"), r.nftSource},
                        {QStringLiteral("msgtype"), QStringLiteral("m.quelt.wallet.nft")}};
            else if constexpr (std::is_same_v<R, WalletSendResultEthereum>)
                return {{QStringLiteral("transaction"), r.transaction},
                        {QStringLiteral("amount"), r.amount},
                        {QStringLiteral("symbol"), r.symbolText()},
                        {QStringLiteral("msgtype"), QStringLiteral("m.quelt.wallet.send")}};
            else
                return {{QStringLiteral("transaction"), r.transaction},
                        {QStringLiteral("amount"), r.amount},
                        {QStringLiteral("symbol"), r.symbol.value_or(QStringLiteral("TRX"))},
                        {QStringLiteral("msgtype"), QStringLiteral("m.quelt.wallet.send")}};
        },
        result);
    // Both forms come from one `localNow`, so "body" and "formatted_body" cannot show different
    // times.
    const TwoForms forms = formsOf(result, settings, localNow);
    const bool plain = std::holds_alternative<WalletSendResultEthereum>(result);
    content.insert(QStringLiteral("body"), plain ? std::get<WalletSendResultEthereum>(result).text(localNow)
                                                 : forms.html());
    content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
    content.insert(QStringLiteral("formatted_body"), markdownToHtml(forms.markdown()));
    return content;
}

std::optional<QJsonObject> donationContent(const WalletSendResult &result, const QString &eventId,
                                           const WalletSendSettings &settings)
{
    const auto relation = [&eventId](const QString &key) {
        return QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                           {QStringLiteral("event_id"), eventId},
                           {QStringLiteral("key"), key}};
    };
    const QString donate = QStringLiteral("m.quelt.wallet.donate");
    if (const auto *r = std::get_if<WalletSendResultEver>(&result)) {
        const QString coin = r->network == QLatin1String("venom") ? QStringLiteral("VENOM") : QStringLiteral("EVER");
        // The hash at the end keeps the keys of two equal donations apart. On "ever" without a
        // token name, a pattern of "1.5" and the hash "ab12" give "donate_ever_EVER_1.5_ab12".
        const QString key = QStringLiteral("donate_") + r->network + u'_' + r->tokenName.value_or(coin) + u'_'
            + r->amountPattern + u'_' + r->transactionHash;
        return QJsonObject{
            {QStringLiteral("transaction"), r->transactionHash},
            {QStringLiteral("amount"), r->amount},
            {QStringLiteral("symbol"), r->symbol},
            {QStringLiteral("network"), r->network},
            {QStringLiteral("msgtype"), donate},
            {QStringLiteral("body"), TwoForms::explorerUrl(everExplorerHost(r->network, settings),
                                                           QStringLiteral("/transactions/"), r->transactionHash)},
            {QStringLiteral("icon"), optionalText(r->icon)},
            {QStringLiteral("m.relates_to"), relation(key)}};
    }
    if (const auto *r = std::get_if<WalletSendResultEthereum>(&result)) {
        const QString key =
            QStringLiteral("donate_ethereum_") + r->symbolText() + u'_' + r->amount + u'_' + r->transaction;
        // The symbol decides the icon: ether takes the logo from the settings, while a token
        // without an icon gives null and not that logo. "body" is null because no explorer link is
        // built for Ethereum.
        return QJsonObject{{QStringLiteral("transaction"), r->transaction},
                           {QStringLiteral("amount"), r->amount},
                           {QStringLiteral("symbol"), r->symbolText()},
                           {QStringLiteral("network"), QStringLiteral("ethereum")},
                           {QStringLiteral("msgtype"), donate},
                           {QStringLiteral("body"), QJsonValue(QJsonValue::Null)},
                           {QStringLiteral("icon"), optionalText(r->symbol ? r->iconUrl : settings.ethLogoUrl)},
                           {QStringLiteral("m.relates_to"), relation(key)}};
    }
    if (const auto *r = std::get_if<WalletSendResultTron>(&result)) {
        const QString symbol = r->symbol.value_or(QStringLiteral("TRX"));
        // Here the key uses the amount itself, as for Ethereum; only the Everscale key has a
        // separate amount pattern.
        const QString key = QStringLiteral("donate_tron_") + symbol + u'_' + r->amount + u'_' + r->transaction;
        return QJsonObject{
            {QStringLiteral("transaction"), r->transaction},
            {QStringLiteral("amount"), r->amount},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("network"), QStringLiteral("tron")},
            {QStringLiteral("msgtype"), donate},
            {QStringLiteral("body"), TwoForms::explorerUrl(settings.tronExplorerHost, QStringLiteral("/#/transaction/"),
                                                           r->transaction)},
            {QStringLiteral("icon"), optionalText(r->symbol ? r->iconUrl : settings.trxLogoUrl)},
            {QStringLiteral("m.relates_to"), relation(key)}};
    }
    // An NFT transfer ends up here: it has no amount to donate, and the caller gets none instead
    // of an event.
    return std::nullopt;
}

} // namespace quelt::sendmanager
