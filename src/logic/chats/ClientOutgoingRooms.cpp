#include "ClientOutgoingRooms.h"

#include "MatrixClient.h"
#include "MatrixException.h"

#include <QPointer>
#include <QUuid>

namespace quelt {

namespace {

class ClientOutgoingRoom final : public IOutgoingRoom {
public:
    ClientOutgoingRoom(matrix::MatrixClient *client, QString roomId) : m_client(client), m_roomId(std::move(roomId)) {}

    QCoro::Task<std::optional<matrix::MatrixEvent>> findEvent(QString eventId) override
    {
        co_return co_await client().findEvent(m_roomId, std::move(eventId));
    }
    QCoro::Task<QString> sendText(matrix::OutgoingMessage message, QString transactionId) override
    {
        co_return co_await client().sendMessage(m_roomId, std::move(message), std::move(transactionId));
    }
    QCoro::Task<QString> sendFile(matrix::OutgoingFile file, QString transactionId) override
    {
        const auto sent = co_await client().sendFile(m_roomId, std::move(file), std::move(transactionId));
        co_return sent.eventId;
    }

private:
    // The client may have gone (signed out) while the message waited.
    matrix::MatrixClient &client() const
    {
        if (!m_client || m_client->isDisposed())
            throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("the client is gone"));
        return *m_client;
    }

    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
};

} // namespace

ClientOutgoingRooms::ClientOutgoingRooms(std::function<matrix::MatrixClient *()> activeClient)
    : m_activeClient(std::move(activeClient))
{
}

matrix::MatrixClient *ClientOutgoingRooms::client() const
{
    try {
        return m_activeClient ? m_activeClient() : nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
}

QString ClientOutgoingRooms::newTransactionId()
{
    if (auto *active = client())
        return active->generateTransactionId();
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::shared_ptr<IOutgoingRoom> ClientOutgoingRooms::room(const QString &roomId)
{
    auto *active = client();
    if (!active || !active->room(roomId))
        return nullptr;
    return std::make_shared<ClientOutgoingRoom>(active, roomId);
}

} // namespace quelt
