#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {
class IMediaStorage;
}
namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::chat {

// What the pinned strip and list need of the room on the homeserver.
class IPinnedRoom {
public:
    virtual ~IPinnedRoom() = default;
    // A pinned event; nothing when the server does not know it or does not
    // let the user read it. Other failures (no connection, server errors)
    // are thrown.
    virtual QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString roomId, QString eventId) = 0;
    // The room's pinned ids as the server holds them now, stored order.
    virtual QCoro::Task<QStringList> currentPinned(QString roomId) = 0;
    virtual QCoro::Task<> writePinned(QString roomId, QStringList eventIds) = 0;
    // An image's thumbnail file when it is already at hand, and the fetch
    // (download, decrypt, keep) when it is not; nothing when it cannot be had.
    virtual std::optional<QString> cachedThumbnail(const matrix::MatrixEvent &) const { return std::nullopt; }
    virtual QCoro::Task<std::optional<QString>> thumbnail(matrix::MatrixEvent) { co_return std::nullopt; }
    // A member's display name in the room; empty when it has none.
    virtual QString memberName(const QString &, const QString &) const { return QString(); }
};

// The pinned room through the account's client; thumbnails through the
// attachment storage when one is given.
class ClientPinnedRoom final : public IPinnedRoom {
public:
    explicit ClientPinnedRoom(matrix::MatrixClient &client, std::shared_ptr<IMediaStorage> media = nullptr);
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString roomId, QString eventId) override;
    QCoro::Task<QStringList> currentPinned(QString roomId) override;
    QCoro::Task<> writePinned(QString roomId, QStringList eventIds) override;
    std::optional<QString> cachedThumbnail(const matrix::MatrixEvent &event) const override;
    QCoro::Task<std::optional<QString>> thumbnail(matrix::MatrixEvent event) override;
    QString memberName(const QString &roomId, const QString &userId) const override;

private:
    QPointer<matrix::MatrixClient> m_client;
    std::shared_ptr<IMediaStorage> m_media;
};

// Hands a conversation's pinned room to the strip's model in QML.
class PinnedRoomHandle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its conversation")
public:
    PinnedRoomHandle(std::shared_ptr<IPinnedRoom> room, QString roomId, QObject *parent = nullptr)
        : QObject(parent), m_room(std::move(room)), m_roomId(std::move(roomId))
    {
    }
    const std::shared_ptr<IPinnedRoom> &room() const { return m_room; }
    const QString &roomId() const { return m_roomId; }

private:
    std::shared_ptr<IPinnedRoom> m_room;
    QString m_roomId;
};

} // namespace quelt::chat
