#include "SecretStorage.h"
#include "../ClientInternals.h"

#include "../MatrixClient.h"
#include "Aes.h"
#include "Hmac.h"
#include "KeyEncoding.h"
#include "Pbkdf2.h"
#include "Random.h"
#include "RecoveryKey.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>
#include <QLoggingCategory>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcSecretStorage, "quelt.matrix.secrets", QtWarningMsg)

const QString SecretStorage::kAlgorithm = QStringLiteral("m.secret_storage.v1.aes-hmac-sha2");
const QString SecretStorage::kDefaultKeyType = QStringLiteral("m.secret_storage.default_key");
const QString SecretStorage::kKeyTypePrefix = QStringLiteral("m.secret_storage.key.");
const QString SecretStorage::kMasterKey = QStringLiteral("m.cross_signing.master");
const QString SecretStorage::kSelfSigningKey = QStringLiteral("m.cross_signing.self_signing");
const QString SecretStorage::kUserSigningKey = QStringLiteral("m.cross_signing.user_signing");
const QString SecretStorage::kBackupKey = QStringLiteral("m.megolm_backup.v1");

namespace {

const QString kPbkdf2 = QStringLiteral("m.pbkdf2");
constexpr int kKeySize = 32;

QString b64(QByteArrayView bytes)
{
    return QString::fromLatin1(QByteArray::fromRawData(bytes.data(), bytes.size()).toBase64());
}

// HKDF-SHA-256 with a salt of 32 zero bytes, giving the AES key and the
// MAC key of one secret name.
struct SecretKeys {
    crypto::SecureBytes aesKey;
    crypto::SecureBytes macKey;
};

SecretKeys deriveKeys(const crypto::SecureBytes &key, const QString &name)
{
    const QByteArray salt(32, '\0');
    const auto prk = crypto::Hmac::sha256(salt, key.view());
    const QByteArray info = name.toUtf8();
    QByteArray block1Input = info;
    block1Input.append(char(1));
    auto t1 = crypto::Hmac::sha256(prk.view(), block1Input);
    QByteArray block2Input = t1.toByteArray();
    block2Input.append(info);
    block2Input.append(char(2));
    auto t2 = crypto::Hmac::sha256(prk.view(), block2Input);
    crypto::wipe(block2Input);
    return {std::move(t1), std::move(t2)};
}

EncryptedSecret encryptWithIv(const crypto::SecureBytes &key, const QString &name, const QByteArray &iv,
                              QByteArrayView plaintext)
{
    const auto keys = deriveKeys(key, name);
    const QByteArray ciphertext = crypto::Aes::ctr(keys.aesKey.view(), iv, plaintext);
    const auto mac = crypto::Hmac::sha256(keys.macKey.view(), ciphertext);
    return {b64(iv), b64(ciphertext), b64(mac.view())};
}

bool sameMac(const crypto::SecureBytes &expected, const QString &given)
{
    const auto bytes = KeyEncoding::fromBase64(given);
    if (!bytes)
        return false;
    return expected == crypto::SecureBytes(QByteArrayView(*bytes));
}

// Built outside the coroutine that runs it: GCC 12 has freed a coroutine
// parameter twice when a lambda in the body copied it. The shared copy is
// wiped once written.
std::function<void(MatrixStore &)> saveSecretJob(QString name, std::shared_ptr<QString> value)
{
    return [name = std::move(name), value = std::move(value)](MatrixStore &store) {
        store.saveSecret(name, *value);
        crypto::wipe(*value);
    };
}

} // namespace

bool SecretStorageKeyDescription::isSupported() const
{
    return algorithm == SecretStorage::kAlgorithm && !iv.isEmpty() && !mac.isEmpty();
}

SecretStorageKeyDescription SecretStorageKeyDescription::fromJson(const QString &keyId, const QJsonObject &json)
{
    SecretStorageKeyDescription d;
    d.keyId = keyId;
    d.name = json.value(QLatin1String("name")).toString();
    d.algorithm = json.value(QLatin1String("algorithm")).toString();
    d.iv = json.value(QLatin1String("iv")).toString();
    d.mac = json.value(QLatin1String("mac")).toString();
    const QJsonObject passphrase = json.value(QLatin1String("passphrase")).toObject();
    if (!passphrase.isEmpty()) {
        Passphrase p;
        p.algorithm = passphrase.value(QLatin1String("algorithm")).toString();
        p.salt = passphrase.value(QLatin1String("salt")).toString();
        p.iterations = passphrase.value(QLatin1String("iterations")).toInt();
        p.bits = passphrase.value(QLatin1String("bits")).toInt(256);
        d.passphrase = p;
    }
    return d;
}

QJsonObject SecretStorageKeyDescription::toJson() const
{
    QJsonObject json{{QStringLiteral("algorithm"), algorithm}, {QStringLiteral("iv"), iv}, {QStringLiteral("mac"), mac}};
    if (!name.isEmpty())
        json.insert(QStringLiteral("name"), name);
    if (passphrase)
        json.insert(QStringLiteral("passphrase"),
                    QJsonObject{{QStringLiteral("algorithm"), passphrase->algorithm},
                                {QStringLiteral("salt"), passphrase->salt},
                                {QStringLiteral("iterations"), passphrase->iterations},
                                {QStringLiteral("bits"), passphrase->bits}});
    return json;
}

QJsonObject EncryptedSecret::toJson() const
{
    return {{QStringLiteral("iv"), iv}, {QStringLiteral("ciphertext"), ciphertext}, {QStringLiteral("mac"), mac}};
}

EncryptedSecret EncryptedSecret::fromJson(const QJsonObject &json)
{
    return {json.value(QLatin1String("iv")).toString(), json.value(QLatin1String("ciphertext")).toString(),
            json.value(QLatin1String("mac")).toString()};
}

QStringList SecretStorage::knownSecrets() { return {kMasterKey, kSelfSigningKey, kUserSigningKey, kBackupKey}; }

SecretStorage::SecretStorage(MatrixClient &client) : m_client(client) {}

SecretStorage::~SecretStorage() { forget(); }

void SecretStorage::forget()
{
    closeKeys();
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        crypto::wipe(it.value());
    m_cache.clear();
}

QJsonObject SecretStorage::accountData(const QString &type) const { return m_client.accountData(type); }

namespace {

// One account-data entry as the server holds it; nothing when it has none.
QCoro::Task<std::optional<QJsonObject>> serverAccountData(MatrixClient &client, QString type)
{
    const QByteArray method("GET");
    const QByteArray path = "/_matrix/client/v3/user/" + pathSegment(client.userId()) + "/account_data/" + pathSegment(type);
    try {
        co_return co_await ClientInternals::http(client).call(method, path);
    } catch (const MatrixException &e) {
        if (e.errcode() == QLatin1String("M_NOT_FOUND") || e.httpStatus() == 404)
            co_return std::nullopt;
        throw;
    }
}

} // namespace

QCoro::Task<> SecretStorage::readFromServer()
{
    QStringList types{kDefaultKeyType};
    types += knownSecrets();
    QStringList keyIds;
    for (const QString &type : std::as_const(types)) {
        const std::optional<QJsonObject> content = co_await serverAccountData(m_client, type);
        if (!content)
            continue;
        ClientInternals::noteAccountData(m_client, type, *content);
        if (type == kDefaultKeyType) {
            const QString id = content->value(QLatin1String("key")).toString();
            if (!id.isEmpty())
                keyIds.append(id);
        } else {
            const QJsonObject encrypted = content->value(QLatin1String("encrypted")).toObject();
            for (auto it = encrypted.begin(); it != encrypted.end(); ++it)
                if (!keyIds.contains(it.key()))
                    keyIds.append(it.key());
        }
    }
    for (const QString &keyId : std::as_const(keyIds)) {
        const QString type = kKeyTypePrefix + keyId;
        if (const std::optional<QJsonObject> description = co_await serverAccountData(m_client, type))
            ClientInternals::noteAccountData(m_client, type, *description);
    }
}

std::optional<QString> SecretStorage::defaultKeyId() const
{
    const QString id = accountData(kDefaultKeyType).value(QLatin1String("key")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

std::optional<SecretStorageKeyDescription> SecretStorage::keyDescription(const QString &keyId) const
{
    const QJsonObject json = accountData(kKeyTypePrefix + keyId);
    if (json.isEmpty())
        return std::nullopt;
    return SecretStorageKeyDescription::fromJson(keyId, json);
}

bool SecretStorage::hasUsableDefaultKey() const
{
    const auto id = defaultKeyId();
    if (!id)
        return false;
    const auto description = keyDescription(*id);
    return description && description->isSupported();
}

bool SecretStorage::isSecretStored(const QString &name) const
{
    return !accountData(name).value(QLatin1String("encrypted")).toObject().isEmpty();
}

bool SecretStorage::accountHoldsSecrets() const
{
    if (defaultKeyId())
        return true;
    for (const QString &name : knownSecrets())
        if (isSecretStored(name))
            return true;
    return false;
}

QStringList SecretStorage::unusableSecrets() const
{
    QStringList names;
    for (const QString &name : knownSecrets()) {
        const QJsonObject encrypted = accountData(name).value(QLatin1String("encrypted")).toObject();
        if (encrypted.isEmpty())
            continue;
        bool usable = false;
        for (auto it = encrypted.begin(); it != encrypted.end() && !usable; ++it) {
            const auto description = keyDescription(it.key());
            usable = description && description->isSupported();
        }
        if (!usable)
            names.append(name);
    }
    return names;
}

QStringList SecretStorage::otherKeyIds() const
{
    const QString current = defaultKeyId().value_or(QString());
    QStringList ids;
    for (const QString &name : knownSecrets()) {
        const QJsonObject encrypted = accountData(name).value(QLatin1String("encrypted")).toObject();
        for (auto it = encrypted.begin(); it != encrypted.end(); ++it)
            if (it.key() != current && !ids.contains(it.key()))
                ids.append(it.key());
    }
    return ids;
}

QCoro::Task<QString> SecretStorage::createDefaultKey(QString name)
{
    auto key = std::make_shared<crypto::SecureBytes>(crypto::randomBytes(kKeySize));
    // Random ids, as other clients make them; base64 of 24 bytes has no padding.
    const QString keyId = QString::fromLatin1(crypto::randomBytes(24).toByteArray().toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    SecretStorageKeyDescription description;
    description.keyId = keyId;
    description.name = name;
    description.algorithm = kAlgorithm;
    const EncryptedSecret check = keyCheck(*key);
    description.iv = check.iv;
    description.mac = check.mac;
    const QString keyType = kKeyTypePrefix + keyId;
    const QJsonObject descriptionJson = description.toJson();
    co_await m_client.setAccountData(keyType, descriptionJson);
    const QJsonObject defaultJson{{QStringLiteral("key"), keyId}};
    co_await m_client.setAccountData(kDefaultKeyType, defaultJson);
    m_openKeys.insert(keyId, key);
    co_return keyId;
}

QCoro::Task<> SecretStorage::openKey(QString keyId, QString recoveryKeyOrPassphrase)
{
    const auto description = keyDescription(keyId);
    if (!description || !description->isSupported())
        throw SecretStorageException(SecretStorageException::Kind::NoKey, QStringLiteral("no usable secret-storage key"));
    if (auto key = RecoveryKey::decode(recoveryKeyOrPassphrase); key && checkKey(*key, *description)) {
        crypto::wipe(recoveryKeyOrPassphrase);
        m_openKeys.insert(keyId, std::make_shared<crypto::SecureBytes>(std::move(*key)));
        co_return;
    }
    if (description->passphrase && description->passphrase->algorithm == kPbkdf2 &&
        description->passphrase->iterations > 0) {
        const auto params = *description->passphrase;
        auto passphrase = std::make_shared<crypto::SecureBytes>(crypto::SecureBytes::fromUtf8(recoveryKeyOrPassphrase));
        crypto::wipe(recoveryKeyOrPassphrase);
        auto derived = std::make_shared<crypto::SecureBytes>();
        // Many thousand rounds of PBKDF2: not on the calling thread.
        std::function<void()> derive = [passphrase, derived, params] {
            const int bits = params.bits > 0 ? params.bits : 256;
            *derived = crypto::Pbkdf2::sha512(passphrase->view(), params.salt.toUtf8(), params.iterations,
                                              std::size_t(bits / 8));
        };
        // Named, not a temporary: GCC 12 mishandles temporaries inside co_await.
        QFuture<void> running = QtConcurrent::run(std::move(derive));
        co_await running;
        if (checkKey(*derived, *description)) {
            m_openKeys.insert(keyId, std::make_shared<crypto::SecureBytes>(std::move(*derived)));
            co_return;
        }
    }
    crypto::wipe(recoveryKeyOrPassphrase);
    throw SecretStorageException(SecretStorageException::Kind::InvalidKey,
                                 QStringLiteral("The recovery key or passphrase is not correct"));
}

QString SecretStorage::recoveryKey(const QString &keyId) const
{
    const auto key = m_openKeys.value(keyId);
    return key ? RecoveryKey::encode(*key) : QString();
}

void SecretStorage::closeKeys() { m_openKeys.clear(); }

QCoro::Task<> SecretStorage::storeSecret(QString name, QString value)
{
    const auto keyId = defaultKeyId();
    if (!keyId)
        throw SecretStorageException(SecretStorageException::Kind::NoKey, QStringLiteral("no default secret-storage key"));
    const auto key = m_openKeys.value(*keyId);
    if (!key)
        throw SecretStorageException(SecretStorageException::Kind::KeyNotOpen,
                                     QStringLiteral("the default secret-storage key is not open"));
    QByteArray plaintext = value.toUtf8();
    const EncryptedSecret secret = encrypt(*key, name, plaintext);
    crypto::wipe(plaintext);
    // Only the current key: secrets under older keys are not carried over.
    const QJsonObject content{
        {QStringLiteral("encrypted"), QJsonObject{{*keyId, secret.toJson()}}}};
    co_await m_client.setAccountData(name, content);
    co_await cacheSecret(name, value);
    crypto::wipe(value);
}

QString SecretStorage::readSecret(const QString &name) const
{
    const QJsonObject encrypted = accountData(name).value(QLatin1String("encrypted")).toObject();
    if (encrypted.isEmpty())
        throw SecretStorageException(SecretStorageException::Kind::BadSecret, QStringLiteral("%1 is not stored").arg(name));
    for (auto it = encrypted.begin(); it != encrypted.end(); ++it) {
        const auto key = m_openKeys.value(it.key());
        if (!key)
            continue;
        auto plaintext = decrypt(*key, name, EncryptedSecret::fromJson(it.value().toObject()));
        if (!plaintext)
            throw SecretStorageException(SecretStorageException::Kind::BadSecret,
                                         QStringLiteral("%1 does not decrypt").arg(name));
        return QString::fromUtf8(plaintext->view());
    }
    throw SecretStorageException(SecretStorageException::Kind::KeyNotOpen,
                                 QStringLiteral("no open key holds %1").arg(name));
}

QCoro::Task<QStringList> SecretStorage::cacheSecrets()
{
    QStringList cached;
    for (const QString &name : knownSecrets()) {
        if (!isSecretStored(name))
            continue;
        QString value;
        try {
            value = readSecret(name);
        } catch (const SecretStorageException &e) {
            qCWarning(lcSecretStorage) << "[SecretStorage::cacheSecrets]" << name << "not cached:" << e.what();
            continue;
        }
        co_await cacheSecret(name, value);
        crypto::wipe(value);
        cached.append(name);
    }
    co_return cached;
}

std::optional<QString> SecretStorage::cachedSecret(const QString &name) const
{
    if (const auto it = m_cache.constFind(name); it != m_cache.cend())
        return *it;
    if (const auto store = ClientInternals::store(m_client)) {
        try {
            return store->secret(name);
        } catch (const std::exception &e) {
            qCWarning(lcSecretStorage) << "[SecretStorage::cachedSecret] store read failed:" << e.what();
        }
    }
    return std::nullopt;
}

QCoro::Task<> SecretStorage::cacheSecret(QString name, QString value)
{
    if (auto it = m_cache.find(name); it != m_cache.end())
        crypto::wipe(it.value());
    m_cache.insert(name, value);
    // The worker's copy is wiped once written.
    auto shared = std::make_shared<QString>(std::move(value));
    std::function<void(MatrixStore &)> write = saveSecretJob(name, shared);
    try {
        co_await ClientInternals::withStore(m_client, std::move(write));
    } catch (const std::exception &e) {
        // Still cached in memory for this run.
        qCWarning(lcSecretStorage) << "[SecretStorage::cacheSecret] store write failed:" << e.what();
    }
}

EncryptedSecret SecretStorage::encrypt(const crypto::SecureBytes &key, const QString &name, QByteArrayView plaintext)
{
    QByteArray iv = crypto::randomBytes(16).toByteArray();
    // Bit 63 cleared, so the 64-bit counter half cannot overflow.
    iv[8] = char(iv[8] & 0x7f);
    return encryptWithIv(key, name, iv, plaintext);
}

std::optional<crypto::SecureBytes> SecretStorage::decrypt(const crypto::SecureBytes &key, const QString &name,
                                                          const EncryptedSecret &secret)
{
    const auto iv = KeyEncoding::fromBase64(secret.iv);
    const auto ciphertext = KeyEncoding::fromBase64(secret.ciphertext);
    if (!iv || iv->size() != 16 || !ciphertext)
        return std::nullopt;
    const auto keys = deriveKeys(key, name);
    if (!sameMac(crypto::Hmac::sha256(keys.macKey.view(), *ciphertext), secret.mac))
        return std::nullopt;
    return crypto::Aes::ctrDecrypt(keys.aesKey.view(), *iv, *ciphertext);
}

EncryptedSecret SecretStorage::keyCheck(const crypto::SecureBytes &key)
{
    return encrypt(key, QString(), QByteArray(32, '\0'));
}

bool SecretStorage::checkKey(const crypto::SecureBytes &key, const SecretStorageKeyDescription &description)
{
    const auto iv = KeyEncoding::fromBase64(description.iv);
    if (key.size() != kKeySize || !iv || iv->size() != 16)
        return false;
    const auto keys = deriveKeys(key, QString());
    const QByteArray ciphertext = crypto::Aes::ctr(keys.aesKey.view(), *iv, QByteArray(32, '\0'));
    return sameMac(crypto::Hmac::sha256(keys.macKey.view(), ciphertext), description.mac);
}

crypto::SecureBytes SecretStorage::passphraseKey(const QString &passphrase,
                                                 const SecretStorageKeyDescription::Passphrase &params)
{
    const auto password = crypto::SecureBytes::fromUtf8(passphrase);
    const int bits = params.bits > 0 ? params.bits : 256;
    return crypto::Pbkdf2::sha512(password.view(), params.salt.toUtf8(), params.iterations, std::size_t(bits / 8));
}

} // namespace quelt::matrix
