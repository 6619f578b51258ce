#include "ClientTimelineSource.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "MessageDecryptRepository.h"
#include "Timeline.h"
#include "TimelineReadAhead.h"

#include <QSet>

namespace quelt {

namespace {

// One request per session; the key request is the one manual decryption
// sends, which leaves out events that may not ask.
QCoro::Task<> requestKeys(QPointer<matrix::MatrixClient> client, QList<matrix::MatrixEvent> events)
{
    QSet<QString> asked;
    for (const auto &event : std::as_const(events)) {
        const QString session = event.content.value(QLatin1String("session_id")).toString();
        if (asked.contains(session))
            continue;
        asked.insert(session);
        if (!client || client->isDisposed())
            co_return;
        try {
            MessageDecryptRepository repository(*client);
            co_await repository.decryptByAnother(event);
        } catch (const std::exception &) {
            // Asked again at the next opening.
        }
    }
}

} // namespace

ClientTimelineSource::ClientTimelineSource(matrix::MatrixClient &client, std::shared_ptr<TimelineReadAhead> readAhead,
                                           QObject *parent)
    : ITimelineSource(parent), m_client(&client), m_readAhead(std::move(readAhead))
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
    if (!aroundEventId && m_readAhead) {
        if (auto ahead = m_readAhead->take(roomId)) {
            auto opened = co_await *ahead;
            if (opened)
                co_return opened;
        }
    }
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

void ClientTimelineSource::requestRoomKeys(const QList<matrix::MatrixEvent> &undecryptable)
{
    if (m_client && !undecryptable.isEmpty())
        requestKeys(m_client, undecryptable);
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
