// The native-coin wallet repository on the scriptable core and a network in
// memory: subscriptions in batches, one subscription per address, polling
// one wallet at a time, the wait for a sent message and its clock, a send
// that is never doubled, and the move to a new network.
#include "FakeAnswers.h"
#include "FakeKestromCore.h"
#include "LoopbackNetwork.h"
#include "Running.h"

#include <Await.h>

#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>
#include <storage/TransactionStores.h>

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

// Starting time of the fake clock. Expiry times in the tests are written relative to it: kNow + 60
// is one minute after the start.
constexpr std::int64_t kNow = 1765000137;

// The index is written in hexadecimal and padded with zeros to 64 digits, so index 10 gives 63
// zeros and an "a". Different indexes give different addresses, and the workchain is 0, as in the
// core's scripted answer.
Address walletAddress(int index)
{
    return Address(QStringLiteral("0:%1").arg(index, 64, 16, QLatin1Char('0')));
}

// A deployed account with the balance given, in the JSON form the core reports. The logical time
// is text while the time is a number, as the parser on the other side expects.
Json state(const std::string &balance)
{
    return {{"balance", balance}, {"genTimings", {{"genLt", "9"}, {"genUtime", kNow}}}, {"isDeployed", true}};
}

// Hash and expiry are what tie a pending message to its transaction and to its deadline, so tests
// vary only these two.
Json pendingJson(const std::string &hash, std::int64_t expireAt)
{
    return {{"messageHash", hash}, {"src", nullptr}, {"expireAt", expireAt}};
}

// A successful transaction whose incoming message has no source, as a message from outside the
// chain has none. Id and logical time are fixed; only the message hash and the destination vary.
// Both are pasted into the JSON text as they are, so they must not contain quotes.
Json transactionJson(const std::string &messageHash, const Address &dst)
{
    return Json::parse(R"({"id":{"lt":"77","hash":"t1"},"createdAt":)" + std::to_string(kNow)
                       + R"(,"aborted":false,"origStatus":"active","endStatus":"active","totalFees":"1",
        "inMessage":{"hash":")" + messageHash + R"(","src":null,"dst":")" + dst.toRaw().toStdString()
                       + R"(","value":"0","bounce":false,"bounced":false,"body":null,"bodyHash":null},"outMessages":[]})");
}

using Store = TonWalletStorageService<FoundTonTransaction>;

// A GraphQL node in memory answering from the recorded chain; its blocks
// follow each other ("next-of-<id>").
class MemoryGqlNode final : public walletcore::transport::IGqlHttpClient {
public:
    // Each posted query in order of arrival, so a test can read afterwards which blocks were asked
    // for.
    QStringList queries;
    // Answers the probe for node information that the connection makes with a plain GET.
    QCoro::Task<QString> get(QString) override { co_return QStringLiteral(R"({"data":{"info":{"version":"1"}}})"); }
    QCoro::Task<QString> post(QString body, QString, walletcore::transport::HttpHeaders) override
    {
        queries << body;
        // The answer depends on the query alone, not on earlier ones, so a repeated query gets the
        // same reply.
        co_return quelt::test::gqlAnswer(quelt::test::ChainFixture::get(), body);
    }
};

// Runs the real repositories on a scripted core. answer() and fail() set what the core says to a
// named method, calls() and count() show what it was asked, and fire() plays an event from the
// core. Running starts a coroutine without waiting for it, and settle() or clock.advance() moves
// it on, so a test can look at the state in between.
class TonWalletRepositoryTest : public ::testing::Test {
protected:
    TonWalletRepositoryTest()
    {
        // Default script for a healthy deployed wallet: these are the values a fresh subscription
        // asks the core for. Tests override single entries later.
        core.answer("tonWallet.walletType", walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet).toJson());
        core.answer("tonWallet.workchain", 0);
        core.answer("tonWallet.publicKey", std::string(64, 'a'));
        core.answer("tonWallet.contractState", state("1000"));
        core.answer("tonWallet.pendingTransactions", Json::array());
        // 0 is the manual method; tests switch it to 1, the reliable one, when a message is out.
        core.answer("tonWallet.pollingMethod", 0);
        core.answer("tonWallet.unconfirmedTransactions", Json::array());
        core.answer("tonWallet.custodians", nullptr);
        core.answer("tonWallet.details",
                    {{"requires_separate_deploy", false}, {"min_amount", "1"}, {"supports_payload", true},
                     {"supports_multiple_owners", false}, {"expiration_time", 60}, {"required_confirmations", nullptr}});
        repository.walletsMapStream().listen([this](const SharedWalletsMap &) { ++publications; });
        // Reset after listening began, so a map delivered at the moment of listening is not
        // counted as a publication of the test.
        publications = 0;
        // Comes last because a subscription needs a current transport, and the script has to be in
        // place before anything talks to the core.
        useNetwork(network);
    }
    // Lets continuations that are already due run while the members they use still exist.
    ~TonWalletRepositoryTest() override { settle(); }

    // Builds a JRPC transport whose requests are answered by the given network in memory, so one
    // test can hold two networks and move between them.
    std::shared_ptr<JrpcTransport> transportOn(LoopbackNetwork &on)
    {
        JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        Running<std::unique_ptr<JrpcTransport>> created(
            JrpcTransport::create(JrpcConnection::create(on.client(), "mainnet", "Main", settings)));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_TRUE(created.done() && !created.failed()) << created.errorText();
        // Running gives only const access to its result, and a unique_ptr cannot be copied, so the
        // constness is cast away to move it out. The result must not be read again after this.
        return std::shared_ptr<JrpcTransport>(std::move(const_cast<std::unique_ptr<JrpcTransport> &>(created.value())));
    }
    // Makes the given network the current one and checks that the change completed. A failed
    // ASSERT leaves only this function, not the test that called it.
    void useNetwork(LoopbackNetwork &on)
    {
        TransportStrategy strategy;
        strategy.transport = transportOn(on);
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        Running<void> updated(transports.updateTransport(strategy));
        settle();
        ASSERT_TRUE(updated.done() && !updated.failed()) << updated.errorText();
    }
    // Lets the zero-length waits pass.
    void settle()
    {
        // Each round can wake a coroutine that starts another zero-length wait, so a single round
        // would not be enough for a chain of them. Advancing by zero leaves the time as it is, so
        // polling intervals come no closer.
        for (int i = 0; i < 5; ++i)
            clock.advance(0ms);
    }
    // Wallets for the indexes from `from` up to but not including `to`, so assets(0, 12) gives
    // twelve. They share a public key and differ only in address.
    std::vector<std::pair<TonWalletAsset, bool>> assets(int from, int to)
    {
        std::vector<std::pair<TonWalletAsset, bool>> list;
        for (int i = from; i < to; ++i) {
            TonWalletAsset asset;
            asset.address = walletAddress(i);
            asset.publicKey = PublicKey(QString(64, QLatin1Char('a')));
            asset.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
            list.emplace_back(asset, true);
        }
        return list;
    }
    std::shared_ptr<TonWallet> subscribed(int index)
    {
        Running<TonWalletState> state(repository.getWallet(walletAddress(index)));
        settle();
        EXPECT_TRUE(state.done() && !state.failed()) << state.errorText();
        return state.done() && !state.failed() ? state.value().wallet : nullptr;
    }
    // The core's handle of the wallet subscribed for `index`: the one its
    // first query named.
    CoreHandle handleOf(int index)
    {
        // The core's log does not say which handle a subscription received, so it is inferred:
        // find the subscribe call for this address, then take the wallet id of the next wallet
        // query. This holds while a wallet's first query directly follows its own subscription.
        // After a second subscription of the same address it still gives the first handle.
        const auto raw = walletAddress(index).toRaw().toStdString();
        bool seen = false;
        for (const auto &call : core.calls()) {
            if (call.method == "subscribeTonWalletByAddress" && call.args["address"] == raw)
                seen = true;
            else if (seen && call.method.starts_with("tonWallet."))
                return CoreHandle{HandleKind::tonWallet, call.args["wallet"]["id"].get<std::uint64_t>()};
        }
        // An empty handle when the address was never subscribed; it then matches no real wallet in
        // refreshesOf().
        return {};
    }
    std::size_t refreshesOf(CoreHandle handle)
    {
        std::size_t n = 0;
        // The comparison adds 0 or 1. Counting by handle separates the wallets, which
        // core.count("refresh") cannot do.
        for (const auto &call : core.calls())
            n += call.method == "refresh" && call.args["subscription"]["id"] == handle.id;
        return n;
    }

    // Declared first since the network, the corrected clock and the repository all keep using it.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    LoopbackNetwork network{clock};
    FakeKestromCore core;
    // Each transport given to the repository gets its counterpart from the scripted core, whatever
    // its kind; the argument is therefore ignored.
    TransportRepositoryImpl transports{core, [this](auto) { return core.makeTransport(); },
                                       &CurrencyRegistry::registerNativeCoin};
    Store storage;
    // Adapts the in-memory storage to the repository's store interface, so tests can check in
    // `storage` what the repository recorded.
    TonWalletTransactionStoreOf<Store> store{storage};
    NtpTime ntp{clock};
    // Read through a callback each time it is needed, so a test can change the keys after the
    // repository was built.
    std::vector<PublicKey> keystore;
    // Declared after everything it refers to and so destroyed before it, which lets it release its
    // wallets while the core is still there.
    TonWalletRepositoryImpl repository{core, transports, store, [this] { return keystore; }, ntp, clock};
    int publications = 0;
};

TEST_F(TonWalletRepositoryTest, TwelveWalletsInGroupsOfFiveAndANewerUpdateSkipsTheRest)
{
    // Subscriptions now stay open in the core until released, which makes the size of a group
    // visible as the number held at one time.
    core.holdSubscriptions(true);
    Running<void> first(repository.updateSubscriptions(assets(0, 12)));
    settle();
    EXPECT_EQ(core.heldSubscriptions(), 5u) << "the first group";
    core.releaseSubscriptions();
    settle();
    // The five released wallets are in the map while the next five are still held, so results
    // appear group by group and not at the end of the update.
    EXPECT_EQ(repository.walletsMap().size(), 5u);
    EXPECT_EQ(publications, 5) << "one publication per subscribed wallet";
    EXPECT_EQ(core.heldSubscriptions(), 5u) << "the second group starts only after the first ended";

    // A newer update while the second group is in flight: that group
    // finishes, the third never starts.
    Running<void> newer(repository.updateSubscriptions(assets(0, 10)));
    settle();
    // The newer update cannot be finished yet, as the older one still has a group in flight.
    EXPECT_FALSE(newer.done());
    core.releaseSubscriptions();
    settle();
    ASSERT_TRUE(first.done() && newer.done()) << first.errorText() << newer.errorText();
    EXPECT_FALSE(first.failed());
    EXPECT_FALSE(newer.failed()) << newer.errorText();
    EXPECT_EQ(core.heldSubscriptions(), 0u);
    // Twelve wallets make groups of 5, 5 and 2. The first two account for the ten calls; the last
    // two wallets are dropped by the newer update, which finds its ten already subscribed and adds
    // none.
    EXPECT_EQ(core.count("subscribeTonWalletByAddress"), 10u);
    EXPECT_EQ(repository.walletsMap().size(), 10u);
    // Index 10 is the first wallet of the third group.
    EXPECT_FALSE(repository.walletsMap().contains(walletAddress(10)));

    // The same list again subscribes nothing; an empty list drops and
    // disposes every wallet.
    const int published = publications;
    Running<void> again(repository.updateSubscriptions(assets(0, 10)));
    settle();
    EXPECT_EQ(core.count("subscribeTonWalletByAddress"), 10u);
    EXPECT_EQ(publications, published) << "nothing changed, nothing published";
    // A copy of the states keeps the wallets reachable after the map has let go of them, so they
    // can be asked whether they were disposed.
    const auto held = repository.wallets();
    Running<void> none(repository.updateSubscriptions({}));
    settle();
    ASSERT_TRUE(none.done() && !none.failed()) << none.errorText();
    EXPECT_TRUE(repository.walletsMap().empty());
    for (const auto &s : held)
        EXPECT_TRUE(s.wallet->isDisposed());
    EXPECT_EQ(core.liveHandles(), 1u) << "only the transport is left in the core";
}

TEST_F(TonWalletRepositoryTest, AtTheStartUpBatchSizeTwelveWalletsAreOneGroup)
{
    // 15 is above 12, so nothing is split: all twelve subscriptions are open at once.
    repository.walletsBatchSize = 15;
    core.holdSubscriptions(true);
    Running<void> update(repository.updateSubscriptions(assets(0, 12)));
    settle();
    EXPECT_EQ(core.heldSubscriptions(), 12u);
    core.releaseSubscriptions();
    settle();
    ASSERT_TRUE(update.done() && !update.failed()) << update.errorText();
    EXPECT_EQ(repository.walletsMap().size(), 12u);
}

TEST_F(TonWalletRepositoryTest, AFailedSubscriptionIsAStateWithItsErrorAndNoWallet)
{
    // The failure applies to the next call only: wallet 0 meets it and wallet 1, subscribed in the
    // same group, succeeds.
    core.fail("subscribeTonWalletByAddress", "Account is frozen");
    Running<void> update(repository.updateSubscriptions(assets(0, 2)));
    settle();
    ASSERT_TRUE(update.done() && !update.failed()) << "a failed subscription never fails the update";
    const TonWalletState &failed = repository.walletsMap().at(walletAddress(0));
    EXPECT_FALSE(failed.wallet);
    EXPECT_EQ(failed.errorText, QStringLiteral("Account is frozen"));
    // The neighbour in the same group is not affected.
    EXPECT_TRUE(repository.walletsMap().at(walletAddress(1)).wallet);

    // getWallet hands the failed state back rather than subscribing again.
    Running<UnsignedMessage> prepared(repository.prepareTransfer(walletAddress(0), {}, PublicKey(QString(64, 'a'))));
    settle();
    // The stored error text travels into the exception, so the caller learns why there is no
    // wallet and not merely that there is none.
    ASSERT_TRUE(prepared.failedWith<TonWalletStateNotInitializedException>());
    EXPECT_NE(prepared.errorText().find("Subscription error: Account is frozen."), std::string::npos)
        << prepared.errorText();
    // Both calls come from the update above; preparing the transfer added none.
    EXPECT_EQ(core.count("subscribeTonWalletByAddress"), 2u);
}

TEST_F(TonWalletRepositoryTest, FailuresSayWhatIsMissingAndWhere)
{
    const Address a = walletAddress(7);
    // Each row pairs a message as the exception builds it with the full text expected.
    struct Case {
        const char *name;
        std::string text;
        std::string expected;
    };
    for (const Case &c : {Case{"no wallet, no error", TonWalletStateNotInitializedException(a, std::nullopt).what(),
                               "`TonWalletState.wallet` was not initialized. Address: " + a.address().toStdString() + ".\n"},
                          Case{"no wallet after an error",
                               TonWalletStateNotInitializedException(a, QStringLiteral("frozen")).what(),
                               "`TonWalletState.wallet` was not initialized. Address: " + a.address().toStdString()
                                   + ".\nSubscription error: frozen.\n"},
                          Case{"no contract", ContractNotExistsException(a).what(),
                               "Contract state does not exist. Please ensure the contract is properly initialized\n"
                               "before calling this method. Address: " + a.address().toStdString() + "\n"},
                          Case{"cancelled", OperationCanceledException().what(), "OperationCanceledException: "}}) {
        SCOPED_TRACE(c.name);
        // Whole texts are compared, including line breaks and the trailing space after the colon
        // when a cancelled operation has nothing to add.
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST_F(TonWalletRepositoryTest, CallersOfOneAddressShareOneSubscription)
{
    // Held open so that the second caller arrives while the first one's subscription is still in
    // flight, the moment at which a duplicate could arise.
    core.holdSubscriptions(true);
    Running<TonWalletState> a(repository.getWallet(walletAddress(3)));
    Running<TonWalletState> b(repository.getWallet(walletAddress(3)));
    settle();
    core.releaseSubscriptions();
    settle();
    // A second release lets through a further subscription if the second caller had started one
    // after the first ended. It would then show in the count instead of hanging the test.
    core.releaseSubscriptions();
    settle();
    ASSERT_TRUE(a.done() && b.done()) << a.errorText() << b.errorText();
    EXPECT_EQ(core.count("subscribeTonWalletByAddress"), 1u);
    // The same object and not just an equal one, so disposing it for one caller disposes it for
    // both.
    EXPECT_EQ(a.value().wallet, b.value().wallet);
    EXPECT_FALSE(a.value().wallet->isDisposed());
    EXPECT_EQ(publications, 1);
}

// The address's write lock orders a subscription and an unsubscribe asked
// for while it runs: the wallet is stored, then removed and disposed.
TEST_F(TonWalletRepositoryTest, AnUnsubscribeWaitsForTheSubscriptionInFlight)
{
    core.holdSubscriptions(true);
    auto list = assets(6, 7);
    list[0].second = false; // by key
    // A subscription by key names no address, so the core is told which address this key leads to.
    // It has to be that of wallet 6, the one the unsubscribe names.
    core.walletKeyAddress(list[0].first.publicKey, list[0].first.address);
    Running<TonWalletState> subscribing(repository.subscribe(list[0].first));
    settle();
    Running<void> leaving(repository.unsubscribe(walletAddress(6)));
    settle();
    EXPECT_FALSE(leaving.done()) << "the unsubscribe waits for the write side";
    core.releaseSubscriptions();
    settle();
    ASSERT_TRUE(subscribing.done() && !subscribing.failed()) << subscribing.errorText();
    ASSERT_TRUE(leaving.done() && !leaving.failed()) << leaving.errorText();
    // The subscriber still received its wallet: the result was complete before the unsubscribe
    // took effect, and only then was the wallet disposed.
    EXPECT_TRUE(subscribing.value().wallet->isDisposed());
    EXPECT_TRUE(repository.walletsMap().empty());
    EXPECT_EQ(publications, 2) << "stored, then removed";
    EXPECT_EQ(core.liveHandles(), 1u);
}

// The core is the owner's: a repository going away releases the wallets its
// polling holds at once, not in a later turn of the event loop when the core
// may be gone too.
TEST_F(TonWalletRepositoryTest, ARepositoryReleasesItsPolledWalletsAsItGoes)
{
    // Counted before the second repository exists, so the transport already held by the fixture
    // does not disturb the comparison.
    const std::size_t before = core.liveHandles();
    {
        // Lives only in this block. It shares core, transports and store with the fixture's
        // repository but has wallets of its own.
        TonWalletRepositoryImpl other{core, transports, store, [this] { return keystore; }, ntp, clock};
        Running<void> update(other.updateSubscriptions(assets(0, 2)));
        settle();
        ASSERT_TRUE(update.done() && !update.failed()) << update.errorText();
        ASSERT_GT(core.liveHandles(), before);
    }
    // There is deliberately no settle() between the end of the block and this check: a release
    // left for a later turn would still be pending and the count too high.
    EXPECT_EQ(core.liveHandles(), before);
}

TEST_F(TonWalletRepositoryTest, OneWalletPollsAtATime)
{
    Running<void> update(repository.updateSubscriptions(assets(0, 2)));
    settle();
    Running<void> a(repository.startPolling(walletAddress(0)));
    settle();
    EXPECT_TRUE(repository.isPolling(walletAddress(0)));
    // Taken after polling started, so refreshes made while subscribing do not count.
    const std::size_t before = core.count("refresh");
    clock.advance(10s);
    settle();
    // One interval of the normal queue is 10 seconds; nothing was refreshed at the start itself.
    EXPECT_EQ(core.count("refresh"), before + 1) << "the first refresh one interval after the start";

    Running<void> b(repository.startPolling(walletAddress(1)));
    settle();
    // Starting the second wallet stopped the first, without a call to stop it.
    EXPECT_FALSE(repository.isPolling(walletAddress(0)));
    EXPECT_TRUE(repository.isPolling(walletAddress(1)));
    Running<void> again(repository.startPolling(walletAddress(1)));
    settle();
    EXPECT_TRUE(repository.isPolling(walletAddress(1))) << "starting the same wallet keeps its queue";
    clock.advance(10s);
    settle();
    // One more than before for the 10 seconds just passed. A queue still running for wallet 0, or
    // a doubled one for wallet 1, would make it three or more.
    EXPECT_EQ(core.count("refresh"), before + 2) << "one queue, one refresh per interval";
    EXPECT_EQ(refreshesOf(handleOf(0)), 1u);
    EXPECT_EQ(refreshesOf(handleOf(1)), 1u);
}

// The wait for a sent message pauses the normal queue, polls every two
// seconds, ends on the message's transaction and resumes the normal queue
// at once.
TEST_F(TonWalletRepositoryTest, WaitSendingPollsIntensivelyThenResumesTheNormalQueue)
{
    Running<void> update(repository.updateSubscriptions(assets(0, 1)));
    settle();
    Running<void> polling(repository.startPolling(walletAddress(0)));
    settle();
    const CoreHandle handle = handleOf(0);

    // The hash ties everything together: the wait started below ends only on a transaction
    // reported for "beef".
    core.answer("send", pendingJson("beef", kNow + 60));
    core.answer("tonWallet.pollingMethod", 1); // reliable while a message is out
    // Returns as soon as the core has accepted the message and does not wait for its transaction;
    // that is the job of waitSending.
    Running<PendingTransaction> sent(repository.sendUnawaited(walletAddress(0), BigInt(5), walletAddress(9),
                                                              SignedMessage{"beef", std::uint32_t(kNow + 60), "te6"}));
    settle();
    ASSERT_TRUE(sent.done() && !sent.failed()) << sent.errorText();
    Running<Transaction> waited(repository.waitSending(walletAddress(0), sent.value()));
    settle();
    ASSERT_FALSE(waited.done()) << waited.errorText();
    // Taken once the wait has started, so a refresh made at its start is not counted among the
    // three below.
    const std::size_t afterImmediate = core.count("refresh");
    EXPECT_FALSE(repository.isPolling(walletAddress(0))) << "the normal queue is paused";
    // Three steps of 2 seconds make 6 seconds, so exactly three intensive polls are due.
    for (int i = 0; i < 3; ++i) {
        clock.advance(2s);
        settle();
    }
    EXPECT_EQ(core.count("refresh"), afterImmediate + 3) << "every intensive interval, no normal refreshes";
    EXPECT_FALSE(waited.done());

    // Another message's transaction does not end the wait.
    core.fire(handle, "onMessageSent",
              Json::array({pendingJson("f00d", kNow + 60), transactionJson("f00d", walletAddress(0))}).dump());
    // No settle() is needed before looking: the event reaches the waiting code inside fire().
    EXPECT_FALSE(waited.done());
    core.fire(handle, "onMessageSent",
              Json::array({pendingJson("beef", kNow + 60), transactionJson("beef", walletAddress(0))}).dump());
    ASSERT_TRUE(waited.done() && !waited.failed()) << waited.errorText();
    EXPECT_EQ(waited.value().inMessage.hash, QStringLiteral("beef"));
    EXPECT_TRUE(repository.isPolling(walletAddress(0)));
    // Read before settle(), while the resumed queue has not yet had its first turn.
    const std::size_t atEnd = core.count("refresh");
    settle();
    // Unlike a queue begun with startPolling, a resumed one does not wait 10 seconds for its first
    // refresh.
    EXPECT_EQ(core.count("refresh"), atEnd + 1) << "resuming refreshes at once";
    clock.advance(2s);
    settle();
    // Two seconds are a full intensive interval but only a fifth of a normal one, so a further
    // refresh could come only from the intensive queue.
    EXPECT_EQ(core.count("refresh"), atEnd + 1) << "the intensive queue has stopped";

    // The listeners took the message off the pending list.
    EXPECT_TRUE(storage.pendingTransactions().value().begin()->second.empty());
}

// On a GraphQL network the wait follows the wallet's blocks, one per
// intensive interval, each after the last one seen; the wallet's own
// refresh is not called.
TEST_F(TonWalletRepositoryTest, OnGraphQlTheWaitFollowsBlocks)
{
    // Kept as a shared pointer, because the connection uses the node while the test reads the
    // recorded queries at the end.
    auto node = std::make_shared<MemoryGqlNode>();
    Running<std::unique_ptr<walletcore::transport::GqlTransport>> created(walletcore::transport::GqlTransport::create(
        walletcore::transport::GqlConnection::create(
            node, "mainnet", "Main",
            TransportRepositoryImpl::gqlSettings({QStringLiteral("https://gql.example/graphql")}, false,
                                                 std::nullopt, std::nullopt, std::nullopt),
            clock)));
    settle();
    ASSERT_TRUE(created.done() && !created.failed()) << created.errorText();
    TransportStrategy gql;
    // Moved out of the finished task in the same way as in transportOn().
    gql.transport = std::shared_ptr<walletcore::transport::GqlTransport>(
        std::move(const_cast<std::unique_ptr<walletcore::transport::GqlTransport> &>(created.value())));
    gql.nativeTokenTicker = QStringLiteral("EVER");
    // Moves the fixture's repository to the GraphQL network before any wallet exists, so the
    // wallet below is subscribed on it from the start.
    Running<void> moved(transports.updateTransport(gql));
    settle();
    Running<void> update(repository.updateSubscriptions(assets(0, 1)));
    settle();
    ASSERT_TRUE(repository.walletsMap().at(walletAddress(0)).wallet);

    // The core calls the wallet reliable once a message is out (the script
    // answers the earlier "manual" once more first).
    core.answer("tonWallet.pollingMethod", 1);
    const auto wallet = repository.walletsMap().at(walletAddress(0)).wallet;
    // The polling method is read from the core again on refresh. The first refresh uses up the
    // remaining old answer and the second brings the new one.
    for (int i = 0; i < 2; ++i) {
        Running<void> refreshed(wallet->refresh());
        settle();
    }
    ASSERT_EQ(wallet->pollingMethod(), PollingMethod::reliable);
    const PendingTransaction pending = PendingTransaction::fromJson(pendingJson("d00d", kNow + 60));
    // Counted after the two refreshes above, so the later comparison shows that the wait itself
    // made none.
    const std::size_t refreshes = core.count("refresh");
    Running<Transaction> waited(repository.waitSending(walletAddress(0), pending));
    settle();
    EXPECT_EQ(core.count("handleBlock"), 1u) << "the block after the latest one, at once";
    clock.advance(2s);
    settle();
    EXPECT_EQ(core.count("handleBlock"), 2u);
    EXPECT_EQ(core.count("refresh"), refreshes);
    // Collects the block ids the wait started from. Only queries that mention prev_ref ask for a
    // following block; the others are left out.
    QStringList waitedAfter;
    for (const QString &query : node->queries)
        if (query.contains(QStringLiteral("prev_ref")))
            waitedAfter << QString::fromStdString(Json::parse(query.toStdString())["variables"]["id"].get<std::string>());
    // The second wait starts from the block the first one returned. Asking again after the latest
    // block could skip blocks in between, and with them the awaited transaction.
    EXPECT_EQ(waitedAfter, (QStringList{QStringLiteral("b1"), QStringLiteral("next-of-b1")}));

    core.fire(handleOf(0), "onMessageSent",
              Json::array({pendingJson("d00d", kNow + 60), transactionJson("d00d", walletAddress(0))}).dump());
    ASSERT_TRUE(waited.done() && !waited.failed()) << waited.errorText();
    clock.advance(2s);
    settle();
    // Another interval has passed with no third block handled, so the end of the wait also ended
    // the following of blocks.
    EXPECT_EQ(core.count("handleBlock"), 2u) << "no blocks followed after the end";
}

TEST_F(TonWalletRepositoryTest, WaitSendingEndsAtExpiryByTheCorrectedClockOrWhenTheWalletGoes)
{
    Running<void> update(repository.updateSubscriptions(assets(0, 1)));
    settle();
    // Each row gives the expiry, the clock correction, the time that passes, whether the wallet is
    // removed, and whether the wait has to fail before any time passes.
    struct Case {
        const char *name;
        std::int64_t expireAt;
        std::chrono::milliseconds offset;
        std::chrono::milliseconds advance;
        bool unsubscribe;
        bool timesOutAtOnce;
    };
    // In the second row the local clock is 5 seconds short of the expiry, but the correction of 10
    // seconds puts the time 5 seconds past it. The row that unsubscribes has to stay last, because
    // the rows before it need the wallet. The clock has moved 12 seconds by then, well within its
    // 60.
    for (const Case &c : {Case{"already past", kNow - 1, 0ms, 0ms, false, true},
                          Case{"past by the corrected clock only", kNow + 5, 10s, 0ms, false, true},
                          Case{"expires while waiting", kNow + 8, 0ms, 8s, false, false},
                          Case{"wallet unsubscribed", kNow + 60, 0ms, 0ms, true, false}}) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, so the 10 seconds of the second row do not carry over into the
        // third.
        ntp.setOffset(c.offset);
        PendingTransaction pending = PendingTransaction::fromJson(pendingJson("cafe", c.expireAt));
        Running<Transaction> waited(repository.waitSending(walletAddress(0), pending));
        const std::size_t refreshes = core.count("refresh");
        if (c.timesOutAtOnce) {
            // No settle() has run yet: an expired message fails in the very call, without waiting
            // for a turn of the event loop.
            ASSERT_TRUE(waited.done());
            EXPECT_TRUE(waited.failedWith<MessageExpiredException>()) << waited.errorText();
            // Gives a queue started by mistake the chance to show itself before the count is
            // compared.
            settle();
            EXPECT_EQ(core.count("refresh"), refreshes) << "no polling for a message already gone";
            continue;
        }
        settle();
        if (c.unsubscribe) {
            Running<void> gone(repository.unsubscribe(walletAddress(0)));
            settle();
            // A different exception from expiry, since the message may still be carried out; only
            // the waiting has ended.
            EXPECT_TRUE(waited.failedWith<OperationCanceledException>()) << waited.errorText();
            continue;
        }
        // One second short of the expiry: with 8 seconds to wait, the clock stands at 7 and the
        // wait must still be open. The next second ends it.
        clock.advance(c.advance - 1s);
        settle();
        EXPECT_FALSE(waited.done());
        clock.advance(1s);
        settle();
        EXPECT_TRUE(waited.failedWith<MessageExpiredException>()) << waited.errorText();
        const std::size_t atEnd = core.count("refresh");
        // Four seconds are two intensive intervals, enough for a queue left running to be noticed.
        clock.advance(4s);
        settle();
        EXPECT_EQ(core.count("refresh"), atEnd) << "the intensive queue stopped at expiry";
    }
}

TEST_F(TonWalletRepositoryTest, AMessageIsSentOnceHoweverOftenItIsHandedIn)
{
    Running<void> update(repository.updateSubscriptions(assets(0, 1)));
    settle();
    // A single scripted answer; the three attempts below have to share it.
    core.answer("send", pendingJson("abba", kNow + 60));
    const SignedMessage message{"abba", std::uint32_t(kNow + 60), "te6"};
    // The first two are started before any turn of the event loop, so the second meets a send in
    // flight. The third comes after the send has finished.
    Running<PendingTransaction> one(repository.sendUnawaited(walletAddress(0), BigInt(5), walletAddress(9), message));
    Running<PendingTransaction> two(repository.sendUnawaited(walletAddress(0), BigInt(5), walletAddress(9), message));
    settle();
    Running<PendingTransaction> three(repository.sendUnawaited(walletAddress(0), BigInt(5), walletAddress(9), message));
    settle();
    ASSERT_TRUE(one.done() && two.done() && three.done());
    EXPECT_EQ(core.count("send"), 1u);
    EXPECT_EQ(one.value(), two.value());
    // The late caller is given the recorded result as well, not an error.
    EXPECT_EQ(one.value(), three.value());
    const auto &pending = storage.pendingTransactions().value();
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_EQ(pending.begin()->second.size(), 1u) << "recorded once";
    EXPECT_EQ(pending.begin()->second[0].amount, BigInt(5));
    // The creation time comes from the corrected clock. The fake clock has not moved since the
    // send, so the two can be compared exactly.
    EXPECT_EQ(pending.begin()->second[0].createdAt, ntp.now());

    // A send that failed may be handed in again, and then goes out.
    core.fail("send", "endpoint unreachable");
    const SignedMessage other{"b0b0", std::uint32_t(kNow + 60), "te6"};
    Running<PendingTransaction> failed(repository.sendUnawaited(walletAddress(0), BigInt(1), walletAddress(9), other));
    settle();
    // The failure has to free the hash; were it kept as sent or in flight, the retry below would
    // get the old failure back.
    EXPECT_TRUE(failed.failed());
    core.answer("send", pendingJson("b0b0", kNow + 60));
    Running<PendingTransaction> retried(repository.sendUnawaited(walletAddress(0), BigInt(1), walletAddress(9), other));
    settle();
    ASSERT_TRUE(retried.done() && !retried.failed()) << retried.errorText();
    // One for the first message, one that failed and one retry make three.
    EXPECT_EQ(core.count("send"), 3u);
}

TEST_F(TonWalletRepositoryTest, ASimulationThatCannotRunIsNotAClean)
{
    Running<void> update(repository.updateSubscriptions(assets(0, 1)));
    settle();
    // What the core reports about an unsigned message. Preparing a transfer reads both, so they
    // are scripted before the first attempt.
    core.answerText("unsignedMessageHash", "00");
    core.answer("unsignedMessageExpireAt", kNow + 60);
    // A transfer is prepared only for an account the network has.
    Running<UnsignedMessage> missing(repository.prepareTransfer(walletAddress(0), {}, PublicKey(QString(64, 'a'))));
    settle();
    // The wallet is subscribed, and still the preparation fails: the scripted core knows it, but
    // the network in memory has no account at its address.
    EXPECT_TRUE(missing.failedWith<ContractNotExistsException>()) << missing.errorText();
    // Gives the address an account, which is all that separates this attempt from the one that
    // failed.
    network.setBalance(*walletcore::StdAddress::parseRaw(walletAddress(0).toRaw().toStdString()), BigInt(5000));
    Running<UnsignedMessage> prepared(repository.prepareTransfer(walletAddress(0), {}, PublicKey(QString(64, 'a'))));
    settle();
    ASSERT_TRUE(prepared.done() && !prepared.failed()) << prepared.errorText();
    // The expiry the core is given has to be the repository's shared setting, compared here in its
    // serialized form.
    EXPECT_EQ(core.lastCall("prepareTonWalletTransfer")->args["expiration"],
              transferExpirationJson().dump());
    // Moved out of the finished task, since simulation needs a message that can be changed: its
    // expiry is renewed.
    UnsignedMessage message = std::move(const_cast<UnsignedMessage &>(prepared.value()));
    // A placeholder message the network cannot read.
    core.answer("signUnsignedMessageFake", {{"hash", "00"}, {"expireAt", kNow + 60}, {"boc", "not a bag of cells"}});
    // Simulation runs on a worker: the event loop turns meanwhile.
    const TransactionTreeSimulation simulated =
        quelt::test::await(repository.simulateTransactionTree(walletAddress(0), message));
    // Three results are kept apart: not run, run with errors, and run without. Here the message
    // cannot be read, so the simulation did not run. That must not pass for a clean result, though
    // the list of errors is empty.
    EXPECT_FALSE(simulated.ran());
    EXPECT_FALSE(simulated.clean());
    EXPECT_TRUE(simulated.errors.empty());
    // The reason is kept in its own field, so a caller can tell a simulation that could not run
    // from a transaction that would fail.
    ASSERT_TRUE(simulated.failure);
    EXPECT_FALSE(simulated.failure->isEmpty());
    EXPECT_EQ(core.count("refreshUnsignedMessage"), 1u) << "the expiry is renewed first";

    // Without a wallet the call itself fails.
    core.fail("subscribeTonWalletByAddress", "no such account");
    // Wallet 5 was not in the update, so the call first tries to subscribe it and meets the
    // scripted failure. This one is thrown, unlike the failed simulation above, which is returned
    // as a result.
    Running<TransactionTreeSimulation> unknown(repository.simulateTransactionTree(walletAddress(5), message));
    settle();
    EXPECT_TRUE(unknown.failedWith<TonWalletStateNotInitializedException>() || unknown.failed());
}

TEST_F(TonWalletRepositoryTest, LocalCustodiansAreTheKeystoresKeysAmongTheWalletsInTheKeystoresOrder)
{
    const PublicKey a(QString(64, QLatin1Char('a'))), b(QString(64, QLatin1Char('b'))), c(QString(64, QLatin1Char('c')));
    // The wallet's custodians in the order c, a, opposite to the keystore's, so the result shows
    // whose order is kept.
    core.answer("getWalletCustodians", Json::array({c.publicKey().toStdString(), a.publicKey().toStdString()}));
    // With no match the expected value is absent, not an empty list.
    struct Case {
        const char *name;
        std::vector<PublicKey> keystore;
        std::optional<std::vector<PublicKey>> expected;
    };
    for (const Case &k : {Case{"two of three", {a, b, c}, std::vector<PublicKey>{a, c}},
                          Case{"none in the keystore", {b}, std::nullopt}, Case{"empty keystore", {}, std::nullopt}}) {
        SCOPED_TRACE(k.name);
        // With the keystore a, b, c and the custodians c, a, the result is a, c: b is no custodian
        // and drops out, and the rest keep the keystore's order.
        keystore = k.keystore;
        Running<std::optional<std::vector<PublicKey>>> local(repository.getLocalCustodiansAsync(walletAddress(4)));
        settle();
        ASSERT_TRUE(local.done() && !local.failed()) << local.errorText();
        EXPECT_EQ(local.value(), k.expected);
    }
}

// A network change: every wallet of the old transport goes, the last list
// comes back on the new one with its last wallet polling, and the old
// transport is disposed only after the read running on it has finished.
TEST_F(TonWalletRepositoryTest, ANetworkChangeMovesTheSubscriptionsAndDisposesTheOldTransportAfterItsReads)
{
    // Turned on explicitly: without it the repository does not act on a change of transport.
    repository.followTransportChanges();
    Running<void> update(repository.updateSubscriptions(assets(0, 3)));
    settle();
    // Copies of the states, so the old wallets can still be examined after the map has been filled
    // with new ones.
    const auto before = repository.wallets();
    // Shares ownership of the old strategy, so its transport can be inspected after the repository
    // has replaced it.
    const SharedStrategy old = transports.currentTransport();

    // A read holding the old transport.
    auto hold = std::make_shared<walletcore::transport::AsyncReadWriteLock::Hold>();
    // The transport and the place for the hold are passed as arguments, not captured: arguments
    // are kept in the coroutine, while captures would go with the temporary lambda. The coroutine
    // ends at once, but the lock stays taken because the hold it stored lives on outside.
    Running<void> reading([](std::shared_ptr<walletcore::transport::Transport> t,
                             std::shared_ptr<walletcore::transport::AsyncReadWriteLock::Hold> into) -> QCoro::Task<void> {
        *into = co_await t->lock().read();
    }(old->transport, hold));
    ASSERT_TRUE(reading.done());

    // A separate network in memory, with no accounts of its own; the wallets come from the
    // scripted core on either transport.
    LoopbackNetwork second(clock);
    TransportStrategy next;
    next.transport = transportOn(second);
    next.nativeTokenTicker = QStringLiteral("VENOM");
    next.nativeTokenDecimals = 9;
    Running<void> changed(transports.updateTransport(next));
    settle();
    // The change has done everything except the last step: the wallets have already moved, as the
    // checks below show, while disposal waits for the read lock.
    EXPECT_FALSE(changed.done()) << "the old transport waits for its read";
    EXPECT_FALSE(old->transport->disposed());
    for (const auto &s : before)
        EXPECT_TRUE(s.wallet->isDisposed());
    ASSERT_EQ(repository.walletsMap().size(), 3u);
    for (const auto &[address, s] : repository.walletsMap()) {
        ASSERT_TRUE(s.wallet);
        // Each new wallet belongs to the new transport's core side; one carried over would still
        // name the old one.
        EXPECT_EQ(s.wallet->transport(), transports.currentTransport()->core);
    }
    // Index 2 is the last of the three in the list, and only one wallet polls at a time.
    EXPECT_TRUE(repository.isPolling(walletAddress(2)));
    EXPECT_FALSE(repository.isPolling(walletAddress(0)));

    // Ends the read, which is the only thing the change was still waiting for.
    hold->release();
    settle();
    ASSERT_TRUE(changed.done() && !changed.failed()) << changed.errorText();
    EXPECT_TRUE(old->transport->disposed());
    // The core's own handle for the old transport is released too, not only the object on the
    // program's side.
    EXPECT_FALSE(core.isLive(old->core->transportBox()));
    // The new coin was registered through the callback given to the transport repository, with one
    // mark after the point for each of the 9 decimals in the strategy.
    EXPECT_EQ(CurrencyRegistry::instance().find(QStringLiteral("VENOM"))->pattern, QStringLiteral("0.#########"));
}

} // namespace
} // namespace quelt::kestrom
