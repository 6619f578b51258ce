#include "ClientMessageListRoom.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "MessageDecryptRepository.h"
#include "Room.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcListRoom, "quelt.chat.messagelist")

namespace {


matrix::MatrixClient &alive(const QPointer<matrix::MatrixClient> &client)
{
    if (!client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::InvalidArgument, QStringLiteral("signed out"));
    return *client;
}

} // namespace

ClientMessageListRoom::ClientMessageListRoom(matrix::MatrixClient &client) : m_client(&client) {}

QCoro::Task<QString> ClientMessageListRoom::sendReaction(QString roomId, QString eventId, QString key)
{
    co_return co_await alive(m_client).sendReaction(roomId, eventId, key);
}

QCoro::Task<QString> ClientMessageListRoom::redact(QString roomId, QString eventId, QString reason)
{
    co_return co_await alive(m_client).redactEvent(roomId, eventId, reason);
}

QCoro::Task<QStringList> ClientMessageListRoom::pinnedEvents(QString roomId)
{
    co_return co_await alive(m_client).readPinnedEvents(roomId);
}

QCoro::Task<> ClientMessageListRoom::setPinnedEvents(QString roomId, QStringList eventIds)
{
    co_await alive(m_client).setPinnedEvents(roomId, eventIds);
}

QCoro::Task<std::optional<QString>> ClientMessageListRoom::firstEventId(QString roomId,
                                                                     std::optional<QString> threadRootId)
{
    try {
        auto &client = alive(m_client);
        if (!threadRootId) {
            const auto page = co_await client.getRoomMessages(roomId, QString(), matrix::Direction::Forward, 1);
            if (!page.chunk.isEmpty())
                co_return page.chunk.first().eventId;
            co_return std::nullopt;
        }
        matrix::RelationsQuery query;
        query.relType = QStringLiteral("m.thread");
        query.dir = matrix::Direction::Forward;
        query.limit = 1;
        const auto relations = co_await client.getRelations(roomId, *threadRootId, query);
        if (!relations.chunk.isEmpty())
            co_return relations.chunk.first().eventId;
    } catch (const std::exception &error) {
        qCDebug(lcListRoom) << "first event:" << error.what();
    }
    co_return std::nullopt;
}

bool ClientMessageListRoom::canRedact(const QString &roomId, const QString &sender) const
{
    if (!m_client)
        return false;
    const auto *room = m_client->room(roomId);
    if (!room)
        return false;
    if (sender == m_client->userId())
        return true;
    const auto levels = room->powerLevels();
    return levels.userLevel(m_client->userId()) >= levels.redact;
}

RepositoryDecryptRequests::RepositoryDecryptRequests(std::shared_ptr<MessageDecryptRepository> repository)
    : m_repository(std::move(repository))
{
}

void RepositoryDecryptRequests::decryptByAnother(const matrix::MatrixEvent &event)
{
    auto request = [](std::shared_ptr<MessageDecryptRepository> repository,
                      matrix::MatrixEvent event) -> QCoro::Task<> {
        try {
            co_await repository->decryptByAnother(event);
        } catch (const std::exception &error) {
            qCDebug(lcListRoom) << "key request failed:" << error.what();
        }
    };
    if (m_repository)
        request(m_repository, event);
}

} // namespace quelt
