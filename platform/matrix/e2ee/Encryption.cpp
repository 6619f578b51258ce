/*
 * Holds one device's encryption state for Matrix rooms: the Olm account, the pairwise Olm
 * sessions, the Megolm sessions for reading and sending, the known devices and the marks set on
 * them. Changes are queued as kind/key/value records, flush() passes the queue to the persist
 * callback, and the constructor rebuilds the state from such records. processSync() takes in a
 * sync without network access, and afterSync() then makes the requests that follow from it.
 * encryptRoomEvent() refreshes device lists, picks or makes the room's session, shares its key
 * over Olm and encrypts. The state is guarded by m_mutex, which is released before a co_await, so
 * later steps look things up again.
 */
#include "Encryption.h"

#include "CanonicalJson.h"
#include "Clock.h"
#include "EncryptionDetail.h"
#include "MatrixException.h"
#include "MatrixHttp.h"
#include "NextSignal.h"
#include "OlmError.h"
#include "SyncResponse.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

#include <QCoroSignal>

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <numeric>

namespace quelt::matrix::e2ee {

namespace detail {
// Warnings and worse are logged by default; the lower levels of this category need a logging rule
// to show up.
Q_LOGGING_CATEGORY(lcE2ee, "quelt.matrix.e2ee", QtWarningMsg)
}

using namespace detail;

namespace {

// These names are written into the stored inbound records by saveInbound() and read back by
// sourceFrom(), so both functions must change together.
const char *sourceName(RoomKeySource source)
{
    switch (source) {
    case RoomKeySource::Sync: return "sync";
    case RoomKeySource::Forwarded: return "forwarded";
    case RoomKeySource::Backup: return "backup";
    case RoomKeySource::Import: return "import";
    }
    // Reached for a value outside the enum; it gives the same name that sourceFrom() falls back
    // on.
    return "sync";
}

// An unknown or absent name counts as Sync, so a record without a "source" field still restores.
RoomKeySource sourceFrom(const QString &name)
{
    if (name == QLatin1String("forwarded"))
        return RoomKeySource::Forwarded;
    if (name == QLatin1String("backup"))
        return RoomKeySource::Backup;
    if (name == QLatin1String("import"))
        return RoomKeySource::Import;
    return RoomKeySource::Sync;
}

} // namespace

// ---------------------------------------------------------------- set-up

QList<CryptoRecord> Encryption::loadRecords(MatrixStore &store)
{
    QList<CryptoRecord> out;
    // The kinds are the ones restore() branches on. A new kind has to be added here as well as
    // there, or its records are written but not read at the next start.
    for (const char *kind : {"account", "olm", "inbound", "outbound", "devices", "index", "verified", "blocked",
                             "request"})
        out += store.cryptoRecords(QString::fromLatin1(kind));
    return out;
}

// The account is made in the initialiser list, from m_ctx.pickleKey, so m_ctx must be declared
// before m_account in the class. Reading the records from the back finds the newest pickle first.
// An exception from unpickling is not caught here: construction fails instead of going on with a
// new identity.
Encryption::Encryption(Context context, const QList<CryptoRecord> &records, QObject *parent)
    : QObject(parent), m_ctx(std::move(context)), m_account([&records, this] {
          // The latest write wins, as it would in the store.
          for (auto it = records.crbegin(); it != records.crend(); ++it)
              if (it->kind == QLatin1String("account") && it->key == QLatin1String("pickle") && it->value)
                  return OlmAccount::unpickle(*it->value, m_ctx.pickleKey);
          // Without a stored pickle the device starts with a new account, and so with new identity
          // keys.
          return OlmAccount::create();
      }())
{
    // Lets Qt carry this list type through queued signal connections, which copy their arguments
    // by registered type.
    qRegisterMetaType<QList<ExportedRoomKey>>();
    const bool stored = std::any_of(records.begin(), records.end(), [](const CryptoRecord &record) {
        return record.kind == QLatin1String("account") && record.key == QLatin1String("pickle");
    });
    // The pickle was already read in the initialiser, so restore() fills in the rest. Without a
    // pickle record the other records are left unread, and the new account is queued so that the
    // first flush() stores it.
    if (stored)
        restore(records);
    else
        saveAccount();
    // Our own devices are always followed: forwarded keys and key requests
    // are judged by them.
    m_devices.track({m_ctx.userId});
}

// Coroutines keep their own copy of m_alive and test it after a co_await. Clearing the flag tells
// one that resumes later to leave without touching members that no longer exist.
Encryption::~Encryption() { *m_alive = false; }

// Rebuilds the members straight from the records, without markDirty(), so nothing just read is
// queued for writing again. It takes no lock, as it runs inside the constructor, before other code
// can reach the object.
void Encryption::restore(const QList<CryptoRecord> &records)
{
    // A list may hold several writes of one row; as in the store, the last counts.
    QHash<QString, qsizetype> last;
    // Notes the position of the last write for a kind and key. With writes of one row at positions
    // 3 and 7 the hash ends with 7, and the loop below passes over 3.
    for (qsizetype i = 0; i < records.size(); ++i)
        last.insert(records[i].kind + QLatin1Char('\n') + records[i].key, i);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const CryptoRecord &record = records[i];
        // A record without a value is a deletion. If it is the last write of its row, the earlier
        // writes are skipped too, since their position does not match, and the row stays gone.
        if (!record.value || last.value(record.kind + QLatin1Char('\n') + record.key) != i)
            continue;
        const QByteArray &value = *record.value;
        try {
            if (record.kind == QLatin1String("account")) {
                // The presence of the row is what counts; saveAccount() deletes it while the flag
                // is false. The pickle record needs no branch, because the constructor has used
                // it.
                if (record.key == QLatin1String("uploaded"))
                    m_deviceKeysUploaded = true;
            } else if (record.kind == QLatin1String("olm")) {
                // The order of the array is kept: encryptOlm() uses the front session, and
                // createOlmSession() drops from the back.
                auto &list = m_olmSessions[record.key];
                for (const auto &item : QJsonDocument::fromJson(value).array()) {
                    const auto object = item.toObject();
                    OlmSessionEntry entry;
                    entry.session = std::make_unique<OlmSession>(OlmSession::unpickle(
                        object.value(QLatin1String("pickle")).toString().toLatin1(), m_ctx.pickleKey));
                    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53.
                    // Millisecond times such as 1,700,000,000,000 are far below that, so they
                    // survive the round trip.
                    entry.lastUsed = qint64(object.value(QLatin1String("last_used")).toDouble());
                    list.push_back(std::move(entry));
                }
            } else if (record.kind == QLatin1String("inbound")) {
                // The room, session id and sender key come from their own fields, not by splitting
                // the record key. The algorithm is not stored, since this map holds Megolm
                // sessions.
                const auto object = QJsonDocument::fromJson(value).object();
                InboundEntry entry;
                entry.session = std::make_unique<InboundGroupSession>(InboundGroupSession::unpickle(
                    object.value(QLatin1String("pickle")).toString().toLatin1(), m_ctx.pickleKey));
                entry.meta.algorithm = kMegolmAlgorithm;
                entry.meta.roomId = object.value(QLatin1String("room_id")).toString();
                entry.meta.sessionId = object.value(QLatin1String("session_id")).toString();
                entry.meta.senderKey = object.value(QLatin1String("sender_key")).toString();
                entry.meta.senderClaimedKeys = object.value(QLatin1String("sender_claimed_keys")).toObject();
                for (const auto &key : object.value(QLatin1String("chain")).toArray())
                    entry.meta.forwardingCurve25519KeyChain << key.toString();
                entry.source = sourceFrom(object.value(QLatin1String("source")).toString());
                entry.senderUserId = object.value(QLatin1String("sender_user")).toString();
                m_inbound[record.key] = std::move(entry);
            } else if (record.kind == QLatin1String("outbound")) {
                const auto object = QJsonDocument::fromJson(value).object();
                OutboundEntry entry;
                // If this unpickle throws, the room simply has no outbound session, and the next
                // encryptRoomEvent() makes a new one.
                entry.session = std::make_unique<OutboundGroupSession>(OutboundGroupSession::unpickle(
                    object.value(QLatin1String("pickle")).toString().toLatin1(), m_ctx.pickleKey));
                entry.createdMs = qint64(object.value(QLatin1String("created")).toDouble());
                entry.messages = qint64(object.value(QLatin1String("messages")).toDouble());
                // Restoring the set of devices that hold the key avoids sending it to them again,
                // and lets a device lost since then still force a new session.
                for (const auto &tag : object.value(QLatin1String("shared")).toArray())
                    entry.sharedWith.insert(tag.toString());
                m_outbound[record.key] = std::move(entry);
            } else if (record.kind == QLatin1String("devices")) {
                m_devices.restoreUser(record.key, QJsonDocument::fromJson(value).object());
            } else if (record.kind == QLatin1String("index")) {
                const auto object = QJsonDocument::fromJson(value).object();
                // Used message indexes are restored, so the replay check in decryptLocked() also
                // covers events decrypted before a restart.
                m_seenIndexes.insert(record.key, {object.value(QLatin1String("event_id")).toString(),
                                                  qint64(object.value(QLatin1String("ts")).toDouble())});
            } else if (record.kind == QLatin1String("verified")) {
                // The row key is the device tag and the value its signing key. Joined by '|' they
                // form the same string that isDeviceVerified() looks up.
                m_verified.insert(record.key + QLatin1Char('|') + QString::fromUtf8(value));
            } else if (record.kind == QLatin1String("blocked")) {
                m_blocked.insert(record.key);
            } else if (record.kind == QLatin1String("request")) {
                const auto object = QJsonDocument::fromJson(value).object();
                // The request id is the row key, so it is not repeated inside the stored object;
                // saveRequest() writes the other three fields.
                m_requests.insert(record.key,
                                  OutgoingKeyRequest{record.key, object.value(QLatin1String("room_id")).toString(),
                                                     object.value(QLatin1String("session_id")).toString(),
                                                     object.value(QLatin1String("sender_key")).toString()});
            }
        } catch (const OlmError &e) {
            // One unreadable session must not cost the others.
            qCWarning(lcE2ee) << "stored" << record.kind << "record skipped:" << e.code();
        }
    }
}

// Wall-clock time, taken from the context's clock if there is one and from the system otherwise.
// Session ages and the upload retry time are worked out from it, so they shift if that clock is
// set.
qint64 Encryption::nowMs() const
{
    return m_ctx.clock ? m_ctx.clock->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

// The string is the key in m_inbound, the key of the stored row and the first part of the replay
// index keys. Changing its form would cut stored rows off from later lookups.
QString Encryption::inboundKey(const QString &roomId, const QString &senderKey, const QString &sessionId)
{
    return roomId + QLatin1Char('|') + senderKey + QLatin1Char('|') + sessionId;
}

// ---------------------------------------------------------------- persistence

void Encryption::markDirty(const QString &kind, const QString &key, std::optional<QByteArray> value)
{
    // Only queues the write; flush() passes it on. A missing value means that the row is to be
    // deleted. It takes no lock itself: apart from the constructor, callers hold m_mutex. Several
    // writes of one row may stand in the list, so their order must be kept.
    m_pending.append(CryptoRecord{kind, key, std::move(value)});
}

// To be called after a change to the account or to the uploaded flag. The two go out as separate
// rows, and the flag's row is deleted while the device keys are not on the server.
void Encryption::saveAccount()
{
    markDirty(s("account"), s("pickle"), m_account.pickle(m_ctx.pickleKey));
    markDirty(s("account"), s("uploaded"),
              m_deviceKeysUploaded ? std::optional<QByteArray>(QByteArray("1")) : std::nullopt);
}

// Rewrites the whole list for one peer key as a single row. Encrypting moves a session forward, so
// a change to one entry needs a new pickle in the store.
void Encryption::saveOlmSessions(const QString &curveKey)
{
    QJsonArray list;
    for (const auto &entry : m_olmSessions[curveKey])
        list.append(QJsonObject{{s("pickle"), QString::fromLatin1(entry.session->pickle(m_ctx.pickleKey))},
                                {s("last_used"), double(entry.lastUsed)}});
    markDirty(s("olm"), curveKey, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// A key that is not in the map is ignored and deletes nothing, unlike in saveOutbound(), where
// absence means removal.
void Encryption::saveInbound(const QString &key)
{
    const auto it = m_inbound.find(key);
    if (it == m_inbound.end())
        return;
    const auto &entry = it->second;
    const QJsonObject object{
        {s("pickle"), QString::fromLatin1(entry.session->pickle(m_ctx.pickleKey))},
        {s("room_id"), entry.meta.roomId},
        {s("session_id"), entry.meta.sessionId},
        {s("sender_key"), entry.meta.senderKey},
        {s("sender_claimed_keys"), entry.meta.senderClaimedKeys},
        {s("chain"), QJsonArray::fromStringList(entry.meta.forwardingCurve25519KeyChain)},
        {s("source"), s(sourceName(entry.source))},
        {s("sender_user"), entry.senderUserId},
    };
    markDirty(s("inbound"), key, compact(object));
}

// Writes the present state of the room's session, or queues the deletion of its row if the map no
// longer holds one.
void Encryption::saveOutbound(const QString &roomId)
{
    const auto it = m_outbound.find(roomId);
    if (it == m_outbound.end()) {
        markDirty(s("outbound"), roomId, std::nullopt);
        return;
    }
    QStringList shared(it->second.sharedWith.begin(), it->second.sharedWith.end());
    const QJsonObject object{
        {s("pickle"), QString::fromLatin1(it->second.session->pickle(m_ctx.pickleKey))},
        {s("created"), double(it->second.createdMs)},
        {s("messages"), double(it->second.messages)},
        {s("shared"), QJsonArray::fromStringList(shared)},
    };
    markDirty(s("outbound"), roomId, compact(object));
}

void Encryption::saveDevices(const QString &userId)
{
    markDirty(s("devices"), userId, compact(m_devices.userRecord(userId)));
}

// Follows the map as saveOutbound() does: with the request gone from m_requests, the call deletes
// its row.
void Encryption::saveRequest(const QString &requestId)
{
    const auto it = m_requests.constFind(requestId);
    if (it == m_requests.cend()) {
        markDirty(s("request"), requestId, std::nullopt);
        return;
    }
    markDirty(s("request"), requestId,
              compact(QJsonObject{{s("room_id"), it->roomId},
                                  {s("session_id"), it->sessionId},
                                  {s("sender_key"), it->senderKey}}));
}

// Updates memory and queues the row together. For index 5 the key is the session's map key
// followed by "|5", the same form that decryptLocked() builds for its lookup.
void Encryption::saveIndex(const QString &sessionKey, quint32 index, const QString &eventId, qint64 ts)
{
    const QString key = sessionKey + QLatin1Char('|') + QString::number(index);
    m_seenIndexes.insert(key, {eventId, ts});
    markDirty(s("index"), key, compact(QJsonObject{{s("event_id"), eventId}, {s("ts"), double(ts)}}));
}

// Empties the queue and makes the caller responsible for the records; if they cannot be written,
// they go back through restorePendingRecords().
QList<CryptoRecord> Encryption::takePendingRecords()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_pending, {});
}

void Encryption::restorePendingRecords(const QList<CryptoRecord> &records)
{
    std::lock_guard lock(m_mutex);
    // The returned records go in front. If a write of a row failed and a newer one was queued
    // meanwhile, the list then reads old, new, and the newer value wins.
    m_pending = records + m_pending;
}

// Takes the queue under the lock and writes it without the lock. A failed write is logged and not
// thrown on, so a caller cannot tell from the return that the data was stored. Without a persist
// callback the taken records are discarded, which keeps the queue from growing.
QCoro::Task<> Encryption::flush()
{
    auto alive = m_alive;
    auto records = takePendingRecords();
    if (records.isEmpty() || !m_ctx.persist)
        co_return;
    try {
        co_await m_ctx.persist(records);
    } catch (const std::exception &e) {
        // On a failed write the members are needed again to put the records back, so the object
        // must still exist.
        if (!*alive)
            co_return;
        qCWarning(lcE2ee) << "encryption state not stored, kept for the next write:" << e.what();
        restorePendingRecords(records);
    }
}

// ---------------------------------------------------------------- identity

QString Encryption::curve25519Key() const
{
    std::lock_guard lock(m_mutex);
    return m_account.curve25519Key();
}

QString Encryption::ed25519Key() const
{
    std::lock_guard lock(m_mutex);
    return m_account.ed25519Key();
}

QJsonObject Encryption::signJson(QJsonObject object) const
{
    // uploadKeysNow() calls this with m_mutex already held, as it does deviceKeys(). The mutex
    // therefore has to let the thread that owns it lock it again.
    std::lock_guard lock(m_mutex);
    const QString signature = m_account.sign(signingBytes(object));
    return withSignature(std::move(object), m_ctx.userId, QStringLiteral("ed25519:") + m_ctx.deviceId, signature);
}

// Builds the object that announces this device to others: its algorithms and both identity keys,
// signed with the device's own Ed25519 key. Key names end in the device id, so device ABC has
// "curve25519:ABC" and "ed25519:ABC".
QJsonObject Encryption::deviceKeys() const
{
    const QJsonObject keys{
        {s("algorithms"), QJsonArray{kOlmAlgorithm, kMegolmAlgorithm}},
        {s("device_id"), m_ctx.deviceId},
        {s("user_id"), m_ctx.userId},
        {s("keys"), QJsonObject{{QStringLiteral("curve25519:") + m_ctx.deviceId, curve25519Key()},
                                {QStringLiteral("ed25519:") + m_ctx.deviceId, ed25519Key()}}},
    };
    return signJson(keys);
}

// ---------------------------------------------------------------- trust

void Encryption::setOwnDeviceTrust(OwnDeviceTrust trust)
{
    // The callback is run by isOwnDeviceTrusted() while m_mutex is held, so it must not wait for
    // another thread that needs this lock.
    std::lock_guard lock(m_mutex);
    m_ownTrust = std::move(trust);
}

// The return value says whether the device is known, not whether a mark was set. For an unknown
// device earlier marks are removed and the row is deleted, even if verified is true, because there
// is no signing key to bind a mark to.
bool Encryption::setDeviceVerified(const QString &userId, const QString &deviceId, bool verified)
{
    std::lock_guard lock(m_mutex);
    const DeviceKeys *device = m_devices.device(userId, deviceId);
    const QString tag = deviceTag(userId, deviceId);
    // The mark binds the device's signing key, so a replaced key is not trusted.
    for (auto it = m_verified.begin(); it != m_verified.end();) {
        // The '|' after the tag keeps a tag that is just the beginning of a longer one from
        // matching that one's mark.
        if (it->startsWith(tag + QLatin1Char('|')))
            it = m_verified.erase(it);
        else
            ++it;
    }
    if (verified && device) {
        m_verified.insert(tag + QLatin1Char('|') + device->ed25519);
        markDirty(s("verified"), tag, device->ed25519.toUtf8());
    } else {
        markDirty(s("verified"), tag, std::nullopt);
    }
    return device != nullptr;
}

// Compares with the signing key known now. After a key change the old mark stays in the set but no
// longer matches, so the answer is false.
bool Encryption::isDeviceVerified(const QString &userId, const QString &deviceId) const
{
    std::lock_guard lock(m_mutex);
    const DeviceKeys *device = m_devices.device(userId, deviceId);
    return device && m_verified.contains(deviceTag(userId, deviceId) + QLatin1Char('|') + device->ed25519);
}

// Gives false for an unknown device and for this device itself. The callback, if set, decides
// alone; the local verification mark is consulted when there is none.
bool Encryption::isOwnDeviceTrusted(const QString &deviceId) const
{
    std::lock_guard lock(m_mutex);
    const DeviceKeys *device = m_devices.device(m_ctx.userId, deviceId);
    if (!device || deviceId == m_ctx.deviceId)
        return false;
    if (m_ownTrust)
        return m_ownTrust(deviceId, device->ed25519);
    return isDeviceVerified(m_ctx.userId, deviceId);
}

// The mark names the device without its keys, so it holds through a key change and can be set
// before the device is known. It takes effect at the next encryptRoomEvent(), which leaves the
// device out and replaces a session that was shared with it.
void Encryption::setDeviceBlocked(const QString &userId, const QString &deviceId, bool blocked)
{
    std::lock_guard lock(m_mutex);
    const QString tag = deviceTag(userId, deviceId);
    if (blocked)
        m_blocked.insert(tag);
    else
        m_blocked.remove(tag);
    markDirty(s("blocked"), tag, blocked ? std::optional<QByteArray>(QByteArray("1")) : std::nullopt);
}

// ---------------------------------------------------------------- keys on the server

bool Encryption::needsDeviceKeysUpload() const
{
    std::lock_guard lock(m_mutex);
    return !m_deviceKeysUploaded;
}

// Lets one upload run at a time. A second caller returns at once, without waiting for the first or
// learning how it ends; ensureDeviceKeysUploaded() is the one that waits.
QCoro::Task<> Encryption::uploadKeys()
{
    if (m_uploading)
        co_return;
    // No suspension lies between the test and this line, so two coroutines on one thread cannot
    // both get past it.
    m_uploading = true;
    auto alive = m_alive;
    try {
        co_await uploadKeysNow();
    } catch (...) {
        // The flag is lowered and the signal sent on failure too. Otherwise later uploads would be
        // turned away and waiting callers would sit out their time limit.
        if (*alive) {
            m_uploading = false;
            emit keysUploadEnded();
        }
        throw;
    }
    if (*alive) {
        m_uploading = false;
        emit keysUploadEnded();
    }
}

QCoro::Task<> Encryption::ensureDeviceKeysUploaded()
{
    if (!needsDeviceKeysUpload())
        co_return;
    if (m_uploading) {
        // The signal also ends a failed attempt, so going on from here means that the attempt is
        // over, not that the keys are on the server.
        co_await nextSignal(this, &Encryption::keysUploadEnded, std::chrono::seconds(30));
        co_return;
    }
    co_await uploadKeys();
}

QCoro::Task<qint64> Encryption::freshOneTimeKeyCount()
{
    // A sync answer may have been made before our last upload reached the
    // server, and its count then misses the keys just uploaded. Refilling
    // from such a count puts more keys on the server than the account can
    // hold: the account drops its oldest keys, and a peer that claims one
    // of them sends a message this device can never open. An empty upload
    // answers with the server's count as it is now.
    const QByteArray path("/_matrix/client/v3/keys/upload");
    const QJsonObject empty;
    const QJsonObject answer = co_await m_ctx.call(QByteArray("POST"), path, empty);
    // If the answer lacks the count it reads as 0, and uploadKeysNow() then makes keys up to its
    // full target.
    co_return qint64(answer.value(QLatin1String("one_time_key_counts")).toObject().value(kSignedCurve).toDouble());
}

// Works in three steps: learn the server's key count if it is in doubt, build the body and queue
// the account under the lock, then send it and record the answer. The lock is released for the
// network calls, and the object may be destroyed during them.
QCoro::Task<> Encryption::uploadKeysNow()
{
    auto alive = m_alive;
    bool refill = false;
    bool pendingKeys = false;
    {
        std::lock_guard lock(m_mutex);
        // A first upload needs no count from the server, as it takes it to be 0 below.
        refill = m_deviceKeysUploaded && !m_oneTimeKeyCountCurrent;
        pendingKeys = !m_account.oneTimeKeys().value(QLatin1String("curve25519")).toObject().isEmpty();
    }
    std::optional<qint64> serverCount;
    // Keys left over from a failed upload go out in any case, and the answer to that upload brings
    // the count, so no separate question is asked then.
    if (refill && !pendingKeys) {
        serverCount = co_await freshOneTimeKeyCount();
        if (!*alive)
            co_return;
    }
    QJsonObject body;
    {
        std::lock_guard lock(m_mutex);
        if (serverCount) {
            m_oneTimeKeyCount = *serverCount;
            m_oneTimeKeyCountCurrent = true;
        }
        if (!m_deviceKeysUploaded)
            body.insert(s("device_keys"), deviceKeys());
        // The aim is half of what the account can hold, which leaves room for private keys whose
        // public half has been claimed but not yet used by a message.
        const qint64 target = qint64(m_account.maxOneTimeKeys() / 2);
        // An unknown count is treated as the full target, so no keys are made on a guess.
        const qint64 have = m_deviceKeysUploaded ? m_oneTimeKeyCount.value_or(target) : 0;
        // Keys made for an upload that failed go up first, before any new
        // ones: together they stay within what the account holds.
        const qint64 unpublished =
            qint64(m_account.oneTimeKeys().value(QLatin1String("curve25519")).toObject().size());
        // With a maximum of 100 the target is 50; 20 on the server and 10 unpublished lead to 20
        // new keys. The comparison also keeps the difference above zero, since a negative number
        // cast to size_t would turn into a huge count.
        if (have + unpublished < target)
            m_account.generateOneTimeKeys(std::size_t(target - have - unpublished));
        QJsonObject oneTime;
        const auto keys = m_account.oneTimeKeys().value(QLatin1String("curve25519")).toObject();
        // The keys are signed one by one because peers check the signature before use, as
        // ensureOlmSessions() does with the keys it claims.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            oneTime.insert(kSignedCurve + QLatin1Char(':') + it.key(),
                           signJson(QJsonObject{{s("key"), it.value().toString()}}));
        if (!oneTime.isEmpty())
            body.insert(s("one_time_keys"), oneTime);
        // The server hands out the fallback key when the one-time keys have run out. Clearing the
        // flag before the upload does not hide the new key: it is read from the account below,
        // whatever the flag says.
        if (!m_deviceKeysUploaded || m_fallbackKeyMissing) {
            m_account.generateFallbackKey();
            m_fallbackKeyMissing = false;
        }
        QJsonObject fallback;
        const auto fallbackKeys = m_account.unpublishedFallbackKey().value(QLatin1String("curve25519")).toObject();
        for (auto it = fallbackKeys.begin(); it != fallbackKeys.end(); ++it)
            fallback.insert(kSignedCurve + QLatin1Char(':') + it.key(),
                            signJson(QJsonObject{{s("key"), it.value().toString()}, {s("fallback"), true}}));
        if (!fallback.isEmpty())
            body.insert(s("fallback_keys"), fallback);
        // The keys are kept before the server may hand them out: a device
        // that stops after the upload must still hold every key it published.
        if (!oneTime.isEmpty() || !fallback.isEmpty())
            saveAccount();
    }
    // The server holds enough keys and nothing is waiting, so no request is made.
    if (body.isEmpty())
        co_return;
    co_await flush();
    if (!*alive)
        co_return;
    const QByteArray path("/_matrix/client/v3/keys/upload");
    {
        std::lock_guard lock(m_mutex);
        // Counter and flag change under one lock, so keyUploadMark() sees them together. The
        // counter rises before the request leaves: a sync asked for earlier then no longer
        // matches. The empty upload in freshOneTimeKeyCount() adds no keys and is not counted.
        ++m_keyUploadsStarted;
        m_keyUploadInFlight = true;
    }
    QJsonObject answer;
    try {
        answer = co_await m_ctx.call(QByteArray("POST"), path, body);
    } catch (...) {
        // The keys stay unpublished in the account, so a later attempt sends them again. The
        // counter is not turned back, because the server may have taken the keys although the
        // answer failed.
        if (*alive) {
            std::lock_guard lock(m_mutex);
            m_keyUploadInFlight = false;
        }
        throw;
    }
    if (!*alive)
        co_return;
    {
        std::lock_guard lock(m_mutex);
        // Done after the server has accepted the keys. Marked earlier, they would drop out of
        // oneTimeKeys(), and a failed upload could not be repeated with them.
        m_account.markKeysAsPublished();
        m_deviceKeysUploaded = true;
        const auto counts = answer.value(QLatin1String("one_time_key_counts")).toObject();
        // This count includes the keys just sent, so it replaces the older one and counts as
        // current.
        m_oneTimeKeyCount = qint64(counts.value(kSignedCurve).toDouble());
        m_oneTimeKeyCountCurrent = true;
        m_keyUploadInFlight = false;
        saveAccount();
    }
    co_await flush();
}

// An empty list means all tracked users whose devices are outdated; a list with names is cut down
// to the outdated ones among them. Nothing is requested if none remain. A failed request throws to
// the caller before device data has been changed by an answer.
QCoro::Task<> Encryption::updateDeviceLists(QStringList users)
{
    auto alive = m_alive;
    {
        std::lock_guard lock(m_mutex);
        // Tracking comes before the filter, so that users named for the first time are known to
        // m_devices when it is asked who is outdated.
        m_devices.track(users);
        if (users.isEmpty())
            users = m_devices.outdatedUsers();
        else
            users.removeIf([this](const QString &user) { return !m_devices.outdatedUsers().contains(user); });
    }
    if (users.isEmpty())
        co_return;
    QJsonObject wanted;
    // In a key query an empty array asks for all devices of the user.
    for (const auto &user : users)
        wanted.insert(user, QJsonArray());
    const QJsonObject body{{s("device_keys"), wanted}, {s("timeout"), 10000}};
    const QByteArray path("/_matrix/client/v3/keys/query");
    const QJsonObject answer = co_await m_ctx.call(QByteArray("POST"), path, body);
    if (!*alive)
        co_return;
    {
        std::lock_guard lock(m_mutex);
        const QStringList changed =
            m_devices.applyQuery(answer.value(QLatin1String("device_keys")).toObject(), users);
        // Saved for each user asked about, not just for those in the changed list.
        for (const auto &user : users)
            saveDevices(user);
        // A room key must not reach a device that left: rooms that shared
        // with a user whose devices changed start a new session.
        for (auto it = m_outbound.begin(); it != m_outbound.end();) {
            // A tag is "user|device|curve25519 key". With a tag "user|DEV|K1", the session goes if
            // DEV is gone or now has key K2. A newly added device does not make it stale;
            // encryptRoomEvent() simply sends it the key.
            bool stale = false;
            for (const auto &tag : std::as_const(it->second.sharedWith)) {
                const auto parts = tag.split(QLatin1Char('|'));
                if (parts.size() == 3 && changed.contains(parts[0])) {
                    const DeviceKeys *device = m_devices.device(parts[0], parts[1]);
                    if (!device || device->curve25519 != parts[2])
                        stale = true;
                }
            }
            if (stale) {
                // The row is queued before the erase because the iterator still supplies the room
                // id, and erase() returns the next valid position.
                markDirty(s("outbound"), it->first, std::nullopt);
                it = m_outbound.erase(it);
            } else {
                ++it;
            }
        }
    }
    co_await flush();
}

QList<DeviceKeys> Encryption::devices(const QString &userId) const
{
    std::lock_guard lock(m_mutex);
    return m_devices.devices(userId);
}

// Returns a copy: the pointer leads into m_devices, whose contents may change once the lock is
// released.
std::optional<DeviceKeys> Encryption::deviceWithKey(const QString &userId, const QString &curve25519) const
{
    std::lock_guard lock(m_mutex);
    if (const DeviceKeys *device = m_devices.deviceByCurveKey(userId, curve25519))
        return *device;
    return std::nullopt;
}

std::optional<DeviceKeys> Encryption::knownDevice(const QString &userId, const QString &deviceId) const
{
    std::lock_guard lock(m_mutex);
    if (const DeviceKeys *known = m_devices.device(userId, deviceId))
        return *known;
    return std::nullopt;
}

// Sends one encrypted message to one device. An unknown device is looked up once on the server,
// and a missing Olm session is set up first. It throws InvalidArgument if the device stays
// unknown, Unsupported if no session could be made and Cancelled if the object went away
// meanwhile.
QCoro::Task<> Encryption::sendEncryptedToDevice(QString userId, QString deviceId, QString type, QJsonObject content)
{
    auto alive = m_alive;
    std::optional<DeviceKeys> target = knownDevice(userId, deviceId);
    if (!target) {
        const QStringList users{userId};
        co_await updateDeviceLists(users);
        if (!*alive)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("encryption closed"));
        target = knownDevice(userId, deviceId);
    }
    if (!target)
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the device is not known"));
    const QList<DeviceKeys> targets{*target};
    co_await ensureOlmSessions(targets);
    if (!*alive)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("encryption closed"));
    const QJsonObject messages = encryptToDevices(type, content, targets);
    // ensureOlmSessions() only logs a device without a usable one-time key, so the empty result is
    // where that shows.
    if (messages.isEmpty())
        throw MatrixException(MatrixException::Kind::Unsupported, QStringLiteral("no Olm session with the device"));
    const QString encryptedType = s("m.room.encrypted");
    co_await sendToDevice(encryptedType, messages);
}

void Encryption::addKnownDevice(const DeviceKeys &device)
{
    std::lock_guard lock(m_mutex);
    // Changes the list in memory and queues no record here.
    m_devices.addDevice(device);
}

// ---------------------------------------------------------------- sync

quint64 Encryption::keyUploadMark() const
{
    // To be read before a sync request is sent and handed to processSync() with its answer. With
    // mark 3, an upload that starts and ends meanwhile raises the counter to 4, and the answer's
    // key counts are then ignored.
    std::lock_guard lock(m_mutex);
    return m_keyUploadInFlight ? kUploadInFlight : m_keyUploadsStarted;
}

// Applies one sync answer under the lock, start to end, and changes the events in place. It makes
// no request and stores nothing itself; the records it queues and the work it notes are left for
// afterSync().
void Encryption::processSync(SyncResponse &sync, std::optional<quint64> uploadsAtRequest)
{
    std::lock_guard lock(m_mutex);
    // To-device messages come before the timelines, since they may bring the room keys that the
    // events of this same sync need. A message that throws is logged and the next one is still
    // handled.
    for (const auto &event : std::as_const(sync.toDevice)) {
        try {
            handleToDevice(event, &sync.decryptedToDevice);
        } catch (const std::exception &e) {
            qCWarning(lcE2ee) << "to-device message refused:" << e.what();
        }
    }
    m_devices.markChanged(sync.deviceListsChanged);
    m_devices.markLeft(sync.deviceListsLeft);
    if (sync.deviceListsChanged.contains(m_ctx.userId))
        m_ownDevicesChanged = true;
    // A changed list is stored for tracked users; the others have no list kept up to date here.
    for (const auto &user : std::as_const(sync.deviceListsChanged))
        if (m_devices.isTracked(user))
            saveDevices(user);
    for (const auto &user : std::as_const(sync.deviceListsLeft))
        saveDevices(user);
    // An answer asked for while an upload was on its way, or before it,
    // counts the keys the server held then: the upload's own answer is newer.
    const bool current = uploadsAtRequest && *uploadsAtRequest != kUploadInFlight &&
                         *uploadsAtRequest == m_keyUploadsStarted && !m_keyUploadInFlight;
    // Without a mark it is unknown how old the counts are. They are then used, but not called
    // current, and that makes uploadKeysNow() ask the server before it refills.
    if (!uploadsAtRequest || current) {
        // A filled map without our key type means that no such keys are left, so the count becomes
        // 0. An empty map says nothing and leaves the last count alone.
        const bool counted = !sync.oneTimeKeyCounts.isEmpty();
        if (sync.oneTimeKeyCounts.contains(kSignedCurve))
            m_oneTimeKeyCount = sync.oneTimeKeyCounts.value(kSignedCurve);
        else if (counted)
            m_oneTimeKeyCount = 0;
        if (counted)
            m_oneTimeKeyCountCurrent = uploadsAtRequest.has_value();
        // A missing list is no statement about fallback keys. A list that is there but lacks our
        // type means that the key has been used, and a new one is due.
        if (sync.unusedFallbackKeyTypes && !sync.unusedFallbackKeyTypes->contains(kSignedCurve))
            m_fallbackKeyMissing = true;
    }

    // Whatever an event holds, the sync goes on: an event that cannot be
    // handled stays encrypted.
    const auto decryptRoom = [this](const QString &roomId, QList<MatrixEvent> &timeline) {
        // The exception is caught per room, so one room's trouble does not stop the others.
        try {
            decryptEventsInPlace(timeline);
        } catch (const std::exception &e) {
            qCWarning(lcE2ee) << "events of" << roomId << "left encrypted:" << e.what();
        }
    };
    for (auto &room : sync.left)
        decryptRoom(room.roomId, room.timeline);
    for (auto &room : sync.joined) {
        const auto isMember = [](const MatrixEvent &event) { return event.type == QLatin1String("m.room.member"); };
        // Members loaded lazily come in the state of any sync whose events
        // they sent, changed or not: only after a gap does the state tell
        // of changes the timeline does not hold.
        const bool membershipChanged =
            std::any_of(room.timeline.cbegin(), room.timeline.cend(), isMember) ||
            (room.limited && std::any_of(room.state.cbegin(), room.state.cend(), isMember));
        decryptRoom(room.roomId, room.timeline);
        // Someone joined or left: the next message goes out under a new
        // session, so a member who left cannot read it.
        if (membershipChanged && m_outbound.count(room.roomId)) {
            // Only the sending side is dropped. The inbound copy made with the session stays, so
            // messages already sent under it can still be read here.
            m_outbound.erase(room.roomId);
            markDirty(s("outbound"), room.roomId, std::nullopt);
        }
    }
}

// Does the network work left by processSync(), in a fixed order: key upload, device lists, key
// requests, cancellations, then the write. Standard exceptions are logged and not thrown on.
// Records still queued when a step fails stay in the queue for a later flush().
QCoro::Task<> Encryption::afterSync()
{
    auto alive = m_alive;
    try {
        bool upload = false;
        {
            std::lock_guard lock(m_mutex);
            const qint64 target = qint64(m_account.maxOneTimeKeys() / 2);
            // An unknown count does not start an upload by itself; a known one does once it is
            // below the same half of the maximum that uploadKeysNow() fills up to.
            upload = !m_deviceKeysUploaded || m_fallbackKeyMissing ||
                     (m_oneTimeKeyCount && *m_oneTimeKeyCount < target);
        }
        // A refused upload is tried again later, not at every sync.
        if (upload && nowMs() >= m_uploadRetryAt) {
            try {
                co_await uploadKeys();
                if (!*alive)
                    co_return;
                m_uploadBackoffMs = 0;
            } catch (const MatrixException &e) {
                if (!*alive || e.kind() == MatrixException::Kind::Cancelled)
                    co_return;
                // The wait doubles from 5 seconds up to 10 minutes: 5, 10, 20, 40, 80, 160, 320,
                // then 600 seconds, because 640 is above the cap. A successful upload sets it back
                // to 0. After a refusal the remaining steps still run.
                m_uploadBackoffMs = std::min<qint64>(std::max<qint64>(5'000, 2 * m_uploadBackoffMs), 600'000);
                m_uploadRetryAt = nowMs() + m_uploadBackoffMs;
                qCWarning(lcE2ee) << "key upload refused; next try in" << m_uploadBackoffMs << "ms:" << e.toString();
            }
        }
        if (!*alive)
            co_return;
        // An overlapping afterSync() skips the query instead of sending a second one. The flag is
        // lowered on failure too, or no later sync would refresh the lists.
        if (!m_querying) {
            m_querying = true;
            try {
                // The empty list asks for all outdated users.
                const QStringList outdated;
                co_await updateDeviceLists(outdated);
            } catch (...) {
                if (*alive)
                    m_querying = false;
                throw;
            }
            if (!*alive)
                co_return;
            m_querying = false;
        }
        // Comes after the device query, because key requests are judged by the devices known for
        // our own account.
        co_await answerKeyRequests();
        if (!*alive)
            co_return;
        QStringList cancellations;
        {
            std::lock_guard lock(m_mutex);
            // The list is emptied under the lock and sent without it. What is added during the
            // sends waits for the next round.
            cancellations = std::exchange(m_cancellations, {});
        }
        for (const auto &requestId : std::as_const(cancellations)) {
            const QJsonObject content{{s("action"), s("request_cancellation")},
                                      {s("request_id"), requestId},
                                      {s("requesting_device_id"), m_ctx.deviceId}};
            // The "*" addresses all devices of the user, so one message reaches whichever of our
            // devices got the request.
            QJsonObject messages{{m_ctx.userId, QJsonObject{{s("*"), content}}}};
            const QString type = s("m.room_key_request");
            co_await sendToDevice(type, messages);
            if (!*alive)
                co_return;
        }
        // A secret came: our other devices need not answer any more.
        QStringList secretCancellations;
        {
            std::lock_guard lock(m_mutex);
            secretCancellations = std::exchange(m_secretCancellations, {});
        }
        for (const auto &requestId : std::as_const(secretCancellations)) {
            const QJsonObject content{{s("action"), s("request_cancellation")},
                                      {s("request_id"), requestId},
                                      {s("requesting_device_id"), m_ctx.deviceId}};
            QJsonObject messages{{m_ctx.userId, QJsonObject{{s("*"), content}}}};
            const QString type = s("m.secret.request");
            co_await sendToDevice(type, messages);
            if (!*alive)
                co_return;
        }
        // Also writes what processSync() queued for this sync, such as device lists, message
        // indexes and dropped sessions.
        co_await flush();
    } catch (const std::exception &e) {
        if (*alive)
            qCWarning(lcE2ee) << "follow-up of a sync failed:" << e.what();
    }
}

// ---------------------------------------------------------------- room events

MatrixEvent Encryption::decryptEventNow(const MatrixEvent &event)
{
    // Returns a plain event as it came, the decrypted event on success, or a marked copy that
    // carries the reason. A message index seen for the first time is only queued; decryptEvent()
    // is the variant that also writes it.
    std::lock_guard lock(m_mutex);
    Decrypted result = decryptLocked(event);
    if (result.event)
        return *result.event;
    if (event.type != QLatin1String("m.room.encrypted"))
        return event;
    MatrixEvent bad = event;
    markUndecryptable(bad, result.reason, result.canRequest);
    return bad;
}

// Adds three fields to the content and mirrors the content into the raw JSON, so the two views
// agree. The type stays "m.room.encrypted". Marking an event twice just overwrites the same
// fields, so a failed retry does no harm.
void Encryption::markUndecryptable(MatrixEvent &event, const QString &reason, bool canRequest)
{
    // The ciphertext stays: a key that comes later still opens the event.
    event.content.insert(s("msgtype"), s("m.bad.encrypted"));
    event.content.insert(s("body"), reason);
    event.content.insert(s("can_request_session"), canRequest);
    event.json.insert(s("content"), event.content);
}

bool Encryption::isMarkedUndecryptable(const MatrixEvent &event)
{
    return event.type == QLatin1String("m.room.encrypted") &&
           event.content.value(QLatin1String("msgtype")).toString() == QLatin1String("m.bad.encrypted");
}

// Decrypts a list in three stages: group the Megolm events by session, decrypt long groups on the
// thread pool, then finish the events one by one in order. The lock is held throughout, so the
// pool threads must not call methods that take it.
void Encryption::decryptEventsInPlace(QList<MatrixEvent> &events)
{
    std::lock_guard lock(m_mutex);
    // The library checks each message's Ed25519 signature, which dominates
    // the cost; a long run of one session is split into chunks, each
    // decrypted by its own copy of the session on a pool thread.
    constexpr std::size_t kChunk = 32;
    std::map<QString, std::vector<qsizetype>> bySession;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const MatrixEvent &event = events[i];
        if (event.type != QLatin1String("m.room.encrypted") ||
            event.content.value(QLatin1String("algorithm")).toString() != kMegolmAlgorithm)
            continue;
        // Events without a session are left out here; the last loop gives them their reason.
        const auto it = findInbound(event);
        if (it != m_inbound.end())
            bySession[it->first].push_back(i);
    }
    struct Chunk {
        QByteArray pickle;
        std::vector<qsizetype> indexes;
    };
    std::vector<Chunk> chunks;
    for (const auto &[key, indexes] : bySession) {
        // Below 64 events of one session the copying is not done and the last loop decrypts them
        // itself. A group of 70 becomes chunks of 32, 32 and 6.
        if (indexes.size() < 2 * kChunk)
            continue;
        const QByteArray pickle = m_inbound.at(key).session->pickle(m_ctx.pickleKey);
        for (std::size_t start = 0; start < indexes.size(); start += kChunk)
            chunks.push_back(Chunk{pickle, std::vector<qsizetype>(indexes.begin() + qsizetype(start),
                                                                  indexes.begin() + qsizetype(std::min(start + kChunk, indexes.size())))});
    }
    QHash<qsizetype, GroupResult> ahead;
    if (!chunks.empty()) {
        std::vector<std::vector<std::pair<qsizetype, GroupResult>>> results(chunks.size());
        const QByteArray pickleKey = m_ctx.pickleKey;
        std::vector<std::size_t> order(chunks.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        // The const reference selects QList's const operator[]. The non-const one may detach the
        // shared data, which several threads must not do at the same time.
        const QList<MatrixEvent> &view = events; // read-only on the pool threads
        // Task n writes to results[n] alone and uses its own session copy, so no lock is needed
        // between the tasks. The call returns when they are all done, which keeps the captured
        // references valid.
        QtConcurrent::blockingMap(order, [&](std::size_t n) {
            std::optional<InboundGroupSession> copy;
            try {
                copy.emplace(InboundGroupSession::unpickle(chunks[n].pickle, pickleKey));
            } catch (const OlmError &) {
                return; // these events are decrypted one by one below
            }
            for (const qsizetype index : chunks[n].indexes) {
                const QByteArray ciphertext =
                    view[index].content.value(QLatin1String("ciphertext")).toString().toLatin1();
                try {
                    results[n].emplace_back(index, copy->decrypt(ciphertext));
                } catch (const OlmError &e) {
                    // The error is passed on as a code, and decryptLocked() judges it just like an
                    // error of its own decryption.
                    results[n].emplace_back(index, e.code());
                }
            }
        });
        for (auto &chunk : results)
            for (auto &[index, result] : chunk)
                ahead.insert(index, std::move(result));
    }
    // Replay checks and index records happen here, on one thread and in list order. Of two events
    // with the same index, the earlier in the list is thus checked first, however the pool threads
    // ran.
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].type != QLatin1String("m.room.encrypted"))
            continue;
        const auto found = ahead.constFind(i);
        Decrypted result = decryptLocked(events[i], found == ahead.cend() ? nullptr : &*found);
        if (result.event)
            events[i] = std::move(*result.event);
        else
            markUndecryptable(events[i], result.reason, result.canRequest);
    }
}

// The event is read before the first suspension, so the reference need not outlive the call. The
// write comes before the return, so the index just used is passed to the store along with other
// queued records.
QCoro::Task<MatrixEvent> Encryption::decryptEvent(const MatrixEvent &event)
{
    MatrixEvent result = decryptEventNow(event);
    co_await flush();
    co_return result;
}

// Needs m_mutex held, and the iterator is good while it stays held. With a sender key this is one
// exact lookup, with no second try by session id if it finds nothing.
std::map<QString, Encryption::InboundEntry>::iterator Encryption::findInbound(const MatrixEvent &event)
{
    const QString senderKey = event.content.value(QLatin1String("sender_key")).toString();
    const QString sessionId = event.content.value(QLatin1String("session_id")).toString();
    if (!senderKey.isEmpty())
        return m_inbound.find(inboundKey(event.roomId, senderKey, sessionId));
    // Newer senders leave the sender key out; the session id decides.
    auto found = m_inbound.end();
    // Walks the whole map. If several sender keys hold the same room and session id, the last one
    // in map order is taken.
    for (auto candidate = m_inbound.begin(); candidate != m_inbound.end(); ++candidate)
        if (candidate->second.meta.roomId == event.roomId && candidate->second.meta.sessionId == sessionId)
            found = candidate;
    return found;
}

// Needs m_mutex held. On success out.event is set; otherwise the reason says why, and canRequest
// is true where a key from elsewhere could still open the event. For an event that is not
// encrypted both stay unset. A result worked out beforehand can be passed in ahead; the checks
// after decryption are the same for both ways.
Encryption::Decrypted Encryption::decryptLocked(const MatrixEvent &event, const GroupResult *ahead)
{
    Decrypted out;
    if (event.type != QLatin1String("m.room.encrypted"))
        return out;
    const QJsonObject &content = event.content;
    if (content.value(QLatin1String("algorithm")).toString() != kMegolmAlgorithm) {
        out.reason = kUnknownAlgorithmReason;
        return out;
    }
    const QString sessionId = content.value(QLatin1String("session_id")).toString();
    const QString ciphertext = content.value(QLatin1String("ciphertext")).toString();
    if (sessionId.isEmpty() || ciphertext.isEmpty()) {
        out.reason = kCorruptedReason;
        qCWarning(lcE2ee) << "malformed encrypted event" << event.eventId;
        return out;
    }
    auto it = findInbound(event);
    if (it == m_inbound.end()) {
        out.reason = kNoSessionReason;
        out.canRequest = true;
        return out;
    }
    GroupResult result;
    if (ahead) {
        result = *ahead;
    } else {
        try {
            result = it->second.session->decrypt(ciphertext.toLatin1());
        } catch (const OlmError &e) {
            result = e.code();
        }
    }
    if (const QString *error = std::get_if<QString>(&result)) {
        // The session is known, but from a later point on: one held from index 10 cannot open
        // index 7. A copy that starts earlier could, so this case may be requested like a missing
        // session.
        if (error->contains(QLatin1String("UNKNOWN_MESSAGE_INDEX"))) {
            out.reason = kNoSessionReason;
            out.canRequest = true;
        } else {
            out.reason = kCorruptedReason;
            qCWarning(lcE2ee) << "encrypted event" << event.eventId << "did not decrypt:" << *error;
        }
        return out;
    }
    const GroupPlaintext &plain = std::get<GroupPlaintext>(result);
    // The same ratchet step under two different events is a replay.
    const QString indexKey = it->first + QLatin1Char('|') + QString::number(plain.messageIndex);
    if (const auto seen = m_seenIndexes.constFind(indexKey); seen != m_seenIndexes.cend()) {
        // The same event may be decrypted again, for instance when history is loaded twice. A
        // different id or timestamp at the same index means that the ciphertext was used a second
        // time.
        if (seen->first != event.eventId || seen->second != event.originServerTs) {
            out.reason = kCorruptedReason;
            qCWarning(lcE2ee) << "replayed message index refused in" << event.eventId;
            return out;
        }
    }
    const auto payload = parseObject(plain.plaintext);
    if (!payload || !payload->value(QLatin1String("type")).isString() ||
        !payload->value(QLatin1String("content")).isObject()) {
        out.reason = kCorruptedReason;
        qCWarning(lcE2ee) << "encrypted event" << event.eventId << "holds no event";
        return out;
    }
    // The room named inside the ciphertext must match the room the event arrived in, so an event
    // copied to another room is refused.
    if (payload->value(QLatin1String("room_id")).toString() != event.roomId) {
        out.reason = kCorruptedReason;
        qCWarning(lcE2ee) << "encrypted event" << event.eventId << "was made for another room";
        return out;
    }
    // The check needs a known owner of the session. Keys taken in by importRoomKeys() carry no
    // user, and for them it is skipped.
    if (!it->second.senderUserId.isEmpty() && it->second.senderUserId != event.sender) {
        out.reason = kCorruptedReason;
        qCWarning(lcE2ee) << "encrypted event" << event.eventId << "uses a session of another sender";
        return out;
    }
    // Recorded after the checks above, so an event they refuse does not claim the index and block
    // the genuine one. An index already on record is not written again.
    if (!m_seenIndexes.contains(indexKey))
        saveIndex(it->first, plain.messageIndex, event.eventId, event.originServerTs);

    // Starting from the outer JSON keeps the event's id, sender and timestamp; type and content
    // are replaced by the decrypted ones, which also removes earlier undecryptable marks.
    QJsonObject json = event.json;
    // If the ciphertext holds a relation of its own, that one is kept, and the outer one fills in
    // only when it is absent.
    QJsonObject decryptedContent = payload->value(QLatin1String("content")).toObject();
    // Relations travel outside the ciphertext so the server can group them.
    if (!decryptedContent.contains(QLatin1String("m.relates_to")) && content.contains(QLatin1String("m.relates_to")))
        decryptedContent.insert(s("m.relates_to"), content.value(QLatin1String("m.relates_to")));
    json.insert(s("type"), payload->value(QLatin1String("type")).toString());
    json.insert(s("content"), decryptedContent);
    QString error;
    auto decrypted = MatrixEvent::fromJson(json, event.roomId, MatrixEvent::Shape::Room, &error);
    if (!decrypted) {
        out.reason = kCorruptedReason;
        qCWarning(lcE2ee) << "decrypted event" << event.eventId << "is not an event:" << error;
        return out;
    }
    out.event = std::move(decrypted);
    return out;
}

// ---------------------------------------------------------------- sending

bool Encryption::hasOlmSession(const QString &curveKey) const
{
    // A peer key may have an empty list, because operator[] creates one on access. encryptOlm()
    // takes the front entry without a check, so an empty list must count as no session.
    const auto it = m_olmSessions.find(curveKey);
    return it != m_olmSessions.end() && !it->second.empty();
}

QJsonObject Encryption::generateSignedOneTimeKey()
{
    std::lock_guard lock(m_mutex);
    m_account.generateOneTimeKeys(1);
    const auto keys = m_account.oneTimeKeys().value(QLatin1String("curve25519")).toObject();
    m_account.markKeysAsPublished();
    saveAccount();
    if (keys.isEmpty())
        return {};
    return QJsonObject{{kSignedCurve + QLatin1Char(':') + keys.begin().key(),
                        signJson(QJsonObject{{s("key"), keys.begin().value().toString()}})}};
}

// Makes a session from a one-time key claimed for the device, whose signature the caller must have
// checked. An OlmError passes through before the list has been changed.
void Encryption::createOlmSession(const DeviceKeys &device, const QString &oneTimeKey)
{
    std::lock_guard lock(m_mutex);
    OlmSession session = OlmSession::createOutbound(m_account, device.curve25519, oneTimeKey);
    auto &list = m_olmSessions[device.curve25519];
    // The newest session goes to the front, where encryptOlm() picks it; beyond the limit,
    // sessions are dropped from the back.
    list.insert(list.begin(), OlmSessionEntry{std::make_unique<OlmSession>(std::move(session)), nowMs()});
    while (list.size() > kMaxOlmSessionsPerDevice)
        list.pop_back();
    saveOlmSessions(device.curve25519);
}

// Needs m_mutex held and a session present, as hasOlmSession() tells. Encrypting moves the ratchet
// on, so the caller must save the sessions of this peer key afterwards.
OlmMessage Encryption::encryptOlm(const DeviceKeys &device, const QJsonObject &payload)
{
    auto &list = m_olmSessions[device.curve25519];
    auto &entry = list.front();
    entry.lastUsed = nowMs();
    return entry.session->encrypt(compact(payload));
}

// Encrypts the same content separately for each device and returns the messages by user id, then
// device id. A device without a session is left out with no error, so callers compare the result
// with their list.
QJsonObject Encryption::encryptToDevices(const QString &type, const QJsonObject &content, const QList<DeviceKeys> &devices)
{
    std::lock_guard lock(m_mutex);
    const QString ownCurve = m_account.curve25519Key();
    const QString ownEd = m_account.ed25519Key();
    QJsonObject messages;
    QSet<QString> touched;
    for (const auto &device : devices) {
        if (!hasOlmSession(device.curve25519))
            continue;
        // The recipient and both signing keys are inside the encrypted payload, so the receiver
        // can tell who it came from and that it was meant for this device.
        const QJsonObject payload{
            {s("type"), type},
            {s("content"), content},
            {s("sender"), m_ctx.userId},
            {s("sender_device"), m_ctx.deviceId},
            {s("keys"), QJsonObject{{s("ed25519"), ownEd}}},
            {s("recipient"), device.userId},
            {s("recipient_keys"), QJsonObject{{s("ed25519"), device.ed25519}}},
        };
        const OlmMessage message = encryptOlm(device, payload);
        touched.insert(device.curve25519);
        // QJsonObject is a value, so the user's part is taken out, extended and put back. Starting
        // from an empty one would lose the user's other devices.
        QJsonObject user = messages.value(device.userId).toObject();
        user.insert(device.deviceId,
                    QJsonObject{{s("algorithm"), kOlmAlgorithm},
                                {s("sender_key"), ownCurve},
                                {s("ciphertext"),
                                 QJsonObject{{device.curve25519, QJsonObject{{s("type"), message.type},
                                                                             {s("body"), QString::fromLatin1(message.body)}}}}}});
        messages.insert(device.userId, user);
    }
    // Saves once per peer key after the loop, when the ratchets have moved on.
    for (const auto &curve : std::as_const(touched))
        saveOlmSessions(curve);
    return messages;
}

// Claims one-time keys for the devices that have no session and starts a session with each usable
// one. It returns normally even if some devices end up without a session; a failed request throws.
QCoro::Task<> Encryption::ensureOlmSessions(QList<DeviceKeys> devices)
{
    auto alive = m_alive;
    QJsonObject wanted;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &device : std::as_const(devices)) {
            if (hasOlmSession(device.curve25519))
                continue;
            // Read, extended and written back, so several devices of one user share a single
            // entry.
            QJsonObject user = wanted.value(device.userId).toObject();
            user.insert(device.deviceId, kSignedCurve);
            wanted.insert(device.userId, user);
        }
    }
    if (wanted.isEmpty())
        co_return;
    const QJsonObject body{{s("one_time_keys"), wanted}, {s("timeout"), 10000}};
    const QByteArray path("/_matrix/client/v3/keys/claim");
    const QJsonObject answer = co_await m_ctx.call(QByteArray("POST"), path, body);
    if (!*alive)
        co_return;
    const QJsonObject claimed = answer.value(QLatin1String("one_time_keys")).toObject();
    for (const auto &device : std::as_const(devices)) {
        // Only the devices asked for: the others have a session already.
        if (!wanted.value(device.userId).toObject().contains(device.deviceId))
            continue;
        const QJsonObject keys = claimed.value(device.userId).toObject().value(device.deviceId).toObject();
        bool made = false;
        // Stops after the first key that yields a session. A key of another type, with a bad
        // signature or refused by Olm leads on to the next.
        for (auto it = keys.begin(); it != keys.end() && !made; ++it) {
            if (!it.key().startsWith(kSignedCurve + QLatin1Char(':')))
                continue;
            const QJsonObject key = it.value().toObject();
            // A one-time key the device did not sign could be the server's own.
            if (!verifySignedJson(key, device.userId, QStringLiteral("ed25519:") + device.deviceId, device.ed25519)) {
                qCWarning(lcE2ee) << "claimed one-time key with a bad signature from" << device.userId << device.deviceId;
                continue;
            }
            try {
                createOlmSession(device, key.value(QLatin1String("key")).toString());
                made = true;
            } catch (const OlmError &e) {
                qCWarning(lcE2ee) << "Olm session could not be made:" << e.code();
            }
        }
        // The device is passed over, not treated as an error: encryptToDevices() leaves it out,
        // and encryptRoomEvent() does not list it as holding the key.
        if (!made)
            qCWarning(lcE2ee) << "no usable one-time key for" << device.userId << device.deviceId;
    }
}

// Sends messages laid out by user and device id, as encryptToDevices() returns them. An empty
// object makes no request.
QCoro::Task<> Encryption::sendToDevice(QString type, QJsonObject messages)
{
    if (messages.isEmpty())
        co_return;
    // The transaction id is part of the path, and by it the server recognises a repeated PUT of
    // the same request.
    const QString txn = m_ctx.transactionId ? m_ctx.transactionId() : QString::number(nowMs());
    const QByteArray path = "/_matrix/client/v3/sendToDevice/" + pathSegment(type) + "/" + pathSegment(txn);
    const QJsonObject body{{s("messages"), messages}};
    co_await m_ctx.call(QByteArray("PUT"), path, body);
}

// The next encryptRoomEvent() for the room makes a new session and shares it afresh. The inbound
// copy stays, so older messages remain readable. A room without a session queues no write.
void Encryption::discardOutboundSession(const QString &roomId)
{
    std::lock_guard lock(m_mutex);
    if (m_outbound.erase(roomId))
        markDirty(s("outbound"), roomId, std::nullopt);
}

// Returns the encrypted content for one event, having first shared the room key with the devices
// that lack it. The lock is released for each network step, and the session may be replaced
// meanwhile, so its id is remembered and compared when the lock is taken again. The caller sends
// the returned content.
QCoro::Task<QJsonObject> Encryption::encryptRoomEvent(OutgoingRoom room, QString type, QJsonObject content)
{
    auto alive = m_alive;
    // An unknown algorithm is an error; the content is not passed on in plain form.
    if (room.settings.algorithm != kMegolmAlgorithm)
        throw MatrixException(MatrixException::Kind::Unsupported,
                              QStringLiteral("the room uses an unknown encryption algorithm"));
    // Our own user is among the recipients, so that our other devices can read what this one
    // sends.
    room.recipients.removeDuplicates();
    if (!room.recipients.contains(m_ctx.userId))
        room.recipients << m_ctx.userId;
    // Comes before the session is chosen, because it finds new devices and may itself drop a
    // session that was shared with a device now gone.
    co_await updateDeviceLists(room.recipients);
    if (!*alive)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("encryption closed"));

    QList<DeviceKeys> targets;
    QSet<QString> targetTags;
    QString sessionKey;
    QString sessionId;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &user : std::as_const(room.recipients)) {
            // This device is left out because it gets its own inbound copy below, and blocked
            // devices do not get the key.
            for (const auto &device : m_devices.devices(user)) {
                if (user == m_ctx.userId && device.deviceId == m_ctx.deviceId)
                    continue;
                if (m_blocked.contains(deviceTag(user, device.deviceId)))
                    continue;
                targets << device;
                targetTags.insert(user + QLatin1Char('|') + device.deviceId + QLatin1Char('|') + device.curve25519);
            }
        }
        auto it = m_outbound.find(room.roomId);
        const qint64 now = nowMs();
        if (it != m_outbound.end()) {
            const auto &entry = it->second;
            // With a limit of 100 the session serves 100 messages and the next one starts a new
            // session. The lower bounds guard against tiny settings: a limit of 0 acts as 1
            // message, and a period of one minute acts as an hour.
            const bool expired = entry.messages >= std::max<qint64>(1, room.settings.rotationPeriodMsgs) ||
                                 now - entry.createdMs >= std::max<qint64>(3600 * 1000, room.settings.rotationPeriodMs);
            // A device that had the key but is no longer a recipient (left,
            // removed, blocked) must not read what comes next.
            const bool lostDevice = !(entry.sharedWith - targetTags).isEmpty();
            // If the key went to A and B and the targets are now B and C, the difference is A, and
            // the session is replaced. C on its own would not cause that; it is just sent the
            // current key.
            if (expired || lostDevice) {
                m_outbound.erase(it);
                it = m_outbound.end();
            }
        }
        if (it == m_outbound.end()) {
            OutboundEntry entry;
            entry.session = std::make_unique<OutboundGroupSession>(OutboundGroupSession::create());
            entry.createdMs = now;
            // Our own copy, so our other sessions and this device read it.
            ExportedRoomKey meta;
            meta.roomId = room.roomId;
            meta.sessionId = entry.session->sessionId();
            meta.senderKey = m_account.curve25519Key();
            meta.senderClaimedKeys = QJsonObject{{s("ed25519"), m_account.ed25519Key()}};
            QList<ExportedRoomKey> added;
            // Made before the first message is encrypted, so the copy starts at the beginning of
            // the ratchet and can open everything sent under this session.
            addInbound(InboundGroupSession::create(entry.session->sessionKey()), meta, RoomKeySource::Sync,
                       m_ctx.userId, &added);
            announceKeys(added);
            it = m_outbound.emplace(room.roomId, std::move(entry)).first;
            saveOutbound(room.roomId);
        }
        // The key is taken at the session's present position. A device that gets it later in the
        // session's life can read from here on, but not the messages before.
        sessionKey = it->second.session->sessionKey();
        sessionId = it->second.session->sessionId();
        // Devices that already hold this session's key are not sent it again, so later messages
        // often need no to-device traffic.
        targets.removeIf([&](const DeviceKeys &device) {
            return it->second.sharedWith.contains(device.userId + QLatin1Char('|') + device.deviceId + QLatin1Char('|') +
                                                 device.curve25519);
        });
    }

    if (!targets.isEmpty()) {
        // Room keys travel over Olm, so the sessions must stand before encryptToDevices() runs.
        co_await ensureOlmSessions(targets);
        if (!*alive)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("encryption closed"));
        const QJsonObject roomKey{{s("algorithm"), kMegolmAlgorithm},
                                  {s("room_id"), room.roomId},
                                  {s("session_id"), sessionId},
                                  {s("session_key"), sessionKey}};
        const QJsonObject messages = encryptToDevices(s("m.room_key"), roomKey, targets);
        const QString keyType = s("m.room.encrypted");
        co_await sendToDevice(keyType, messages);
        if (!*alive)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("encryption closed"));
        QStringList left;
        for (const auto &device : std::as_const(targets))
            // Our own devices may ask for the key or read the key backup.
            if (device.userId != m_ctx.userId && !messages.value(device.userId).toObject().contains(device.deviceId)
                && !left.contains(device.userId))
                left << device.userId;
        if (!left.isEmpty()) {
            qCWarning(lcE2ee) << "the room key reached no device of" << left.size() << "member(s)";
            emit roomKeyNotShared(room.roomId, left);
        }
        std::lock_guard lock(m_mutex);
        // Looked up again because the lock was released for the requests. If another session has
        // taken the place, the key just sent does not belong to it, and its list must stay as it
        // is.
        auto it = m_outbound.find(room.roomId);
        if (it != m_outbound.end() && it->second.session->sessionId() == sessionId) {
            // A device for which no message could be made is not noted, so the next event sent to
            // this room tries it again.
            for (const auto &device : std::as_const(targets))
                if (messages.value(device.userId).toObject().contains(device.deviceId))
                    it->second.sharedWith.insert(device.userId + QLatin1Char('|') + device.deviceId + QLatin1Char('|') +
                                                 device.curve25519);
            saveOutbound(room.roomId);
        }
    }

    QJsonObject encrypted;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_outbound.find(room.roomId);
        // The devices were sent the key of the remembered session. Encrypting under a different
        // one would give a message they may have no key for, so the call ends and the caller has
        // to start over.
        if (it == m_outbound.end() || it->second.session->sessionId() != sessionId)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the room's session was replaced"));
        // The relation is moved out of the encrypted part and put beside it, where the server can
        // read it; decryptLocked() puts it back into the content.
        QJsonObject inner = content;
        const QJsonValue relation = inner.take(QStringLiteral("m.relates_to"));
        const QJsonObject payload{{s("type"), type}, {s("content"), inner}, {s("room_id"), room.roomId}};
        const QByteArray ciphertext = it->second.session->encrypt(compact(payload));
        // Counted and queued together with the moved ratchet, so the rotation limit still holds
        // after a restart.
        ++it->second.messages;
        saveOutbound(room.roomId);
        encrypted = QJsonObject{{s("algorithm"), kMegolmAlgorithm},
                                {s("sender_key"), m_account.curve25519Key()},
                                {s("ciphertext"), QString::fromLatin1(ciphertext)},
                                {s("session_id"), sessionId},
                                {s("device_id"), m_ctx.deviceId}};
        if (!relation.isUndefined())
            encrypted.insert(s("m.relates_to"), relation);
    }
    // The new ratchet position goes to the store before the content is handed back for sending. A
    // start from an older pickle would use the same index twice, and receivers refuse that as a
    // replay.
    co_await flush();
    co_return encrypted;
}

// ---------------------------------------------------------------- room keys

bool Encryption::hasInboundSession(const QString &roomId, const QString &senderKey, const QString &sessionId) const
{
    std::lock_guard lock(m_mutex);
    return m_inbound.count(inboundKey(roomId, senderKey, sessionId)) > 0;
}

QList<ExportedRoomKey> Encryption::exportRoomKeys() const
{
    std::lock_guard lock(m_mutex);
    QList<ExportedRoomKey> out;
    for (const auto &[key, entry] : m_inbound) {
        ExportedRoomKey exported = entry.meta;
        exported.algorithm = kMegolmAlgorithm;
        // Exported from the earliest index this device knows, so whoever imports the key can read
        // as far back as this device can.
        exported.sessionKey = entry.session->exportAt(entry.session->firstKnownIndex());
        out << exported;
    }
    return out;
}

// Serves callers that change state without writing it, such as importRoomKeys() with persist set
// to false.
QCoro::Task<> Encryption::persistPending() { co_await flush(); }

// Returns how many keys addInbound() accepted. Unfit keys are skipped one by one, and the rest of
// the list is still taken in.
int Encryption::importRoomKeys(const QList<ExportedRoomKey> &keys, RoomKeySource source, bool persist)
{
    int count = 0;
    QList<ExportedRoomKey> added;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &key : keys) {
            // Room, sender key and session id together form the map key, so a key that lacks one
            // of them could not be filed properly.
            if (key.algorithm != kMegolmAlgorithm || key.roomId.isEmpty() || key.sessionId.isEmpty() ||
                key.senderKey.isEmpty())
                continue;
            try {
                InboundGroupSession session = InboundGroupSession::import(key.sessionKey);
                // The id is taken from the key data and compared with the stated one. Without this
                // check a session could be filed under an id that belongs to another, and events
                // would then be matched with the wrong key.
                if (session.sessionId() != key.sessionId) {
                    qCWarning(lcE2ee) << "imported room key whose session id does not match skipped";
                    continue;
                }
                // The empty user id says that the owner of the session is unknown, so
                // decryptLocked() does not compare the sender for these keys.
                if (addInbound(std::move(session), key, source, QString(), &added))
                    ++count;
            } catch (const OlmError &e) {
                qCWarning(lcE2ee) << "imported room key skipped:" << e.code();
            }
        }
    }
    // Announced once for the whole list, after the lock of the import loop has been released.
    announceKeys(added);
    if (count > 0 && persist)
        flush(); // runs on; a failed write is kept for the next one
    return count;
}

} // namespace quelt::matrix::e2ee
