/*
 * Attaches a conversation to one thread of a room and keeps a message count for it. Events come
 * from a message action, a thread list or two ids; the id route first fetches and decrypts them,
 * then every route ends in the six-argument open(), which does the wiring. From there two sources
 * feed the count: one server request and the loaded timeline, both going through recount(). The
 * coroutines are static and hold QPointers, so the model, conversation or client may disappear
 * while they wait.
 */
#include "ThreadModel.h"

#include "ClientRoomEventSource.h"
#include "ConversationModel.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixEvent.h"
#include "MatrixEventLoaders.h"
#include "ResolverScope.h"
#include "Room.h"
#include "ThreadListModel.h"
#include "Timeline.h"
#include "TimelineController.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcThread, "quelt.chat.thread")

namespace quelt::chat {

ThreadModel::ThreadModel(QObject *parent) : QObject(parent) {}

ThreadModel::~ThreadModel() = default;

// Picks one of the two counts, never a sum. Server {3, false} with 5 loaded gives {5, false};
// server {100, true} with 40 loaded stays {100, true}. On a tie the server's value wins, so its
// "more" flag survives.
ThreadModel::Count ThreadModel::shownCount(Count server, int local)
{
    if (server.events < local)
        return {local, false};
    return server;
}

// Counts direct "m.thread" relations to rootId; the root itself, replies with another relation
// type and null entries are left out.
int ThreadModel::localCount(const QList<const matrix::MatrixEvent *> &events, const QString &rootId)
{
    int count = 0;
    for (const matrix::MatrixEvent *event : events)
        if (event && event->relationshipType() == QLatin1String("m.thread") && event->relationshipEventId() == rootId)
            ++count;
    return count;
}

bool ThreadModel::open(ConversationModel *conversation, QObject *from, bool sendsTyping)
{
    std::shared_ptr<const matrix::MatrixEvent> display;
    std::shared_ptr<const matrix::MatrixEvent> root;
    QString roomId;
    // A null `from`, or an object of neither type, leaves root empty and ends in the false return
    // below.
    if (auto *source = qobject_cast<ConversationModel *>(from)) {
        display = source->requestedThreadDisplay();
        root = source->requestedThreadEvent();
        roomId = source->roomId();
    } else if (auto *list = qobject_cast<ThreadListModel *>(from)) {
        display = list->requestedThreadDisplay();
        root = list->requestedThreadEvent();
        roomId = list->roomId();
    }
    if (!conversation || !root || m_conversation)
        return false;
    Resolver *resolver = ResolverScope::find(this);
    const auto matrix = resolver ? resolver->resolveOrNull<Matrix>() : nullptr;
    if (!matrix || !matrix->client())
        return false;
    // Set before the shared open(), because openedChanged makes rootSender() readable and that
    // looks the name up through the client.
    m_client = matrix->client();
    open(conversation, roomId, std::move(display), std::move(root), sendsTyping,
         std::make_shared<ClientRoomEventSource>(*matrix->client()));
    return m_conversation != nullptr;
}

bool ThreadModel::openEvents(ConversationModel *conversation, const QString &roomId, const QString &displayEventId,
                             const QString &threadEventId, bool sendsTyping)
{
    // m_conversation is still null while events are being fetched, so m_client also serves as the
    // mark that an earlier call is under way and turns a second one down.
    if (!conversation || roomId.isEmpty() || threadEventId.isEmpty() || m_conversation || m_client)
        return false;
    Resolver *resolver = ResolverScope::find(this);
    const auto matrix = resolver ? resolver->resolveOrNull<Matrix>() : nullptr;
    if (!matrix || !matrix->client())
        return false;
    m_client = matrix->client();
    // The task is not awaited: it runs on by itself, and true means only that reading has started.
    // openedChanged tells when the thread is there.
    fetchAndOpen(this, conversation, m_client, roomId, displayEventId, threadEventId, sendsTyping);
    return true;
}

// Parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> ThreadModel::fetchAndOpen(QPointer<ThreadModel> self, QPointer<ConversationModel> conversation,
                                        QPointer<matrix::MatrixClient> client, QString roomId, QString displayEventId,
                                        QString threadEventId, bool sendsTyping)
{
    std::shared_ptr<const matrix::MatrixEvent> thread;
    std::shared_ptr<const matrix::MatrixEvent> display;
    try {
        ClientRoomEventSource source(*client);
        std::optional<matrix::MatrixEvent> found = co_await source.event(roomId, threadEventId);
        // The client is tested again after each wait, since its QPointer may have been cleared in
        // the meantime.
        if (found && client && found->type == QLatin1String("m.room.encrypted")) {
            matrix::MatrixEvent decrypted = co_await client->decryptEvent(std::move(*found));
            found = std::move(decrypted);
        }
        // Stored before the display event is requested, so a failure in that second request still
        // leaves a thread to open.
        if (found)
            thread = std::make_shared<const matrix::MatrixEvent>(std::move(*found));
        // An empty id, or one equal to the thread's, needs no second request: open() shows the
        // root when display is null.
        if (thread && !displayEventId.isEmpty() && displayEventId != threadEventId && client) {
            std::optional<matrix::MatrixEvent> shown = co_await source.event(roomId, displayEventId);
            if (shown && client && shown->type == QLatin1String("m.room.encrypted")) {
                matrix::MatrixEvent decrypted = co_await client->decryptEvent(std::move(*shown));
                shown = std::move(decrypted);
            }
            if (shown)
                display = std::make_shared<const matrix::MatrixEvent>(std::move(*shown));
        }
    } catch (...) {
        qCInfo(lcThread) << "Reading the thread's events failed";
    }
    // Only the thread event is required. A missing display event does not stop the opening.
    if (!self || !conversation || !client || !thread)
        co_return;
    self->open(conversation, roomId, std::move(display), std::move(thread), sendsTyping,
               std::make_shared<ClientRoomEventSource>(*client));
}

void ThreadModel::open(ConversationModel *conversation, const QString &roomId,
                       std::shared_ptr<const matrix::MatrixEvent> displayEvent,
                       std::shared_ptr<const matrix::MatrixEvent> threadEvent, bool sendsTyping,
                       std::shared_ptr<IRoomEventSource> events)
{
    // Accepts one conversation at a time. If another open() got in while fetchAndOpen() was
    // waiting, the late result is dropped here.
    if (!conversation || !threadEvent || m_conversation)
        return;
    m_conversation = conversation;
    m_roomId = roomId;
    m_thread = std::move(threadEvent);
    m_display = displayEvent ? std::move(displayEvent) : m_thread;
    m_events = std::move(events);
    // The thread is set before the room is opened, and the timeline is asked for only after open()
    // has succeeded.
    conversation->setThread(m_display, m_thread, sendsTyping);
    if (!conversation->open(roomId))
        return;
    if (TimelineController *timeline = conversation->timeline()) {
        // Both signals lead to a full recount instead of adding to a running number, so repeated
        // or removed events cannot make it drift.
        connect(timeline, &TimelineController::timelineData, this, [this] { recount(); });
        connect(timeline, &TimelineController::timelineUpdated, this, [this] { recount(); });
    }
    emit openedChanged();
    if (m_events)
        fetchServerCount(this, m_events, m_display);
}

QCoro::Task<> ThreadModel::fetchServerCount(QPointer<ThreadModel> self, std::shared_ptr<IRoomEventSource> events,
                                            std::shared_ptr<const matrix::MatrixEvent> displayEvent)
{
    // Starts at {0, false} and stays so when the request fails; any loaded thread event then
    // outnumbers it and the local count shows.
    Count server;
    try {
        const RelationsPage page = co_await MatrixEventLoaders::threadEvents(*displayEvent, *events, nullptr);
        // nextBatch is present when the server holds further pages: 100 events with a token become
        // {100, true}, shown as "100+".
        server = {int(page.events.size()), page.nextBatch.has_value()};
    } catch (...) {
        qCInfo(lcThread) << "Counting the thread on the server failed";
    }
    if (!self)
        co_return;
    self->m_server = server;
    self->recount();
}

void ThreadModel::recount()
{
    if (!m_conversation || !m_thread)
        return;
    // These pointers are borrowed from the timeline's items and must not be kept beyond this call.
    QList<const matrix::MatrixEvent *> events;
    // Without a loaded timeline the list stays empty, the local count is 0 and the server's number
    // shows.
    if (TimelineController *timeline = m_conversation->timeline(); timeline && timeline->timeline())
        for (const auto &item : timeline->timeline()->events())
            events << item.event.get();
    const Count shown = shownCount(m_server, localCount(events, m_thread->eventId));
    // Timeline updates that leave the result as it was, such as a reaction, emit nothing.
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit countChanged();
}

void ThreadModel::goToRoot()
{
    if (m_conversation && m_thread)
        m_conversation->jumpToEvent(m_thread->eventId);
}

QString ThreadModel::rootEventId() const { return m_thread ? m_thread->eventId : QString(); }

// m_client is null when the events were handed in directly, and the sender's id is returned then.
QString ThreadModel::rootSender() const
{
    if (!m_display)
        return {};
    // The sender's name as the room knows it, else the id.
    if (const matrix::Room *room = m_client ? m_client->room(m_roomId) : nullptr) {
        const QString name = room->memberDisplayName(m_display->sender);
        if (!name.isEmpty())
            return name;
    }
    return m_display->sender;
}

QString ThreadModel::rootText() const
{
    if (!m_display)
        return {};
    // Keeps the text before the first line break: "Hi\nthere" gives "Hi". A missing body gives an
    // empty string.
    const QString body = m_display->content.value(QLatin1String("body")).toString();
    return body.section(QLatin1Char('\n'), 0, 0);
}

} // namespace quelt::chat
