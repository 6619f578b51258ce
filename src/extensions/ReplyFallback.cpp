#include "ReplyFallback.h"

namespace quelt {

namespace {

const QLatin1String kOpen("<mx-reply>");
const QLatin1String kClose("</mx-reply>");

bool isQuoteLine(QStringView line) { return line.startsWith(QLatin1String("> ")) || line == QLatin1String(">"); }

} // namespace

bool ReplyFallback::isReply(const QJsonObject &content)
{
    const QJsonObject relates = content.value(QLatin1String("m.relates_to")).toObject();
    const QJsonObject inReplyTo = relates.value(QLatin1String("m.in_reply_to")).toObject();
    return inReplyTo.value(QLatin1String("event_id")).isString();
}

QString ReplyFallback::stripBody(const QString &body)
{
    // The quote names the sender first ("> <@a:b> …", an emote "> * <@a:b> …").
    if (!body.startsWith(QLatin1String("> <")) && !body.startsWith(QLatin1String("> * <")))
        return body;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype newline = body.indexOf(QLatin1Char('\n'), at);
        const qsizetype end = newline < 0 ? body.size() : newline;
        if (!isQuoteLine(QStringView(body).mid(at, end - at)))
            break;
        if (newline < 0)
            return body; // nothing but the quote: keep what was written
        at = newline + 1;
    }
    if (at >= body.size())
        return body;
    if (body.at(at) == QLatin1Char('\n'))
        ++at;
    return body.mid(at);
}

QString ReplyFallback::stripFormatted(const QString &formattedBody)
{
    // The element opens the body; leading white space aside, nothing else
    // may come before it.
    qsizetype start = 0;
    while (start < formattedBody.size() && formattedBody.at(start).isSpace())
        ++start;
    if (!QStringView(formattedBody).mid(start).startsWith(kOpen, Qt::CaseInsensitive))
        return formattedBody;
    const qsizetype close = formattedBody.indexOf(kClose, start, Qt::CaseInsensitive);
    if (close < 0)
        return formattedBody;
    return formattedBody.mid(close + kClose.size());
}

QJsonObject ReplyFallback::withoutFallback(const QJsonObject &content)
{
    if (!isReply(content))
        return content;
    QJsonObject out = content;
    const QJsonValue body = content.value(QLatin1String("body"));
    if (body.isString())
        out.insert(QStringLiteral("body"), stripBody(body.toString()));
    const QJsonValue formatted = content.value(QLatin1String("formatted_body"));
    if (formatted.isString())
        out.insert(QStringLiteral("formatted_body"), stripFormatted(formatted.toString()));
    return out;
}

} // namespace quelt
