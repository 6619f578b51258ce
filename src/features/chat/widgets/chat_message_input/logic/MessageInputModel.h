#pragma once

#include "AttachmentsProvider.h"
#include "MessageInputController.h"
#include "MessageInputMentionManager.h"

#include <ChatSendingManager.h>
#include <MessageInputFormatManager.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class EmojisProvider;
}

namespace quelt::chat {

// What the composer reaches outside itself. Each may be left empty: no
// queue sends nothing, no draft store keeps no drafts.
struct MessageInputServices {
    // Hands a message to the outgoing queue; returns at once.
    std::function<void(const QString &roomId, const QString &text, ChatSendingManager::SendOptions options)> send;
    // Hands it over once the queue's outbox holds it (ChatSendingManager::
    // queueMessage); taken instead of `send` when set, so a message the
    // outbox has no room for stays in the composer.
    std::function<QCoro::Task<ChatSendingManager::Queued>(QString roomId, QString text,
                                                          ChatSendingManager::SendOptions options)>
        queue;
    // Sends a refused text again, in its place, as the user edited it
    // (HTML, none for plain text); false when it is no longer there.
    std::function<bool(const QString &roomId, const QString &transactionId, const QString &text,
                       std::optional<QString> html)>
        retryEdited;
    // The room's stored draft (nothing when there is none or it cannot be
    // read) and storing one (an empty text deletes it).
    std::function<QCoro::Task<std::optional<QString>>(QString roomId)> loadDraft;
    std::function<void(const QString &roomId, const QString &text)> saveDraft;
    // An event of a room, maybe from the server; throws when it cannot be
    // loaded, nothing when it does not exist.
    std::function<QCoro::Task<std::optional<matrix::MatrixEvent>>(QString roomId, QString eventId)> findEvent;
    // A GIF's bytes from its address, nothing on failure.
    std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url)> fetchGif;
    // The largest upload the homeserver takes, when it names one.
    std::function<QCoro::Task<std::optional<qint64>>()> uploadLimit;
    // Makes the outgoing queue's own copies of the files before they are
    // handed over (empty: they go as they are).
    std::function<QCoro::Task<ChatSendingManager::KeptFiles>(QList<AttachmentFile> files)> keepFiles;
    // Whether the room's messages go out encrypted (none: they do not).
    std::function<bool(const QString &roomId)> roomEncrypted;
    QPointer<EmojisProvider> emojis;
};

// The composer's logic under its view model: the text as the field shows
// it (the field reports every change through `onTextEdited` and applies
// `textReplaced`), the send action, GIFs and pasted images, the text of a
// message being edited, the room's draft and the recent emojis.
//
// The send action reads text, HTML and files first, then resolves the
// reply target (which may need the server), then reads the edit target and
// the thread; the composer is cleared only once the message was handed to
// the queue. UI thread only.
class MessageInputModel : public QObject {
    Q_OBJECT
public:
    MessageInputModel(MessageInputController *controller, MessageInputFormatManager *format,
                      MessageInputMentionManager *mentions, AttachmentsProvider *attachments,
                      MessageInputServices services, std::optional<QString> roomId, QObject *parent = nullptr);
    ~MessageInputModel() override;

    MessageInputController *controller() const { return m_controller; }
    MessageInputFormatManager *format() const { return m_format; }
    MessageInputMentionManager *mentions() const { return m_mentions; }
    AttachmentsProvider *attachments() const { return m_attachments; }
    const std::optional<QString> &roomId() const { return m_roomId; }

    const QString &text() const { return m_text; }
    int caret() const { return m_caret; }
    // The text is more than a homeserver takes in one event (told before
    // sending; the server's refusal would say the same).
    bool textTooLarge() const { return m_textTooLarge; }
    // The largest attachment sent: the program's own limit, or the
    // homeserver's when that is smaller and known.
    qint64 attachmentLimit() const { return m_attachmentLimit; }
    // Whether a plain message of `text` is over the event size limit.
    static bool isTooLargeForAnEvent(const QString &text);
    // Whether `message` is over it as it would go out: body and formatted
    // body (twice for an edit), JSON-escaped, or in an encrypted room
    // (`encryptedRoomId` set) the ciphertext of all of it. Texts that
    // clearly pass or clearly do not are judged without encoding them.
    static bool isTooLargeForAnEvent(const matrix::OutgoingMessage &message, const QString &encryptedRoomId = {});
    // Judges the text with its formatting as it would go out now (also a
    // short formatted one) and answers textTooLarge; called before sending.
    bool judgeSizeBeforeSending();

    // Reads the draft; call once the view is listening.
    void init();
    // Stores the draft (the plain text; empty deletes it).
    void dispose();

    // The field's text or selection changed.
    void onTextEdited(const QString &text, int selectionStart, int selectionEnd);
    // Replaces the text (the field applies it) with the caret at `caret`.
    void replaceText(const QString &text, int caret);
    void insertLineBreak();
    // From the emoji popup.
    void insertEmoji(const QString &emoji);
    void backspaceEmoji();

    // True when an attachment is over the size limit (the view shows the
    // alert and nothing is sent).
    bool hasOversizedAttachment() const;
    QCoro::Task<> sendMessage();
    QCoro::Task<> sendGif(QString id, QString name, QUrl url);
    QCoro::Task<> pasteImage(QByteArray bytes);

signals:
    void textReplaced(const QString &text, int caret);
    void textChanged();
    // A GIF or pasted image could not be sent; the composer kept its text.
    void sendFailed();
    // The files could not be kept for sending (nothing was sent, the
    // composer kept everything).
    void filesNotKept(OutboxFiles::Failure failure);
    // The disk has no room to keep the message until it is sent: nothing
    // was sent, and the composer kept the text and its files.
    void messageNotKept();
    void attachmentLimitChanged();
    // textTooLarge changed without the text changing (its formatting, or
    // the judgement before sending).
    void textTooLargeChanged();

private:
    // Sets textTooLarge for the text as the field shows it; the HTML is
    // read only for a large text (or `sending`) that has formatting.
    // True when it changed.
    bool judgeSize(bool sending);
    void loadEditText();
    void insertMention(const Mention &mention);
    void clearSend();
    void addRecentEmojis(const QString &text);
    QCoro::Task<std::optional<matrix::MatrixEvent>> replyTarget();
    QCoro::Task<bool> sendFile(AttachmentFile file);
    // Through `queue` when there is one, else `send`; false when the
    // message was not taken (messageNotKept was emitted).
    QCoro::Task<bool> handOver(QString roomId, QString text, ChatSendingManager::SendOptions options);
    // The files as the queue keeps them; nothing when they could not be
    // kept (filesNotKept was emitted).
    QCoro::Task<std::optional<QList<AttachmentFile>>> keep(QList<AttachmentFile> files);

    QPointer<MessageInputController> m_controller;
    QPointer<MessageInputFormatManager> m_format;
    QPointer<MessageInputMentionManager> m_mentions;
    QPointer<AttachmentsProvider> m_attachments;
    MessageInputServices m_services;
    std::optional<QString> m_roomId;
    QString m_text;
    bool m_textTooLarge = false;
    // The formatting the size was last judged with.
    std::optional<quint64> m_judgedRevision;
    qint64 m_attachmentLimit = BaseFile::maxBytes;
    int m_caret = -1;
    int m_selectionEnd = -1;
    // A draft arriving after this is dropped.
    bool m_textTouched = false;
    bool m_disposed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::chat
