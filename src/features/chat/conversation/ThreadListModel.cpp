/*
 * A room's threads are loaded page by page and offered both as a variant list and as rows of a
 * message list. Starting, reloading, changing the filter and asking for more all end in one load
 * step, which lets a single page run at a time. A coroutine fetches the page's roots, completes
 * several of them in parallel and appends them in server order, and every change signal rebuilds
 * the message rows. A shared generation counter tells a coroutine that resumes late whether its
 * model still wants the result.
 */
#include "ThreadListModel.h"

#include "ChatMessagesListBinding.h"
#include "ClientRoomEventSource.h"
#include "IAppSettingsRepository.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixEvent.h"
#include "ResolverScope.h"
#include "Room.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QLoggingCategory>

#include <deque>

Q_LOGGING_CATEGORY(lcThreadList, "quelt.chat.threads")

namespace quelt::chat {

namespace {

const QString kSelfStarted = QStringLiteral("selfStarted");
const QString kAll = QStringLiteral("all");

class ClientThreadListSource final : public IThreadListSource {
public:
    explicit ClientThreadListSource(matrix::MatrixClient &client) : m_client(&client) {}
    QString ownUserId() const override { return m_client ? m_client->userId() : QString(); }
    QString displayName(const QString &roomId, const QString &userId) const override
    {
        // An unknown room or a member without a name falls back to the user id, so the sender line
        // is not blank.
        const matrix::Room *room = m_client ? m_client->room(roomId) : nullptr;
        const QString name = room ? room->memberDisplayName(userId) : QString();
        return name.isEmpty() ? userId : name;
    }
    QCoro::Task<matrix::ThreadRoots> threads(QString roomId, int limit, QString from) override
    {
        // Thrown inside the coroutine, this reaches the awaiting page load and puts the model into
        // its error state.
        if (!m_client)
            throw std::runtime_error("the client is gone");
        // The server is asked for all threads under either filter; the self-started choice is made
        // later, root by root, from each thread's oldest reply.
        co_return co_await m_client->getThreads(std::move(roomId), QStringLiteral("all"), limit, std::move(from));
    }
    QCoro::Task<matrix::RelationsChunk> relations(QString roomId, QString eventId,
                                                  matrix::RelationsQuery query) override
    {
        if (!m_client)
            throw std::runtime_error("the client is gone");
        co_return co_await m_client->getRelations(std::move(roomId), std::move(eventId), std::move(query));
    }

private:
    QPointer<matrix::MatrixClient> m_client;
};

} // namespace

ThreadListModel::ThreadListModel(QObject *parent)
    : QObject(parent), m_messages(std::make_unique<ChatMessagesListBinding>())
{
    connect(this, &ThreadListModel::changed, this, &ThreadListModel::publishMessages);
}

// The counter is shared with the running coroutine and so outlives the model; raising it marks
// that load as outdated before the members go.
ThreadListModel::~ThreadListModel() { ++*m_generation; }

bool ThreadListModel::start(const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    // A model starts once: a second call returns false and leaves the first room in place.
    if (!resolver || m_source || roomId.isEmpty())
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client())
        return false;
    const auto settings = resolver->resolveOrNull<IAppSettingsRepository>();
    matrix::MatrixClient &client = *matrix->client();
    m_eventSource = std::make_unique<ClientRoomEventSource>(client);
    // The binding is attached first because the start below begins loading and emits `changed` at
    // once, which already publishes rows.
    m_messages->followRoom(&client, roomId);
    m_messages->setRelationSource(m_eventSource.get());
    start(std::make_shared<ClientThreadListSource>(client), settings.get(), roomId);
    return true;
}

void ThreadListModel::start(std::shared_ptr<IThreadListSource> source, IAppSettingsRepository *settings,
                            const QString &roomId)
{
    if (m_source || !source)
        return;
    m_source = std::move(source);
    m_settings = settings;
    m_roomId = roomId;
    m_messages->listModel()->setRoomId(roomId);
    m_messages->listModel()->setUserId(m_source->ownUserId());
    // Any other stored value leaves the filter at its initial setting.
    if (m_settings && m_settings->threadsFilter() == kSelfStarted)
        m_filter = kSelfStarted;
    reload();
}

QString ThreadListModel::state() const
{
    switch (m_state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::loading:
        return QStringLiteral("loading");
    case State::success:
        return QStringLiteral("success");
    case State::error:
        break;
    }
    return QStringLiteral("error");
}

void ThreadListModel::reload()
{
    if (!m_source || isLoading())
        return;
    // Without a batch token the next load asks for the first page. The old rows stay until that
    // page arrives, so a failed reload does not empty the list.
    m_nextBatch.reset();
    m_allLoaded = false;
    load();
}

void ThreadListModel::loadNext()
{
    // This also retries after an error: a failed page request leaves the token untouched, so the
    // same page is asked for again.
    if (m_source && m_state != State::idle)
        load();
}

void ThreadListModel::applyFilter(const QString &filter)
{
    // Unknown filter names are dropped before they can reach the settings.
    if (!m_source || isLoading() || (filter != kAll && filter != kSelfStarted))
        return;
    if (m_settings)
        m_settings->setThreadsFilter(filter);
    m_filter = filter;
    m_nextBatch.reset();
    m_allLoaded = false;
    load();
}

// Row 0 of the message list is its lowest: the server's first root, then
// upwards the later ones, with the day's title above the last root of a day.
void ThreadListModel::publishMessages()
{
    MessageUiModels models;
    QHash<QDate, int> titles;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Thread &thread = m_items.at(i);
        ChatMessageUiModel message;
        message.event = thread.root;
        // The shown form differs from the root only where an edit applies.
        if (thread.display && thread.display->content != thread.root->content) {
            message.replacement = thread.display;
            message.isEdited = true;
        }
        models.topItems << message;
        // Roots dated 9, 9 and 8 March give root, root, title 9 March, root. The topmost root has
        // no title until a further page brings one of another day.
        if (i + 1 < m_items.size()) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(thread.display->originServerTs).date();
            if (day != QDateTime::fromMSecsSinceEpoch(m_items.at(i + 1).display->originServerTs).date())
                models.topItems << ChatSectionTitleUiModel{.date = day.startOfDay(), .repeat = titles[day]++};
        }
    }
    m_messages->listModel()->setItems(models);
}

void ThreadListModel::load()
{
    if (m_allLoaded || isLoading())
        return;
    // The state changes before the signal, so a handler that asks for more at once is turned away
    // instead of starting a second load.
    m_state = State::loading;
    emit changed();
    const int generation = ++*m_generation;
    loadPage(this, m_source, m_roomId, m_nextBatch.value_or(QString()), m_filter == kSelfStarted, m_generation,
             generation);
}

QCoro::Task<> ThreadListModel::loadPage(QPointer<ThreadListModel> self, std::shared_ptr<IThreadListSource> source,
                                        QString roomId, QString from, bool selfStarted,
                                        std::shared_ptr<int> generation, int ownGeneration)
{
    // `self` is tested first, and the counter is reached through its own shared pointer, so this
    // may be asked after the model is gone. It has to be asked again after each await before
    // `self` is used.
    const auto current = [&] { return self && *generation == ownGeneration; };
    try {
        const matrix::ThreadRoots page = co_await source->threads(roomId, kPageSize, from);
        if (!current())
            co_return;
        // Only a first page replaces the rows; later pages add to them.
        if (from.isEmpty())
            self->m_items.clear();
        self->m_nextBatch = page.nextBatch;
        // A window of roots at work; each shows once those before it are in.
        std::deque<QCoro::Task<std::optional<Thread>>> working;
        // If the window held three, a page of five would start roots 0, 1 and 2, then root 3 as
        // soon as root 0 is in. Awaiting the front task keeps server order even when a later root
        // finishes earlier.
        int next = 0;
        while (next < page.chunk.size() && int(working.size()) < kParallelRoots)
            working.push_back(loadThread(source, roomId, page.chunk.at(next++), selfStarted));
        while (!working.empty()) {
            QCoro::Task<std::optional<Thread>> task = std::move(working.front());
            working.pop_front();
            std::optional<Thread> thread = co_await std::move(task);
            if (next < page.chunk.size())
                working.push_back(loadThread(source, roomId, page.chunk.at(next++), selfStarted));
            if (!current()) {
                // Let the others end before their frames go.
                continue;
            }
            // Empty results are roots the filter turned down or whose check failed; they leave no
            // row. Signalling per root lets the list grow while the page is still loading.
            if (thread) {
                self->m_items.append(std::move(*thread));
                emit self->changed();
            }
        }
        if (!current())
            co_return;
        // A page without a token is the last one; from then on load() returns early until a reload
        // or filter change clears the flag.
        self->m_allLoaded = !page.nextBatch.has_value();
        self->m_state = State::success;
    } catch (...) {
        qCWarning(lcThreadList) << "Loading the room's threads failed";
        if (!current())
            co_return;
        // Single roots handle their own failures in loadThread(), so one unreadable thread does
        // not fail the page.
        self->m_state = State::error;
    }
    emit self->changed();
}

QCoro::Task<std::optional<ThreadListModel::Thread>>
ThreadListModel::loadThread(std::shared_ptr<IThreadListSource> source, QString roomId, matrix::MatrixEvent root,
                            bool selfStarted)
{
    try {
        // What counts is who sent the oldest reply, not who wrote the root: a thread under someone
        // else's message is kept if our reply came first. One request for a single event, read
        // forward, settles it before the costlier reads.
        if (selfStarted) {
            matrix::RelationsQuery oldest;
            oldest.relType = QStringLiteral("m.thread");
            oldest.limit = 1;
            oldest.dir = matrix::Direction::Forward;
            const matrix::RelationsChunk first = co_await source->relations(roomId, root.eventId, oldest);
            if (first.chunk.isEmpty() || first.chunk.first().sender != source->ownUserId())
                co_return std::nullopt;
        }
        Thread thread;
        thread.root = std::make_shared<const matrix::MatrixEvent>(root);
        // Edits and replies have their own handlers, so a failure in either still yields a row,
        // with the unedited root or without the reply count.
        try {
            matrix::RelationsQuery edits;
            edits.relType = QStringLiteral("m.replace");
            edits.limit = 50;
            const matrix::RelationsChunk page = co_await source->relations(roomId, root.eventId, edits);
            thread.display = std::make_shared<const matrix::MatrixEvent>(displayEvent(root, page.chunk));
        } catch (...) {
            qCInfo(lcThreadList) << "Reading a thread root's edits failed";
        }
        // Readers dereference `display` unchecked, so it must be set on every path that returns a
        // thread.
        if (!thread.display)
            thread.display = thread.root;
        try {
            matrix::RelationsQuery replies;
            replies.relType = QStringLiteral("m.thread");
            replies.limit = 100;
            const matrix::RelationsChunk page = co_await source->relations(roomId, root.eventId, replies);
            // The count covers one page only. If 130 replies exist and the server returns 100 with
            // a token, count is 100 and `more` is true.
            thread.count = int(page.chunk.size());
            thread.more = page.nextBatch.has_value();
        } catch (...) {
            qCInfo(lcThreadList) << "Reading a thread's events failed";
        }
        co_return thread;
    } catch (...) {
        qCInfo(lcThreadList) << "Reading a thread failed";
    }
    co_return std::nullopt;
}

matrix::MatrixEvent ThreadListModel::displayEvent(const matrix::MatrixEvent &root, const QList<matrix::MatrixEvent> &edits)
{
    const matrix::MatrixEvent *newest = nullptr;
    for (const matrix::MatrixEvent &edit : edits) {
        // Only the author may change a message; the newest such edit holds.
        if (edit.sender != root.sender || edit.relationshipType() != QLatin1String("m.replace") ||
            edit.relationshipEventId() != root.eventId)
            continue;
        // With the author's edits at 100 and 200 and another user's at 300, the one at 200 wins.
        // On equal timestamps the earlier in the list stays.
        if (!newest || edit.originServerTs > newest->originServerTs)
            newest = &edit;
    }
    if (!newest)
        return root;
    const QJsonValue content = newest->content.value(QLatin1String("m.new_content"));
    // If the newest edit carries no replacement object the root is shown; older edits are not
    // tried.
    if (!content.isObject())
        return root;
    // Only the content is exchanged. Id, sender and timestamp stay the root's, so day titles and
    // lookup by id are unaffected by edits.
    matrix::MatrixEvent shown = root;
    shown.content = content.toObject();
    return shown;
}

QVariantList ThreadListModel::threads() const
{
    QVariantList out;
    const QString me = m_source ? m_source->ownUserId() : QString();
    for (int i = 0; i < m_items.size(); ++i) {
        const Thread &thread = m_items.at(i);
        const matrix::MatrixEvent &shown = *thread.display;
        const QDate day = QDateTime::fromMSecsSinceEpoch(shown.originServerTs).date();
        // Between this thread and the next (older) one when their days differ.
        QString dateTitle;
        // The title goes with the last thread of a run of equal days; the final row's stays empty
        // because nothing follows to compare with.
        if (i + 1 < m_items.size() &&
            QDateTime::fromMSecsSinceEpoch(m_items.at(i + 1).display->originServerTs).date() != day)
            dateTitle = QLocale().toString(day, QStringLiteral("MMM d"));
        out << QVariantMap{{"eventId", shown.eventId},
                           {"sender", shown.sender},
                           {"senderName", m_source->displayName(m_roomId, shown.sender)},
                           {"body", shown.content.value(QLatin1String("body")).toString()},
                           {"ts", shown.originServerTs},
                           {"own", shown.sender == me},
                           {"count", thread.count},
                           {"more", thread.more},
                           {"dateTitle", dateTitle}};
    }
    return out;
}

void ThreadListModel::choose(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // Shared pointers keep the chosen events alive when a reload clears the rows. Both are set
    // before the signal so that its handlers can read them.
    m_requestedRoot = m_items.at(index).root;
    m_requestedDisplay = m_items.at(index).display;
    emit threadChosen();
}

// An id that matches no loaded thread changes nothing and sends no signal.
void ThreadListModel::chooseEvent(const QString &eventId)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).display->eventId == eventId || m_items.at(i).root->eventId == eventId) {
            choose(i);
            return;
        }
    }
}

} // namespace quelt::chat
