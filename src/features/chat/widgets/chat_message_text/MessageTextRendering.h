#pragma once

#include "LinkifyElement.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

namespace quelt {

// How a text message is drawn.
enum class TextMessageType {
    // The plain body, with web and e-mail addresses linked.
    Simple,
    // A formatted body of nothing but links and "<br>": drawn as plain text
    // with those links.
    Linked,
    // Any other formatted body: cleaned HTML drawn as blocks.
    Html,
};

struct PreparedMessageText {
    TextMessageType type = TextMessageType::Simple;
    QString text;
    bool operator==(const PreparedMessageText &) const = default;
};

// Chooses the drawing of a message from its content: `plainText` is what
// the simple drawing shows (the localized body).
PreparedMessageText prepareMessageText(const QString &plainText, const QJsonObject &content);

// An anchor with plain text inside: group 1 the target, group 2 the text.
// White space before "href" is JavaScript's "\s" so that every engine that
// reads message bodies agrees on what an anchor is.
const QRegularExpression &anchorPattern();

// The elements of a `linked` text: its anchors as links showing their text
// (anchors whose target has a scheme no message may link to stay plain
// text) and, between them, plain text with bare web addresses linked.
LinkifyElements linkedElements(const QString &prepared);

// Links to a user's or room's permalink (the public Matrix one or the app's
// own) are how mentions are written.
struct MentionPrefixes {
    QString matrix = QStringLiteral("https://matrix.to/#/");
    QString app;

    bool isMention(const QString &href) const
    {
        return (!matrix.isEmpty() && href.startsWith(matrix)) || (!app.isEmpty() && href.startsWith(app));
    }
};

} // namespace quelt
