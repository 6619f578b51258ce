#pragma once

#include <QJsonObject>
#include <QString>

namespace quelt {

// The quote other clients put in front of a reply for readers that do not
// show replies: "> <@sender> quoted text" lines and an empty line before the
// plain body, and an "mx-reply" element at the start of the formatted body.
// The reply preview shows the quoted message, so the quote goes.
class ReplyFallback {
public:
    // The content answers another event ("m.relates_to" holds an
    // "m.in_reply_to" with an event id).
    static bool isReply(const QJsonObject &content);
    // The body without its leading quote lines and the empty line after
    // them. A body made only of quote lines, or whose first line does not
    // quote a sender, stays as it is.
    static QString stripBody(const QString &body);
    // The formatted body without its leading "mx-reply" element.
    static QString stripFormatted(const QString &formattedBody);
    // The content's "body" and "formatted_body" without the quote when the
    // content is a reply; any other content unchanged.
    static QJsonObject withoutFallback(const QJsonObject &content);
};

} // namespace quelt
