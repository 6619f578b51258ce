// The sync loop of MatrixClient: requests, processing on the worker, and
// applying the result on the client's thread.

#include "MatrixClient.h"

#include "FreedMemory.h"

#include "Clock.h"
#include "MatrixClientWorker.h"
#include "StartupMarks.h"
#include "e2ee/Encryption.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcMatrixSyncLoop, "quelt.matrix.syncloop", QtWarningMsg)

namespace {

// Doubling from one second up to the configured ceiling, and never below one
// second whatever the configuration says: a loop that fails at once must not
// turn into a request storm.
std::chrono::milliseconds syncBackoff(int failures, std::chrono::milliseconds ceiling)
{
    constexpr std::chrono::milliseconds floor{1000};
    const std::chrono::milliseconds doubled(floor.count() << std::min(failures, 16));
    return std::max(floor, std::min(ceiling, doubled));
}

// Lets go of an applied answer on the worker thread. Its parts that rooms
// share are shared by count, so dropping them there is safe.
// `thenTrim`: give back what taking it apart left free, once it is taken
// apart (trimming before would find the answer still held).
void dropOnWorker(std::shared_ptr<const SyncResponse> sync, bool thenTrim)
{
    QThreadPool::globalInstance()->start([sync = std::move(sync), thenTrim]() mutable {
        sync.reset();
        if (thenTrim)
            releaseFreedMemory();
    });
}

// The order of a room's state (Room keeps it so): by type, then state key.
bool stateBefore(const MatrixEvent &a, const MatrixEvent &b)
{
    const int byType = QString::compare(a.type, b.type);
    if (byType != 0)
        return byType < 0;
    static const QString none;
    return QString::compare(a.stateKey ? *a.stateKey : none, b.stateKey ? *b.stateKey : none) < 0;
}

// Shorter lists are set one by one, without a sort.
constexpr qsizetype kOrderedStateFrom = 64;

} // namespace

QJsonObject MatrixClient::syncFilter() const
{
    if (!m_config.syncFilter.isEmpty())
        return m_config.syncFilter;
    QJsonObject room{{QStringLiteral("timeline"), QJsonObject{{QStringLiteral("limit"), m_config.timelineLimit}}}};
    if (m_config.lazyLoadMembers)
        room.insert(QStringLiteral("state"), QJsonObject{{QStringLiteral("lazy_load_members"), true}});
    return QJsonObject{{QStringLiteral("room"), room}};
}

bool MatrixClient::syncLoadsMembersLazily() const
{
    return syncFilter()
        .value(QLatin1String("room"))
        .toObject()
        .value(QLatin1String("state"))
        .toObject()
        .value(QLatin1String("lazy_load_members"))
        .toBool();
}

void MatrixClient::startSync()
{
    if (m_disposed || m_syncRunning || !isLoggedIn())
        return;
    m_syncRunning = true;
    syncLoop(++m_syncGeneration);
}

void MatrixClient::stopSync()
{
    if (!m_syncRunning)
        return;
    m_syncRunning = false;
    // The request in flight finishes on its own; its answer is still
    // processed, so nothing the server sent is lost.
    ++m_syncGeneration;
    endSyncPause();
}

void MatrixClient::endSyncPause()
{
    // Held here: the loop may finish, and drop its own reference, while the
    // pause is still telling it.
    if (auto pause = m_syncPause.lock())
        pause->markCancelled();
}

QCoro::Task<> MatrixClient::syncLoop(quint64 generation)
{
    auto alive = m_alive;
    int failures = 0;
    int noServerFailures = 0;
    auto running = [&] { return *alive && !m_disposed && m_syncRunning && m_syncGeneration == generation; };
    while (running()) {
        if (m_syncInFlight) {
            // A one-shot sync or an earlier loop's request is still open:
            // take its answer rather than asking for the same events again.
            auto next = expectRoomInSync(QString());
            co_await next->wait(m_config.syncLongPoll + m_config.requestTimeout);
            continue;
        }
        std::optional<std::chrono::milliseconds> wait;
        std::optional<bool> endedSoftly;
        try {
            // The first request of a fresh account returns at once, and so
            // does a retry while the server seemed gone: a held request would
            // keep "unreachable" showing long after the server came back.
            const auto longPoll = hasSynced() && !m_serverUnreachable ? m_config.syncLongPoll
                                                                      : std::chrono::milliseconds(0);
            const auto askedAt = m_clock.monotonic();
            co_await syncRequest(longPoll, longPoll + m_config.requestTimeout);
            failures = 0;
            setServerUnreachable(false);
            setSyncTrouble(SyncTrouble::None);
            const auto took = m_clock.monotonic() - askedAt;
            // An answer with news may come at once; one without should have
            // been held by the server.
            if (took < m_config.minSyncInterval && !m_lastSyncHadNews)
                wait = m_config.minSyncInterval - took;
        } catch (const MatrixException &e) {
            if (!*alive || e.kind() == MatrixException::Kind::Cancelled)
                co_return;
            qCWarning(lcMatrixSyncLoop) << "sync failed:" << e.toString();
            emit syncFailed(e);
            if (e.kind() == MatrixException::Kind::BadResponse)
                setSyncTrouble(SyncTrouble::AnswersUnreadable);
            if (e.isUnknownToken()) {
                // The session is gone: stop instead of hammering the server.
                m_syncRunning = false;
                endedSoftly = e.body().value(QLatin1String("soft_logout")).toBool(false);
            }
            // The server's wait comes already held within sane bounds.
            if (e.isLimitExceeded() && e.retryAfterMs())
                wait = std::chrono::milliseconds(*e.retryAfterMs());
            else
                wait = syncBackoff(failures, m_config.maxSyncBackoff);
            ++failures;
            const bool noServer = e.kind() == MatrixException::Kind::Network
                || e.kind() == MatrixException::Kind::Timeout
                || (e.kind() == MatrixException::Kind::Server && e.httpStatus() >= 500);
            if (!noServer)
                noServerFailures = 0;
            else if (++noServerFailures >= m_config.unreachableAfterFailures)
                setServerUnreachable(true);
            if (m_serverUnreachable && !e.isLimitExceeded())
                wait = std::min(*wait, m_config.unreachableRetry);
        } catch (const std::exception &e) {
            if (!*alive)
                co_return;
            // The store refused the answer (disk full …): keep the old token
            // and try again later.
            qCWarning(lcMatrixSyncLoop) << "sync could not be stored:" << e.what();
            const auto *store = dynamic_cast<const StoreException *>(&e);
            setSyncTrouble(store && store->kind() == StoreException::Kind::Full ? SyncTrouble::StorageFull
                                                                                 : SyncTrouble::StoreDamaged);
            emit syncFailed(MatrixException(MatrixException::Kind::BadResponse, QString::fromUtf8(e.what())));
            wait = syncBackoff(failures, m_config.maxSyncBackoff);
            ++failures;
        }
        if (endedSoftly) {
            co_await endSession(*endedSoftly);
            co_return;
        }
        if (wait && running()) {
            // Not registered as a sync waiter: only the time, stopSync() or
            // dispose() end this pause.
            auto pause = std::make_shared<RoomSyncWaiter>(QString(), m_clock);
            m_syncPause = pause;
            co_await pause->wait(*wait);
        }
    }
}

void MatrixClient::setSyncTrouble(SyncTrouble trouble)
{
    if (m_syncTrouble == trouble)
        return;
    m_syncTrouble = trouble;
    qCInfo(lcMatrixSyncLoop) << "sync trouble" << int(trouble);
    emit syncTroubleChanged(trouble);
}

void MatrixClient::setServerUnreachable(bool unreachable)
{
    if (m_serverUnreachable == unreachable)
        return;
    m_serverUnreachable = unreachable;
    qCInfo(lcMatrixSyncLoop) << (unreachable ? "the homeserver does not answer" : "the homeserver answers again");
    emit serverUnreachableChanged(unreachable);
}

QCoro::Task<> MatrixClient::endSession(bool softLogout)
{
    if (!isLoggedIn() || m_disposed)
        co_return;
    auto alive = m_alive;
    qCWarning(lcMatrixSyncLoop) << "the homeserver ended the session" << (softLogout ? "(soft logout)" : "");
    if (softLogout) {
        // Keep the device, its keys and the stored rooms for the next
        // sign-in; only the token is gone.
        stopSync();
        m_http.setAccessToken(QString());
    } else {
        // The device is gone on the server: its keys and data are of no use.
        const QString userId = m_userId;
        forgetSession();
        co_await runOnStore(&MatrixStore::clear);
        if (!*alive)
            co_return;
        m_userId = userId;
    }
    setServerUnreachable(false);
    emit loginStateChanged(LoginState::LoggedOut);
    emit sessionEnded(softLogout);
}

QCoro::Task<> MatrixClient::oneShotSync()
{
    requireLogin();
    auto alive = m_alive;
    if (m_syncInFlight) {
        auto next = expectRoomInSync(QString());
        const bool arrived = co_await next->wait(m_config.syncLongPoll + m_config.requestTimeout);
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
        if (arrived)
            co_return;
        // The open request failed: ask for ourselves, unless yet another
        // request took its place meanwhile.
        if (m_syncInFlight)
            throw MatrixException(MatrixException::Kind::Timeout, QStringLiteral("no sync arrived"));
    }
    co_await syncRequest(std::chrono::milliseconds(0), m_config.requestTimeout);
}

QCoro::Task<> MatrixClient::syncRequest(std::chrono::milliseconds longPoll, std::chrono::milliseconds timeout)
{
    auto alive = m_alive;
    m_syncInFlight = true;
    const quint64 request = ++m_syncRequests;
    // Cleared on every way out, unless the client is gone.
    struct InFlight {
        std::shared_ptr<bool> alive;
        MatrixClient *client;
        ~InFlight()
        {
            if (*alive)
                client->endSyncRequest();
        }
    } inFlight{alive, this};
    const quint64 session = m_sessionGeneration;
    QUrlQuery query;
    const QString since = m_syncToken;
    if (!since.isEmpty())
        addQueryParam(query, QStringLiteral("since"), since);
    addQueryParam(query, QStringLiteral("timeout"), QString::number(longPoll.count()));
    if (!m_syncPresence.isEmpty())
        addQueryParam(query, QStringLiteral("set_presence"), m_syncPresence);
    addQueryParam(query, QStringLiteral("filter"),
                  QString::fromUtf8(QJsonDocument(syncFilter()).toJson(QJsonDocument::Compact)));
    RequestOptions opts;
    opts.timeout = timeout;
    opts.maxResponseBytes = m_config.maxSyncResponseBytes;
    // The loop waits out a rate limit itself and reports it (syncFailed).
    opts.waitOnRateLimit = false;
    const bool first = since.isEmpty();
    if (first)
        markStartup("sync-request");
    const std::optional<quint64> uploadsAtRequest =
        m_encryption ? std::optional<quint64>(m_encryption->keyUploadMark()) : std::nullopt;
    QByteArray body = co_await m_http.sendRaw(QByteArray("GET"), m_http.urlFor("/_matrix/client/v3/sync", query), std::nullopt, opts);
    if (!*alive || m_disposed)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    // Signed out (and maybe in again) while the request was open: the
    // answer is the old session's. Applied, its token would pass for the
    // new session's first sync, with none of its rooms or account data.
    if (session != m_sessionGeneration)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the session ended"));
    if (first)
        markStartup("sync-answer", body.size());

    auto store = m_store;
    auto encryption = m_encryption;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
    // The answer's text moves into the work, which lets go of it once it is
    // read: decrypting and storing a large answer do not hold it as well.
    std::function<std::shared_ptr<const SyncResponse>()> work = [body = std::exchange(body, QByteArray()), store,
                                                                 encryption, first, uploadsAtRequest]() mutable {
        auto parsed = std::make_shared<SyncResponse>(SyncResponse::parse(std::exchange(body, QByteArray())));
        if (first)
            markStartup("sync-parsed");
        // Keys and sessions the answer brings are stored with it, in one
        // transaction, so a crash cannot keep one without the other.
        QList<CryptoRecord> crypto;
        if (encryption) {
            encryption->processSync(*parsed, uploadsAtRequest);
            crypto = encryption->takePendingRecords();
        } else {
            for (auto &room : parsed->joined)
                markWithoutEncryption(room.timeline);
            for (auto &room : parsed->left)
                markWithoutEncryption(room.timeline);
        }
        if (first)
            markStartup("sync-decrypted");
        if (store) {
            try {
                // A first answer's log and page cache are dealt with once its
                // rooms are shown (settleFirstSync below): it is committed
                // here either way.
                store->saveSync(*parsed, crypto, first);
            } catch (...) {
                if (encryption)
                    encryption->restorePendingRecords(crypto);
                throw;
            }
        }
        // A room's long state list is put in the order a room keeps its
        // state (type, then key; the events of one key in their order) here,
        // once stored as it came, so that taking it in on the client's
        // thread, where a flood of it would hold the window, finds it in
        // order.
        for (auto &room : parsed->joined)
            if (room.state.size() >= kOrderedStateFrom)
                std::stable_sort(room.state.begin(), room.state.end(), stateBefore);
        return std::shared_ptr<const SyncResponse>(std::move(parsed));
    };
    auto sync = co_await onWorker<std::shared_ptr<const SyncResponse>>(std::move(work));
    work = nullptr;
    if (m_disposed)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    if (session != m_sessionGeneration)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the session ended"));
    if (first)
        markStartup("sync-stored");
    // Another request (a one-shot sync beside the loop) may have moved on
    // meanwhile; an answer to an older token is still new data, so apply it.
    const qsizetype joinedApplied = co_await applyJoinedInSlices(sync);
    if (!*alive || m_disposed)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    if (session != m_sessionGeneration)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the session ended"));
    applySync(sync, request, joinedApplied);
    // The rooms share what they keep of the answer: the answer itself goes
    // now, not when this request ends, and on the worker: taking apart the
    // events of a first sync of many rooms would hold the window.
    // The first answer is the largest by far: what reading it left free is
    // given back as well.
    if (first)
        markStartup("sync-applied");
    if (first && store) {
        // After the store's other work that is already waiting, on its thread:
        // empties the log into the main file and gives back the page cache
        // the answer filled, and what writing it left free on that thread.
        m_worker->start([store] {
            store->settleFirstSync();
            releaseFreedMemory();
        });
    }
    if (sync.use_count() == 1)
        dropOnWorker(std::exchange(sync, nullptr), first);
    else if (first)
        releaseFreedMemory();
    sync.reset();
    // Key uploads, device queries and key-request answers run on their own.
    if (m_encryption)
        m_encryption->afterSync();
}

QCoro::Task<qsizetype> MatrixClient::applyJoinedInSlices(std::shared_ptr<const SyncResponse> sync)
{
    // Below this many rooms an answer is applied in one go, well within a
    // frame; a first sync of tens of thousands of rooms would hold the
    // window for seconds.
    constexpr qsizetype kSlicedFrom = 1000;
    constexpr qint64 kSliceMs = 10;
    // The answer's share held here goes before returning: the caller lets
    // the answer go on a worker only when it holds the last share, and
    // taking apart an answer of many rooms here would hold the window.
    const qsizetype rooms = sync->joined.size();
    if (rooms < kSlicedFrom) {
        sync.reset();
        co_return 0;
    }
    auto alive = m_alive;
    qsizetype applied = 0;
    QElapsedTimer slice;
    slice.start();
    while (applied < rooms) {
        // Each room is looked up again: between slices a room may have been
        // forgotten, or made by another change.
        const auto &update = sync->joined.at(applied++);
        ensureRoom(update.roomId).applyJoined(update);
        if (applied < rooms && slice.hasExpired(kSliceMs)) {
            // Between slices some rooms are ahead of the sync token.
            m_applyingSlices = true;
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!*alive || m_disposed) {
                sync.reset();
                co_return applied;
            }
            m_applyingSlices = false;
            slice.restart();
        }
    }
    sync.reset();
    co_return applied;
}

void MatrixClient::applySync(const std::shared_ptr<const SyncResponse> &sync, quint64 request, qsizetype joinedApplied)
{
    const bool initial = m_syncToken.isEmpty();
    m_applyingSlices = false;
    for (qsizetype i = joinedApplied; i < sync->joined.size(); ++i)
        ensureRoom(sync->joined.at(i).roomId).applyJoined(sync->joined.at(i));
    for (const auto &update : sync->invited)
        ensureRoom(update.roomId).applyInvited(update);
    for (const auto &update : sync->left)
        ensureRoom(update.roomId).applyLeft(update);
    for (const auto &data : sync->accountData) {
        if (data.type == QLatin1String("m.direct"))
            setDirectFromServer(data.content, request);
        else
            m_accountData.insert(data.type, data.content);
    }
    for (const auto &update : sync->joined)
        rememberUndecryptable(update.timeline);
    for (const auto &update : sync->left)
        rememberUndecryptable(update.timeline);
    m_lastSyncHadNews = sync->hasRoomChanges() || !sync->presence.isEmpty() || !sync->deviceListsChanged.isEmpty() ||
                        !sync->deviceListsLeft.isEmpty();
    m_syncToken = sync->nextBatch;
    for (const auto &presence : sync->presence)
        notePresence(PresenceInfo{presence.userId, presence.presence, presence.statusMessage, presence.lastActiveAgo,
                                  presence.currentlyActive});
    const bool firstRooms = !m_roomsLoaded;
    m_roomsLoaded = true;

    SyncUpdate update;
    update.sync = sync;
    update.initial = initial;
    emit synced(update);
    if (firstRooms)
        emit roomsLoaded();
    if (!sync->decryptedToDevice.isEmpty())
        announceToDevice(sync->decryptedToDevice);

    if (!m_waiters.isEmpty()) {
        const auto waiters = m_waiters;
        m_waiters.clear();
        for (const auto &weak : waiters) {
            auto waiter = weak.lock();
            if (!waiter || waiter->isReady())
                continue;
            if (waiter->roomId().isEmpty() || sync->mentionsRoom(waiter->roomId()))
                waiter->markReady();
            else
                m_waiters.append(weak);
        }
    }
}

void MatrixClient::endSyncRequest()
{
    m_syncInFlight = false;
    // Whoever waits for "the next sync" learns that this one brought none
    // (an applied answer has already released them).
    const auto waiters = m_waiters;
    m_waiters.clear();
    for (const auto &weak : waiters) {
        auto waiter = weak.lock();
        if (!waiter || waiter->isReady())
            continue;
        if (waiter->roomId().isEmpty())
            waiter->markCancelled();
        else
            m_waiters.append(weak);
    }
}

std::shared_ptr<RoomSyncWaiter> MatrixClient::expectRoomInSync(const QString &roomId)
{
    auto waiter = std::make_shared<RoomSyncWaiter>(roomId, m_clock);
    if (m_disposed)
        waiter->markCancelled();
    else
        m_waiters.append(waiter);
    return waiter;
}

QCoro::Task<bool> MatrixClient::waitForRoomInSync(QString roomId, std::optional<std::chrono::milliseconds> timeout)
{
    auto waiter = expectRoomInSync(roomId);
    co_return co_await waiter->wait(timeout);
}

} // namespace quelt::matrix
