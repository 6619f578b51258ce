#pragma once

#include "TimeLineData.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace quelt::matrix {
class Timeline;
}

namespace quelt {

class ITimelineSource;

// The timeline half of a conversation screen: opens the room's timeline
// (around an event, or for one thread), turns its callbacks and the room's
// syncs into TimeLineData records for the message list, and moves the read
// marker while the window is in front.
//
// The list receives CreateTimeLineData once it reports that it listens
// (timelineStateInitComplete), and again whenever a gap in the syncs replaces
// the window; callbacks before that are dropped, since the list reads the
// whole window then. A reopen silences the old timeline
// before asking for the new one; the old object is deleted only after the
// list has the new one. At most one read-marker request is in flight, and it
// goes to the newest synced event of this view (a thread view's thread, or
// the main timeline without thread events).
class TimelineController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(QString goToEventId READ goToEventId NOTIFY goToEventIdChanged)
public:
    // Follows the application's state from here on (when there is a GUI
    // application).
    explicit TimelineController(std::shared_ptr<ITimelineSource> source, QObject *parent = nullptr);
    ~TimelineController() override;

    // Opens (or reopens) the room's timeline; returns once it is open and
    // the room's syncs are followed. Failures to open reach the caller.
    QCoro::Task<> initTimeline(QString roomId, std::optional<QString> threadEventId = std::nullopt,
                               std::optional<QString> eventContextId = std::nullopt);
    // The message list has started and listens.
    Q_INVOKABLE void timelineStateInitComplete();
    // Sets the read marker when the window is in front and there is
    // something new; called by the controller itself.
    void setReadMarker();
    // Records the message list and the composer push through the same channel.
    void push(const TimeLineData &data);
    // Scrolls the list to an event of the window; the same id may be asked again.
    Q_INVOKABLE void jumpTo(const QString &eventId);
    // The host hands over the event the message list reported as updated;
    // the list refreshes that event's item.
    void setUpdatedEvent(const matrix::MatrixEvent &event);
    const std::optional<matrix::MatrixEvent> &updatedEvent() const { return m_updatedEvent; }
    void dispose();

    matrix::Timeline *timeline() const { return m_timeline.get(); }
    const QString &roomId() const { return m_roomId; }
    const std::optional<QString> &threadEventId() const { return m_threadEventId; }
    // The last record pushed.
    const std::optional<TimeLineData> &lastTimelineData() const { return m_last; }
    bool isActive() const { return m_active; }
    bool isTimelineStateInitComplete() const { return m_initComplete; }
    bool isReadMarkerRequestInFlight() const { return m_readMarkerInFlight; }
    QString goToEventId() const { return m_goToEventId.value_or(QString()); }
    bool isDisposed() const { return m_disposed; }

    // The application came to the front (or left it).
    void onApplicationStateChanged(Qt::ApplicationState state);

signals:
    void timelineData(const quelt::TimeLineData &data);
    // The timeline changed as a whole (a page, a gap); the host redraws.
    void timelineUpdated();
    // A timeline is open now (the host shows the message list).
    void timelineOpened();
    void activeChanged();
    void goToEventIdChanged();
    void updatedEventChanged();

private:
    void connectTimeline(matrix::Timeline *timeline);
    void silence(matrix::Timeline *timeline);
    QCoro::Task<> sendReadMarker(QString roomId, QString eventId, QString threadId);

    std::shared_ptr<ITimelineSource> m_source;
    std::unique_ptr<matrix::Timeline, void (*)(matrix::Timeline *)> m_timeline;
    QString m_roomId;
    std::optional<QString> m_threadEventId;
    std::optional<TimeLineData> m_last;
    std::optional<QString> m_goToEventId;
    std::optional<matrix::MatrixEvent> m_updatedEvent;
    bool m_active = true;
    bool m_initComplete = false;
    bool m_readMarkerInFlight = false;
    // The event the marker was last moved to; not asked for again.
    QString m_marked;
    bool m_disposed = false;
    quint64 m_openGeneration = 0;
    QMetaObject::Connection m_syncConnection;
    QMetaObject::Connection m_lifecycleConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
