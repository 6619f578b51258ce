#pragma once

#include "IEncryptionAccess.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quelt::matrix {

class CrossSigning;
class MatrixClient;
class PkDecryption;
class SecretStorage;

// One version of the server-side key backup as /room_keys/version reports it.
struct BackupVersion {
    QString version;
    QString algorithm;
    QJsonObject authData;
    qint64 count = 0;
    QString etag;

    QString publicKey() const { return authData.value(QLatin1String("public_key")).toString(); }
    static BackupVersion fromJson(const QJsonObject &json);
};

// The online key backup of one account ("m.megolm_backup.v1.curve25519-aes-sha2"):
// creating a version whose private key goes into secret storage, uploading
// every room key of this device and then each new one, and reading and
// decrypting backed-up sessions.
class KeyBackup : public QObject {
    Q_OBJECT
public:
    static const QString kAlgorithm;

    KeyBackup(MatrixClient &client, SecretStorage &secrets, CrossSigning &crossSigning,
              std::function<IEncryptionAccess *()> encryption, QObject *parent = nullptr);
    ~KeyBackup() override;

    // The current version; throws MatrixException (M_NOT_FOUND) when the
    // account has no backup.
    QCoro::Task<BackupVersion> currentVersion();
    // Same, with nothing for an account without backup.
    QCoro::Task<std::optional<BackupVersion>> findCurrentVersion();
    // A new version signed by this device and our master key; its private
    // key is stored in secret storage (default key open), then every local
    // room key is uploaded and new ones follow. Returns the version.
    QCoro::Task<QString> create();
    // Uses the backup whose private key is in the secret cache when it is
    // the server's current one: new room keys are uploaded from now on.
    // False when the key is missing or belongs to another version.
    QCoro::Task<bool> enableFromSecrets();
    bool isEnabled() const { return !m_version.isEmpty(); }
    // Stops following new room keys (sign-out).
    void disable();
    QString enabledVersion() const { return m_version; }

    // Uploads every room key the device holds; the number uploaded.
    QCoro::Task<int> uploadAll();
    QCoro::Task<> upload(QList<BackupRoomKey> keys);

    // The backed-up data of one session ("first_message_index",
    // "session_data", …); nothing when the backup lacks it.
    QCoro::Task<std::optional<QJsonObject>> sessionBackup(QString version, QString roomId, QString sessionId);
    // Every backed-up session of a version, in the room-keys layout.
    QCoro::Task<QJsonObject> allBackups(QString version);
    // The backup's private key from the secret cache; nothing when absent.
    std::unique_ptr<PkDecryption> cachedPrivateKey() const;
    // One session decrypted; nothing when the data does not decrypt.
    static std::optional<BackupRoomKey> decryptSession(PkDecryption &key, const QString &roomId,
                                                       const QString &sessionId, const QJsonObject &backupData);
    // One session encrypted for a backup's public key.
    static QJsonObject encryptSession(const QString &publicKey, const BackupRoomKey &key);
    // Downloads, decrypts and imports every session of the current backup;
    // the number imported.
    QCoro::Task<int> restoreAll();
    // One session from the current backup into the device; false when the
    // backup or its key lacks it.
    QCoro::Task<bool> restoreSession(QString roomId, QString sessionId);

signals:
    // After each upload of keys that arrived since the backup was enabled.
    void keysUploaded(int count);
    void uploadFailed(const QString &message);

private:
    void follow(IEncryptionAccess *encryption);
    QCoro::Task<> uploadQueued();
    MatrixClient &m_client;
    SecretStorage &m_secrets;
    CrossSigning &m_crossSigning;
    std::function<IEncryptionAccess *()> m_encryption;
    QPointer<IEncryptionAccess> m_followed;
    QString m_version;
    QString m_publicKey;
    QList<BackupRoomKey> m_queue;
    bool m_uploading = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix
