#pragma once

#include "Room.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace quelt::room::testing {

inline const QString kRoomId = QStringLiteral("!group:loopback");
inline const QString kCreator = QStringLiteral("@creator:loopback");

inline matrix::MatrixEvent stateEvent(const QString &type, const QString &stateKey, const QString &sender,
                                      const QJsonObject &content)
{
    const QJsonObject json{{"type", type},         {"state_key", stateKey},  {"sender", sender},
                           {"content", content},   {"event_id", "$" + type + stateKey},
                           {"origin_server_ts", 1}};
    auto event = matrix::MatrixEvent::fromJson(json, kRoomId, matrix::MatrixEvent::Shape::Room, nullptr);
    return *event;
}

inline QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

// A group room as the client holds it: created by kCreator in `version`, with
// an optional power-levels content and the given members joined.
inline matrix::Room groupRoom(const QString &version, const std::optional<QJsonObject> &powerLevels,
                              const QStringList &joined = {}, const QJsonObject &createExtra = {})
{
    matrix::Room room(kRoomId);
    QJsonObject create = createExtra;
    create.insert("room_version", version);
    room.setState(stateEvent("m.room.create", {}, kCreator, create));
    if (powerLevels)
        room.setState(stateEvent("m.room.power_levels", {}, kCreator, *powerLevels));
    for (const auto &id : QStringList{kCreator} + joined)
        room.setState(stateEvent("m.room.member", id, id, QJsonObject{{"membership", "join"}}));
    return room;
}

} // namespace quelt::room::testing
