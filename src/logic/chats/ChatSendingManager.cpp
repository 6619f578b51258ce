/*
 * Takes messages from the user, keeps them in an outbox and sends them one at a time per room,
 * retrying until each item is delivered or refused. prepare splits a message into items, enqueue
 * lists them in m_processing and queues the message, and checkQueue starts send, which takes each
 * item through markSending and deliver. m_resolved holds item states by transaction id, to
 * recognise their echoes; m_owners tells which account and message an item belongs to. When an
 * account is ready, resume queues what an earlier run left. The shared m_alive flag tells a
 * resumed coroutine that the manager is gone.
 */
#include "ChatSendingManager.h"

#include "AttachmentFileBuilder.h"
#include "Clock.h"
#include "IMediaManager.h"
#include "NextSignal.h"
#include "OutboxCodec.h"
#include "ServiceErrorHandler.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <map>

namespace quelt {

Q_LOGGING_CATEGORY(lcSending, "quelt.chats.sending")

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Turns an empty string into nullopt, so that later code has one form of "nothing" to test for.
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// One wait between attempts; ended by its timer or by the server's return.
class SendWait : public QObject {
    Q_OBJECT
public:
    // Both the timer and wakeWaits can end the same wait; the flag makes the second call do
    // nothing, so ended() is emitted once.
    void end()
    {
        if (!m_ended) {
            m_ended = true;
            emit ended();
        }
    }
signals:
    void ended();

private:
    bool m_ended = false;
};

// Runs on a worker thread, so it works on its own copies and touches no member of the manager. It
// is all or nothing: when the third of three files fails, the first two copies are removed and the
// result has no files, just the reason.
ChatSendingManager::KeptFiles keepAll(QList<AttachmentFile> files, QString folder)
{
    ChatSendingManager::KeptFiles out;
    for (AttachmentFile &file : files) {
        BaseFile &base = std::visit([](auto &kind) -> BaseFile & { return kind; }, file);
        // Bytes in memory (a GIF, a pasted picture) are written out; a picked
        // file is copied from its path.
        const QString source = base.bytes.isEmpty() ? base.path : QString();
        // A picture held only in memory keeps a small preview for its
        // pending bubble once its bytes are gone.
        if (source.isEmpty() && !base.thumbnail && base.mimeType.startsWith(QLatin1String("image")))
            base.thumbnail = boundedThumbnail(base.bytes, base.name);
        const OutboxFiles::Kept kept = OutboxFiles::keep(source, base.bytes, folder);
        if (kept.failure != OutboxFiles::Failure::none) {
            for (const AttachmentFile &made : std::as_const(out.files))
                OutboxFiles::remove(baseOf(made).path, folder);
            out.files.clear();
            out.failure = kept.failure;
            return out;
        }
        // From here on the item stands for its copy. The emptied bytes are what makes sendFile
        // read from the path, and the size is taken from the copy because that is what will be
        // sent.
        base.path = kept.path;
        base.bytes.clear();
        base.size = QFileInfo(kept.path).size();
        out.files << file;
    }
    return out;
}

// Started by a plain function: a lambda in the coroutine's body that copied
// its parameters is not safe with this compiler.
QFuture<ChatSendingManager::KeptFiles> startKeeping(QList<AttachmentFile> files, QString folder)
{
    return QtConcurrent::run(&keepAll, std::move(files), std::move(folder));
}

// The returned future may be dropped: a task started by QtConcurrent::run goes on without it, and
// sweepCopies does not wait for the result.
QFuture<void> startSweeping(QString folder, QSet<QString> keep, QDateTime writtenBefore)
{
    return QtConcurrent::run(&OutboxFiles::removeAllBut, std::move(folder), std::move(keep),
                             std::move(writtenBefore));
}

// Leaves the deletion to the event loop, because pause may be resumed from inside the ended()
// signal of the very object it then lets go of.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

// The file is replaced only when one is given, which is when markSending has made a thumbnail for
// a photo. An empty group id is stored as none, so that sendFile adds no link for it.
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
      m_errors(std::make_unique<ServiceErrorHandler>()),
      // The file system's clock, which stamps the copies, not the program's.
      m_startedAt(QDateTime::currentDateTimeUtc())
{
    // Without rooms there is nothing to watch. The other methods check m_rooms as well and then
    // act as if nobody were signed in.
    if (!m_rooms)
        return;
    IOutgoingRooms::Watchers watchers;
    watchers.accountReady = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            resume();
    };
    watchers.serverAnswering = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            wakeWaits();
    };
    m_rooms->watch(std::move(watchers));
}

// The flag has to be cleared before the waits are woken: the sends that resume from them read it
// first, and would otherwise go on using a manager that is being destroyed.
ChatSendingManager::~ChatSendingManager()
{
    *m_alive = false;
    // The rooms are shared and may outlive this object, so the callbacks that hold `this` are
    // replaced with empty ones.
    if (m_rooms)
        m_rooms->watch({});
    // Waiting sends end now and see that the manager is gone.
    wakeWaits();
}

// Copies the files into the account's outbox folder on a worker thread. With no files, no account
// or no folder they come back unchanged and without a failure, so the caller can still send them
// as they are.
QCoro::Task<ChatSendingManager::KeptFiles> ChatSendingManager::keepFiles(QList<AttachmentFile> files)
{
    const auto account = m_rooms ? m_rooms->activeAccount() : nullptr;
    const QString folder = account ? account->outboxFolder() : QString();
    if (files.isEmpty() || folder.isEmpty()) {
        KeptFiles asTheyAre{std::move(files), OutboxFiles::Failure::none};
        co_return asTheyAre;
    }
    QFuture<KeptFiles> keeping = startKeeping(std::move(files), folder);
    KeptFiles kept = co_await keeping;
    // When nobody hands them over, the next start sweeps them away.
    co_return kept;
}

// Lists the message at once and lets its outbox rows be written alongside the sending.
// queueMessage differs in that it waits for the rows first.
void ChatSendingManager::sendMessage(const QString &roomId, const QString &text, SendOptions options)
{
    if (std::optional<Prepared> prepared = prepare(roomId, text, options))
        enqueue(std::move(*prepared), true);
}

// Saves the message's rows first, and lists and sends it once those writes have ended.
// Queued::nothing means there was neither text nor file; Queued::noSpace means the message was not
// taken and remains the caller's.
QCoro::Task<ChatSendingManager::Queued> ChatSendingManager::queueMessage(QString roomId, QString text,
                                                                          SendOptions options)
{
    std::optional<Prepared> prepared = prepare(roomId, text, options);
    if (!prepared)
        co_return Queued::nothing;
    std::shared_ptr<IOutgoingAccount> account = prepared->message.account;
    // There is no outbox to write to without an account. enqueue still lists the items and marks
    // them as failed, so for the caller the message has been taken.
    if (!account) {
        enqueue(std::move(*prepared), true);
        co_return Queued::queued;
    }
    auto alive = m_alive;
    ++m_writesRunning;
    // Every row is handed to the store before the first wait, so a message
    // queued after this one is written, and shown, after it. Its items are
    // this process's from the start: an outbox read back meanwhile does not
    // take them for ones left by an earlier run.
    std::vector<QCoro::Task<>> writes;
    for (const auto &item : std::as_const(prepared->message.items)) {
        m_owners.insert(item.data.txId, Owner{account, prepared->message.uuid});
        writes.push_back(account->saveOutbox(OutboxCodec::toRecord(item.data, prepared->message.uuid)));
    }
    QStringList written;
    bool noSpace = false;
    // Goes on after a failed write, so that every write has ended and `written` names just the
    // rows that were saved, which are the ones to take back when the disk is full.
    for (qsizetype i = 0; i < qsizetype(writes.size()); ++i) {
        try {
            co_await std::move(writes[std::size_t(i)]);
            written << prepared->message.items.at(i).data.txId;
        } catch (const matrix::StoreException &error) {
            // A full disk is the one error that hands the message back. After any other the
            // message is still sent, but an item whose row was not saved would not come back after
            // a restart.
            noSpace = noSpace || error.kind() == matrix::StoreException::Kind::Full;
            qCWarning(lcSending) << "the outbox could not be written:" << error.what();
        } catch (const std::exception &error) {
            qCWarning(lcSending) << "the outbox could not be written:" << error.what();
        }
    }
    if (noSpace) {
        // Not a part of the message stays behind to be sent on its own.
        for (const QString &transactionId : std::as_const(written)) {
            try {
                co_await account->removeOutbox(transactionId);
            } catch (const std::exception &error) {
                qCWarning(lcSending) << "the outbox could not be written:" << error.what();
            }
        }
    }
    // When the manager is gone the message can no longer be queued here. Unless space ran out, its
    // saved rows stay in the store for resume to find in a later run.
    if (!*alive)
        co_return noSpace ? Queued::noSpace : Queued::queued;
    // The count was raised once for the whole batch, so outboxWritten also waits for the removals
    // above. It comes after the alive check because the counter belongs to the manager.
    if (--m_writesRunning == 0)
        emit outboxIdle();
    if (noSpace) {
        // The items were not queued, so the claim on their ids made before the writes is given up.
        for (const auto &item : std::as_const(prepared->message.items))
            m_owners.remove(item.data.txId);
        qCWarning(lcSending) << "the disk is full: a message stays with its writer until there is room to keep it";
        co_return Queued::noSpace;
    }
    // The rows have been handled above, so enqueue is told not to write them a second time.
    enqueue(std::move(*prepared), false);
    co_return Queued::queued;
}

// Makes one item for each file and one for the text. The text is sent last but listed first: two
// files with a caption go out as file, file, text and are shown as text, file, file. Blank text
// without files gives nullopt.
std::optional<ChatSendingManager::Prepared> ChatSendingManager::prepare(const QString &roomId, const QString &text,
                                                                        const SendOptions &options)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() && options.files.isEmpty())
        return std::nullopt;
    auto account = m_rooms ? m_rooms->activeAccount() : nullptr;
    // Shared by all items of the message, and also used as the own uuid of one of them: the text
    // if there is one, else the first of two or more files. A single file without text gets a uuid
    // of its own.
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
        // Chosen once, here: later attempts use the id again, and m_resolved and m_owners are
        // keyed by it. Without an account to issue one, a random id takes its place, so that the
        // failed item can still be found for a retry.
        data.txId = account ? account->newTransactionId() : newUuid();
        data.threadRootEventId = options.threadRootEventId;
        data.threadLastEventId = options.threadLastEventId;
        return data;
    };

    // This first uuid is not the group's. It is saved with each row, and resume uses it to put the
    // rows of one message together again.
    SendingMessage message{newUuid(), roomId, account, {}, 0, {}};
    std::optional<ProcessingMessageInitial> textItem;
    if (!trimmed.isEmpty()) {
        auto data = base(groupUuid);
        data.text = trimmed;
        data.textHtml = options.textHtml;
        textItem = ProcessingMessageInitial{std::move(data)};
    }
    const bool firstTakesGroup = trimmed.isEmpty() && options.files.size() >= 2;
    for (qsizetype i = 0; i < options.files.size(); ++i) {
        auto data = base(i == 0 && firstTakesGroup ? groupUuid : newUuid());
        data.file = options.files.at(i);
        message.items << ProcessingMessageInitial{std::move(data)};
    }
    if (textItem)
        message.items << *textItem;

    Prepared prepared{std::move(message), {}};
    if (textItem)
        prepared.shown << *textItem;
    for (const auto &item : std::as_const(prepared.message.items)) {
        if (item.data.file)
            prepared.shown << item;
    }
    return prepared;
}

// Lists the items, records their owners and then starts the room's queue. `write` is false when
// the caller has already dealt with the outbox rows.
void ChatSendingManager::enqueue(Prepared prepared, bool write)
{
    SendingMessage message = std::move(prepared.message);
    const QString roomId = message.roomId;
    const std::shared_ptr<IOutgoingAccount> account = message.account;
    auto &pending = m_processing[roomId];
    for (auto &item : prepared.shown)
        pending << std::move(item);
    for (const auto &item : std::as_const(message.items)) {
        m_owners.insert(item.data.txId, Owner{account, message.uuid});
        if (account && write)
            writeRecord(account, OutboxCodec::toRecord(item.data, message.uuid));
    }
    emit changed();

    // The items are in the list by now, so markError finds them by uuid and turns them into failed
    // ones. A later retry looks for the account that is active at that time.
    if (!account) {
        m_errors->handleError(QStringLiteral("Can not send message: there is no signed-in account"));
        for (const auto &item : std::as_const(message.items))
            markError(item.data, SendFailure::unavailable);
        return;
    }
    m_queues[roomId] << std::move(message);
    checkQueue(roomId);
}

// Starts one message at a time, so that a room gets its messages in the order they were queued.
// The room is marked busy before send is called, because send already runs up to its first
// suspension within that call. When a message is through, send clears the mark and calls back
// here.
void ChatSendingManager::checkQueue(const QString &roomId)
{
    // A copy is needed because send, or a slot connected to changed(), may destroy the manager,
    // and the loop reads the flag after both.
    auto alive = m_alive;
    while (*alive && !m_busyRooms.contains(roomId)) {
        auto queue = m_queues.find(roomId);
        if (queue == m_queues.end() || queue->isEmpty())
            return;
        SendingMessage head = queue->takeFirst();
        m_busyRooms.insert(roomId);
        send(std::move(head));
        if (*alive)
            emit changed();
    }
}

void ChatSendingManager::checkAllQueues()
{
    // The keys are copied first, since checkQueue runs code that may add rooms to m_queues during
    // the loop.
    const auto rooms = m_queues.keys();
    for (const auto &roomId : rooms)
        checkQueue(roomId);
}

// Works through the items from message.next on. A refused item does not hold up the rest: deliver
// has marked it as failed, and the next one follows.
QCoro::Task<> ChatSendingManager::send(SendingMessage message)
{
    auto alive = m_alive;
    const QString roomId = message.roomId;
    // Everything that lives across a suspension is declared here, outside
    // the loop: this compiler has destroyed loop-scoped coroutine locals
    // twice.
    ProcessingMessageInitial item;
    ProcessingMessageSending sending;
    Delivery delivery;
    std::optional<QString> group;
    bool isFile = false;
    bool parked = false;
    try {
        while (message.next < message.items.size()) {
            item = message.items.at(message.next);
            isFile = item.data.file.has_value();
            group.reset();
            // A text is sent without a group link. A file gets the event id of the message's first
            // delivered file, which is still empty while that first one is being sent.
            if (isFile)
                group = message.groupEventId;
            sending = co_await markSending(item, group);
            if (!*alive)
                co_return;
            delivery = co_await deliver(sending, message.account);
            if (!*alive)
                co_return;
            // Leaves before `next` moves on, so the message returns to the queue still pointing at
            // the item that did not go out.
            if (delivery.parked) {
                parked = true;
                break;
            }
            // The first file that gets through becomes the one the others point to. With files A,
            // B and C, B and C are linked to A's event; if A is refused, B takes that part and C
            // is linked to B.
            if (isFile && message.groupEventId.isEmpty() && delivery.eventId) {
                message.groupEventId = *delivery.eventId;
                // The files still to go keep the link in the outbox too, so
                // that a restart sends them as parts of the same message.
                for (qsizetype later = message.next + 1; later < message.items.size(); ++later) {
                    ProcessingMessageData &data = message.items[later].data;
                    if (!data.file)
                        continue;
                    data.groupEventId = message.groupEventId;
                    writeRecord(message.account, OutboxCodec::toRecord(data, message.uuid));
                }
            }
            // Written after the links above: a crash between them loses none.
            if (delivery.eventId)
                forgetRecord(message.account, sending.data);
            // Also reached for a refused item. That one has no event id, so its row stays in the
            // outbox, marked as failed by deliver.
            ++message.next;
        }
    } catch (...) {
        if (!*alive)
            co_return;
        m_errors->handleError(std::current_exception());
    }
    if (parked) {
        // The account is gone for now: the message keeps its place and goes
        // on when an account is ready again.
        m_queues[roomId].prepend(message);
        m_busyRooms.remove(roomId);
        co_return;
    }
    // Has to come before checkQueue, which does nothing for a busy room.
    m_busyRooms.remove(roomId);
    checkQueue(roomId);
}

// Tries one item until it ends in one of three ways: with an event id (sent), parked (the account
// is gone), or with neither (refused, and marked as failed here). Each attempt passes the same
// transaction id, by which a Matrix homeserver can tell a repeat from a new message.
QCoro::Task<ChatSendingManager::Delivery> ChatSendingManager::deliver(ProcessingMessageSending item,
                                                                     std::shared_ptr<IOutgoingAccount> account)
{
    auto alive = m_alive;
    const ProcessingMessageData data = item.data;
    Delivery result;
    QString eventId;
    std::exception_ptr failure;
    std::shared_ptr<IOutgoingRoom> room;
    SendVerdict verdict;
    for (int attempt = 0;; ++attempt) {
        // Looked up again for each attempt, because the room or the account may have gone away
        // during the wait before it.
        room = account->room(data.roomId);
        if (!room) {
            if (account->isGone()) {
                result.parked = true;
                co_return result;
            }
            m_errors->handleError(QStringLiteral("Can not send message: Room with id: ") + data.roomId +
                                  QStringLiteral(" not found"));
            markError(data, SendFailure::unavailable);
            writeRecord(account, OutboxCodec::toRecord(data, m_owners.value(data.txId).messageUuid, true,
                                                       SendFailure::unavailable));
            co_return result;
        }
        // Both are declared outside the loop, so what the last attempt left has to be cleared, or
        // an old failure would be judged as this attempt's.
        failure = nullptr;
        eventId.clear();
        try {
            if (data.file)
                eventId = co_await sendFile(item, room);
            else
                eventId = co_await sendText(item, room);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return result;
        if (!failure && !eventId.isEmpty()) {
            result.eventId = eventId;
            co_return result;
        }
        // An answer without an event id is not taken as success although nothing was thrown; the
        // policy has its own verdict for it.
        if (failure)
            verdict = SendRetryPolicy::judge(failure, attempt);
        else
            verdict = SendRetryPolicy::judgeNoEventId();
        // The error alone does not park the item; the account has to confirm that it is gone.
        // Otherwise the verdict is followed like any other, with a retry or a failure.
        if (verdict.accountGone && account->isGone()) {
            result.parked = true;
            co_return result;
        }
        if (!verdict.retry) {
            if (failure)
                m_errors->handleError(failure);
            // The row is written again as failed, not removed. After a restart resume then shows
            // the item as refused and does not send it on its own.
            markError(data, verdict.failure);
            writeRecord(account,
                        OutboxCodec::toRecord(data, m_owners.value(data.txId).messageUuid, true, verdict.failure));
            co_return result;
        }
        qCInfo(lcSending) << "a message was not sent; trying again in" << verdict.wait.count() << "ms";
        co_await pause(verdict.wait);
        if (!*alive)
            co_return result;
    }
}

QCoro::Task<> ChatSendingManager::pause(std::chrono::milliseconds wait)
{
    auto alive = m_alive;
    auto waiter = std::unique_ptr<SendWait, DeleteLater>(new SendWait);
    auto timer = m_clock.createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, waiter.get(), &SendWait::end);
    // Registered before the timer starts, so that wakeWaits can reach it from the beginning. The
    // list holds a bare pointer, which is taken out, here or by wakeWaits, before `waiter` lets
    // the object go.
    m_waits << waiter.get();
    timer->start(wait);
    co_await qCoro(waiter.get(), &SendWait::ended);
    // The timer may still be running when wakeWaits ended the wait early.
    timer->stop();
    // m_waits is gone together with the manager. After wakeWaits the pointer is no longer in the
    // list, and removeOne then changes nothing.
    if (*alive)
        m_waits.removeOne(waiter.get());
}

// Ends the waits from a copy, with the list emptied first. end() may resume a send at once, and
// that send can register a new wait in m_waits; the new one is left to run its time.
void ChatSendingManager::wakeWaits()
{
    const auto waits = m_waits;
    m_waits.clear();
    // The cast relies on pause, which puts SendWait objects into this list.
    for (QObject *wait : waits)
        static_cast<SendWait *>(wait)->end();
}

// Gives a photo without a thumbnail one, if the media manager can make it, and records the item as
// being sent. The record is made before the request goes out, because the echo can arrive ahead of
// the server's answer to the request.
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
            // The value returned here is not used: send checks the same flag as soon as it
            // resumes.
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

void ChatSendingManager::markError(const ProcessingMessageData &data, SendFailure failure)
{
    const IProcessingMessage error = ProcessingMessageError{data, failure};
    // Shown again at the live end when the list had already taken it off
    // (its echo matched): a refused message must never look sent.
    auto &pending = m_processing[data.roomId];
    bool replaced = false;
    for (auto &item : pending) {
        if (dataOf(item).uuid == data.uuid) {
            item = error;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        pending << error;
    // An entry that exists becomes failed as well, even one that was complete. An item that failed
    // before it got to markSending, such as one written while signed out, has no entry, and none
    // is made for it.
    auto statuses = m_resolved.find(data.roomId);
    if (statuses != m_resolved.end()) {
        auto entry = statuses->find(data.txId);
        if (entry != statuses->end() && statusOf(*entry) != ProcessingMessageStatus::error)
            *entry = error;
    }
    emit changed();
}

// Turns the reply, thread and edit references of an item into the event ids its relations need. A
// missing thread id becomes an empty string.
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
            // Not reachable now: the edited event as the user saw it tells
            // the same, so an edit written offline stays an edit.
            qCInfo(lcSending) << "the edited event could not be loaded:" << error.what();
            loaded = data.editEvent;
        }
        // If event B is itself an edit of A, editing B gives A's id; editing A gives its own.
        if (loaded) {
            // An edit of an edit replaces the original message.
            relations.editEventId = loaded->relationshipType() == QLatin1String("m.replace")
                ? loaded->relationshipEventId()
                : editId;
        }
    }
    co_return relations;
}

QCoro::Task<QString> ChatSendingManager::sendFile(ProcessingMessageSending item, std::shared_ptr<IOutgoingRoom> room)
{
    auto alive = m_alive;
    // Both references point into `item`, which is this coroutine's own copy, so they stay valid
    // across the suspensions below.
    const auto &data = item.data;
    const BaseFile &file = baseOf(*data.file);
    matrix::OutgoingFile outgoing;
    outgoing.relations = co_await relationsFor(data, room);
    if (!*alive)
        co_return QString();
    // A file kept on disk goes out from there as it is read.
    outgoing.data = file.bytes;
    // The path counts only when there are no bytes in memory, which is how keepAll leaves a file
    // it has copied.
    if (file.bytes.isEmpty())
        outgoing.path = file.path;
    outgoing.fileName = file.name;
    outgoing.mimeType = file.mimeType;
    // The first file of a message has no group id and goes without this key; the later ones name
    // the first file's event in it.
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
            co_return QString();
        // Bytes that are no readable image give a null QImage. The file then goes out without this
        // thumbnail, which is no reason to fail the message.
        if (!thumbnail.isNull())
            outgoing.thumbnail = std::move(thumbnail);
    }
    co_return co_await room->sendFile(std::move(outgoing), data.txId);
}

QCoro::Task<QString> ChatSendingManager::sendText(ProcessingMessageSending item, std::shared_ptr<IOutgoingRoom> room)
{
    auto alive = m_alive;
    const auto &data = item.data;
    matrix::OutgoingMessage outgoing;
    outgoing.relations = co_await relationsFor(data, room);
    // The empty id is not mistaken for an answer from the server, because deliver checks the same
    // flag before it looks at the id.
    if (!*alive)
        co_return QString();
    outgoing.body = data.text.value_or(QString());
    if (data.textHtml)
        outgoing.html = *data.textHtml;
    co_return co_await room->sendText(std::move(outgoing), data.txId);
}

// Starts the write and returns without waiting for its end. A failure is logged in runWrite and
// does not stop the sending; outboxWritten is there for callers that need the writes finished.
void ChatSendingManager::writeRecord(std::shared_ptr<IOutgoingAccount> account, matrix::OutboxRecord record)
{
    runWrite(std::move(account), std::move(record), QString(), QString());
}

// Removes an item's row and, for a file, the copy made for the outbox.
void ChatSendingManager::forgetRecord(std::shared_ptr<IOutgoingAccount> account, const ProcessingMessageData &data)
{
    QString kept;
    // A file can still be at the path the user picked it from, as when keepFiles had no folder to
    // copy to. Only a path inside the outbox folder is handed on for deletion, so the user's own
    // file stays.
    if (data.file && OutboxFiles::isKept(baseOf(*data.file).path, account->outboxFolder()))
        kept = baseOf(*data.file).path;
    runWrite(std::move(account), std::nullopt, data.txId, kept);
}

// Saves `record` if there is one, otherwise removes the row of `transactionId`; afterwards it
// deletes `keptFile`, if one is named.
QCoro::Task<> ChatSendingManager::runWrite(std::shared_ptr<IOutgoingAccount> account,
                                           std::optional<matrix::OutboxRecord> record, QString transactionId,
                                           QString keptFile)
{
    auto alive = m_alive;
    ++m_writesRunning;
    // The write is handed to the account's store before the first
    // suspension, so writes reach it in the order they were asked for.
    try {
        if (record)
            co_await account->saveOutbox(std::move(*record));
        else
            co_await account->removeOutbox(std::move(transactionId));
        // Only once its row is gone: a crash in between leaves a file that
        // the next start sweeps away, never a row whose file is missing.
        if (!keptFile.isEmpty())
            OutboxFiles::remove(keptFile, account->outboxFolder());
    } catch (const std::exception &error) {
        // An error also skips the deletion above, so a row that could not be removed still finds
        // its file.
        qCWarning(lcSending) << "the outbox could not be written:" << error.what();
    }
    if (!*alive)
        co_return;

    if (--m_writesRunning == 0)
        emit outboxIdle();
}

// Returns once no outbox write is running. It loops because another write may have started by the
// time the signal is handled. The QPointer turns null when the manager is destroyed, so the
// condition does not touch a dead object.
QCoro::Task<> ChatSendingManager::outboxWritten()
{
    QPointer<ChatSendingManager> self = this;
    while (self && self->m_writesRunning > 0)
        co_await nextSignal(self.data(), &ChatSendingManager::outboxIdle);
}

// Called when an account becomes ready, which can happen more than once in a run. The outbox is
// read once for each account id; later calls move waiting messages to the new account object and
// start the queues.
QCoro::Task<> ChatSendingManager::resume()
{
    auto alive = m_alive;
    auto account = m_rooms ? m_rooms->activeAccount() : nullptr;
    if (!account)
        co_return;
    // Messages waiting for an account that went away go on with this one.
    for (auto &queue : m_queues) {
        for (auto &message : queue) {
            // The ids have to match: a message is not handed to a different account that happens
            // to be signed in now.
            if (message.account->isGone() && message.account->id() == account->id())
                message.account = account;
        }
    }
    if (m_resumedAccounts.contains(account->id())) {
        checkAllQueues();
        co_return;
    }
    // Noted before the load suspends, so that a second call in the meantime does not read and
    // queue the same rows again.
    m_resumedAccounts.insert(account->id());
    QList<matrix::OutboxRecord> records;
    try {
        records = co_await account->loadOutbox();
    } catch (const std::exception &error) {
        qCWarning(lcSending) << "the outbox could not be read:" << error.what();
    }
    if (!*alive)
        co_return;
    sweepCopies(account, records);
    QList<SendingMessage> restored;
    for (const auto &record : std::as_const(records)) {
        // These rows belong to messages handed over in this run; restoring them would queue them
        // twice.
        if (m_owners.contains(record.transactionId))
            continue;
        const auto entry = OutboxCodec::fromRecord(record);
        if (!entry) {
            qCWarning(lcSending) << "an outbox record could not be read; it is left as it is";
            continue;
        }
        const ProcessingMessageData &data = entry->data;
        m_owners.insert(data.txId, Owner{account, entry->messageUuid});
        // A refused item comes back as refused, for the user to retry or drop, and is not queued.
        if (entry->failed) {
            m_processing[data.roomId] << ProcessingMessageError{data, entry->failure};
            m_resolved[data.roomId].insert(data.txId, ProcessingMessageError{data, entry->failure});
            continue;
        }
        m_processing[data.roomId] << ProcessingMessageInitial{data};
        // The server may hold it already (its answer was lost, or the run
        // ended before the answer was written down): its echo can arrive
        // long before its turn in the queue comes, and is this item.
        m_resolved[data.roomId].insert(data.txId, ProcessingMessageSending{data});
        // The items of one hand-over were written one after another.
        if (restored.isEmpty() || restored.last().uuid != entry->messageUuid || restored.last().roomId != data.roomId)
            restored << SendingMessage{entry->messageUuid, data.roomId, account, {}, 0, {}};
        // Rows with the message uuids M, M, N become two messages: one with two items, then one
        // with a single item.
        restored.last().items << ProcessingMessageInitial{data};
        // A file of the message was sent before the restart.
        if (data.groupEventId && restored.last().groupEventId.isEmpty())
            restored.last().groupEventId = *data.groupEventId;
    }
    if (records.isEmpty() && restored.isEmpty()) {
        checkAllQueues();
        co_return;
    }
    qCInfo(lcSending) << restored.size() << "messages from the outbox go out again";
    // Ahead of anything handed over since the start: they were written first.
    std::map<QString, QList<SendingMessage>> byRoom;
    for (auto &message : restored)
        byRoom[message.roomId] << std::move(message);
    for (auto &[roomId, messages] : byRoom) {
        auto &queue = m_queues[roomId];
        // With 1 and 2 restored and 3 already waiting, the room sends 1, 2, 3.
        queue = messages + queue;
    }
    emit changed();
    checkAllQueues();
}

void ChatSendingManager::sweepCopies(const std::shared_ptr<IOutgoingAccount> &account,
                                     const QList<matrix::OutboxRecord> &records)
{
    const QString folder = account->outboxFolder();
    if (folder.isEmpty())
        return;
    // The files of refused items are kept as well, because a retry still has to read them.
    QSet<QString> keep;
    for (const auto &record : records) {
        if (const auto entry = OutboxCodec::fromRecord(record); entry && entry->data.file)
            keep.insert(baseOf(*entry->data.file).path);
    }
    // Only what an earlier run left: every copy this run made is newer.
    startSweeping(folder, std::move(keep), m_startedAt);
}

// Takes the item off the pending list and stores its completed form, which stays in m_resolved
// until removeResolved or cleanCompleted drops it. The outbox row is not touched here; send
// removes it when it has the event id. changed() is not emitted.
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

// Forgets the item that an event is the echo of, both its state and its place in the pending list.
void ChatSendingManager::removeResolved(const matrix::MatrixEvent &event)
{
    auto statuses = m_resolved.find(event.roomId);
    if (statuses == m_resolved.end())
        return;
    // A homeserver adds this id for the device that sent the event. Without it the event cannot be
    // matched to an item, and nothing is changed.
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

// Drops completed states only. Items being sent still need theirs to recognise the echo, and
// failed ones keep theirs until they are retried or dropped.
void ChatSendingManager::cleanCompleted(const QString &roomId)
{
    auto statuses = m_resolved.find(roomId);
    if (statuses == m_resolved.end())
        return;
    // erase returns the entry after the erased one, so the iterator is moved on by hand only when
    // nothing was erased.
    for (auto it = statuses->begin(); it != statuses->end();) {
        if (statusOf(*it) == ProcessingMessageStatus::complete)
            it = statuses->erase(it);
        else
            ++it;
    }
}

// Discards a failed item for good: from the list, the states and the outbox with its copied file.
// Returns false, with nothing changed, for an unknown id or an item that has not failed, so one
// still being sent cannot be dropped this way.
bool ChatSendingManager::dropFailed(const QString &roomId, const QString &transactionId)
{
    auto pending = m_processing.find(roomId);
    if (pending == m_processing.end())
        return false;
    std::optional<ProcessingMessageData> droppedData;
    const auto dropped = pending->removeIf([&](const IProcessingMessage &m) {
        const bool match = statusOf(m) == ProcessingMessageStatus::error && dataOf(m).txId == transactionId;
        if (match)
            droppedData = dataOf(m);
        return match;
    });
    if (dropped == 0 || !droppedData)
        return false;
    auto statuses = m_resolved.find(roomId);
    if (statuses != m_resolved.end())
        statuses->remove(transactionId);
    // An item written while signed out has no account in its owner entry, and so no row to remove.
    if (const auto owner = m_owners.value(transactionId); owner.account)
        forgetRecord(owner.account, *droppedData);
    emit changed();
    return true;
}

bool ChatSendingManager::retry(const QString &roomId, const QString &transactionId)
{
    return requeueFailed(roomId, transactionId, [](ProcessingMessageData &) { return true; });
}

// Works for text items only. Blank new text or an item with a file gives false, and the item stays
// failed as it was.
bool ChatSendingManager::retryEdited(const QString &roomId, const QString &transactionId, const QString &text,
                                     std::optional<QString> textHtml)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    return requeueFailed(roomId, transactionId, [&](ProcessingMessageData &data) {
        if (data.file || !data.text)
            return false;
        data.text = trimmed;
        // The formatted text is replaced too, even by nothing; the old one would still show the
        // former wording.
        data.textHtml = nonEmpty(textHtml);
        return true;
    });
}

// Puts a failed item back to waiting and queues it as a message of its own behind what the room
// already has. `change` works on a copy, and every check comes before the first write, so a false
// result leaves the item untouched.
bool ChatSendingManager::requeueFailed(const QString &roomId, const QString &transactionId,
                                       const std::function<bool(ProcessingMessageData &)> &change)
{
    auto pending = m_processing.find(roomId);
    if (pending == m_processing.end())
        return false;
    auto item = std::find_if(pending->begin(), pending->end(), [&](const IProcessingMessage &m) {
        return statusOf(m) == ProcessingMessageStatus::error && dataOf(m).txId == transactionId;
    });
    if (item == pending->end())
        return false;
    ProcessingMessageData data = dataOf(*item);
    if (!change(data))
        return false;
    Owner owner = m_owners.value(transactionId);
    // Covers an item that failed for want of an account and one whose account has since gone: both
    // go to the account active now.
    if (!owner.account || owner.account->isGone())
        owner.account = m_rooms ? m_rooms->activeAccount() : nullptr;
    if (!owner.account)
        return false;
    if (owner.messageUuid.isEmpty())
        owner.messageUuid = newUuid();
    m_owners.insert(transactionId, owner);
    *item = ProcessingMessageInitial{data};
    // Its echo, still in the timeline, is the same message being sent again.
    m_resolved[roomId].insert(transactionId, ProcessingMessageSending{data});
    // Written without the failed mark, so that after a restart the item is queued again and not
    // shown as refused.
    writeRecord(owner.account, OutboxCodec::toRecord(data, owner.messageUuid));
    m_queues[roomId] << SendingMessage{owner.messageUuid, roomId, owner.account, {ProcessingMessageInitial{data}}, 0, {}};
    emit changed();
    checkQueue(roomId);
    return true;
}

} // namespace quelt

#include "ChatSendingManager.moc"
