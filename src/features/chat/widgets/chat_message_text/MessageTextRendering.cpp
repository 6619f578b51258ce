#include "MessageTextRendering.h"

#include "ChatMessageUtils.h"
#include "HtmlSanitizer.h"
#include "Linkify.h"
#include "MatrixEvent.h"

namespace quelt {

namespace {

const QString kHtmlFormat = QStringLiteral("org.matrix.custom.html");

const QRegularExpression &anyTag()
{
    static const QRegularExpression re(QStringLiteral("<[^>]*>"));
    return re;
}

bool onlyLinksOrBreaks(const QString &html)
{
    QString rest = html;
    rest.remove(anchorPattern());
    rest.remove(QLatin1String("<br>"));
    return !anyTag().match(rest).hasMatch();
}

} // namespace

const QRegularExpression &anchorPattern()
{
    static const QRegularExpression re(QStringLiteral(
        "<a[^>]*[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
        "\\x{FEFF}]href=[\"']([^\"']+)[\"'][^><]*>([^<]+)</a>"));
    return re;
}

PreparedMessageText prepareMessageText(const QString &plainText, const QJsonObject &content)
{
    if (content.value(QLatin1String("format")).toString() != kHtmlFormat)
        return {TextMessageType::Simple, plainText};
    matrix::MatrixEvent event;
    event.content = content;
    const QString formatted = ChatMessageUtils::cleanReply(event);
    if (!anyTag().match(formatted).hasMatch())
        return {TextMessageType::Simple, plainText};
    if (onlyLinksOrBreaks(formatted))
        return {TextMessageType::Linked, ChatMessageUtils::cleanQuotesUnicode(ChatMessageUtils::cleanBr(formatted))};
    return {TextMessageType::Html, ChatMessageUtils::cleanQuotesUnicode(formatted)};
}

LinkifyElements linkedElements(const QString &prepared)
{
    LinkifyElements elements;
    const auto plain = [&elements](const QString &text) {
        if (!text.isEmpty())
            elements.append(UrlLinkifier::parse({TextElement{text}}));
    };
    qsizetype at = 0;
    auto matches = anchorPattern().globalMatch(prepared);
    while (matches.hasNext()) {
        const auto match = matches.next();
        plain(prepared.mid(at, match.capturedStart() - at));
        const QString target = match.captured(1);
        // A target of another scheme (javascript:, data:, a relative path)
        // is no link: its text stays as plain text.
        if (HtmlSanitizer::isAllowedLinkTarget(target))
            elements.append(UrlElement{match.captured(2), target, match.captured(2)});
        else
            elements.append(TextElement{match.captured(2)});
        at = match.capturedEnd();
    }
    plain(prepared.mid(at));
    return elements;
}

} // namespace quelt
