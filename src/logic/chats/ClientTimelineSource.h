#pragma once

#include "ITimelineSource.h"

#include <QPointer>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class ClientTimelineSource final : public ITimelineSource {
    Q_OBJECT
public:
    explicit ClientTimelineSource(matrix::MatrixClient &client, QObject *parent = nullptr);

    QCoro::Task<std::unique_ptr<matrix::Timeline>> openTimeline(QString roomId,
                                                                std::optional<QString> aroundEventId) override;
    QCoro::Task<> setReadMarker(QString roomId, QString eventId, QString threadId) override;
    qint64 notificationCount(const QString &roomId) const override;
    bool hasNewMessages(const QString &roomId) const override;
    void requestRoomKeys(const QList<matrix::MatrixEvent> &undecryptable) override;

private:
    matrix::MatrixClient &client() const;

    QPointer<matrix::MatrixClient> m_client;
};

} // namespace quelt
