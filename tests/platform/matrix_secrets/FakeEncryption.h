#pragma once

#include "secrets/IEncryptionAccess.h"
#include "secrets/PkSigning.h"

#include <QHash>

namespace quelt::matrix::test {

// A Megolm message and the exported key of its session, made with libolm.
struct MegolmSample {
    BackupRoomKey key;
    QString ciphertext;
};
MegolmSample makeMegolmSample(const QString &roomId, const QString &senderKey, const QString &plaintext);
// Decrypts a sample's ciphertext with an exported session key; empty when it fails.
QString megolmDecrypt(const QString &exportedSessionKey, const QString &ciphertext);

// A device's encryption for tests: an Ed25519 identity made with libolm's
// signing, room keys held in memory.
class FakeEncryption final : public IEncryptionAccess {
public:
    FakeEncryption(QString userId, QString deviceId);

    QString ed25519Key() const override { return m_identity.publicKey(); }
    QString curve25519Key() const override { return QStringLiteral("curve-") + m_deviceId; }
    QJsonObject deviceKeys() const override;
    QJsonObject signJson(QJsonObject object) override;
    QList<BackupRoomKey> exportRoomKeys() override { return m_keys.values(); }
    QCoro::Task<> importBackedUpKeys(QList<BackupRoomKey> keys) override;
    void setOwnDeviceTrust(std::function<bool(const QString &, const QString &)> policy) override
    {
        m_policy = std::move(policy);
    }

    // Adds a key as if a session arrived, announcing it.
    void addRoomKey(const BackupRoomKey &key);
    const QHash<QString, BackupRoomKey> &keys() const { return m_keys; }
    bool trusts(const QString &deviceId, const QString &ed25519) const { return m_policy && m_policy(deviceId, ed25519); }
    int imports = 0;

private:
    QString m_userId;
    QString m_deviceId;
    mutable PkSigning m_identity;
    QHash<QString, BackupRoomKey> m_keys;
    std::function<bool(const QString &, const QString &)> m_policy;
};

} // namespace quelt::matrix::test
