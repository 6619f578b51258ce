/*
 * Decides what text a message shows and which bubble draws it, working from the event's JSON
 * content alone. Cleaning turns HTML or plain bodies into display text and cuts the quoted part
 * off replies, while the tests look for tags or markdown in a body. Bubble choice runs as a chain:
 * contentBubble asks hasAttachment, then isImageAttachment, and falls back to text. The functions
 * keep no state between calls apart from the compiled patterns, so they may be called in any
 * order.
 */
#include "ChatMessageUtils.h"

#include "ReplyFallback.h"
#include "S.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmark-gfm.h>

#include <memory>

namespace quelt {

using matrix::MatrixEvent;

namespace {

// The label must hold no "<", so an anchor wrapping another tag does not match and counts as real
// HTML in hasOnlyLinksOrBreaks.
const QRegularExpression &linksRegExp()
{
    static const QRegularExpression re(QStringLiteral(R"(<a[^>]*\shref=["']([^"']+)["'][^><]*>([^<]+)</a>)"));
    return re;
}

// Anything between "<" and the next ">" counts as a tag, known or not: "a < b > c" matches, "3 <
// 4" does not.
const QRegularExpression &htmlTagRegExp()
{
    static const QRegularExpression re(QStringLiteral("<[^>]*>"), QRegularExpression::MultilineOption);
    return re;
}

// Group 1 is the quote with its tags. Dot also matches line breaks, since a quoted message may
// span several lines.
const QRegularExpression &replyRegExp()
{
    static const QRegularExpression re(QStringLiteral("^.*(<mx-reply>.*</mx-reply>).*$"),
                                       QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QString kHtmlFormat = QStringLiteral("org.matrix.custom.html");

bool isWalletType(const QString &msgtype)
{
    return msgtype == QLatin1String("m.quelt.wallet.send") || msgtype == QLatin1String("m.quelt.wallet.nft");
}

// Looking at direct children is enough: styled text is itself a child with its own node type. "a
// *b*" gives a text node and an emphasis node, so it is not plain.
bool inlineIsPlain(cmark_node *node)
{
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

QString ChatMessageUtils::cleanQuotesUnicode(QString text)
{
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return text;
}

QString ChatMessageUtils::cleanBr(QString text)
{
    text.replace(QLatin1String("<br>"), QLatin1String("\n"));
    return text;
}

// Links and breaks are cut out first, then any tag left over decides. "<a href='x'>y</a><br>"
// leaves nothing and passes; "<b>y</b>" stays and fails.
bool ChatMessageUtils::hasOnlyLinksOrBreaks(const QString &html)
{
    QString rest = html;
    rest.remove(linksRegExp());
    rest.remove(QLatin1String("<br>"));
    return !htmlTagRegExp().match(rest).hasMatch();
}

bool ChatMessageUtils::hasNoHtml(const QString &text)
{
    return !htmlTagRegExp().match(text).hasMatch();
}

QString ChatMessageUtils::cleanReply(const MatrixEvent &event)
{
    // Without the HTML format the plain body is used. An empty body falls back to the event type,
    // so the result is not blank for an event that has a type.
    if (event.content.value(QLatin1String("format")).toString() != kHtmlFormat) {
        if (event.isRedacted())
            return QStringLiteral("Redacted");
        const QString body = ReplyFallback::isReply(event.content)
            ? ReplyFallback::stripBody(event.content.value(QLatin1String("body")).toString())
            : event.content.value(QLatin1String("body")).toString();
        return body.isEmpty() ? event.type : body;
    }
    const QString formatted = event.content.value(QLatin1String("formatted_body")).toString();
    // Without a relation there can be no reply quote to cut, so the HTML goes out untouched.
    if (!event.content.contains(QLatin1String("m.relates_to")))
        return formatted;
    QString result = formatted;
    // "<mx-reply>q</mx-reply>hi" becomes "hi". The quote is removed by position, so an equal text
    // further on stays.
    const auto match = replyRegExp().match(formatted);
    if (match.hasMatch()) {
        const QString quote = match.captured(1);
        const auto at = result.indexOf(quote);
        if (at >= 0)
            result.remove(at, quote.size());
    }
    result.replace(QLatin1String("&#47;"), QLatin1String("/"));
    return result;
}

bool ChatMessageUtils::eventWithMd(const MatrixEvent &event)
{
    if (isWalletType(event.content.value(QLatin1String("msgtype")).toString()))
        return false;
    // A "url" string marks a plain attachment and a "file" object an encrypted one; the body of
    // either is not parsed as markdown.
    if (event.content.value(QLatin1String("url")).isString() || event.content.value(QLatin1String("file")).isObject())
        return false;
    const QString body = event.content.value(QLatin1String("body")).toString();
    if (event.content.value(QLatin1String("format")).toString() == kHtmlFormat && !hasNoHtml(body))
        return false;
    return textWithMd(body);
}

bool ChatMessageUtils::textWithMd(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    // cmark reads UTF-8 and takes its length in bytes, so the size must come from the converted
    // array and not from the QString.
    const QByteArray source = text.toUtf8();
    // Freeing the document node frees the whole tree, so the block pointers below are valid only
    // while this holds it.
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parse_document(source.constData(), size_t(source.size()), CMARK_OPT_DEFAULT), &cmark_node_free);
    if (!document)
        return false;
    // One block that is not a plain paragraph settles it: "# Title" is a heading and gives true,
    // while two paragraphs of bare words give false.
    for (cmark_node *block = cmark_node_first_child(document.get()); block; block = cmark_node_next(block)) {
        if (cmark_node_get_type(block) != CMARK_NODE_PARAGRAPH || !inlineIsPlain(block))
            return true;
    }
    return false;
}

QString ChatMessageUtils::suggestedFileName(const QString &name)
{
    QString base = name;
    // Both separators count, whichever system the sender used: "../../a.txt" gives "a.txt" and
    // "C:\x\b.pdf" gives "b.pdf". A name ending in a separator leaves nothing and becomes "file"
    // below.
    const auto cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    // Format characters include the direction overrides that can make a name's ending read
    // differently from what it is. Trimming comes afterwards, so spaces uncovered here go too.
    base.removeIf([](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar(0x7F);
    });
    base = base.trimmed();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return QStringLiteral("file");
    return base;
}

QJsonObject ChatMessageUtils::shownContent(const QJsonObject &content, const QString &senderName)
{
    if (content.value(QLatin1String("msgtype")).toString() != QLatin1String("m.emote"))
        return content;
    QJsonObject shown = content;
    const QString lead = QStringLiteral("* ") + senderName + QLatin1Char(' ');
    shown.insert(QStringLiteral("body"), lead + content.value(QLatin1String("body")).toString());
    const QJsonValue formatted = content.value(QLatin1String("formatted_body"));
    // The name is plain text entering markup, so it is escaped; a "<" in it would otherwise start
    // a tag. Content without a formatted body gets none added.
    if (formatted.isString())
        shown.insert(QStringLiteral("formatted_body"), lead.toHtmlEscaped() + formatted.toString());
    return shown;
}

QString ChatMessageUtils::pinnedText(const MatrixEvent &event, const QString &ownUserId, const QString &actorName)
{
    const QString actor = event.sender == ownUserId ? S().you() : actorName;
    // A missing list counts as 0, so the first pin in a room is 1 against 0 and reads as pinned.
    const auto now = event.content.value(QLatin1String("pinned")).toArray().size();
    const auto before = event.prevContent().value(QLatin1String("pinned")).toArray().size();
    return now > before ? S().chat_pin_message(actor) : S().chat_unpin_message(actor);
}

bool ChatMessageUtils::hasAttachment(const QJsonObject &content)
{
    const QString type = content.value(QLatin1String("msgtype")).toString();
    if (type != QLatin1String("m.image") && type != QLatin1String("m.file") && type != QLatin1String("m.audio") &&
        type != QLatin1String("m.video"))
        return false;
    const QJsonValue url = content.value(QLatin1String("url"));
    if (url.isString() && !url.toString().isEmpty())
        return true;
    // Encrypted media carry their address inside "file" instead of at the top level.
    return content.value(QLatin1String("file")).toObject().value(QLatin1String("url")).isString();
}

bool ChatMessageUtils::isImageAttachment(const QJsonObject &content)
{
    if (!hasAttachment(content))
        return false;
    // The declared type decides, not the message type: an "m.file" with "image/png" is a picture,
    // an "m.image" without a type is not.
    const QJsonValue mime = content.value(QLatin1String("info")).toObject().value(QLatin1String("mimetype"));
    return mime.isString() && mime.toString().contains(QLatin1String("image"));
}

ChatMessageUtils::ContentBubble ChatMessageUtils::contentBubble(const QJsonObject &content)
{
    // Tested first because this type is not among the attachment types and would otherwise end up
    // as text.
    if (content.value(QLatin1String("msgtype")).toString() == QLatin1String("m.quelt.wallet.nft"))
        return ContentBubble::Nft;
    if (!hasAttachment(content))
        return ContentBubble::Text;
    return isImageAttachment(content) ? ContentBubble::Image : ContentBubble::File;
}

} // namespace quelt
