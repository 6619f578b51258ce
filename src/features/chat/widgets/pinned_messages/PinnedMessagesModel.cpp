#include "PinnedMessagesModel.h"

#include "PinnedEventsReader.h"
#include "PinnedMessages.h"

#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcPinnedModel, "quelt.chat.pinned.model")

namespace quelt::chat {

PinnedMessagesModel::PinnedMessagesModel(QObject *parent) : QObject(parent) {}

PinnedMessagesModel::~PinnedMessagesModel() = default;

void PinnedMessagesModel::setHandle(PinnedRoomHandle *handle)
{
    if (m_handle == handle)
        return;
    m_handle = handle;
    if (handle)
        setRoom(handle->room(), handle->roomId());
    emit handleChanged();
}

void PinnedMessagesModel::setRoom(std::shared_ptr<IPinnedRoom> room, const QString &roomId)
{
    m_room = std::move(room);
    m_roomId = roomId;
    m_reader = m_room ? std::make_unique<PinnedEventsReader>(m_room, m_roomId) : nullptr;
    if (!m_reader)
        return;
    connect(m_reader.get(), &PinnedEventsReader::updated, this, &PinnedMessagesModel::rebuildPages);
    m_reader->setPinned(m_pinned);
}

void PinnedMessagesModel::setPinnedIds(const QStringList &ids)
{
    if (ids == m_pinned && m_reader && !m_reader->hasFailed())
        return;
    m_pinned = ids;
    if (m_reader)
        m_reader->setPinned(ids);
    emit pinnedIdsChanged();
}

void PinnedMessagesModel::setCanModify(bool value)
{
    if (m_canModify == value)
        return;
    m_canModify = value;
    emit canModifyChanged();
    emit pagesChanged();
}

int PinnedMessagesModel::readableCount() const { return m_reader ? int(m_reader->events().size()) : 0; }

void PinnedMessagesModel::setCurrentIndex(int index)
{
    if (index == m_current || index < 0)
        return;
    m_current = index;
    emit currentIndexChanged();
}

QString PinnedMessagesModel::action() const
{
    if (!m_reader || !m_reader->hasRead())
        return QStringLiteral("none");
    const int pins = count();
    if (pins >= 2)
        return QStringLiteral("list");
    if (pins == 1 && m_canModify)
        return QStringLiteral("unpin");
    return QStringLiteral("none");
}

double PinnedMessagesModel::indicatorBarHeight() const { return PinCountIndicator::barHeight(count()); }

double PinnedMessagesModel::indicatorBottom() const { return PinCountIndicator::columnBottom(count(), m_current); }

void PinnedMessagesModel::rebuildPages()
{
    QVariantList pages;
    int index = 0;
    // The name, else the whole id.
    const auto senderName = [this](const QString &userId) {
        const QString name = m_room->memberName(m_roomId, userId);
        return name.isEmpty() ? userId : name;
    };
    const auto title = [&index] { return index + 1; };
    for (const auto &event : m_reader->events()) {
        const PinnedPageKind kind = pinnedPageKind(event);
        QString thumbnail;
        if (kind == PinnedPageKind::image) {
            if (m_thumbnails.contains(event.eventId))
                thumbnail = m_thumbnails.value(event.eventId);
            else if (const auto path = m_room->cachedThumbnail(event))
                thumbnail = QUrl::fromLocalFile(*path).toString();
            else if (!m_thumbnailsAsked.contains(event.eventId)) {
                m_thumbnailsAsked.insert(event.eventId);
                fetchThumbnail(this, m_room, event);
            }
        }
        pages << QVariantMap{{QStringLiteral("index"), index},
                             {QStringLiteral("thumbnail"), thumbnail},
                             {QStringLiteral("number"), title()},
                             {QStringLiteral("kind"), toString(kind)},
                             {QStringLiteral("text"), event.content.value(QLatin1String("body")).toString()},
                             {QStringLiteral("eventId"), event.eventId},
                             {QStringLiteral("sender"), event.sender},
                             {QStringLiteral("senderName"), senderName(event.sender)},
                             {QStringLiteral("time"), event.originServerTs},
                             {QStringLiteral("unavailable"), false}};
        ++index;
    }
    for (const auto &id : m_reader->unavailableIds()) {
        pages << QVariantMap{{QStringLiteral("index"), index},
                             {QStringLiteral("number"), title()},
                             {QStringLiteral("kind"), toString(PinnedPageKind::unavailable)},
                             {QStringLiteral("thumbnail"), QString()},
                             {QStringLiteral("text"), QString()},
                             {QStringLiteral("eventId"), id},
                             {QStringLiteral("sender"), QString()},
                             {QStringLiteral("senderName"), QString()},
                             {QStringLiteral("time"), qint64(0)},
                             {QStringLiteral("unavailable"), true}};
        ++index;
    }
    m_pages = std::move(pages);
    emit pagesChanged();
    // The index is kept even when the list shrank below it.
    emit currentIndexChanged();
}

QCoro::Task<> PinnedMessagesModel::fetchThumbnail(QPointer<PinnedMessagesModel> self, std::shared_ptr<IPinnedRoom> room,
                                                  matrix::MatrixEvent event)
{
    const QString eventId = event.eventId;
    const auto path = co_await room->thumbnail(std::move(event));
    if (!self || !path)
        co_return;
    self->m_thumbnails.insert(eventId, QUrl::fromLocalFile(*path).toString());
    // Shown if its page is still there.
    QVariantList pages = self->m_pages;
    for (auto &page : pages) {
        QVariantMap map = page.toMap();
        if (map.value(QStringLiteral("eventId")).toString() != eventId)
            continue;
        map.insert(QStringLiteral("thumbnail"), QUrl::fromLocalFile(*path).toString());
        page = map;
        self->m_pages = pages;
        emit self->pagesChanged();
        co_return;
    }
}

void PinnedMessagesModel::tap(int page)
{
    const int readable = readableCount();
    if (page < 0 || page >= readable)
        return;
    const QString eventId = m_reader->events().at(page).eventId;
    setCurrentIndex(nextPinnedPage(page, readable, m_current));
    emit goToEvent(eventId);
}

void PinnedMessagesModel::refresh()
{
    if (m_reader)
        m_reader->refresh();
}

void PinnedMessagesModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void PinnedMessagesModel::unpinSingle()
{
    if (!m_room || m_busy || m_pinned.size() != 1)
        return;
    setBusy(true);
    write(this, m_room, m_roomId, std::nullopt, true, m_pinned.first());
}

void PinnedMessagesModel::unpin(const QString &eventId)
{
    if (!m_room || !m_reader || m_busy)
        return;
    for (const auto &event : m_reader->events()) {
        if (event.eventId == eventId) {
            setBusy(true);
            write(this, m_room, m_roomId, event, false, eventId);
            return;
        }
    }
}

void PinnedMessagesModel::unpinAll()
{
    if (!m_room || m_busy)
        return;
    setBusy(true);
    write(this, m_room, m_roomId, std::nullopt, false, QString());
}

QCoro::Task<> PinnedMessagesModel::write(QPointer<PinnedMessagesModel> self, std::shared_ptr<IPinnedRoom> room,
                                         QString roomId, std::optional<matrix::MatrixEvent> event, bool single,
                                         QString eventId)
{
    enum class Outcome { written, skipped, failed };
    Outcome outcome = Outcome::failed;
    try {
        // What the room holds now, not what this view last saw.
        const QStringList current = co_await room->currentPinned(roomId);
        QStringList next;
        if (event)
            next = withoutPinOf(current, *event);
        // Someone pinned more meanwhile: the single unpin leaves them.
        if (single && current.size() != 1) {
            outcome = Outcome::skipped;
        } else {
            co_await room->writePinned(roomId, next);
            outcome = Outcome::written;
        }
    } catch (...) {
        qCWarning(lcPinnedModel) << "Writing the pinned list failed";
    }
    if (!self)
        co_return;
    self->setBusy(false);
    if (outcome == Outcome::written)
        emit self->unpinned(eventId);
    else if (outcome == Outcome::failed)
        emit self->unpinFailed();
}

QString PinnedMessagesModel::dateAbove(int page) const
{
    const int readable = readableCount();
    if (page < 0 || page + 1 >= readable)
        return QString();
    const qint64 lower = m_reader->events().at(page).originServerTs;
    const qint64 upper = m_reader->events().at(page + 1).originServerTs;
    if (!pinnedItemsOnDifferentDays(lower, upper))
        return QString();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(lower).date(), QStringLiteral("MMM d"));
}

} // namespace quelt::chat
