/*
 * Turns a message into something that can be sent again and queues it for a chat. payloadFor()
 * prepares either text with HTML or a file, fetching the attachment and measuring it on a worker
 * thread; send() then splits payload and comment into separate messages and hands them over one by
 * one. All outside work goes through the Services callbacks. Preparing is separate from sending,
 * so one payload can serve several chats.
 */
#include "ForwardScreenModel.h"

#include "AttachmentFileBuilder.h"
#include "ChatSendingManager.h"
#include "ChatMessageUtils.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>
#include <QtConcurrent>

#include <QCoroFuture>

Q_LOGGING_CATEGORY(lcForward, "quelt.chat.forward", QtWarningMsg)

namespace quelt::chat {

namespace {

const QString kHtmlFormat = QStringLiteral("org.matrix.custom.html");

// What is learned from the file on disk; thumbnail stays empty for anything that is not a picture.
struct LocalCopy {
    qint64 size = 0;
    std::optional<ImageThumbnail> thumbnail;
};

// Measures the fetched file and, for a picture, makes the preview its
// receivers see first, decoded from disk; the file itself is never read
// whole, it goes out from disk as it is sent.
std::optional<LocalCopy> measure(const QString &path, bool picture, const QString &name)
{
    const auto read = readRegularFile(path, 0);
    // An unreadable file gives nullopt, which makes payloadFor() give up on the whole payload.
    if (!read)
        return std::nullopt;
    LocalCopy copy{read->size, std::nullopt};
    if (picture)
        copy.thumbnail = boundedFileThumbnail(path, name);
    return copy;
}

// Started by a plain function: a lambda in the coroutine's body that copied
// its parameters is not safe with this compiler.
QFuture<std::optional<LocalCopy>> startMeasuring(QString path, bool picture, QString name)
{
    // run() keeps its own copies of the arguments, so the references measure() takes stay valid on
    // the worker thread.
    return QtConcurrent::run(&measure, std::move(path), picture, std::move(name));
}

// Ignores case, so "IMAGE/PNG" counts; an empty type does not.
bool isPicture(const QString &mimeType) { return mimeType.toLower().contains(QLatin1String("image")); }

QString escapedBody(const QString &body)
{
    // Escaping comes first, or the <br> tags added below would be escaped as well. "a<b\r\nc"
    // becomes "a&lt;b<br>c".
    QString html = body.toHtmlEscaped();
    // Windows line ends are replaced before single ones, so each pair gives one break and leaves
    // no stray "\r".
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

} // namespace

QString ForwardContactModel::toString() const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the room id would not
    // be replaced.
    return QStringLiteral("ForwardContactModel(item: %1, isChecked: %2)")
        .arg(item.roomId, isChecked ? QStringLiteral("true") : QStringLiteral("false"));
}

ForwardScreenModel::ForwardScreenModel(Services services) : m_services(std::move(services)) {}

QList<ForwardContactModel> ForwardScreenModel::getContacts() const
{
    QList<ForwardContactModel> rows;
    if (!m_services.chats)
        return rows;
    const auto chats = m_services.chats();
    rows.reserve(chats.size());
    for (const auto &item : chats)
        rows.append(ForwardContactModel::fromChatItemRoomModel(item));
    return rows;
}

QString ForwardScreenModel::formattedText(const matrix::MatrixEvent &event)
{
    // HTML is taken from the event only when it declares this format; otherwise the plain body is
    // escaped, so "1 < 2" is shown as written and not read as markup.
    if (event.content.value(QLatin1String("format")).toString() == kHtmlFormat)
        return ChatMessageUtils::cleanReply(event);
    return escapedBody(event.content.value(QLatin1String("body")).toString());
}

bool ForwardScreenModel::hasAttachment(const matrix::MatrixEvent &event)
{
    // Matrix puts unencrypted media under a "url" string and encrypted media under a "file"
    // object; either one is enough.
    return event.content.value(QLatin1String("url")).isString() || event.content.value(QLatin1String("file")).isObject();
}

AttachmentFile ForwardScreenModel::attachmentRecord(const matrix::MatrixEvent &event, const QString &path,
                                                    qint64 size, std::optional<ImageThumbnail> thumbnail)
{
    const QString mime =
        event.content.value(QLatin1String("info")).toObject().value(QLatin1String("mimetype")).toString();
    BaseFile base;
    base.path = path;
    base.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    base.name = event.content.value(QLatin1String("body")).toString();
    // The fallback type goes into the record only. The picture test below uses the original value,
    // so a file without a type becomes a MediaFile.
    base.mimeType = mime.isEmpty() ? QStringLiteral("application/octet-stream") : mime;
    base.size = size;
    base.thumbnail = std::move(thumbnail);
    if (isPicture(mime)) {
        Photo photo;
        // Assigns just the shared base part; the fields Photo adds keep their defaults.
        static_cast<BaseFile &>(photo) = std::move(base);
        return photo;
    }
    MediaFile file;
    static_cast<BaseFile &>(file) = std::move(base);
    return file;
}

// nullopt means the attachment could not be fetched or read. A text message always yields a
// payload, even with an empty body.
QCoro::Task<std::optional<ForwardPayload>> ForwardScreenModel::payloadFor(matrix::MatrixEvent event) const
{
    ForwardPayload payload;
    if (!hasAttachment(event)) {
        payload.text = event.content.value(QLatin1String("body")).toString();
        payload.html = formattedText(event);
        co_return payload;
    }
    if (!m_services.attachment)
        co_return std::nullopt;
    // A local copy keeps the callback alive while its task is awaited, and nothing after the wait
    // reads m_services.
    const auto attachment = m_services.attachment;
    // The event is passed without a move because its type and name are still needed below.
    const std::optional<QString> path = co_await attachment(event);
    if (!path) {
        qCWarning(lcForward) << "the attachment of a forwarded message could not be had";
        co_return std::nullopt;
    }
    const QString mime =
        event.content.value(QLatin1String("info")).toObject().value(QLatin1String("mimetype")).toString();
    const QString name = event.content.value(QLatin1String("body")).toString();
    QFuture<std::optional<LocalCopy>> measuring = startMeasuring(*path, isPicture(mime), name);
    // Waits without blocking the calling thread, so decoding a large picture does not freeze it.
    const std::optional<LocalCopy> copy = co_await measuring;
    if (!copy) {
        qCWarning(lcForward) << "the attachment of a forwarded message could not be read";
        co_return std::nullopt;
    }
    payload.file = attachmentRecord(event, *path, copy->size, copy->thumbnail);
    co_return payload;
}

static QCoro::Task<bool> queueInto(std::weak_ptr<ChatSendingManager> weak, QString roomId, QString text,
                            std::optional<QString> html, QList<AttachmentFile> files)
{
    const auto manager = weak.lock();
    if (!manager)
        co_return true;
    ChatSendingManager::SendOptions options;
    options.textHtml = std::move(html);
    options.files = std::move(files);
    // The locked manager stays in this frame, so it lives until queueing has ended.
    const ChatSendingManager::Queued queued =
        co_await manager->queueMessage(std::move(roomId), std::move(text), std::move(options));
    // Only noSpace counts as a refusal; every other result lets send() go on with its next part.
    co_return queued != ChatSendingManager::Queued::noSpace;
}

decltype(ForwardScreenModel::Services::queue) ForwardScreenModel::queueThrough(std::weak_ptr<ChatSendingManager> sending)
{
    // Captures the manager weakly, so the stored callback does not prolong its life.
    return [sending](QString roomId, QString text, std::optional<QString> html, QList<AttachmentFile> files) {
        return queueInto(sending, std::move(roomId), std::move(text), std::move(html), std::move(files));
    };
}

QCoro::Task<bool> ForwardScreenModel::handOver(QString roomId, QString text, std::optional<QString> html,
                                               QList<AttachmentFile> files) const
{
    if (m_services.queue) {
        // queue is preferred because it can report a refusal. send, used when queue is unset,
        // returns nothing and so counts as accepted.
        const auto queue = m_services.queue;
        co_return co_await queue(std::move(roomId), std::move(text), std::move(html), std::move(files));
    }
    if (m_services.send)
        m_services.send(roomId, text, std::move(html), std::move(files));
    co_return true;
}

// Messages go out in a fixed order: file, comment, then forwarded text. Forwarding "Hi" with the
// comment "Look" queues "Look" and then "Hi"; a photo with that comment queues the photo and then
// "Look".
QCoro::Task<ForwardScreenModel::Sent> ForwardScreenModel::send(ChatItemRoomModel row, ForwardPayload payload,
                                                               std::optional<QString> comment, bool redirect,
                                                               std::optional<QString> commentHtml) const
{
    struct Part {
        QString text;
        std::optional<QString> html;
        QList<AttachmentFile> files;
    };
    QList<Part> parts;
    if (payload.file) {
        AttachmentFile own = *payload.file;
        // Every call gives its copy a new id, since the same payload may go to several chats and
        // their attachments would otherwise share one.
        std::visit([](auto &f) { f.id = QUuid::createUuid().toString(QUuid::WithoutBraces); }, own);
        parts.append({QString(), std::nullopt, {own}});
    }
    // A comment of spaces alone is dropped, but a kept one is sent untrimmed.
    if (comment && !comment->trimmed().isEmpty())
        parts.append({*comment, commentHtml, {}});
    if (!payload.file && !payload.text.trimmed().isEmpty())
        parts.append({payload.text, payload.html, {}});
    qsizetype queued = 0;
    for (auto &part : parts) {
        // Each part is awaited before the next is offered, which keeps the order and stops at the
        // first refusal.
        if (!co_await handOver(row.roomId, std::move(part.text), std::move(part.html), std::move(part.files))) {
            qCWarning(lcForward) << "the disk has no room to keep a forwarded message; the popup stays";
            // If the first of two parts is refused the result is none; if the second is, it is
            // some, as the first is already queued. Returning here also skips the redirect, so the
            // popup remains.
            co_return queued == 0 ? Sent::none : Sent::some;
        }
        ++queued;
    }
    // Reached only when all parts were accepted. The chat is opened before the popup is told to
    // close, and closing happens even without an openChat callback.
    if (redirect) {
        if (m_services.openChat)
            m_services.openChat(row);
        goBack();
    }
    co_return Sent::all;
}

// Does nothing when no goBack callback was given.
void ForwardScreenModel::goBack() const
{
    if (m_services.goBack)
        m_services.goBack();
}

} // namespace quelt::chat
