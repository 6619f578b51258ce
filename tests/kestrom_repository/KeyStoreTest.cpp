// The keystore as the wallet layer sees it: each phrase length lands with
// its signer and comes back through it, the key list is published once per
// change and never for a failed one, a legacy seed changes its password
// through its own signer, and signatures verify against the keys the
// published derivations give for the same phrases.
#include "KeyStore.h"

#include <keystore/KeyStoreError.h>
#include <keystore/Signing.h>

#include "Await.h"

#include <gtest/gtest.h>

#include <thread>

namespace quelt::kestrom {
namespace {

using namespace walletcore::keystore;
using quelt::test::await;
using walletcore::PublicKey;

// Phrases with the public keys independent implementations derive from
// them: BIP-39 at m/44'/396'/0'/0/0, and the legacy 24-word derivation.
const QString kDerivedPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
const QString kDerivedPublicKey = QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca");
const QString kLegacyPhrase = QStringLiteral("piece book spider fish doll liberty ripple truth feel below remind divide "
                                             "effort sound alley recycle dose collect isolate chef oak eagle harsh join");
const QString kLegacyPublicKey = QStringLiteral("3abd657960a6ef8408bb3c597ada90877a043ddb0691f54991f3a3c088faa22f");

template <typename Task>
std::string failureOf(Task &&task)
{
    try {
        await(std::forward<Task>(task));
    } catch (const std::exception &error) {
        return error.what();
    }
    return "<no error>";
}

CreateKeyInput createInput(const QString &phrase, const QString &password)
{
    if (phrase.split(u' ').size() == 24)
        return EncryptedKeyCreateInput{std::nullopt, phrase, MnemonicTypeLegacy{}, explicitPassword(password)};
    return DerivedKeyCreateInputImport{std::nullopt, phrase, explicitPassword(password)};
}

ExportKeyInput exportInput(const KeyStoreEntry &entry, const QString &password)
{
    if (entry.isLegacy())
        return EncryptedKeyPassword{entry.publicKey, explicitPassword(password)};
    return DerivedKeyExportSeedParams{entry.masterKey, explicitPassword(password)};
}

SignInput signInput(const KeyStoreEntry &entry, const QString &password)
{
    if (entry.isLegacy())
        return EncryptedKeyPassword{entry.publicKey, explicitPassword(password)};
    return DerivedKeyPasswordByAccountId{entry.masterKey, entry.accountId, explicitPassword(password)};
}

UpdateKeyInput changePassword(const KeyStoreEntry &entry, const QString &from, const QString &to)
{
    return DerivedKeyUpdateParamsChangePassword{entry.masterKey, explicitPassword(from), explicitPassword(to)};
}

QString phraseOf(const ExportKeyOutput &output)
{
    return std::visit([](const auto &o) { return o.phrase; }, output);
}

class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store = open(); }

    std::unique_ptr<KeyStore> open()
    {
        NativeKeyStore::Options options;
        options.cost = crypto::PasswordKdf::minimum();
        return await(KeyStore::create(storage, options));
    }

    KeyStoreEntry entryOf(const PublicKey &publicKey) const
    {
        for (const KeyStoreEntry &entry : store->keys().value())
            if (entry.publicKey == publicKey.publicKey())
                return entry;
        throw std::out_of_range("no such key");
    }

    MemoryKeyStoreStorage storage;
    std::unique_ptr<KeyStore> store;
};

TEST_F(KeyStoreTest, EachPhraseLengthLandsWithItsSignerAndExportsThroughIt)
{
    struct Case {
        QString phrase;
        QString publicKey;
        QString signerName;
        bool legacy;
    };
    const Case cases[] = {
        {kDerivedPhrase, kDerivedPublicKey, QString::fromLatin1(signer_names::derived), false},
        {kLegacyPhrase, kLegacyPublicKey, QString::fromLatin1(signer_names::encrypted), true},
    };
    ASSERT_TRUE(store->keys().has_value());
    EXPECT_TRUE(store->keys()->empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signerName.toStdString());
        int published = 0;
        QObject context;
        store->keysStream().subscribe(&context, [&](const auto &) { ++published; });

        const PublicKey publicKey = await(store->addKey(createInput(c.phrase, QStringLiteral("pässwörd ✓"))));
        EXPECT_EQ(publicKey.publicKey(), c.publicKey);
        EXPECT_EQ(published, 1);
        const KeyStoreEntry entry = entryOf(publicKey);
        EXPECT_EQ(entry.signerName, c.signerName);
        EXPECT_EQ(entry.isLegacy(), c.legacy);

        const ExportKeyOutput output = await(store->exportSeed(exportInput(entry, QStringLiteral("pässwörd ✓"))));
        EXPECT_EQ(std::holds_alternative<EncryptedKeyExportSeedOutput>(output), c.legacy);
        EXPECT_EQ(phraseOf(output), c.phrase);
        EXPECT_EQ(published, 1) << "an export changes no key";
    }
    EXPECT_EQ(store->getEntries(), store->keys().value());

    // The keys survive a reopen over the same storage, in the order added.
    store = open();
    ASSERT_EQ(store->keys()->size(), 2u);
    EXPECT_EQ(store->keys()->at(0).publicKey, kDerivedPublicKey);
    EXPECT_EQ(store->keys()->at(1).publicKey, kLegacyPublicKey);
}

TEST_F(KeyStoreTest, SignaturesVerifyAgainstThePublishedKeysWithAndWithoutSignatureId)
{
    const QByteArray hash = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    for (const QString &phrase : {kDerivedPhrase, kLegacyPhrase}) {
        const KeyStoreEntry entry = entryOf(await(store->addKey(createInput(phrase, QStringLiteral("pw")))));
        for (const std::optional<qint32> signatureId : {std::optional<qint32>{}, std::optional<qint32>{42}}) {
            SCOPED_TRACE(entry.signerName.toStdString() + " id " + std::to_string(signatureId.value_or(-1)));
            const QString signature = await(store->sign(signInput(entry, QStringLiteral("pw")), hash, signatureId));
            const QString hashHex = QString::fromLatin1(hash.toHex());
            EXPECT_TRUE(Signing::verifySignature(entry.publicKey, hashHex, signature, signatureId));
            // A signature under one id is worth nothing under another.
            EXPECT_FALSE(Signing::verifySignature(entry.publicKey, hashHex, signature,
                                                  signatureId ? std::nullopt : std::optional<qint32>{42}));
        }
        const SignedData data =
            await(store->signData(QStringLiteral("aGVsbG8="), signInput(entry, QStringLiteral("pw")), 42));
        EXPECT_TRUE(Signing::verifySignature(entry.publicKey, data.dataHash, data.signature, 42));
        const SignedDataRaw raw =
            await(store->signDataRaw(QStringLiteral("aGVsbG8="), signInput(entry, QStringLiteral("pw")), std::nullopt));
        EXPECT_EQ(raw.signatureHex.size(), 128);
    }
}

TEST_F(KeyStoreTest, WrongPasswordFailsWithTheCoresErrorAndChangesNothing)
{
    const KeyStoreEntry derived = entryOf(await(store->addKey(createInput(kDerivedPhrase, QStringLiteral("pw")))));
    const KeyStoreEntry legacy = entryOf(await(store->addKey(createInput(kLegacyPhrase, QStringLiteral("pw")))));
    const QByteArray hash(32, 'h');
    int published = 0;
    QObject context;
    store->keysStream().subscribe(&context, [&](const auto &) { ++published; });
    for (const KeyStoreEntry &entry : {derived, legacy}) {
        SCOPED_TRACE(entry.signerName.toStdString());
        EXPECT_EQ(failureOf(store->exportSeed(exportInput(entry, QStringLiteral("wrong")))), "Invalid password");
        EXPECT_EQ(failureOf(store->sign(signInput(entry, QStringLiteral("wrong")), hash, std::nullopt)),
                  "Invalid password");
        EXPECT_EQ(failureOf(store->updateKey(changePassword(entry, QStringLiteral("wrong"), QStringLiteral("new")))),
                  "Invalid password");
    }
    // A phrase the keystore rejects adds nothing and publishes nothing.
    EXPECT_EQ(failureOf(store->addKey(createInput(QStringLiteral("draw motion"), QStringLiteral("pw")))),
              "Invalid mnemonic phrase");
    EXPECT_EQ(failureOf(store->addKey(createInput(kDerivedPhrase, QStringLiteral("pw")))), "Key already exists");
    // Adding a wallet tells these apart: a phrase to correct, and a key to
    // go on with, named by the error.
    EXPECT_THROW(await(store->addKey(createInput(QStringLiteral("draw motion"), QStringLiteral("pw")))),
                 walletcore::keystore::InvalidPhraseError);
    try {
        await(store->addKey(createInput(kDerivedPhrase, QStringLiteral("other"))));
        ADD_FAILURE() << "the same phrase went in twice";
    } catch (const walletcore::keystore::KeyExistsError &error) {
        EXPECT_EQ(error.publicKey(), derived.publicKey);
    }
    EXPECT_EQ(published, 0);
    EXPECT_EQ(store->keys()->size(), 2u);
}

TEST_F(KeyStoreTest, PasswordChangeOfDerivedAndLegacySeedsRetiresTheOldPassword)
{
    const QByteArray hash(32, 'h');
    for (const QString &phrase : {kDerivedPhrase, kLegacyPhrase}) {
        const KeyStoreEntry entry = entryOf(await(store->addKey(createInput(phrase, QStringLiteral("old")))));
        SCOPED_TRACE(entry.signerName.toStdString());
        int published = 0;
        QObject context;
        store->keysStream().subscribe(&context, [&](const auto &) { ++published; });

        await(store->updateKey(changePassword(entry, QStringLiteral("old"), QStringLiteral("new"))));
        EXPECT_EQ(published, 1);
        EXPECT_EQ(failureOf(store->sign(signInput(entry, QStringLiteral("old")), hash, std::nullopt)),
                  "Invalid password");
        EXPECT_NO_THROW(await(store->sign(signInput(entry, QStringLiteral("new")), hash, std::nullopt)));
        EXPECT_EQ(phraseOf(await(store->exportSeed(exportInput(entry, QStringLiteral("new"))))), phrase);
    }
    // The new passwords are what the storage keeps.
    store = open();
    EXPECT_NO_THROW(
        await(store->sign(signInput(entryOf(PublicKey(kLegacyPublicKey)), QStringLiteral("new")), hash, 7)));
}

TEST_F(KeyStoreTest, EncryptionOpensForTheRecipientKeyOnly)
{
    const KeyStoreEntry sender = entryOf(await(store->addKey(createInput(kDerivedPhrase, QStringLiteral("pw")))));
    const KeyStoreEntry recipient = entryOf(await(store->addKey(createInput(kLegacyPhrase, QStringLiteral("pw")))));
    const QString plain = QStringLiteral("c2VjcmV0IG5vdGU="); // "secret note"
    const std::vector<EncryptedData> sealed =
        await(store->encrypt(EncryptionAlgorithm::chaCha20Poly1305, plain, signInput(sender, QStringLiteral("pw")),
                             {PublicKey(recipient.publicKey)}));
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_EQ(sealed[0].sourcePublicKey, sender.publicKey);
    EXPECT_EQ(sealed[0].recipientPublicKey, recipient.publicKey);
    EXPECT_EQ(await(store->decrypt(sealed[0], signInput(recipient, QStringLiteral("pw")))), plain);
    EXPECT_NE(failureOf(store->decrypt(sealed[0], signInput(sender, QStringLiteral("pw")))), "<no error>");
}

TEST_F(KeyStoreTest, ACallFromAnotherThreadIsRefused)
{
    await(store->addKey(createInput(kDerivedPhrase, QStringLiteral("pw"))));
    std::string error;
    std::thread other([&] {
        try {
            store->getEntries();
        } catch (const std::logic_error &e) {
            error = e.what();
        }
    });
    other.join();
    EXPECT_EQ(error, "The keystore was called from a thread that does not own it");
    EXPECT_EQ(store->getEntries().size(), 1u);
}

TEST_F(KeyStoreTest, ClearPublishesTheEmptyListAndDisposeEndsTheStore)
{
    await(store->addKey(createInput(kDerivedPhrase, QStringLiteral("pw"))));
    await(store->clearStore());
    ASSERT_TRUE(store->keys().has_value());
    EXPECT_TRUE(store->keys()->empty());
    EXPECT_TRUE(open()->keys()->empty()) << "the storage is empty too";

    store->dispose();
    EXPECT_TRUE(store->keysStream().isClosed());
    EXPECT_THROW(await(store->addKey(createInput(kDerivedPhrase, QStringLiteral("pw")))), std::logic_error);
}

} // namespace
} // namespace quelt::kestrom
