#include "KeyBackup.h"
#include "../ClientInternals.h"

#include "../MatrixClient.h"
#include "CrossSigning.h"
#include "KeyEncoding.h"
#include "PkDecryption.h"
#include "PkEncryption.h"
#include "SecretKey.h"
#include "SecretStorage.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcKeyBackup, "quelt.matrix.keybackup", QtWarningMsg)

const QString KeyBackup::kAlgorithm = QStringLiteral("m.megolm_backup.v1.curve25519-aes-sha2");

namespace {

const QByteArray kRoomKeys("/_matrix/client/v3/room_keys");
constexpr int kUploadBatch = 200;

QUrlQuery versionQuery(const QString &version)
{
    QUrlQuery query;
    addQueryParam(query, QStringLiteral("version"), version);
    return query;
}

QJsonObject roomKeysLayout(const QList<BackupRoomKey> &keys, const QString &publicKey)
{
    QJsonObject rooms;
    for (const BackupRoomKey &key : keys) {
        QJsonObject room = rooms.value(key.roomId).toObject();
        QJsonObject sessions = room.value(QLatin1String("sessions")).toObject();
        sessions.insert(key.sessionId, KeyBackup::encryptSession(publicKey, key));
        room.insert(QStringLiteral("sessions"), sessions);
        rooms.insert(key.roomId, room);
    }
    return {{QStringLiteral("rooms"), rooms}};
}

} // namespace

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

KeyBackup::~KeyBackup() { *m_alive = false; }

QCoro::Task<BackupVersion> KeyBackup::currentVersion()
{
    // Named, not temporaries: GCC 12 mishandles temporaries inside co_await.
    const QByteArray method("GET");
    const QByteArray path = kRoomKeys + "/version";
    const QJsonObject answer = co_await ClientInternals::http(m_client).call(method, path);
    co_return BackupVersion::fromJson(answer);
}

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

QCoro::Task<QString> KeyBackup::create()
{
    PkDecryption key;
    QJsonObject authData{{QStringLiteral("public_key"), key.publicKey()}};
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
    m_version = version;
    m_publicKey = key.publicKey();
    follow(m_encryption ? m_encryption() : nullptr);
    co_await uploadAll();
    co_return version;
}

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

void KeyBackup::disable()
{
    m_version.clear();
    m_publicKey.clear();
    m_queue.clear();
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = nullptr;
}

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
        m_queue.append(keys);
        if (!m_uploading)
            uploadQueued();
    });
}

QCoro::Task<> KeyBackup::uploadQueued()
{
    auto alive = m_alive;
    m_uploading = true;
    while (*alive && !m_queue.isEmpty()) {
        QList<BackupRoomKey> batch = m_queue.mid(0, kUploadBatch);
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

std::unique_ptr<PkDecryption> KeyBackup::cachedPrivateKey() const
{
    return keyFromSecret<PkDecryption>(m_secrets.cachedSecret(SecretStorage::kBackupKey));
}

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
