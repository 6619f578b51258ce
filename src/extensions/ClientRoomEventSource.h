#pragma once

#include "IRoomEventSource.h"

#include <QPointer>

namespace quelt {

namespace matrix {
class MatrixClient;
}

// The room paging calls through the client: relations and history pages from
// the homeserver (decrypted by the client like every event it returns),
// single events from the client's rooms, then its store, then the server.
class ClientRoomEventSource final : public IRoomEventSource {
public:
    explicit ClientRoomEventSource(matrix::MatrixClient &client);

    QCoro::Task<RelationsPage> relations(QString roomId, QString eventId, QString relType, int limit,
                                         bool recurse) override;
    QCoro::Task<MessagesPage> messages(QString roomId, std::optional<QString> from, QString dir,
                                       QString filter) override;
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString roomId, QString eventId) override;

private:
    // Throws Cancelled when the client is gone or signed out.
    matrix::MatrixClient &signedInClient() const;

    QPointer<matrix::MatrixClient> m_client;
};

// The event helpers' decryption: the client's own decryption path, and one
// sync of the client when a key may still be on its way.
class ClientEventDecryption final : public IEventDecryption {
public:
    explicit ClientEventDecryption(matrix::MatrixClient &client);

    bool isAvailable() const override;
    // An event whose key is missing comes back in its "m.bad.encrypted" form.
    QCoro::Task<matrix::MatrixEvent> decrypt(matrix::MatrixEvent encrypted) override;
    bool hasSynced() const override;
    QCoro::Task<> syncOnce() override;

private:
    matrix::MatrixClient &signedInClient() const;

    QPointer<matrix::MatrixClient> m_client;
};

} // namespace quelt
