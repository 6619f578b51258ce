/*
 * Turns the stored pinned ids into lists of readable events and unavailable ids, newest pin first.
 * setPinned and refresh both end in requestRead, which starts the read coroutine or, while one
 * runs, only marks the ids as changed. The coroutine gathers results in local lists and moves them
 * into the members once the whole pass has succeeded, so a failed or outdated pass leaves the
 * shown lists alone. A shared flag, cleared by the destructor, tells the coroutine that the reader
 * has gone.
 */
#include "PinnedEventsReader.h"

#include <QLoggingCategory>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

Q_LOGGING_CATEGORY(lcPinnedReader, "quelt.chat.pinned")

namespace quelt::chat {

namespace {

struct Unreadable {};
struct Failed {};
using Fetched = std::variant<matrix::MatrixEvent, Unreadable, Failed>;

// Never throws, so every fetch of a read can be awaited in order.
QCoro::Task<Fetched> fetch(std::shared_ptr<IPinnedRoom> room, QString roomId, QString eventId)
{
    try {
        auto event = co_await room->event(std::move(roomId), std::move(eventId));
        if (!event)
            co_return Fetched{Unreadable{}};
        co_return Fetched{std::move(*event)};
    } catch (...) {
        co_return Fetched{Failed{}};
    }
}

// Stands for a fetch not made because the read is over.
QCoro::Task<Fetched> skipped() { co_return Fetched{Failed{}}; }

QStringList reversed(QStringList ids)
{
    std::reverse(ids.begin(), ids.end());
    return ids;
}

} // namespace

PinnedEventsReader::PinnedEventsReader(std::shared_ptr<IPinnedRoom> room, QString roomId, QObject *parent)
    : QObject(parent), m_room(std::move(room)), m_roomId(std::move(roomId))
{
}

PinnedEventsReader::~PinnedEventsReader() { *m_alive = false; }

void PinnedEventsReader::setPinned(const QStringList &stored)
{
    const QStringList ids = reversed(stored);
    // Equal ids are skipped only after a successful read. A first call with an empty list
    // therefore still reads, sets m_hasRead and emits updated().
    if (ids == m_ids && m_hasRead && !m_failed)
        return;
    m_ids = ids;
    requestRead();
}

void PinnedEventsReader::refresh() { requestRead(); }

void PinnedEventsReader::requestRead()
{
    if (m_reading) {
        m_changed = true;
        return;
    }
    read(this, m_room, m_roomId, m_alive);
}

// Everything is taken by value because the coroutine may outlive the reader: the room and the flag
// stay valid after it, and `self` becomes null.
QCoro::Task<> PinnedEventsReader::read(QPointer<PinnedEventsReader> self, std::shared_ptr<IPinnedRoom> room,
                                       QString roomId, std::shared_ptr<bool> alive)
{
    self->m_reading = true;
    bool again = true;
    while (again) {
        again = false;
        // Cleared in the same uninterrupted stretch that copies the ids, so a change arriving at a
        // later await is noticed.
        self->m_changed = false;
        const QStringList ids = self->m_ids;
        // The requests run side by side, at most kParallelFetches at once
        // (a room may pin any number of ids), and are taken in order.
        const std::size_t total = std::size_t(ids.size());
        std::vector<std::optional<QCoro::Task<Fetched>>> fetches(total);
        for (std::size_t i = 0; i < std::min(total, kParallelFetches); ++i)
            fetches[i].emplace(fetch(room, roomId, ids.at(qsizetype(i))));
        QList<matrix::MatrixEvent> events;
        QStringList unavailable;
        bool failed = false;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            Fetched result = co_await *fetches[std::size_t(i)];
            fetches[std::size_t(i)].reset();
            // Taking result i opens the slot for i + 16. With 20 ids, 0 to 15 start at once and 16
            // starts when 0 is done. The slot is filled even when the read is over, because the
            // loop still awaits every index. The flag is tested before `self` is dereferenced.
            if (const std::size_t next = std::size_t(i) + kParallelFetches; next < total && *alive && !self->m_changed)
                fetches[next].emplace(fetch(room, roomId, ids.at(qsizetype(next))));
            else if (next < total)
                fetches[next].emplace(skipped());
            if (!*alive)
                continue; // the strip has gone; the remaining fetches just end
            if (self->m_changed)
                continue;
            if (std::holds_alternative<Failed>(result))
                failed = true;
            else if (std::holds_alternative<Unreadable>(result))
                unavailable << ids.at(i);
            else
                events << std::get<matrix::MatrixEvent>(std::move(result));
        }
        if (!*alive || !self)
            co_return;
        // Results for outdated ids are dropped and a new pass begins; this comes before the
        // failure check, so a failure in an outdated pass is not reported.
        if (self->m_changed) {
            again = true;
            continue;
        }
        if (failed) {
            self->m_failed = true;
            self->m_reading = false;
            qCInfo(lcPinnedReader) << "Reading the pinned events failed; read again at the next change";
            emit self->readFailed();
            co_return;
        }
        self->m_events = std::move(events);
        self->m_unavailable = std::move(unavailable);
        self->m_failed = false;
        self->m_hasRead = true;
    }
    // Cleared before the signal, so a slot that calls refresh() starts a new read instead of only
    // marking a change.
    self->m_reading = false;
    emit self->updated();
}

} // namespace quelt::chat
