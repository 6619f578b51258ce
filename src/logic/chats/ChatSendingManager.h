#pragma once

#include "IOutgoingRooms.h"
#include "ProcessingMessage.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace quelt {

class Clock;
class IMediaManager;
class ServiceErrorHandler;

// The process-wide outgoing message queue. A hand-over becomes pending items
// at once (the message list shows them), and is then sent through the client
// active when it leaves the queue: files one after another, then the text.
//
// Messages of one room leave in hand-over order, one at a time; rooms are
// served side by side. A file after the first carries, as "groupEventId",
// the event id of the earliest file of its message that was sent.
//
// Failures are logged and shown only as error items; nothing is resent.
// Listeners hear `changed` after the items of a hand-over were added, after
// each pass of a room's queue and after an item became an error.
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

    // Makes the pending items and starts the room's sends when none is
    // running; returns without waiting for the network. A text of only
    // white space without files queues nothing.
    void sendMessage(const QString &roomId, const QString &text, SendOptions options = {});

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
    // Drops an item that failed to send (the user removed it); items in
    // any other state stay. False when there was none.
    bool dropFailed(const QString &roomId, const QString &transactionId);

signals:
    void changed();

private:
    struct SendingMessage {
        QString uuid;
        QString roomId;
        std::optional<ProcessingMessageInitial> text;
        QList<ProcessingMessageInitial> files;
    };

    // Starts the room's next message when none of its messages is in flight.
    void checkQueue(const QString &roomId);
    QCoro::Task<> send(SendingMessage message, std::shared_ptr<IOutgoingRoom> room);
    QCoro::Task<ProcessingMessageSending> markSending(ProcessingMessageInitial item,
                                                     std::optional<QString> groupEventId);
    void markError(const ProcessingMessageData &data);
    QCoro::Task<std::optional<QString>> sendFile(ProcessingMessageSending item, std::shared_ptr<IOutgoingRoom> room);
    QCoro::Task<std::optional<QString>> sendText(ProcessingMessageSending item, std::shared_ptr<IOutgoingRoom> room);
    QCoro::Task<matrix::MessageRelations> relationsFor(ProcessingMessageData data, std::shared_ptr<IOutgoingRoom> room);

    std::shared_ptr<IOutgoingRooms> m_rooms;
    std::shared_ptr<IMediaManager> m_media;
    Clock &m_clock;
    std::unique_ptr<ServiceErrorHandler> m_errors;
    QHash<QString, QList<SendingMessage>> m_queues;
    QSet<QString> m_busyRooms;
    QHash<QString, QList<IProcessingMessage>> m_processing;
    QHash<QString, QHash<QString, IProcessingMessage>> m_resolved;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
