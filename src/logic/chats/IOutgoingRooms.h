#pragma once

#include "MatrixEvent.h"
#include "MatrixStore.h"
#include "OutgoingMessage.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

// One room of the account a message was written in; every call of the
// message goes to that account's client. Sends answer the new event's id and
// throw on failure (matrix::MatrixException for the server's answers).
class IOutgoingRoom {
public:
    virtual ~IOutgoingRoom() = default;
    // The event from the client's window, its store or the server; nullopt
    // when the server does not know it.
    virtual QCoro::Task<std::optional<matrix::MatrixEvent>> findEvent(QString eventId) = 0;
    virtual QCoro::Task<QString> sendText(matrix::OutgoingMessage message, QString transactionId) = 0;
    virtual QCoro::Task<QString> sendFile(matrix::OutgoingFile file, QString transactionId) = 0;
};

// A signed-in account as the outgoing queue sees it: its rooms and the
// outbox in its own store.
class IOutgoingAccount {
public:
    virtual ~IOutgoingAccount() = default;
    // The account's user id.
    virtual QString id() const = 0;
    // Signed out or gone: its messages wait for it to come back.
    virtual bool isGone() const = 0;
    virtual QString newTransactionId() = 0;
    // Null when the account has no such room.
    virtual std::shared_ptr<IOutgoingRoom> room(const QString &roomId) = 0;
    // The outbox, written in call order.
    virtual QCoro::Task<QList<matrix::OutboxRecord>> loadOutbox() = 0;
    virtual QCoro::Task<> saveOutbox(matrix::OutboxRecord record) = 0;
    virtual QCoro::Task<> removeOutbox(QString transactionId) = 0;
    // The account's own folder for the outbox's copies of files (see
    // OutboxFiles); empty when the account keeps no files.
    virtual QString outboxFolder() const = 0;
};

// The account that is active at the moment of each call.
class IOutgoingRooms {
public:
    virtual ~IOutgoingRooms() = default;
    // Null while no account is signed in.
    virtual std::shared_ptr<IOutgoingAccount> activeAccount() = 0;

    struct Watchers {
        // An account became active with its rooms loaded (also at start-up).
        std::function<void()> accountReady;
        // The active account's homeserver answers again after an outage.
        std::function<void()> serverAnswering;
    };
    virtual void watch(Watchers watchers) = 0;
};

} // namespace quelt
