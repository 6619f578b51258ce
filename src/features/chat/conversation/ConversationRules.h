#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quelt::matrix {
class MatrixClient;
class Room;
struct SyncUpdate;
}

namespace quelt::chat {

// What the signed-in user may do in a conversation's room.
struct ConversationPermissions {
    bool canSend = false;
    bool canReact = false;
    bool canPin = false;
    // Deleting one's own messages needs only the right to send a redaction;
    // deleting another's needs the room's redact level as well.
    bool canRedactOwn = false;
    bool canRedactOthers = false;
    bool operator==(const ConversationPermissions &) const = default;
};

// The level at which a read-only channel lets a member write again.
inline constexpr qint64 kReadonlyWriterLevel = 100;

// Sending ordinary messages, reactions, changing the pinned list and
// deleting messages, as the room's power levels allow them to the user. A
// room opened read-only refuses all of them below level 100; without a room
// nothing is allowed.
ConversationPermissions conversationPermissions(const matrix::Room *room, const QString &ownUserId, bool readonly);

// Who types besides the user: the first one's name and how many others.
struct TypingLine {
    QString name;
    int others = 0;
    bool operator==(const TypingLine &) const = default;
};

// The typing line of a room's typing user ids: the user is left out, an
// empty id counts as "@unknown:unknown", a name falls back to the id.
std::optional<TypingLine> typingLine(const QStringList &typingUserIds, const QString &ownUserId,
                                     const std::function<QString(const QString &)> &displayName);

// Whether a sync answer carries the room (joined, invited or left).
bool syncNamesRoom(const matrix::SyncUpdate &update, const QString &roomId);

// Brings `muted` in step with the client's push rules for the room; true
// when it changed. Muting is a push rule in the account's data, which comes
// in syncs that need not name the room. Without a client nothing changes.
bool readRoomMuted(const matrix::MatrixClient *client, const QString &roomId, bool &muted);

} // namespace quelt::chat
