#include "ClientChatListSource.h"

#include "ChatRowEvents.h"
#include "ClientRoomEventSource.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "MatrixRoomExtension.h"
#include "MatrixUriExt.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace quelt {

ClientChatListSource::ClientChatListSource(matrix::MatrixClient &client, QObject *parent)
    : IChatListSource(parent), m_client(&client), m_events(std::make_unique<ClientRoomEventSource>(client)),
      m_decryption(std::make_unique<ClientEventDecryption>(client))
{
    connect(&client, &matrix::MatrixClient::synced, this, [this](const matrix::SyncUpdate &update) {
        if (!update.isRoomUpdate())
            return;
        const auto &sync = *update.sync;
        QStringList roomIds;
        for (const auto &room : sync.joined)
            roomIds << room.roomId;
        for (const auto &room : sync.invited)
            roomIds << room.roomId;
        for (const auto &room : sync.left)
            roomIds << room.roomId;
        if (!update.initial && !sync.accountData.isEmpty())
            emit accountDataChanged(roomIds);
        else
            emit roomsChanged(roomIds, update.initial);
    });
    // A direct chat this client recorded itself comes with no sync: its row
    // is redrawn without the group-chat look at once.
    connect(&client, &matrix::MatrixClient::directChatsChanged, this,
            [this](const QStringList &roomIds) { emit accountDataChanged(roomIds); });
    connect(&client, &matrix::MatrixClient::roomsLoaded, this, [this] { emit roomsChanged({}, true); });
    connect(&client, &matrix::MatrixClient::joiningChanged, this,
            [this](const QString &roomId) { emit roomsChanged({roomId}, false); });
    // Avatar addresses follow the media endpoints the server turned out to serve.
    connect(&client, &matrix::MatrixClient::mediaApiSettled, this, [this] { emit roomsChanged({}, true); });
    connect(&client, &matrix::MatrixClient::eventsDecrypted, this,
            [this](const QString &roomId) { emit roomsChanged({roomId}, false); });
}

ClientChatListSource::~ClientChatListSource() = default;

IEventDecryption *ClientChatListSource::decryption()
{
    return m_decryption->isAvailable() ? m_decryption.get() : nullptr;
}

matrix::MatrixClient &ClientChatListSource::client() const
{
    if (!m_client || m_client->isDisposed())
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("the client is gone"));
    return *m_client;
}

QString ClientChatListSource::userId() const { return m_client ? m_client->userId() : QString(); }

QList<const matrix::Room *> ClientChatListSource::rooms() const
{
    QList<const matrix::Room *> out;
    if (!m_client)
        return out;
    const auto rooms = m_client->rooms();
    // Most recent activity first, by the newest event a row would show, so
    // the rows follow the times they show: a rename, a join or another event
    // the row leaves out moves no room. An invitation carries no timeline
    // event: it is the newest thing the user has to answer, so it goes on
    // top. A window without anything shown counts by its newest event. Each
    // room's activity is read once: an account may have tens of thousands.
    const bool showSystemEvents = m_showSystemEvents;
    const QHash<QString, qint64> &shownTimes = m_shownTimes;
    const auto activity = [showSystemEvents, &shownTimes](const matrix::Room *room) {
        const QList<matrix::MatrixEvent> &window = room->timeline();
        for (auto it = window.crbegin(); it != window.crend(); ++it)
            if (ChatRowEvents::isValidVisibleEvent(*it, matrix::EventStatus::Synced, showSystemEvents))
                return it->originServerTs;
        // A window of events the row leaves out (after a gap, or the few
        // events a start brings back): the row shows an older one.
        if (!shownTimes.isEmpty())
            if (const auto shown = shownTimes.constFind(room->id()); shown != shownTimes.cend())
                return *shown;
        if (const auto *last = room->lastEvent())
            return last->originServerTs;
        return room->membership() == QLatin1String("invite") ? std::numeric_limits<qint64>::max() : qint64(0);
    };
    std::vector<std::pair<qint64, const matrix::Room *>> listed;
    listed.reserve(size_t(rooms.size()));
    // The client keeps the rooms the user left or was banned from; the chat
    // list shows only those the user is in or invited to.
    for (const auto *room : rooms)
        if (room->membership() != QLatin1String("leave") && room->membership() != QLatin1String("ban"))
            listed.emplace_back(activity(room), room);
    std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    out.reserve(qsizetype(listed.size()));
    for (const auto &[ts, room] : listed)
        out << room;
    return out;
}

void ClientChatListSource::setShowSystemEvents(bool show)
{
    if (show != m_showSystemEvents)
        m_shownTimes.clear();
    m_showSystemEvents = show;
}

bool ClientChatListSource::setShownTime(const QString &roomId, std::optional<qint64> msecs)
{
    if (!msecs)
        return m_shownTimes.remove(roomId) > 0;
    const auto it = m_shownTimes.find(roomId);
    if (it != m_shownTimes.end() && *it == *msecs)
        return false;
    m_shownTimes.insert(roomId, *msecs);
    return true;
}

const matrix::Room *ClientChatListSource::room(const QString &roomId) const
{
    return m_client ? m_client->room(roomId) : nullptr;
}

QString ClientChatListSource::directChatPartner(const QString &roomId) const
{
    return m_client ? m_client->directChatPartner(roomId) : QString();
}

bool ClientChatListSource::isJoining(const QString &roomId) const
{
    return m_client && m_client->isJoining(roomId);
}

bool ClientChatListSource::isRoomMuted(const QString &roomId) const
{
    return m_client && m_client->isRoomMuted(roomId);
}

QString ClientChatListSource::thumbnailUrl(const QString &mxcUri, int side) const
{
    if (!m_client || mxcUri.isEmpty())
        return {};
    return MatrixUriExt::getThumbnailUriV1(QUrl(mxcUri), m_client->cachedMediaEndpoints(), side, side).toString();
}

QCoro::Task<QList<matrix::MatrixEvent>> ClientChatListSource::storedEvents(QString roomId, int offset, int limit)
{
    co_return co_await client().storedTimeline(roomId, offset, limit);
}

QCoro::Task<std::optional<matrix::MatrixEvent>> ClientChatListSource::loadEvent(QString roomId, QString eventId)
{
    co_return co_await client().findEvent(roomId, eventId);
}

QCoro::Task<QList<matrix::MatrixEvent>> ClientChatListSource::unreadMessages(QString roomId)
{
    const auto *room = client().room(roomId);
    if (!room)
        co_return QList<matrix::MatrixEvent>();
    co_return co_await MatrixRoomExtension::unreadMessages(*room, *m_events);
}

QCoro::Task<QHash<QString, QString>> ClientChatListSource::roomNotes(QString key)
{
    co_return co_await client().roomNotes(std::move(key));
}

QCoro::Task<> ClientChatListSource::saveRoomNotes(QString key, QHash<QString, QString> notes)
{
    co_await client().saveRoomNotes(std::move(key), std::move(notes));
}

} // namespace quelt
