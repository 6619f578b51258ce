#include "TimelineController.h"

#include "ITimelineSource.h"
#include "MatrixEventExtension.h"
#include "Timeline.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcTimeline, "quelt.chats.timeline")

namespace {

// The list may still read the old timeline until it has the new one.
void deleteLaterTimeline(matrix::Timeline *timeline)
{
    if (timeline)
        timeline->deleteLater();
}

QString optionalText(const std::optional<QString> &text) { return text ? *text : QStringLiteral("null"); }

} // namespace

QString toString(TimeLineUpdateDirection direction)
{
    switch (direction) {
    case TimeLineUpdateDirection::prev:
        return QStringLiteral("TimeLineUpdateDirection.prev");
    case TimeLineUpdateDirection::next:
        return QStringLiteral("TimeLineUpdateDirection.next");
    case TimeLineUpdateDirection::all:
        break;
    }
    return QStringLiteral("TimeLineUpdateDirection.all");
}

QString toString(const TimeLineData &data)
{
    struct Printer {
        QString operator()(const InitTimeLineData &d) const
        {
            return QStringLiteral("TimeLineData.init(eventContextId: ") + optionalText(d.eventContextId) + ')';
        }
        QString operator()(const CreateTimeLineData &d) const
        {
            return QStringLiteral("TimeLineData.create(timeline: ") +
                   (d.timeline ? d.timeline->roomId() : QStringLiteral("null")) + ')';
        }
        QString operator()(const TimeLineInsertData &d) const
        {
            return QStringLiteral("TimeLineData.insert(event: ") + d.event.eventId + ')';
        }
        QString operator()(const TimeLineChangeData &d) const
        {
            return QStringLiteral("TimeLineData.change(index: %1)").arg(d.index);
        }
        QString operator()(const TimeLineRemoveData &d) const
        {
            return QStringLiteral("TimeLineData.remove(index: %1)").arg(d.index);
        }
        QString operator()(const TimeLineRefreshData &) const { return QStringLiteral("TimeLineData.refresh()"); }
        QString operator()(const TimeLineNewMessageData &) const { return QStringLiteral("TimeLineData.newMessage()"); }
        QString operator()(const TimeLineUpdateDataStart &d) const
        {
            return QStringLiteral("TimeLineData.updateStart(direction: ") + toString(d.direction) + ')';
        }
        QString operator()(const TimeLineUpdateData &d) const
        {
            return QStringLiteral("TimeLineData.update(direction: ") + toString(d.direction) + ')';
        }
    };
    return std::visit(Printer{}, data);
}

TimelineController::TimelineController(std::shared_ptr<ITimelineSource> source, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_timeline(nullptr, &deleteLaterTimeline)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_lifecycleConnection = connect(app, &QGuiApplication::applicationStateChanged, this,
                                        &TimelineController::onApplicationStateChanged);
    }
}

TimelineController::~TimelineController()
{
    *m_alive = false;
    if (m_timeline)
        silence(m_timeline.get());
}

void TimelineController::push(const TimeLineData &data)
{
    m_last = data;
    emit timelineData(data);
}

void TimelineController::jumpTo(const QString &eventId)
{
    // Set and cleared at once, so the same event can be asked for again.
    m_goToEventId = eventId;
    emit goToEventIdChanged();
    m_goToEventId.reset();
    emit goToEventIdChanged();
}

void TimelineController::setUpdatedEvent(const matrix::MatrixEvent &event)
{
    m_updatedEvent = event;
    emit updatedEventChanged();
}

void TimelineController::silence(matrix::Timeline *timeline)
{
    timeline->cancelSubscriptions();
    disconnect(timeline, nullptr, this, nullptr);
}

void TimelineController::connectTimeline(matrix::Timeline *timeline)
{
    connect(timeline, &matrix::Timeline::updated, this, [this, timeline] {
        if (m_disposed || timeline != m_timeline.get() || timeline->isRequestingHistory())
            return;
        setReadMarker();
        // Not a page the list asked for: a gap in the syncs replaced the
        // window. The list takes the new one whole, or it would go on showing
        // what it held before (messages deleted meanwhile among them) and
        // none of what came.
        if (m_initComplete && !timeline->isRequestingFuture())
            push(CreateTimeLineData{timeline});
        emit timelineUpdated();
    });
    connect(timeline, &matrix::Timeline::changed, this, [this, timeline](int index) {
        if (m_initComplete && timeline == m_timeline.get() && index < timeline->size())
            push(TimeLineChangeData{index});
    });
    connect(timeline, &matrix::Timeline::inserted, this, [this, timeline](int index) {
        if (m_initComplete && timeline == m_timeline.get() && index < timeline->size()) {
            push(TimeLineInsertData{*timeline->events().at(index).event});
            // A new event of the view may move the marker.
            setReadMarker();
        }
    });
    connect(timeline, &matrix::Timeline::removed, this, [this, timeline](int index) {
        if (m_initComplete && timeline == m_timeline.get())
            push(TimeLineRemoveData{index});
    });
}

QCoro::Task<> TimelineController::initTimeline(QString roomId, std::optional<QString> threadEventId,
                                               std::optional<QString> eventContextId)
{
    if (m_disposed)
        co_return;
    auto alive = m_alive;
    auto source = m_source;
    const quint64 generation = ++m_openGeneration;
    m_roomId = roomId;
    m_threadEventId = threadEventId;
    push(InitTimeLineData{eventContextId});
    if (m_timeline)
        silence(m_timeline.get());

    auto opened = co_await source->openTimeline(roomId, eventContextId);
    if (!*alive)
        co_return;
    // A later open or a disposal took over: this timeline is not shown.
    if (m_disposed || generation != m_openGeneration) {
        if (opened)
            opened->cancelSubscriptions();
        co_return;
    }
    m_timeline = std::unique_ptr<matrix::Timeline, void (*)(matrix::Timeline *)>(opened.release(),
                                                                                  &deleteLaterTimeline);
    connectTimeline(m_timeline.get());
    emit timelineOpened();
    QList<matrix::MatrixEvent> undecryptable;
    for (const auto &item : m_timeline->events())
        if (MatrixEventExtension::isEncrypted(*item.event))
            undecryptable << *item.event;
    if (!undecryptable.isEmpty())
        source->requestRoomKeys(undecryptable);
    setReadMarker();
    if (m_initComplete)
        push(CreateTimeLineData{m_timeline.get()});

    disconnect(m_syncConnection);
    m_syncConnection = connect(source.get(), &ITimelineSource::roomSynced, this, [this](const QString &synced) {
        if (!m_disposed && m_initComplete && synced == m_roomId)
            push(TimeLineRefreshData{});
    });
}

void TimelineController::timelineStateInitComplete()
{
    if (m_disposed || !m_timeline)
        return;
    push(CreateTimeLineData{m_timeline.get()});
    m_initComplete = true;
    qCDebug(lcTimeline) << "timelineStateInitComplete";
}

void TimelineController::onApplicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    if (m_active)
        setReadMarker();
}

void TimelineController::setReadMarker()
{
    if (m_disposed || m_readMarkerInFlight || !m_active || m_roomId.isEmpty())
        return;
    if (!m_source->hasNewMessages(m_roomId) && m_source->notificationCount(m_roomId) <= 0)
        return;
    if (!m_timeline || m_timeline->size() == 0)
        return;
    // The newest event of this view that came back from the server. Events
    // of other views are passed over, so a trailing thread reply cannot keep
    // the main timeline's badge.
    const matrix::TimelineEvent *target = nullptr;
    for (const auto &item : m_timeline->events()) {
        if (item.status != matrix::EventStatus::Synced)
            continue;
        const bool ofThisView = m_threadEventId ? MatrixEventExtension::isFromThread(*item.event, *m_threadEventId)
                                                : MatrixEventExtension::isNotFromThread(*item.event);
        if (ofThisView) {
            target = &item;
            break;
        }
    }
    if (!target || target->eventId() == m_marked)
        return;
    sendReadMarker(m_roomId, target->eventId(), m_threadEventId.value_or(QString()));
}

QCoro::Task<> TimelineController::sendReadMarker(QString roomId, QString eventId, QString threadId)
{
    auto alive = m_alive;
    auto source = m_source;
    m_readMarkerInFlight = true;
    try {
        co_await source->setReadMarker(roomId, eventId, threadId);
        if (*alive)
            m_marked = eventId;
    } catch (const std::exception &error) {
        qCDebug(lcTimeline) << "Set read marker error:" << error.what();
    }
    if (*alive)
        m_readMarkerInFlight = false;
}

void TimelineController::dispose()
{
    if (m_disposed)
        return;
    qCDebug(lcTimeline) << "timeline dispose";
    m_disposed = true;
    disconnect(m_syncConnection);
    disconnect(m_lifecycleConnection);
    if (m_timeline)
        silence(m_timeline.get());
}

} // namespace quelt
