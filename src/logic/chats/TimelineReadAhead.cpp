/*
 * Keeps one timeline open at a time, filed under its room id. start checks that the room is joined
 * and begins the open, take moves the running or finished task out to the caller, and drop
 * discards it. The task and the id are set and cleared together.
 */
#include "TimelineReadAhead.h"

#include "MatrixClient.h"
#include "Room.h"
#include "Timeline.h"

#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcReadAhead, "quelt.chats.readahead")

TimelineReadAhead::TimelineReadAhead(matrix::MatrixClient &client, QObject *parent)
    : QObject(parent), m_client(&client)
{
}

// An open still on its way goes on by itself; the timeline it makes goes
// with it.
TimelineReadAhead::~TimelineReadAhead() = default;

void TimelineReadAhead::start(const QString &roomId)
{
    if (!m_client || m_client->isDisposed())
        return;
    const matrix::Room *room = m_client->room(roomId);
    if (!room || room->membership() != QLatin1String("join"))
        return;
    m_opened.reset();
    m_roomId = roomId;
    m_opened.emplace(open(m_client, roomId));
}

std::optional<TimelineReadAhead::OpenedTimeline> TimelineReadAhead::take(const QString &roomId)
{
    if (!m_opened || roomId.isEmpty() || roomId != m_roomId)
        return std::nullopt;
    std::optional<OpenedTimeline> taken = std::move(m_opened);
    // Moving from an optional leaves it holding a moved-from task, so it needs a reset of its own
    // to read as empty.
    m_opened.reset();
    m_roomId.clear();
    return taken;
}

void TimelineReadAhead::drop(const QString &roomId)
{
    if (roomId.isEmpty() || roomId != m_roomId)
        return;
    m_opened.reset();
    m_roomId.clear();
}

// Static and with its arguments by value, so the coroutine never touches the object that started
// it, which may be gone before the open ends.
TimelineReadAhead::OpenedTimeline TimelineReadAhead::open(QPointer<matrix::MatrixClient> client, QString roomId)
{
    try {
        if (client && !client->isDisposed())
            co_return co_await matrix::Timeline::open(*client, roomId, matrix::Timeline::Options{});
    } catch (const std::exception &error) {
        // The conversation opens its timeline itself and meets the failure there.
        qCDebug(lcReadAhead) << "opening the timeline ahead failed:" << error.what();
    }
    co_return std::unique_ptr<matrix::Timeline>();
}

} // namespace quelt
