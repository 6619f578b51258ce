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

} // namespace quelt
