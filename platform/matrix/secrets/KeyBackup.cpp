/*
 * Keeps room keys in an encrypted backup on the homeserver and brings them back. Creating,
 * enabling or adopting a backup sets m_version and m_publicKey together, which turns uploading on,
 * and then follows the encryption's roomKeysAdded signal. New keys pass through m_queue to batched
 * uploads, with the session data encrypted to the backup's public key. Restoring takes the private
 * key from the secret cache, checks it against the server's version, then downloads, decrypts and
 * imports, publishing progress through m_restore and restoreChanged. Several coroutines hold a
 * share of m_alive to notice after a suspension that the object is gone.
 */
#include "KeyBackup.h"
#include "../ClientInternals.h"

#include "../MatrixClient.h"
#include "CrossSigning.h"
#include "KeyEncoding.h"
#include "PkDecryption.h"
#include "PkEncryption.h"
#include "SecretKey.h"
#include "SecretStorage.h"

#include "../Room.h"
#include "NextSignal.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcKeyBackup, "quelt.matrix.keybackup", QtWarningMsg)

const QString KeyBackup::kAlgorithm = QStringLiteral("m.megolm_backup.v1.curve25519-aes-sha2");
// Store entry with the version of the last backup whose restore ran to its end; noteRestoredJob
// writes it and restoredVersion reads it.
const QString KeyBackup::kRestoredEntry = QStringLiteral("quelt.key_backup.restored_version");

namespace {

const QByteArray kRoomKeys("/_matrix/client/v3/room_keys");
constexpr int kUploadBatch = 200;

QUrlQuery versionQuery(const QString &version)
{
    QUrlQuery query;
    addQueryParam(query, QStringLiteral("version"), version);
    return query;
}

// Builds the upload body, rooms -> room id -> sessions -> session id, encrypting each session on
// the way. If the same session occurs twice in a room, the later one replaces the earlier.
QJsonObject roomKeysLayout(const QList<BackupRoomKey> &keys, const QString &publicKey)
{
    QJsonObject rooms;
    for (const BackupRoomKey &key : keys) {
        // QJsonObject values are copies, so the changed sessions must be inserted into the room
        // and the room into the rooms again; otherwise the additions would be lost.
        QJsonObject room = rooms.value(key.roomId).toObject();
        QJsonObject sessions = room.value(QLatin1String("sessions")).toObject();
        sessions.insert(key.sessionId, KeyBackup::encryptSession(publicKey, key));
        room.insert(QStringLiteral("sessions"), sessions);
        rooms.insert(key.roomId, room);
    }
    return {{QStringLiteral("rooms"), rooms}};
}

} // namespace

// Fields that are absent or of the wrong type become empty strings, an empty object or 0; nothing
// is thrown. Callers compare algorithm and public key before they use the version.
BackupVersion BackupVersion::fromJson(const QJsonObject &json)
{
    BackupVersion v;
    v.version = json.value(QLatin1String("version")).toString();
    v.algorithm = json.value(QLatin1String("algorithm")).toString();
    v.authData = json.value(QLatin1String("auth_data")).toObject();
    v.count = json.value(QLatin1String("count")).toInteger();
    v.etag = json.value(QLatin1String("etag")).toString();
    return v;
}

KeyBackup::KeyBackup(MatrixClient &client, SecretStorage &secrets, CrossSigning &crossSigning,
                     std::function<IEncryptionAccess *()> encryption, QObject *parent)
    : QObject(parent), m_client(client), m_secrets(secrets), m_crossSigning(crossSigning),
      m_encryption(std::move(encryption))
{
}

// The coroutines in flight hold their own share of the flag, so it outlives this object and they
// can still read it.
KeyBackup::~KeyBackup() { *m_alive = false; }

QCoro::Task<BackupVersion> KeyBackup::currentVersion()
{
    // Named, not temporaries: GCC 12 mishandles temporaries inside co_await.
    const QByteArray method("GET");
    const QByteArray path = kRoomKeys + "/version";
    const QJsonObject answer = co_await ClientInternals::http(m_client).call(method, path);
    co_return BackupVersion::fromJson(answer);
}

// Turns the server's M_NOT_FOUND into an empty result, so having no backup is an ordinary answer.
// Other errors still reach the caller and are not mistaken for a missing backup.
QCoro::Task<std::optional<BackupVersion>> KeyBackup::findCurrentVersion()
{
    try {
        co_return co_await currentVersion();
    } catch (const MatrixException &e) {
        if (e.errcode() == QLatin1String("M_NOT_FOUND"))
            co_return std::nullopt;
        throw;
    }
}

// Makes a new key pair and registers its public half as a new backup version, then stores the
// private half and uploads the keys held. An exception from any of these steps reaches the caller.
QCoro::Task<QString> KeyBackup::create()
{
    PkDecryption key;
    QJsonObject authData{{QStringLiteral("public_key"), key.publicKey()}};
    // Both signatures are optional: without an encryption or a cached master key the auth data
    // goes out with the other one, or with none.
    if (auto *encryption = m_encryption ? m_encryption() : nullptr)
        authData = encryption->signJson(authData);
    if (auto signedByMaster = m_crossSigning.signWithMaster(authData))
        authData = *signedByMaster;
    const QJsonObject body{{QStringLiteral("algorithm"), kAlgorithm}, {QStringLiteral("auth_data"), authData}};
    const QByteArray method("POST");
    const QByteArray path = kRoomKeys + "/version";
    const QJsonObject answer = co_await ClientInternals::http(m_client).call(method, path, body);
    const QString version = answer.value(QLatin1String("version")).toString();
    if (version.isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("the server gave no backup version"));
    QString secret = KeyEncoding::toBase64(key.privateKey().view());
    // storeSecret wipes the text it is handed.
    co_await m_secrets.storeSecret(SecretStorage::kBackupKey, std::move(secret));
    // Set only after the private key went to secret storage, so a failure there leaves uploading
    // as it was and sends no keys to a version whose private key was not stored.
    m_version = version;
    m_publicKey = key.publicKey();
    // Followed before the bulk upload, so keys that arrive while uploadAll is waiting are queued
    // and not missed.
    follow(m_encryption ? m_encryption() : nullptr);
    co_await uploadAll();
    co_return version;
}

// Takes up the backup already on the server when the cached private key belongs to it. False means
// no key, no backup, another algorithm or another public key, and the state is then unchanged.
// Unlike create, it sends none of the keys already held; only those announced from now on are
// uploaded.
QCoro::Task<bool> KeyBackup::enableFromSecrets()
{
    const auto key = cachedPrivateKey();
    if (!key)
        co_return false;
    const QString publicKey = key->publicKey();
    const auto version = co_await findCurrentVersion();
    if (!version || version->algorithm != kAlgorithm || version->publicKey() != publicKey)
        co_return false;
    m_version = version->version;
    m_publicKey = publicKey;
    follow(m_encryption ? m_encryption() : nullptr);
    co_return true;
}

// Accepts a backup key handed over as text, but caches it only once its public key matches the
// server's current version, so a key for another backup does not replace the cached one.
QCoro::Task<bool> KeyBackup::adoptSharedKey(QString secret)
{
    auto alive = m_alive;
    // The text is needed twice: keyFromSecret takes one copy and cacheSecret the other. The paths
    // that end before caching wipe this second copy themselves.
    QString kept = secret;
    const auto key = keyFromSecret<PkDecryption>(std::move(secret));
    if (!key) {
        crypto::wipe(kept);
        co_return false;
    }
    const QString publicKey = key->publicKey();
    std::optional<BackupVersion> version;
    try {
        version = co_await findCurrentVersion();
    } catch (...) {
        crypto::wipe(kept);
        throw;
    }
    if (!*alive || !version || version->algorithm != kAlgorithm || version->publicKey() != publicKey) {
        crypto::wipe(kept);
        co_return false;
    }
    co_await m_secrets.cacheSecret(SecretStorage::kBackupKey, std::move(kept));
    // The object may have been destroyed during the wait, so the flag is read again before any
    // member is written.
    if (!*alive)
        co_return false;
    m_version = version->version;
    m_publicKey = publicKey;
    follow(m_encryption ? m_encryption() : nullptr);
    co_return true;
}

// Turns uploading off. An upload loop that is waiting on a request finds the queue empty when it
// resumes and ends; the request already sent is not cancelled.
void KeyBackup::disable()
{
    m_version.clear();
    m_publicKey.clear();
    m_queue.clear();
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = nullptr;
}

// Keeps at most one connection. Following the same object again returns early, since a second
// connection would queue each new key twice; a null encryption leaves the current one in place.
void KeyBackup::follow(IEncryptionAccess *encryption)
{
    if (!encryption || encryption == m_followed)
        return;
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = encryption;
    connect(encryption, &IEncryptionAccess::roomKeysAdded, this, [this](const QList<BackupRoomKey> &keys) {
        if (m_version.isEmpty())
            return;
        for (const BackupRoomKey &key : keys)
            if (!key.fromBackup)
                m_queue.append(key);
        if (m_queue.isEmpty())
            return;
        // A running loop tests the queue again after each batch and picks up what was just
        // appended. Starting a second loop would have two of them sending at once.
        if (!m_uploading)
            uploadQueued();
    });
}

// Sends the queue in batches until it is empty. The task starts at once and raises m_uploading
// before its first suspension, so a signal that comes during a request sees the flag.
QCoro::Task<> KeyBackup::uploadQueued()
{
    auto alive = m_alive;
    m_uploading = true;
    while (*alive && !m_queue.isEmpty()) {
        QList<BackupRoomKey> batch = m_queue.mid(0, kUploadBatch);
        // Taken out before the wait: keys appended meanwhile go behind, and the batch cannot be
        // picked twice. The last batch may be smaller than kUploadBatch, hence its own size.
        m_queue.remove(0, batch.size());
        try {
            co_await upload(batch);
            if (*alive)
                emit keysUploaded(int(batch.size()));
        } catch (const std::exception &e) {
            if (!*alive)
                co_return;
            qCWarning(lcKeyBackup) << "[KeyBackup::uploadQueued] upload failed:" << e.what();
            emit uploadFailed(QString::fromUtf8(e.what()));
        }
    }
    if (*alive)
        m_uploading = false;
}

// Uploads what the encryption holds, past the queue, and returns the number of exported keys. With
// 450 keys, i runs 0, 200, 400 and the batches hold 200, 200 and 50, as mid stops at the end of
// the list. A failed request ends the loop with its exception.
QCoro::Task<int> KeyBackup::uploadAll()
{
    auto *encryption = m_encryption ? m_encryption() : nullptr;
    if (!encryption || m_version.isEmpty())
        co_return 0;
    const QList<BackupRoomKey> keys = encryption->exportRoomKeys();
    for (qsizetype i = 0; i < keys.size(); i += kUploadBatch) {
        const QList<BackupRoomKey> batch = keys.mid(i, kUploadBatch);
        co_await upload(batch);
    }
    co_return int(keys.size());
}

// Without a version this ends quietly, so batches left over after disable() go nowhere. Body and
// query are built before the wait, so a change of version during the request does not affect it.
QCoro::Task<> KeyBackup::upload(QList<BackupRoomKey> keys)
{
    if (keys.isEmpty() || m_version.isEmpty())
        co_return;
    const QJsonObject body = roomKeysLayout(keys, m_publicKey);
    const QByteArray method("PUT");
    const QByteArray path = kRoomKeys + "/keys";
    const QUrlQuery query = versionQuery(m_version);
    co_await ClientInternals::http(m_client).call(method, path, body, query);
}

QCoro::Task<std::optional<QJsonObject>> KeyBackup::sessionBackup(QString version, QString roomId, QString sessionId)
{
    try {
        // Ids can contain characters with a meaning in a path, such as the slash in a base64
        // session id, so each goes through pathSegment.
        const QByteArray path = kRoomKeys + "/keys/" + pathSegment(roomId) + "/" + pathSegment(sessionId);
        const QByteArray method("GET");
        const QUrlQuery query = versionQuery(version);
        co_return co_await ClientInternals::http(m_client).call(method, path, std::nullopt, query);
    } catch (const MatrixException &e) {
        if (e.errcode() == QLatin1String("M_NOT_FOUND"))
            co_return std::nullopt;
        throw;
    }
}

QCoro::Task<QJsonObject> KeyBackup::allBackups(QString version)
{
    const QByteArray method("GET");
    const QByteArray path = kRoomKeys + "/keys";
    const QUrlQuery query = versionQuery(version);
    co_return co_await ClientInternals::http(m_client).call(method, path, std::nullopt, query);
}

// Reads the secret cache on each call and gives the caller a key object of its own; callers test
// it for null before use.
std::unique_ptr<PkDecryption> KeyBackup::cachedPrivateKey() const
{
    return keyFromSecret<PkDecryption>(m_secrets.cachedSecret(SecretStorage::kBackupKey));
}

// Opens one session as encryptSession laid it out. Gives nothing when decryption fails, when the
// plaintext is not a JSON object, or when it holds no session key and so could not be imported.
std::optional<BackupRoomKey> KeyBackup::decryptSession(PkDecryption &key, const QString &roomId,
                                                       const QString &sessionId, const QJsonObject &backupData)
{
    const QJsonObject data = backupData.value(QLatin1String("session_data")).toObject();
    const PkMessage message{data.value(QLatin1String("ciphertext")).toString(), data.value(QLatin1String("mac")).toString(),
                            data.value(QLatin1String("ephemeral")).toString()};
    auto plaintext = key.decrypt(message);
    if (!plaintext)
        return std::nullopt;
    QJsonParseError error{};
    QByteArray json = plaintext->toByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The document keeps its own parsed copy, so the raw bytes, which contain the session key, can
    // be wiped before the result is checked.
    crypto::wipe(json);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    BackupRoomKey result;
    result.roomId = roomId;
    result.sessionId = sessionId;
    result.sessionData = document.object();
    result.firstMessageIndex = backupData.value(QLatin1String("first_message_index")).toInt();
    result.forwardedCount = backupData.value(QLatin1String("forwarded_count")).toInt();
    result.verified = backupData.value(QLatin1String("is_verified")).toBool();
    if (result.sessionData.value(QLatin1String("session_key")).toString().isEmpty())
        return std::nullopt;
    return result;
}

// Only the session data is encrypted; the index, the forwarded count and the verified flag stand
// beside it in the clear. decryptSession reads the same names, so the two must change together.
QJsonObject KeyBackup::encryptSession(const QString &publicKey, const BackupRoomKey &key)
{
    QByteArray plaintext = QJsonDocument(key.sessionData).toJson(QJsonDocument::Compact);
    PkEncryption encryption(publicKey);
    const PkMessage message = encryption.encrypt(plaintext);
    crypto::wipe(plaintext);
    return {{QStringLiteral("first_message_index"), key.firstMessageIndex},
            {QStringLiteral("forwarded_count"), key.forwardedCount},
            {QStringLiteral("is_verified"), key.verified},
            {QStringLiteral("session_data"), QJsonObject{{QStringLiteral("ephemeral"), message.ephemeralKey},
                                                         {QStringLiteral("ciphertext"), message.ciphertext},
                                                         {QStringLiteral("mac"), message.mac}}}};
}

// Restores in one go, without the stages and progress of runRestore. Returns 0 when there is no
// encryption, no key or the key is for another backup; otherwise the number of sessions that
// decrypted, passing over those that did not.
QCoro::Task<int> KeyBackup::restoreAll()
{
    auto *encryption = m_encryption ? m_encryption() : nullptr;
    auto key = cachedPrivateKey();
    if (!encryption || !key)
        co_return 0;
    const BackupVersion version = co_await currentVersion();
    if (version.publicKey() != key->publicKey())
        co_return 0;
    const QJsonObject all = co_await allBackups(version.version);
    QList<BackupRoomKey> keys;
    const QJsonObject rooms = all.value(QLatin1String("rooms")).toObject();
    for (auto room = rooms.begin(); room != rooms.end(); ++room) {
        const QJsonObject sessions = room.value().toObject().value(QLatin1String("sessions")).toObject();
        for (auto session = sessions.begin(); session != sessions.end(); ++session)
            if (auto decrypted = decryptSession(*key, room.key(), session.key(), session.value().toObject()))
                keys.append(std::move(*decrypted));
    }
    if (!keys.isEmpty())
        co_await encryption->importBackedUpKeys(keys);
    co_return int(keys.size());
}

namespace {

struct BackedUpSession {
    QString roomId;
    QString sessionId;
    QJsonObject data;
};

// What one decryption job returns, and also the sum over all jobs.
struct DecryptedChunk {
    QList<BackupRoomKey> keys;
    QHash<QString, int> undecryptable; // room -> sessions
    // Filled in only for the sum, by decryptAllJob; it stays 0 in a single job's result.
    int sessions = 0;
};

// Flattens the nested layout into one list, so the work can be cut into even pieces however the
// sessions are spread over rooms.
QList<BackedUpSession> sessionsOf(const QJsonObject &all)
{
    QList<BackedUpSession> sessions;
    const QJsonObject rooms = all.value(QLatin1String("rooms")).toObject();
    for (auto room = rooms.begin(); room != rooms.end(); ++room) {
        const QJsonObject inRoom = room.value().toObject().value(QLatin1String("sessions")).toObject();
        for (auto session = inRoom.begin(); session != inRoom.end(); ++session)
            sessions.append({room.key(), session.key(), session.value().toObject()});
    }
    return sessions;
}

// Each pool thread opens its own copy of the private key: libolm's objects
// are not shared between threads. Progress is counted as it goes.
std::function<DecryptedChunk(const QList<BackedUpSession> &)> decryptChunkJob(
    std::shared_ptr<crypto::SecureBytes> privateKey, std::shared_ptr<std::atomic<int>> counted,
    std::function<void(int)> report)
{
    return [privateKey = std::move(privateKey), counted = std::move(counted),
            report = std::move(report)](const QList<BackedUpSession> &chunk) {
        DecryptedChunk out;
        PkDecryption key(*privateKey);
        int sinceReport = 0;
        for (const BackedUpSession &session : chunk) {
            if (auto decrypted = KeyBackup::decryptSession(key, session.roomId, session.sessionId, session.data)) {
                decrypted->fromBackup = true;
                out.keys.append(std::move(*decrypted));
            } else {
                ++out.undecryptable[session.roomId];
            }
            if (++sinceReport == 200) {
                // fetch_add returns the value before the addition, so the batch is added once more
                // to get the total over all threads. If two jobs finish 200 sessions each, one
                // reports 200 and the other 400.
                report(counted->fetch_add(sinceReport) + sinceReport);
                sinceReport = 0;
            }
        }
        // Counts the remainder: a chunk of 250 reports after 200 and again here for the last 50.
        // With nothing left over it repeats the current total, which the receiver ignores.
        report(counted->fetch_add(sinceReport) + sinceReport);
        return out;
    };
}

std::function<void(MatrixStore &)> noteRestoredJob(QString version)
{
    return [version = std::move(version)](MatrixStore &store) { store.saveSecret(KeyBackup::kRestoredEntry, version); };
}

// Cuts the sessions into about one chunk per pool thread, rounding the size up so that no extra
// chunk is left: 1001 sessions on 4 threads give (1001 + 3) / 4 = 251, so 251, 251, 251 and 248.
// Small backups get chunks of 64: 100 sessions on 8 threads make 64 and 36. No sessions make no
// chunks.
QList<QList<BackedUpSession>> chunksOf(const QList<BackedUpSession> &sessions)
{
    const qsizetype threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype size = std::max<qsizetype>(64, (sessions.size() + threads - 1) / threads);
    QList<QList<BackedUpSession>> chunks;
    for (qsizetype i = 0; i < sessions.size(); i += size)
        chunks.append(sessions.mid(i, size));
    return chunks;
}

// Reading the layout of ten thousand sessions takes a while too: on the
// pool, with the decryption.
std::function<DecryptedChunk()> decryptAllJob(QJsonObject all,
                                              std::function<DecryptedChunk(const QList<BackedUpSession> &)> job)
{
    return [backup = std::move(all), job = std::move(job)] {
        DecryptedChunk all;
        const QList<BackedUpSession> sessions = sessionsOf(backup);
        all.sessions = int(sessions.size());
        const QList<DecryptedChunk> parts =
            QtConcurrent::blockingMapped<QList<DecryptedChunk>>(chunksOf(sessions), job);
        for (const DecryptedChunk &part : parts) {
            all.keys += part.keys;
            // A room's sessions may be split between chunks, so its counts are added up and not
            // overwritten.
            for (auto it = part.undecryptable.cbegin(); it != part.undecryptable.cend(); ++it)
                all.undecryptable[it.key()] += it.value();
        }
        return all;
    };
}

} // namespace

// Empty when there is no store, when nothing was noted or when the entry cannot be read; the
// caller cannot tell these apart.
QString KeyBackup::restoredVersion() const
{
    const auto store = ClientInternals::store(m_client);
    if (!store)
        return {};
    try {
        return store->secret(kRestoredEntry).value_or(QString());
    } catch (const std::exception &e) {
        qCWarning(lcKeyBackup) << "[KeyBackup] the restored version is unreadable:" << e.what();
        return {};
    }
}

// Changes of m_restore go through here, because a joined restore() sleeps until restoreChanged.
// Setting the member directly could leave it waiting.
void KeyBackup::setRestore(BackupRestore restore)
{
    m_restore = std::move(restore);
    emit restoreChanged();
}

void KeyBackup::startRestore()
{
    if (m_restore.running())
        return;
    // The lambda captures nothing: its closure is gone once this statement ends, while parameters
    // are kept in the coroutine's frame across suspensions. Nobody awaits the task, so exceptions
    // are caught and logged inside it.
    [](KeyBackup *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        try {
            co_await self->restore();
        } catch (const std::exception &e) {
            if (*alive)
                qCWarning(lcKeyBackup) << "[KeyBackup::startRestore] the restore failed:" << e.what();
        }
    }(this, m_alive);
}

QCoro::Task<BackupRestore> KeyBackup::restore()
{
    if (m_restore.running()) {
        // The signal also fires for each step of progress, so the state is tested again after
        // every wake-up.
        auto alive = m_alive;
        // Joined: the running restore's end is this one's too.
        while (*alive && m_restore.running())
            co_await nextSignal(this, &KeyBackup::restoreChanged);
        co_return m_restore;
    }
    co_return co_await runRestore();
}

// Fetches the whole backup in one request up to kWholeDownloadLimit sessions, and room by room
// above it; both ways return the same rooms layout. A whole download that fails throws, while a
// server error for a single room is added to failures and the rest go on. The caller must keep
// failures alive until the task ends.
QCoro::Task<QJsonObject> KeyBackup::downloadRooms(QString version, qint64 count, QList<RestoreFailure> *failures)
{
    const QByteArray method("GET");
    const QUrlQuery query = versionQuery(version);
    RequestOptions options;
    options.maxResponseBytes = kWholeDownloadBytes;
    options.timeout = std::chrono::seconds(120);
    if (count <= kWholeDownloadLimit) {
        const QByteArray path = kRoomKeys + "/keys";
        co_return co_await ClientInternals::http(m_client).call(method, path, std::nullopt, query, options);
    }
    // Room by room, for the rooms this account is in.
    auto alive = m_alive;
    // Only the ids are kept, since the client's rooms may change while a request is awaited.
    QStringList roomIds;
    for (const Room *room : m_client.rooms())
        roomIds.append(room->id());
    QJsonObject rooms;
    for (const QString &roomId : std::as_const(roomIds)) {
        const QByteArray path = kRoomKeys + "/keys/" + pathSegment(roomId);
        try {
            const QJsonObject room =
                co_await ClientInternals::http(m_client).call(method, path, std::nullopt, query, options);
            if (!*alive)
                co_return {};
            if (!room.value(QLatin1String("sessions")).toObject().isEmpty())
                rooms.insert(roomId, room);
        } catch (const MatrixException &e) {
            if (!*alive)
                co_return {};
            // The backup simply has no keys for this room, which does not count as a failure.
            if (e.errcode() == QLatin1String("M_NOT_FOUND"))
                continue;
            qCWarning(lcKeyBackup) << "[KeyBackup::restore] the keys of a room were not downloaded:" << e.errcode();
            // The session count is 0 because it was never learned.
            failures->append({roomId, RestoreFailureReason::DownloadFailed, 0});
        }
    }
    co_return QJsonObject{{QStringLiteral("rooms"), rooms}};
}

// Runs one restore through Downloading, Decrypting and Importing to Done, or to Failed with a
// problem. The state is built in a local copy and published by setRestore at each step. Start it
// through restore(), which joins a run already under way.
QCoro::Task<BackupRestore> KeyBackup::runRestore()
{
    auto alive = m_alive;
    BackupRestore state;
    state.stage = BackupRestore::Stage::Downloading;
    // Published before the first suspension, so a restore() called meanwhile can find this run and
    // join it.
    setRestore(state);
    auto *encryption = m_encryption ? m_encryption() : nullptr;
    const auto key = cachedPrivateKey();
    // Publishes the failure and returns it for co_return. It writes to members, so after a wait
    // the alive flag has to be checked first.
    const auto fail = [&](BackupRestore::Problem problem) {
        state.stage = BackupRestore::Stage::Failed;
        state.problem = problem;
        setRestore(state);
        return state;
    };
    if (!encryption || !key)
        co_return fail(BackupRestore::Problem::NoKey);
    std::optional<BackupVersion> version;
    QJsonObject all;
    try {
        version = co_await findCurrentVersion();
        if (!*alive)
            co_return state;
        if (!version)
            co_return fail(BackupRestore::Problem::NoBackup);
        // Checked before the download: with a key for another backup, the sessions could not be
        // opened.
        if (version->algorithm != kAlgorithm || version->publicKey() != key->publicKey())
            co_return fail(BackupRestore::Problem::OtherKey);
        all = co_await downloadRooms(version->version, version->count, &state.failures);
    } catch (const std::exception &e) {
        if (!*alive)
            co_return state;
        qCWarning(lcKeyBackup) << "[KeyBackup::restore] the backup was not downloaded:" << e.what();
        co_return fail(BackupRestore::Problem::Server);
    }
    if (!*alive)
        co_return state;
    state.stage = BackupRestore::Stage::Decrypting;
    // The server's count serves the progress display until the real number of sessions is known.
    state.total = int(version->count);
    setRestore(state);

    // Off the UI thread, spread over the pool; counts come back queued.
    QPointer<KeyBackup> self(this);
    std::function<void(int)> report = [self](int done) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, done] {
                // Reports from several threads can arrive out of order, so 200 after 400 is
                // dropped. The stage test drops those still queued when decryption is over, which
                // would otherwise overwrite the import's progress.
                if (self && self->m_restore.stage == BackupRestore::Stage::Decrypting && done > self->m_restore.done) {
                    BackupRestore next = self->m_restore;
                    next.done = done;
                    self->setRestore(std::move(next));
                }
            },
            Qt::QueuedConnection);
    };
    // The pool's jobs share this one copy of the key bytes and build their own PkDecryption from
    // it; the key object stays with this coroutine.
    auto privateKey = std::make_shared<crypto::SecureBytes>(key->privateKey());
    std::function<DecryptedChunk()> work =
        decryptAllJob(std::move(all), decryptChunkJob(privateKey, std::make_shared<std::atomic<int>>(0), report));
    DecryptedChunk decrypted = co_await QtConcurrent::run(std::move(work));
    if (!*alive)
        co_return state;
    // The server's count may lag behind what it sent.
    state.total = decrypted.sessions;
    for (auto it = decrypted.undecryptable.cbegin(); it != decrypted.undecryptable.cend(); ++it)
        state.failures.append({it.key(), RestoreFailureReason::Undecryptable, it.value()});

    state.stage = BackupRestore::Stage::Importing;
    state.done = 0;
    setRestore(state);
    // The session ids handed to the import, by room, for the comparison with the waiting sessions
    // below.
    QHash<QString, QSet<QString>> restored;
    for (qsizetype i = 0; i < decrypted.keys.size(); i += kImportStep) {
        QList<BackupRoomKey> step = decrypted.keys.mid(i, kImportStep);
        for (const BackupRoomKey &k : std::as_const(step))
            restored[k.roomId].insert(k.sessionId);
        // Asked for again at each step, since the encryption may have gone or been replaced while
        // the previous import was awaited.
        encryption = m_encryption ? m_encryption() : nullptr;
        if (!encryption)
            co_return fail(BackupRestore::Problem::NoKey);
        co_await encryption->importBackedUpKeys(step);
        if (!*alive)
            co_return state;
        // The last step may be short; the minimum keeps the count from passing the number of keys.
        state.done = int(std::min<qsizetype>(i + kImportStep, decrypted.keys.size()));
        state.imported = state.done;
        setRestore(state);
    }
    // Messages shown here that still wait for a session the backup lacks.
    const QHash<QString, QSet<QString>> waiting = m_client.sessionsAwaitingKeys();
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        // If a room waits for three sessions and two were restored, one is reported missing; a
        // room with none missing adds no entry.
        int missing = 0;
        const QSet<QString> got = restored.value(it.key());
        for (const QString &sessionId : it.value())
            if (!got.contains(sessionId))
                ++missing;
        if (missing > 0)
            state.failures.append({it.key(), RestoreFailureReason::NotInBackup, missing});
    }
    // Set locally and published only after the attempt to note the version, so listeners see Done
    // once that is over. A failed note is logged and the restore still ends as Done.
    state.stage = BackupRestore::Stage::Done;
    // A restore cut short (the program closed) runs again at the next start.
    std::function<void(MatrixStore &)> note = noteRestoredJob(version->version);
    try {
        co_await ClientInternals::withStore(m_client, std::move(note));
    } catch (const std::exception &e) {
        if (*alive)
            qCWarning(lcKeyBackup) << "[KeyBackup::restore] the finished restore was not noted:" << e.what();
    }
    if (!*alive)
        co_return state;
    setRestore(state);
    // The category's threshold is warning, so this line shows only when info logging is turned on
    // for it.
    qCInfo(lcKeyBackup) << "[KeyBackup::restore] sessions restored:" << state.imported << "of" << state.total
                        << "; rooms with a problem:" << state.failures.size();
    co_return state;
}

// Fetches and imports a single session, leaving m_restore untouched. False when there is no
// encryption or key, when the key is for another backup, or when the session is absent or cannot
// be decrypted; server errors are thrown.
QCoro::Task<bool> KeyBackup::restoreSession(QString roomId, QString sessionId)
{
    auto *encryption = m_encryption ? m_encryption() : nullptr;
    auto key = cachedPrivateKey();
    if (!encryption || !key)
        co_return false;
    const BackupVersion version = co_await currentVersion();
    if (version.publicKey() != key->publicKey())
        co_return false;
    const auto data = co_await sessionBackup(version.version, roomId, sessionId);
    if (!data)
        co_return false;
    auto decrypted = decryptSession(*key, roomId, sessionId, *data);
    if (!decrypted)
        co_return false;
    QList<BackupRoomKey> keys{std::move(*decrypted)};
    co_await encryption->importBackedUpKeys(keys);
    co_return true;
}

} // namespace quelt::matrix
