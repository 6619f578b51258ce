/*
 * Reads a room's pinned events, ids and thumbnails through the account's client and writes the ids
 * back. An event is found first, then its edits are fetched and decrypted, and the newest valid
 * edit replaces its content. The client is held weakly and may go away while a request is awaited,
 * so it is checked again before each use. Failed edits or thumbnails only cost that extra, while a
 * failed event lookup is sorted into unreadable or thrown.
 */
#include "IPinnedRoom.h"

#include "IMediaStorage.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "Room.h"

#include <QJsonArray>

namespace quelt::chat {

namespace {


// The Network kind matters: event() passes it on as an error that may pass instead of reporting
// the message as unreadable.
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

namespace {

// The message as its sender last edited it: the newest "m.replace" by the
// same sender puts its "m.new_content" in place of the content.
matrix::MatrixEvent displayForm(matrix::MatrixEvent original, const QList<matrix::MatrixEvent> &relations)
{
    const matrix::MatrixEvent *latest = nullptr;
    for (const auto &edit : relations) {
        // An edit counts only from the original's own sender, so another member cannot change what
        // the pinned message shows.
        if (edit.sender != original.sender || !edit.content.value(QLatin1String("m.new_content")).isObject())
            continue;
        const QJsonObject relates = edit.content.value(QLatin1String("m.relates_to")).toObject();
        if (relates.value(QLatin1String("rel_type")).toString() != QLatin1String("m.replace") ||
            relates.value(QLatin1String("event_id")).toString() != original.eventId)
            continue;
        // The order of the list does not matter: with times 100, 300, 200 the edit at 300 wins. On
        // equal times the one listed first stays.
        if (!latest || edit.originServerTs > latest->originServerTs)
            latest = &edit;
    }
    if (latest)
        original.content = latest->content.value(QLatin1String("m.new_content")).toObject();
    return original;
}

QCoro::Task<QList<matrix::MatrixEvent>> edits(QPointer<matrix::MatrixClient> client, QString roomId, QString eventId)
{
    try {
        matrix::RelationsQuery query;
        query.relType = QStringLiteral("m.replace");
        auto page = co_await alive(client).getRelations(roomId, eventId, query);
        // Decrypted before displayForm looks at the edits, since it reads both the relation and
        // the new content from the event's content.
        co_return co_await alive(client).decryptEvents(std::move(page.chunk));
    } catch (...) {
        co_return QList<matrix::MatrixEvent>(); // shown as first sent
    }
}

} // namespace

QCoro::Task<std::optional<matrix::MatrixEvent>> ClientPinnedRoom::event(QString roomId, QString eventId)
{
    try {
        auto found = co_await alive(m_client).findEvent(roomId, eventId);
        if (!found)
            co_return std::nullopt;
        // edits() turns its own failures into an empty list, so the original content is kept and
        // the handler below sees only errors of the lookup itself.
        const auto relations = co_await edits(m_client, roomId, eventId);
        co_return displayForm(std::move(*found), relations);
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

QString ClientPinnedRoom::memberName(const QString &roomId, const QString &userId) const
{
    // A lost client or an unknown room gives an empty name here, not an exception, because this is
    // a plain lookup without a request.
    const matrix::Room *room = m_client ? m_client->room(roomId) : nullptr;
    return room ? room->memberDisplayName(userId) : QString();
}

QCoro::Task<QStringList> ClientPinnedRoom::currentPinned(QString roomId)
{
    co_return co_await alive(m_client).readPinnedEvents(roomId);
}

QCoro::Task<> ClientPinnedRoom::writePinned(QString roomId, QStringList eventIds)
{
    co_await alive(m_client).setPinnedEvents(roomId, eventIds);
}

} // namespace quelt::chat
