#include "ChatSendingManager.h"

#include "Clock.h"
#include "IMediaManager.h"
#include "ServiceErrorHandler.h"

#include <QCoroFuture>
#include <QImage>
#include <QLoggingCategory>
#include <QUuid>
#include <QtConcurrent>

namespace quelt {

Q_LOGGING_CATEGORY(lcSending, "quelt.chats.sending")

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

ProcessingMessageSending ProcessingMessageSending::fromInitial(std::optional<AttachmentFile> file,
                                                               std::optional<QString> groupEventId,
                                                               const ProcessingMessageInitial &initial)
{
    ProcessingMessageSending sending{initial.data};
    if (file)
        sending.data.file = std::move(file);
    sending.data.groupEventId = nonEmpty(groupEventId);
    return sending;
}

ProcessingMessageError ProcessingMessageError::fromMessage(const ProcessingMessageSending &sending)
{
    return ProcessingMessageError{sending.data};
}

ProcessingMessageComplete completeFromMessage(matrix::MatrixEvent displayEvent, const IProcessingMessage &message,
                                              matrix::MatrixEvent timelineEvent, bool isThreadRoot)
{
    return ProcessingMessageComplete{dataOf(message), std::move(displayEvent), std::move(timelineEvent), isThreadRoot};
}

ChatSendingManager::ChatSendingManager(std::shared_ptr<IOutgoingRooms> rooms, std::shared_ptr<IMediaManager> media,
                                       Clock &clock, QObject *parent)
    : QObject(parent), m_rooms(std::move(rooms)), m_media(std::move(media)), m_clock(clock),
      m_errors(std::make_unique<ServiceErrorHandler>())
{
}

ChatSendingManager::~ChatSendingManager() { *m_alive = false; }

void ChatSendingManager::sendMessage(const QString &roomId, const QString &text, SendOptions options)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() && options.files.isEmpty())
        return;
    const QString groupUuid = newUuid();
    const QDateTime now = m_clock.now().toLocalTime();
    auto base = [&](QString uuid) {
        ProcessingMessageData data;
        data.uuid = std::move(uuid);
        data.roomId = roomId;
        data.editEvent = options.editEvent;
        data.replyEvent = options.replyEvent;
        data.groupUuid = groupUuid;
        data.date = now;
        data.txId = m_rooms->newTransactionId();
        data.threadRootEventId = options.threadRootEventId;
        data.threadLastEventId = options.threadLastEventId;
        return data;
    };

    SendingMessage message{newUuid(), roomId, std::nullopt, {}};
    if (!trimmed.isEmpty()) {
        auto data = base(groupUuid);
        data.text = trimmed;
        data.textHtml = options.textHtml;
        message.text = ProcessingMessageInitial{std::move(data)};
    }
    const bool firstTakesGroup = trimmed.isEmpty() && options.files.size() >= 2;
    for (qsizetype i = 0; i < options.files.size(); ++i) {
        auto data = base(i == 0 && firstTakesGroup ? groupUuid : newUuid());
        data.file = options.files.at(i);
        message.files << ProcessingMessageInitial{std::move(data)};
    }

    auto &pending = m_processing[roomId];
    if (message.text)
        pending << *message.text;
    for (const auto &file : std::as_const(message.files))
        pending << file;
    emit changed();

    m_queues[roomId] << std::move(message);
    checkQueue(roomId);
}

void ChatSendingManager::checkQueue(const QString &roomId)
{
    auto alive = m_alive;
    while (*alive && !m_busyRooms.contains(roomId)) {
        auto queue = m_queues.find(roomId);
        if (queue == m_queues.end() || queue->isEmpty())
            return;
        SendingMessage head = queue->takeFirst();
        auto room = m_rooms->room(roomId);
        if (!room) {
            m_errors->handleError(QStringLiteral("Can not send message: Room with id: ") + roomId +
                                  QStringLiteral(" not found"));
            // Left as they were, the items would look queued for ever.
            for (const auto &file : std::as_const(head.files))
                markError(file.data);
            if (head.text)
                markError(head.text->data);
        } else {
            m_busyRooms.insert(roomId);
            send(std::move(head), std::move(room));
        }
        if (*alive)
            emit changed();
    }
}

QCoro::Task<> ChatSendingManager::send(SendingMessage message, std::shared_ptr<IOutgoingRoom> room)
{
    auto alive = m_alive;
    const QString roomId = message.roomId;
    try {
        if (!message.files.isEmpty()) {
            QString groupEventId;
            for (const auto &file : std::as_const(message.files)) {
                auto sending = co_await markSending(file, groupEventId);
                if (!*alive)
                    co_return;
                const auto eventId = co_await sendFile(sending, room);
                if (!*alive)
                    co_return;
                if (!eventId)
                    markError(sending.data);
                if (groupEventId.isEmpty())
                    groupEventId = eventId.value_or(QString());
            }
        }
        if (message.text) {
            auto sending = co_await markSending(*message.text, std::nullopt);
            if (!*alive)
                co_return;
            const auto eventId = co_await sendText(sending, room);
            if (!*alive)
                co_return;
            if (!eventId)
                markError(sending.data);
        }
    } catch (...) {
        if (!*alive)
            co_return;
        m_errors->handleError(std::current_exception());
    }
    m_busyRooms.remove(roomId);
    checkQueue(roomId);
}

QCoro::Task<ProcessingMessageSending> ChatSendingManager::markSending(ProcessingMessageInitial item,
                                                                      std::optional<QString> groupEventId)
{
    auto alive = m_alive;
    std::optional<AttachmentFile> file;
    if (item.data.file) {
        if (const auto *photo = std::get_if<Photo>(&*item.data.file); photo && !photo->thumbnail) {
            auto media = m_media;
            std::optional<ImageThumbnail> thumbnail;
            if (media)
                thumbnail = co_await media->generateThumbnail(*photo);
            if (!*alive)
                co_return ProcessingMessageSending{item.data};
            if (thumbnail)
                file = AttachmentFile(photo->copyWithThumbnail(*thumbnail));
        }
    }
    auto sending = ProcessingMessageSending::fromInitial(std::move(file), std::move(groupEventId), item);
    m_resolved[sending.data.roomId].insert(sending.data.txId, sending);
    co_return sending;
}

void ChatSendingManager::markError(const ProcessingMessageData &data)
{
    const IProcessingMessage error = ProcessingMessageError{data};
    auto pending = m_processing.find(data.roomId);
    if (pending != m_processing.end()) {
        for (auto &item : *pending) {
            if (dataOf(item).uuid == data.uuid) {
                item = error;
                break;
            }
        }
    }
    auto statuses = m_resolved.find(data.roomId);
    if (statuses != m_resolved.end()) {
        auto entry = statuses->find(data.txId);
        if (entry != statuses->end() && statusOf(*entry) == ProcessingMessageStatus::sending)
            *entry = error;
    }
    emit changed();
}

QCoro::Task<matrix::MessageRelations> ChatSendingManager::relationsFor(ProcessingMessageData data,
                                                                        std::shared_ptr<IOutgoingRoom> room)
{
    matrix::MessageRelations relations;
    if (data.replyEvent)
        relations.replyToEventId = data.replyEvent->eventId;
    relations.threadRootEventId = data.threadRootEventId.value_or(QString());
    relations.threadLatestEventId = data.threadLastEventId.value_or(QString());
    if (data.editEvent && !data.editEvent->eventId.isEmpty()) {
        const QString editId = data.editEvent->eventId;
        std::optional<matrix::MatrixEvent> loaded;
        try {
            loaded = co_await room->findEvent(editId);
        } catch (const std::exception &error) {
            // Not found or not reachable: the message goes out as a new one.
            qCInfo(lcSending) << "the edited event could not be loaded:" << error.what();
        }
        if (loaded) {
            // An edit of an edit replaces the original message.
            relations.editEventId = loaded->relationshipType() == QLatin1String("m.replace")
                ? loaded->relationshipEventId()
                : editId;
        }
    }
    co_return relations;
}

QCoro::Task<std::optional<QString>> ChatSendingManager::sendFile(ProcessingMessageSending item,
                                                                 std::shared_ptr<IOutgoingRoom> room)
{
    auto alive = m_alive;
    try {
        const auto &data = item.data;
        const BaseFile &file = baseOf(*data.file);
        matrix::OutgoingFile outgoing;
        outgoing.relations = co_await relationsFor(data, room);
        if (!*alive)
            co_return std::nullopt;
        outgoing.data = file.bytes;
        outgoing.fileName = file.name;
        outgoing.mimeType = file.mimeType;
        if (data.groupEventId)
            outgoing.extraContent.insert(QStringLiteral("groupEventId"), *data.groupEventId);
        if (data.threadRootEventId && !data.threadRootEventId->isEmpty())
            outgoing.extraContent.insert(QStringLiteral("threadRootEventId"), *data.threadRootEventId);
        if (file.thumbnail && !file.thumbnail->bytes.isEmpty()) {
            // Decoded on a worker; the future is named because temporaries
            // inside a co_await expression are not safe with this compiler.
            const QByteArray bytes = file.thumbnail->bytes;
            auto decode = [bytes] { return QImage::fromData(bytes); };
            QFuture<QImage> decoded = QtConcurrent::run(decode);
            QImage thumbnail = co_await decoded;
            if (!*alive)
                co_return std::nullopt;
            if (!thumbnail.isNull())
                outgoing.thumbnail = std::move(thumbnail);
        }
        const QString eventId = co_await room->sendFile(std::move(outgoing), data.txId);
        if (eventId.isEmpty())
            co_return std::nullopt;
        co_return eventId;
    } catch (...) {
        if (*alive)
            m_errors->handleError(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ChatSendingManager::sendText(ProcessingMessageSending item,
                                                                 std::shared_ptr<IOutgoingRoom> room)
{
    auto alive = m_alive;
    try {
        const auto &data = item.data;
        matrix::OutgoingMessage outgoing;
        outgoing.relations = co_await relationsFor(data, room);
        if (!*alive)
            co_return std::nullopt;
        outgoing.body = data.text.value_or(QString());
        if (data.textHtml)
            outgoing.html = *data.textHtml;
        const QString eventId = co_await room->sendText(std::move(outgoing), data.txId);
        if (eventId.isEmpty())
            co_return std::nullopt;
        co_return eventId;
    } catch (...) {
        if (*alive)
            m_errors->handleError(std::current_exception());
    }
    co_return std::nullopt;
}

ProcessingMessageComplete ChatSendingManager::completeSent(matrix::MatrixEvent displayEvent,
                                                           const IProcessingMessage &item,
                                                           matrix::MatrixEvent timelineEvent, bool isThreadRoot)
{
    auto complete = completeFromMessage(std::move(displayEvent), item, std::move(timelineEvent), isThreadRoot);
    const auto &data = complete.data;
    auto statuses = m_resolved.find(data.roomId);
    if (statuses != m_resolved.end())
        statuses->insert(data.txId, complete);
    auto pending = m_processing.find(data.roomId);
    if (pending != m_processing.end())
        pending->removeIf([&](const IProcessingMessage &m) { return dataOf(m).uuid == data.uuid; });
    return complete;
}

void ChatSendingManager::removeResolved(const matrix::MatrixEvent &event)
{
    auto statuses = m_resolved.find(event.roomId);
    if (statuses == m_resolved.end())
        return;
    const auto txId = event.unsignedData.value(QLatin1String("transaction_id"));
    if (!txId.isString())
        return;
    const auto entry = statuses->constFind(txId.toString());
    if (entry == statuses->cend())
        return;
    const ProcessingMessageData data = dataOf(*entry);
    auto pending = m_processing.find(data.roomId);
    if (pending != m_processing.end())
        pending->removeIf([&](const IProcessingMessage &m) { return dataOf(m).uuid == data.uuid; });
    statuses->remove(txId.toString());
}

void ChatSendingManager::cleanCompleted(const QString &roomId)
{
    auto statuses = m_resolved.find(roomId);
    if (statuses == m_resolved.end())
        return;
    for (auto it = statuses->begin(); it != statuses->end();) {
        if (statusOf(*it) == ProcessingMessageStatus::complete)
            it = statuses->erase(it);
        else
            ++it;
    }
}

bool ChatSendingManager::dropFailed(const QString &roomId, const QString &transactionId)
{
    auto pending = m_processing.find(roomId);
    if (pending == m_processing.end())
        return false;
    const auto dropped = pending->removeIf([&](const IProcessingMessage &m) {
        return statusOf(m) == ProcessingMessageStatus::error && dataOf(m).txId == transactionId;
    });
    if (dropped == 0)
        return false;
    auto statuses = m_resolved.find(roomId);
    if (statuses != m_resolved.end())
        statuses->remove(transactionId);
    emit changed();
    return true;
}

} // namespace quelt
