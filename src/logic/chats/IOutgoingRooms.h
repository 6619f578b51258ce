#pragma once

#include "MatrixEvent.h"
#include "OutgoingMessage.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quelt {

// One room of the client that was active when a message left the outgoing
// queue; every call of the message goes to that client. Sends answer the new
// event's id and throw on failure.
class IOutgoingRoom {
public:
    virtual ~IOutgoingRoom() = default;
    // The event from the client's window, its store or the server; nullopt
    // when the server does not know it.
    virtual QCoro::Task<std::optional<matrix::MatrixEvent>> findEvent(QString eventId) = 0;
    virtual QCoro::Task<QString> sendText(matrix::OutgoingMessage message, QString transactionId) = 0;
    virtual QCoro::Task<QString> sendFile(matrix::OutgoingFile file, QString transactionId) = 0;
};

// The rooms of whichever client is active at the moment of each call.
class IOutgoingRooms {
public:
    virtual ~IOutgoingRooms() = default;
    virtual QString newTransactionId() = 0;
    // Null when the active client has no such room (or there is no client).
    virtual std::shared_ptr<IOutgoingRoom> room(const QString &roomId) = 0;
};

} // namespace quelt
