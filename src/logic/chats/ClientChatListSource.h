#pragma once

#include "IChatListSource.h"

#include <QPointer>

#include <memory>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class ClientEventDecryption;
class ClientRoomEventSource;

// The chat list's view of one client. Events come as the client gives them:
// decrypted where it holds the keys, else marked as encrypted.
class ClientChatListSource final : public IChatListSource {
    Q_OBJECT
public:
    explicit ClientChatListSource(matrix::MatrixClient &client, QObject *parent = nullptr);
    ~ClientChatListSource() override;

    QString userId() const override;
    QList<const matrix::Room *> rooms() const override;
    void setShowSystemEvents(bool show) override;
    bool setShownTime(const QString &roomId, std::optional<qint64> msecs) override;
    const matrix::Room *room(const QString &roomId) const override;
    QString directChatPartner(const QString &roomId) const override;
    bool isRoomMuted(const QString &roomId) const override;
    bool isJoining(const QString &roomId) const override;
    QString thumbnailUrl(const QString &mxcUri, int side) const override;
    QCoro::Task<QList<matrix::MatrixEvent>> storedEvents(QString roomId, int offset, int limit) override;
    QCoro::Task<std::optional<matrix::MatrixEvent>> loadEvent(QString roomId, QString eventId) override;
    QCoro::Task<QList<matrix::MatrixEvent>> unreadMessages(QString roomId) override;
    QCoro::Task<QHash<QString, QString>> roomNotes(QString key) override;
    QCoro::Task<> saveRoomNotes(QString key, QHash<QString, QString> notes) override;
    // The client's decryption path; null while the client has no end-to-end
    // encryption.
    IEventDecryption *decryption() override;

private:
    matrix::MatrixClient &client() const;

    QPointer<matrix::MatrixClient> m_client;
    bool m_showSystemEvents = false;
    // Room id -> the time of the event its row shows from outside its window.
    QHash<QString, qint64> m_shownTimes;
    std::unique_ptr<ClientRoomEventSource> m_events;
    std::unique_ptr<ClientEventDecryption> m_decryption;
};

} // namespace quelt
