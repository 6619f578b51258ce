#include "MessageInputModel.h"

#include <MatrixClient.h>

#include "ComposerTextEdits.h"
#include "OutgoingTextSize.h"
#include "PastedImage.h"

#include <EmojiTextSpans.h>
#include <EmojisProvider.h>

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

namespace quelt::chat {

namespace {

// Whether the bytes decode as an image within the limits, answered by a
// worker thread.
QFuture<bool> checkPastedImageOnWorker(QByteArray bytes)
{
    return QtConcurrent::run([bytes = std::move(bytes)] { return decodePastedImage(bytes).has_value(); });
}

} // namespace


namespace {
Q_LOGGING_CATEGORY(lcComposer, "quelt.composer")

const QString kHtmlFormat = QStringLiteral("org.matrix.custom.html");
} // namespace

MessageInputModel::MessageInputModel(MessageInputController *controller, MessageInputFormatManager *format,
                                     MessageInputMentionManager *mentions, AttachmentsProvider *attachments,
                                     MessageInputServices services, std::optional<QString> roomId, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_format(format)
    , m_mentions(mentions)
    , m_attachments(attachments)
    , m_services(std::move(services))
    , m_roomId(std::move(roomId))
{
    if (m_attachments)
        m_attachments->setSizeLimit(m_attachmentLimit);
    if (m_attachments && m_controller) {
        connect(m_attachments, &AttachmentsProvider::changed, this, [this] {
            if (m_controller && m_attachments)
                m_controller->setHasAttachments(!m_attachments->attachments().isEmpty());
        });
    }
    if (m_controller)
        connect(m_controller, &MessageInputController::editEventChanged, this, &MessageInputModel::loadEditText);
    if (m_mentions && m_controller && m_controller->options().canMentionUsers)
        connect(m_mentions, &MessageInputMentionManager::mentionSelected, this, &MessageInputModel::insertMention);
    // Formatting adds the HTML to what goes out: a large text is judged
    // again when it changes (not for a mere move of the selection).
    if (m_format) {
        connect(m_format, &MessageInputFormatManager::changed, this, [this] {
            if (m_format && m_judgedRevision != m_format->revision() && judgeSize(false))
                emit textTooLargeChanged();
        });
    }
}

MessageInputModel::~MessageInputModel()
{
    *m_alive = false;
}

void MessageInputModel::init()
{
    if (m_services.uploadLimit) {
        [](QPointer<MessageInputModel> self, auto ask) -> QCoro::Task<> {
            std::optional<qint64> limit;
            try {
                limit = co_await ask();
            } catch (const std::exception &) {
                // Unknown: the program's own limit stands.
            }
            if (!self || self->m_disposed || !limit || *limit <= 0 || *limit >= self->m_attachmentLimit)
                co_return;
            self->m_attachmentLimit = *limit;
            if (self->m_attachments)
                self->m_attachments->setSizeLimit(self->m_attachmentLimit);
            emit self->attachmentLimitChanged();
        }(this, m_services.uploadLimit);
    }
    if (!m_roomId || !m_services.loadDraft)
        return;
    [](QPointer<MessageInputModel> self, auto load, QString roomId) -> QCoro::Task<> {
        const std::optional<QString> draft = co_await load(roomId);
        if (!self || self->m_disposed || self->m_textTouched || !self->m_text.isEmpty())
            co_return;
        if (draft && !draft->isEmpty())
            self->replaceText(*draft, int(draft->size()));
    }(this, m_services.loadDraft, *m_roomId);
}

void MessageInputModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_roomId && m_services.saveDraft)
        m_services.saveDraft(*m_roomId, m_text);
}

void MessageInputModel::onTextEdited(const QString &text, int selectionStart, int selectionEnd)
{
    m_selectionEnd = selectionEnd;
    const bool changed = text != m_text;
    if (changed && !text.isEmpty())
        m_textTouched = true;
    m_text = text;
    m_caret = selectionStart;
    if (changed)
        judgeSize(false);
    if (m_controller && m_controller->options().onMessageChanged)
        m_controller->options().onMessageChanged(text);
    if (m_mentions && m_controller && m_controller->options().canMentionUsers && m_caret >= 0)
        m_mentions->onTextChange(m_caret, text);
    emit textChanged();
}

namespace {

// The event's envelope (ids, type, relations, keys, signatures) takes its share.
constexpr qsizetype kTextLimit = matrix::MatrixClient::kMaxEventBytes - 2048;

// The most bytes a UTF-16 unit of a plain text takes in the event: 3 in
// UTF-8 (escaped quotes and line breaks take 2; control characters, which
// take 6, are not typed), 4/3 of that in a ciphertext, twice for an edit.
// A text of at most the limit over this passes without being measured.
qsizetype unitsFactor(const matrix::OutgoingMessage &message)
{
    return message.relations.editEventId.isEmpty() ? 8 : 16;
}

} // namespace

bool MessageInputModel::isTooLargeForAnEvent(const QString &text)
{
    matrix::OutgoingMessage message;
    message.body = text;
    return isTooLargeForAnEvent(message);
}

bool MessageInputModel::isTooLargeForAnEvent(const matrix::OutgoingMessage &message, const QString &encryptedRoomId)
{
    const qsizetype units = message.body.size() + message.html.size();
    if (units > kTextLimit)
        return true;
    if (message.html.isEmpty() && units * unitsFactor(message) <= kTextLimit)
        return false;
    return outgoingTextBytes(message, encryptedRoomId) > kTextLimit;
}

bool MessageInputModel::judgeSize(bool sending)
{
    const bool before = m_textTooLarge;
    matrix::OutgoingMessage message;
    if (m_controller && m_controller->editEvent() && !m_controller->editEvent()->eventId.isEmpty())
        message.relations.editEventId = m_controller->editEvent()->eventId;
    const bool large = m_text.size() * unitsFactor(message) > kTextLimit;
    // The format manager may hear of a change of the field after this model
    // has: its formatting counts once it holds the same text.
    const bool current = m_format && (large || sending) && m_format->text() == m_text;
    m_judgedRevision = current ? std::optional<quint64>(m_format->revision()) : std::nullopt;
    const bool formatted = current && !m_format->isRegular();
    if (m_text.size() > kTextLimit) {
        m_textTooLarge = true;
    } else if (!large && !(sending && formatted)) {
        m_textTooLarge = false;
    } else {
        message.body = m_text;
        if (formatted)
            message.html = m_format->formatToHtml();
        const bool encrypted = m_roomId && m_services.roomEncrypted && m_services.roomEncrypted(*m_roomId);
        m_textTooLarge = isTooLargeForAnEvent(message, encrypted ? *m_roomId : QString());
    }
    return m_textTooLarge != before;
}

bool MessageInputModel::judgeSizeBeforeSending()
{
    if (judgeSize(true))
        emit textTooLargeChanged();
    return m_textTooLarge;
}

void MessageInputModel::insertEmoji(const QString &emoji)
{
    const TextWithCaret edited = insertEmojiAt(m_text, m_caret, m_selectionEnd, emoji);
    replaceText(edited.text, edited.caret);
}

void MessageInputModel::backspaceEmoji()
{
    if (m_text.isEmpty())
        return;
    const TextWithCaret edited = backspaceGrapheme(m_text, m_caret, m_selectionEnd);
    replaceText(edited.text, edited.caret);
}

void MessageInputModel::replaceText(const QString &text, int caret)
{
    m_text = text;
    m_caret = caret;
    m_selectionEnd = caret;
    // The field reports the text back unchanged: its size is judged here.
    judgeSize(false);
    emit textReplaced(text, caret);
    emit textChanged();
}

void MessageInputModel::insertLineBreak()
{
    const int at = m_caret < 0 || m_caret > m_text.size() ? int(m_text.size()) : m_caret;
    replaceText(m_text.left(at) + u'\n' + m_text.mid(at), at + 1);
}

void MessageInputModel::loadEditText()
{
    if (!m_controller || !m_controller->editEvent())
        return;
    const matrix::MatrixEvent &event = *m_controller->editEvent();
    QString text;
    if (event.content.value(QLatin1String("format")).toString() == kHtmlFormat && m_format) {
        text = m_format->setHtml(event.content.value(QLatin1String("formatted_body")).toString());
    } else {
        text = event.content.value(QLatin1String("body")).toString();
    }
    m_textTouched = true;
    replaceText(text, int(text.size()));
}

void MessageInputModel::insertMention(const Mention &mention)
{
    const int start = std::clamp(mention.start, 0, int(m_text.size()));
    const int end = std::clamp(mention.end, start, int(m_text.size()));
    const QString text = m_text.left(start) + mention.text + m_text.mid(end);
    replaceText(text, start + int(mention.text.size()));
    // The field has reported the new text to the format manager by now.
    if (m_format) {
        if (m_format->text() != text)
            m_format->onTextChange(text);
        m_format->setStyle(int(mention.text.size()), start, FormatStyle::mention(mention.user));
    }
}

bool MessageInputModel::hasOversizedAttachment() const
{
    if (!m_attachments)
        return false;
    return std::any_of(m_attachments->attachments().cbegin(), m_attachments->attachments().cend(),
                       [limit = m_attachmentLimit](const AttachmentFile &file) {
                           return baseOf(file).size > limit;
                       });
}

void MessageInputModel::addRecentEmojis(const QString &text)
{
    if (!m_services.emojis)
        return;
    QList<const emoji::Emoji *> entries;
    const auto &known = m_services.emojis->emojiByCharacter();
    for (const QString &sequence : emojiSequences(text)) {
        if (const auto found = known.constFind(sequence); found != known.cend())
            entries << found.value();
    }
    m_services.emojis->addToRecent(entries);
}

QCoro::Task<std::optional<matrix::MatrixEvent>> MessageInputModel::replyTarget()
{
    if (!m_controller)
        co_return std::nullopt;
    if (m_controller->replayEvent())
        co_return m_controller->replayEvent();
    const OptionalEvent edit = m_controller->editEvent();
    if (!edit || edit->relationshipType() != QLatin1String("m.in_reply_to") || edit->relationshipEventId().isEmpty()
        || !m_services.findEvent)
        co_return std::nullopt;
    co_return co_await m_services.findEvent(edit->roomId, edit->relationshipEventId());
}

QCoro::Task<> MessageInputModel::sendMessage()
{
    if (hasOversizedAttachment() || !m_format)
        co_return;
    QPointer<MessageInputModel> self(this);
    addRecentEmojis(m_text);
    const bool regular = m_format->isRegular();
    const QString plain = m_format->text();
    const QString html = regular ? plain : m_format->formatToHtml();
    const MessageInputController::Options options = m_controller ? m_controller->options()
                                                                  : MessageInputController::Options();
    if (m_roomId) {
        const QString roomId = *m_roomId;
        ChatSendingManager::SendOptions send;
        if (!regular)
            send.textHtml = html;
        if (m_attachments)
            send.files = m_attachments->attachments();
        try {
            send.replyEvent = co_await replyTarget();
        } catch (const std::exception &error) {
            qCWarning(lcComposer) << "the replied message could not be loaded; nothing sent:" << error.what();
            co_return;
        }
        if (!self || !self->m_controller)
            co_return;
        send.editEvent = m_controller->editEvent();
        if (options.threadEvent)
            send.threadRootEventId = options.threadEvent->eventId;
        if (m_controller->lastEvent())
            send.threadLastEventId = m_controller->lastEvent()->eventId;
        // A refused message being edited is the local echo of its send: it
        // goes again in its place; gone meanwhile, the text goes as a new one.
        bool retried = false;
        if (send.editEvent && send.editEvent->eventId.isEmpty() && !send.editEvent->transactionId.isEmpty()) {
            const QString transactionId = send.editEvent->transactionId;
            send.editEvent.reset();
            if (m_services.retryEdited && send.files.isEmpty())
                retried = m_services.retryEdited(roomId, transactionId, plain, send.textHtml);
        }
        if (!retried && !send.files.isEmpty()) {
            std::optional<QList<AttachmentFile>> kept = co_await keep(send.files);
            if (!self || !kept)
                co_return;
            send.files = std::move(*kept);
        }
        if (!retried) {
            const bool taken = co_await handOver(roomId, plain, std::move(send));
            if (!self || !taken)
                co_return;
        }
    }
    if (options.afterSend)
        options.afterSend(html);
    if (!self)
        co_return;
    if (m_attachments)
        co_await m_attachments->onAttach();
    if (self)
        self->clearSend();
}

QCoro::Task<bool> MessageInputModel::sendFile(AttachmentFile file)
{
    if (!m_roomId)
        co_return true;
    QPointer<MessageInputModel> self(this);
    const QString roomId = *m_roomId;
    ChatSendingManager::SendOptions send;
    send.files = {std::move(file)};
    try {
        send.replyEvent = co_await replyTarget();
    } catch (const std::exception &error) {
        qCWarning(lcComposer) << "the replied message could not be loaded; nothing sent:" << error.what();
        co_return false;
    }
    if (!self || !m_controller)
        co_return false;
    send.editEvent = m_controller->editEvent();
    if (m_controller->options().threadEvent)
        send.threadRootEventId = m_controller->options().threadEvent->eventId;
    if (m_controller->lastEvent())
        send.threadLastEventId = m_controller->lastEvent()->eventId;
    if (!m_services.send && !m_services.queue)
        co_return false;
    std::optional<QList<AttachmentFile>> kept = co_await keep(send.files);
    if (!self || !kept)
        co_return false;
    send.files = std::move(*kept);
    co_return co_await handOver(roomId, QString(), std::move(send));
}

QCoro::Task<bool> MessageInputModel::handOver(QString roomId, QString text, ChatSendingManager::SendOptions options)
{
    if (!m_services.queue) {
        if (m_services.send)
            m_services.send(roomId, text, std::move(options));
        co_return true;
    }
    QPointer<MessageInputModel> self(this);
    const ChatSendingManager::Queued queued = co_await m_services.queue(roomId, text, std::move(options));
    if (queued != ChatSendingManager::Queued::noSpace)
        co_return true;
    qCWarning(lcComposer) << "the disk has no room to keep the message; it stays in the composer";
    if (self)
        emit self->messageNotKept();
    co_return false;
}

QCoro::Task<std::optional<QList<AttachmentFile>>> MessageInputModel::keep(QList<AttachmentFile> files)
{
    if (!m_services.keepFiles)
        co_return files;
    QPointer<MessageInputModel> self(this);
    // Copied (or cloned) on a worker: the queue keeps its own copy, so the
    // original may go or change once this returns.
    const ChatSendingManager::KeptFiles kept = co_await m_services.keepFiles(std::move(files));
    if (!self)
        co_return std::nullopt;
    if (kept.failure != OutboxFiles::Failure::none) {
        qCWarning(lcComposer) << "the files could not be kept for sending; nothing sent";
        emit filesNotKept(kept.failure);
        co_return std::nullopt;
    }
    co_return kept.files;
}

QCoro::Task<> MessageInputModel::sendGif(QString id, QString name, QUrl url)
{
    if (!m_controller || !m_controller->options().canAttach)
        co_return;
    QPointer<MessageInputModel> self(this);
    bool sent = !m_roomId;
    if (m_roomId && m_services.fetchGif) {
        const std::optional<QByteArray> bytes = co_await m_services.fetchGif(url);
        if (!self)
            co_return;
        if (bytes && !bytes->isEmpty() && bytes->size() <= BaseFile::maxBytes) {
            Photo photo;
            photo.id = id;
            photo.name = name;
            photo.mimeType = QStringLiteral("image/*");
            photo.bytes = *bytes;
            photo.size = bytes->size();
            // The conversion to the attachment variant is made in a named
            // local: GCC 12 destroys such a temporary inside co_await twice.
            AttachmentFile file = std::move(photo);
            sent = co_await sendFile(std::move(file));
        }
    }
    if (!self)
        co_return;
    if (sent)
        clearSend();
    else
        emit sendFailed();
}

QCoro::Task<> MessageInputModel::pasteImage(QByteArray bytes)
{
    if (!m_controller || !m_controller->options().canAttach)
        co_return;
    QPointer<MessageInputModel> self(this);
    bool sent = !m_roomId;
    // Decoding a large image takes a while: a worker checks it. (The await
    // stays out of a short-circuit expression, and the lambda that copies
    // the bytes is made outside this coroutine: GCC 12 miscompiles both.)
    bool decodable = false;
    if (m_roomId) {
        decodable = co_await checkPastedImageOnWorker(bytes);
        if (!self)
            co_return;
    }
    if (decodable) {
        Photo photo;
        photo.name = QStringLiteral("Image");
        photo.mimeType = QStringLiteral("image/*");
        photo.size = bytes.size();
        photo.bytes = std::move(bytes);
        AttachmentFile file = std::move(photo);
        sent = co_await sendFile(std::move(file));
    }
    if (!self)
        co_return;
    if (sent)
        clearSend();
    else
        emit sendFailed();
}

void MessageInputModel::clearSend()
{
    replaceText(QString(), 0);
    if (m_attachments)
        m_attachments->clean();
    if (m_controller) {
        m_controller->setReplayEvent(std::nullopt);
        m_controller->setEditEvent(std::nullopt);
    }
}

} // namespace quelt::chat
