#pragma once

#include "MatrixEvent.h"

#include <QString>

namespace quelt {

// Text cleaners and tests that decide how a message body is drawn.
class ChatMessageUtils {
public:
    // "&#39;" to "'" and "&quot;" to a double quote.
    static QString cleanQuotesUnicode(QString text);
    // Every "<br>" becomes a line break.
    static QString cleanBr(QString text);
    // The text is made only of anchors with plain text inside and "<br>".
    static bool hasOnlyLinksOrBreaks(const QString &html);
    static bool hasNoHtml(const QString &text);
    // The display text of a message without the quoted reply: the
    // "mx-reply" element of an HTML reply, the leading quote lines of a
    // plain-text one.
    static QString cleanReply(const matrix::MatrixEvent &event);
    // The message's plain body is drawn as markdown.
    static bool eventWithMd(const matrix::MatrixEvent &event);
    // The text parses to more than plain paragraphs of unstyled text.
    static bool textWithMd(const QString &text);
    // The system line of a pinned-events change: "<actor> pinned message"
    // when the list grew, else "<actor> unpinned message". `actorName` is
    // the sender's display name; the user's own change reads "You".
    // The name a save dialog suggests for another member's attachment: its
    // last path part, without control characters, never "." or ".." and
    // never empty ("file" then).
    static QString suggestedFileName(const QString &name);
    // The content a bubble draws: an emote starts with "* " and its
    // sender's name, in the plain and the formatted body alike.
    static QJsonObject shownContent(const QJsonObject &content, const QString &senderName);
    static QString pinnedText(const matrix::MatrixEvent &event, const QString &ownUserId, const QString &actorName);

    // A media message (image, file, audio or video) with its file's
    // address; a room picture's content with a "url" is none.
    static bool hasAttachment(const QJsonObject &content);
    // An attachment whose declared type is a picture.
    static bool isImageAttachment(const QJsonObject &content);
    // The bubble a message's content is drawn in.
    enum class ContentBubble { Text, Image, File, Nft };
    static ContentBubble contentBubble(const QJsonObject &content);
};

} // namespace quelt
