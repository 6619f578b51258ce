#pragma once

// What the timeline calls of MatrixClient take and give: history pages,
// context, relations, threads, notifications and sent files.

#include "MatrixEvent.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace quelt::matrix {

// Which way a page of history goes: Backward towards older events.
enum class Direction { Backward, Forward };

// One page of /messages. `chunk` is in the order of the direction (newest
// first when going backward); `end` is missing at either end of the room.
struct RoomMessages {
    QList<MatrixEvent> chunk;
    QList<MatrixEvent> state;
    QString start;
    std::optional<QString> end;
};

// /context around one event: `before` newest first, `after` oldest first.
struct EventContext {
    std::optional<MatrixEvent> event;
    QList<MatrixEvent> before;
    QList<MatrixEvent> after;
    QList<MatrixEvent> state;
    QString start; // token for older events
    QString end;   // token for newer events
};

struct RelationsQuery {
    QString relType;   // empty: every relation type
    QString eventType; // only with relType
    int limit = 50;
    Direction dir = Direction::Backward;
    bool recurse = false;
    QString from;
};

struct RelationsChunk {
    QList<MatrixEvent> chunk;
    std::optional<QString> nextBatch;
    std::optional<QString> prevBatch;
    std::optional<int> recursionDepth;
};

struct ThreadRoots {
    QList<MatrixEvent> chunk; // newest activity first
    std::optional<QString> nextBatch;
};

struct Notification {
    QString roomId;
    bool read = false;
    qint64 ts = 0;
    QJsonArray actions;
    std::optional<MatrixEvent> event; // nullopt when the event was unreadable
};

struct NotificationsPage {
    QList<Notification> notifications;
    std::optional<QString> nextToken;
};

// A file sent to a room: the event id and the media addresses it points to.
struct SentFile {
    QString eventId;
    QString contentUri;
    QString thumbnailUri;
};

} // namespace quelt::matrix
