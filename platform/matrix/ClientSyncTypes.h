#pragma once

// What a processed sync hands to the UI thread, and waiting for a room to
// show up in one.

#include "SyncResponse.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
}

namespace quelt::matrix {

// A to-device message of another feature (calls) that came Olm-encrypted
// from `senderDevice` of `sender`: the device is the one of the sender's
// published device keys whose identity key opened the message, so neither
// can be claimed by someone else.
struct ToDeviceMessage {
    QString sender;
    QString senderDevice;
    QString type;
    QJsonObject content;
};

// What one processed sync changed, handed to the UI thread ready to use.
struct SyncUpdate {
    std::shared_ptr<const SyncResponse> sync;
    bool initial = false;
    // A sync that carries account data, to-device events or any room.
    bool isRoomUpdate() const { return sync && sync->hasRoomChanges(); }
};

// Becomes ready when a given room shows up in a processed sync (joined,
// invited or left section), or with an empty room id at the next processed
// sync. Create it before the call that causes the sync, so a sync that
// arrives while that call runs still counts.
class RoomSyncWaiter : public QObject {
    Q_OBJECT
public:
    RoomSyncWaiter(QString roomId, Clock &clock) : m_roomId(std::move(roomId)), m_clock(clock) {}
    const QString &roomId() const { return m_roomId; }
    bool isReady() const { return m_ready; }
    // true when the room appeared; false on time-out or when the client went
    // away. Without a time limit it waits until one of those.
    QCoro::Task<bool> wait(std::optional<std::chrono::milliseconds> timeout);
    void markReady();
    void markCancelled();
signals:
    void settled();

private:
    QString m_roomId;
    Clock &m_clock;
    bool m_ready = false;
    bool m_cancelled = false;
};

} // namespace quelt::matrix

Q_DECLARE_METATYPE(quelt::matrix::SyncUpdate)
