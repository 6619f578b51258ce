// Room, account-data and membership calls of MatrixClient.

#include "MatrixClient.h"

#include "Clock.h"
#include "MatrixClientWorker.h"
#include "e2ee/Encryption.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QUrlQuery>

namespace quelt::matrix {

namespace {

// The threshold is warning, so debug and info messages in this category stay silent unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcMatrixRooms, "quelt.matrix.rooms", QtWarningMsg)

void requireUserId(const QString &userId)
{
    if (!isValidUserId(userId))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a Matrix user id: ") + userId);
}

// Like requireUserId(), called at the start of a coroutine so that bad input throws before a
// request goes out or local state changes.
void requireRoomId(const QString &roomId)
{
    if (!isValidRoomId(roomId))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a room id: ") + roomId);
}

QByteArray roomPath(const QString &roomId, const char *tail)
{
    // Only the room id goes through pathSegment(). The tail is appended as it stands, so callers
    // encode the variable parts themselves, as setRoomState() does for the type and the state key.
    return "/_matrix/client/v3/rooms/" + pathSegment(roomId) + tail;
}

// Store jobs are built here, outside the coroutines that run them: GCC 12 has
// freed a coroutine parameter twice when a lambda in the body copied it.
std::function<bool()> saveAccountDataJob(std::shared_ptr<MatrixStore> store, QString type, QJsonObject content)
{
    // The job holds its own shared_ptr, so the store outlives the client's reference for as long
    // as the job is queued or running. The returned true carries no news; it only gives
    // onWorker<bool>() a result, and failure shows as an exception.
    return [store = std::move(store), type = std::move(type), content = std::move(content)] {
        store->saveAccountData(QString(), type, content);
        return true;
    };
}

// The content with the room listed under the user (once).
QJsonObject withDirectRoom(QJsonObject content, const QString &userId, const QString &roomId)
{
    // A user without an entry gives an empty array, so the first room produces a list of one. A
    // value that is not an array is treated the same way and replaced.
    QJsonArray list = content.value(userId).toArray();
    for (const auto &id : std::as_const(list))
        if (id.toString() == roomId)
            return content;
    list.append(roomId);
    content.insert(userId, list);
    return content;
}

// Room id -> its direct-chat partner, as directChatPartner() reads them.
QHash<QString, QString> directPartners(const QJsonObject &content)
{
    QHash<QString, QString> out;
    for (auto it = content.begin(); it != content.end(); ++it) {
        if (!isValidUserId(it.key()))
            continue;
        // The first user in key order keeps a room listed twice: with "!r:x" under both "@a:x" and
        // "@b:x" the partner is "@a:x". directChatPartner() goes through the keys in the same
        // order, and both must agree or the change signal would name the wrong rooms.
        for (const auto &id : it.value().toArray())
            if (id.isString() && !out.contains(id.toString()))
                out.insert(id.toString(), it.key());
    }
    return out;
}

std::function<bool()> forgetRoomJob(std::shared_ptr<MatrixStore> store, QString roomId)
{
    return [store = std::move(store), roomId = std::move(roomId)] {
        store->forgetRoom(roomId);
        return true;
    };
}

std::function<QList<MatrixEvent>()> timelineEventsJob(std::shared_ptr<MatrixStore> store, QString roomId, int offset,
                                                      int limit)
{
    return [store = std::move(store), roomId = std::move(roomId), offset, limit] {
        return store->timelineEvents(roomId, offset, limit);
    };
}

std::function<qint64()> saveOutboxJob(std::shared_ptr<MatrixStore> store, OutboxRecord record)
{
    return [store = std::move(store), record = std::move(record)] { return store->saveOutboxRecord(record); };
}

std::function<QList<OutboxRecord>()> outboxJob(std::shared_ptr<MatrixStore> store)
{
    return [store = std::move(store)] { return store->outboxRecords(); };
}

std::function<bool()> removeOutboxJob(std::shared_ptr<MatrixStore> store, QString transactionId)
{
    return [store = std::move(store), transactionId = std::move(transactionId)] {
        store->removeOutboxRecord(transactionId);
        return true;
    };
}

// replacing holds, for each user, the id of the member event that loadMembers() found in memory,
// empty for none. completeFor is our own member event the list is complete for, and empty when it
// is not complete.
std::function<bool()> saveMembersJob(std::shared_ptr<MatrixStore> store, QString roomId, QList<MatrixEvent> members,
                                    QHash<QString, QString> replacing, QString completeFor)
{
    return [store = std::move(store), roomId = std::move(roomId), members = std::move(members),
            replacing = std::move(replacing), completeFor = std::move(completeFor)] {
        store->saveMembers(roomId, members, replacing, completeFor);
        return true;
    };
}

std::function<QHash<QString, QString>()> roomNotesJob(std::shared_ptr<MatrixStore> store, QString key)
{
    return [store = std::move(store), key = std::move(key)] { return store->roomNotes(key); };
}

std::function<bool()> saveRoomNotesJob(std::shared_ptr<MatrixStore> store, QString key, QHash<QString, QString> values)
{
    return [store = std::move(store), key = std::move(key), values = std::move(values)] {
        store->saveRoomNotes(key, values);
        return true;
    };
}

} // namespace

// The pointers are borrowed: m_rooms owns the rooms, and forgetRoom() destroys one. They should
// not be kept across a wait.
QList<Room *> MatrixClient::rooms() const
{
    QList<Room *> out;
    out.reserve(static_cast<qsizetype>(m_rooms.size()));
    for (const auto &room : m_rooms)
        out << room.get();
    return out;
}

// Returns null for an unknown id. Coroutines look a room up again after a wait, because it may
// have been forgotten meanwhile.
Room *MatrixClient::room(const QString &roomId) const { return m_roomIndex.value(roomId); }

bool MatrixClient::hasAllMembers(const QString &roomId) const
{
    const Room *target = room(roomId);
    if (!target)
        return false;
    // Syncs that bring every member leave nothing to fetch.
    return !syncLoadsMembersLazily() || target->hasAllMembers(m_userId);
}

// Fetches the full member list of a joined room and merges it into what syncs have brought. It
// waits for its turn, notes what is held, asks the server, and then takes only those members that
// no sync changed in between. Returns quietly when nothing needs fetching or the room is not
// joined.
QCoro::Task<> MatrixClient::loadMembers(QString roomId)
{
    requireRoomId(roomId);
    auto alive = m_alive;
    // Called after every wait. The shared flag comes first: when it is false the client no longer
    // exists, and m_disposed must not be read.
    const auto gone = [&] {
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    };
    // One fetch per room at a time: later askers take its outcome, and fetch
    // again only when it did not complete the list.
    while (const auto running = m_memberLoads.value(roomId)) {
        co_await running->wait(std::nullopt);
        gone();
        if (hasAllMembers(roomId))
            co_return;
    }
    // The list is asked for as of the sync token, and held against the
    // state as of that token: not while a sync is half applied.
    while (m_applyingSlices) {
        // Several syncs may follow one another, so the flag is tested again after each wake-up
        // instead of trusting a single one.
        auto applied = expectRoomInSync(QString());
        co_await applied->wait(std::nullopt);
        gone();
    }
    // Waiting for the sync gave other callers time to start a load of the same room. From the end
    // of this loop to the insert into m_memberLoads there is no wait, so on the client's thread no
    // second load can slip in.
    while (const auto running = m_memberLoads.value(roomId)) {
        co_await running->wait(std::nullopt);
        gone();
    }
    const Room *target = room(roomId);
    if (hasAllMembers(roomId) || !target || target->membership() != QLatin1String("join"))
        co_return;

    auto waiter = std::make_shared<RoomSyncWaiter>(roomId, m_clock);
    m_memberLoads.insert(roomId, waiter);
    // Ends the load on every way out, exceptions included. The entry is removed before the waiters
    // are woken, or they would find the finished load still listed. It is removed only if it is
    // still this call's own, and the client is touched only while it is alive.
    struct Running {
        std::shared_ptr<bool> alive;
        MatrixClient *client;
        QString roomId;
        std::shared_ptr<RoomSyncWaiter> waiter;
        ~Running()
        {
            if (*alive && client->m_memberLoads.value(roomId) == waiter)
                client->m_memberLoads.remove(roomId);
            waiter->markReady();
        }
    } running{alive, this, roomId, waiter};

    // Compared again after the answer: if the session changed meanwhile, the list belongs to the
    // earlier one and must not be merged.
    const quint64 session = m_sessionGeneration;
    // The members as of the sync applied last; what later syncs bring is
    // newer and stays.
    const QString at = m_syncToken;
    static const QString kMember = QStringLiteral("m.room.member");
    // A snapshot taken before the request. Comparing it with the state after the answer shows
    // which members a sync has touched in the meantime.
    QHash<QString, QString> held; // user -> the member event held when asked
    for (const auto *event : target->stateEvents(kMember))
        held.insert(*event->stateKey, event->eventId);
    const QString ownAsked = held.value(m_userId);
    QUrlQuery query;
    if (!at.isEmpty())
        addQueryParam(query, QStringLiteral("at"), at);
    QJsonObject answer;
    // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and
    // the second request is made after it.
    bool tokenRefused = false;
    try {
        answer = co_await m_http.call(QByteArray("GET"), roomPath(roomId, "/members"), std::nullopt, query, options());
    } catch (const MatrixException &error) {
        // A server that takes no sync token there: the current list, which
        // the merge below takes the same way.
        if (at.isEmpty() || (error.httpStatus() != 400 && error.httpStatus() != 404))
            throw;
        tokenRefused = true;
    }
    gone();
    if (tokenRefused) {
        answer = co_await m_http.call(QByteArray("GET"), roomPath(roomId, "/members"), std::nullopt, QUrlQuery(), options());
        gone();
    }
    // Checked before anything from the answer is used, so a cancelled load leaves rooms and store
    // unchanged.
    if (session != m_sessionGeneration)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the session ended"));
    const auto chunk = answer.value(QLatin1String("chunk"));
    if (!chunk.isArray())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("members answer without a chunk"));
    // Looked up afresh, since target may point to a room that was forgotten during the request. In
    // that case there is nothing left to merge into.
    Room *current = room(roomId);
    if (!current)
        co_return;

    QList<MatrixEvent> taken;
    QHash<QString, QString> replacing; // user -> the event the fetched one replaces ("" for none)
    QSet<QString> seen;
    for (const auto &value : chunk.toArray()) {
        const QJsonObject object = value.toObject();
        const auto claimedRoom = object.value(QLatin1String("room_id"));
        // An event may leave out its room id, as the request already names the room; one that
        // names a different room is skipped.
        if (!claimedRoom.isUndefined() && claimedRoom.toString() != roomId)
            continue;
        // Only well-formed member events with a valid user id as state key are considered. If the
        // answer lists a user twice, the first entry counts.
        auto event = MatrixEvent::fromJson(object, roomId, MatrixEvent::Shape::Room);
        if (!event || event->type != kMember || !event->stateKey || !isValidUserId(*event->stateKey)
            || seen.contains(*event->stateKey))
            continue;
        const QString &userId = *event->stateKey;
        seen.insert(userId);
        const MatrixEvent *now = current->stateEvent(kMember, userId);
        // An empty id stands for "no event held", the same as a missing key in held. Example:
        // asked while E1 was held, and now E2 is there, so the fetched event is dropped. With
        // nothing held before and nothing now, both are empty and it is taken.
        const QString nowId = now ? now->eventId : QString();
        // A sync applied while the list was on its way brought a newer one.
        if (nowId != held.value(userId))
            continue;
        if (nowId == event->eventId)
            continue;
        // Recorded before the move below, because userId refers to the state key inside event.
        replacing.insert(userId, nowId);
        taken.append(std::move(*event));
    }
    current->setStates(taken);
    // Complete only while our own membership is the one it was asked for:
    // a leave and a join again meanwhile make a new, partial list.
    QString completeFor;
    // Runs after setStates(), so our own event may be one just fetched. If J1 was held when asking
    // and J1 is still held, the list is complete; if a new join J2 took its place, it is not. The
    // last condition covers the case where no own event was held before and this answer brought
    // it.
    if (const MatrixEvent *own = current->stateEvent(kMember, m_userId);
        own && current->membership() == QLatin1String("join")
        && (own->eventId == ownAsked || (ownAsked.isEmpty() && replacing.contains(m_userId))))
        completeFor = own->eventId;
    // An empty value is set as well, so a list that could not be confirmed is not marked complete,
    // and a later call to loadMembers() fetches again.
    current->setMembersCompleteFor(completeFor);
    if (!completeFor.isEmpty())
        emit roomMembersLoaded(roomId);
    if (m_store && (!taken.isEmpty() || !completeFor.isEmpty())) {
        try {
            // The lists are moved into the job only here, after the condition above has made its
            // last use of them.
            std::function<bool()> work = saveMembersJob(m_store, roomId, std::move(taken), std::move(replacing), completeFor);
            co_await onWorker<bool>(std::move(work));
        } catch (const std::exception &error) {
            // Held in memory all the same; the next start fetches them again.
            qCWarning(lcMatrixRooms) << "fetched members not stored:" << error.what();
        }
    }
}

namespace {

// Nobody waits for this task, so an exception would go unseen; it is logged here instead.
// Cancelled is left out, since it only means the client or its session ended.
QCoro::Task<> fetchMembersLogged(QPointer<MatrixClient> client, QString roomId)
{
    try {
        co_await client->loadMembers(roomId);
    } catch (const MatrixException &error) {
        if (error.kind() != MatrixException::Kind::Cancelled)
            qCWarning(lcMatrixRooms) << "the members of" << roomId << "were not fetched:" << error.toString();
    } catch (const std::exception &error) {
        qCWarning(lcMatrixRooms) << "the members of" << roomId << "were not fetched:" << error.what();
    }
}

} // namespace

void MatrixClient::fetchMembersInBackground(const QString &roomId)
{
    // Cheap checks that keep repeated calls from starting needless coroutines. A load already
    // running is enough, so this call does not queue behind it as loadMembers() would.
    if (m_disposed || !isValidRoomId(roomId) || hasAllMembers(roomId) || m_memberLoads.contains(roomId))
        return;
    const Room *target = room(roomId);
    if (!target || target->membership() != QLatin1String("join"))
        return;
    fetchMembersLogged(QPointer<MatrixClient>(this), roomId);
}

// Returns the room, creating it when unknown. m_rooms owns the objects and m_roomIndex finds them
// by id; both must be changed together. Each room is its own allocation, so references stay good
// when m_rooms grows.
Room &MatrixClient::ensureRoom(const QString &roomId)
{
    if (Room *existing = m_roomIndex.value(roomId))
        return *existing;
    auto owned = std::make_unique<Room>(roomId);
    Room &ref = *owned;
    // The index takes the raw pointer before the move; afterwards owned is empty.
    m_roomIndex.insert(roomId, owned.get());
    m_rooms.push_back(std::move(owned));
    return ref;
}

// --- Account data ---

QCoro::Task<> MatrixClient::setAccountData(QString type, QJsonObject content)
{
    // The server comes first: if the request throws, neither memory nor the store is changed.
    requireLogin();
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/user/")) + pathSegment(m_userId) + "/account_data/" + pathSegment(type),
                         content, {}, options());
    // Visible at once; the next sync confirms it.
    if (type == QLatin1String("m.direct")) {
        // A whole new content: what this client wrote before is in it or
        // meant to go.
        m_directFromServer = content;
        m_directWrites.clear();
        // Puts the new content into m_accountData and reports the rooms whose partner changed.
        // That is why "m.direct" is not inserted directly as the other types are.
        refreshDirectChats();
    } else {
        m_accountData.insert(type, content);
    }
    if (m_store) {
        auto store = m_store;
        // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
        std::function<bool()> work = saveAccountDataJob(store, type, content);
        co_await onWorker<bool>(std::move(work));
    }
}

QCoro::Task<> MatrixClient::setRoomAccountData(QString roomId, QString type, QJsonObject content)
{
    requireLogin();
    requireRoomId(roomId);
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/user/")) + pathSegment(m_userId) + "/rooms/" + pathSegment(roomId) +
                                    "/account_data/" + pathSegment(type),
                         content, {}, options());
    // Looked up after the request, because the room may be unknown or forgotten by now; the server
    // has the data either way.
    if (Room *r = room(roomId))
        r->setAccountData(type, content);
}

QStringList MatrixClient::ignoredUsers() const
{
    return accountData(QStringLiteral("m.ignored_user_list")).value(QLatin1String("ignored_users")).toObject().keys();
}

QCoro::Task<> MatrixClient::setIgnoredUsers(QStringList userIds)
{
    // The list given replaces the whole one on the server. An empty list is allowed and clears it,
    // and repeated ids collapse into one key. All ids are checked before anything is sent.
    QJsonObject ignored;
    for (const auto &id : userIds) {
        requireUserId(id);
        ignored.insert(id, QJsonObject{});
    }
    const QJsonObject body{{QStringLiteral("ignored_users"), ignored}};
    co_await setAccountData(QStringLiteral("m.ignored_user_list"), body);
}

// Removes several users with a single write. Calling unignoreUser() for each would send the whole
// list once per user.
QCoro::Task<> MatrixClient::unignoreUsers(QStringList userIds)
{
    for (const auto &id : userIds)
        requireUserId(id);
    auto list = ignoredUsers();
    for (const auto &id : userIds)
        list.removeAll(id);
    co_await setIgnoredUsers(list);
}

QCoro::Task<> MatrixClient::ignoreUser(QString userId)
{
    requireUserId(userId);
    // Works on the local copy of the list. A user already in it is not added twice, but the list
    // is still written.
    auto list = ignoredUsers();
    if (!list.contains(userId))
        list << userId;
    co_await setIgnoredUsers(list);
}

QCoro::Task<> MatrixClient::unignoreUser(QString userId)
{
    requireUserId(userId);
    auto list = ignoredUsers();
    list.removeAll(userId);
    co_await setIgnoredUsers(list);
}

QHash<QString, QStringList> MatrixClient::directChats() const
{
    QHash<QString, QStringList> out;
    const auto content = accountData(QStringLiteral("m.direct"));
    for (auto it = content.begin(); it != content.end(); ++it) {
        QStringList rooms;
        for (const auto &id : it.value().toArray())
            if (id.isString())
                rooms << id.toString();
        out.insert(it.key(), rooms);
    }
    return out;
}

// Returns the user whose "m.direct" entry lists the room, the first in key order if there are
// several, and otherwise the sender of a direct invitation. Keys that are not user ids are passed
// over. Without a partner the string is empty.
QString MatrixClient::directChatPartner(const QString &roomId) const
{
    const auto content = accountData(QStringLiteral("m.direct"));
    for (auto it = content.begin(); it != content.end(); ++it) {
        if (!isValidUserId(it.key()))
            continue;
        for (const auto &id : it.value().toArray())
            if (id.toString() == roomId)
                return it.key();
    }
    // An invitation marked direct names its partner before "m.direct" does.
    if (const Room *r = room(roomId); r && r->membership() == QLatin1String("invite")) {
        if (const auto *own = r->stateEvent(QStringLiteral("m.room.member"), m_userId)) {
            const auto member = own->as<MemberContent>();
            if (member && member->isDirect && isValidUserId(own->sender))
                return own->sender;
        }
    }
    return {};
}

// Rebuilds the "m.direct" seen by the rest of the client as the server's content plus this
// client's own writes that may not be in it yet. request is the number of the sync request that
// brought the content; 0 means it did not come with one, and all pending writes are kept.
void MatrixClient::setDirectFromServer(const QJsonObject &content, quint64 request)
{
    m_directFromServer = content;
    // Writes the server had accepted before this answer was asked for are
    // in it, or were changed since by another device; the others may not
    // be in it yet.
    if (request > 0)
        m_directWrites.removeIf([request](const DirectWrite &write) {
            // Example: a write finished when 4 sync requests had been made. The answer to request
            // 4 may have been put together before it, so the write stays; request 5 was made
            // afterwards, so its answer settles the matter and the write is dropped. A write
            // without a number is kept.
            return write.doneBeforeRequest && *write.doneBeforeRequest < request;
        });
    QJsonObject merged = m_directFromServer;
    // withDirectRoom() adds a room only once, so a write the server already shows changes nothing.
    for (const auto &write : std::as_const(m_directWrites))
        merged = withDirectRoom(std::move(merged), write.userId, write.roomId);
    if (merged.isEmpty())
        m_accountData.remove(QStringLiteral("m.direct"));
    else
        m_accountData.insert(QStringLiteral("m.direct"), merged);
}

void MatrixClient::refreshDirectChats()
{
    // Taken before the merge overwrites m_accountData; the signal is the difference between the
    // two readings.
    const auto before = directPartners(m_accountData.value(QStringLiteral("m.direct")));
    setDirectFromServer(m_directFromServer, 0);
    const auto after = directPartners(m_accountData.value(QStringLiteral("m.direct")));
    QStringList changed;
    // Finds rooms whose partner changed or vanished, as value() gives an empty string for a
    // missing room. The second loop adds only rooms that had no partner before, so no room is
    // listed twice.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key()) != it.value())
            changed << it.key();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            changed << it.key();
    if (!changed.isEmpty())
        emit directChatsChanged(changed);
}

// Lists a room under a user in "m.direct" on the server, keeping the entries other devices made.
// Calls form a queue: each one waits for the waiter that the previous call left in m_directTurn
// and leaves its own for the next.
QCoro::Task<> MatrixClient::addDirectChat(QString userId, QString roomId)
{
    requireUserId(userId);
    requireRoomId(roomId);
    requireLogin();
    auto alive = m_alive;
    // One write at a time: a write built while another is on its way would
    // undo it. The turn passes on however this one ends.
    auto previous = m_directTurn;
    auto turn = std::make_shared<RoomSyncWaiter>(QString(), m_clock);
    m_directTurn = turn;
    struct PassTurn {
        std::shared_ptr<RoomSyncWaiter> turn;
        ~PassTurn() { turn->markReady(); }
    } passTurn{turn};
    if (previous) {
        const bool done = co_await previous->wait(std::nullopt);
        Q_UNUSED(done);
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    }
    // Tested only once it is this call's turn, since the call before may have written the same
    // room.
    if (directChats().value(userId).contains(roomId))
        co_return;
    const QString type = QStringLiteral("m.direct");
    const QByteArray path = clientPath(QStringLiteral("/user/")) + pathSegment(m_userId) + "/account_data/" + pathSegment(type);
    QJsonObject sent;
    // A sync may bring another device's change while the write is on its
    // way, and the write replaces the whole content: write again then, so
    // that change is kept too.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Built anew for each attempt from what is known at that moment, which includes anything a
        // sync brought during the last request.
        sent = withDirectRoom(m_accountData.value(type), userId, roomId);
        co_await m_http.call(QByteArray("PUT"), path, sent, {}, options());
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
        // Example: {A:[r1], B:[r2]} was sent while a sync brought {A:[r1], C:[r3]}. Building it
        // again gives a content with C, which differs from what was sent, so it is written once
        // more. When nothing changed, both are equal and the loop ends; after three attempts it
        // ends in any case.
        if (withDirectRoom(m_accountData.value(type), userId, roomId) == sent)
            break;
    }
    // The number of sync requests so far lets setDirectFromServer() tell which answers were asked
    // for after this write. Until one arrives, the room is merged into whatever the server sends,
    // so it does not disappear for a moment.
    m_directWrites.append(DirectWrite{userId, roomId, m_syncRequests});
    refreshDirectChats();
    if (m_store) {
        auto store = m_store;
        // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
        std::function<bool()> work = saveAccountDataJob(store, type, sent);
        co_await onWorker<bool>(std::move(work));
    }
}

// Returns a direct room with the user, reusing one if possible. The listed rooms are tried in
// order: a joined one is returned, and an invitation is accepted first. Rooms unknown to this
// client or in another state are passed over, and a new room is created only when none fits.
QCoro::Task<QString> MatrixClient::startDirectChat(QString userId)
{
    requireUserId(userId);
    for (const auto &roomId : directChats().value(userId)) {
        Room *r = room(roomId);
        if (!r)
            continue;
        if (r->membership() == QLatin1String("join"))
            co_return roomId;
        if (r->membership() == QLatin1String("invite")) {
            co_await joinRoom(roomId);
            co_return roomId;
        }
    }
    CreateRoomRequest request;
    request.preset = QStringLiteral("trusted_private_chat");
    request.visibility = QStringLiteral("private");
    request.isDirect = true;
    request.invite = {userId};
    const QString roomId = co_await createRoom(request);
    // Creating the room with isDirect set does not touch our own "m.direct"; without this step the
    // next call would not find the room and would create another.
    co_await addDirectChat(userId, roomId);
    co_return roomId;
}

QCoro::Task<> MatrixClient::setRoomTag(QString roomId, QString tag, std::optional<double> order)
{
    requireLogin();
    requireRoomId(roomId);
    // Serves as the request body and as the local entry. Without an order it is an empty object,
    // which still sets the tag.
    QJsonObject body;
    if (order)
        body.insert(QStringLiteral("order"), *order);
    co_await m_http.call(QByteArray("PUT"), clientPath(QStringLiteral("/user/")) + pathSegment(m_userId) + "/rooms/" + pathSegment(roomId) +
                                    "/tags/" + pathSegment(tag),
                         body, {}, options());
    if (Room *r = room(roomId)) {
        // setAccountData() takes the whole "m.tag" content, so the other tags are copied along.
        // With {a, b} held, setting c must store {a, b, c}; storing c alone would hide a and b
        // until a sync brings them back.
        auto tags = r->tags();
        tags.insert(tag, body);
        r->setAccountData(QStringLiteral("m.tag"), QJsonObject{{QStringLiteral("tags"), tags}});
    }
}

QCoro::Task<> MatrixClient::deleteRoomTag(QString roomId, QString tag)
{
    requireLogin();
    requireRoomId(roomId);
    co_await m_http.call(QByteArray("DELETE"), clientPath(QStringLiteral("/user/")) + pathSegment(m_userId) + "/rooms/" + pathSegment(roomId) +
                                       "/tags/" + pathSegment(tag),
                         std::nullopt, {}, options());
    if (Room *r = room(roomId)) {
        auto tags = r->tags();
        tags.remove(tag);
        r->setAccountData(QStringLiteral("m.tag"), QJsonObject{{QStringLiteral("tags"), tags}});
    }
}

// --- Membership ---

QCoro::Task<QString> MatrixClient::joinRoom(QString roomIdOrAlias, QStringList via)
{
    if (!isValidRoomId(roomIdOrAlias) && !isValidRoomAlias(roomIdOrAlias))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a room id or alias: ") + roomIdOrAlias);
    QUrlQuery query;
    for (const auto &server : via) {
        addQueryParam(query, QStringLiteral("via"), server);
        // Older servers know the parameter by this name.
        addQueryParam(query, QStringLiteral("server_name"), server);
    }
    // Known as joining until the server answered, whichever way.
    struct Joining {
        std::shared_ptr<bool> alive;
        MatrixClient *client;
        QString roomId;
        ~Joining()
        {
            // Runs on success and on exceptions alike. The shared flag is tested before client is
            // used, as the client may be gone by the time the coroutine ends.
            if (!roomId.isEmpty() && *alive && client->m_joining.remove(roomId))
                emit client->joiningChanged(roomId);
        }
    } joining{m_alive, this, isValidRoomId(roomIdOrAlias) && !m_joining.contains(roomIdOrAlias) ? roomIdOrAlias : QString()};
    // The id is empty for an alias, whose room is not known yet, and for a room that another call
    // is already joining. In that second case the mark belongs to the first call, and this one
    // must not remove it early.
    if (!joining.roomId.isEmpty()) {
        m_joining.insert(joining.roomId);
        emit joiningChanged(joining.roomId);
    }
    // The members look our devices up when they see us join; a device whose
    // keys are not on the server by then gets no room key for what they
    // write next, and never reads it.
    if (auto encryption = m_encryption) {
        auto alive = m_alive;
        // A failed key upload is logged and the join goes on; only Cancelled stops it.
        try {
            co_await encryption->ensureDeviceKeysUploaded();
        } catch (const MatrixException &e) {
            if (e.kind() == MatrixException::Kind::Cancelled)
                throw;
            qCWarning(lcMatrixRooms) << "joining before this device's keys are on the server:" << e.toString();
        }
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    }
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/join/")) + pathSegment(roomIdOrAlias),
                                             QJsonObject{}, query, options());
    // The id comes from the answer because the caller may have passed an alias. No room is added
    // here, so room() may still return null for it.
    const auto roomId = answer.value(QLatin1String("room_id")).toString();
    if (!isValidRoomId(roomId))
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("join answer without a room id"));
    co_return roomId;
}

QCoro::Task<> MatrixClient::leaveRoom(QString roomId)
{
    requireRoomId(roomId);
    co_await m_http.call(QByteArray("POST"), roomPath(roomId, "/leave"), QJsonObject{}, {}, options());
}

// Marks a room as left without asking the server. It builds a sync response that contains only
// this one left room and sends it through the store and applySync(), so the change takes the same
// path as a leave reported by the server.
QCoro::Task<> MatrixClient::applyLocalLeave(QString roomId)
{
    requireRoomId(roomId);
    auto alive = m_alive;
    auto store = m_store;
    const QString token = m_syncToken;
    std::function<std::shared_ptr<const SyncResponse>()> work = [store, roomId, token] {
        auto local = std::make_shared<SyncResponse>();
        // The current token is used again, so this made-up response does not claim that the client
        // has read further than it has.
        local->nextBatch = token;
        LeftRoomUpdate left;
        left.roomId = roomId;
        local->left.append(left);
        if (store)
            store->saveSync(*local, {});
        return std::shared_ptr<const SyncResponse>(std::move(local));
    };
    auto sync = co_await onWorker<std::shared_ptr<const SyncResponse>>(std::move(work));
    if (!*alive || m_disposed)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    applySync(sync);
}

QCoro::Task<> MatrixClient::forgetRoom(QString roomId)
{
    requireRoomId(roomId);
    co_await m_http.call(QByteArray("POST"), roomPath(roomId, "/forget"), QJsonObject{}, {}, options());
    // Index and owner are cleared together: erasing from m_rooms destroys the Room, and an entry
    // left in the index would point to freed memory. A room that was not known locally still gets
    // its stored data removed below.
    if (m_roomIndex.remove(roomId)) {
        std::erase_if(m_rooms, [&](const auto &r) { return r->id() == roomId; });
    }
    if (m_store) {
        auto store = m_store;
        // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
        std::function<bool()> work = forgetRoomJob(store, roomId);
        co_await onWorker<bool>(std::move(work));
    }
}

QCoro::Task<> MatrixClient::inviteUser(QString roomId, QString userId)
{
    requireRoomId(roomId);
    requireUserId(userId);
    const QJsonObject body{{QStringLiteral("user_id"), userId}};
    co_await m_http.call(QByteArray("POST"), roomPath(roomId, "/invite"), body, {}, options());
}

QCoro::Task<> MatrixClient::kickUser(QString roomId, QString userId, QString reason)
{
    requireRoomId(roomId);
    requireUserId(userId);
    QJsonObject body{{QStringLiteral("user_id"), userId}};
    // The key is left out when there is no reason, instead of sending an empty text.
    if (!reason.isEmpty())
        body.insert(QStringLiteral("reason"), reason);
    co_await m_http.call(QByteArray("POST"), roomPath(roomId, "/kick"), body, {}, options());
}

QCoro::Task<> MatrixClient::banUser(QString roomId, QString userId, QString reason)
{
    requireRoomId(roomId);
    requireUserId(userId);
    QJsonObject body{{QStringLiteral("user_id"), userId}};
    if (!reason.isEmpty())
        body.insert(QStringLiteral("reason"), reason);
    co_await m_http.call(QByteArray("POST"), roomPath(roomId, "/ban"), body, {}, options());
}

QCoro::Task<> MatrixClient::unbanUser(QString roomId, QString userId)
{
    requireRoomId(roomId);
    requireUserId(userId);
    const QJsonObject body{{QStringLiteral("user_id"), userId}};
    co_await m_http.call(QByteArray("POST"), roomPath(roomId, "/unban"), body, {}, options());
}

QCoro::Task<QString> MatrixClient::createRoom(CreateRoomRequest request)
{
    // All invitees are checked before the request, so one bad id means that no room is created.
    for (const auto &id : request.invite)
        requireUserId(id);
    const auto answer = co_await m_http.call(QByteArray("POST"), clientPath(QStringLiteral("/createRoom")), request.toJson(), {}, options());
    const auto roomId = answer.value(QLatin1String("room_id")).toString();
    if (!isValidRoomId(roomId))
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("createRoom answer without a room id"));
    co_return roomId;
}

QCoro::Task<QString> MatrixClient::setRoomState(QString roomId, QString type, QString stateKey, QJsonObject content)
{
    requireRoomId(roomId);
    const auto answer = co_await m_http.call(
        "PUT", roomPath(roomId, "/state/") + pathSegment(type) + "/" + pathSegment(stateKey), content, {}, options());
    co_return answer.value(QLatin1String("event_id")).toString();
}

QCoro::Task<QJsonObject> MatrixClient::getRoomState(QString roomId, QString type, QString stateKey)
{
    requireRoomId(roomId);
    co_return co_await m_http.call(QByteArray("GET"), roomPath(roomId, "/state/") + pathSegment(type) + "/" + pathSegment(stateKey),
                                   std::nullopt, {}, options());
}

// The time in milliseconds keeps ids apart between runs, and the counter keeps them apart within
// one millisecond. At 1700000000000 with the counter at 6 the id is "q1700000000000.7".
QString MatrixClient::generateTransactionId()
{
    return QStringLiteral("q%1.%2").arg(m_clock.now().toMSecsSinceEpoch()).arg(++m_txnCounter);
}

// Sends one event, encrypting it first if the room calls for it, and returns its id. Each
// sendStarted is matched by one sendFinished while the client lives, with an empty event id on
// failure.
QCoro::Task<QString> MatrixClient::sendRoomEvent(QString roomId, QString type, QJsonObject content, QString transactionId)
{
    requireRoomId(roomId);
    // The homeserver uses this id to recognise a repeated request, so a caller that tries again
    // should pass the same id; an empty one makes it a new message.
    if (transactionId.isEmpty())
        transactionId = generateTransactionId();
    // Carries the original type and content. What goes over the wire in an encrypted room is
    // "m.room.encrypted" with different content.
    emit sendStarted(roomId, transactionId, type, content);
    auto alive = m_alive;
    QString eventId;
    try {
        QString sentType = type;
        QJsonObject sentContent = content;
        if (const Room *target = room(roomId); target && target->isEncrypted()) {
            sentContent = co_await encryptForRoom(roomId, type, content);
            sentType = QStringLiteral("m.room.encrypted");
        }
        const auto answer = co_await m_http.call(
            "PUT", roomPath(roomId, "/send/") + pathSegment(sentType) + "/" + pathSegment(transactionId), sentContent,
            {}, options());
        eventId = answer.value(QLatin1String("event_id")).toString();
        // Thrown inside the try block, so an answer without an id is also reported through
        // sendFinished as a failure.
        if (eventId.isEmpty())
            throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("send answer without an event id"));
    } catch (...) {
        if (*alive)
            emit sendFinished(roomId, transactionId, QString());
        throw;
    }
    if (*alive)
        emit sendFinished(roomId, transactionId, eventId);
    co_return eventId;
}

QCoro::Task<> MatrixClient::setReadMarkers(QString roomId, QJsonObject body)
{
    requireRoomId(roomId);
    co_await m_http.call(QByteArray("POST"), roomPath(roomId, "/read_markers"), body, {}, options());
}

QCoro::Task<MatrixEvent> MatrixClient::getRoomEvent(QString roomId, QString eventId,
                                                    std::optional<std::chrono::milliseconds> timeout)
{
    requireRoomId(roomId);
    // Without an id the path would end at "/event/" and name no event.
    if (eventId.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("no event id"));
    auto opts = options();
    // Replaces the normal timeout in either direction, so a caller can also ask for a shorter
    // wait.
    if (timeout)
        opts.timeout = *timeout;
    const auto answer =
        co_await m_http.call(QByteArray("GET"), roomPath(roomId, "/event/") + pathSegment(eventId), std::nullopt, {}, opts);
    QString why;
    auto event = MatrixEvent::fromJson(answer, roomId, MatrixEvent::Shape::Room, &why);
    if (!event)
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("unreadable event: ") + why);
    co_return co_await decryptEvent(std::move(*event));
}

QCoro::Task<QList<MatrixEvent>> MatrixClient::storedTimeline(QString roomId, int offset, int limit)
{
    // Without a store the history is empty rather than an error; the other store calls below treat
    // a missing store the same way.
    if (!m_store)
        co_return QList<MatrixEvent>{};
    auto store = m_store;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
    std::function<QList<MatrixEvent>()> work = timelineEventsJob(store, roomId, offset, limit);
    QList<MatrixEvent> stored = co_await onWorker<QList<MatrixEvent>>(std::move(work));
    // Events stored before their key arrived read as well as the others.
    co_return co_await decryptEvents(std::move(stored));
}

QCoro::Task<QList<OutboxRecord>> MatrixClient::outboxRecords()
{
    if (!m_store)
        co_return QList<OutboxRecord>{};
    std::function<QList<OutboxRecord>()> work = outboxJob(m_store);
    co_return co_await onWorker<QList<OutboxRecord>>(std::move(work));
}

QString MatrixClient::outboxFilesFolder() const
{
    return m_store ? MatrixStore::outboxFilesFolder(m_store->path()) : QString();
}

QCoro::Task<qint64> MatrixClient::saveOutboxRecord(OutboxRecord record)
{
    // 0 means that nothing was saved because there is no store. Otherwise the value is the one the
    // store returns.
    if (!m_store)
        co_return 0;
    std::function<qint64()> work = saveOutboxJob(m_store, std::move(record));
    co_return co_await onWorker<qint64>(std::move(work));
}

QCoro::Task<> MatrixClient::removeOutboxRecord(QString transactionId)
{
    if (!m_store)
        co_return;
    std::function<bool()> work = removeOutboxJob(m_store, std::move(transactionId));
    co_await onWorker<bool>(std::move(work));
}

QCoro::Task<QHash<QString, QString>> MatrixClient::roomNotes(QString key)
{
    if (!m_store)
        co_return QHash<QString, QString>{};
    std::function<QHash<QString, QString>()> work = roomNotesJob(m_store, std::move(key));
    co_return co_await onWorker<QHash<QString, QString>>(std::move(work));
}

QCoro::Task<> MatrixClient::saveRoomNotes(QString key, QHash<QString, QString> values)
{
    // With no values there is nothing to write, so no worker job is started.
    if (!m_store || values.isEmpty())
        co_return;
    std::function<bool()> work = saveRoomNotesJob(m_store, std::move(key), std::move(values));
    co_await onWorker<bool>(std::move(work));
}

} // namespace quelt::matrix
