// The accounts storage: requests in their JSON form, addresses computed for
// the wallet kinds the program carries and refused for the others, one
// published list per change (none for a failed one), token lists kept per
// network group, changes made at once that all land, and the stored list
// surviving a reopen in the same JSON.
#include "AccountsStorage.h"

#include "KestromCore.h"

#include <StdAddress.h>
#include <WalletCoreError.h>
#include <keystore/KeyStoreError.h>

#include "Await.h"

#include <QCoroTimer>

#include <set>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;
using walletcore::Address;
using walletcore::AssetsList;
using walletcore::Json;
using walletcore::MultisigType;
using walletcore::PublicKey;
using walletcore::WalletType;
namespace Member = walletcore::WalletTypeMember;

const PublicKey kKey(QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca"));
const Address kRootA(QStringLiteral("0:") + QString(64, u'a'));
const Address kRootB(QStringLiteral("0:") + QString(64, u'b'));

// Every write waits one turn of the event loop, as a store on a worker
// would, so that changes started together overlap.
class SlowStorage final : public walletcore::keystore::MemoryKeyStoreStorage {
public:
    QCoro::Task<void> set(QString key, QString value) override
    {
        co_await QCoro::sleepFor(0ms);
        co_await MemoryKeyStoreStorage::set(key, value);
    }
};

AccountToAdd request(const QString &name, const WalletType &contract, int workchain = 0)
{
    return AccountToAdd{name, kKey, contract, workchain, std::nullopt};
}

class AccountsStorageTest : public ::testing::Test {
protected:
    void SetUp() override { accounts = open(); }
    std::unique_ptr<AccountsStorage> open() { return await(AccountsStorage::create(storage, core)); }

    const AssetsList &only() const
    {
        EXPECT_EQ(accounts->accounts()->size(), 1u);
        return accounts->accounts()->front();
    }

    SlowStorage storage;
    KestromCore core;
    std::unique_ptr<AccountsStorage> accounts;
};

TEST(AccountToAddTest, WritesItsFieldsWithANullExplicitAddress)
{
    const Json json = request(QStringLiteral("Multisig"), walletcore::multisigWalletType(MultisigType::multisig2_1), -1)
                          .toJson();
    AccountToAdd external = request(QStringLiteral("Multisig"), walletcore::multisigWalletType(MultisigType::multisig2_1), -1);
    external.explicitAddress = Address(QStringLiteral("-1:") + QString(64, u'f'));
    EXPECT_EQ(external.toJson()["explicitAddress"], "-1:" + std::string(64, 'f'));
    EXPECT_EQ(external, request(QStringLiteral("Multisig"), walletcore::multisigWalletType(MultisigType::multisig2_1), -1));
    // Compared as JSON values: the order of keys means nothing.
    EXPECT_EQ(nlohmann::json::parse(json.dump()),
              nlohmann::json::parse(
                  R"({"name":"Multisig","publicKey":"7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca",)"
                  R"("contract":{"type":"multisig","data":"Multisig2_1"},"workchain":-1,"explicitAddress":null})"));
}

TEST_F(AccountsStorageTest, CarriedWalletKindsGetAnAddressOthersAreRefusedUnwritten)
{
    struct Case {
        const char *label;
        WalletType contract;
        bool supported;
    };
    const Case cases[] = {
        {"everWallet", walletcore::walletTypeOf(Member::everWallet), true},
        {"walletV3R1", walletcore::walletTypeOf(Member::walletV3R1), true},
        {"walletV3R2", walletcore::walletTypeOf(Member::walletV3R2), true},
        {"walletV4R1", walletcore::walletTypeOf(Member::walletV4R1), true},
        {"walletV4R2", walletcore::walletTypeOf(Member::walletV4R2), true},
        {"walletV5R1", walletcore::walletTypeOf(Member::walletV5R1), true},
        {"SafeMultisig", walletcore::multisigWalletType(MultisigType::safeMultisigWallet), true},
        {"SetcodeMultisig", walletcore::multisigWalletType(MultisigType::setcodeMultisigWallet), true},
        {"walletV3", walletcore::walletTypeOf(Member::walletV3), false},
        {"highloadWalletV2", walletcore::walletTypeOf(Member::highloadWalletV2), false},
        {"Multisig2", walletcore::multisigWalletType(MultisigType::multisig2), false},
        {"SurfWallet", walletcore::multisigWalletType(MultisigType::surfWallet), false},
    };
    std::set<QString> addresses;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = accounts->accounts().value();
        int published = 0;
        QObject context;
        accounts->accountsStream().subscribe(&context, [&](const auto &) { ++published; });
        if (!c.supported) {
            EXPECT_THROW(await(accounts->addAccount(request(QString::fromLatin1(c.label), c.contract))),
                         walletcore::NotSupported);
            EXPECT_EQ(published, 0);
            EXPECT_EQ(accounts->accounts().value(), before);
            continue;
        }
        const Address address = await(accounts->addAccount(request(QString::fromLatin1(c.label), c.contract)));
        EXPECT_EQ(published, 1);
        EXPECT_EQ(address.workchain(), 0);
        EXPECT_TRUE(addresses.insert(address.toRaw()).second) << "each kind has its own address";
        const AssetsList &added = accounts->accounts()->back();
        EXPECT_EQ(added.name, QString::fromLatin1(c.label));
        EXPECT_EQ(added.address(), address);
        EXPECT_EQ(added.tonWallet.publicKey, kKey);
        EXPECT_EQ(added.tonWallet.contract, c.contract);
        // The same request again names an existing account.
        EXPECT_THROW(await(accounts->addAccount(request(QStringLiteral("again"), c.contract))),
                     walletcore::keystore::KeyStoreError);
        EXPECT_EQ(published, 1);
    }
    // An existing wallet added by its address is stored as it is, of a kind
    // the program carries or not; a text that is no address is refused.
    for (const WalletType &contract : {walletcore::walletTypeOf(Member::highloadWalletV2),
                                       walletcore::multisigWalletType(MultisigType::multisig2)}) {
        AccountToAdd external = request(QStringLiteral("External"), contract);
        const QString raw = QStringLiteral("-1:") + QString(64, contract.index() == Member::multisig ? u'd' : u'e');
        external.explicitAddress = Address(raw);
        EXPECT_EQ(await(accounts->addAccount(external)).toRaw(), raw);
        EXPECT_EQ(accounts->accounts()->back().tonWallet.contract, contract);
        EXPECT_EQ(accounts->accounts()->back().tonWallet.workchain(), -1);
    }
    AccountToAdd broken = request(QStringLiteral("Broken"), walletcore::walletTypeOf(Member::everWallet));
    broken.explicitAddress = Address(QStringLiteral("not an address"));
    EXPECT_ANY_THROW(await(accounts->addAccount(broken)));

    // A wallet of another workchain is another account.
    const Address master =
        await(accounts->addAccount(request(QStringLiteral("master"), walletcore::walletTypeOf(Member::everWallet), -1)));
    EXPECT_EQ(master.workchain(), -1);
}

TEST_F(AccountsStorageTest, EachChangePublishesOnceBeforeItCompletesAndAFailedWriteNothing)
{
    const Address address =
        await(accounts->addAccount(request(QStringLiteral("Main"), walletcore::walletTypeOf(Member::everWallet))));
    // A listener that arrives later gets the stored list at once.
    EXPECT_EQ(open()->accounts()->size(), 1u);

    std::vector<std::size_t> tokenCounts;
    QObject context;
    accounts->accountsStream().subscribe(&context, [&](const std::optional<AccountsStorage::Accounts> &list) {
        tokenCounts.push_back(list->front().additionalAssets.empty()
                                  ? 0
                                  : list->front().additionalAssets.front().second.tokenWallets.size());
    });
    const AssetsList updated = await(accounts->addTokenWallet(address, QStringLiteral("mainnet"), kRootA));
    EXPECT_EQ(tokenCounts, std::vector<std::size_t>{1});
    EXPECT_EQ(updated, only());

    storage.setFailWrites(true);
    EXPECT_ANY_THROW(await(accounts->addTokenWallet(address, QStringLiteral("mainnet"), kRootB)));
    EXPECT_ANY_THROW(await(accounts->removeAccounts({address})));
    storage.setFailWrites(false);
    EXPECT_EQ(tokenCounts, std::vector<std::size_t>{1});
    EXPECT_EQ(only(), updated);
    EXPECT_EQ(open()->accounts().value(), accounts->accounts().value());
}

TEST_F(AccountsStorageTest, TokensAreKeptOncePerNetworkGroup)
{
    const Address address =
        await(accounts->addAccount(request(QStringLiteral("Main"), walletcore::walletTypeOf(Member::walletV4R2))));
    await(accounts->addTokenWallets(address, QStringLiteral("mainnet"), {kRootA, kRootB, kRootA}));
    await(accounts->addTokenWallet(address, QStringLiteral("testnet"), kRootB));
    // A root in friendly form is the same root.
    const QString friendlyA =
        QString::fromStdString(walletcore::StdAddress::parseRaw(kRootA.toRaw().toStdString())->toFriendly());
    await(accounts->addTokenWallet(address, QStringLiteral("mainnet"), Address(friendlyA)));
    AssetsList account = await(accounts->removeTokenWallet(address, QStringLiteral("mainnet"), kRootB));

    ASSERT_EQ(account.additionalAssets.size(), 2u);
    EXPECT_EQ(account.additionalAssets[0].first, QStringLiteral("mainnet"));
    ASSERT_EQ(account.additionalAssets[0].second.tokenWallets.size(), 1u);
    EXPECT_EQ(account.additionalAssets[0].second.tokenWallets[0].rootTokenContract, kRootA);
    EXPECT_EQ(account.additionalAssets[1].first, QStringLiteral("testnet"));
    EXPECT_EQ(account.additionalAssets[1].second.tokenWallets.size(), 1u);

    const Address unknown(QStringLiteral("0:") + QString(64, u'c'));
    EXPECT_THROW(await(accounts->addTokenWallet(unknown, QStringLiteral("mainnet"), kRootA)),
                 walletcore::keystore::KeyStoreError);
}

TEST_F(AccountsStorageTest, ChangesStartedTogetherAllLand)
{
    const Address address =
        await(accounts->addAccount(request(QStringLiteral("Main"), walletcore::walletTypeOf(Member::everWallet))));
    auto first = accounts->addTokenWallet(address, QStringLiteral("mainnet"), kRootA);
    auto second = accounts->addTokenWallet(address, QStringLiteral("mainnet"), kRootB);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(only().additionalAssets.front().second.tokenWallets.size(), 2u);
    EXPECT_EQ(open()->accounts().value(), accounts->accounts().value());
}

TEST_F(AccountsStorageTest, RemovalAnswersWhatWentAndTheStoredJsonSurvivesAReopen)
{
    const Address a =
        await(accounts->addAccount(request(QStringLiteral("A"), walletcore::walletTypeOf(Member::everWallet))));
    const Address b =
        await(accounts->addAccount(request(QStringLiteral("B"), walletcore::walletTypeOf(Member::walletV5R1))));
    await(accounts->addTokenWallet(b, QStringLiteral("mainnet"), kRootA));
    const QString storedBefore = storage.values().value(AccountsStorage::kStorageKey);

    // Read back and written again, the stored records give the same JSON.
    const auto reopened = open();
    Json rewritten = Json::array();
    for (const AssetsList &account : reopened->accounts().value())
        rewritten.push_back(account.toJson());
    EXPECT_EQ(QString::fromStdString(rewritten.dump()), storedBefore);

    const Address unknown(QStringLiteral("0:") + QString(64, u'c'));
    EXPECT_EQ(await(accounts->removeAccounts({unknown, a})), std::vector<Address>{a});
    EXPECT_EQ(only().address(), b);
    await(accounts->clear());
    EXPECT_TRUE(accounts->accounts()->empty());
    EXPECT_TRUE(open()->accounts()->empty());

    accounts->dispose();
    EXPECT_TRUE(accounts->accountsStream().isClosed());
    EXPECT_THROW(await(accounts->clear()), std::logic_error);
}

} // namespace
} // namespace quelt::kestrom
