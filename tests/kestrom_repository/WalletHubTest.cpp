// The hub on the program's own core, the real keystore and accounts storage
// over an in-memory store, and a network in memory: the first seed list
// comes without a diff, each later change publishes its diff before the
// list, a network change republishes an equal list after an empty diff,
// clearing lists every seed, key and account as deleted and tells that no
// seed is left, and the active account alone is polled on the network.
#include "KestromRepository.h"
#include "LoopbackNetwork.h"
#include "Running.h"
#include "current/CurrentServices.h"

#include "GeneralStoreForTests.h"

#include <KestromCore.h>
#include <KeyStoreWalletAccess.h>

#include <Await.h>
#include <FakeClock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using namespace walletcore::keystore;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using quelt::test::await;
using walletcore::Address;
using walletcore::PublicKey;

// Twelve words, where the legacy phrase below has twenty-four, so adding both gives the hub two
// seeds with keys of their own. addSeed splits on single spaces, so the words must be kept exactly
// one space apart.
const QString kDerivedPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
// The two literals are joined into one, and the space that ends the first half keeps its last word
// apart from the next; without it the phrase would split into twenty-three words instead of
// twenty-four.
const QString kLegacyPhrase = QStringLiteral("piece book spider fish doll liberty ripple truth feel below remind divide "
                                             "effort sound alley recycle dose collect isolate chef oak eagle harsh join");
constexpr std::int64_t kNow = 1765000137;

// Fixed answers for whatever the hub asks about the current network. The default wallet type
// matters to the polling test: its second account is added with another type, walletV4R2, for the
// same key.
class TestNetwork final : public ICurrentNetwork {
public:
    bool isTransportDisposed() const override { return false; }
    QString networkGroup() const override { return QStringLiteral("mainnet"); }
    walletcore::WalletType defaultWalletType() const override
    {
        return walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    }
    QString defaultAccountName(const walletcore::WalletType &) const override { return QStringLiteral("Main"); }
};

// Takes every transaction and keeps none, which is enough because no test in this file sends a
// transfer. Each method is a coroutine only through its co_return, and a deletion answers nullopt
// since there is never a stored entry to give back.
class NoTonTransactions final : public ITonWalletTransactionStore {
public:
    QCoro::Task<void> addPendingTransaction(Address, QString, int, walletcore::PendingTransactionWithData) override
    {
        co_return;
    }
    QCoro::Task<std::optional<walletcore::PendingTransactionWithData>> deletePendingTransaction(Address, QString,
                                                                                               QString, int) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<void> addExpiredTransaction(Address, QString, int, walletcore::PendingTransactionWithData) override
    {
        co_return;
    }
    QCoro::Task<void> addFoundTransactions(Address, QString, int, std::vector<FoundTonTransaction>) override
    {
        co_return;
    }
};

class NoTokenTransactions final : public ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, Address, Address, std::vector<FoundTokenTransaction>) override
    {
        co_return;
    }
};

// The core and the clock go in by reference and by pointer, so both must outlive the hub built
// from the result. The network factory ignores the transport repository it is handed and makes a
// new TestNetwork on each call.
KestromRepository::Dependencies dependencies(KestromCore &core, Clock &clock)
{
    NativeKeyStore::Options keys;
    // The lowest password derivation cost keeps the tests quick, since each seed is added under a
    // password.
    keys.cost = crypto::PasswordKdf::minimum();
    return KestromRepository::Dependencies{
        core,
        TransportRepositoryImpl::bindingTo(core),
        [](const QString &, int) {},
        {},
        [](TransportRepositoryImpl &) { return std::make_unique<TestNetwork>(); },
        &clock,
        {},
        keys};
}

class WalletHubTest : public ::testing::Test {
protected:
    // The order counts: the storage is initialised before the hub is set up on it, and a transport
    // is in place before the seed list starts updating. The listeners come last, after the first
    // list was built, with the diff listener ahead of the list listener, so that even values
    // handed over on subscribing would be logged as diff, then list.
    WalletHubTest()
    {
        network.confirmAfterPolls = 1;
        await(storage.init());
        await(hub.setupKestromAndStorage(storage, tokenTransactions, tonTransactions));
        useNewTransport();
        hub.setupSeedListUpdating();
        hub.seedChangesStream().subscribe(&listening, [this](const SeedListDiffChange &diff) {
            events.push_back(QStringLiteral("diff"));
            diffs.push_back(diff);
        });
        hub.seedListStream().subscribe(&listening,
                                       [this](const std::optional<SeedList> &) { events.push_back(QStringLiteral("list")); });
        // The value is dereferenced unchecked, so this stream must not publish an empty optional
        // while the fixture listens.
        hub.hasAnySeeds().subscribe(&listening, [this](const std::optional<bool> &any) { presence.push_back(*any); });
    }
    // A destructor body runs before the members are destroyed, so pool work and queued events that
    // use the core or the hub finish while those still exist.
    ~WalletHubTest() override { pump(); }

    // Builds a new transport object over the same in-memory network with the same settings each
    // time. Any call after the constructor's therefore acts as a network change in which no seed
    // or account differs.
    void useNewTransport()
    {
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        auto transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            await(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings),
                messageClock)));
        TransportStrategy strategy;
        strategy.transport = transport;
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        await(hub.transports().updateTransport(strategy));
    }

    // Advancing by zero lets waits that are already due end without moving the time. Waiting for
    // the pool and then processing events delivers the workers' results, and the twenty rounds
    // cover chains in which one delivered result starts the next piece of work.
    void pump()
    {
        for (int i = 0; i < 20; ++i) {
            clock.advance(0ms);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // The fixed password is needed again by the polling test, which reads the seed phrase back
    // with it.
    PublicKey addSeed(const QString &name, const QString &phrase)
    {
        return await(hub.seedKeys().addSeed(name, QStringLiteral("pw"), phrase.split(u' ')));
    }

    // The declaration order is a dependency order: the clock comes before whatever is built on it,
    // and the stores and the core come before the hub. Destruction runs in reverse, so the hub
    // goes before the objects it refers to.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    MemoryKeyValueStore store;
    KestromStorageRepository storage{store};
    NoTonTransactions tonTransactions;
    NoTokenTransactions tokenTransactions;
    KestromRepository hub{dependencies(core, clock)};
    QObject listening;
    // One log for two streams; with a log for each, the order of a diff and its list could not be
    // checked.
    QStringList events;
    std::vector<SeedListDiffChange> diffs;
    std::vector<bool> presence;
};

TEST_F(WalletHubTest, EachChangePublishesItsDiffBeforeTheListAndANetworkChangeAnEmptyOne)
{
    EXPECT_THROW(await(hub.ledgerConnection().getPublicKey(0)), std::exception) << "no Ledger interface";
    EXPECT_THROW(await(hub.setupKestromAndStorage(storage, tokenTransactions, tonTransactions)), std::logic_error)
        << "set up once";
    EXPECT_TRUE(hub.seedList().seeds().empty()) << "the first list is built at once";
    EXPECT_TRUE(hub.seedChangesStream().value().isEmpty()) << "and published without a diff";

    const PublicKey first = addSeed(QStringLiteral("Savings"), kDerivedPhrase);
    ASSERT_GE(events.size(), 2);
    // Walks the log in pairs: with four events it compares entries 0 and 1, then 2 and 3.
    for (qsizetype i = 0; i + 1 < events.size(); i += 2)
        EXPECT_EQ(events.mid(i, 2), QStringList({"diff", "list"})) << "at " << i;
    // Across the key, its metadata and its first account, the seed and its
    // account each appear once as added.
    int addedSeeds = 0, addedAccounts = 0;
    // The diffs are summed because one added seed may take several publications, and the test
    // fixes only the total, not which diff carries the seed or its account.
    for (const auto &diff : diffs) {
        addedSeeds += int(diff.addedSeeds.size());
        addedAccounts += int(diff.addedAccounts.size());
        EXPECT_TRUE(diff.deletedSeeds.empty() && diff.deletedAccounts.empty());
    }
    EXPECT_EQ(addedSeeds, 1);
    EXPECT_EQ(addedAccounts, 1);
    ASSERT_EQ(hub.seedList().seeds().size(), 1u);
    EXPECT_EQ(hub.seedList().seeds()[0].publicKey(), first);
    EXPECT_EQ(hub.seedList().seeds()[0].name(), QStringLiteral("Savings"));

    // A copy, so the comparison at the end is with the list as it stood before the network change.
    const SeedList before = hub.seedList();
    events.clear();
    diffs.clear();
    useNewTransport();
    EXPECT_EQ(events, QStringList({"diff", "list"}));
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_TRUE(diffs[0].isEmpty());
    EXPECT_EQ(hub.seedList(), before);
}

TEST_F(WalletHubTest, ClearingListsEverythingAsDeletedAndNoSeedIsLeft)
{
    addSeed(QStringLiteral("One"), kDerivedPhrase);
    addSeed(QStringLiteral("Two"), kLegacyPhrase);
    ASSERT_EQ(hub.seedList().seeds().size(), 2u);
    ASSERT_EQ(hub.seedList().allKeys().size(), 2u);
    // Forgets what adding the two seeds published, so the checks below see the effect of clear()
    // alone.
    events.clear();
    diffs.clear();
    presence.clear();

    await(hub.clear());
    ASSERT_FALSE(diffs.empty());
    EXPECT_EQ(events.front(), QStringLiteral("diff"));
    // Refers into diffs, which grows with each published change, so all reading through it is done
    // before the next seed is added. The first diff alone must carry all the deletions.
    const SeedListDiffChange &gone = diffs.front();
    EXPECT_EQ(gone.deletedSeeds.size(), 2u);
    EXPECT_EQ(gone.deletedKeys.size(), 2u);
    EXPECT_EQ(gone.deletedAccounts.size(), 2u);
    EXPECT_TRUE(hub.seedList().seeds().empty());
    // Comparing the whole vector also proves that the absence of seeds was told exactly once.
    EXPECT_EQ(presence, std::vector<bool>({false}));

    // The hub stays live: a seed added afterwards fills it again.
    addSeed(QString(), kDerivedPhrase);
    EXPECT_EQ(hub.seedList().seeds().size(), 1u);
    EXPECT_EQ(presence.back(), true);
}

TEST_F(WalletHubTest, OnTheNetworkOnlyTheActiveAccountIsPolled)
{
    const PublicKey seed = addSeed(QStringLiteral("One"), kDerivedPhrase);
    const Address second = await(hub.accounts().addAccount(AccountToAdd{
        QStringLiteral("Second"), seed, walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV4R2), 0,
        std::nullopt}));
    // The order of the accounts in the list is not relied on: of the first two, the one that is
    // not the account just added is taken.
    const Address first = hub.seedList().seeds()[0].masterKey.accountList.accounts[0].address() == second
                              ? hub.seedList().seeds()[0].masterKey.accountList.accounts[1].address()
                              : hub.seedList().seeds()[0].masterKey.accountList.accounts[0].address();

    // Each service is built on the one before it, from the store and the hub access to the key
    // service and then the accounts service, so they must be declared in this order.
    test::GeneralStoreForTests general;
    HubWalletAccess access(hub);
    CurrentKeyService keys(general.store(), access);
    CurrentAccountsService accounts(keys);
    keys.changeCurrentKey(seed);
    // The active account is chosen before init(), so the first polling is already for this
    // account.
    accounts.updateCurrentActiveAccount(first);
    accounts.init();
    pump();
    EXPECT_TRUE(hub.tonWallets().isPolling(first));
    EXPECT_FALSE(hub.tonWallets().isPolling(second));
    // The second account is not merely unpolled: it has no wallet in the map at all.
    EXPECT_EQ(hub.tonWallets().walletsMap().size(), 1u);

    accounts.updateCurrentActiveAccount(second);
    pump();
    EXPECT_FALSE(hub.tonWallets().isPolling(first)) << "switching stops the old polling";
    EXPECT_TRUE(hub.tonWallets().isPolling(second));
    EXPECT_EQ(hub.tonWallets().walletsMap().size(), 1u);
    EXPECT_TRUE(hub.tonWallets().walletsMap().contains(second));

    // A network change subscribes the active account's wallet again, on
    // the new transport.
    hub.setupWalletsSubscriptions();
    // Taken before the change, because the entry for the same address must hold a different wallet
    // afterwards.
    const auto before = hub.tonWallets().walletsMap().at(second).wallet;
    useNewTransport();
    pump();
    ASSERT_TRUE(hub.tonWallets().walletsMap().contains(second));
    // Checked as well as the inequality below, which an entry without a wallet would also satisfy.
    EXPECT_TRUE(hub.tonWallets().walletsMap().at(second).wallet);
    EXPECT_NE(hub.tonWallets().walletsMap().at(second).wallet, before);
    EXPECT_EQ(hub.tonWallets().walletsMap().size(), 1u);

    // The wallet's current account, as the binding proofs and the seed
    // export read it: the key of the active account.
    KeyStoreWalletAccess access2(hub.keyStore().native(), [&accounts] { return accounts.currentAccountPublicKey(); });
    EXPECT_EQ(accounts.currentAccountPublicKey(), seed.publicKey());
    EXPECT_EQ(await(access2.currentSeedPhrase(QStringLiteral("pw"))), kDerivedPhrase.split(u' '));
}

} // namespace
} // namespace quelt::kestrom
