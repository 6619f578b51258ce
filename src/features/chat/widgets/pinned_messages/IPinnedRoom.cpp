#include "IPinnedRoom.h"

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

ClientPinnedRoom::ClientPinnedRoom(matrix::MatrixClient &client) : m_client(&client) {}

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
