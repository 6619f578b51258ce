#pragma once

#include "AllChatsProvider.h"
#include "BaseFile.h"
#include "MatrixEvent.h"

#include <memory>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quelt {
class ChatSendingManager;
}

namespace quelt::chat {

// One row of the "Send to" list: a chat-list row and whether it is ticked.
struct ForwardContactModel {
    ChatItemRoomModel item;
    bool isChecked = false;

    static ForwardContactModel fromChatItemRoomModel(ChatItemRoomModel item) { return {std::move(item), false}; }
    ForwardContactModel withChecked(bool checked) const { return {item, checked}; }
    QString toString() const;

    friend bool operator==(const ForwardContactModel &a, const ForwardContactModel &b)
    {
        return a.isChecked == b.isChecked && a.item.roomId == b.item.roomId && a.item.sameAs(b.item);
    }
};

// What one forward puts into a chat's queue: the source's attachment as a
// file on disk (its path and length, never its bytes: the queue keeps its own
// copy and sends it from there), or its text with an HTML form. A message is
// never a reference to the source event: receivers get a new message (a new
// upload for files, encrypted afresh for an encrypted chat).
struct ForwardPayload {
    std::optional<AttachmentFile> file;
    QString text;
    QString html;
};

// Forwarding of one event to chats, through the outgoing queue. The queue
// keeps each room's hand-over order, so a file goes before the comment that
// follows it and a comment before the text it introduces.
class ForwardScreenModel {
public:
    struct Services {
        // The chat list's rows, in list order.
        std::function<QList<ChatItemRoomModel>()> chats;
        // Hands a message to the outgoing queue (returns at once).
        std::function<void(const QString &roomId, const QString &text, std::optional<QString> html,
                           QList<AttachmentFile> files)>
            send;
        // Hands a message over once the queue's outbox holds it; false when
        // the disk has no room to keep it (nothing was queued or shown).
        // Taken instead of `send` when set.
        std::function<QCoro::Task<bool>(QString roomId, QString text, std::optional<QString> html,
                                        QList<AttachmentFile> files)>
            queue;
        // The full attachment of an event as a local file path (memory, disk
        // cache, else downloaded); nothing when it cannot be had.
        std::function<QCoro::Task<std::optional<QString>>(matrix::MatrixEvent)> attachment;
        // Opens the conversation of a row.
        std::function<void(const ChatItemRoomModel &)> openChat;
        // Closes the popup.
        std::function<void()> goBack;
    };

    explicit ForwardScreenModel(Services services);

    // `Services::queue` over the queue's outbox (ChatSendingManager::
    // queueMessage); false only when the disk has no room for the message.
    static decltype(Services::queue) queueThrough(std::weak_ptr<ChatSendingManager> sending);

    QList<ForwardContactModel> getContacts() const;

    // The HTML form sent with a forwarded text: the source's own formatted
    // body without its quoted reply, else the plain body escaped (line
    // breaks as "<br>") so a literal "<b>" stays text for receivers.
    static QString formattedText(const matrix::MatrixEvent &event);
    static bool hasAttachment(const matrix::MatrixEvent &event);
    // An attachment record for the file at `path` of `size` bytes: a `Photo`
    // for image types, else a `MediaFile`, with a fresh random id. It holds
    // no bytes, so the outgoing queue copies the file and sends it from disk.
    static AttachmentFile attachmentRecord(const matrix::MatrixEvent &event, const QString &path, qint64 size,
                                           std::optional<ImageThumbnail> thumbnail = std::nullopt);

    // Builds what forwarding the event sends, fetching its attachment once
    // (to a file) and measuring it on a worker; nothing when the attachment
    // cannot be had.
    QCoro::Task<std::optional<ForwardPayload>> payloadFor(matrix::MatrixEvent event) const;
    // What one forward into a chat came to.
    enum class Sent {
        // Every part was queued.
        all,
        // The disk had no room to keep the first part: nothing was queued.
        none,
        // The disk had no room for a later part: what came before it was
        // queued, the rest was not.
        some,
    };
    // Queues the payload (and the comment) into one chat, then, with
    // redirect, opens the chat and closes the popup. Each chat gets its own
    // record id, so each gets its own upload from its own outbox copy. A part
    // the outbox has no room for is not queued, nor what follows it, and the
    // popup stays.
    QCoro::Task<Sent> send(ChatItemRoomModel row, ForwardPayload payload, std::optional<QString> comment,
                           bool redirect, std::optional<QString> commentHtml = std::nullopt) const;
    void goBack() const;

private:
    QCoro::Task<bool> handOver(QString roomId, QString text, std::optional<QString> html,
                               QList<AttachmentFile> files) const;

    Services m_services;
};

} // namespace quelt::chat
