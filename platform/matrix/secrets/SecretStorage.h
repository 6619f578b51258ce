#pragma once

#include "SecureBytes.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quelt::matrix {

class MatrixClient;

class SecretStorageException : public std::runtime_error {
public:
    enum class Kind {
        // The recovery key or passphrase does not open the key.
        InvalidKey,
        // The account has no such key, or no usable default key.
        NoKey,
        // The key is not open on this device.
        KeyNotOpen,
        // The secret is missing, or its ciphertext or MAC is unusable.
        BadSecret,
    };
    SecretStorageException(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A secret-storage key as the account data "m.secret_storage.key.<id>"
// describes it. Only "m.secret_storage.v1.aes-hmac-sha2" keys are usable.
struct SecretStorageKeyDescription {
    struct Passphrase {
        QString algorithm; // "m.pbkdf2"
        QString salt;
        int iterations = 0;
        int bits = 256;
    };
    QString keyId;
    QString name;
    QString algorithm;
    QString iv;
    QString mac;
    std::optional<Passphrase> passphrase;

    bool isSupported() const;
    static SecretStorageKeyDescription fromJson(const QString &keyId, const QJsonObject &json);
    QJsonObject toJson() const;
};

// One encrypted secret under one key: the "encrypted" entry of a secret's
// account data.
struct EncryptedSecret {
    QString iv;
    QString ciphertext;
    QString mac;
    QJsonObject toJson() const;
    static EncryptedSecret fromJson(const QJsonObject &json);
};

// Secret storage of one account: keys described in account data, secrets
// encrypted under them (HKDF-SHA-256, AES-256-CTR, HMAC-SHA-256), the keys
// opened on this device, and the secrets opened so far, kept in the
// account's encrypted database so the recovery key is needed once.
class SecretStorage {
public:
    static const QString kAlgorithm;
    static const QString kDefaultKeyType;
    static const QString kKeyTypePrefix;
    // The secrets this client stores and reads.
    static const QString kMasterKey;
    static const QString kSelfSigningKey;
    static const QString kUserSigningKey;
    static const QString kBackupKey;
    static QStringList knownSecrets();

    explicit SecretStorage(MatrixClient &client);
    ~SecretStorage();
    SecretStorage(const SecretStorage &) = delete;
    SecretStorage &operator=(const SecretStorage &) = delete;

    // --- Account data ---
    // Reads the default key, its description and the known secrets from the
    // server into the client's account data: right after sign-in the first
    // sync may not have brought them yet, and an account that has secret
    // storage must never look as if it had none.
    QCoro::Task<> readFromServer();
    std::optional<QString> defaultKeyId() const;
    std::optional<SecretStorageKeyDescription> keyDescription(const QString &keyId) const;
    // The default key exists and is of a supported algorithm.
    bool hasUsableDefaultKey() const;
    // A default key or any known secret is stored in the account.
    bool accountHoldsSecrets() const;
    bool isSecretStored(const QString &name) const;
    // Known secrets stored in the account that no usable key of theirs can
    // open (their keys are missing or of another algorithm).
    QStringList unusableSecrets() const;
    // Key ids, other than the default, under which known secrets are stored.
    QStringList otherKeyIds() const;

    // --- Keys ---
    // Makes a random key without passphrase, stores its description and
    // makes it the default; it stays open. Returns its id.
    QCoro::Task<QString> createDefaultKey(QString name = {});
    // Opens the key with a recovery key or, for a key made from one, a
    // passphrase (derived on a pool thread: it takes a while). Throws
    // SecretStorageException(InvalidKey) when neither passes the key's check.
    QCoro::Task<> openKey(QString keyId, QString recoveryKeyOrPassphrase);
    bool isKeyOpen(const QString &keyId) const { return m_openKeys.contains(keyId); }
    // The open key as a recovery key; empty when it is not open.
    QString recoveryKey(const QString &keyId) const;
    // Wipes every open key from memory.
    void closeKeys();
    // Wipes the opened secrets kept in memory and the open keys (sign-out;
    // the store clears its own copy).
    void forget();

    // --- Secrets ---
    // Encrypts under the default key (which must be open), writes the
    // account data and caches the value.
    QCoro::Task<> storeSecret(QString name, QString value);
    // Decrypts from account data with an open key of the secret.
    QString readSecret(const QString &name) const;
    // Reads every known secret an open key can decrypt into the cache; the
    // names cached.
    QCoro::Task<QStringList> cacheSecrets();
    // The cached value; nothing when not cached.
    std::optional<QString> cachedSecret(const QString &name) const;
    // Kept in memory at once and written to the store on the client's worker.
    QCoro::Task<> cacheSecret(QString name, QString value);

    // --- The algorithm, usable without an account ---
    static EncryptedSecret encrypt(const crypto::SecureBytes &key, const QString &name, QByteArrayView plaintext);
    static std::optional<crypto::SecureBytes> decrypt(const crypto::SecureBytes &key, const QString &name,
                                                      const EncryptedSecret &secret);
    // iv and mac of the key check: 32 zero bytes encrypted under the empty name.
    static EncryptedSecret keyCheck(const crypto::SecureBytes &key);
    static bool checkKey(const crypto::SecureBytes &key, const SecretStorageKeyDescription &description);
    static crypto::SecureBytes passphraseKey(const QString &passphrase,
                                             const SecretStorageKeyDescription::Passphrase &params);

private:
    QJsonObject accountData(const QString &type) const;
    MatrixClient &m_client;
    QHash<QString, std::shared_ptr<crypto::SecureBytes>> m_openKeys;
    QHash<QString, QString> m_cache;
};

} // namespace quelt::matrix
