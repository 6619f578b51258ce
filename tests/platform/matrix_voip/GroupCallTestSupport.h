/*
 * Joins several simulated devices through one GroupWorld, which holds the members, the
 * permissions, the state entries and an outbox of to-device messages. A device's VoIP writes into
 * that world through its GroupSignalling, so callMemberStates shows a new entry at once, but no
 * device is told of it until pump runs. pump announces the state change to each device, then
 * empties the outbox into the addressed ones. GroupDelegate records what VoIP reports. The world
 * and the clock are held by reference and must outlive the devices.
 */
#pragma once

// Member devices of one in-memory room with group calls: their member state
// as the room holds it, and the to-device call events on their way, which a
// test delivers (pump) as a sync would, naming the sending device as the
// decryption proved it.

#include "VoipTestSupport.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace quelt::matrix::voip::test {

struct ToDeviceSent {
    QString fromUser;
    QString fromDevice;
    QString toUser;
    QString toDevice;
    QString type;
    QJsonObject content;
};

struct GroupWorld {
    explicit GroupWorld(Clock &clock) : clock(clock) {}
    Clock &clock;
    QString roomId = QStringLiteral("!group:x");
    QStringList members;
    QStringList mayNotSend;       // users below the member event's level
    QStringList mayChangeLevels;  // users who may lower it
    QHash<QString, MemberState> states;  // by state key
    QList<ToDeviceSent> outbox;
    // Counts entries that were stored; a refused or still held one is not included.
    int stateSends = 0;
    int levelChanges = 0;
};

class GroupSignalling final : public ICallSignalling {
public:
    GroupSignalling(QString userId, QString deviceId, GroupWorld &world)
        : m_userId(std::move(userId)), m_deviceId(std::move(deviceId)), m_world(world)
    {
    }
    QString ownUserId() const override { return m_userId; }
    QString ownDeviceId() const override { return m_deviceId; }
    std::optional<CallRoom> room(const QString &roomId) const override
    {
        if (roomId != m_world.roomId || !m_world.members.contains(m_userId))
            return std::nullopt;
        CallRoom info;
        for (const auto &member : m_world.members)
            if (member != m_userId)
                info.otherJoinedMembers.append(member);
        return info;
    }
    QCoro::Task<> send(QString, QString, QJsonObject) override { co_return; }
    QCoro::Task<TurnServer> turnServer() override { co_return TurnServer{}; }
    void setBatchHandler(std::function<void(const CallBatch &)> handler) override { m_batch = std::move(handler); }

    QList<MemberState> callMemberStates(const QString &roomId) const override
    {
        QList<MemberState> out;
        if (roomId != m_world.roomId)
            return out;
        // Iterates by value: joined is worked out on the copy from the present member list, and
        // the stored entry stays as it was sent. A user who has left still has an entry here, with
        // joined false.
        for (MemberState state : m_world.states) {
            state.joined = m_world.members.contains(state.stateKey);
            out.append(state);
        }
        return out;
    }
    bool maySendCallMember(const QString &roomId) const override
    {
        return roomId == m_world.roomId && !m_world.mayNotSend.contains(m_userId);
    }
    QCoro::Task<bool> enableGroupCalls(QString) override
    {
        if (!m_world.mayChangeLevels.contains(m_userId))
            co_return false;
        ++m_world.levelChanges;
        // Lifts the ban for every user, not just for the caller.
        m_world.mayNotSend.clear();
        co_return true;
    }
    // The content is taken by value because the coroutine may suspend at the gate, and a reference
    // could dangle by the time it resumes.
    QCoro::Task<> sendCallMember(QString, QJsonObject content) override
    {
        if (holdStateSends) {
            // Waits until the test lets the entry through.
            QTimer *gate = holdStateSends.get();
            co_await qCoro(gate, &QTimer::timeout);
        }
        // Checked after the wait, so a test can hold an entry, set the flag and then let it fail.
        if (failStateSends)
            throw std::runtime_error("refused");
        ++m_world.stateSends;
        // The user id is the state key, so a second device of the same user replaces the first
        // one's entry. The time is read after any wait: a held entry carries the time of its
        // release.
        m_world.states.insert(m_userId, MemberState{m_userId, m_userId, m_world.clock.now().toMSecsSinceEpoch(), content});
        co_return;
    }
    QCoro::Task<> sendToDevice(QString userId, QString deviceId, QString type, QJsonObject content) override
    {
        m_world.outbox.append(ToDeviceSent{m_userId, m_deviceId, userId, deviceId, type, content});
        co_return;
    }
    void setToDeviceHandler(std::function<void(const ToDeviceCall &)> handler) override
    {
        m_toDevice = std::move(handler);
    }

    void deliverStateChange()
    {
        CallBatch batch;
        batch.callMemberRooms = {m_world.roomId};
        if (m_batch)
            m_batch(batch);
    }
    void deliver(const ToDeviceCall &message)
    {
        if (m_toDevice)
            m_toDevice(message);
    }

    bool failStateSends = false;
    // Set: entries wait until the timer fires (start it to let them go).
    std::unique_ptr<QTimer> holdStateSends;

private:
    QString m_userId;
    QString m_deviceId;
    GroupWorld &m_world;
    std::function<void(const CallBatch &)> m_batch;
    std::function<void(const ToDeviceCall &)> m_toDevice;
};

class GroupDelegate final : public IVoipDelegate {
public:
    std::unique_ptr<ICallPeer> createPeerConnection(const QVariantMap &) override
    {
        auto peer = std::make_unique<ScriptedPeer>();
        // Not owned: the pointer dangles once the peer's owner drops it.
        peers.append(peer.get());
        return peer;
    }
    bool canHandleNewCall() override { return true; }
    void handleNewCall(const std::shared_ptr<CallSession> &) override {}
    void handleCallEnded(const std::shared_ptr<CallSession> &session) override { ended.append(session->callId()); }
    void handleMissedCall(const std::shared_ptr<CallSession> &) override {}
    void handleNewGroupCall(const std::shared_ptr<GroupCall> &call) override { reports.append(QStringLiteral("new ") + call->callId()); }
    void handleGroupCallEnded(const std::shared_ptr<GroupCall> &call) override
    {
        reports.append(QStringLiteral("ended ") + call->callId());
        // The call is still live while it is reported.
        liveWhenReported.append(!call->isEnded());
    }
    QList<ScriptedPeer *> peers;
    QStringList ended;
    QStringList reports;
    // One value per "ended" report, in the same order.
    QList<bool> liveWhenReported;
};

struct MemberDevice {
    MemberDevice(const QString &userId, const QString &deviceId, GroupWorld &world, Clock &clock)
        : signalling(new GroupSignalling(userId, deviceId, world)),
          voip(std::unique_ptr<ICallSignalling>(signalling), delegate, clock)
    {
    }
    QString id() const { return signalling->ownUserId() + QLatin1Char('|') + signalling->ownDeviceId(); }
    // Owned by voip. Members are built in this order and destroyed in reverse, so the pointer and
    // the delegate exist before voip uses them, and the delegate outlives it.
    GroupSignalling *signalling;
    GroupDelegate delegate;
    VoIP voip;
};

// Delivers state changes to every device, then the to-device messages in
// order (also those sent while delivering) until none is left.
inline void pump(GroupWorld &world, const QList<MemberDevice *> &devices)
{
    // Done once per pump: an entry written while the messages below are delivered is announced by
    // the next pump.
    for (auto *device : devices)
        device->signalling->deliverStateChange();
    // The bound keeps two devices that go on answering each other from hanging the test; what is
    // left stays in the outbox.
    for (int guard = 0; guard < 10000 && !world.outbox.isEmpty(); ++guard) {
        // Taken out before delivery, because a handler may append to the outbox. A message for a
        // device not in the list is dropped.
        const ToDeviceSent next = world.outbox.takeFirst();
        for (auto *device : devices) {
            if (device->signalling->ownUserId() == next.toUser && device->signalling->ownDeviceId() == next.toDevice)
                device->signalling->deliver(ToDeviceCall{next.fromUser, next.fromDevice, next.type, next.content});
        }
    }
}

} // namespace quelt::matrix::voip::test
