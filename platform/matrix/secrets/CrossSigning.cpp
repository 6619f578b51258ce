/*
 * Publishes and checks Matrix cross-signing keys: the master key signs the self-signing and
 * user-signing keys, and the self-signing key signs the account's devices. setUp() uploads the
 * keys, stores their seeds in secret storage and finishes with signOwnDevice(). queryKeys() keeps
 * the account's own answer in m_ownKeys, and isOwnDeviceVerified() judges from that and
 * m_trustedMaster without a request. Methods reach these two fields under m_lock and release it
 * before they suspend. installPolicy() connects the check and its refresh to the encryption.
 */
#include "CrossSigning.h"
#include "../ClientInternals.h"

#include "../MatrixClient.h"
#include "../e2ee/CanonicalJson.h"
#include "IEncryptionAccess.h"
#include "KeyEncoding.h"
#include "PkSigning.h"
#include "SecretKey.h"
#include "SecretStorage.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcCrossSigning, "quelt.matrix.crosssigning", QtWarningMsg)

const QString CrossSigning::kTrustedMasterEntry = QStringLiteral("quelt.cross_signing.trusted_master");

namespace {

const QByteArray kClientPrefix("/_matrix/client/v3");

// The public key is both the value and part of its own key id, as in "ed25519:abc" mapped to
// "abc". The object carries no signature yet.
QJsonObject crossSigningKey(const QString &userId, const QString &usage, const QString &publicKey)
{
    return {{QStringLiteral("user_id"), userId},
            {QStringLiteral("usage"), QJsonArray{usage}},
            {QStringLiteral("keys"), QJsonObject{{QStringLiteral("ed25519:") + publicKey, publicKey}}}};
}

// An absent key reads as an empty string, which is refused before any signature is looked up.
bool signedBy(const QJsonObject &object, const QString &userId, const QString &publicKey)
{
    return !publicKey.isEmpty() &&
           e2ee::verifySignedJson(object, userId, QStringLiteral("ed25519:") + publicKey, publicKey);
}

// Built outside the coroutine that runs it: GCC 12 has freed a coroutine
// parameter twice when a lambda in the body copied it.
std::function<void(MatrixStore &)> saveSecretEntryJob(QString entry, QString value)
{
    return [entry = std::move(entry), value = std::move(value)](MatrixStore &store) { store.saveSecret(entry, value); };
}

} // namespace

// Returns the value of the first ed25519 entry. A missing or empty object gives an empty string,
// which callers take as "no such key".
QString UserKeys::publicKeyOf(const QJsonObject &crossSigningKey)
{
    const QJsonObject keys = crossSigningKey.value(QLatin1String("keys")).toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it.key().startsWith(QLatin1String("ed25519:")))
            return it.value().toString();
    return {};
}

// Absent parts of the answer become empty objects, so a user without cross-signing is not an
// error. Nothing is verified here; that is left to verify().
UserKeys UserKeys::fromQuery(const QJsonObject &answer, const QString &userId)
{
    UserKeys keys;
    keys.userId = userId;
    keys.masterKey = answer.value(QLatin1String("master_keys")).toObject().value(userId).toObject();
    keys.selfSigningKey = answer.value(QLatin1String("self_signing_keys")).toObject().value(userId).toObject();
    keys.userSigningKey = answer.value(QLatin1String("user_signing_keys")).toObject().value(userId).toObject();
    const QJsonObject devices = answer.value(QLatin1String("device_keys")).toObject().value(userId).toObject();
    for (auto it = devices.begin(); it != devices.end(); ++it)
        keys.devices.insert(it.key(), it.value().toObject());
    return keys;
}

CrossSigning::CrossSigning(MatrixClient &client, SecretStorage &secrets,
                           std::function<IEncryptionAccess *()> encryption)
    : m_client(client), m_secrets(secrets), m_encryption(std::move(encryption))
{
    if (const auto store = ClientInternals::store(m_client)) {
        try {
            // If this read fails, the trusted master stays unset and isOwnDeviceVerified() answers
            // false until setTrustedMaster() runs.
            m_trustedMaster = store->secret(kTrustedMasterEntry);
        } catch (const std::exception &e) {
            qCWarning(lcCrossSigning) << "[CrossSigning] trusted master key unreadable:" << e.what();
        }
    }
    installPolicy();
}

namespace {
// As a free function it keeps its arguments in the coroutine frame; the captures of a lambda
// coroutine would die with the lambda. The flag is read before self is touched.
QCoro::Task<> refreshOwnKeys(CrossSigning *self, std::shared_ptr<bool> alive, QString userId)
{
    if (*alive)
        co_await self->queryKeys(std::move(userId));
}
} // namespace

// Does nothing while there is no encryption. The callbacks belong to one encryption object, so
// AccountSecrets calls this again when that object changes.
void CrossSigning::installPolicy()
{
    auto *encryption = m_encryption ? m_encryption() : nullptr;
    if (!encryption)
        return;
    // This callback holds a bare this, which is why the AccountSecrets destructor replaces it with
    // an empty one.
    encryption->setOwnDeviceTrust(
        [this](const QString &deviceId, const QString &ed25519Key) { return isOwnDeviceVerified(deviceId, ed25519Key); });
    // A device of ours signed after our last look at our keys is trusted
    // only once they are read again.
    encryption->setOwnTrustRefresh([this, alive = m_alive] { return refreshOwnKeys(this, alive, m_client.userId()); });
}

QCoro::Task<UserKeys> CrossSigning::queryKeys(QString userId)
{
    // An empty device list asks for all of the user's devices.
    const QJsonObject body{{QStringLiteral("device_keys"), QJsonObject{{userId, QJsonArray{}}}}};
    // Named, not temporaries: GCC 12 mishandles temporaries inside co_await.
    const QByteArray method("POST");
    const QByteArray path = kClientPrefix + "/keys/query";
    // The frame keeps its own reference to the flag, because this object may be gone when the
    // request returns.
    auto alive = m_alive;
    const QJsonObject answer = co_await ClientInternals::http(m_client).call(method, path, body);
    UserKeys keys = UserKeys::fromQuery(answer, userId);
    // The flag comes first, since m_client is reached through this. Other users' keys are returned
    // but not kept.
    if (*alive && userId == m_client.userId()) {
        std::lock_guard lock(m_lock);
        m_ownKeys = keys;
    }
    co_return keys;
}

// Only the presence of a master key counts; whether this device trusts it is not asked.
QCoro::Task<bool> CrossSigning::isSetUpOnServer()
{
    const QString userId = m_client.userId();
    const UserKeys keys = co_await queryKeys(userId);
    co_return !UserKeys::publicKeyOf(keys.masterKey).isEmpty();
}

// The signature is filed under the user and "ed25519:" plus the public key, the same id signedBy()
// looks up.
QJsonObject CrossSigning::signObject(PkSigning &key, const QString &userId, QJsonObject object)
{
    const QString signature = key.sign(e2ee::signingBytes(object));
    return e2ee::withSignature(std::move(object), userId, QStringLiteral("ed25519:") + key.publicKey(), signature);
}

QCoro::Task<> CrossSigning::setUp()
{
    const QString userId = m_client.userId();
    PkSigning master;
    PkSigning selfSigning;
    PkSigning userSigning;
    QJsonObject masterKey = crossSigningKey(userId, QStringLiteral("master"), master.publicKey());
    // With encryption present, the master key also carries a signature made by it; otherwise it
    // goes up unsigned.
    if (auto *encryption = m_encryption ? m_encryption() : nullptr)
        masterKey = encryption->signJson(masterKey);
    const QJsonObject selfSigningKey =
        signObject(master, userId, crossSigningKey(userId, QStringLiteral("self_signing"), selfSigning.publicKey()));
    const QJsonObject userSigningKey =
        signObject(master, userId, crossSigningKey(userId, QStringLiteral("user_signing"), userSigning.publicKey()));
    const QJsonObject body{{QStringLiteral("master_key"), masterKey},
                           {QStringLiteral("self_signing_key"), selfSigningKey},
                           {QStringLiteral("user_signing_key"), userSigningKey}};
    const QByteArray method("POST");
    const QByteArray path = kClientPrefix + "/keys/device_signing/upload";
    // The upload comes before any seed is stored, so if it throws, secret storage keeps what it
    // had.
    co_await m_client.callWithUia(method, path, body);

    // storeSecret wipes the texts it is handed.
    QString masterSeed = KeyEncoding::toBase64(master.seed().view());
    co_await m_secrets.storeSecret(SecretStorage::kMasterKey, std::move(masterSeed));
    QString selfSigningSeed = KeyEncoding::toBase64(selfSigning.seed().view());
    co_await m_secrets.storeSecret(SecretStorage::kSelfSigningKey, std::move(selfSigningSeed));
    QString userSigningSeed = KeyEncoding::toBase64(userSigning.seed().view());
    co_await m_secrets.storeSecret(SecretStorage::kUserSigningKey, std::move(userSigningSeed));
    co_await setTrustedMaster(master.publicKey());
    // Comes last because it needs the new keys on the server and reads the self-signing seed from
    // the cached secrets.
    co_await signOwnDevice();
}

QCoro::Task<> CrossSigning::signOwnDevice()
{
    const QString userId = m_client.userId();
    const QString deviceId = m_client.deviceId();
    UserKeys keys = co_await queryKeys(userId);
    // Right after a sign-in the device keys may not be up yet (they go with
    // the first sync's follow-up); the server refuses a signature of a
    // device it does not know.
    if (!keys.devices.contains(deviceId)) {
        if (auto *encryption = m_encryption ? m_encryption() : nullptr) {
            co_await encryption->ensureDeviceKeysUploaded();
            keys = co_await queryKeys(userId);
        }
    }
    const QString serverMaster = UserKeys::publicKeyOf(keys.masterKey);
    // A cached seed that yields the server's public master key shows that we hold its private
    // half, so that master can be trusted. Without a match the trusted master is left as it is.
    if (auto master = keyFromSecret<PkSigning>(m_secrets.cachedSecret(SecretStorage::kMasterKey));
        master && master->publicKey() == serverMaster)
        co_await setTrustedMaster(serverMaster);
    auto selfSigning = keyFromSecret<PkSigning>(m_secrets.cachedSecret(SecretStorage::kSelfSigningKey));
    // A signature by any other key would not verify against the self-signing key the account has
    // published.
    if (!selfSigning || selfSigning->publicKey() != UserKeys::publicKeyOf(keys.selfSigningKey))
        throw SecretStorageException(SecretStorageException::Kind::BadSecret,
                                     QStringLiteral("the self-signing key is not at hand or not the account's"));
    QJsonObject device = keys.devices.value(deviceId);
    // If the server still does not list this device, the local copy of its keys is signed instead.
    if (device.isEmpty()) {
        if (auto *encryption = m_encryption ? m_encryption() : nullptr)
            device = encryption->deviceKeys();
    }
    // With keys from neither source this returns without throwing, so setUp() still completes.
    if (device.isEmpty()) {
        qCWarning(lcCrossSigning) << "[CrossSigning::signOwnDevice] this device has no uploaded keys to sign";
        co_return;
    }
    // "unsigned" holds data that Matrix signatures do not cover, so it is not sent back.
    device.remove(QStringLiteral("unsigned"));
    const QJsonObject signedDevice = signObject(*selfSigning, userId, device);
    const QJsonObject body{{userId, QJsonObject{{deviceId, signedDevice}}}};
    const QByteArray method("POST");
    const QByteArray path = kClientPrefix + "/keys/signatures/upload";
    const QJsonObject answer = co_await ClientInternals::http(m_client).call(method, path, body);
    // The server can accept the request as a whole and still list refused signatures under
    // "failures".
    if (!answer.value(QLatin1String("failures")).toObject().isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("the device signature was refused"));
    // Keep the signed form so our own trust rule sees it without another query.
    std::lock_guard lock(m_lock);
    // The cache may be empty here, for instance if forget() ran while a request was pending.
    if (m_ownKeys)
        m_ownKeys->devices.insert(deviceId, signedDevice);
}

// Drops the copies in memory. Until both are set again, isOwnDeviceVerified() answers false.
void CrossSigning::forget()
{
    std::lock_guard lock(m_lock);
    m_ownKeys.reset();
    m_trustedMaster.reset();
}

std::optional<QString> CrossSigning::trustedMasterKey() const
{
    std::lock_guard lock(m_lock);
    return m_trustedMaster;
}

QCoro::Task<> CrossSigning::setTrustedMaster(QString publicKey)
{
    {
        // The inner block releases the lock before the co_await below, so it is not held while the
        // coroutine is suspended.
        std::lock_guard lock(m_lock);
        m_trustedMaster = publicKey;
    }
    std::function<void(MatrixStore &)> write = saveSecretEntryJob(kTrustedMasterEntry, publicKey);
    try {
        co_await ClientInternals::withStore(m_client, std::move(write));
    } catch (const std::exception &e) {
        // A failed save is only logged: the master set above still counts for this run.
        qCWarning(lcCrossSigning) << "[CrossSigning] trusted master key not saved:" << e.what();
    }
}

// Gives nothing when no usable master seed is cached; otherwise returns the object with our master
// signature added.
std::optional<QJsonObject> CrossSigning::signWithMaster(const QJsonObject &object) const
{
    auto master = keyFromSecret<PkSigning>(m_secrets.cachedSecret(SecretStorage::kMasterKey));
    if (!master)
        return std::nullopt;
    return signObject(*master, m_client.userId(), object);
}

// Passes only if the cached master is the trusted one, the device's listed key is the one given,
// and the signatures lead from that master to the device. Anything missing gives false.
bool CrossSigning::isOwnDeviceVerified(const QString &deviceId, const QString &ed25519Key) const
{
    std::optional<UserKeys> ownKeys;
    std::optional<QString> trustedMaster;
    {
        // Copies are taken because verify() locks m_lock itself and must be called with it
        // released.
        std::lock_guard lock(m_lock);
        ownKeys = m_ownKeys;
        trustedMaster = m_trustedMaster;
    }
    if (!ownKeys || !trustedMaster)
        return false;
    // verify() starts from whatever master key the answer contains, so a replaced master with a
    // consistent chain is caught only here.
    if (UserKeys::publicKeyOf(ownKeys->masterKey) != *trustedMaster)
        return false;
    const QJsonObject device = ownKeys->devices.value(deviceId);
    const QString known = device.value(QLatin1String("keys")).toObject().value(QStringLiteral("ed25519:") + deviceId).toString();
    // The signature covers the key the server listed, so it says nothing about a different key
    // under the same device id.
    if (known.isEmpty() || known != ed25519Key)
        return false;
    const UserTrust trust = verify(*ownKeys);
    return trust.devicesSigned.value(deviceId);
}

// Checks signatures within the given keys, but does not say whether their master key is the right
// one; for our own keys isOwnDeviceVerified() compares it.
UserTrust CrossSigning::verify(const UserKeys &keys) const
{
    UserTrust trust;
    const QString master = UserKeys::publicKeyOf(keys.masterKey);
    const QString selfSigning = UserKeys::publicKeyOf(keys.selfSigningKey);
    trust.selfSigningValid = !selfSigning.isEmpty() && signedBy(keys.selfSigningKey, keys.userId, master);
    std::optional<UserKeys> ownKeys;
    std::optional<QString> trustedMaster;
    {
        std::lock_guard lock(m_lock);
        ownKeys = m_ownKeys;
        trustedMaster = m_trustedMaster;
    }
    // For another user the chain runs from our trusted master to our user-signing key to their
    // master key. For our own keys masterSignedByUs keeps its initial value.
    if (ownKeys && keys.userId != ownKeys->userId) {
        const QString ourUserSigning = UserKeys::publicKeyOf(ownKeys->userSigningKey);
        const bool ourUserSigningValid =
            trustedMaster && signedBy(ownKeys->userSigningKey, ownKeys->userId, *trustedMaster);
        trust.masterSignedByUs = ourUserSigningValid && signedBy(keys.masterKey, ownKeys->userId, ourUserSigning);
    }
    // Each device gets an entry. With a valid self-signing key that signed A but not B, A is true
    // and B false; with an invalid one both are false.
    for (auto it = keys.devices.begin(); it != keys.devices.end(); ++it)
        trust.devicesSigned.insert(it.key(), trust.selfSigningValid && signedBy(it.value(), keys.userId, selfSigning));
    return trust;
}

} // namespace quelt::matrix
