// Which key, seed and account the wallet shows, over the real general store
// and a recording stand-in for the hub: the seeds viewed last, the active
// account's fallbacks, that only the active account is subscribed and
// polled (its enabled tokens of the current network group included, a
// wallet kind without code never), that a quick second switch wins over a
// slow first one, that an account being created is awaited, and that
// signing out runs every step and reports the failed ones.
#include "current/AccountProvider.h"
#include "current/CurrentServices.h"
#include "hub/SeedListChanges.h"

#include <GeneralStorageService.h>
#include <JsonContainer.h>

#include "Await.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using namespace walletcore::keystore;
using quelt::test::await;
using walletcore::Address;
using walletcore::AssetsList;
using walletcore::PublicKey;
namespace Member = walletcore::WalletTypeMember;

// Sixty-four copies of one digit, the length of 32 bytes in hex, so one character names a key or
// an address in these tests. For example, address('1') is "0:" followed by 64 ones.
QString hex(char c) { return QString(64, QLatin1Char(c)); }
PublicKey key(char c) { return PublicKey(hex(c)); }
Address address(char c) { return Address(QStringLiteral("0:") + hex(c)); }

// Equal letters make the seed's own master key and different ones a key derived from it:
// entry('a', 'a') is seed a, while entry('f', 'a', 1) is a further key of seed a with account id
// 1.
KeyStoreEntry entry(char publicKey, char master, int accountId = 0)
{
    return KeyStoreEntry{QString::fromLatin1(signer_names::derived), QString(), hex(publicKey), hex(master),
                         accountId};
}

// The owner's public key is what ties an account to an entry() of the same letter. The name
// matters too, since the tests rely on accounts being ordered by name.
AssetsList account(const char *name, char owner, char addr, std::size_t kind = Member::everWallet)
{
    AssetsList a;
    a.name = QString::fromUtf8(name);
    a.tonWallet.address = address(addr);
    a.tonWallet.publicKey = key(owner);
    a.tonWallet.contract = walletcore::walletTypeOf(kind);
    return a;
}

// Tokens enabled on `a` under `group`.
AssetsList withTokens(AssetsList a, const QString &group, std::vector<char> roots)
{
    // The account comes in by value and one group is appended to those it has, so calls can be
    // nested. The account "b" below gets token 6 under testnet and then token 9 under mainnet, as
    // two separate groups.
    walletcore::AdditionalAssets assets;
    for (char root : roots) {
        walletcore::TokenWalletAsset token;
        token.rootTokenContract = address(root);
        assets.tokenWallets.push_back(token);
    }
    a.additionalAssets.emplace_back(group, assets);
    return a;
}

// Records what the services ask of the hub. Subscription updates can be
// held until released, as a slow network would.
class RecordingHub final : public IWalletHubAccess {
public:
    // Holds no list at all until the first publish(), which differs from a published list that is
    // empty.
    ValueStream<std::optional<SeedList>> seeds{std::nullopt};
    std::vector<QString> calls;
    // The highest ticket let through so far. A held update waits until this value reaches its own
    // ticket.
    ValueStream<int> released{0};
    int holdUpdates = 0; // the next this many subscription updates wait for a release
    // Names of steps that must throw. They are compared with the names given to stepNow(), so the
    // spelling has to match exactly.
    std::set<QString> failing;
    // Read again at each rebuild(). A test that writes here directly must publish or rebuild
    // afterwards, or the seed list keeps the former visibility.
    std::vector<Address> hidden;
    QString group = QStringLiteral("mainnet");

    // The polling now running: the wallet and the token roots.
    std::optional<Address> pollingWallet;
    // startPollingToken() appends and stopPollingToken() empties, so tokens of an earlier account
    // stay here as extras if a switch forgets to stop them.
    std::vector<Address> pollingTokens;
    std::vector<Address> subscribedWallet;

    // Both lists are replaced whole, so an account or key missing from the new arguments counts as
    // removed. The hidden addresses are kept from before.
    void publish(std::vector<AssetsList> accounts, std::vector<KeyStoreEntry> keys)
    {
        m_accounts = std::move(accounts);
        m_keys = std::move(keys);
        rebuild();
    }
    void rebuild() { seeds.add(buildSeeds(m_accounts, m_keys, {}, hidden, {})); }
    int count(const QString &call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    ValueStream<std::optional<SeedList>> &seedListStream() override { return seeds; }
    // The call is recorded before any wait, so count() includes held updates, while
    // subscribedWallet is rewritten after the wait. That makes the order in which overlapping
    // updates end visible.
    QCoro::Task<void> updateSubscriptions(std::vector<std::pair<walletcore::TonWalletAsset, bool>> assets) override
    {
        calls.push_back(QStringLiteral("updateSubscriptions"));
        if (holdUpdates > 0) {
            --holdUpdates;
            // With released at 0 the ticket is 1, so released.add(1) lets the update go on.
            // Updates held before any release share the same ticket and are let go together.
            const int ticket = released.value() + 1;
            co_await released.waitFor([ticket](int n) { return n >= ticket; }, 10s);
        }
        subscribedWallet.clear();
        for (const auto &[asset, external] : assets)
            subscribedWallet.push_back(asset.address);
    }
    QCoro::Task<void> updateTokenSubscriptions(std::vector<AssetsList>) override
    {
        calls.push_back(QStringLiteral("updateTokenSubscriptions"));
        // The co_return turns the body into a coroutine. Without it this would be a plain function
        // that ends without returning its task.
        co_return;
    }
    // Ends the wallet's polling but leaves the tokens, which have their own stop call, so a switch
    // has to make both.
    void stopPolling() override
    {
        calls.push_back(QStringLiteral("stopPolling"));
        pollingWallet.reset();
    }
    void stopPollingToken() override
    {
        calls.push_back(QStringLiteral("stopPollingToken"));
        pollingTokens.clear();
    }
    QCoro::Task<void> startPolling(Address a) override
    {
        calls.push_back(QStringLiteral("startPolling"));
        pollingWallet = a;
        co_return;
    }
    // Not entered in calls, so count() cannot be used for it. Tests compare pollingTokens instead,
    // which also shows the order of the roots.
    QCoro::Task<void> startPollingToken(Address, Address root) override
    {
        pollingTokens.push_back(root);
        co_return;
    }
    QString networkGroup() const override { return group; }
    // Refuses walletV3 and no other kind, which gives the tests an account that can be listed but
    // not run.
    bool canRun(const walletcore::WalletType &type) const override
    {
        return type != walletcore::walletTypeOf(Member::walletV3);
    }
    // Publishes a new list before the task ends, so listeners have seen the change once it is
    // awaited. An address hidden twice is stored twice, which does no harm because showAccounts()
    // erases all equal entries.
    QCoro::Task<void> hideAccounts(std::vector<Address> addresses) override
    {
        hidden.insert(hidden.end(), addresses.begin(), addresses.end());
        rebuild();
        co_return;
    }
    QCoro::Task<void> showAccounts(std::vector<Address> addresses) override
    {
        for (const Address &a : addresses)
            std::erase(hidden, a);
        rebuild();
        co_return;
    }
    // Accounts are matched by address alone, and a removed address stays in hidden, so publishing
    // it again later would list it as hidden.
    QCoro::Task<void> removeAccounts(std::vector<KeyAccount> accounts) override
    {
        for (const KeyAccount &a : accounts)
            std::erase_if(m_accounts, [&a](const AssetsList &s) { return s.address() == a.address(); });
        rebuild();
        co_return;
    }
    // A fixed answer that does not depend on subscribedWallet: two wallets here and one token
    // below. Signing out must therefore make two unsubscribeWallet calls and one unsubscribeToken
    // call.
    std::vector<Address> subscribedWallets() const override { return {address('1'), address('2')}; }
    QCoro::Task<void> unsubscribeWallet(Address) override { co_await step("unsubscribeWallet"); }
    std::vector<std::pair<Address, Address>> subscribedTokens() const override { return {{address('1'), address('9')}}; }
    QCoro::Task<void> unsubscribeToken(Address, Address) override { co_await step("unsubscribeToken"); }
    void closeAllSubscriptions() override { stepNow("closeAllSubscriptions"); }
    void closeAllTokenSubscriptions() override { stepNow("closeAllTokenSubscriptions"); }
    QCoro::Task<void> clearKeysAndAccounts() override { co_await step("clearKeysAndAccounts"); }
    QCoro::Task<void> clearSensitiveData() override { co_await step("clearSensitiveData"); }

    // The name is recorded before the throw, so a failing step still counts as having been run.
    // The plain functions use this directly and throw straight into their caller.
    void stepNow(const char *name)
    {
        calls.push_back(QString::fromLatin1(name));
        if (failing.contains(QString::fromLatin1(name)))
            throw std::runtime_error(name);
    }
    // The same as a coroutine: the exception is kept in the task and comes out where the task is
    // awaited, as a failed network or storage call would.
    QCoro::Task<void> step(const char *name)
    {
        stepNow(name);
        co_return;
    }

private:
    std::vector<AssetsList> m_accounts;
    std::vector<KeyStoreEntry> m_keys;
};

class Prices final : public IPricePolling {
public:
    bool fail = false;
    int stops = 0;
    // Counted before the throw, so a stop that fails is still seen as asked for.
    void stopPolling() override
    {
        ++stops;
        if (fail)
            throw std::runtime_error("prices");
    }
};

class Stores final : public IWalletStoresClearing {
public:
    int clears = 0;
    QCoro::Task<void> clear() override
    {
        ++clears;
        co_return;
    }
};

class CurrentAccountTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so keys already exists when init() is awaited.
    // A test starts with the store ready but with no list published.
    CurrentAccountTest() { await(store->init()); }

    // One pass of the event loop can queue work for the next, so a chain of awaited steps needs
    // several passes. Checks of hub calls come after this.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Reads the address from the store rather than from the service under test, so it proves that
    // the choice was really saved.
    std::optional<Address> active() const { return store->currentAddress(); }

    // The order of these members matters: the containers need the folder, the store needs the
    // containers and keys needs both store and hub. Destruction goes the other way, so nothing
    // outlives what it refers to.
    QTemporaryDir folder;
    std::unique_ptr<json::JsonContainerStore> containers = std::make_unique<json::JsonContainerStore>(folder.path());
    std::unique_ptr<GeneralStorageService> store = std::make_unique<GeneralStorageService>(*containers);
    RecordingHub hub;
    CurrentKeyService keys{*store, hub};
};

TEST_F(CurrentAccountTest, TheSeedsViewedLastKeepOrderAndDuplicatesUpToFour)
{
    // Five seeds, a to e, and the key f derived from seed a. No accounts are needed, as this is
    // about keys alone.
    hub.publish({}, {entry('a', 'a'), entry('b', 'b'), entry('c', 'c'), entry('d', 'd'), entry('e', 'e'),
                     entry('f', 'a', 1)});
    for (char viewed : {'a', 'b', 'a'})
        keys.changeCurrentKey(key(viewed));
    // The newest comes first. Viewing a again adds a second entry instead of moving the first one.
    EXPECT_EQ(keys.lastViewedSeeds(), QList<PublicKey>({key('a'), key('b'), key('a')}));
    EXPECT_EQ(keys.currentKey(), key('a'));

    // A derived key counts as its seed; only four are kept.
    for (char viewed : {'c', 'd', 'f'})
        keys.changeCurrentKey(key(viewed));
    // Traced from a, b, a: viewing c gives c, a, b, a; viewing d gives d, c, a, b and drops the
    // oldest; viewing f adds its seed a and drops b, which leaves a, d, c, a.
    EXPECT_EQ(keys.lastViewedSeeds(), QList<PublicKey>({key('a'), key('d'), key('c'), key('a')}));
    // The list holds seeds, but the current key stays the derived key that was chosen.
    EXPECT_EQ(keys.currentKey(), key('f'));
}

TEST_F(CurrentAccountTest, TheCurrentSeedFollowsTheKeyAndFallsBackToTheFirstSeed)
{
    CurrentSeedService seeds(keys);
    hub.publish({}, {});
    // Started on an empty list, so the publish below also tests that a seed arriving later is
    // picked up without another init().
    seeds.init();
    EXPECT_FALSE(seeds.currentSeed().value()) << "no seeds, no current seed";
    EXPECT_FALSE(keys.currentKey());

    // Seed b owns the derived key c. Nothing has been chosen yet, so the first seed, a, must
    // become current and its master key must be stored as the current key.
    hub.publish({}, {entry('a', 'a'), entry('b', 'b'), entry('c', 'b', 1)});
    ASSERT_TRUE(seeds.currentSeed().value());
    EXPECT_EQ(seeds.currentSeed().value()->publicKey(), key('a'));
    EXPECT_EQ(keys.currentKey(), key('a'));

    keys.changeCurrentKey(key('c'));
    EXPECT_EQ(seeds.currentSeed().value()->publicKey(), key('b'));
    EXPECT_EQ(keys.currentKey(), key('c')) << "a derived key of the seed stays current";

    // The current seed is deleted: the first seed's master key takes over.
    hub.publish({}, {entry('a', 'a')});
    // The new list has neither seed b nor its derived key c, so the stored key c belongs to no
    // seed any more.
    EXPECT_EQ(seeds.currentSeed().value()->publicKey(), key('a'));
    EXPECT_EQ(keys.currentKey(), key('a'));
}

TEST_F(CurrentAccountTest, TheActiveAccountFallsBackToTheFirstDisplayedThenTheFirstHidden)
{
    // One service serves all the cases, so init() must be able to run again and choose afresh.
    CurrentAccountsService accounts(keys);
    struct Case {
        const char *what;
        std::vector<AssetsList> stored;
        std::vector<Address> hidden;
        char expected;
    };
    // The account at address 1 is named "b" and the one at address 2 "a", so order by name differs
    // from the order given. The first case expects 2, the second passes over hidden 2 to reach 1,
    // and the third is back at 2.
    const Case cases[] = {
        {"the first displayed by name", {account("b", 'a', '1'), account("a", 'a', '2')}, {}, '2'},
        {"a hidden first account is passed over",
         {account("b", 'a', '1'), account("a", 'a', '2')},
         {address('2')},
         '1'},
        {"all hidden: the first of them", {account("b", 'a', '1'), account("a", 'a', '2')},
         {address('1'), address('2')}, '2'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the address chosen in the case before. Otherwise that account, still in the
        // list, could be kept and the fallback would not be tested.
        store->setCurrentAddress(std::nullopt);
        // Set before publish(), which builds the seed list from it.
        hub.hidden = c.hidden;
        hub.publish(c.stored, {entry('a', 'a')});
        keys.changeCurrentKey(key('a'));
        accounts.init();
        ASSERT_TRUE(accounts.currentActiveAccount());
        EXPECT_EQ(accounts.currentActiveAccount()->address(), address(c.expected));
    }

    // Removing the active account moves to the first displayed one, else
    // the first hidden one.
    hub.hidden = {address('4')};
    // The account y at address 4 is hidden. Choosing 5 and then dropping it must lead to 3, the
    // one displayed account left, and dropping 3 leaves hidden 4 as the last resort.
    hub.publish({account("x", 'a', '3'), account("y", 'a', '4'), account("z", 'a', '5')}, {entry('a', 'a')});
    accounts.updateCurrentActiveAccount(address('5'));
    hub.publish({account("x", 'a', '3'), account("y", 'a', '4')}, {entry('a', 'a')});
    EXPECT_EQ(active(), address('3'));
    hub.publish({account("y", 'a', '4')}, {entry('a', 'a')});
    EXPECT_EQ(active(), address('4'));
    hub.publish({}, {entry('a', 'a')});
    // An empty list may just mean that the accounts are not loaded yet, so the remembered address
    // must survive it.
    EXPECT_EQ(active(), address('4')) << "no account at all changes nothing";
}

TEST_F(CurrentAccountTest, OnlyTheActiveAccountIsSubscribedAndPolledWithItsEnabledTokens)
{
    CurrentAccountsService accounts(keys);
    const QString group = QStringLiteral("mainnet");
    // Account 1 has tokens 7 and 8, account 2 has token 6 on another group and 9 on this one, and
    // account 3 is of the kind that canRun() refuses.
    hub.publish({withTokens(account("a", 'a', '1'), group, {'7', '8'}),
                 withTokens(withTokens(account("b", 'a', '2'), QStringLiteral("testnet"), {'6'}), group, {'9'}),
                 account("old", 'a', '3', Member::walletV3)},
                {entry('a', 'a')});
    keys.changeCurrentKey(key('a'));
    accounts.init();
    // Polling starts after the awaited subscription update, so the loop must run before the hub is
    // looked at.
    settle();
    EXPECT_EQ(hub.pollingWallet, address('1'));
    EXPECT_EQ(hub.pollingTokens, std::vector<Address>({address('7'), address('8')}));
    EXPECT_EQ(hub.subscribedWallet, std::vector<Address>({address('1')}));

    // One switch: one subscription update and one polling restart; the old
    // account's polling is gone, only this group's tokens poll.
    hub.calls.clear();
    accounts.updateCurrentActiveAccount(address('2'));
    settle();
    // The counts start from the clear() above, so they cover this one switch and not the start of
    // account 1.
    EXPECT_EQ(hub.count(QStringLiteral("updateSubscriptions")), 1);
    EXPECT_EQ(hub.count(QStringLiteral("startPolling")), 1);
    EXPECT_EQ(hub.count(QStringLiteral("stopPolling")), 1);
    EXPECT_EQ(hub.pollingWallet, address('2'));
    // Tokens 7 and 8 went with account 1, and token 6 is enabled under testnet, so 9 is what
    // remains.
    EXPECT_EQ(hub.pollingTokens, std::vector<Address>({address('9')}));
    EXPECT_EQ(hub.subscribedWallet, std::vector<Address>({address('2')}));

    // Hiding and showing the active account changes nothing on the network.
    await(hub.hideAccounts({address('2')}));
    // Both calls publish a new list in which account 2 is still the active one. The counts below
    // stay at 1 because the address, not the changed account data, decides whether to restart.
    await(hub.showAccounts({address('2')}));
    settle();
    EXPECT_EQ(hub.count(QStringLiteral("updateSubscriptions")), 1);
    EXPECT_EQ(hub.count(QStringLiteral("startPolling")), 1);

    // A wallet kind without code: shown, never subscribed nor polled.
    accounts.updateCurrentActiveAccount(address('3'));
    settle();
    ASSERT_TRUE(accounts.currentActiveAccount());
    // The account can still be chosen and returned as current, so callers must ask isSupported()
    // before they use the network for it.
    EXPECT_FALSE(accounts.isSupported(*accounts.currentActiveAccount()));
    EXPECT_FALSE(hub.pollingWallet);
    EXPECT_TRUE(hub.pollingTokens.empty());
    // This list is rewritten nowhere but in updateSubscriptions(), so finding it empty shows that
    // an update without wallets was sent to drop account 2.
    EXPECT_TRUE(hub.subscribedWallet.empty());
}

TEST_F(CurrentAccountTest, AQuickSecondSwitchWinsOverASlowFirstOne)
{
    CurrentAccountsService accounts(keys);
    hub.publish({account("a", 'a', '1'), account("b", 'a', '2'), account("c", 'a', '3')}, {entry('a', 'a')});
    keys.changeCurrentKey(key('a'));
    accounts.init();
    settle();

    // Set after the first account has settled, so the hold falls on the switch to 2. The switch to
    // 3 finds the number back at 0 and is not held.
    hub.holdUpdates = 1;
    accounts.updateCurrentActiveAccount(address('2')); // its update waits
    settle();
    accounts.updateCurrentActiveAccount(address('3'));
    settle();
    hub.released.add(1); // the slow one finishes last
    settle();
    // Once released, the update for 2 has to notice that a newer switch took over and stop there.
    // Going on would poll account 2 while 3 is the active one.
    EXPECT_EQ(hub.pollingWallet, address('3'));
    EXPECT_EQ(hub.count(QStringLiteral("startPolling")), 2) << "the first account and the last, never the slow one";
    EXPECT_EQ(hub.count(QStringLiteral("updateTokenSubscriptions")), 2) << "the slow one stopped after its wait";
}

TEST_F(CurrentAccountTest, AnAccountBeingCreatedIsAwaitedShownAndSelected)
{
    CurrentAccountsService accounts(keys);
    hub.publish({account("a", 'a', '1'), account("b", 'a', '2')}, {entry('a', 'a')});
    keys.changeCurrentKey(key('a'));
    accounts.init();
    Prices prices;
    Stores stores;
    AccountProvider provider(accounts, stores, prices);
    int changes = 0;
    QObject::connect(&provider, &AccountProvider::changed, [&changes] { ++changes; });

    // No account has address 5 yet. The call still ends, leaving the provider waiting for that
    // address to appear in a later list.
    await(provider.setCurrentActiveAccount(address('5')));
    EXPECT_FALSE(provider.currentAccount()) << "not there yet";
    // The two other accounts of key a are hidden at once, before the new one arrives.
    EXPECT_EQ(hub.hidden, std::vector<Address>({address('1'), address('2')})) << "one visible account per key";

    hub.hidden.push_back(address('5')); // created hidden, then listed
    // The new account comes in hidden and not yet active. The provider reacts to this list by
    // showing it and making it active, which takes a few passes of the loop.
    hub.publish({account("a", 'a', '1'), account("b", 'a', '2'), account("new", 'a', '5')}, {entry('a', 'a')});
    settle();
    ASSERT_TRUE(provider.currentAccount());
    EXPECT_EQ(provider.currentAccount()->address(), address('5'));
    EXPECT_FALSE(provider.currentAccount()->isHidden);
    EXPECT_EQ(provider.currentAccountAddress(), address('5'));
    EXPECT_EQ(active(), address('5'));
    // A lower bound, since the number of list updates on the way is not part of the promise.
    EXPECT_GE(changes, 2);

    await(provider.removeCurrentAccount());
    // Accounts 1 and 2 still exist, but the provider does not move on to one of them by itself.
    EXPECT_FALSE(provider.currentAccount());
    EXPECT_FALSE(accounts.currentAccounts()->accounts.size() == 3);
}

TEST_F(CurrentAccountTest, ChoosingTheAccountThatIsAlreadyActiveNamesItAsCurrent)
{
    CurrentAccountsService accounts(keys);
    hub.publish({account("a", 'a', '1')}, {entry('a', 'a')});
    keys.changeCurrentKey(key('a'));
    accounts.init();
    // With a single account the service has already made it active, so the choice below changes
    // nothing in the store.
    ASSERT_EQ(active(), address('1'));
    Prices prices;
    Stores stores;
    AccountProvider provider(accounts, stores, prices);

    // The provider cannot rely on a change of the active account to fill in its own current
    // account, because none comes here. It has to take the account over directly.
    await(provider.setCurrentActiveAccount(address('1')));
    ASSERT_TRUE(provider.currentAccount());
    EXPECT_EQ(provider.currentAccount()->address(), address('1'));
    EXPECT_EQ(provider.currentAccountAddress(), address('1'));
}

TEST_F(CurrentAccountTest, SigningOutRunsEveryStepAndReportsTheFailedOnes)
{
    CurrentAccountsService accounts(keys);
    Prices prices;
    Stores stores;
    AccountProvider provider(accounts, stores, prices);
    // One step fails early and one late, so the test sees both that work goes on after a failure
    // and that more than one failure is reported.
    hub.failing = {QStringLiteral("unsubscribeToken"), QStringLiteral("clearSensitiveData")};

    const QStringList failed = await(provider.clearAll());
    // The list is compared with its order, so failures must be reported in the order the steps
    // ran. The texts are the provider's own labels, not the names the hub records.
    EXPECT_EQ(failed, QStringList({QStringLiteral("Unsubscribe tokens"),
                                   QStringLiteral("kestrom.storageRepository.clearSensitiveData")}));
    // One call for each address from subscribedWallets().
    EXPECT_EQ(hub.count(QStringLiteral("unsubscribeWallet")), 2);
    EXPECT_EQ(prices.stops, 1);
    EXPECT_EQ(hub.count(QStringLiteral("stopPolling")), 1);
    EXPECT_EQ(hub.count(QStringLiteral("stopPollingToken")), 1);
    EXPECT_EQ(hub.count(QStringLiteral("closeAllSubscriptions")), 1);
    EXPECT_EQ(hub.count(QStringLiteral("closeAllTokenSubscriptions")), 1);
    EXPECT_EQ(hub.count(QStringLiteral("clearKeysAndAccounts")), 1);
    EXPECT_EQ(stores.clears, 1) << "the last step runs after failures";
}

} // namespace
} // namespace quelt::kestrom
