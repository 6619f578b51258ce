#pragma once

#include "ITimelineSource.h"

#include <QPointer>

#include <memory>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class TimelineReadAhead;

// The account's client as a conversation's timeline source. With a
// `readAhead`, a room's newest page opened there as the conversation was
// asked for is taken instead of being read again.
class ClientTimelineSource final : public ITimelineSource {
    Q_OBJECT
public:
    explicit ClientTimelineSource(matrix::MatrixClient &client, std::shared_ptr<TimelineReadAhead> readAhead = nullptr,
                                  QObject *parent = nullptr);

    QCoro::Task<std::unique_ptr<matrix::Timeline>> openTimeline(QString roomId,
                                                                std::optional<QString> aroundEventId) override;
    QCoro::Task<> setReadMarker(QString roomId, QString eventId, QString threadId) override;
    qint64 notificationCount(const QString &roomId) const override;
    bool hasNewMessages(const QString &roomId) const override;
    void requestRoomKeys(const QList<matrix::MatrixEvent> &undecryptable) override;

private:
    matrix::MatrixClient &client() const;

    QPointer<matrix::MatrixClient> m_client;
    std::shared_ptr<TimelineReadAhead> m_readAhead;
};

} // namespace quelt
