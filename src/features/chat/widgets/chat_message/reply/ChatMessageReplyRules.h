#pragma once

#include "MatrixEvent.h"

#include <QString>

namespace quelt {

namespace matrix {
class Room;
}

// How a quoted message and the newest thread reply read in one line or two.
namespace ChatMessageReplyRules {

// The text as plain text with its markdown removed (emphasis marks, link
// syntax, heading and list markers); line breaks stay.
QString withoutMarkdown(const QString &text);

// The event carries an attachment whose MIME type, or whose thumbnail's
// MIME type, names an image.
bool isImage(const matrix::MatrixEvent &event);

// The text of a quoted message `shown` (the quoted event, or its newest
// edit by the same sender with the edit's content): its localized body
// without markdown; for a non-image attachment the cleaned body of the
// message instead (usually the file name).
QString quotedText(const matrix::MatrixEvent &shown, const matrix::Room *room, const QString &userId);

// The event shown while the quoted one is looked up, or when it cannot be
// found: a text "..." from the replying message's sender, under the reply id.
matrix::MatrixEvent placeholder(const QString &replyEventId, const QString &roomId, const QString &senderId);

} // namespace ChatMessageReplyRules

} // namespace quelt
