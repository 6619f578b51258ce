// Seed and account operations on the real keystore and accounts storage
// with the in-memory stores: which signer a phrase lands with, what a new
// seed stores (metadata, its first account) on a live or disposed network,
// password changes of legacy and derived seeds, the seed list built over
// the real entries signing verifiably, and account removal of local,
// hidden and external accounts.
#include "AccountRepositoryImpl.h"
#include "KestromCore.h"
#include "KestromStorageRepository.h"
#include "SeedKeyRepositoryImpl.h"

#include <WalletCoreError.h>
#include <keystore/KeyStoreError.h>
#include <keystore/Signing.h>

#include "Await.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;
using walletcore::Address;
using walletcore::AssetsList;
using walletcore::PublicKey;
using walletcore::WalletType;
using namespace walletcore::keystore;
namespace Member = walletcore::WalletTypeMember;

const QString kDerivedPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
const QString kDerivedPublicKey = QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca");
const QString kLegacyPhrase = QStringLiteral("piece book spider fish doll liberty ripple truth feel below remind divide "
                                             "effort sound alley recycle dose collect isolate chef oak eagle harsh join");
const QString kLegacyPublicKey = QStringLiteral("3abd657960a6ef8408bb3c597ada90877a043ddb0691f54991f3a3c088faa22f");
// A key that is not in the keystore: the owner of an external wallet.
const PublicKey kForeignKey(QString(64, u'5'));
constexpr qint64 kNow = 1'765'000'000'000;

class TestNetwork final : public ICurrentNetwork {
public:
    bool disposed = false;
    WalletType defaultType = walletcore::walletTypeOf(Member::everWallet);

    bool isTransportDisposed() const override { return disposed; }
    QString networkGroup() const override { return QStringLiteral("mainnet"); }
    WalletType defaultWalletType() const override { return defaultType; }
    QString defaultAccountName(const WalletType &walletType) const override
    {
        return QStringLiteral("Default ") + walletType.type();
    }
};

std::string failureOf(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &error) {
        return error.what();
    }
    return "<no error>";
}

class SeedAndAccountOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NativeKeyStore::Options options;
        options.cost = crypto::PasswordKdf::minimum();
        keyStore = await(KeyStore::create(bridge, options));
        accountsStorage = await(AccountsStorage::create(bridge, core));
        storage = std::make_unique<KestromStorageRepository>(store);
        await(storage->init());
        accounts = std::make_unique<AccountRepositoryImpl>(*accountsStorage, *storage, *keyStore, network);
        seeds = std::make_unique<SeedKeyRepositoryImpl>(*keyStore, *storage, *accounts, network, [] { return kNow; });
    }

    KeyStoreEntry entryOf(const PublicKey &publicKey) const
    {
        for (const KeyStoreEntry &entry : keyStore->keys().value())
            if (entry.publicKey == publicKey.publicKey())
                return entry;
        throw std::out_of_range("no such key");
    }

    std::vector<AssetsList> storedAccounts() const { return accountsStorage->accounts().value(); }

    // The seed list as the hub builds it from these sources: every account
    // under its own key unless a key lists it as external.
    SeedList seedList() const
    {
        const auto external = storage->externalAccounts().value_or(ExternalAccountsMap{});
        const auto hidden = await(storage->readHiddenAccounts());
        std::map<PublicKey, std::vector<KeyAccount>> byKey;
        for (const AssetsList &account : storedAccounts()) {
            const bool isHidden = std::find(hidden.begin(), hidden.end(), account.address()) != hidden.end();
            bool listed = false;
            for (const auto &[key, addresses] : external)
                if (std::find(addresses.begin(), addresses.end(), account.address()) != addresses.end()) {
                    byKey[key].push_back(KeyAccount{account, key, true, isHidden});
                    listed = true;
                }
            if (!listed)
                byKey[account.tonWallet.publicKey].push_back(
                    KeyAccount{account, account.tonWallet.publicKey, false, isHidden});
        }
        std::vector<AccountList> lists;
        for (auto &[key, list] : byKey)
            lists.emplace_back(key, list);
        std::vector<std::pair<PublicKey, SeedMetadata>> metadata;
        for (const auto &[key, meta] : storage->seedMeta().value_or(SeedMetaMap{}))
            metadata.emplace_back(key, meta);
        return SeedList::build(keyStore->keys().value(), lists, metadata);
    }

    // Lists `addresses` as external accounts of `key`, as the app does when
    // the user adds a wallet that another key controls.
    void listExternal(const PublicKey &key, const std::vector<Address> &addresses)
    {
        QString json = QStringLiteral("[");
        for (const Address &address : addresses)
            json += (json.size() > 1 ? QStringLiteral(",\"") : QStringLiteral("\"")) + address.toRaw() + u'"';
        await(store.set(KestromStorageRepository::kExternalAccountsDomain, key.publicKey(), json + u']'));
        await(storage->init());
    }

    MemoryKeyStoreStorage bridge;
    MemoryKeyValueStore store;
    KestromCore core;
    TestNetwork network;
    std::unique_ptr<KeyStore> keyStore;
    std::unique_ptr<AccountsStorage> accountsStorage;
    std::unique_ptr<KestromStorageRepository> storage;
    std::unique_ptr<AccountRepositoryImpl> accounts;
    std::unique_ptr<SeedKeyRepositoryImpl> seeds;
};

TEST_F(SeedAndAccountOperationsTest, APhraseLandsWithItsSignerMetadataAndDefaultAccount)
{
    struct Case {
        QString phrase;
        QString name;
        QString publicKey;
        const char *signerName;
    };
    const Case cases[] = {
        {kLegacyPhrase, QStringLiteral("Old savings"), kLegacyPublicKey, signer_names::encrypted},
        {kDerivedPhrase, QString(), kDerivedPublicKey, signer_names::derived},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signerName);
        const PublicKey key = await(seeds->addSeed(c.name, QStringLiteral("pw"), c.phrase.split(u' ')));
        EXPECT_EQ(key.publicKey(), c.publicKey);
        const KeyStoreEntry entry = entryOf(key);
        EXPECT_EQ(entry.signerName, QString::fromLatin1(c.signerName));
        EXPECT_EQ(await(seeds->exportSeed(entry.isLegacy(), key, QStringLiteral("pw"))), c.phrase.split(u' '));

        const SeedMetadata metadata = storage->seedMeta()->at(key);
        EXPECT_EQ(metadata.name, c.name.isEmpty() ? std::nullopt : std::optional<QString>(c.name));
        EXPECT_EQ(metadata.addedAt, kNow);
        EXPECT_EQ(metadata.addType, SeedAddType::create);

        const std::vector<AssetsList> stored = storedAccounts();
        const auto mine = std::find_if(stored.begin(), stored.end(),
                                       [&](const AssetsList &a) { return a.tonWallet.publicKey == key; });
        ASSERT_NE(mine, stored.end());
        EXPECT_EQ(mine->name, QStringLiteral("Default everWallet"));
        EXPECT_EQ(mine->tonWallet.contract, network.defaultType);
        EXPECT_EQ(mine->address().workchain(), 0);
    }
    // The seed without a name shows the short form of its key.
    const auto seed = seedList().findSeedByAnyPublicKey(PublicKey(kDerivedPublicKey));
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->name(), QStringLiteral("7ef3...a2ca"));
    EXPECT_EQ(seedList().findSeedByAnyPublicKey(PublicKey(kLegacyPublicKey))->name(), QStringLiteral("Old savings"));
}

TEST_F(SeedAndAccountOperationsTest, WithoutAUsableDefaultAccountTheKeyAndMetadataStayAlone)
{
    network.disposed = true;
    const PublicKey first = await(seeds->addSeed(QString(), QStringLiteral("pw"), kDerivedPhrase.split(u' ')));
    EXPECT_TRUE(storage->seedMeta()->contains(first));
    EXPECT_TRUE(storedAccounts().empty());

    // A network whose default wallet kind the program does not carry.
    network.disposed = false;
    network.defaultType = walletcore::walletTypeOf(Member::highloadWalletV2);
    EXPECT_THROW(await(seeds->addSeed(QString(), QStringLiteral("pw"), kLegacyPhrase.split(u' '))),
                 walletcore::NotSupported);
    EXPECT_NO_THROW(entryOf(PublicKey(kLegacyPublicKey)));
    EXPECT_TRUE(storage->seedMeta()->contains(PublicKey(kLegacyPublicKey)));
    EXPECT_TRUE(storedAccounts().empty());
    EXPECT_EQ(seedList().seeds().size(), 2u);

    // A phrase the keystore rejects stores nothing.
    EXPECT_THROW(await(seeds->addSeed(QString(), QStringLiteral("pw"), QStringList{"draw", "motion"})), KeyStoreError);
    EXPECT_EQ(storage->seedMeta()->size(), 2u);
}

TEST_F(SeedAndAccountOperationsTest, PasswordChangeOfLegacyAndDerivedSeedsRetiresTheOldPassword)
{
    for (const QString &phrase : {kLegacyPhrase, kDerivedPhrase}) {
        const PublicKey key = await(seeds->addSeed(QString(), QStringLiteral("old ✓"), phrase.split(u' ')));
        const bool legacy = entryOf(key).isLegacy();
        SCOPED_TRACE(legacy ? "legacy" : "derived");
        EXPECT_EQ(failureOf(seeds->changeSeedPassword(QStringLiteral("new"), QStringLiteral("wrong"), key)),
                  "Invalid password");
        await(seeds->changeSeedPassword(QStringLiteral("new"), QStringLiteral("old ✓"), key));
        EXPECT_THROW(await(seeds->exportSeed(legacy, key, QStringLiteral("old ✓"))), KeyStoreError);
        EXPECT_EQ(await(seeds->exportSeed(legacy, key, QStringLiteral("new"))), phrase.split(u' '));
        const SeedKey seedKey = *seedList().findSeedKey(key);
        const QByteArray hash(32, 'h');
        EXPECT_THROW(await(seeds->sign(hash, seedKey.signInput(SignInputAuthPassword{QStringLiteral("old ✓")}), 1)),
                     KeyStoreError);
    }
}

TEST_F(SeedAndAccountOperationsTest, TheSeedListOverRealEntriesSignsVerifiably)
{
    await(seeds->addSeed(QString(), QStringLiteral("pw"), kDerivedPhrase.split(u' ')));
    await(seeds->addSeed(QString(), QStringLiteral("pw"), kLegacyPhrase.split(u' ')));
    const SeedList list = seedList();
    ASSERT_EQ(list.seeds().size(), 2u);
    const QByteArray hash = QByteArray(32, '\x5a');
    for (const QString &publicKey : {kDerivedPublicKey, kLegacyPublicKey}) {
        SCOPED_TRACE(publicKey.toStdString());
        const QString signature = await(list.sign(keyStore->native(), hash, PublicKey(publicKey),
                                                  SignInputAuthPassword{QStringLiteral("pw")}, 2000));
        EXPECT_TRUE(Signing::verifySignature(publicKey, QString::fromLatin1(hash.toHex()), signature, 2000));
    }
    EXPECT_THROW(await(list.sign(keyStore->native(), hash, kForeignKey, SignInputAuthPassword{QStringLiteral("pw")},
                                 std::nullopt)),
                 std::out_of_range);
}

TEST_F(SeedAndAccountOperationsTest, RemovingAccountsTakesOnlyWhatNoOtherListingKeeps)
{
    const PublicKey own = await(seeds->addSeed(QString(), QStringLiteral("pw"), kDerivedPhrase.split(u' ')));
    const PublicKey other = await(seeds->addSeed(QString(), QStringLiteral("pw"), kLegacyPhrase.split(u' ')));
    const Address ownWallet = storedAccounts().at(0).address();
    const Address otherWallet = storedAccounts().at(1).address();
    const Address hiddenLocal = await(accounts->addAccount(
        AccountToAdd{QStringLiteral("Hidden"), own, walletcore::walletTypeOf(Member::walletV4R2), 0, std::nullopt}));
    const Address sharedExternal = await(accounts->addAccount(
        AccountToAdd{QStringLiteral("Shared"), kForeignKey, walletcore::walletTypeOf(Member::everWallet), 0, std::nullopt}));
    const Address soleExternal = await(accounts->addAccount(
        AccountToAdd{QStringLiteral("Sole"), kForeignKey, walletcore::walletTypeOf(Member::walletV5R1), 0, std::nullopt}));
    listExternal(own, {sharedExternal, soleExternal, ownWallet});
    listExternal(other, {sharedExternal});
    await(storage->hideAccounts({hiddenLocal}));

    const SeedList list = seedList();
    const auto accountsOf = [&](const PublicKey &key) { return list.findSeedKey(key)->accountList.accounts; };
    std::vector<KeyAccount> toRemove;
    for (const KeyAccount &account : accountsOf(own))
        if (account.address() == sharedExternal || account.address() == soleExternal
            || account.address() == ownWallet || account.address() == hiddenLocal)
            toRemove.push_back(account);
    ASSERT_EQ(toRemove.size(), 4u);
    await(accounts->removeAccounts(toRemove));

    std::vector<Address> stored;
    for (const AssetsList &account : storedAccounts())
        stored.push_back(account.address());
    // Still listed by the other key; and the wallet of one of the user's
    // own keys loses only its external listing.
    EXPECT_EQ(stored, (std::vector<Address>{ownWallet, otherWallet, sharedExternal}));
    EXPECT_TRUE(await(storage->readHiddenAccounts()).empty()) << "the hidden mark goes with the account";
    const auto external = await(storage->readExternalAccounts());
    EXPECT_TRUE(!external.contains(own) || external.at(own).empty());
    EXPECT_EQ(external.at(other), std::vector<Address>{sharedExternal});
    EXPECT_EQ(seedList().findAccountByAddress(sharedExternal)->publicKey, other);
}

TEST_F(SeedAndAccountOperationsTest, TokensGoUnderTheCurrentNetworkGroup)
{
    const PublicKey key = await(seeds->addSeed(QString(), QStringLiteral("pw"), kDerivedPhrase.split(u' ')));
    const Address wallet = storedAccounts().front().address();
    const Address root(QStringLiteral("0:") + QString(64, u'e'));
    const AssetsList updated = await(accounts->addTokenWallet(wallet, root));
    ASSERT_EQ(updated.additionalAssets.size(), 1u);
    EXPECT_EQ(updated.additionalAssets[0].first, QStringLiteral("mainnet"));
    EXPECT_TRUE(await(accounts->removeTokenWallet(wallet, root)).additionalAssets[0].second.tokenWallets.empty());
    EXPECT_EQ(seedList().findSeedKey(key)->accountList.accounts.size(), 1u);
}

TEST_F(SeedAndAccountOperationsTest, PhrasesOfAnyShapeFailCleanlyAndAnyPasswordWorks)
{
    const QStringList twelve = kDerivedPhrase.split(u' ');
    const QStringList badPhrases[] = {
        {},
        {QString()},
        {QStringLiteral("draw")},
        twelve.mid(0, 11),
        twelve + QStringList{QStringLiteral("draw")},
        kLegacyPhrase.split(u' ') + QStringList{QStringLiteral("join")},
        QStringList(twelve).replaceInStrings(QStringLiteral("motion"), QStringLiteral("mötion")),
        QStringList(twelve).replaceInStrings(QStringLiteral("draw"), QStringLiteral("💥")),
        QStringList(24, QStringLiteral("abandon")),
        QStringList(1000, QStringLiteral("draw")),
    };
    for (const QStringList &phrase : badPhrases) {
        SCOPED_TRACE(phrase.size());
        EXPECT_THROW(await(seeds->addSeed(QStringLiteral("x"), QStringLiteral("pw"), phrase)), KeyStoreError);
    }
    EXPECT_TRUE(keyStore->keys()->empty());
    EXPECT_TRUE(storage->seedMeta()->empty());
    EXPECT_TRUE(storedAccounts().empty());

    for (const QString &password : {QString(), QStringLiteral("\"quoted\" \\ {json}"), QStringLiteral("пароль 密码 🔑"),
                                    QString(4096, u'p')}) {
        SCOPED_TRACE(password.size());
        const PublicKey key = await(seeds->addSeed(QString(), password, twelve));
        EXPECT_EQ(await(seeds->exportSeed(false, key, password)), twelve);
        EXPECT_THROW(await(seeds->exportSeed(false, key, password + u'x')), KeyStoreError);
        await(keyStore->clearStore());
        await(accountsStorage->clear());
    }
}

QMutex g_logMutex;
QStringList g_log;

void captureLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker lock(&g_logMutex);
    g_log << QString::fromLatin1(context.category ? context.category : "") + u' ' + message;
}

TEST_F(SeedAndAccountOperationsTest, NoPasswordOrPhraseReachesTheLog)
{
    const QString password = QStringLiteral("correct horse battery staple ✓");
    const QString wrong = QStringLiteral("tr0ub4dor&3");
    QLoggingCategory::setFilterRules(QStringLiteral("quelt.*=true"));
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });

    for (const QString &phrase : {kDerivedPhrase, kLegacyPhrase}) {
        const PublicKey key = await(seeds->addSeed(QStringLiteral("Mine"), password, phrase.split(u' ')));
        const bool legacy = entryOf(key).isLegacy();
        EXPECT_ANY_THROW(await(seeds->exportSeed(legacy, key, wrong)));
        EXPECT_ANY_THROW(await(seeds->changeSeedPassword(password, wrong, key)));
        const SeedKey seedKey = *seedList().findSeedKey(key);
        EXPECT_ANY_THROW(await(seeds->sign(QByteArray(32, 'h'), seedKey.signInput(SignInputAuthPassword{wrong}), 1)));
        await(seeds->changeSeedPassword(wrong, password, key));
        EXPECT_EQ(await(seeds->exportSeed(legacy, key, wrong)), phrase.split(u' '));
    }
    EXPECT_ANY_THROW(await(seeds->addSeed(QString(), password, kDerivedPhrase.split(u' '))));

    const QString log = g_log.join(u'\n');
    // The failures were logged, with their inputs in printed form.
    EXPECT_TRUE(log.contains(QStringLiteral("exportSeed failed for"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("password: <redacted>")));
    for (const QString &secret : {password, wrong, QStringLiteral("tr0ub4dor"), QStringLiteral("horse battery")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    for (const QString &phrase : {kDerivedPhrase, kLegacyPhrase}) {
        const QStringList words = phrase.split(u' ');
        // No two neighbouring words of a phrase, in any separator.
        for (qsizetype i = 0; i + 1 < words.size(); ++i) {
            const QRegularExpression pair(QStringLiteral("\\b%1\\W{1,4}%2\\b").arg(words[i], words[i + 1]));
            EXPECT_FALSE(pair.match(log).hasMatch()) << words[i].toStdString() << " " << words[i + 1].toStdString();
        }
    }
}

TEST(KeyInputLogFormTest, PrintsKeysShortAndSecretsMasked)
{
    const Password password = explicitPassword(QStringLiteral("hunter2"));
    const QString master = kDerivedPublicKey;
    const std::pair<QString, QString> cases[] = {
        {describeForLog(CreateKeyInput(EncryptedKeyCreateInput{std::nullopt, kLegacyPhrase, MnemonicTypeLegacy{}, password})),
         QStringLiteral("EncryptedKeyCreateInput(name: null, phrase: <redacted>, mnemonicType: legacy, password: <redacted>)")},
        {describeForLog(CreateKeyInput(DerivedKeyCreateInputImport{QStringLiteral("Main"), kDerivedPhrase, password})),
         QStringLiteral("DerivedKeyCreateInput.import(keyName: Main, phrase: <redacted>, password: <redacted>)")},
        {describeForLog(UpdateKeyInput(DerivedKeyUpdateParamsChangePassword{master, password, password})),
         QStringLiteral("DerivedKeyUpdateParams.changePassword(masterKey: 7ef3...a2ca, oldPassword: <redacted>, "
                        "newPassword: <redacted>)")},
        {describeForLog(ExportKeyInput(DerivedKeyExportSeedParams{master, password})),
         QStringLiteral("DerivedKeyExportSeedParams(masterKey: 7ef3...a2ca, password: <redacted>)")},
        {describeForLog(SignInput(EncryptedKeyPassword{master, password})),
         QStringLiteral("EncryptedKeyPassword(publicKey: 7ef3...a2ca, password: <redacted>)")},
        {describeForLog(SignInput(DerivedKeyPasswordByAccountId{master, 3, password})),
         QStringLiteral("DerivedKeyPassword.byAccountId(masterKey: 7ef3...a2ca, accountId: 3, password: <redacted>)")},
    };
    for (const auto &[printed, expected] : cases)
        EXPECT_EQ(printed, expected);
}

} // namespace
} // namespace quelt::kestrom
