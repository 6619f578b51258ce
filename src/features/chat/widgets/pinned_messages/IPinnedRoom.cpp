#include "IPinnedRoom.h"

#include "IMediaStorage.h"
#include "MatrixClient.h"
#include "MatrixException.h"

#include <QJsonArray>

namespace quelt::chat {

namespace {

const QString kPinnedType = QStringLiteral("m.room.pinned_events");

matrix::MatrixClient &alive(const QPointer<matrix::MatrixClient> &client)
{
    if (!client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::Network, QStringLiteral("client gone"));
    return *client;
}

} // namespace

ClientPinnedRoom::ClientPinnedRoom(matrix::MatrixClient &client, std::shared_ptr<IMediaStorage> media)
    : m_client(&client), m_media(std::move(media))
{
}

std::optional<QString> ClientPinnedRoom::cachedThumbnail(const matrix::MatrixEvent &event) const
{
    return m_media ? m_media->getMatrixEventAttachmentFromMemory(event, true) : std::nullopt;
}

QCoro::Task<std::optional<QString>> ClientPinnedRoom::thumbnail(matrix::MatrixEvent event)
{
    if (!m_media)
        co_return std::nullopt;
    // The storage keeps its own reference for the fetch's life.
    const std::shared_ptr<IMediaStorage> media = m_media;
    try {
        co_return co_await media->getMatrixEventAttachment(std::move(event), true);
    } catch (...) {
        co_return std::nullopt; // the file glyph stays
    }
}

QCoro::Task<std::optional<matrix::MatrixEvent>> ClientPinnedRoom::event(QString roomId, QString eventId)
{
    try {
        co_return co_await alive(m_client).findEvent(roomId, eventId);
    } catch (const matrix::MatrixException &error) {
        // An id the server refuses outright (malformed, not visible to the
        // user) is as unreadable as an unknown one; anything else may pass.
        const int status = error.httpStatus();
        if (error.kind() == matrix::MatrixException::Kind::InvalidArgument ||
            (error.kind() == matrix::MatrixException::Kind::Server && (status == 400 || status == 403 || status == 404)))
            co_return std::nullopt;
        throw;
    }
}

QCoro::Task<QStringList> ClientPinnedRoom::currentPinned(QString roomId)
{
    QJsonObject content;
    try {
        content = co_await alive(m_client).getRoomState(roomId, kPinnedType);
    } catch (const matrix::MatrixException &error) {
        // A room that never pinned anything has no such state.
        if (error.errcode() != QLatin1String("M_NOT_FOUND"))
            throw;
    }
    QStringList pinned;
    for (const auto &value : content.value(QLatin1String("pinned")).toArray())
        if (value.isString())
            pinned << value.toString();
    co_return pinned;
}

QCoro::Task<> ClientPinnedRoom::writePinned(QString roomId, QStringList eventIds)
{
    QJsonObject content;
    content.insert(QLatin1String("pinned"), QJsonArray::fromStringList(eventIds));
    co_await alive(m_client).setRoomState(roomId, kPinnedType, QString(), content);
}

} // namespace quelt::chat
