// The browser's contract subscriptions on the scriptable core: one item per
// page and address, each page working only through its own subscription,
// every event reaching each listener of the tab once, tabs and network
// changes disposing their contracts, the wait for a sent message, and
// addresses from pages that are no addresses.
#include "FakeAnswers.h"
#include "FakeKestromCore.h"
#include "LoopbackNetwork.h"
#include "Running.h"

#include <GenericContractRepositoryImpl.h>
#include <TransportRepositoryImpl.h>

#include <CurrencyRegistry.h>
#include <FakeClock.h>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using test::FakeKestromCore;
using walletcore::Json;
using walletcore::transport::JrpcConnection;
using walletcore::transport::JrpcNetworkSettings;
using walletcore::transport::JrpcTransport;

// The fake clock starts at this second, so kNow + 60 is an expiry one minute after the start of a
// test.
constexpr std::int64_t kNow = 1765000137;

// A page is a tab and an origin together. Two of each are enough to build pairs that share one
// half and differ in the other.
const QString kTabA = QStringLiteral("tab-a");
const QString kTabB = QStringLiteral("tab-b");
const QString kDex = QStringLiteral("https://dex.example");
const QString kOther = QStringLiteral("https://other.example");

// Pads the index in hex to 64 digits, so index 10 gives "0:", 63 zeros and "a". Different indexes
// always give different, well-formed addresses.
Address contractAddress(int index)
{
    return Address(QStringLiteral("0:%1").arg(index, 64, 16, QLatin1Char('0')));
}

// The balance is the part that varies, so tests tell one state event from another by it.
Json state(const std::string &balance)
{
    return {{"balance", balance}, {"genTimings", {{"genLt", "9"}, {"genUtime", kNow}}}, {"isDeployed", true}};
}

// Put together as text and then parsed, so the hash must need no escaping. The logical time is
// written as a string, and the tests compare it as one.
Json transactionJson(int lt, const std::string &messageHash)
{
    return Json::parse(R"({"id":{"lt":")" + std::to_string(lt) + R"(","hash":"t"},"createdAt":)" + std::to_string(kNow)
                       + R"(,"aborted":false,"origStatus":"active","endStatus":"active","totalFees":"1",
        "inMessage":{"hash":")" + messageHash + R"(","src":null,"dst":null,"value":"0","bounce":false,"bounced":false,
        "body":null,"bodyHash":null},"outMessages":[]})");
}

// The pair the core reports: the transactions in the order given, then the batch's description,
// which stays the same whatever the times are.
Json foundJson(std::initializer_list<int> lts)
{
    Json list = Json::array();
    for (int lt : lts)
        list.push_back(transactionJson(lt, "m"));
    return Json::array({list, {{"minLt", "1"}, {"maxLt", "9"}, {"batchType", "new"}}});
}

// The first flag is for state changes and the second for transactions.
const ContractUpdatesSubscription kBoth{true, true};
const ContractUpdatesSubscription kStateOnly{true, false};
const ContractUpdatesSubscription kTransactionsOnly{false, true};

class GenericContractRepositoryTest : public ::testing::Test {
protected:
    // The answers are scripted before the first contract is made, since subscribing queries them.
    // The first network is also in place before the repository begins to follow changes.
    GenericContractRepositoryTest()
    {
        core.answer("contract.contractState", state("10"));
        core.answer("contract.pendingTransactions", Json::array());
        core.answer("contract.pollingMethod", 1);
        useNetwork(network);
        repository.followTransportChanges();
    }
    // Runs while the members still exist, so work left over from a test can finish with the
    // repository, core and clock alive.
    ~GenericContractRepositoryTest() override { settle(); }

    // Sets the first network in the constructor and, when called again, plays a network change.
    // The checks are fatal only for this function: a failure returns from here and the test goes
    // on.
    void useNetwork(LoopbackNetwork &on)
    {
        JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        Running<std::unique_ptr<JrpcTransport>> created(
            JrpcTransport::create(JrpcConnection::create(on.client(), "mainnet", "Main", settings)));
        ASSERT_TRUE(created.done() && !created.failed()) << created.errorText();
        TransportStrategy strategy;
        // Running gives its value as const and a unique_ptr cannot be copied, so the const is cast
        // away to move the transport out. The value left in created must not be used afterwards.
        strategy.transport = std::shared_ptr<JrpcTransport>(
            std::move(const_cast<std::unique_ptr<JrpcTransport> &>(created.value())));
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        Running<void> updated(transports.updateTransport(strategy));
        settle();
        ASSERT_TRUE(updated.done() && !updated.failed()) << updated.errorText();
    }
    // Advancing by nothing runs the work that is due without moving the time, so tests can still
    // count seconds exactly. Several rounds are made because one step can make the next one due.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            clock.advance(0ms);
    }
    // Subscribes and waits for the end. A failure is recorded as a test failure and gives nullptr,
    // so a caller that uses the contract should check it first.
    std::shared_ptr<GenericContract> subscribe(int index, const QString &origin, const QString &tab,
                                               ContractUpdatesSubscription flags = kBoth)
    {
        Running<std::shared_ptr<GenericContract>> subscribed(
            repository.subscribeContract(contractAddress(index), flags, origin, tab));
        settle();
        EXPECT_TRUE(subscribed.done() && !subscribed.failed()) << subscribed.errorText();
        return subscribed.done() && !subscribed.failed() ? subscribed.value() : nullptr;
    }
    // The core's handle of the n-th contract subscribed for `index`: the one
    // its first query named.
    CoreHandle handleOf(int index, int nth = 0)
    {
        // The recorded subscribeContract call does not name the handle it made, so the handle is
        // read from the first contract query that follows it.
        const auto raw = contractAddress(index).toRaw().toStdString();
        int seen = 0;
        bool armed = false;
        for (const auto &call : core.calls()) {
            if (call.method == "subscribeContract") {
                // The number goes up only when the address matches, as && stops early. For nth = 1
                // the first match compares 0 with 1 and the second compares 1 with 1. A call for
                // another address disarms the search, so its queries are not taken by mistake.
                armed = call.args["address"] == raw && seen++ == nth;
            } else if (armed && call.method.starts_with("contract.")) {
                return CoreHandle{HandleKind::genericContract, call.args["contract"]["id"].get<std::uint64_t>()};
            }
        }
        // Not fatal, so the test goes on with an empty handle and this message explains the
        // failures that follow.
        ADD_FAILURE() << "no contract " << index << " #" << nth;
        return {};
    }
    // The contract a core call named.
    std::uint64_t contractIdOf(const char *method)
    {
        // Some core calls name the contract as "contract" and others as "subscription". The method
        // must have been called already, since its last call is read here.
        const auto &args = core.lastCall(method)->args;
        return (args.contains("contract") ? args["contract"] : args["subscription"])["id"].get<std::uint64_t>();
    }

    // Declared first because the network, the time source and the repository are built on it. The
    // repository comes last and so is destroyed first, while everything it refers to is still
    // there.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    LoopbackNetwork network{clock};
    FakeKestromCore core;
    TransportRepositoryImpl transports{core, [this](auto) { return core.makeTransport(); },
                                       &CurrencyRegistry::registerNativeCoin};
    NtpTime ntp{clock};
    GenericContractRepositoryImpl repository{core, transports, ntp, clock};
};

// Each page sends, waits and runs locally through its own subscription: the
// same address subscribed by another tab or another origin is never used.
TEST_F(GenericContractRepositoryTest, EachPageWorksOnlyThroughItsOwnSubscription)
{
    const auto inA = subscribe(1, kDex, kTabA);
    const auto inB = subscribe(1, kOther, kTabB);
    ASSERT_TRUE(inA && inB);
    // The address is the same in both subscriptions, so nothing but the page tells the two
    // contracts apart. The core is asked twice as well.
    EXPECT_NE(inA, inB) << "two tabs, two contracts";
    EXPECT_EQ(core.count("subscribeContract"), 2u);
    ASSERT_EQ(repository.allContracts().size(), 2u);
    EXPECT_EQ(repository.allContracts()[0].tabId, kTabA);
    EXPECT_EQ(repository.allContracts()[1].tabId, kTabB);

    core.answer("send", {{"messageHash", "ab"}, {"src", nullptr}, {"expireAt", kNow + 60}});
    // Sent from the second subscription on purpose: a search by address alone would stop at the
    // first item, which belongs to tab A.
    Running<PendingTransaction> fromB(
        repository.sendContractUnawaited(contractAddress(1), kOther, kTabB, SignedMessage{"ab", kNow + 60, "te6"}));
    settle();
    ASSERT_TRUE(fromB.done() && !fromB.failed()) << fromB.errorText();
    EXPECT_EQ(contractIdOf("send"), handleOf(1, 1).id) << "tab B's own contract, not the first item's";

    core.answer("executeTransactionLocally", transactionJson(5, "ab"));
    Running<Transaction> runA(repository.executeTransactionLocally(contractAddress(1), kDex, kTabA, {},
                                                                   SignedMessage{"ab", kNow + 60, "te6"}));
    settle();
    ASSERT_TRUE(runA.done() && !runA.failed()) << runA.errorText();
    // The same check in the other direction, with the first contract of this address.
    EXPECT_EQ(contractIdOf("executeTransactionLocally"), handleOf(1, 0).id);

    // Pages that did not subscribe: tab B's address under tab A's origin,
    // tab A's origin in tab B, an unknown tab, an address nobody follows.
    struct Case {
        const char *name;
        int index;
        QString origin;
        QString tab;
    };
    // Taken after the allowed calls, so that the refused ones below must leave both counts as they
    // are.
    const auto sends = core.count("send");
    const auto runs = core.count("executeTransactionLocally");
    // The first two pairs each mix halves that are both known, so a lookup that compares just the
    // tab or just the origin would wrongly find a contract.
    for (const Case &c : {Case{"another tab's origin", 1, kOther, kTabA}, Case{"another origin in the tab", 1, kDex, kTabB},
                          Case{"an unknown tab", 1, kDex, QStringLiteral("tab-x")},
                          Case{"an address not followed", 2, kDex, kTabA}}) {
        SCOPED_TRACE(c.name);
        const Address address = contractAddress(c.index);
        // This lookup is a plain function and throws at once. The calls below are tasks, so their
        // exception is found in the Running that holds them.
        EXPECT_THROW(repository.getContractByAddress(address, c.origin, c.tab), ContractNotFoundException);
        Running<PendingTransaction> send(
            repository.sendContractUnawaited(address, c.origin, c.tab, SignedMessage{"ab", kNow + 60, "te6"}));
        Running<Transaction> sent(repository.sendContract(address, c.origin, c.tab, SignedMessage{"ab", kNow + 60, "te6"}));
        Running<Transaction> run(
            repository.executeTransactionLocally(address, c.origin, c.tab, {}, SignedMessage{"ab", kNow + 60, "te6"}));
        // The pending transaction is a real one from tab B, so the missing subscription is the one
        // reason for this wait to fail.
        Running<Transaction> wait(repository.waitContractSending(address, c.origin, c.tab, fromB.value()));
        settle();
        EXPECT_TRUE(send.failedWith<ContractNotFoundException>()) << send.errorText();
        EXPECT_TRUE(sent.failedWith<ContractNotFoundException>()) << sent.errorText();
        EXPECT_TRUE(run.failedWith<ContractNotFoundException>()) << run.errorText();
        EXPECT_TRUE(wait.failedWith<ContractNotFoundException>()) << wait.errorText();
        EXPECT_NE(send.errorText().find("not found"), std::string::npos) << send.errorText();
    }
    EXPECT_EQ(core.count("send"), sends) << "nothing reached the core";
    EXPECT_EQ(core.count("executeTransactionLocally"), runs);

    // The local run's failure is the page's answer.
    core.fail("executeTransactionLocally", "compute phase failed: exit code 50");
    Running<Transaction> failing(repository.executeTransactionLocally(contractAddress(1), kDex, kTabA, {},
                                                                      SignedMessage{"ab", kNow + 60, "te6"}));
    settle();
    EXPECT_TRUE(failing.failed());
    // The core's own text must reach the page, since the exit code is what the page needs to
    // explain the failure.
    EXPECT_NE(failing.errorText().find("exit code 50"), std::string::npos) << failing.errorText();
}

TEST_F(GenericContractRepositoryTest, UnsubscribingATabDisposesItsContractsAndLeavesTheOthers)
{
    // The three contracts cover two origins, because closing a tab must drop what any page in it
    // subscribed. Contract 1 is also followed by tab B and has to survive there.
    const std::vector<std::shared_ptr<GenericContract>> ofA{subscribe(1, kDex, kTabA), subscribe(2, kDex, kTabA),
                                                            subscribe(3, kOther, kTabA)};
    const auto ofB = subscribe(1, kDex, kTabB);
    ASSERT_EQ(core.liveHandles(), 5u) << "the transport and four contracts";

    repository.unsubscribeContractsTab(kTabA);
    // The test still holds these shared pointers, so the contracts were disposed by the call and
    // not by their last owner going away.
    for (const auto &contract : ofA)
        EXPECT_TRUE(contract->isDisposed());
    EXPECT_FALSE(ofB->isDisposed());
    // Five handles less the three of tab A: the transport and tab B's contract.
    EXPECT_EQ(core.liveHandles(), 2u);
    ASSERT_EQ(repository.allContracts().size(), 1u);
    EXPECT_EQ(repository.allContracts()[0].tabId, kTabB);
    EXPECT_TRUE(repository.tabSubscriptions(kTabA).empty());
    EXPECT_EQ(repository.tabSubscriptions(kTabB).size(), 1u);

    // One contract of one page; a page's unknown contract changes nothing.
    repository.unsubscribeContract(contractAddress(1), kOther, kTabB);
    // The tab and address were right but the origin was not, so the request must not touch the
    // other page's contract.
    EXPECT_FALSE(ofB->isDisposed());
    repository.unsubscribeContract(contractAddress(1), kDex, kTabB);
    EXPECT_TRUE(ofB->isDisposed());
    EXPECT_TRUE(repository.allContracts().empty());
    // The transport stays, as it belongs to the network and not to any subscription.
    EXPECT_EQ(core.liveHandles(), 1u);
}

// Each contract is listened to once, however many subscriptions the tab
// makes or listeners it has: every event reaches each listener once.
TEST_F(GenericContractRepositoryTest, EveryEventReachesEachListenerOfTheTabOnce)
{
    std::vector<ContractStateChangedEvent> states;
    std::vector<ContractFoundTransactionEvent> found;
    std::vector<ContractStateChangedEvent> otherTab;
    // Listening starts before the tab has a contract, so the stream must pick up contracts that
    // are subscribed later.
    repository.tabStateChangesStream(kTabA).listen([&](const auto &e) { states.push_back(e); });
    repository.tabTransactionsStream(kTabA).listen([&](const auto &e) { found.push_back(e); });
    repository.tabStateChangesStream(kTabB).listen([&](const auto &e) { otherTab.push_back(e); });

    subscribe(1, kDex, kTabA);
    const CoreHandle first = handleOf(1);
    core.fire(first, "onStateChanged", state("11").dump());
    // A single contract gives a single event, which sets the base for the repeats below.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].address, contractAddress(1));
    EXPECT_EQ(states[0].state.balance, BigInt(11));

    // A second subscription in the tab, and the same page subscribing the
    // same contract again: neither doubles the first contract's events.
    subscribe(2, kDex, kTabA);
    // The same page asks again for a contract it has, with the same flags, and gets back the one
    // already there.
    const auto again = subscribe(1, kDex, kTabA);
    EXPECT_EQ(core.count("subscribeContract"), 2u) << "the page's own subscription is reused";
    EXPECT_EQ(again, repository.getContractByAddress(contractAddress(1), kDex, kTabA));
    states.clear();
    // If each subscription in the tab added its own forwarding, this one event would now arrive
    // two or three times.
    core.fire(first, "onStateChanged", state("12").dump());
    // Two transactions found together stay one event. They keep the order of the core's list, so
    // the one with time 3 comes first.
    core.fire(first, "onTransactionsFound", foundJson({3, 2}).dump());
    ASSERT_EQ(states.size(), 1u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, contractAddress(1));
    ASSERT_EQ(found[0].transactions.size(), 2u);
    EXPECT_EQ(found[0].transactions[0].id.lt, QStringLiteral("3"));
    EXPECT_TRUE(otherTab.empty()) << "another tab hears nothing of this one";

    // A late listener first hears the latest state of each followed
    // contract, then each later event once, like the first listener.
    std::vector<ContractStateChangedEvent> late;
    // The stream is kept in a variable because the listening has to be ended through it further
    // down, with the id that listen() returns.
    auto stream = repository.tabStateChangesStream(kTabA);
    const int lateId = stream.listen([&](const auto &e) { late.push_back(e); });
    ASSERT_EQ(late.size(), 1u) << "the second contract has no state event yet";
    // The replay holds the latest state, 12, and not the earlier 11.
    EXPECT_EQ(late[0].state.balance, BigInt(12));
    states.clear();
    // The first event of contract 2. The late listener then has two events, the replayed one and
    // this one, while the first listener has one since the clear().
    core.fire(handleOf(2), "onStateChanged", state("20").dump());
    EXPECT_EQ(states.size(), 1u);
    EXPECT_EQ(late.size(), 2u);
    stream.unlisten(lateId);
    core.fire(handleOf(2), "onStateChanged", state("21").dump());
    EXPECT_EQ(late.size(), 2u) << "an ended listening hears nothing";

    // A contract followed for its transactions only gives no state event.
    subscribe(3, kDex, kTabA, kTransactionsOnly);
    // Cleared here so that the checks below see nothing but the events of contract 3.
    states.clear();
    found.clear();
    // The core reports a state although the page did not ask for states, so the repository has to
    // hold it back by the flags. The transactions of the same contract still pass.
    core.fire(handleOf(3), "onStateChanged", state("30").dump());
    core.fire(handleOf(3), "onTransactionsFound", foundJson({7}).dump());
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(found.size(), 1u);

    // An unsubscribed contract is silent from then on.
    repository.unsubscribeContract(contractAddress(1), kDex, kTabA);
    // Contracts 2 and 3 are left in the tab, and contract 3 keeps the flags it was subscribed
    // with.
    EXPECT_EQ(repository.tabSubscriptions(kTabA).size(), 2u);
    EXPECT_EQ(repository.tabSubscriptions(kTabA).at(contractAddress(3)), kTransactionsOnly);
}

// At the scale of a busy page: a hundred subscriptions in one tab, each
// state change heard once by each listener, whenever it started listening.
TEST_F(GenericContractRepositoryTest, AHundredSubscriptionsInOneTabDeliverEachChangeOncePerListener)
{
    constexpr int kContracts = 100;
    std::map<Address, int> first, second;
    // Counts per address rather than in total, so a doubled event of one contract cannot hide a
    // missing one of another.
    repository.tabStateChangesStream(kTabA).listen([&](const auto &e) { ++first[e.address]; });
    std::vector<CoreHandle> handles;
    for (int i = 0; i < kContracts; ++i) {
        subscribe(i, kDex, kTabA);
        handles.push_back(handleOf(i));
        // Joins when i is 50, so 51 contracts are already followed and 49 come later. No state has
        // been fired yet, so there is nothing to replay and the expected count is 1 for both
        // groups.
        if (i == kContracts / 2)
            repository.tabStateChangesStream(kTabA).listen([&](const auto &e) { ++second[e.address]; });
    }
    // Fired after the last subscription, when any forwarding that piles up with each new contract
    // would be at its worst.
    for (const CoreHandle &handle : handles)
        core.fire(handle, "onStateChanged", state("1").dump());
    // The sizes are checked first because operator[] in the loop adds a zero entry for a missing
    // address.
    ASSERT_EQ(first.size(), std::size_t(kContracts));
    ASSERT_EQ(second.size(), std::size_t(kContracts));
    for (int i = 0; i < kContracts; ++i) {
        EXPECT_EQ(first[contractAddress(i)], 1) << i;
        EXPECT_EQ(second[contractAddress(i)], 1) << i;
    }
}

// A page that asks twice at once ends with one contract: the subscription
// that finishes second gives its contract up for the first one's.
TEST_F(GenericContractRepositoryTest, TwoSubscriptionsOfOnePageAtOnceKeepOneContract)
{
    // Empty until the callback below fills it, since the second request has to start in the middle
    // of the first.
    std::optional<Running<std::shared_ptr<GenericContract>>> second;
    // The first request is waiting for its contract's state at this point and has stored nothing,
    // so the second cannot find a contract to reuse and asks the core for its own.
    core.whenCalled("contract.contractState", [&] {
        second.emplace(repository.subscribeContract(contractAddress(1), kStateOnly, kDex, kTabA));
    });
    // The two requests ask for different flags, which shows below whose flags are kept.
    Running<std::shared_ptr<GenericContract>> first(repository.subscribeContract(contractAddress(1), kBoth, kDex, kTabA));
    settle();
    ASSERT_TRUE(first.done() && second && second->done()) << first.errorText();
    ASSERT_FALSE(first.failed()) << first.errorText();
    ASSERT_FALSE(second->failed()) << second->errorText();
    // Both callers must get the same contract. Otherwise one page would hold a contract that the
    // repository does not know and nobody would dispose.
    EXPECT_EQ(first.value(), second->value());
    EXPECT_FALSE(first.value()->isDisposed());
    EXPECT_EQ(core.count("subscribeContract"), 2u);
    // The core made two contracts, so a count of two with the transport proves that the spare one
    // was released.
    EXPECT_EQ(core.liveHandles(), 2u) << "the transport and one contract";
    ASSERT_EQ(repository.allContracts().size(), 1u);
    EXPECT_EQ(repository.allContracts()[0].subscription, kBoth) << "the later request's flags";

    std::vector<ContractFoundTransactionEvent> found;
    repository.tabTransactionsStream(kTabA).listen([&](const auto &e) { found.push_back(e); });
    // The survivor is the second contract made, hence nth = 1. It was asked for with states only,
    // so this event arriving shows that the kept flags are really applied to it.
    core.fire(handleOf(1, 1), "onTransactionsFound", foundJson({4}).dump());
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(GenericContractRepositoryTest, ANetworkChangeEmptiesTheListAndDisposesEveryContract)
{
    std::vector<ContractStateChangedEvent> states;
    repository.tabStateChangesStream(kTabA).listen([&](const auto &e) { states.push_back(e); });
    const auto a = subscribe(1, kDex, kTabA);
    const auto b = subscribe(2, kOther, kTabB);
    states.clear();

    // A second node on the same clock. It is declared in the test and so goes before the fixture's
    // members do.
    LoopbackNetwork next{clock};
    useNetwork(next);
    EXPECT_TRUE(repository.allContracts().empty());
    // The contracts stand on the old transport and cannot move to the new one, so they are
    // disposed even though their tabs are still open.
    EXPECT_TRUE(a->isDisposed());
    EXPECT_TRUE(b->isDisposed());
    EXPECT_EQ(core.liveHandles(), 1u) << "only the new transport";
    // Disposing must not look like a state change to the page.
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(repository.tabSubscriptions(kTabA).empty());

    // Pages subscribe again on the new network.
    const auto c = subscribe(1, kDex, kTabA);
    ASSERT_TRUE(c);
    EXPECT_EQ(states.size(), 0u) << "the contract has no state event yet";
    // The listener dates from before the change and still hears the tab, so pages need not listen
    // again. The handle is that of the second contract made for this address, the one on the new
    // network.
    core.fire(handleOf(1, 1), "onStateChanged", state("5").dump());
    EXPECT_EQ(states.size(), 1u);
}

// A subscription that ends after the network changed is not kept: its
// contract stands on the old transport.
TEST_F(GenericContractRepositoryTest, ASubscriptionOverlappingANetworkChangeIsDropped)
{
    LoopbackNetwork next{clock};
    std::optional<Running<void>> change;
    // The network changes while the subscription waits for its first query, after the core made
    // the contract but before the repository stored it. Emptying the list cannot catch this
    // contract, so the subscription itself must notice the change.
    core.whenCalled("contract.contractState", [&] {
        JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        Running<std::unique_ptr<JrpcTransport>> created(
            JrpcTransport::create(JrpcConnection::create(next.client(), "mainnet", "Main", settings)));
        TransportStrategy strategy;
        strategy.transport = std::shared_ptr<JrpcTransport>(
            std::move(const_cast<std::unique_ptr<JrpcTransport> &>(created.value())));
        change.emplace(transports.updateTransport(strategy));
    });
    Running<std::shared_ptr<GenericContract>> subscribing(
        repository.subscribeContract(contractAddress(1), kBoth, kDex, kTabA));
    settle();
    ASSERT_TRUE(subscribing.done());
    // The page gets an error of its own kind, so it can tell a change of network from a refusal by
    // the core and subscribe again.
    EXPECT_TRUE(subscribing.failedWith<ContractNetworkChangedException>()) << subscribing.errorText();
    EXPECT_TRUE(repository.allContracts().empty());
    ASSERT_TRUE(change && change->done());
    // The change must not be held up by a subscription that is still under way.
    EXPECT_FALSE(change->failed()) << change->errorText();
    EXPECT_EQ(core.liveHandles(), 1u) << "the contract is released, and the old transport with it";
}

TEST_F(GenericContractRepositoryTest, TheWaitForASentMessageEndsWithItsTransactionExpiryOrDisposal)
{
    subscribe(1, kDex, kTabA);
    const CoreHandle handle = handleOf(1);
    const Json pending = {{"messageHash", "ab"}, {"src", nullptr}, {"expireAt", kNow + 60}};
    core.answer("send", pending);

    // Delivered: another message's transaction does not end the wait.
    Running<Transaction> delivered(repository.sendContract(contractAddress(1), kDex, kTabA,
                                                           SignedMessage{"ab", std::uint32_t(kNow + 60), "te6"}));
    settle();
    EXPECT_FALSE(delivered.done());
    // Checked without moving the clock, so the first poll does not wait for an interval to pass.
    EXPECT_GE(core.count("refresh"), 1u) << "polled at once";
    const Json otherPending = {{"messageHash", "cd"}, {"src", nullptr}, {"expireAt", kNow + 60}};
    // A transaction of message cd, while the wait is for ab: the hash decides.
    core.fire(handle, "onMessageSent", Json::array({otherPending, transactionJson(6, "cd")}).dump());
    // The right message but no transaction with it, which also leaves the wait open.
    core.fire(handle, "onMessageSent", Json::array({pending, nullptr}).dump());
    EXPECT_FALSE(delivered.done());
    clock.advance(2s);
    settle();
    // Now both the hash and a transaction are there, and the wait ends with that transaction.
    core.fire(handle, "onMessageSent", Json::array({pending, transactionJson(7, "ab")}).dump());
    settle();
    ASSERT_TRUE(delivered.done());
    ASSERT_FALSE(delivered.failed()) << delivered.errorText();
    // Time 7 belongs to ab. Time 6 would mean that the other message's transaction had been taken.
    EXPECT_EQ(delivered.value().id.lt, QStringLiteral("7"));
    const auto refreshes = core.count("refresh");
    // Several polling intervals, so polling that went on after the answer would raise the count.
    clock.advance(10s);
    settle();
    EXPECT_EQ(core.count("refresh"), refreshes) << "the intensive polling stopped";

    // Expired by the corrected clock: 30 seconds ahead of the local one.
    ntp.setOffset(30s);
    PendingTransaction later;
    later.messageHash = QStringLiteral("ef");
    // Sixty seconds ahead of the local clock but 30 ahead of the corrected one. After 29 seconds
    // the corrected time is one second short of the expiry, and after 31 it is past it.
    later.expireAt.value = clock.now().addSecs(60);
    Running<Transaction> expiring(repository.waitContractSending(contractAddress(1), kDex, kTabA, later));
    clock.advance(29s);
    settle();
    EXPECT_FALSE(expiring.done()) << expiring.errorText();
    clock.advance(2s);
    settle();
    EXPECT_TRUE(expiring.failedWith<MessageExpiredException>()) << expiring.errorText();
    // Without the correction the same message has 29 seconds left, so the next wait cannot end by
    // expiry.
    ntp.setOffset(0s);

    // The page unsubscribes while it waits.
    Running<Transaction> cancelled(repository.waitContractSending(contractAddress(1), kDex, kTabA, later));
    settle();
    repository.unsubscribeContract(contractAddress(1), kDex, kTabA);
    settle();
    // Ends as cancelled at once instead of waiting for the expiry, since nobody would hear the
    // contract's events any more.
    EXPECT_TRUE(cancelled.failedWith<OperationCanceledException>()) << cancelled.errorText();
}

// The repository goes (the wallet layer shuts down) while a page waits:
// the contracts are released and the wait ends, and nothing it left
// behind runs afterwards.
TEST_F(GenericContractRepositoryTest, AWaitOutlivingTheRepositoryEndsCancelled)
{
    // A repository of the test's own, so it can be destroyed while the core, transports and clock
    // live on.
    auto own = std::make_unique<GenericContractRepositoryImpl>(core, transports, ntp, clock);
    Running<std::shared_ptr<GenericContract>> subscribed(own->subscribeContract(contractAddress(1), kBoth, kDex, kTabA));
    settle();
    ASSERT_TRUE(subscribed.done() && !subscribed.failed()) << subscribed.errorText();
    core.answer("send", {{"messageHash", "ab"}, {"src", nullptr}, {"expireAt", kNow + 60}});
    Running<Transaction> waiting(
        own->sendContract(contractAddress(1), kDex, kTabA, SignedMessage{"ab", std::uint32_t(kNow + 60), "te6"}));
    settle();
    // Makes sure that the wait is really open, or destroying the repository would prove nothing.
    ASSERT_FALSE(waiting.done());
    own.reset();
    // Checked with no settle() in between, so the wait has to end during the destruction itself,
    // while what it uses is still there.
    EXPECT_TRUE(waiting.failedWith<OperationCanceledException>()) << waiting.errorText();
    EXPECT_EQ(core.liveHandles(), 1u) << "only the transport";
    const auto refreshes = core.count("refresh");
    // Longer than the 60 seconds to the expiry, so a poll or expiry timer left behind would fire
    // now, after its repository is gone.
    clock.advance(70s);
    settle();
    EXPECT_EQ(core.count("refresh"), refreshes);
}

TEST_F(GenericContractRepositoryTest, AFailedPollStopsTheWaitWithItsError)
{
    subscribe(1, kDex, kTabA);
    core.fail("refresh", "node is syncing");
    // The message is not sent through the core here. Its hash and expiry are all that the wait
    // needs.
    PendingTransaction pending;
    pending.messageHash = QStringLiteral("ab");
    // A minute ahead with the clock standing still, so the failure comes from the poll and not
    // from the expiry.
    pending.expireAt.value = QDateTime::fromSecsSinceEpoch(kNow + 60, Qt::UTC);
    Running<Transaction> wait(repository.waitContractSending(contractAddress(1), kDex, kTabA, pending));
    settle();
    ASSERT_TRUE(wait.done());
    // The node's text reaches the page instead of the wait trying on in silence until the message
    // expires.
    EXPECT_NE(wait.errorText().find("node is syncing"), std::string::npos) << wait.errorText();
    const auto refreshes = core.count("refresh");
    clock.advance(10s);
    settle();
    EXPECT_EQ(core.count("refresh"), refreshes);
}

// A GraphQL node in memory answering from the recorded chain; its blocks
// follow each other ("next-of-<id>").
class MemoryGqlNode final : public walletcore::transport::IGqlHttpClient {
public:
    // Any address gets the same answer with the node's version, and the queries themselves go
    // through post().
    QCoro::Task<QString> get(QString) override { co_return QStringLiteral(R"({"data":{"info":{"version":"1"}}})"); }
    // The answer depends on the query in the body. The address and the headers are ignored.
    QCoro::Task<QString> post(QString body, QString, walletcore::transport::HttpHeaders) override
    {
        co_return quelt::test::gqlAnswer(quelt::test::ChainFixture::get(), body);
    }
};

// On a GraphQL network the wait follows the contract's blocks, one per
// intensive interval, and stops following them once the core no longer
// calls the contract reliable; the wait itself goes on to the expiry.
TEST_F(GenericContractRepositoryTest, OnGraphQlTheWaitFollowsBlocksWhileTheContractIsReliable)
{
    auto node = std::make_shared<MemoryGqlNode>();
    Running<std::unique_ptr<walletcore::transport::GqlTransport>> created(walletcore::transport::GqlTransport::create(
        walletcore::transport::GqlConnection::create(
            node, "mainnet", "Main",
            TransportRepositoryImpl::gqlSettings({QStringLiteral("https://gql.example/graphql")}, false, std::nullopt,
                                                 std::nullopt, std::nullopt),
            clock)));
    // Creating this transport talks to the node first, so the clock's rounds are needed before the
    // value can be taken.
    settle();
    ASSERT_TRUE(created.done() && !created.failed()) << created.errorText();
    TransportStrategy gql;
    gql.transport = std::shared_ptr<walletcore::transport::GqlTransport>(
        std::move(const_cast<std::unique_ptr<walletcore::transport::GqlTransport> &>(created.value())));
    gql.nativeTokenTicker = QStringLiteral("EVER");
    Running<void> moved(transports.updateTransport(gql));
    settle();
    subscribe(1, kDex, kTabA);

    PendingTransaction pending;
    // No event with this hash is fired in the test, so the wait can end by expiry alone.
    pending.messageHash = QStringLiteral("d00d");
    pending.expireAt.value = clock.now().addSecs(60);
    Running<Transaction> waited(repository.waitContractSending(contractAddress(1), kDex, kTabA, pending));
    settle();
    EXPECT_EQ(core.count("handleBlock"), 1u) << "the block after the latest one, at once";
    // The core calls the contract manual from the update after the next
    // block on (the script answers the earlier "reliable" once more first).
    core.answer("contract.pollingMethod", 0);
    // One intensive interval, and so one more block.
    clock.advance(2s);
    settle();
    EXPECT_EQ(core.count("handleBlock"), 2u);
    // The two ways of polling exclude each other: a contract that follows blocks is not refreshed
    // as well.
    EXPECT_EQ(core.count("refresh"), 0u) << "blocks, not the contract's own refresh";
    clock.advance(2s);
    settle();
    // The third block still comes because of that one extra "reliable" answer. The update after it
    // hears the new answer and stops the blocks.
    EXPECT_EQ(core.count("handleBlock"), 3u);
    // Room for several more intervals, which makes it clear that following has ended and is not
    // just late.
    clock.advance(10s);
    settle();
    EXPECT_EQ(core.count("handleBlock"), 3u) << "no longer reliable: no more blocks";
    EXPECT_FALSE(waited.done());
    // Together with the 2, 2 and 10 seconds before, this makes the 60 seconds of the expiry. The
    // expiry therefore runs on its own timer and does not depend on blocks arriving.
    clock.advance(46s);
    settle();
    EXPECT_TRUE(waited.failedWith<MessageExpiredException>()) << waited.errorText();
}

// Addresses come from pages: text that is no address fails before the core
// is asked, and nothing is stored.
TEST_F(GenericContractRepositoryTest, AddressesThatAreNoAddressesAreRefused)
{
    // The cases are empty text, a word, too few digits, a digit that is not hex, one digit too
    // many, a number out of range before the colon, a malformed "EQ" form and a good address with
    // a line break at its end. The last would slip past a pattern closed with $, which accepts a
    // final line break.
    for (const QString &text : {QString(), QStringLiteral("hello"), QStringLiteral("0:abc"),
                                QStringLiteral("0:") + QString(64, QLatin1Char('g')),
                                QStringLiteral("0:") + QString(65, QLatin1Char('1')),
                                QStringLiteral("99999:") + QString(64, QLatin1Char('1')),
                                QStringLiteral("EQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                                QStringLiteral("0:") + QString(64, QLatin1Char('1')) + QStringLiteral("\n")}) {
        SCOPED_TRACE(text.toStdString());
        // Address takes the text as it is, so the refusal has to come from the subscription and
        // appears as the failure of its task.
        Running<std::shared_ptr<GenericContract>> subscribed(
            repository.subscribeContract(Address(text), kBoth, kDex, kTabA));
        settle();
        EXPECT_TRUE(subscribed.failedWith<InvalidContractAddressException>()) << subscribed.errorText();
    }
    // Zero over all the cases, so the check comes before the core and not from the core's own
    // refusal.
    EXPECT_EQ(core.count("subscribeContract"), 0u);
    EXPECT_TRUE(repository.allContracts().empty());

    // A subscription the core refuses stores nothing either.
    core.fail("subscribeContract", "Account not found");
    // This address is well formed, so the request does reach the core and fails there.
    Running<std::shared_ptr<GenericContract>> refused(
        repository.subscribeContract(contractAddress(4), kBoth, kDex, kTabA));
    settle();
    // Any failure will do here. What matters is that no half-made item stays in the list, where a
    // later request of the page would find it.
    EXPECT_TRUE(refused.failed());
    EXPECT_TRUE(repository.allContracts().empty());
}

} // namespace
} // namespace quelt::kestrom
