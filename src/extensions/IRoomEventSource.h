#pragma once

#include "MatrixEvent.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quelt {

// One page of an event's relations.
struct RelationsPage {
    QList<matrix::MatrixEvent> events;
    std::optional<QString> nextBatch;
};

// One page of a room's history.
struct MessagesPage {
    QList<matrix::MatrixEvent> chunk;
    QString start;
    std::optional<QString> end;
};

// The homeserver calls the event and room helpers page through. Failures are
// thrown (MatrixException).
class IRoomEventSource {
public:
    virtual ~IRoomEventSource() = default;
    // One page of the events related to an event by `relType`, following
    // relations of relations when `recurse`.
    virtual QCoro::Task<RelationsPage> relations(QString roomId, QString eventId, QString relType, int limit,
                                                 bool recurse) = 0;
    // One page of a room's history in direction `dir` ("b" or "f"), from the
    // token `from` (the live end when not given), with a room event filter
    // (JSON text) when not empty; the filter's "limit" also sets the page
    // size, the server's own when it has none.
    virtual QCoro::Task<MessagesPage> messages(QString roomId, std::optional<QString> from, QString dir,
                                               QString filter) = 0;
    // One event: the local copy when there is one, else the server's;
    // nullopt when the server does not know it (M_NOT_FOUND).
    virtual QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString roomId, QString eventId) = 0;
};

// The client's end-to-end encryption as the event helpers need it.
class IEventDecryption {
public:
    virtual ~IEventDecryption() = default;
    // false when the client has no encryption layer at all.
    virtual bool isAvailable() const = 0;
    // The decrypted event; an event whose key is not known yet comes back
    // still of type "m.room.encrypted", with message type "m.bad.encrypted"
    // and the reason as its body. Throws on other failures.
    virtual QCoro::Task<matrix::MatrixEvent> decrypt(matrix::MatrixEvent encrypted) = 0;
    // The client has completed at least one sync.
    virtual bool hasSynced() const = 0;
    // One sync of the client (new room keys may arrive with it).
    virtual QCoro::Task<> syncOnce() = 0;
};

} // namespace quelt
