#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quelt::matrix {
class Timeline;
}

namespace quelt {

// What a conversation's timeline needs of the account's client.
class ITimelineSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ITimelineSource() override = default;

    // The room's timeline, around an event when given; throws on failure.
    virtual QCoro::Task<std::unique_ptr<matrix::Timeline>> openTimeline(QString roomId,
                                                                        std::optional<QString> aroundEventId) = 0;
    // Moves the read marker and the read receipt (for the thread when given).
    virtual QCoro::Task<> setReadMarker(QString roomId, QString eventId, QString threadId) = 0;
    virtual qint64 notificationCount(const QString &roomId) const = 0;
    // Messages of others newer than the user's own read receipt.
    virtual bool hasNewMessages(const QString &roomId) const = 0;
    // Asks the user's other devices for the room keys of events that could
    // not be decrypted; not waited for.
    virtual void requestRoomKeys(const QList<matrix::MatrixEvent> &undecryptable) = 0;

signals:
    // A processed sync held the room among the joined ones.
    void roomSynced(const QString &roomId);
};

} // namespace quelt
