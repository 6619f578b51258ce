#pragma once

#include <OutgoingMessage.h>

#include <QString>
#include <QStringView>

namespace quelt::chat {

// The bytes a string takes as a JSON value in an event as the homeserver
// measures it (UTF-8, with quotes, backslashes and control characters
// escaped), without its quotes.
qsizetype jsonStringBytes(QStringView text);

// The bytes a text message adds to its event beyond the event's fixed keys
// and ids: in a room without encryption each "body" and "formatted_body" of
// the content (an edit carries them twice), JSON-escaped; in an encrypted
// room (`encryptedRoomId` set) the Megolm ciphertext, which is the base64 of
// the whole content encrypted together with its type and room id.
qsizetype outgoingTextBytes(const matrix::OutgoingMessage &message, const QString &encryptedRoomId = {});

} // namespace quelt::chat
