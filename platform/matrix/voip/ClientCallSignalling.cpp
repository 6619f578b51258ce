// The VoIP layer's signalling over one Matrix client.

#include "VoIP.h"

#include "Clock.h"
#include "MatrixClient.h"

#include <QPointer>

namespace quelt::matrix::voip {

namespace {

// A kick counts as well: Matrix records it as membership leave set by somebody else, so the user
// who is gone is the state key, not the sender. A true result also guarantees that stateKey has a
// value, which the callers rely on when they dereference it.
bool leftTheRoom(const MatrixEvent &event)
{
    if (event.type != QLatin1String("m.room.member") || !event.stateKey)
        return false;
    const QString membership = event.content.value(QLatin1String("membership")).toString();
    return membership == QLatin1String("leave") || membership == QLatin1String("ban");
}

// The client is held through a QPointer, which turns null when the client is destroyed: lookups
// then answer empty or false, and the sending coroutines throw. The clock is a plain reference and
// has to outlive this object.
class ClientCallSignalling final : public ICallSignalling {
public:
    ClientCallSignalling(MatrixClient &client, Clock &clock) : m_client(&client), m_clock(clock) {}
    // Both connections have the client as their context object, so without this they would last as
    // long as the client and keep calling the handlers after this object is gone.
    ~ClientCallSignalling() override
    {
        QObject::disconnect(m_connection);
        QObject::disconnect(m_toDeviceConnection);
    }

    QString ownDeviceId() const override { return m_client ? m_client->deviceId() : QString(); }

    QList<MemberState> callMemberStates(const QString &roomId) const override
    {
        QList<MemberState> out;
        const Room *room = m_client ? m_client->room(roomId) : nullptr;
        if (!room)
            return out;
        for (const auto *event : room->stateEvents(kCallMemberType)) {
            if (!event || !event->stateKey)
                continue;
            // Entries of users who are no longer in the room are passed on too, marked as not
            // joined; a user without a member event counts as not joined.
            const auto member = room->member(*event->stateKey);
            const bool joined = member && member->membership == QLatin1String("join");
            out.append(MemberState{*event->stateKey, event->sender, event->originServerTs, event->content, joined});
        }
        return out;
    }

    bool maySendCallMember(const QString &roomId) const override
    {
        const Room *room = m_client ? m_client->room(roomId) : nullptr;
        if (!room || room->membership() != QLatin1String("join"))
            return false;
        const auto levels = room->powerLevels();
        return levels.userLevel(m_client->userId()) >= levels.eventLevel(kCallMemberType, true);
    }

    // Lowers the level needed for the call-member event to the room's default user level. With a
    // default of 0 and a needed level of 50, a user who may edit the levels gets the entry set to
    // 0. If it is 0 already the result is false, so false means that nothing was changed, not that
    // group calls are barred. An error from setRoomState goes on to the caller.
    QCoro::Task<bool> enableGroupCalls(QString roomId) override
    {
        QPointer<MatrixClient> client = m_client;
        const Room *room = client ? client->room(roomId) : nullptr;
        if (!room)
            co_return false;
        const auto levels = room->powerLevels();
        const QString powerType = QStringLiteral("m.room.power_levels");
        const qint64 own = levels.userLevel(client->userId());
        // Only the member event's level goes down, and only for a user who
        // may change the levels at all.
        if (own < levels.eventLevel(powerType, true) ||
            levels.eventLevel(kCallMemberType, true) <= levels.usersDefault)
            co_return false;
        QJsonObject content;
        // A new state event replaces the old one whole, so the present content is the base;
        // sending the changed entry alone would wipe the user levels and the other settings.
        for (const auto *event : room->stateEvents(powerType)) {
            if (event && event->stateKey && event->stateKey->isEmpty())
                content = event->content;
        }
        QJsonObject events = content.value(QLatin1String("events")).toObject();
        events.insert(kCallMemberType, double(levels.usersDefault));
        content.insert(QStringLiteral("events"), events);
        const QString stateKey;
        co_await client->setRoomState(roomId, powerType, stateKey, content);
        co_return true;
    }

    QCoro::Task<> sendCallMember(QString roomId, QJsonObject content) override
    {
        QPointer<MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the account is gone");
        const QString type = kCallMemberType;
        // With our user id as the state key, all our devices share one event per room. A write
        // replaces it, so content has to carry the other devices' entries as well.
        const QString stateKey = client->userId();
        co_await client->setRoomState(roomId, type, stateKey, content);
    }

    QCoro::Task<> sendToDevice(QString userId, QString deviceId, QString type, QJsonObject content) override
    {
        QPointer<MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the account is gone");
        co_await client->sendEncryptedToDevice(userId, deviceId, type, content);
    }

    // One handler at a time: the former connection is cut first, and an empty handler leaves it at
    // that.
    void setToDeviceHandler(std::function<void(const ToDeviceCall &)> handler) override
    {
        QObject::disconnect(m_toDeviceConnection);
        if (!handler || !m_client)
            return;
        // This class is no QObject, so the client serves as context. The lambda holds its own copy
        // of the handler and does not touch this object.
        m_toDeviceConnection = QObject::connect(m_client, &MatrixClient::toDeviceReceived, m_client,
                                                [handler](const ToDeviceMessage &message) {
                                                    if (isCallEventType(message.type))
                                                        handler(ToDeviceCall{message.sender, message.senderDevice,
                                                                             message.type, message.content});
                                                });
    }

    QString ownUserId() const override { return m_client ? m_client->userId() : QString(); }

    // Gives no value for a room we have not joined, even if the client knows it. Invited users are
    // not among the other members, as the list is asked for by membership join.
    std::optional<CallRoom> room(const QString &roomId) const override
    {
        const Room *room = m_client ? m_client->room(roomId) : nullptr;
        if (!room || room->membership() != QLatin1String("join"))
            return std::nullopt;
        CallRoom info;
        info.isPublic = room->joinRule() == QLatin1String("public");
        const QString own = m_client->userId();
        for (const auto &member : room->members(QStringLiteral("join"))) {
            if (member.userId != own)
                info.otherJoinedMembers.append(member.userId);
        }
        return info;
    }

    QCoro::Task<> send(QString roomId, QString type, QJsonObject content) override
    {
        QPointer<MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the account is gone");
        co_await client->sendRoomEvent(roomId, type, content);
    }

    QCoro::Task<TurnServer> turnServer() override
    {
        QPointer<MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the account is gone");
        co_return co_await client->getTurnServer();
    }

    void setBatchHandler(std::function<void(const CallBatch &)> handler) override
    {
        QObject::disconnect(m_connection);
        if (!handler || !m_client)
            return;
        m_connection = QObject::connect(m_client, &MatrixClient::synced, m_client,
                                        [handler, clock = &m_clock](const SyncUpdate &update) {
                                            if (!update.sync)
                                                return;
                                            const CallBatch batch = batchOf(*update.sync, *clock);
                                            if (!batch.events.isEmpty() || !batch.leaves.isEmpty() ||
                                                !batch.callMemberRooms.isEmpty())
                                                handler(batch);
                                        });
    }

    // Boils one sync down to what calls need. In a joined room the state is read before the
    // timeline, as it describes the room before the timeline's events. A room is listed once in
    // callMemberRooms, but leaves are not merged, so the same user can appear twice.
    static CallBatch batchOf(const SyncResponse &sync, Clock &clock)
    {
        CallBatch batch;
        const qint64 now = clock.now().toMSecsSinceEpoch();
        for (const auto &room : sync.joined) {
            for (const auto &event : room.state) {
                if (leftTheRoom(event))
                    batch.leaves.append({room.roomId, *event.stateKey});
                // Someone leaving takes their call-member entries with them.
                if ((event.type == kCallMemberType || leftTheRoom(event)) && !batch.callMemberRooms.contains(room.roomId))
                    batch.callMemberRooms.append(room.roomId);
            }
            for (const auto &event : room.timeline) {
                if (leftTheRoom(event)) {
                    batch.leaves.append({room.roomId, *event.stateKey});
                    if (!batch.callMemberRooms.contains(room.roomId))
                        batch.callMemberRooms.append(room.roomId);
                    continue;
                }
                if (event.type == kCallMemberType && event.isState() && !batch.callMemberRooms.contains(room.roomId))
                    batch.callMemberRooms.append(room.roomId);
                if (!isCallEventType(event.type) || event.isState())
                    continue;
                auto content = readCallContent(event.type, event.content);
                if (!content)
                    continue;
                // A server-given age does not depend on our clock. Without one, a send time of
                // 97000 ms against a local 100000 gives 3000, and a send time of 102000, from a
                // clock ahead of ours, gives 0. A negative age from the server is raised to 0 when
                // the event is appended.
                const QJsonValue age = event.unsignedData.value(QLatin1String("age"));
                // Without an age the sender's clock is all there is.
                const qint64 ageMs =
                    age.isDouble() ? qint64(age.toDouble()) : std::max<qint64>(0, now - event.originServerTs);
                batch.events.append(CallEvent{room.roomId, event.sender, std::max<qint64>(0, ageMs), *content});
            }
        }
        // For a room we are no longer in, just the departures in its timeline count; its call
        // events are left out.
        for (const auto &room : sync.left) {
            for (const auto &event : room.timeline) {
                if (leftTheRoom(event))
                    batch.leaves.append({room.roomId, *event.stateKey});
            }
        }
        return batch;
    }

private:
    QPointer<MatrixClient> m_client;
    Clock &m_clock;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_toDeviceConnection;
};

} // namespace

std::unique_ptr<ICallSignalling> clientSignalling(MatrixClient &client, Clock &clock)
{
    return std::make_unique<ClientCallSignalling>(client, clock);
}

} // namespace quelt::matrix::voip
