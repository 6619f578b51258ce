// MatrixClient's keys: setting up the Olm account of the session, encrypting
// what is sent into encrypted rooms, the one decryption path of every event
// the client hands out, room-key import and key requests.

#include "MatrixClient.h"

#include "MatrixClientWorker.h"
#include "e2ee/Encryption.h"
#include "e2ee/EncryptionDetail.h"
#include "e2ee/OlmError.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcClientE2ee, "quelt.matrix.e2ee.client", QtWarningMsg)

using e2ee::Encryption;

QCoro::Task<> MatrixClient::setUpEncryption()
{
    if (m_encryption || !isLoggedIn() || m_deviceId.isEmpty() || !m_config.pickleKey)
        co_return;
    auto alive = m_alive;
    QByteArray pickleKey;
    try {
        const QString name = m_config.clientName;
        pickleKey = co_await m_config.pickleKey(name);
    } catch (const std::exception &e) {
        qCWarning(lcClientE2ee) << "no pickle key; end-to-end encryption stays off:" << e.what();
        co_return;
    }
    if (!*alive || m_disposed || m_encryption || pickleKey.isEmpty())
        co_return;

    QList<CryptoRecord> records;
    if (m_store) {
        auto store = m_store;
        std::function<QList<CryptoRecord>()> work = [store] { return Encryption::loadRecords(*store); };
        records = co_await onWorker<QList<CryptoRecord>>(std::move(work));
        if (!*alive || m_disposed || m_encryption)
            co_return;
    }

    Encryption::Context context;
    context.userId = m_userId;
    context.deviceId = m_deviceId;
    context.pickleKey = pickleKey;
    context.clock = &m_clock;
    // The encryption may outlive the client: a sync follow-up still running
    // holds it. Its calls back into a client that is gone end as cancelled.
    auto clientGone = [](const std::shared_ptr<bool> &alive) {
        if (!*alive)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    };
    context.call = [this, alive, clientGone](QByteArray method, QByteArray path, QJsonObject body) {
        clientGone(alive);
        return m_http.call(std::move(method), std::move(path), std::move(body), {}, options());
    };
    context.persist = [this, alive, clientGone](QList<CryptoRecord> records) {
        clientGone(alive);
        return runOnStore([records](MatrixStore &store) { store.saveCryptoRecords(records); });
    };
    context.transactionId = [this, alive, clientGone] {
        clientGone(alive);
        return generateTransactionId();
    };
    try {
        m_encryption = std::make_shared<Encryption>(std::move(context), records);
    } catch (const e2ee::OlmError &e) {
        // A stored account that does not open cannot be replaced: the server
        // holds its keys for this device.
        qCWarning(lcClientE2ee) << "the stored Olm account does not open; end-to-end encryption stays off:" << e.code();
        co_return;
    }
    auto encryption = m_encryption;
    connect(encryption.get(), &Encryption::roomKeysAdded, this,
            [this](const QList<e2ee::ExportedRoomKey> &keys) { decryptWithNewKeys(keys); });
    connect(encryption.get(), &Encryption::roomKeyNotShared, this, &MatrixClient::roomKeyNotShared);
    const auto fresh = encryption->takePendingRecords();
    std::function<void(MatrixStore &)> save = [fresh](MatrixStore &store) { store.saveCryptoRecords(fresh); };
    co_await runOnStore(std::move(save));
    if (!*alive || m_disposed)
        co_return;
    // Keys go up with the first sync's follow-up, so signing in never waits
    // for them.
    emit encryptionChanged();
}

QCoro::Task<QJsonObject> MatrixClient::encryptForRoom(QString roomId, QString type, QJsonObject content)
{
    auto encryption = m_encryption;
    if (!encryption)
        throw MatrixException(MatrixException::Kind::Unsupported,
                              QStringLiteral("end-to-end encryption is not set up; nothing is sent in clear into an "
                                             "encrypted room"));
    // The room key goes to every member's devices: a member the syncs have
    // not named yet would be missed, so the whole list comes first. When it
    // cannot be fetched, nothing is sent.
    auto alive = m_alive;
    // Twice: our own membership event may change while the list is on its
    // way (a new display name), which leaves it to be asked again.
    for (int attempt = 0; attempt < 2 && !hasAllMembers(roomId); ++attempt) {
        co_await loadMembers(roomId);
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    }
    if (room(roomId) && room(roomId)->membership() == QLatin1String("join") && !hasAllMembers(roomId))
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("the room's members could not all be read; nothing is sent"));
    const Room *target = room(roomId);
    e2ee::OutgoingRoom outgoing;
    outgoing.roomId = roomId;
    if (target) {
        if (const MatrixEvent *state = target->stateEvent(QStringLiteral("m.room.encryption"))) {
            if (const auto settings = state->as<EncryptionContent>()) {
                outgoing.settings.algorithm = settings->algorithm;
                if (settings->rotationPeriodMs > 0)
                    outgoing.settings.rotationPeriodMs = settings->rotationPeriodMs;
                if (settings->rotationPeriodMsgs > 0)
                    outgoing.settings.rotationPeriodMsgs = settings->rotationPeriodMsgs;
            }
        }
        QString visibility = QStringLiteral("shared");
        if (const MatrixEvent *state = target->stateEvent(QStringLiteral("m.room.history_visibility")))
            visibility = state->content.value(QLatin1String("history_visibility")).toString(visibility);
        for (const auto &member : target->members(QStringLiteral("join")))
            outgoing.recipients << member.userId;
        // Invited members may read what is said before they join unless the
        // room shows history only from joining.
        if (visibility != QLatin1String("joined"))
            for (const auto &member : target->members(QStringLiteral("invite")))
                outgoing.recipients << member.userId;
    }
    co_return co_await encryption->encryptRoomEvent(std::move(outgoing), std::move(type), std::move(content));
}

namespace {

bool isEncrypted(const MatrixEvent &event) { return event.type == QLatin1String("m.room.encrypted"); }

QString sessionOf(const MatrixEvent &event) { return event.content.value(QLatin1String("session_id")).toString(); }

QString awaitingKey(const QString &roomId, const QString &sessionId) { return roomId + QLatin1Char('|') + sessionId; }

// Worker jobs are built here, outside the coroutines that run them: GCC 12 has
// freed a coroutine parameter twice when a lambda in the body copied it.
std::function<QList<MatrixEvent>()> decryptJob(std::shared_ptr<e2ee::Encryption> encryption, QList<MatrixEvent> events)
{
    return [encryption = std::move(encryption), events = std::move(events)]() mutable {
        encryption->decryptEventsInPlace(events);
        return events;
    };
}

std::function<void(MatrixStore &)> storeDecryptedJob(QString roomId, QList<MatrixEvent> events,
                                                     QList<CryptoRecord> records)
{
    return [roomId = std::move(roomId), events = std::move(events), records = std::move(records)](MatrixStore &store) {
        store.saveCryptoRecords(records);
        store.replaceTimelineEvents(roomId, events);
    };
}

} // namespace

bool MatrixClient::hasEncryption() const { return m_encryption != nullptr; }

int MatrixClient::importRoomKeys(const QList<e2ee::ExportedRoomKey> &keys, e2ee::RoomKeySource source)
{
    return m_encryption ? m_encryption->importRoomKeys(keys, source) : 0;
}

QCoro::Task<> MatrixClient::requestRoomKey(QString roomId, QString sessionId, QString senderKey)
{
    auto encryption = m_encryption;
    if (!encryption)
        throw MatrixException(MatrixException::Kind::Unsupported, QStringLiteral("end-to-end encryption is not set up"));
    co_await encryption->requestRoomKey(std::move(roomId), std::move(sessionId), std::move(senderKey));
}

QCoro::Task<> MatrixClient::sendEncryptedToDevice(QString userId, QString deviceId, QString type, QJsonObject content)
{
    auto encryption = m_encryption;
    if (!encryption)
        throw MatrixException(MatrixException::Kind::Unsupported, QStringLiteral("end-to-end encryption is not set up"));
    co_await encryption->sendEncryptedToDevice(std::move(userId), std::move(deviceId), std::move(type),
                                               std::move(content));
}

void MatrixClient::announceToDevice(QList<DecryptedToDevice> messages)
{
    // A bound on what one flood of messages can hold in memory.
    constexpr qsizetype kMaxQueuedSyncs = 64;
    if (m_toDeviceQueue.size() >= kMaxQueuedSyncs)
        m_toDeviceQueue.removeFirst();
    m_toDeviceQueue.append(std::move(messages));
    if (!m_toDeviceRunning)
        runToDeviceQueue();
}

QCoro::Task<> MatrixClient::runToDeviceQueue()
{
    auto alive = m_alive;
    m_toDeviceRunning = true;
    while (*alive && !m_toDeviceQueue.isEmpty()) {
        const QList<DecryptedToDevice> batch = m_toDeviceQueue.takeFirst();
        auto encryption = m_encryption;
        if (!encryption)
            continue;
        QStringList unknown;
        for (const auto &message : batch) {
            if (!encryption->deviceWithKey(message.sender, message.senderKey) && !unknown.contains(message.sender))
                unknown << message.sender;
        }
        if (!unknown.isEmpty()) {
            try {
                co_await encryption->updateDeviceLists(unknown);
            } catch (const std::exception &error) {
                qCWarning(lcClientE2ee) << "device lists of to-device senders not read:" << error.what();
            }
            if (!*alive)
                co_return;
        }
        for (const auto &message : batch) {
            const auto device = encryption->deviceWithKey(message.sender, message.senderKey);
            // A message whose key no published device of the sender holds
            // (or whose signing key is another) proves no device.
            if (!device || device->ed25519 != message.signingKey)
                continue;
            emit toDeviceReceived(ToDeviceMessage{message.sender, device->deviceId, message.type, message.content});
            if (!*alive)
                co_return;
        }
    }
    if (*alive)
        m_toDeviceRunning = false;
}

QCoro::Task<MatrixEvent> MatrixClient::decryptEvent(MatrixEvent event)
{
    if (!isEncrypted(event))
        co_return event;
    QList<MatrixEvent> one{std::move(event)};
    one = co_await decryptEvents(std::move(one));
    co_return one.first();
}

QCoro::Task<QList<MatrixEvent>> MatrixClient::decryptEvents(QList<MatrixEvent> events)
{
    if (std::none_of(events.cbegin(), events.cend(), isEncrypted))
        co_return events;
    auto encryption = m_encryption;
    if (!encryption) {
        markWithoutEncryption(events);
        co_return events;
    }
    const quint64 keysBefore = m_roomKeyArrivals;
    std::function<QList<MatrixEvent>()> work = decryptJob(encryption, events);
    QList<MatrixEvent> decrypted = co_await onWorker<QList<MatrixEvent>>(std::move(work));
    // Seen message indexes are kept, so a replay later is still caught.
    auto records = encryption->takePendingRecords();
    if (!records.isEmpty()) {
        std::function<void(MatrixStore &)> save = [records](MatrixStore &store) { store.saveCryptoRecords(records); };
        co_await runOnStore(std::move(save));
    }
    // A room key that came while the worker ran has already been looked
    // for among the remembered events; these were not among them yet.
    if (m_roomKeyArrivals != keysBefore && m_encryption == encryption) {
        QList<qsizetype> positions;
        QList<MatrixEvent> again;
        for (qsizetype i = 0; i < decrypted.size(); ++i)
            if (isEncrypted(decrypted[i])) {
                positions << i;
                again << decrypted[i];
            }
        encryption->decryptEventsInPlace(again);
        for (qsizetype n = 0; n < again.size(); ++n)
            decrypted[positions[n]] = again[n];
    }
    rememberUndecryptable(decrypted);
    co_return decrypted;
}

QHash<QString, QSet<QString>> MatrixClient::sessionsAwaitingKeys() const
{
    QHash<QString, QSet<QString>> sessions;
    for (auto it = m_awaitingKey.cbegin(); it != m_awaitingKey.cend(); ++it) {
        if (it->isEmpty())
            continue;
        const MatrixEvent &any = it->cbegin().value();
        sessions[any.roomId].insert(sessionOf(any));
    }
    for (const Room *room : rooms())
        for (const auto &event : room->timeline())
            if (isEncrypted(event) && event.content.value(QLatin1String("can_request_session")).toBool())
                sessions[room->id()].insert(sessionOf(event));
    return sessions;
}

void MatrixClient::markWithoutEncryption(QList<MatrixEvent> &events)
{
    for (auto &event : events)
        if (isEncrypted(event))
            Encryption::markUndecryptable(event, e2ee::detail::kEncryptionDisabledReason, false);
}

void MatrixClient::rememberUndecryptable(const QList<MatrixEvent> &events)
{
    for (const auto &event : events) {
        // Only a missing key can arrive later; a corrupted or replayed
        // message stays unreadable.
        if (!isEncrypted(event) || event.eventId.isEmpty() || event.roomId.isEmpty() ||
            !event.content.value(QLatin1String("can_request_session")).toBool())
            continue;
        auto &bySession = m_awaitingKey[awaitingKey(event.roomId, sessionOf(event))];
        if (!bySession.contains(event.eventId))
            m_awaitingOrder.emplace_back(awaitingKey(event.roomId, sessionOf(event)), event.eventId);
        bySession.insert(event.eventId, event);
    }
    while (m_awaitingOrder.size() > kAwaitingKeyLimit) {
        const auto [key, eventId] = m_awaitingOrder.front();
        m_awaitingOrder.pop_front();
        const auto it = m_awaitingKey.find(key);
        if (it == m_awaitingKey.end())
            continue;
        it->remove(eventId);
        if (it->isEmpty())
            m_awaitingKey.erase(it);
    }
}

void MatrixClient::decryptWithNewKeys(const QList<e2ee::ExportedRoomKey> &keys)
{
    ++m_roomKeyArrivals;
    readWithNewKeys(keys); // runs on; the readable forms are announced when they are ready
}

QCoro::Task<> MatrixClient::readWithNewKeys(QList<e2ee::ExportedRoomKey> keys)
{
    auto alive = m_alive;
    auto encryption = m_encryption;
    if (!encryption)
        co_return;
    QHash<QString, QSet<QString>> sessionsByRoom;
    for (const auto &key : keys)
        sessionsByRoom[key.roomId].insert(key.sessionId);
    // The remembered events of those sessions, and those of each room's
    // window (loaded from the store, never handed out yet).
    QHash<QString, QList<MatrixEvent>> waiting;
    for (auto it = sessionsByRoom.cbegin(); it != sessionsByRoom.cend(); ++it) {
        const QString &roomId = it.key();
        QList<MatrixEvent> &events = waiting[roomId];
        QSet<QString> ids;
        for (const auto &sessionId : it.value()) {
            const auto found = m_awaitingKey.find(awaitingKey(roomId, sessionId));
            if (found == m_awaitingKey.end())
                continue;
            for (const auto &event : std::as_const(*found)) {
                events << event;
                ids.insert(event.eventId);
            }
            m_awaitingKey.erase(found);
        }
        if (const Room *target = room(roomId))
            for (const auto &event : target->timeline())
                if (isEncrypted(event) && it.value().contains(sessionOf(event)) && !ids.contains(event.eventId)) {
                    events << event;
                    ids.insert(event.eventId);
                }
        if (events.isEmpty())
            waiting.remove(roomId);
    }
    if (waiting.isEmpty())
        co_return;
    // Off the UI thread: a key may open a long history at once.
    std::function<QHash<QString, QList<MatrixEvent>>()> work = [encryption, waiting]() mutable {
        for (auto &events : waiting)
            encryption->decryptEventsInPlace(events);
        return waiting;
    };
    QHash<QString, QList<MatrixEvent>> done;
    try {
        done = co_await onWorker<QHash<QString, QList<MatrixEvent>>>(std::move(work));
    } catch (const std::exception &e) {
        if (*alive)
            qCWarning(lcClientE2ee) << "events waiting for a key not read:" << e.what();
        co_return;
    }
    if (!*alive || m_disposed)
        co_return;
    for (auto it = done.cbegin(); it != done.cend(); ++it) {
        const QString &roomId = it.key();
        QList<MatrixEvent> readable;
        QHash<QString, qsizetype> readableAt;
        for (const auto &event : it.value())
            if (!isEncrypted(event)) {
                readableAt.insert(event.eventId, readable.size());
                readable << event;
            }
        // Those a later message index of the session still cannot open wait on.
        rememberUndecryptable(it.value());
        if (readable.isEmpty())
            continue;
        // The window as it is now: syncs may have moved it meanwhile.
        if (Room *target = room(roomId)) {
            QList<MatrixEvent> window = target->timeline();
            bool windowChanged = false;
            for (auto &event : window)
                if (const auto at = readableAt.constFind(event.eventId); at != readableAt.cend() && isEncrypted(event)) {
                    event = readable[*at];
                    windowChanged = true;
                }
            if (windowChanged)
                target->setTimeline(window, target->prevBatch());
        }
        emit eventsDecrypted(roomId, readable);
        storeDecrypted(roomId, readable); // runs on; a failed write leaves the encrypted copy
    }
}

QCoro::Task<> MatrixClient::storeDecrypted(QString roomId, QList<MatrixEvent> events)
{
    auto alive = m_alive;
    auto encryption = m_encryption;
    const auto records = encryption ? encryption->takePendingRecords() : QList<CryptoRecord>{};
    try {
        std::function<void(MatrixStore &)> save = storeDecryptedJob(roomId, events, records);
        co_await runOnStore(std::move(save));
    } catch (const std::exception &e) {
        if (*alive)
            qCWarning(lcClientE2ee) << "decrypted events not stored:" << e.what();
        if (*alive && encryption)
            encryption->restorePendingRecords(records);
    }
}

} // namespace quelt::matrix
