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

// Why the sessions of one room did not come back from the backup.
enum class RestoreFailureReason {
    // The backup's copy does not open with the account's backup key.
    Undecryptable,
    // The room's part of the backup could not be downloaded.
    DownloadFailed,
    // Messages shown here wait for sessions the backup does not hold.
    NotInBackup,
};

struct RestoreFailure {
    QString roomId;
    RestoreFailureReason reason = RestoreFailureReason::Undecryptable;
    int sessions = 0;
};

// A restore of the whole backup as it goes and as it ended.
struct BackupRestore {
    enum class Stage { Idle, Downloading, Decrypting, Importing, Done, Failed };
    // Why a restore failed as a whole.
    enum class Problem { None, NoKey, NoBackup, OtherKey, Server };
    Stage stage = Stage::Idle;
    int done = 0;  // sessions decrypted, then imported
    int total = 0; // sessions in the backup
    int imported = 0;
    Problem problem = Problem::None;
    QList<RestoreFailure> failures;

    bool running() const { return stage == Stage::Downloading || stage == Stage::Decrypting || stage == Stage::Importing; }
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
    // Takes the backup's private key that another device of ours sent when
    // it opens the server's current backup: kept as if read from secret
    // storage, and new room keys are uploaded from now on. False (and the
    // text dropped) otherwise.
    QCoro::Task<bool> adoptSharedKey(QString secret);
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
    // The same with progress (restoreChanged) and what could not be
    // restored, room by room. A restore already running is joined.
    QCoro::Task<BackupRestore> restore();
    // Starts restore() unless one runs; its end is in restoreChanged.
    void startRestore();
    const BackupRestore &lastRestore() const { return m_restore; }
    // The backup version whose restore ran to its end on this device
    // (kept in the account's store); empty when none did.
    QString restoredVersion() const;
    static const QString kRestoredEntry;
    // The key-backup API has no paging: a backup comes as one answer. Up to
    // this many sessions it does (within kWholeDownloadBytes); a larger one
    // is downloaded room by room for the rooms this account is in, each
    // answer within the same bound.
    static constexpr qint64 kWholeDownloadLimit = 30'000;
    static constexpr qint64 kWholeDownloadBytes = 64 * 1024 * 1024;
    // Sessions imported per step: the sync worker waits at most one step.
    static constexpr int kImportStep = 1000;
    // One session from the current backup into the device; false when the
    // backup or its key lacks it.
    QCoro::Task<bool> restoreSession(QString roomId, QString sessionId);

signals:
    // After each upload of keys that arrived since the backup was enabled.
    void keysUploaded(int count);
    void uploadFailed(const QString &message);
    // The running (or last) restore changed: its stage, its count, its end.
    void restoreChanged();

private:
    void follow(IEncryptionAccess *encryption);
    QCoro::Task<> uploadQueued();
    QCoro::Task<BackupRestore> runRestore();
    void setRestore(BackupRestore restore);
    QCoro::Task<QJsonObject> downloadRooms(QString version, qint64 count, QList<RestoreFailure> *failures);
    MatrixClient &m_client;
    SecretStorage &m_secrets;
    CrossSigning &m_crossSigning;
    std::function<IEncryptionAccess *()> m_encryption;
    QPointer<IEncryptionAccess> m_followed;
    QString m_version;
    QString m_publicKey;
    QList<BackupRoomKey> m_queue;
    bool m_uploading = false;
    BackupRestore m_restore;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix
