#include "ClientRoomEventSource.h"

#include "MatrixClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace quelt {

using matrix::MatrixEvent;
using matrix::MatrixException;

ClientRoomEventSource::ClientRoomEventSource(matrix::MatrixClient &client) : m_client(&client) {}

matrix::MatrixClient &ClientRoomEventSource::signedInClient() const
{
    if (!m_client || !m_client->isLoggedIn())
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("no signed-in client"));
    return *m_client;
}

QCoro::Task<RelationsPage> ClientRoomEventSource::relations(QString roomId, QString eventId, QString relType,
                                                            int limit, bool recurse)
{
    matrix::RelationsQuery query;
    query.relType = relType;
    query.limit = limit;
    query.recurse = recurse;
    auto page = co_await signedInClient().getRelations(roomId, eventId, query);
    co_return RelationsPage{std::move(page.chunk), std::move(page.nextBatch)};
}

QCoro::Task<MessagesPage> ClientRoomEventSource::messages(QString roomId, std::optional<QString> from, QString dir,
                                                          QString filter)
{
    QJsonObject filterObject;
    if (!filter.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(filter.toUtf8());
        if (!document.isObject())
            throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("history filter is not an object"));
        filterObject = document.object();
    }
    const auto direction = dir == QLatin1String("f") ? matrix::Direction::Forward : matrix::Direction::Backward;
    // 0: the server's page size.
    const int limit = std::max(0, filterObject.value(QLatin1String("limit")).toInt(0));
    auto page = co_await signedInClient().getRoomMessages(roomId, from.value_or(QString()), direction, limit,
                                                          filterObject);
    co_return MessagesPage{std::move(page.chunk), std::move(page.start), std::move(page.end)};
}

QCoro::Task<std::optional<MatrixEvent>> ClientRoomEventSource::event(QString roomId, QString eventId)
{
    if (!m_client)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("no client"));
    co_return co_await m_client->findEvent(roomId, eventId);
}

ClientEventDecryption::ClientEventDecryption(matrix::MatrixClient &client) : m_client(&client) {}

matrix::MatrixClient &ClientEventDecryption::signedInClient() const
{
    if (!m_client || !m_client->isLoggedIn())
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("no signed-in client"));
    return *m_client;
}

bool ClientEventDecryption::isAvailable() const { return m_client && m_client->hasEncryption(); }

QCoro::Task<MatrixEvent> ClientEventDecryption::decrypt(MatrixEvent encrypted)
{
    co_return co_await signedInClient().decryptEvent(std::move(encrypted));
}

bool ClientEventDecryption::hasSynced() const { return m_client && m_client->hasSynced(); }

QCoro::Task<> ClientEventDecryption::syncOnce() { co_await signedInClient().oneShotSync(); }

} // namespace quelt
