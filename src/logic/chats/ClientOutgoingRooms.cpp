/*
 * Lets the outgoing message queue send through whichever Matrix client is active, without owning
 * that client. activeAccount() wraps the client in an account object, which in turn hands out room
 * objects; both hold a guarded pointer and check it on each request, so work that outlives the
 * client ends in a Cancelled exception. watch() stores the callbacks and followActiveClient() ties
 * them to the client's signals. The links stay on the client last seen, so followActiveClient()
 * has to run again after a switch.
 */
#include "ClientOutgoingRooms.h"

#include "MatrixClient.h"
#include "MatrixException.h"

#include <QUuid>

namespace quelt {

namespace {

matrix::MatrixClient &usable(const QPointer<matrix::MatrixClient> &client)
{
    // The client may have gone (signed out) while the message waited.
    if (!client || client->isDisposed())
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("the client is gone"));
    return *client;
}

class ClientOutgoingRoom final : public IOutgoingRoom {
public:
    ClientOutgoingRoom(matrix::MatrixClient *client, QString roomId) : m_client(client), m_roomId(std::move(roomId)) {}

    QCoro::Task<std::optional<matrix::MatrixEvent>> findEvent(QString eventId) override
    {
        co_return co_await usable(m_client).findEvent(m_roomId, std::move(eventId));
    }
    QCoro::Task<QString> sendText(matrix::OutgoingMessage message, QString transactionId) override
    {
        co_return co_await usable(m_client).sendMessage(m_roomId, std::move(message), std::move(transactionId));
    }
    QCoro::Task<QString> sendFile(matrix::OutgoingFile file, QString transactionId) override
    {
        const auto sent = co_await usable(m_client).sendFile(m_roomId, std::move(file), std::move(transactionId));
        co_return sent.eventId;
    }

private:
    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
};

class ClientOutgoingAccount final : public IOutgoingAccount {
public:
    // Id and folder are copied here so that both can still be read after the client is gone.
    explicit ClientOutgoingAccount(matrix::MatrixClient *client)
        : m_client(client), m_id(client->userId()), m_folder(client->outboxFilesFolder())
    {
    }

    QString id() const override { return m_id; }
    // A client that now reports another user id counts as gone too, and room() then returns null.
    bool isGone() const override { return !m_client || m_client->isDisposed() || m_client->userId() != m_id; }
    QString newTransactionId() override
    {
        if (!isGone())
            return m_client->generateTransactionId();
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    std::shared_ptr<IOutgoingRoom> room(const QString &roomId) override
    {
        // Null has two meanings, a gone account or a room the client does not know; isGone() tells
        // them apart.
        if (isGone() || !m_client->room(roomId))
            return nullptr;
        return std::make_shared<ClientOutgoingRoom>(m_client.data(), roomId);
    }
    QCoro::Task<QList<matrix::OutboxRecord>> loadOutbox() override
    {
        co_return co_await usable(m_client).outboxRecords();
    }
    QCoro::Task<> saveOutbox(matrix::OutboxRecord record) override
    {
        co_await usable(m_client).saveOutboxRecord(std::move(record));
    }
    QCoro::Task<> removeOutbox(QString transactionId) override
    {
        co_await usable(m_client).removeOutboxRecord(std::move(transactionId));
    }
    QString outboxFolder() const override { return m_folder; }

private:
    QPointer<matrix::MatrixClient> m_client;
    QString m_id;
    QString m_folder;
};

} // namespace

ClientOutgoingRooms::ClientOutgoingRooms(std::function<matrix::MatrixClient *()> activeClient)
    : m_activeClient(std::move(activeClient))
{
}

ClientOutgoingRooms::~ClientOutgoingRooms() = default;

matrix::MatrixClient *ClientOutgoingRooms::client() const
{
    try {
        return m_activeClient ? m_activeClient() : nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
}

std::shared_ptr<IOutgoingAccount> ClientOutgoingRooms::activeAccount()
{
    auto *active = client();
    // The account's id is fixed when it is made: one made with an empty id would count as gone as
    // soon as the client had a user id.
    if (!active || active->isDisposed() || active->userId().isEmpty())
        return nullptr;
    return std::make_shared<ClientOutgoingAccount>(active);
}

void ClientOutgoingRooms::watch(Watchers watchers)
{
    m_watchers = std::move(watchers);
    // Makes a live client look new below, so the new watchers are told at once if its rooms are
    // already loaded.
    m_followed = nullptr;
    followActiveClient();
}

void ClientOutgoingRooms::followActiveClient()
{
    auto *active = client();
    if (active == m_followed.data() && m_links)
        return;
    // This object is the context of every connection below, so replacing it cuts the links to the
    // previous client.
    m_links = std::make_unique<QObject>();
    m_followed = active;
    if (!active)
        return;
    // Can run several times for one client, and on any login state change, so accountReady does
    // not promise that activeAccount() returns an account.
    auto ready = [this] {
        if (m_watchers.accountReady)
            m_watchers.accountReady();
    };
    QObject::connect(active, &matrix::MatrixClient::roomsLoaded, m_links.get(), ready);
    QObject::connect(active, &matrix::MatrixClient::loginStateChanged, m_links.get(), ready);
    QObject::connect(active, &matrix::MatrixClient::serverUnreachableChanged, m_links.get(), [this](bool unreachable) {
        if (!unreachable && m_watchers.serverAnswering)
            m_watchers.serverAnswering();
    });
    // A sync that came through after failed ones shows the server is back
    // before the loop's health flips.
    QObject::connect(active, &matrix::MatrixClient::synced, m_links.get(), [this] {
        if (m_watchers.serverAnswering)
            m_watchers.serverAnswering();
    });
    // roomsLoaded may have been emitted before the connection was made, so this case is reported
    // directly, before the call returns.
    if (active->areRoomsLoaded())
        ready();
}

} // namespace quelt
