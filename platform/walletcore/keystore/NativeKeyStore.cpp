#include "NativeKeyStore.h"

#include "Aead.h"
#include "Bip39.h"
#include "EncryptedData.h"
#include "Ed25519.h"
#include "Hashes.h"
#include "JsonReadError.h"
#include "KeyInputs.h"
#include "KeyStoreError.h"
#include "Mnemonic.h"
#include "OffThread.h"
#include "Random.h"
#include "Signing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

namespace quelt::walletcore::keystore {

using namespace quelt::crypto;

namespace {

constexpr int kFormatVersion = 1;
constexpr std::uint8_t kPayloadVersion = 1;

QString toText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString toText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Ties a sealed secret to the key that owns it.
QByteArray associatedData(const QString &signerName, const QString &publicKey)
{
    return QByteArrayLiteral("quelt-keystore:") + signerName.toLatin1() + ':' + publicKey.toLatin1();
}

// The sealed plaintext: a version byte, the length of the secret, the
// secret (the Ed25519 seed of an encrypted key, the BIP-39 seed of a
// derived master key) and the phrase as UTF-8.
SecureBytes packPayload(const SecureBytes &secret, const QStringList &words)
{
    SecureBytes payload;
    const char header[2] = {char(kPayloadVersion), char(secret.size())};
    payload.append(QByteArrayView(header, 2));
    payload.append(secret.view());
    QString phrase = words.join(QLatin1Char(' '));
    const SecureBytes phraseBytes = SecureBytes::fromUtf8(phrase);
    wipe(phrase);
    payload.append(phraseBytes.view());
    return payload;
}

struct NewKey {
    QString publicKey;
    SealedSecret sealed;
};

struct Payload {
    SecureBytes secret;
    QString phrase;
};

Payload unpackPayload(const SecureBytes &payload)
{
    if (payload.size() < 2 || payload.data()[0] != kPayloadVersion || payload.size() < 2u + payload.data()[1])
        throw KeyStoreError("Stored key is unreadable");
    const std::size_t secretSize = payload.data()[1];
    Payload result;
    result.secret = payload.mid(2, secretSize);
    const SecureBytes phrase = payload.mid(2 + secretSize, payload.size() - 2 - secretSize);
    result.phrase = QString::fromUtf8(phrase.view());
    return result;
}

SecureBytes openOrFail(const SealedSecret &sealed, const QString &password, const QByteArray &aad)
{
    auto plain = sealed.open(password, aad);
    if (!plain)
        throw InvalidPasswordError();
    return std::move(*plain);
}

QByteArray decodeBase64(const QString &text, const char *what)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw KeyStoreError(std::string("Invalid base64 ") + what);
    return *decoded;
}

QByteArray decodePublicKey(const QString &text)
{
    const QByteArray key = QByteArray::fromHex(text.toLatin1());
    if (key.size() != 32 || key.toHex() != text.toLower().toLatin1())
        throw KeyStoreError("Invalid public key");
    return key;
}

QJsonObject parseObject(const QString &input)
{
    return json::object(json::parse(input), QStringLiteral("input"));
}

// No hardware wallet is attached to this keystore: the hardware signer is
// known but refuses every request.
KeyStoreError unsupportedSigner(KeySignerType signer)
{
    if (signer == KeySignerType::ledger)
        return KeyStoreError("Ledger app interface is not set");
    return KeyStoreError("Invalid signer");
}

// Built outside the signing coroutine: GCC 12 has freed a coroutine parameter
// twice when a lambda in the body copied it.
template <typename Key>
auto signingWork(Key key, QByteArray bytes)
{
    return [key = std::move(key), bytes = std::move(bytes)]() { return Ed25519::sign(key.edSeed().view(), bytes); };
}

} // namespace

// Everything a worker thread needs to reach the Ed25519 seed of one key.
struct NativeKeyStore::SigningKey {
    SealedSecret sealed;
    QByteArray aad;
    KeySignerType kind = KeySignerType::encrypted;
    qint64 accountId = 0;
    QString publicKey;
    QString password;

    SecureBytes edSeed() const
    {
        const Payload payload = unpackPayload(openOrFail(sealed, password, aad));
        if (kind == KeySignerType::encrypted)
            return payload.secret.clone();
        return Mnemonic::accountSecret(payload.secret.view(), Bip39Path::ever, accountId);
    }
};

NativeKeyStore::NativeKeyStore(IKeyStoreStorage &storage, Options options)
    : m_storage(storage)
    , m_options(std::move(options))
{
}

QCoro::Task<std::unique_ptr<NativeKeyStore>> NativeKeyStore::create(IKeyStoreStorage &storage, Options options)
{
    std::unique_ptr<NativeKeyStore> store(new NativeKeyStore(storage, std::move(options)));
    co_await store->load();
    co_return store;
}

QCoro::Task<std::unique_ptr<NativeKeyStore>> NativeKeyStore::create(IKeyStoreStorage &storage)
{
    return create(storage, Options{});
}

QList<KeyStoreEntry> NativeKeyStore::entries() const
{
    QList<KeyStoreEntry> result;
    result.reserve(m_keys.size());
    for (const auto &key : m_keys)
        result.append(key.entry);
    return result;
}

QString NativeKeyStore::getEntries() const
{
    QJsonArray array;
    for (const auto &key : m_keys)
        array.append(key.entry.toJson());
    return toText(array);
}

QCoro::Task<void> NativeKeyStore::load()
{
    const std::optional<QString> stored = co_await m_storage.get(m_options.storageKey);
    m_keys.clear();
    if (!stored)
        co_return;
    try {
        const QJsonObject root = json::object(json::parse(*stored), QStringLiteral("keystore"));
        if (json::requireInteger(root, QStringLiteral("version")) != kFormatVersion)
            throw JsonReadError(QStringLiteral("version"), QStringLiteral("unknown version"));
        QList<StoredKey> keys;
        for (const QJsonValue &value : root.value(QStringLiteral("keys")).toArray()) {
            const QJsonObject object = json::object(value, QStringLiteral("keys"));
            StoredKey key;
            key.entry = KeyStoreEntry::fromJson(object);
            key.entry.signerType(); // an unknown signer makes the data unreadable
            if (object.contains(QStringLiteral("mnemonic_type")))
                key.mnemonicType = mnemonicTypeFromJson(json::requireObject(object, QStringLiteral("mnemonic_type")));
            if (object.contains(QStringLiteral("sealed")))
                key.sealed = SealedSecret::fromJson(json::requireObject(object, QStringLiteral("sealed")));
            keys.append(std::move(key));
        }
        m_keys = std::move(keys);
    } catch (const std::exception &) {
        throw KeyStoreError("Stored keystore data is unreadable");
    }
}

QString NativeKeyStore::serialize() const
{
    QJsonArray keys;
    for (const auto &key : m_keys) {
        QJsonObject object = key.entry.toJson();
        if (key.mnemonicType)
            object.insert(QStringLiteral("mnemonic_type"), toJson(*key.mnemonicType));
        if (key.sealed)
            object.insert(QStringLiteral("sealed"), key.sealed->toJson());
        keys.append(object);
    }
    return toText(QJsonObject{{QStringLiteral("version"), kFormatVersion}, {QStringLiteral("keys"), keys}});
}

QCoro::Task<void> NativeKeyStore::persist(QList<StoredKey> previous)
{
    bool failed = false;
    try {
        co_await m_storage.set(m_options.storageKey, serialize());
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // The keystore keeps matching what is stored.
        m_keys = std::move(previous);
        throw KeyStoreWriteError();
    }
}

QString NativeKeyStore::defaultName(const QString &publicKey) const
{
    return publicKey.left(4) + QStringLiteral("...") + publicKey.right(4);
}

const NativeKeyStore::StoredKey *NativeKeyStore::findSealed(KeySignerType signer, const QString &publicKey) const
{
    for (const auto &key : m_keys)
        if (key.sealed && key.entry.signerType() == signer && key.entry.publicKey == publicKey)
            return &key;
    return nullptr;
}

NativeKeyStore::SigningKey NativeKeyStore::signingKeyFor(KeySignerType signer, const QString &input) const
{
    const QJsonObject json = parseObject(input);
    SigningKey key;
    key.kind = signer;
    if (signer == KeySignerType::encrypted) {
        const auto parsed = EncryptedKeyPassword::fromJson(json);
        const StoredKey *stored = findSealed(signer, parsed.publicKey.toLower());
        if (!stored)
            throw KeyStoreError("Key not found");
        key.sealed = *stored->sealed;
        key.publicKey = stored->entry.publicKey;
        key.password = passwordText(parsed.password);
    } else if (signer == KeySignerType::derived) {
        const auto parsed = DerivedKeyPasswordByAccountId::fromJson(json);
        const QString masterKey = parsed.masterKey.toLower();
        const StoredKey *master = findSealed(signer, masterKey);
        const auto account = std::find_if(m_keys.begin(), m_keys.end(), [&](const StoredKey &stored) {
            return stored.entry.signerType() == signer && stored.entry.masterKey == masterKey
                && stored.entry.accountId == parsed.accountId;
        });
        if (!master || account == m_keys.end())
            throw KeyStoreError("Key not found");
        key.sealed = *master->sealed;
        key.publicKey = account->entry.publicKey;
        key.accountId = parsed.accountId;
        key.password = passwordText(parsed.password);
        key.aad = associatedData(master->entry.signerName, master->entry.publicKey);
        return key;
    } else {
        throw unsupportedSigner(signer);
    }
    key.aad = associatedData(signerName(signer), key.publicKey);
    return key;
}

QCoro::Task<QString> NativeKeyStore::addKey(KeySignerType signer, QString input)
{
    const QJsonObject json = parseObject(input);
    std::optional<QString> name;
    QStringList words;
    QString password;
    std::optional<MnemonicType> mnemonicType;

    if (signer == KeySignerType::encrypted) {
        auto parsed = EncryptedKeyCreateInput::fromJson(json);
        name = parsed.name;
        words = Bip39::splitPhrase(parsed.phrase);
        password = passwordText(parsed.password);
        mnemonicType = parsed.mnemonicType;
        wipe(parsed.phrase);
    } else if (signer == KeySignerType::derived) {
        auto parsed = DerivedKeyCreateInputImport::fromJson(json);
        name = parsed.keyName;
        words = Bip39::splitPhrase(parsed.phrase);
        password = passwordText(parsed.password);
        wipe(parsed.phrase);
    } else {
        throw unsupportedSigner(signer);
    }

    const QString signerText = signerName(signer);
    const auto cost = m_options.cost;
    auto work = [words, password, mnemonicType, signerText, cost]() mutable {
        // The worker's copies of the phrase and the password are zeroed
        // when it is done, whatever the outcome.
        const auto wipeInputs = qScopeGuard([&] {
            for (QString &word : words)
                wipe(word);
            wipe(password);
        });
        SecureBytes secret;
        SecureBytes edSeed;
        if (mnemonicType) {
            edSeed = Mnemonic::deriveSecret(words, *mnemonicType);
            secret = edSeed.clone();
        } else {
            if (!Bip39::isValid(words))
                throw InvalidPhraseError();
            secret = Mnemonic::bip39Seed(words);
            edSeed = Mnemonic::accountSecret(secret.view(), Bip39Path::ever, 0);
        }
        NewKey created;
        created.publicKey = hex(Ed25519::publicKey(edSeed.view()));
        const SecureBytes payload = packPayload(secret, words);
        created.sealed = SealedSecret::seal(password, payload, associatedData(signerText, created.publicKey), cost);
        return created;
    };
    const auto wipeInputs = qScopeGuard([&] {
        for (QString &word : words)
            wipe(word);
        wipe(password);
    });
    NewKey created = co_await offThread(std::move(work));

    co_await m_writeLock.acquire();
    const auto unlock = qScopeGuard([this] { m_writeLock.release(); });
    for (const auto &existing : m_keys)
        if (existing.entry.publicKey == created.publicKey)
            throw KeyExistsError(created.publicKey);

    StoredKey key;
    key.entry.signerName = signerText;
    key.entry.name = name ? *name : defaultName(created.publicKey);
    key.entry.publicKey = created.publicKey;
    key.entry.masterKey = created.publicKey;
    key.entry.accountId = 0;
    key.mnemonicType = mnemonicType;
    key.sealed = created.sealed;
    QList<StoredKey> previous = m_keys;
    m_keys.append(key);
    co_await persist(std::move(previous));
    co_return toText(key.entry.toJson());
}

QCoro::Task<void> NativeKeyStore::updateKey(KeySignerType signer, QString input)
{
    if (signer == KeySignerType::ledger)
        throw unsupportedSigner(signer);
    const auto parsed = DerivedKeyUpdateParamsChangePassword::fromJson(parseObject(input));
    const QString masterKey = parsed.masterKey.toLower();
    const StoredKey *stored = nullptr;
    for (const auto &key : m_keys)
        if (key.sealed && key.entry.publicKey == masterKey)
            stored = &key;
    // The derived signer changes the password of any seed, so that a legacy
    // seed can follow the chat password too; the encrypted signer changes
    // only the keys it holds.
    if (!stored || (signer == KeySignerType::encrypted && stored->entry.signerType() != KeySignerType::encrypted))
        throw KeyStoreError("Key not found");

    const SealedSecret sealed = *stored->sealed;
    const QByteArray aad = associatedData(stored->entry.signerName, stored->entry.publicKey);
    const QString oldPassword = passwordText(parsed.oldPassword);
    const QString newPassword = passwordText(parsed.newPassword);
    const auto cost = m_options.cost;
    auto work = [sealed, aad, oldPassword, newPassword, cost]() {
        const SecureBytes payload = openOrFail(sealed, oldPassword, aad);
        return SealedSecret::seal(newPassword, payload, aad, cost);
    };
    SealedSecret resealed = co_await offThread(std::move(work));

    co_await m_writeLock.acquire();
    const auto unlock = qScopeGuard([this] { m_writeLock.release(); });
    const QList<StoredKey> previous = m_keys;
    auto it = std::find_if(m_keys.begin(), m_keys.end(),
                           [&](const StoredKey &key) { return key.sealed && key.entry.publicKey == masterKey; });
    if (it == m_keys.end())
        throw KeyStoreError("Key not found");
    it->sealed = std::move(resealed);
    co_await persist(previous);
}

QCoro::Task<QString> NativeKeyStore::exportSeed(KeySignerType signer, QString input)
{
    const QJsonObject json = parseObject(input);
    QString publicKey;
    QString password;
    if (signer == KeySignerType::encrypted) {
        const auto parsed = EncryptedKeyPassword::fromJson(json);
        publicKey = parsed.publicKey;
        password = passwordText(parsed.password);
    } else if (signer == KeySignerType::derived) {
        const auto parsed = DerivedKeyExportSeedParams::fromJson(json);
        publicKey = parsed.masterKey;
        password = passwordText(parsed.password);
    } else {
        throw unsupportedSigner(signer);
    }
    const StoredKey *stored = findSealed(signer, publicKey.toLower());
    // The derived signer changes the password of any seed, so that a legacy
    // seed can follow the chat password too; the encrypted signer changes
    // only the keys it holds.
    if (!stored || (signer == KeySignerType::encrypted && stored->entry.signerType() != KeySignerType::encrypted))
        throw KeyStoreError("Key not found");

    const SealedSecret sealed = *stored->sealed;
    const QByteArray aad = associatedData(stored->entry.signerName, stored->entry.publicKey);
    const std::optional<MnemonicType> mnemonicType = stored->mnemonicType;
    auto work = [sealed, aad, password]() { return unpackPayload(openOrFail(sealed, password, aad)).phrase; };
    QString phrase = co_await offThread(std::move(work));
    QString answer = signer == KeySignerType::encrypted
        ? toText(EncryptedKeyExportSeedOutput{phrase, mnemonicType.value_or(MnemonicTypeLegacy{})}.toJson())
        : toText(DerivedKeyExportOutput{phrase}.toJson());
    wipe(phrase);
    co_return answer;
}

QCoro::Task<QByteArray> NativeKeyStore::signBytes(KeySignerType signer, QString input, QByteArray bytes)
{
    const SigningKey key = signingKeyFor(signer, input);
    auto work = signingWork(key, bytes);
    QByteArray signature = co_await offThread(std::move(work));
    co_return signature;
}

QCoro::Task<QString> NativeKeyStore::sign(KeySignerType signer, QString input, QByteArray data,
                                          std::optional<qint32> signatureId)
{
    const QByteArray signature = co_await signBytes(signer, input, Signing::withSignatureId(data, signatureId));
    co_return QString::fromLatin1(signature.toBase64());
}

QCoro::Task<QString> NativeKeyStore::signData(KeySignerType signer, QString dataBase64, QString input,
                                              std::optional<qint32> signatureId)
{
    const QByteArray hash = Hashes::sha256(decodeBase64(dataBase64, "data"));
    const QByteArray signature = co_await signBytes(signer, input, Signing::withSignatureId(hash, signatureId));
    co_return toText(Signing::signedData(hash, signature).toJson());
}

QCoro::Task<QString> NativeKeyStore::signDataRaw(KeySignerType signer, QString dataBase64, QString input,
                                                 std::optional<qint32> signatureId)
{
    const QByteArray data = decodeBase64(dataBase64, "data");
    const QByteArray signature = co_await signBytes(signer, input, Signing::withSignatureId(data, signatureId));
    co_return toText(Signing::signedDataRaw(signature).toJson());
}

QCoro::Task<QString> NativeKeyStore::encrypt(KeySignerType signer, QString dataBase64, QString input,
                                             QString algorithm, QStringList recipientPublicKeys)
{
    if (!encryptionAlgorithmFromName(algorithm))
        throw KeyStoreError("Unsupported algorithm");
    const QByteArray data = decodeBase64(dataBase64, "data");
    QList<QByteArray> recipients;
    for (const QString &recipient : recipientPublicKeys)
        recipients.append(decodePublicKey(recipient));
    const SigningKey key = signingKeyFor(signer, input);

    auto work = [key, data, recipients]() {
        const SecureBytes ownSecret = X25519::secretKeyFromEd25519(key.edSeed().view());
        QList<EncryptedData> result;
        for (const QByteArray &recipient : recipients) {
            // The X25519 shared secret of the two keys is the ChaCha20-Poly1305
            // key; a fresh random nonce makes every message distinct.
            const SecureBytes shared =
                X25519::sharedSecret(ownSecret.view(), X25519::publicKeyFromEd25519(recipient));
            const SecureBytes nonce = randomBytes(ChaCha20Poly1305::NonceSize);
            const QByteArray sealed = ChaCha20Poly1305::encrypt(shared.view(), nonce.view(), data);
            result.append({EncryptionAlgorithm::chaCha20Poly1305, key.publicKey, hex(recipient),
                           QString::fromLatin1(sealed.toBase64()), QString::fromLatin1(nonce.toByteArray().toBase64())});
        }
        return result;
    };
    const QList<EncryptedData> encrypted = co_await offThread(std::move(work));
    QJsonArray array;
    for (const auto &item : encrypted)
        array.append(item.toJson());
    co_return toText(array);
}

QCoro::Task<QString> NativeKeyStore::decrypt(KeySignerType signer, QString encryptedData, QString input)
{
    const EncryptedData message = EncryptedData::fromJson(parseObject(encryptedData));
    const SigningKey key = signingKeyFor(signer, input);
    if (message.recipientPublicKey.toLower() != key.publicKey)
        throw KeyStoreError("The data is not addressed to this key");
    const QByteArray source = decodePublicKey(message.sourcePublicKey);
    const QByteArray ciphertext = decodeBase64(message.data, "data");
    const QByteArray nonce = decodeBase64(message.nonce, "nonce");
    if (nonce.size() != qsizetype(ChaCha20Poly1305::NonceSize))
        throw KeyStoreError("Invalid nonce");

    auto work = [key, source, ciphertext, nonce]() {
        const SecureBytes ownSecret = X25519::secretKeyFromEd25519(key.edSeed().view());
        const SecureBytes shared = X25519::sharedSecret(ownSecret.view(), X25519::publicKeyFromEd25519(source));
        const auto plain = ChaCha20Poly1305::decrypt(shared.view(), nonce, ciphertext);
        if (!plain)
            throw KeyStoreError("Failed to decrypt data");
        return QString::fromLatin1(plain->toByteArray().toBase64());
    };
    QString plain = co_await offThread(std::move(work));
    co_return plain;
}

QCoro::Task<void> NativeKeyStore::clearStore()
{
    co_await m_writeLock.acquire();
    const auto unlock = qScopeGuard([this] { m_writeLock.release(); });
    co_await m_storage.remove(m_options.storageKey);
    m_keys.clear();
}

} // namespace quelt::walletcore::keystore
