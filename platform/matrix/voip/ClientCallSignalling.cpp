// The VoIP layer's signalling over one Matrix client.

#include "VoIP.h"

#include "Clock.h"
#include "MatrixClient.h"

#include <QPointer>

namespace quelt::matrix::voip {

namespace {

bool leftTheRoom(const MatrixEvent &event)
{
    if (event.type != QLatin1String("m.room.member") || !event.stateKey)
        return false;
    const QString membership = event.content.value(QLatin1String("membership")).toString();
    return membership == QLatin1String("leave") || membership == QLatin1String("ban");
}

class ClientCallSignalling final : public ICallSignalling {
public:
    ClientCallSignalling(MatrixClient &client, Clock &clock) : m_client(&client), m_clock(clock) {}
    ~ClientCallSignalling() override { QObject::disconnect(m_connection); }

    QString ownUserId() const override { return m_client ? m_client->userId() : QString(); }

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
                                            if (!batch.events.isEmpty() || !batch.leaves.isEmpty())
                                                handler(batch);
                                        });
    }

    static CallBatch batchOf(const SyncResponse &sync, Clock &clock)
    {
        CallBatch batch;
        const qint64 now = clock.now().toMSecsSinceEpoch();
        for (const auto &room : sync.joined) {
            for (const auto &event : room.state) {
                if (leftTheRoom(event))
                    batch.leaves.append({room.roomId, *event.stateKey});
            }
            for (const auto &event : room.timeline) {
                if (leftTheRoom(event)) {
                    batch.leaves.append({room.roomId, *event.stateKey});
                    continue;
                }
                if (!isCallEventType(event.type) || event.isState())
                    continue;
                auto content = readCallContent(event.type, event.content);
                if (!content)
                    continue;
                const QJsonValue age = event.unsignedData.value(QLatin1String("age"));
                // Without an age the sender's clock is all there is.
                const qint64 ageMs =
                    age.isDouble() ? qint64(age.toDouble()) : std::max<qint64>(0, now - event.originServerTs);
                batch.events.append(CallEvent{room.roomId, event.sender, std::max<qint64>(0, ageMs), *content});
            }
        }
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
};

} // namespace

std::unique_ptr<ICallSignalling> clientSignalling(MatrixClient &client, Clock &clock)
{
    return std::make_unique<ClientCallSignalling>(client, clock);
}

} // namespace quelt::matrix::voip
