#include "CryptoVectors.h"

#include "Ed25519.h"
#include "KeyInputs.h"
#include "NativeKeyStore.h"
#include "SeedList.h"
#include "StdAddress.h"
#include "JsonReadError.h"

#include "Await.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt::walletcore;
using namespace quelt::walletcore::keystore;
using quelt::test::await;
using quelt::test::cryptoVectorTable;

namespace {

QString key(char c) { return QString(64, QLatin1Char(c)); }

KeyStoreEntry entry(const char *signer, char publicKey, char masterKey, qint64 accountId)
{
    return KeyStoreEntry{QString::fromLatin1(signer), QString(), key(publicKey), key(masterKey), accountId};
}

Address address(char c) { return Address(QStringLiteral("0:") + QString(64, QLatin1Char(c))); }

KeyAccount account(const QString &name, char addr, char listedUnder, bool hidden = false, bool external = false)
{
    AssetsList assets;
    assets.name = name;
    assets.tonWallet.address = address(addr);
    assets.tonWallet.publicKey = PublicKey(key(addr)); // the wallet's own key, whoever lists it
    assets.tonWallet.contract = walletTypeOf(WalletTypeMember::everWallet);
    return KeyAccount{assets, PublicKey(key(listedUnder)), external, hidden};
}

// Derived key, master key, derived key of one master form one seed, master
// first, sub keys by account id; a group without the master's own entry
// takes its first entry as master; seeds are named by their metadata or the
// short form of the master key.
TEST(SeedListTest, EntriesGroupIntoSeedsByMasterKey)
{
    const std::vector<KeyStoreEntry> entries = {
        entry(signer_names::derived, 'c', 'a', 2), entry(signer_names::derived, 'a', 'a', 0),
        entry(signer_names::derived, 'b', 'a', 1), entry(signer_names::derived, 'e', 'd', 3),
        entry(signer_names::derived, 'f', 'd', 1), entry(signer_names::encrypted, '9', '9', 0)};
    const std::vector<AccountList> lists = {AccountList(PublicKey(key('b')), {account("Zed", '1', 'b'), account("Amy", '2', 'b')})};
    SeedMetadata named;
    named.name = QStringLiteral("Savings");
    SeedMetadata unnamed;
    unnamed.addType = SeedAddType::create;
    const auto list = SeedList::build(entries, lists, {{PublicKey(key('a')), named}, {PublicKey(key('d')), unnamed}});

    ASSERT_EQ(list.seeds().size(), 3u);
    const Seed &first = list.seeds()[0];
    EXPECT_EQ(first.masterKey.key.publicKey, key('a'));
    ASSERT_EQ(first.subKeys.size(), 2u);
    EXPECT_EQ(first.subKeys[0].key.publicKey, key('b'));
    EXPECT_EQ(first.subKeys[1].key.publicKey, key('c'));
    EXPECT_EQ(first.name(), QStringLiteral("Savings"));
    // Accounts sorted by name; keys without accounts get an empty list.
    EXPECT_EQ(first.subKeys[0].accountList.accounts[0].name(), QStringLiteral("Amy"));
    EXPECT_TRUE(first.masterKey.accountList.accounts.empty());
    EXPECT_EQ(first.masterKey.accountList.publicKey, PublicKey(key('a')));

    const Seed &second = list.seeds()[1];
    EXPECT_EQ(second.masterKey.key.publicKey, key('e')); // no entry of 'd' itself: first entry
    EXPECT_EQ(second.subKeys[0].key.publicKey, key('f'));
    EXPECT_EQ(second.name(), QStringLiteral("eeee...eeee")); // metadata without a name
    EXPECT_EQ(list.seeds()[2].name(), QStringLiteral("9999...9999"));
    EXPECT_TRUE(list.seeds()[2].masterKey.isLegacy());

    std::vector<QString> order;
    for (const auto &k : list.allKeys())
        order.push_back(k.key.publicKey);
    EXPECT_EQ(order, (std::vector<QString>{key('a'), key('b'), key('c'), key('e'), key('f'), key('9')}));
    EXPECT_EQ(list.findSeedKey(PublicKey(key('c')))->key.accountId, 2);
    EXPECT_EQ(list.findSeedByAnyPublicKey(PublicKey(key('f')))->publicKey(), PublicKey(key('e')));
    EXPECT_FALSE(list.findSeedKey(PublicKey(key('7'))));
    EXPECT_EQ(list, SeedList::build(entries, lists, {{PublicKey(key('a')), named}}));
    EXPECT_NE(list, SeedList::build(entries, {}, {{PublicKey(key('a')), named}}));
}

// Hidden and external accounts are found by address, under the first key
// that lists them; hidden ones stay out of the display list; the listing
// key does not make two accounts different.
TEST(SeedListTest, AccountsAreFoundHiddenOrExternal)
{
    const std::vector<KeyStoreEntry> entries = {entry(signer_names::derived, 'a', 'a', 0),
                                                entry(signer_names::derived, 'b', 'a', 1)};
    const std::vector<AccountList> lists = {
        AccountList(PublicKey(key('a')), {account("Own", '1', 'a', true), account("Shared", '5', 'a', false, true)}),
        AccountList(PublicKey(key('b')), {account("Shared", '5', 'b', false, true)}),
    };
    const auto list = SeedList::build(entries, lists, {});
    EXPECT_TRUE(list.allKeys()[0].accountList.displayAccounts().size() == 1);
    EXPECT_EQ(list.allKeys()[0].accountList.accounts.size(), 2u);
    const auto hidden = list.findAccountByAddress(Address(QString::fromStdString(
        StdAddress::parseRaw(("0:" + std::string(64, '1')))->toFriendly())));
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->isHidden);
    const auto shared = list.findAccountByAddress(address('5'));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->publicKey, PublicKey(key('a')));
    EXPECT_EQ(lists[0].accounts[1], lists[1].accounts[0]);
    EXPECT_EQ(KeyAccountBase::fromAccount(lists[0].accounts[1]), KeyAccountBase::fromAccount(lists[1].accounts[0]));
    EXPECT_NE(KeyAccountBase::fromAccount(lists[0].accounts[0]), KeyAccountBase::fromAccount(lists[0].accounts[1]));
    EXPECT_EQ(SeedBase::fromSeed(list.seeds()[0]), (SeedBase{PublicKey(key('a')), QStringLiteral("aaaa...aaaa")}));
    EXPECT_EQ(SeedKeyBase::fromKey(list.allKeys()[1]).key, entries[1]);
    EXPECT_FALSE(list.findAccountByAddress(address('7')));
}

TEST(SeedListTest, SignInputFollowsTheSigner)
{
    const SignInputAuth auth = SignInputAuthPassword{QStringLiteral("secret")};
    const SeedKey encrypted{entry(signer_names::encrypted, 'a', 'a', 0), AccountList::empty(PublicKey(key('a')))};
    EXPECT_EQ(std::get<EncryptedKeyPassword>(encrypted.signInput(auth)),
              (EncryptedKeyPassword{key('a'), explicitPassword(QStringLiteral("secret"))}));
    const SeedKey derived{entry(signer_names::derived, 'b', 'a', 4), AccountList::empty(PublicKey(key('b')))};
    EXPECT_EQ(std::get<DerivedKeyPasswordByAccountId>(derived.signInput(auth)),
              (DerivedKeyPasswordByAccountId{key('a'), 4, explicitPassword(QStringLiteral("secret"))}));
    const SeedKey ledger{entry(signer_names::ledger, 'c', 'c', 0), AccountList::empty(PublicKey(key('c')))};
    try {
        ledger.signInput(auth);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Cannot create sign input for key with type KeySignerType.ledger. SignInputAuth type mismatch.");
    }
}

TEST(SeedListTest, MetadataJsonForm)
{
    SeedMetadata full{QStringLiteral("Main"), 1700000000123, SeedAddType::import};
    EXPECT_EQ(SeedMetadata::fromJson(full.toJson()), full);
    EXPECT_EQ(QJsonDocument(SeedMetadata{}.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"addType":null,"addedAt":null,"name":null})"));
    const auto read = SeedMetadata::fromJson(QJsonDocument::fromJson(R"({"addedAt": 12.9, "addType": "create"})").object());
    EXPECT_EQ(read.addedAt, 12);
    EXPECT_EQ(read.addType, SeedAddType::create);
    EXPECT_FALSE(read.name);
    EXPECT_THROW(SeedMetadata::fromJson(QJsonDocument::fromJson(R"({"addType": "Import"})").object()), keystore::JsonReadError);
    EXPECT_THROW(SeedMetadata::fromJson(QJsonDocument::fromJson(R"({"name": 5})").object()), keystore::JsonReadError);
}

// Against the real key store: signing through the list uses the key's own
// secret, a wrong key fails before the store is asked, and a seed exports
// its phrase through the signer that holds it.
TEST(SeedListTest, OperationsGoThroughTheKeyStore)
{
    MemoryKeyStoreStorage storage;
    NativeKeyStore::Options options;
    options.cost = quelt::crypto::PasswordKdf::minimum();
    auto store = await(NativeKeyStore::create(storage, options));
    const QString phrase = cryptoVectorTable("everDerived").first().toObject().value("phrase").toString();
    const QString legacyPhrase = cryptoVectorTable("legacy").first().toObject().value("phrase").toString();
    const auto derivedInput = DerivedKeyCreateInputImport{std::nullopt, phrase, explicitPassword(QStringLiteral("pw"))};
    await(store->addKey(KeySignerType::derived, QString::fromUtf8(QJsonDocument(derivedInput.toJson()).toJson())));
    const auto legacyInput = EncryptedKeyCreateInput{std::nullopt, legacyPhrase, MnemonicTypeLegacy{},
                                                     explicitPassword(QStringLiteral("pw"))};
    await(store->addKey(KeySignerType::encrypted, QString::fromUtf8(QJsonDocument(legacyInput.toJson()).toJson())));

    const auto entries = store->entries();
    const auto list = SeedList::build({entries.begin(), entries.end()}, {}, {});
    ASSERT_EQ(list.seeds().size(), 2u);
    const SignInputAuth auth = SignInputAuthPassword{QStringLiteral("pw")};
    const QByteArray hash(32, '\x42');
    for (const auto &seed : list.seeds()) {
        const auto signature = QByteArray::fromBase64(
            await(list.sign(*store, hash, seed.publicKey(), auth, std::nullopt)).toLatin1());
        EXPECT_TRUE(quelt::crypto::Ed25519::verify(QByteArray::fromHex(seed.publicKey().publicKey().toLatin1()), hash,
                                                   signature));
        const auto words = await(SeedList::exportSeed(*store, seed, QStringLiteral("pw")));
        EXPECT_EQ(words.join(u' '), seed.masterKey.isLegacy() ? legacyPhrase : phrase);
    }
    EXPECT_THROW(list.sign(*store, hash, PublicKey(key('7')), auth, std::nullopt), std::out_of_range);
}

} // namespace
