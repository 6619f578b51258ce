#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace quelt::matrix {
class MatrixClient;
class Timeline;
} // namespace quelt::matrix

namespace quelt {

// A conversation's timeline opened as its route is pushed, before the
// conversation screen's objects are made: the newest stored page is read on
// the store's worker while the interface thread builds the screen, and the
// screen's timeline source takes the opened timeline instead of reading the
// same page after it.
//
// It opens exactly what the source would open for the room (the newest
// stored page, no event to open around) and follows the room's syncs from
// the same moment on, so a timeline taken from here holds what one opened
// on taking would. One room at a time: starting another drops what was
// opened for the first and not taken; a room's timeline is handed out once,
// and only for that room. An open that fails hands out nothing: the taker
// opens the timeline itself, as it would have without this.
//
// Lives on the interface thread, in the signed-in scope.
class TimelineReadAhead final : public QObject {
    Q_OBJECT
public:
    using OpenedTimeline = QCoro::Task<std::unique_ptr<matrix::Timeline>>;

    explicit TimelineReadAhead(matrix::MatrixClient &client, QObject *parent = nullptr);
    ~TimelineReadAhead() override;

    // Starts opening the room's timeline, when the user is a member of the
    // room (the timeline of a room being joined is read once the join's
    // sync is stored).
    void start(const QString &roomId);
    // The open started for this room, on its way or done; nothing when none
    // was started for it or it was handed out or dropped. Awaiting it gives
    // the timeline, or null when the open failed.
    std::optional<OpenedTimeline> take(const QString &roomId);
    // Drops what was opened for this room and not taken (its conversation
    // closed without opening its timeline).
    void drop(const QString &roomId);
    // The room whose open is held, empty when none.
    const QString &heldRoomId() const { return m_roomId; }

private:
    static OpenedTimeline open(QPointer<matrix::MatrixClient> client, QString roomId);

    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
    std::optional<OpenedTimeline> m_opened;
};

} // namespace quelt
