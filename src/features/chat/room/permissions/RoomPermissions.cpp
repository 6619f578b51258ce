#include "RoomPermissions.h"

namespace quelt::room {

namespace {

struct PermissionRecord {
    const char *key;
    const char *category;
    const char *localizeKey;
    bool stateEvent; // an event type whose absent entry reads state_default
};

constexpr PermissionRecord kTable[] = {
    {"m.room.name", "events", "room_permission_change_name", true},
    {"m.room.topic", "events", "room_permission_change_description", true},
    {"m.room.avatar", "events", "room_permission_edit_avatar", true},
    {"events_default", "", "room_permission_send_messages", false},
    {"redact", "", "room_permission_delete_message", false},
    {"m.reaction", "events", "room_permission_send_reactions", false},
    {"ban", "", "room_permission_ban_from_chat", false},
    {"kick", "", "room_permission_kick_from_chat", false},
    {"invite", "", "room_permission_invite_other_users", false},
};

qint64 topLevel(const matrix::PowerLevelsContent &content, const QString &key)
{
    if (key == QLatin1String("events_default"))
        return content.eventsDefault;
    if (key == QLatin1String("redact"))
        return content.redact;
    if (key == QLatin1String("ban"))
        return content.ban;
    if (key == QLatin1String("kick"))
        return content.kick;
    if (key == QLatin1String("invite"))
        return content.invite;
    return content.stateDefault;
}

} // namespace

QString RoomPermission::toString() const
{
    return QStringLiteral("RoomPermission{key: %1, category: %2, level: %3}")
        .arg(key, category.isEmpty() ? QStringLiteral("null") : category, QString::number(level));
}

QList<RoomPermission> readPermissions(const matrix::Room &room)
{
    // The client's typed reading applies the Matrix defaults for absent or
    // malformed entries, and the implicit levels of a room without the event.
    const auto content = room.powerLevels();
    QList<RoomPermission> rows;
    rows.reserve(std::size(kTable));
    for (const auto &record : kTable) {
        RoomPermission row{QString::fromLatin1(record.key), QString::fromLatin1(record.category), 0,
                           QString::fromLatin1(record.localizeKey)};
        row.level = row.category.isEmpty() ? topLevel(content, row.key)
                                           : content.eventLevel(row.key, record.stateEvent);
        rows.append(row);
    }
    return rows;
}

std::optional<QJsonObject> powerLevelsWithPermission(const QJsonObject &current, const RoomPermission &row,
                                                     PermissionRole role)
{
    if (current.isEmpty())
        return std::nullopt;
    QJsonObject content = current;
    const qint64 level = levelOfRole(role);
    if (row.category.isEmpty()) {
        content.insert(row.key, level);
    } else {
        QJsonObject sub;
        if (const auto existing = content.value(row.category); existing.isObject())
            sub = existing.toObject();
        sub.insert(row.key, level);
        content.insert(row.category, sub);
    }
    return content;
}

} // namespace quelt::room
