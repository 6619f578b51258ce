#include "ClientTimelineSource.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "Timeline.h"

namespace quelt {

ClientTimelineSource::ClientTimelineSource(matrix::MatrixClient &client, QObject *parent)
    : ITimelineSource(parent), m_client(&client)
{
    connect(&client, &matrix::MatrixClient::synced, this, [this](const matrix::SyncUpdate &update) {
        if (!update.sync)
            return;
        for (const auto &room : update.sync->joined)
            emit roomSynced(room.roomId);
    });
}

matrix::MatrixClient &ClientTimelineSource::client() const
{
    if (!m_client || m_client->isDisposed())
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("the client is gone"));
    return *m_client;
}

QCoro::Task<std::unique_ptr<matrix::Timeline>> ClientTimelineSource::openTimeline(QString roomId,
                                                                                  std::optional<QString> aroundEventId)
{
    matrix::Timeline::Options options;
    options.aroundEventId = std::move(aroundEventId);
    co_return co_await matrix::Timeline::open(client(), roomId, options);
}

QCoro::Task<> ClientTimelineSource::setReadMarker(QString roomId, QString eventId, QString threadId)
{
    co_await client().setReadMarker(roomId, eventId, threadId);
}

qint64 ClientTimelineSource::notificationCount(const QString &roomId) const
{
    const auto *room = m_client ? m_client->room(roomId) : nullptr;
    return room ? room->notificationCount() : 0;
}

bool ClientTimelineSource::hasNewMessages(const QString &roomId) const
{
    const auto *room = m_client ? m_client->room(roomId) : nullptr;
    if (!room)
        return false;
    const QString ownUserId = m_client->userId();
    const QString read = room->readReceipt(ownUserId);
    // Newest first: others' messages up to the user's own receipt.
    const auto &events = room->timeline();
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->eventId == read || it->sender == ownUserId)
            return false;
        if (it->type == QLatin1String("m.room.message") || it->type == QLatin1String("m.room.encrypted"))
            return true;
    }
    return false;
}

} // namespace quelt
