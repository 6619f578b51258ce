/*
 * Works out the facts a conversation shows about its room: what the user may do there, who else is
 * typing, whether a sync concerns the room and whether it is muted. The functions are free and
 * keep no state between calls. readRoomMuted writes into the caller's flag, while the others hand
 * back their answer.
 */
#include "ConversationRules.h"

#include "ClientSyncTypes.h"
#include "MatrixClient.h"

#include "Room.h"
#include "RoomPowerRules.h"

#include <algorithm>

namespace quelt::chat {

ConversationPermissions conversationPermissions(const matrix::Room *room, const QString &ownUserId, bool readonly)
{
    if (!room)
        return {};
    const room::RoomPowerReading reading(*room, ownUserId);
    if (readonly && reading.ownLevel() < kReadonlyWriterLevel)
        return {};
    const bool joined = room->membership() == QLatin1String("join");
    const auto &levels = reading.content();
    const auto mayPost = [&](const QString &type) {
        return joined && reading.ownLevel() >= levels.eventLevel(type, false);
    };
    // With an own level of 0, a redaction event level of 0 and a redact level of 50, the user may
    // delete their own messages but not another's.
    const bool mayRedact = mayPost(QStringLiteral("m.room.redaction"));
    return {.canSend = mayPost(QStringLiteral("m.room.message")),
            .canReact = mayPost(QStringLiteral("m.reaction")),
            .canPin = reading.maySendState(QStringLiteral("m.room.pinned_events")),
            .canRedactOwn = mayRedact,
            .canRedactOthers = mayRedact && reading.ownLevel() >= levels.redact};
}

std::optional<TypingLine> typingLine(const QStringList &typingUserIds, const QString &ownUserId,
                                     const std::function<QString(const QString &)> &displayName)
{
    QStringList others;
    for (const QString &id : typingUserIds) {
        // For the own id, an empty id and "@b:host", the own id is dropped, the placeholder is
        // looked up for the name, and others becomes 1.
        const QString user = id.isEmpty() ? room::kUnknownMemberId : id;
        if (user != ownUserId)
            others << user;
    }
    if (others.isEmpty())
        return std::nullopt;
    QString name = displayName ? displayName(others.first()) : QString();
    if (name.isEmpty())
        name = others.first();
    return TypingLine{.name = name, .others = int(others.size()) - 1};
}

bool syncNamesRoom(const matrix::SyncUpdate &update, const QString &roomId)
{
    if (!update.sync)
        return false;
    const auto &sync = *update.sync;
    const auto has = [&roomId](const auto &rooms) {
        return std::any_of(rooms.begin(), rooms.end(), [&roomId](const auto &room) { return room.roomId == roomId; });
    };
    return has(sync.joined) || has(sync.invited) || has(sync.left);
}

bool readRoomMuted(const matrix::MatrixClient *client, const QString &roomId, bool &muted)
{
    if (!client)
        return false;
    const bool now = client->isRoomMuted(roomId);
    if (now == muted)
        return false;
    // The flag is already updated when true is returned, so the caller can emit its change signal
    // straight away.
    muted = now;
    return true;
}

} // namespace quelt::chat
