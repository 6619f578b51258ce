#include "CryptoVectors.h"

#include "EncryptedData.h"
#include "Ed25519.h"
#include "Hashes.h"
#include "JsonReadError.h"
#include "KeyInputs.h"
#include "KeyStoreError.h"
#include "NativeKeyStore.h"
#include "Signing.h"

#include "Await.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <set>

using namespace quelt::walletcore::keystore;
using quelt::crypto::Ed25519;
using quelt::crypto::Hashes;
using quelt::test::await;
using quelt::test::cryptoVectorTable;

namespace {

QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QByteArray unhex(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// Runs a task to completion and gives the KeyStoreError text it fails with.
template <typename Task>
std::string failureOf(Task &&task)
{
    try {
        await(std::forward<Task>(task));
    } catch (const KeyStoreError &error) {
        return error.what();
    }
    return "<no error>";
}

QJsonObject vector(const char *table, int index = 0)
{
    return cryptoVectorTable(table).at(index).toObject();
}

class NativeKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store = open(); }

    std::unique_ptr<NativeKeyStore> open()
    {
        NativeKeyStore::Options options;
        options.cost = quelt::crypto::PasswordKdf::minimum();
        return await(NativeKeyStore::create(storage, options));
    }

    // A 12-word phrase through the derived signer; answers the entry.
    KeyStoreEntry importDerived(const QString &phrase, const QString &password = "pw")
    {
        const auto input = DerivedKeyCreateInputImport{std::nullopt, phrase, explicitPassword(password)};
        return KeyStoreEntry::fromJson(object(await(store->addKey(KeySignerType::derived, text(input.toJson())))));
    }

    KeyStoreEntry importEncrypted(const QString &phrase, const MnemonicType &type, const QString &password = "pw",
                                  std::optional<QString> name = std::nullopt)
    {
        const auto input = EncryptedKeyCreateInput{name, phrase, type, explicitPassword(password)};
        return KeyStoreEntry::fromJson(object(await(store->addKey(KeySignerType::encrypted, text(input.toJson())))));
    }

    static QString derivedInput(const KeyStoreEntry &entry, const QString &password = "pw")
    {
        return text(DerivedKeyPasswordByAccountId{entry.masterKey, entry.accountId, explicitPassword(password)}.toJson());
    }

    static QString encryptedInput(const KeyStoreEntry &entry, const QString &password = "pw")
    {
        return text(EncryptedKeyPassword{entry.publicKey, explicitPassword(password)}.toJson());
    }

    static std::pair<KeySignerType, QString> signInput(const KeyStoreEntry &entry, const QString &password = "pw")
    {
        if (entry.isLegacy())
            return {KeySignerType::encrypted, encryptedInput(entry, password)};
        return {KeySignerType::derived, derivedInput(entry, password)};
    }

    MemoryKeyStoreStorage storage;
    std::unique_ptr<NativeKeyStore> store;
};

// A storage whose writes wait until the test lets each one finish, and fail
// when told to, as a slow or full disk would.
class GatedStorage : public QObject, public MemoryKeyStoreStorage {
    Q_OBJECT

public:
    QCoro::Task<void> set(QString key, QString value) override
    {
        emit writeStarted();
        const bool fail = co_await qCoro(this, &GatedStorage::writeReleased);
        if (fail)
            throw KeyStoreError("Storage write failed");
        co_await MemoryKeyStoreStorage::set(key, value);
    }

signals:
    void writeStarted();
    void writeReleased(bool fail);
};

} // namespace

TEST_F(NativeKeyStoreTest, TwelveWordPhraseBecomesADerivedKeyOfOtherWallets)
{
    const QJsonObject v = vector("everDerived");
    const KeyStoreEntry entry = importDerived(v.value("phrase").toString());
    EXPECT_EQ(entry.signerName, "DerivedKeySigner");
    EXPECT_EQ(entry.publicKey, v.value("publicKey").toString());
    EXPECT_EQ(entry.masterKey, entry.publicKey);
    EXPECT_EQ(entry.accountId, 0);
    EXPECT_EQ(entry.name, entry.publicKey.left(4) + "..." + entry.publicKey.right(4));
    EXPECT_EQ(store->entries(), QList<KeyStoreEntry>{entry});
    EXPECT_EQ(QJsonDocument::fromJson(store->getEntries().toUtf8()).array(), QJsonArray{entry.toJson()});

    const QString exported = await(store->exportSeed(
        KeySignerType::derived, text(DerivedKeyExportSeedParams{entry.masterKey, explicitPassword("pw")}.toJson())));
    EXPECT_EQ(object(exported), (QJsonObject{{"phrase", v.value("phrase")}}));
    // Keys are matched as hex, whatever the case of the digits.
    const QString upper = await(store->exportSeed(
        KeySignerType::derived,
        text(DerivedKeyExportSeedParams{entry.masterKey.toUpper(), explicitPassword("pw")}.toJson())));
    EXPECT_EQ(upper, exported);
}

TEST_F(NativeKeyStoreTest, TwentyFourWordLegacyPhraseBecomesAnEncryptedKeyOfOtherWallets)
{
    const QJsonObject v = vector("legacy");
    const KeyStoreEntry entry = importEncrypted(v.value("phrase").toString(), MnemonicTypeLegacy{}, "pw", "Savings");
    EXPECT_EQ(entry.signerName, "EncryptedKeySigner");
    EXPECT_TRUE(entry.isLegacy());
    EXPECT_EQ(entry.publicKey, v.value("publicKey").toString());
    EXPECT_EQ(entry.name, "Savings");

    const QString exported = await(store->exportSeed(KeySignerType::encrypted, encryptedInput(entry)));
    EXPECT_EQ(EncryptedKeyExportSeedOutput::fromJson(object(exported)),
              (EncryptedKeyExportSeedOutput{v.value("phrase").toString(), MnemonicTypeLegacy{}}));
    // The derived signer does not hold this key.
    EXPECT_EQ(failureOf(store->exportSeed(KeySignerType::derived,
                                          text(DerivedKeyExportSeedParams{entry.publicKey, explicitPassword("pw")}.toJson()))),
              "Key not found");
}

TEST_F(NativeKeyStoreTest, EncryptedSignerFollowsTheBip39MnemonicType)
{
    const QJsonObject v = vector("everDerived", 1); // account 1 of the first phrase
    ASSERT_EQ(v.value("account").toInt(), 1);
    const MnemonicType type = MnemonicTypeBip39{{1, Bip39Path::ever, Bip39Entropy::bits128}};
    const KeyStoreEntry entry = importEncrypted(v.value("phrase").toString(), type);
    EXPECT_EQ(entry.publicKey, v.value("publicKey").toString());
    const QString exported = await(store->exportSeed(KeySignerType::encrypted, encryptedInput(entry)));
    EXPECT_EQ(EncryptedKeyExportSeedOutput::fromJson(object(exported)).mnemonicType, type);
}

TEST_F(NativeKeyStoreTest, SignaturesVerifyWithLibsodiumOnlyUnderTheirSignatureId)
{
    const QList<KeyStoreEntry> keys = {importDerived(vector("everDerived").value("phrase").toString()),
                                       importEncrypted(vector("legacy").value("phrase").toString(), MnemonicTypeLegacy{})};
    const QByteArray hash = Hashes::sha256("external message");
    for (const KeyStoreEntry &key : keys) {
        SCOPED_TRACE(key.signerName.toStdString());
        const auto [signer, input] = signInput(key);
        const QByteArray publicKey = unhex(key.publicKey);
        for (std::optional<qint32> id : {std::optional<qint32>(), std::optional<qint32>(42), std::optional<qint32>(-239)}) {
            const QByteArray signature =
                QByteArray::fromBase64(await(store->sign(signer, input, hash, id)).toLatin1());
            EXPECT_TRUE(Ed25519::verify(publicKey, Signing::withSignatureId(hash, id), signature));
            const std::optional<qint32> wrong = id ? std::optional<qint32>(*id + 1) : std::optional<qint32>(1);
            EXPECT_FALSE(Ed25519::verify(publicKey, Signing::withSignatureId(hash, wrong), signature));
        }
    }
}

TEST_F(NativeKeyStoreTest, DataSignaturesCarryTheirHashAndParts)
{
    const KeyStoreEntry key = importDerived(vector("everDerived").value("phrase").toString());
    const QByteArray data = R"({"address":"0:00","timestamp":1})";
    const QString base64 = QString::fromLatin1(data.toBase64());

    const SignedData signedData = SignedData::fromJson(
        object(await(store->signData(KeySignerType::derived, base64, derivedInput(key), 42))));
    EXPECT_EQ(signedData.dataHash, QString::fromLatin1(Hashes::sha256(data).toHex()));
    const QByteArray signature = QByteArray::fromBase64(signedData.signature.toLatin1());
    EXPECT_EQ(signedData.signatureHex, QString::fromLatin1(signature.toHex()));
    EXPECT_EQ(signedData.signatureParts.high.mid(2) + signedData.signatureParts.low.mid(2), signedData.signatureHex);
    EXPECT_TRUE(Signing::verifySignature(key.publicKey, signedData.dataHash, signedData.signature, 42));
    EXPECT_FALSE(Signing::verifySignature(key.publicKey, signedData.dataHash, signedData.signature, std::nullopt));

    const SignedDataRaw raw = SignedDataRaw::fromJson(
        object(await(store->signDataRaw(KeySignerType::derived, base64, derivedInput(key), std::nullopt))));
    EXPECT_TRUE(Ed25519::verify(unhex(key.publicKey), data, QByteArray::fromBase64(raw.signature.toLatin1())));

    EXPECT_EQ(failureOf(store->signData(KeySignerType::derived, "not base64!", derivedInput(key), 42)),
              "Invalid base64 data");
}

TEST_F(NativeKeyStoreTest, WrongPasswordUnknownKeyOrSignerFail)
{
    const KeyStoreEntry derived = importDerived(vector("everDerived").value("phrase").toString());
    const KeyStoreEntry legacy = importEncrypted(vector("legacy").value("phrase").toString(), MnemonicTypeLegacy{});
    const QByteArray hash(32, 'h');

    EXPECT_EQ(failureOf(store->sign(KeySignerType::derived, derivedInput(derived, "wrong"), hash, 1)), "Invalid password");
    EXPECT_EQ(failureOf(store->sign(KeySignerType::encrypted, encryptedInput(legacy, "wrong"), hash, 1)),
              "Invalid password");
    EXPECT_EQ(failureOf(store->exportSeed(KeySignerType::encrypted, encryptedInput(legacy, "wrong"))), "Invalid password");

    KeyStoreEntry otherAccount = derived;
    otherAccount.accountId = 1;
    EXPECT_EQ(failureOf(store->sign(KeySignerType::derived, derivedInput(otherAccount), hash, 1)), "Key not found");
    EXPECT_EQ(failureOf(store->sign(KeySignerType::encrypted, encryptedInput(derived), hash, 1)), "Key not found");
    EXPECT_EQ(failureOf(store->sign(KeySignerType::ledger, encryptedInput(legacy), hash, 1)),
              "Ledger app interface is not set");
    // An input of the other signer's shape is a malformed input.
    EXPECT_THROW(await(store->sign(KeySignerType::derived, encryptedInput(legacy), hash, 1)), JsonReadError);
    EXPECT_THROW(await(store->sign(KeySignerType::derived, "{", hash, 1)), JsonReadError);
}

TEST_F(NativeKeyStoreTest, RejectedPhrasesAndDuplicatesLeaveTheStoreUnchanged)
{
    const QString derivedPhrase = vector("everDerived").value("phrase").toString();
    importDerived(derivedPhrase);
    const QString before = storage.values().value("quelt_keystore");

    struct Case {
        KeySignerType signer;
        QString input;
        const char *error;
    };
    const auto derivedInputFor = [](const QString &phrase) {
        return text(DerivedKeyCreateInputImport{std::nullopt, phrase, explicitPassword("pw")}.toJson());
    };
    const auto legacyInputFor = [](const QString &phrase, MnemonicType type = MnemonicTypeLegacy{}) {
        return text(EncryptedKeyCreateInput{std::nullopt, phrase, type, explicitPassword("pw")}.toJson());
    };
    const Case cases[] = {
        {KeySignerType::derived, derivedInputFor(cryptoVectorTable("bip39Invalid").first().toString()),
         "Invalid mnemonic phrase"},
        {KeySignerType::derived, derivedInputFor("draw motion"), "Invalid mnemonic phrase"},
        {KeySignerType::encrypted, legacyInputFor(cryptoVectorTable("legacyInvalid").first().toString()),
         "Invalid mnemonic phrase"},
        // A 12-word phrase is not a 256-bit BIP-39 phrase.
        {KeySignerType::encrypted,
         legacyInputFor(derivedPhrase, MnemonicTypeBip39{{0, Bip39Path::ever, Bip39Entropy::bits256}}),
         "Invalid mnemonic phrase"},
        {KeySignerType::derived, derivedInputFor(derivedPhrase.toUpper()), "Key already exists"},
        {KeySignerType::ledger, derivedInputFor(derivedPhrase), "Ledger app interface is not set"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failureOf(store->addKey(c.signer, c.input)), c.error);
        EXPECT_EQ(store->entries().size(), 1);
        EXPECT_EQ(storage.values().value("quelt_keystore"), before);
    }
}

TEST_F(NativeKeyStoreTest, KeysPersistEncryptedAndReloadFromStorage)
{
    const QJsonObject derivedVector = vector("everDerived");
    const QJsonObject legacyVector = vector("legacy");
    const KeyStoreEntry derived = importDerived(derivedVector.value("phrase").toString());
    const KeyStoreEntry legacy = importEncrypted(legacyVector.value("phrase").toString(), MnemonicTypeLegacy{});

    // Neither a phrase, a word of it, nor a private key reaches the storage.
    const QString stored = storage.values().value("quelt_keystore");
    for (const QString &secret : {derivedVector.value("phrase").toString().split(' ').first(),
                                  legacyVector.value("phrase").toString().split(' ').at(1),
                                  derivedVector.value("secret").toString(), legacyVector.value("secret").toString()})
        EXPECT_FALSE(stored.contains(secret)) << secret.toStdString();

    store = open();
    EXPECT_EQ(store->entries(), (QList<KeyStoreEntry>{derived, legacy}));
    const QByteArray hash(32, 'h');
    const auto [signer, input] = signInput(legacy);
    const QByteArray signature = QByteArray::fromBase64(await(store->sign(signer, input, hash, 5)).toLatin1());
    EXPECT_TRUE(Ed25519::verify(unhex(legacy.publicKey), Signing::withSignatureId(hash, 5), signature));
}

TEST_F(NativeKeyStoreTest, UnreadableStorageFailsTheLoad)
{
    for (const char *stored : {"not json", R"({"version":99,"keys":[]})",
                               R"({"version":1,"keys":[{"signer_name":"Stub","name":"","public_key":"a","master_key":"a","account_id":0}]})"}) {
        await(storage.set("quelt_keystore", stored));
        NativeKeyStore::Options options;
        options.cost = quelt::crypto::PasswordKdf::minimum();
        EXPECT_EQ(failureOf(NativeKeyStore::create(storage, options)), "Stored keystore data is unreadable") << stored;
    }
}

TEST_F(NativeKeyStoreTest, StoredSecretsAreBoundToTheirKeyAndCost)
{
    const KeyStoreEntry first = importDerived(vector("everDerived", 0).value("phrase").toString());
    const KeyStoreEntry second = importDerived(vector("everDerived", 3).value("phrase").toString());
    ASSERT_NE(first.publicKey, second.publicKey);
    const QJsonObject original = object(storage.values().value("quelt_keystore"));
    const QByteArray hash(32, 'h');

    // A sealed secret moved to another key does not open there, even with
    // the right password.
    QJsonObject swapped = original;
    QJsonArray keys = swapped.value("keys").toArray();
    QJsonObject a = keys.at(0).toObject();
    QJsonObject b = keys.at(1).toObject();
    const QJsonValue sealedA = a.value("sealed");
    a.insert("sealed", b.value("sealed"));
    b.insert("sealed", sealedA);
    keys = QJsonArray{a, b};
    swapped.insert("keys", keys);
    await(storage.set("quelt_keystore", text(swapped)));
    store = open();
    EXPECT_EQ(failureOf(store->sign(KeySignerType::derived, derivedInput(first), hash, 1)), "Invalid password");
    EXPECT_EQ(failureOf(store->sign(KeySignerType::derived, derivedInput(second), hash, 1)), "Invalid password");

    // A stored cost far beyond what the program writes is refused instead of
    // making it allocate without bound.
    QJsonObject costly = original;
    keys = costly.value("keys").toArray();
    QJsonObject key = keys.at(0).toObject();
    QJsonObject sealed = key.value("sealed").toObject();
    sealed.insert("mem", QJsonValue(qint64(1) << 40));
    key.insert("sealed", sealed);
    keys.replace(0, key);
    costly.insert("keys", keys);
    await(storage.set("quelt_keystore", text(costly)));
    NativeKeyStore::Options options;
    options.cost = quelt::crypto::PasswordKdf::minimum();
    EXPECT_EQ(failureOf(NativeKeyStore::create(storage, options)), "Stored keystore data is unreadable");
}

TEST_F(NativeKeyStoreTest, FailedWriteKeepsTheFormerState)
{
    const KeyStoreEntry derived = importDerived(vector("everDerived").value("phrase").toString());
    storage.setFailWrites(true);
    const auto input = EncryptedKeyCreateInput{std::nullopt, vector("legacy").value("phrase").toString(),
                                               MnemonicTypeLegacy{}, explicitPassword("pw")};
    EXPECT_EQ(failureOf(store->addKey(KeySignerType::encrypted, text(input.toJson()))), "Failed to save the keystore");
    const auto change = DerivedKeyUpdateParamsChangePassword{derived.masterKey, explicitPassword("pw"), explicitPassword("new")};
    EXPECT_EQ(failureOf(store->updateKey(KeySignerType::derived, text(change.toJson()))), "Failed to save the keystore");
    storage.setFailWrites(false);

    EXPECT_EQ(store->entries(), QList<KeyStoreEntry>{derived});
    const QByteArray hash(32, 'h');
    EXPECT_NO_THROW(await(store->sign(KeySignerType::derived, derivedInput(derived, "pw"), hash, 1)));
}

TEST_F(NativeKeyStoreTest, PasswordChangeReachesDerivedAndLegacySeeds)
{
    const QList<KeyStoreEntry> keys = {importDerived(vector("everDerived").value("phrase").toString(), "old"),
                                       importEncrypted(vector("legacy").value("phrase").toString(), MnemonicTypeLegacy{}, "old")};
    const QByteArray hash(32, 'h');
    for (const KeyStoreEntry &key : keys) {
        SCOPED_TRACE(key.signerName.toStdString());
        const auto change = [&](const QString &from, const QString &to) {
            return store->updateKey(KeySignerType::derived,
                                    text(DerivedKeyUpdateParamsChangePassword{key.masterKey, explicitPassword(from),
                                                                              explicitPassword(to)}
                                             .toJson()));
        };
        EXPECT_EQ(failureOf(change("wrong", "new")), "Invalid password");
        await(change("old", "new"));
        const auto [signer, oldInput] = signInput(key, "old");
        EXPECT_EQ(failureOf(store->sign(signer, oldInput, hash, std::nullopt)), "Invalid password");
        const auto [sameSigner, newInput] = signInput(key, "new");
        EXPECT_NO_THROW(await(store->sign(sameSigner, newInput, hash, std::nullopt)));
    }
    // The encrypted signer changes the keys it holds, and only those; the
    // hardware signer refuses.
    const auto changeThrough = [&](KeySignerType signer, const KeyStoreEntry &key, const QString &from,
                                   const QString &to) {
        return store->updateKey(
            signer, text(DerivedKeyUpdateParamsChangePassword{key.masterKey, explicitPassword(from), explicitPassword(to)}
                             .toJson()));
    };
    await(changeThrough(KeySignerType::encrypted, keys.last(), "new", "newer"));
    const auto [legacySigner, newerInput] = signInput(keys.last(), "newer");
    EXPECT_NO_THROW(await(store->sign(legacySigner, newerInput, hash, std::nullopt)));
    EXPECT_EQ(failureOf(changeThrough(KeySignerType::encrypted, keys.first(), "new", "x")), "Key not found");
    EXPECT_EQ(failureOf(changeThrough(KeySignerType::ledger, keys.last(), "newer", "x")),
              "Ledger app interface is not set");
    // The new password survives a reload.
    store = open();
    const auto [signer, input] = signInput(keys.first(), "new");
    EXPECT_NO_THROW(await(store->sign(signer, input, hash, std::nullopt)));
}

TEST_F(NativeKeyStoreTest, EncryptionBetweenKeysOpensOnlyForTheRecipient)
{
    const KeyStoreEntry alice = importDerived(vector("everDerived").value("phrase").toString());
    const KeyStoreEntry bob = importEncrypted(vector("legacy").value("phrase").toString(), MnemonicTypeLegacy{});
    const QString data = QString::fromLatin1(QByteArray("meet at noon").toBase64());

    const QJsonArray encrypted = QJsonDocument::fromJson(
        await(store->encrypt(KeySignerType::derived, data, derivedInput(alice), "ChaCha20Poly1305",
                                      {bob.publicKey, alice.publicKey}))
            .toUtf8()).array();
    ASSERT_EQ(encrypted.size(), 2);
    const EncryptedData forBob = EncryptedData::fromJson(encrypted.at(0).toObject());
    const EncryptedData forAlice = EncryptedData::fromJson(encrypted.at(1).toObject());
    EXPECT_EQ(forBob.sourcePublicKey, alice.publicKey);
    EXPECT_EQ(forBob.recipientPublicKey, bob.publicKey);
    EXPECT_NE(forBob.nonce, forAlice.nonce);

    const auto decryptAs = [&](const KeyStoreEntry &key, const EncryptedData &message) {
        const auto [signer, input] = signInput(key);
        return store->decrypt(signer, text(message.toJson()), input);
    };
    EXPECT_EQ(await(decryptAs(bob, forBob)), data);
    EXPECT_EQ(await(decryptAs(alice, forAlice)), data);
    EXPECT_EQ(failureOf(decryptAs(bob, forAlice)), "The data is not addressed to this key");

    EncryptedData tampered = forBob;
    QByteArray sealed = QByteArray::fromBase64(tampered.data.toLatin1());
    sealed[0] = char(sealed[0] ^ 1);
    tampered.data = QString::fromLatin1(sealed.toBase64());
    EXPECT_EQ(failureOf(decryptAs(bob, tampered)), "Failed to decrypt data");
    EncryptedData forged = forBob;
    forged.sourcePublicKey = bob.publicKey;
    EXPECT_EQ(failureOf(decryptAs(bob, forged)), "Failed to decrypt data");

    EXPECT_EQ(failureOf(store->encrypt(KeySignerType::derived, data, derivedInput(alice), "AES", {bob.publicKey})),
              "Unsupported algorithm");
    EXPECT_EQ(failureOf(store->encrypt(KeySignerType::derived, data, derivedInput(alice), "ChaCha20Poly1305", {"abcd"})),
              "Invalid public key");
}

TEST_F(NativeKeyStoreTest, DecryptsWhatAnIndependentPeerEncrypted)
{
    for (const auto &entry : cryptoVectorTable("keyEncryption")) {
        const QJsonObject v = entry.toObject();
        const QString phrase = v.value("recipientPhrase").toString();
        const KeyStoreEntry key = phrase.split(' ').size() == 24 ? importEncrypted(phrase, MnemonicTypeLegacy{})
                                                                 : importDerived(phrase);
        ASSERT_EQ(key.publicKey, v.value("recipientPublicKey").toString());
        const EncryptedData message{EncryptionAlgorithm::chaCha20Poly1305, v.value("senderPublicKey").toString(),
                                    key.publicKey, v.value("sealed").toString(), v.value("nonce").toString()};
        const auto [signer, input] = signInput(key);
        EXPECT_EQ(await(store->decrypt(signer, text(message.toJson()), input)), v.value("data").toString());
    }
}

TEST_F(NativeKeyStoreTest, ClearStoreRemovesEveryKey)
{
    importDerived(vector("everDerived").value("phrase").toString());
    await(store->clearStore());
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->getEntries(), "[]");
    EXPECT_FALSE(storage.values().contains("quelt_keystore"));
    EXPECT_TRUE(open()->entries().isEmpty());
}

TEST(NativeKeyStoreConcurrencyTest, AFailedWriteNeverUndoesAnotherChange)
{
    GatedStorage storage;
    NativeKeyStore::Options options;
    options.cost = quelt::crypto::PasswordKdf::minimum();
    auto store = await(NativeKeyStore::create(storage, options));
    const auto input = [](const QString &phrase) {
        return text(DerivedKeyCreateInputImport{std::nullopt, phrase, explicitPassword("pw")}.toJson());
    };

    // Two imports in flight at once; the first write to start fails.
    QSignalSpy started(&storage, &GatedStorage::writeStarted);
    std::optional<std::string> firstOutcome;
    std::optional<std::string> secondOutcome;
    auto run = [&store](QString json, std::optional<std::string> &outcome) -> QCoro::Task<> {
        try {
            co_await store->addKey(KeySignerType::derived, json);
            outcome = "ok";
        } catch (const KeyStoreError &error) {
            outcome = error.what();
        }
    };
    auto first = run(input(vector("everDerived", 0).value("phrase").toString()), firstOutcome);
    auto second = run(input(vector("everDerived", 3).value("phrase").toString()), secondOutcome);

    // The write may already have started before we begin waiting for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started.isEmpty(); }, 10000));
    EXPECT_EQ(started.count(), 1) << "a second write started while the first was pending";
    emit storage.writeReleased(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 2; }, 10000));
    emit storage.writeReleased(false);
    await(std::move(first));
    await(std::move(second));

    const std::set<std::optional<std::string>> outcomes{firstOutcome, secondOutcome};
    EXPECT_EQ(outcomes, (std::set<std::optional<std::string>>{"ok", "Failed to save the keystore"}));
    // What the keystore lists is what it stored.
    ASSERT_EQ(store->entries().size(), 1);
    const auto reloaded = await(NativeKeyStore::create(storage, options));
    EXPECT_EQ(reloaded->entries(), store->entries());
}

#include "NativeKeyStoreTest.moc"
