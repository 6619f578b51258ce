#pragma once

#include "IPinnedRoom.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace quelt::chat {

// Reads a room's pinned events for the strip: the most recently pinned
// first. The events of one read are fetched in parallel and filled in
// order. When the ids change during a read, that read starts over with the
// newest ids, so one read at a time fills the lists. A read that fails for
// another reason than an unreadable id keeps what was shown, ends, and the
// next change (or refresh) reads again.
class PinnedEventsReader : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kParallelFetches = 16;

    PinnedEventsReader(std::shared_ptr<IPinnedRoom> room, QString roomId, QObject *parent = nullptr);
    ~PinnedEventsReader() override;

    // The room's pinned ids in stored order (the earliest pinned first).
    // Reads when they differ from the last ones taken, or after a failure.
    void setPinned(const QStringList &stored);
    // Reads the current ids again (the events may have changed).
    void refresh();

    // Display order: the most recently pinned first.
    const QStringList &ids() const { return m_ids; }
    const QList<matrix::MatrixEvent> &events() const { return m_events; }
    const QStringList &unavailableIds() const { return m_unavailable; }
    bool isReading() const { return m_reading; }
    // At least one read has filled the lists.
    bool hasRead() const { return m_hasRead; }
    // The last read failed; the next change reads again.
    bool hasFailed() const { return m_failed; }

signals:
    // The lists were filled by a finished read.
    void updated();
    void readFailed();

private:
    void requestRead();
    static QCoro::Task<> read(QPointer<PinnedEventsReader> self, std::shared_ptr<IPinnedRoom> room, QString roomId,
                              std::shared_ptr<bool> alive);

    std::shared_ptr<IPinnedRoom> m_room;
    QString m_roomId;
    QStringList m_ids;
    QList<matrix::MatrixEvent> m_events;
    QStringList m_unavailable;
    bool m_reading = false;
    bool m_changed = false;
    bool m_hasRead = false;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::chat
