#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace quelt::matrix {

// One Megolm session key as the key backup holds it. `sessionData` has the
// backup's plaintext shape: "algorithm", "sender_key", "session_key",
// "sender_claimed_keys", "forwarding_curve25519_key_chain".
struct BackupRoomKey {
    QString roomId;
    QString sessionId;
    QJsonObject sessionData;
    int firstMessageIndex = 0;
    int forwardedCount = 0;
    bool verified = false;
    // Read from the backup itself: nothing to upload again.
    bool fromBackup = false;
};

// What secret storage, cross-signing and the key backup need of the
// device's end-to-end encryption: its identity keys and signature, and the
// room keys it holds.
class IEncryptionAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString ed25519Key() const = 0;
    virtual QString curve25519Key() const = 0;
    // The device keys as uploaded to /keys/upload, signed by the device.
    virtual QJsonObject deviceKeys() const = 0;
    // The object with the device's signature added.
    virtual QJsonObject signJson(QJsonObject object) = 0;
    virtual QList<BackupRoomKey> exportRoomKeys() = 0;
    // Keys read from the key backup; sessions already held with an earlier
    // first index are kept.
    virtual QCoro::Task<> importBackedUpKeys(QList<BackupRoomKey> keys) = 0;
    // Whether one of our own devices counts as verified.
    virtual void setOwnDeviceTrust(std::function<bool(const QString &deviceId, const QString &ed25519Key)> policy) = 0;
    // The device keys are on the server (uploaded now, or an upload that
    // runs is awaited): a signature of this device needs them there.
    virtual QCoro::Task<> ensureDeviceKeysUploaded() { co_return; }
    // What reads again the keys the trust rule judges by; none by default.
    virtual void setOwnTrustRefresh(std::function<QCoro::Task<>()> refresh) { Q_UNUSED(refresh); }

signals:
    // Session keys that arrived or were made since the last emission.
    void roomKeysAdded(const QList<quelt::matrix::BackupRoomKey> &keys);
};

} // namespace quelt::matrix

Q_DECLARE_METATYPE(quelt::matrix::BackupRoomKey)
