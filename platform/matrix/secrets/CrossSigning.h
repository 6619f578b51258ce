#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quelt::matrix {

class IEncryptionAccess;
class MatrixClient;
class PkSigning;
class SecretStorage;

// One user's keys as /keys/query reports them.
struct UserKeys {
    QString userId;
    QJsonObject masterKey;
    QJsonObject selfSigningKey;
    QJsonObject userSigningKey; // only for our own user
    QHash<QString, QJsonObject> devices;

    // The Ed25519 public key of a cross-signing key object; empty when none.
    static QString publicKeyOf(const QJsonObject &crossSigningKey);
    static UserKeys fromQuery(const QJsonObject &answer, const QString &userId);
};

// What the signatures among one user's keys prove.
struct UserTrust {
    bool selfSigningValid = false; // the self-signing key is signed by the master key
    bool masterSignedByUs = false; // their master key carries our user-signing signature
    QHash<QString, bool> devicesSigned; // device id -> signed by their valid self-signing key
};

// Cross-signing of our account: the master, self-signing and user-signing
// keys, their upload (guarded by user-interactive auth), their private
// parts in secret storage, the trust in our own master key, and the checks
// of other users' signatures.
class CrossSigning {
public:
    static const QString kTrustedMasterEntry;

    CrossSigning(MatrixClient &client, SecretStorage &secrets, std::function<IEncryptionAccess *()> encryption);

    QCoro::Task<UserKeys> queryKeys(QString userId);
    // True when the server holds a master key for us.
    QCoro::Task<bool> isSetUpOnServer();
    // New keys, uploaded (the server may ask for authentication through the
    // client's auth requests), stored in secret storage (whose default key
    // must be open), the master key trusted and this device signed.
    QCoro::Task<> setUp();
    // Signs this device with the self-signing key from the secret cache and
    // trusts our master key when the cached one matches the server's.
    QCoro::Task<> signOwnDevice();

    // The master public key we trust (set up here or opened from secrets).
    std::optional<QString> trustedMasterKey() const;
    // Signs with the master key from the secret cache; nothing when absent.
    std::optional<QJsonObject> signWithMaster(const QJsonObject &object) const;
    // The trust rule for our own devices: signed by our self-signing key,
    // which our trusted master key signed. Uses the last query of our keys.
    bool isOwnDeviceVerified(const QString &deviceId, const QString &ed25519Key) const;
    // Other users' (or our own) keys checked against their master key and
    // our user-signing key.
    UserTrust verify(const UserKeys &keys) const;

    static QJsonObject signObject(PkSigning &key, const QString &userId, QJsonObject object);
    // Hands our trust rule to the device's encryption (again after it changed).
    void installPolicy();
    // Drops what it knows of our keys (sign-out).
    void forget();

private:
    QCoro::Task<> setTrustedMaster(QString publicKey);
    MatrixClient &m_client;
    SecretStorage &m_secrets;
    std::function<IEncryptionAccess *()> m_encryption;
    // Read by the trust rule from whichever thread the encryption asks on.
    mutable std::mutex m_lock;
    std::optional<UserKeys> m_ownKeys;
    std::optional<QString> m_trustedMaster;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~CrossSigning() { *m_alive = false; }
    CrossSigning(const CrossSigning &) = delete;
    CrossSigning &operator=(const CrossSigning &) = delete;
};

} // namespace quelt::matrix
