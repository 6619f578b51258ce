#pragma once

#include "IOutgoingRooms.h"
#include "OutboxFiles.h"
#include "ProcessingMessage.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class Clock;
class IMediaManager;
class ServiceErrorHandler;

// The process-wide outgoing message queue. A hand-over becomes pending items
// at once (the message list shows them) and each item is written to the
// outbox of the account it was written in, where it stays until the server
// has accepted it; after a restart (or a crash) the account's outbox is read
// back when the account is ready and what was pending goes out again, in
// order, under the same transaction ids, so the server takes each message
// once.
//
// Messages of one room leave in hand-over order, one at a time; rooms are
// served side by side. Within a message the files go first, then the text; a
// file after the first carries, as "groupEventId", the event id of the
// earliest file of its message that was sent.
//
// A failure that may pass (no connection, time-out, the server's own error,
// a rate limit) is tried again after a wait (SendRetryPolicy), which ends at
// once when the account's homeserver answers again. A refusal (413, 403, 400,
// an M_ code) makes the item an error with its reason; it stays, in the
// outbox too, until the user retries or removes it.
//
// Files wait in the outbox as private copies in the account's own folder
// (`keepFiles`, before the hand-over), never as bytes in its rows; a copy is
// removed once its message was sent or removed. Rows with bytes, written by
// an earlier version, are still sent from their bytes.
//
// Listeners hear `changed` after the items of a hand-over were added, after
// each pass of a room's queue, after an item became an error and after items
// were read back from an outbox, retried or removed.
class ChatSendingManager : public QObject {
    Q_OBJECT
public:
    struct SendOptions {
        std::optional<QString> textHtml;
        QList<AttachmentFile> files;
        std::optional<matrix::MatrixEvent> replyEvent;
        std::optional<matrix::MatrixEvent> editEvent;
        std::optional<QString> threadRootEventId;
        std::optional<QString> threadLastEventId;
    };

    ChatSendingManager(std::shared_ptr<IOutgoingRooms> rooms, std::shared_ptr<IMediaManager> media, Clock &clock,
                       QObject *parent = nullptr);
    ~ChatSendingManager() override;

    struct KeptFiles {
        QList<AttachmentFile> files;
        OutboxFiles::Failure failure = OutboxFiles::Failure::none;
    };
    // Makes the outbox's private copies of `files` in the active account's
    // folder, on a worker: each file comes back naming its copy as `path`,
    // without bytes, ready for `sendMessage`. On a failure no copy is left
    // and the files should not be handed over. Without an account, or for an
    // account that keeps no files, they come back as they are.
    QCoro::Task<KeptFiles> keepFiles(QList<AttachmentFile> files);

    // Makes the pending items, writes them to the active account's outbox
    // and starts the room's sends when none is running; returns without
    // waiting for the network. A text of only white space without files
    // queues nothing.
    void sendMessage(const QString &roomId, const QString &text, SendOptions options = {});

    enum class Queued {
        queued,
        // Only white space and no files.
        nothing,
        // The disk is full beyond the outbox's own reserve: nothing was
        // queued or shown, and the caller still holds the message.
        noSpace,
    };
    // The same for a sender that can keep the message itself (the
    // composer): the items are shown as pending only once the outbox holds
    // them, so a crash cannot lose a message the user saw as pending. When
    // the disk has no room for them, nothing is queued (noSpace). Any other
    // failure to write queues them as sendMessage does.
    QCoro::Task<Queued> queueMessage(QString roomId, QString text, SendOptions options = {});

    // Room id -> the items to show, in hand-over order.
    const QHash<QString, QList<IProcessingMessage>> &processing() const { return m_processing; }
    // Room id -> transaction id -> the item sent under it.
    const QHash<QString, QHash<QString, IProcessingMessage>> &resolved() const { return m_resolved; }

    // The message list found the item's event in the timeline.
    ProcessingMessageComplete completeSent(matrix::MatrixEvent displayEvent, const IProcessingMessage &item,
                                           matrix::MatrixEvent timelineEvent, bool isThreadRoot);
    // Forgets the item sent under the event's transaction id.
    void removeResolved(const matrix::MatrixEvent &event);
    // Drops the room's complete entries.
    void cleanCompleted(const QString &roomId);
    // Drops an item that failed to send (the user removed it), from the
    // outbox too; items in any other state stay. False when there was none.
    bool dropFailed(const QString &roomId, const QString &transactionId);
    // Queues a failed item again under its own transaction id, behind the
    // room's waiting messages. False when there was none.
    bool retry(const QString &roomId, const QString &transactionId);
    // The same with the text the user edited it to (and its HTML, none for
    // plain text), in the item's place. The refused send left nothing at the
    // server, so its transaction id carries the new text. False when there
    // was no such failed text item or the new text is only white space.
    bool retryEdited(const QString &roomId, const QString &transactionId, const QString &text,
                     std::optional<QString> textHtml);

    // Completes once every outbox write asked for so far has been done.
    QCoro::Task<> outboxWritten();

signals:
    void changed();
    // No outbox write is running any more.
    void outboxIdle();

private:
    struct SendingMessage {
        QString uuid;
        QString roomId;
        std::shared_ptr<IOutgoingAccount> account;
        // In send order: the files, then the text.
        QList<ProcessingMessageInitial> items;
        qsizetype next = 0;
        QString groupEventId;
    };
    struct Delivery {
        std::optional<QString> eventId;
        bool parked = false; // the account went away; the message waits for it
    };

    struct Prepared {
        SendingMessage message;
        // In the order the list shows them: the text, then the files.
        QList<ProcessingMessageInitial> shown;
    };
    std::optional<Prepared> prepare(const QString &roomId, const QString &text, const SendOptions &options);
    // Shows the items and starts the room's sends; `write`: the outbox is
    // yet to be written.
    void enqueue(Prepared prepared, bool write);
    void checkQueue(const QString &roomId);
    void checkAllQueues();
    QCoro::Task<> send(SendingMessage message);
    QCoro::Task<Delivery> deliver(ProcessingMessageSending item, std::shared_ptr<IOutgoingAccount> account);
    QCoro::Task<ProcessingMessageSending> markSending(ProcessingMessageInitial item,
                                                     std::optional<QString> groupEventId);
    void markError(const ProcessingMessageData &data, SendFailure failure);
    bool requeueFailed(const QString &roomId, const QString &transactionId,
                       const std::function<bool(ProcessingMessageData &)> &change);
    QCoro::Task<QString> sendFile(ProcessingMessageSending item, std::shared_ptr<IOutgoingRoom> room);
    QCoro::Task<QString> sendText(ProcessingMessageSending item, std::shared_ptr<IOutgoingRoom> room);
    QCoro::Task<matrix::MessageRelations> relationsFor(ProcessingMessageData data, std::shared_ptr<IOutgoingRoom> room);
    // Waits `wait` or until the homeserver answers again.
    QCoro::Task<> pause(std::chrono::milliseconds wait);
    void wakeWaits();

    // Outbox writes, run one after another in call order.
    void writeRecord(std::shared_ptr<IOutgoingAccount> account, matrix::OutboxRecord record);
    // Also removes the item's copy of its file, once its row is gone.
    void forgetRecord(std::shared_ptr<IOutgoingAccount> account, const ProcessingMessageData &data);
    QCoro::Task<> runWrite(std::shared_ptr<IOutgoingAccount> account, std::optional<matrix::OutboxRecord> record,
                           QString transactionId, QString keptFile);
    // Reads the active account's outbox back (once per account and process).
    QCoro::Task<> resume();
    // Removes the copies in the account's folder that no row names.
    void sweepCopies(const std::shared_ptr<IOutgoingAccount> &account, const QList<matrix::OutboxRecord> &records);

    std::shared_ptr<IOutgoingRooms> m_rooms;
    std::shared_ptr<IMediaManager> m_media;
    Clock &m_clock;
    std::unique_ptr<ServiceErrorHandler> m_errors;
    QHash<QString, QList<SendingMessage>> m_queues;
    QSet<QString> m_busyRooms;
    QHash<QString, QList<IProcessingMessage>> m_processing;
    QHash<QString, QHash<QString, IProcessingMessage>> m_resolved;
    // Transaction id -> the account and hand-over of every item this process
    // knows, so an outbox read back adds none twice.
    struct Owner {
        std::shared_ptr<IOutgoingAccount> account;
        QString messageUuid;
    };
    QHash<QString, Owner> m_owners;
    QSet<QString> m_resumedAccounts;
    QList<QObject *> m_waits;
    int m_writesRunning = 0;
    // When this run began: copies older than that were left by an earlier one.
    QDateTime m_startedAt;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
