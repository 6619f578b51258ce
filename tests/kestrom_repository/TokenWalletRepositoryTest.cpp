// The token-wallet repository on the scriptable core and a network in
// memory: pairs subscribed in batches, the token's symbol and currency by
// standard, failed subscriptions kept as states, several polling queues,
// the attached amount of a transfer, and the move to a new network.
#include "FakeKestromCore.h"
#include "LoopbackNetwork.h"
#include "Running.h"

#include <Await.h>

#include <TokenWalletRepositoryImpl.h>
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
using walletcore::GenericTokenType;
using walletcore::Json;
using walletcore::transport::JrpcConnection;
using walletcore::transport::JrpcNetworkSettings;
using walletcore::transport::JrpcTransport;

// The index is written in hex and padded on the left to 64 characters, so ownerAddress(1) is 63
// times 'a' and then 1. The fill is itself a hex digit, so large indexes can collide:
// rootAddress(177) ends in b1 and equals rootAddress(1). The indexes 0 to 19 used here are all
// distinct.
Address ownerAddress(int index) { return Address(QStringLiteral("0:%1").arg(index, 64, 16, QLatin1Char('a'))); }
Address rootAddress(int index) { return Address(QStringLiteral("0:%1").arg(index, 64, 16, QLatin1Char('b'))); }
const Address kRecipient(QStringLiteral("0:") + QString(64, QLatin1Char('e')));

// This is the balance in the contract's state, not the token balance. The fixture scripts 1000
// here and 1500 for tokenWallet.balance, and the money amounts the tests expect follow the 1500.
Json state(const std::string &balance)
{
    return {{"balance", balance}, {"genTimings", {{"genLt", "9"}, {"genUtime", 1700000000}}}, {"isDeployed", true}};
}

// Both prepare calls are answered with this message, so its amount, 100000000, is what a prepared
// transfer must report, whatever attached amount was passed in.
Json internalMessage()
{
    return {{"source", nullptr},
            {"destination", "0:" + std::string(64, '3')},
            {"amount", "100000000"},
            {"bounce", true},
            {"body", "te6cc"}};
}

struct FoundRecord {
    QString group;
    int networkId;
    Address owner;
    Address root;
    std::size_t count;
};

// Keeps the number of transactions and not the transactions themselves; the tests look at where a
// batch was filed, that is its group, owner and root.
class RecordingStore final : public ITokenWalletTransactionStore {
public:
    std::vector<FoundRecord> records;
    QCoro::Task<void> addFoundTransactions(QString group, int networkId, Address owner, Address root,
                                           std::vector<FoundTokenTransaction> transactions) override
    {
        records.push_back({group, networkId, owner, root, transactions.size()});
        co_return;
    }
};

class SystemTokens final : public ISystemTokenList {
public:
    std::vector<SystemTokenContract> list;
    std::vector<SystemTokenContract> currentSystemTokenContractAssets() const override { return list; }
};

// Stands in for the token API with three behaviours that can be combined: answer, wait at the
// gate, or fail a set number of times.
class TokenInfoApi final : public ITokenInfoLookup {
public:
    std::map<Address, TokenInfo> answers;
    std::vector<Address> asked;
    int failuresLeft = 0;
    // While set, lookups wait for it.
    std::shared_ptr<walletcore::transport::OneShot<bool>> gate;
    QCoro::Task<TokenInfo> getTokenInfo(Address root) override
    {
        // Recorded before the gate and before a failure, so that waiting and failed lookups count
        // as asked too. The tests on shared and repeated lookups depend on this.
        asked.push_back(root);
        // The local copy of the pointer keeps the gate alive across the await, even if a test
        // replaces or clears the member in the meantime.
        if (const auto waitFor = gate)
            co_await walletcore::transport::OneShot<bool>::wait(waitFor);
        // Each failing lookup uses up one failure: with failuresLeft = 1 the first call throws and
        // the next one answers normally.
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("token API unavailable");
        }
        const auto it = answers.find(root);
        // An unknown root is answered with an empty TokenInfo and no error. Nothing known about a
        // token and an API that cannot be reached are different outcomes for the caller.
        co_return it == answers.end() ? TokenInfo{} : it->second;
    }
};

// Lists the roots under a single network group. A test that needs tokens for a second group
// appends another entry to additionalAssets itself.
AssetsList account(const Address &owner, const QString &group, const std::vector<Address> &roots)
{
    AssetsList list;
    list.name = QStringLiteral("Account");
    list.tonWallet.address = owner;
    list.tonWallet.publicKey = PublicKey(QString(64, QLatin1Char('a')));
    list.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    walletcore::AdditionalAssets assets;
    for (const Address &root : roots) {
        walletcore::TokenWalletAsset asset;
        asset.rootTokenContract = root;
        assets.tokenWallets.push_back(asset);
    }
    list.additionalAssets.emplace_back(group, assets);
    return list;
}

class TokenWalletRepositoryTest : public ::testing::Test {
protected:
    // The answers are scripted before the first network is set up, so every later subscription
    // finds them. A test overrides one by scripting the same method again.
    TokenWalletRepositoryTest()
    {
        core.answer("tokenWallet.address", "0:" + std::string(64, '3'));
        core.answer("tokenWallet.symbol",
                    {{"name", "OWN"}, {"fullName", "Own"}, {"decimals", 3}, {"rootTokenContract", "0:" + std::string(64, '9')}});
        core.answer("tokenWallet.version", "Tip3");
        core.answer("tokenWallet.contractState", state("1000"));
        core.answerText("tokenWallet.balance", "1500");
        core.answer("prepareTokenTransfer", internalMessage());
        core.answer("prepareJettonTransfer", internalMessage());
        repository.tokenWalletsStream().listen([this](const SharedTokenWalletsMap &) { ++publications; });
        // Listening delivers the current map at once, which already counts as a publication. The
        // reset makes the counter start at zero for the test.
        publications = 0;
        useNetwork(network, QStringLiteral("mainnet"), GenericTokenType::tip3);
    }
    // Runs while all members still exist, which gives pending coroutines the chance to finish
    // before the repository, core and clock they use are destroyed.
    ~TokenWalletRepositoryTest() override { settle(); }

    // Switches the transport repository and leaves the token-wallet repository alone. A test that
    // already holds wallets must call updateTokenTransportSubscriptions() afterwards to move them.
    void useNetwork(LoopbackNetwork &on, const QString &group, GenericTokenType type)
    {
        JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        Running<std::unique_ptr<JrpcTransport>> created(
            JrpcTransport::create(JrpcConnection::create(on.client(), group, "Main", settings)));
        ASSERT_TRUE(created.done() && !created.failed()) << created.errorText();
        TransportStrategy strategy;
        // value() hands out a const reference, so the cast is needed to move the unique_ptr out.
        // After this line created holds a null pointer and must not be read for its value again.
        strategy.transport =
            std::shared_ptr<JrpcTransport>(std::move(const_cast<std::unique_ptr<JrpcTransport> &>(created.value())));
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        strategy.tokenType = type;
        // The polling test advances the clock by exactly this interval, so the two have to change
        // together.
        strategy.pollingConfig.tokenWalletRefreshInterval = 10s;
        Running<void> updated(transports.updateTransport(strategy));
        settle();
        ASSERT_TRUE(updated.done() && !updated.failed()) << updated.errorText();
    }
    // Advancing by zero runs work that is already due without letting a polling interval pass. It
    // is repeated because one finished step can make the next one due; a longer chain of steps may
    // need more rounds.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            clock.advance(0ms);
    }
    TokenWalletState subscribed(const Address &owner, const Address &root)
    {
        Running<TokenWalletState> got(repository.getTokenWallet(owner, root));
        settle();
        // EXPECT is used because the ASSERT macros need a function returning void. On failure the
        // caller gets an empty state, so tests assert that wallet is set before they use it.
        EXPECT_TRUE(got.done() && !got.failed()) << got.errorText();
        return got.done() && !got.failed() ? got.value() : TokenWalletState{};
    }
    std::size_t refreshes() const { return core.count("refresh"); }
    // The core's handle of the n-th token wallet subscribed (from 0): the
    // one its first query named.
    CoreHandle tokenHandle(std::size_t n) const
    {
        std::vector<std::uint64_t> ids;
        for (const auto &call : core.calls())
            if (call.method == "tokenWallet.address")
                ids.push_back(call.args["wallet"]["id"].get<std::uint64_t>());
        return n < ids.size() ? CoreHandle{HandleKind::tokenWallet, ids[n]} : CoreHandle{};
    }

    // The order of the members matters. The repository takes the transports, the store and the
    // clock and its factory uses the core and the token sources, so these are declared before it
    // and destroyed after it.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    LoopbackNetwork network{clock};
    FakeKestromCore core;
    TransportRepositoryImpl transports{core, [this](auto) { return core.makeTransport(); },
                                       &CurrencyRegistry::registerNativeCoin};
    RecordingStore store;
    SystemTokens systemTokens;
    TokenInfoApi tokenInfo;
    int subscribersMade = 0;
    TokenWalletRepositoryImpl repository{transports,
                                         [this](GenericTokenType type) -> std::shared_ptr<GenericTokenSubscriber> {
                                             // Counts how often the repository asks for a
                                             // subscriber, which lets tests check that one is
                                             // shared by all wallets of a network.
                                             ++subscribersMade;
                                             if (type == GenericTokenType::jetton)
                                                 return std::make_shared<JettonTokenWalletSubscriber>(core, tokenInfo);
                                             return std::make_shared<Tip3TokenWalletSubscriber>(core, systemTokens);
                                         },
                                         store, clock};
    int publications = 0;
};

// Holds back the core's answers to see how many subscriptions are under way at once. The 12 and 8
// tokens of the two accounts must be pooled: with a batch size of 8, splitting by account would
// give 8, 4, 8 and not 8, 8, 4.
TEST_F(TokenWalletRepositoryTest, TwentyPairsSubscribeInGroupsOfTheBatchSize)
{
    struct Case {
        int batchSize;
        std::vector<std::size_t> groups;
    };
    for (const Case &c : {Case{8, {8, 8, 4}}, Case{15, {15, 5}}}) {
        SCOPED_TRACE(c.batchSize);
        // Drops the pairs of the previous round. Without it the second batch size would find all
        // twenty already subscribed and there would be no groups to count.
        Running<void> cleared(repository.updateTokenSubscriptions({}));
        settle();
        ASSERT_TRUE(cleared.done() && !cleared.failed()) << cleared.errorText();
        repository.tokenWalletsBatchSize = c.batchSize;
        // Two accounts: 12 tokens and 8 tokens; a third account lists its
        // tokens only for another network group.
        std::vector<Address> firstRoots, secondRoots;
        for (int i = 0; i < 12; ++i)
            firstRoots.push_back(rootAddress(i));
        for (int i = 12; i < 20; ++i)
            secondRoots.push_back(rootAddress(i));
        const std::vector<AssetsList> accounts{account(ownerAddress(1), QStringLiteral("mainnet"), firstRoots),
                                               account(ownerAddress(2), QStringLiteral("mainnet"), secondRoots),
                                               account(ownerAddress(3), QStringLiteral("testnet"), firstRoots)};
        core.holdSubscriptions(true);
        Running<void> update(repository.updateTokenSubscriptions(accounts));
        std::vector<std::size_t> groups;
        // Each round counts the held group, then releases it so that the next one can start. The
        // limit of five rounds ends the test if the update never completes; three are needed at
        // most.
        for (int round = 0; round < 5 && !update.done(); ++round) {
            settle();
            if (core.heldSubscriptions() == 0)
                break;
            groups.push_back(core.heldSubscriptions());
            core.releaseSubscriptions();
        }
        // Ends the holding before the last settle, so that anything subscribed late is answered
        // and cannot leave the update hanging.
        core.holdSubscriptions(false);
        settle();
        ASSERT_TRUE(update.done() && !update.failed()) << update.errorText();
        EXPECT_EQ(groups, c.groups);
        ASSERT_EQ(repository.tokenWalletsMap().size(), 20u);
        EXPECT_TRUE(repository.tokenWalletsMap().contains({ownerAddress(2), rootAddress(19)}));
        EXPECT_FALSE(repository.tokenWalletsMap().contains({ownerAddress(3), rootAddress(0)}));
    }

    // An account without tokens for this group only removes.
    const auto held = repository.tokenWallets();
    const std::size_t subscriptions = core.count("subscribeTokenWallet");
    Running<void> none(repository.updateTokenSubscriptions({account(ownerAddress(1), QStringLiteral("testnet"), {rootAddress(0)})}));
    settle();
    ASSERT_TRUE(none.done() && !none.failed()) << none.errorText();
    EXPECT_TRUE(repository.tokenWalletsMap().empty());
    EXPECT_EQ(core.count("subscribeTokenWallet"), subscriptions);
    for (const auto &s : held)
        EXPECT_TRUE(s.wallet->wallet().isDisposed());
    EXPECT_EQ(core.liveHandles(), 1u) << "only the transport is left in the core";
}

// Both wallets report the same raw balance, 1500, and differ just in where the decimals come from.
// Six from the system list make it 0.0015, and three from the wallet's own symbol make it 1.5.
TEST_F(TokenWalletRepositoryTest, Tip3SymbolComesFromTheSystemListElseTheWalletItself)
{
    systemTokens.list.push_back({QStringLiteral("Tether USD"), QStringLiteral("USDT"), 6, rootAddress(1)});
    const TokenWalletState listed = subscribed(ownerAddress(1), rootAddress(1));
    ASSERT_TRUE(listed.wallet);
    ASSERT_TRUE(listed.wallet->symbol().has_value());
    EXPECT_EQ(listed.wallet->symbol()->fullName, QStringLiteral("Tether USD"));
    EXPECT_EQ(listed.wallet->currency().decimalDigits, 6);
    EXPECT_EQ(listed.wallet->moneyBalance().format(), QStringLiteral("0.0015"));

    const TokenWalletState unlisted = subscribed(ownerAddress(1), rootAddress(2));
    ASSERT_TRUE(unlisted.wallet);
    // symbol() stays empty when the list does not know the root, although the currency is filled
    // from the wallet. Code that shows a token must not assume that both are set.
    EXPECT_FALSE(unlisted.wallet->symbol().has_value());
    EXPECT_EQ(unlisted.wallet->currency().code, QStringLiteral("OWN"));
    EXPECT_EQ(unlisted.wallet->moneyBalance().format(), QStringLiteral("1.5"));

    // Money amounts follow later balances in the token's own currency.
    std::vector<QString> amounts;
    // Starting to listen does not deliver the present balance: the expected list below has a
    // single entry, from the event fired next. 2500000 with six decimals is 2.5.
    listed.wallet->listenMoneyBalance([&](const Money &m) { amounts.push_back(m.formatWithSymbol()); });
    core.fire(tokenHandle(0), "onBalanceChanged", "2500000");
    EXPECT_EQ(amounts, std::vector<QString>{QStringLiteral("2.5 USDT")});
    EXPECT_EQ(subscribersMade, 1) << "one subscriber serves the network";
}

TEST_F(TokenWalletRepositoryTest, JettonSymbolFromTheTokenApiWithSoundDecimals)
{
    useNetwork(network, QStringLiteral("ton"), GenericTokenType::jetton);
    tokenInfo.answers[rootAddress(1)] = TokenInfo{rootAddress(1), QStringLiteral("Jet"), QStringLiteral("JET"), 6};
    // Root 2: nothing known anywhere; root 3: the API has no decimals but
    // the master's metadata says 4; root 4: the API's decimals are
    // impossible and the master's metadata is unreadable.
    tokenInfo.answers[rootAddress(4)] = TokenInfo{std::nullopt, std::nullopt, std::nullopt, 300};
    // These three results are used up in order, which is why the cases run as 1, 2, 4, 3: root 2
    // gets the failure, root 4 the unreadable "x" and root 3 the 4. Root 1 has sound decimals from
    // the API and takes none of them. Reordering the cases breaks the match.
    core.fail("tokenContract.jettonRootDetails", "no such method");
    core.answer("tokenContract.jettonRootDetails",
                Json{{"mintable", false}, {"adminAddress", "0:" + std::string(64, '0')}, {"content", {{"decimals", "x"}}}});
    core.answer("tokenContract.jettonRootDetails",
                Json{{"mintable", false}, {"adminAddress", "0:" + std::string(64, '0')}, {"content", {{"decimals", 4}}}});
    struct Case {
        int root;
        QString symbol, name;
        int decimals;
    };
    // Nine decimals is the fallback when neither source gives a usable number. Missing names
    // become UNKNOWN and "Unknown token" on their own, so root 3 has those names along with its
    // four decimals.
    for (const Case &c : {Case{1, "JET", "Jet", 6}, Case{2, "UNKNOWN", "Unknown token", 9},
                          Case{4, "UNKNOWN", "Unknown token", 9}, Case{3, "UNKNOWN", "Unknown token", 4}}) {
        SCOPED_TRACE(c.root);
        const TokenWalletState s = subscribed(ownerAddress(1), rootAddress(c.root));
        ASSERT_TRUE(s.wallet);
        EXPECT_EQ(s.wallet->symbol()->name, c.symbol);
        EXPECT_EQ(s.wallet->symbol()->fullName, c.name);
        EXPECT_EQ(s.wallet->currency().decimalDigits, c.decimals);
        // The currency must also be registered under the token's root with the same decimals, or
        // amounts looked up through the registry would be scaled differently from the wallet's.
        EXPECT_EQ(CurrencyRegistry::instance().find(CurrencyKey::ofToken(rootAddress(c.root).toRaw()))->decimalDigits,
                  c.decimals);
    }
    // A second owner of a known jetton asks the API nothing.
    const std::size_t lookups = tokenInfo.asked.size();
    subscribed(ownerAddress(2), rootAddress(1));
    EXPECT_EQ(tokenInfo.asked.size(), lookups);

    // A failed lookup fails the subscription, is stored as a failed state
    // and is asked again next time.
    tokenInfo.failuresLeft = 1;
    Running<void> update(repository.updateTokenSubscriptions({account(ownerAddress(5), QStringLiteral("ton"), {rootAddress(7)})}));
    settle();
    ASSERT_TRUE(update.done() && !update.failed()) << update.errorText();
    // The update itself succeeds and the error is kept in the pair's entry, with no wallet and the
    // exception's text.
    const TokenWalletState &failed = repository.tokenWalletsMap().at({ownerAddress(5), rootAddress(7)});
    EXPECT_FALSE(failed.wallet);
    EXPECT_EQ(failed.errorText, QStringLiteral("token API unavailable"));
    // Removes the failed entry first, because a pair that has one is handed back as it is and not
    // tried again.
    Running<void> unsubscribed(repository.unsubscribeToken(ownerAddress(5), rootAddress(7)));
    settle();
    subscribed(ownerAddress(5), rootAddress(7));
    // One lookup failed and one came after the unsubscribe. A failure must not be remembered as
    // the answer for the root.
    EXPECT_EQ(std::count(tokenInfo.asked.begin(), tokenInfo.asked.end(), rootAddress(7)), 2);
}

// Two owners subscribe the same root while the lookup is held at the gate. The second must join
// the pending lookup, which a cache filled only after an answer could not achieve.
TEST_F(TokenWalletRepositoryTest, ConcurrentSubscriptionsOfOneJettonShareOneLookup)
{
    useNetwork(network, QStringLiteral("ton"), GenericTokenType::jetton);
    core.answer("tokenContract.jettonRootDetails",
                Json{{"mintable", false}, {"adminAddress", "0:" + std::string(64, '0')}, {"content", Json::object()}});
    // Set before the update starts, so the first lookup is sure to find it and wait.
    tokenInfo.gate = walletcore::transport::OneShot<bool>::make();
    Running<void> update(repository.updateTokenSubscriptions({account(ownerAddress(1), QStringLiteral("ton"), {rootAddress(1)}),
                                                              account(ownerAddress(2), QStringLiteral("ton"), {rootAddress(1)})}));
    settle();
    EXPECT_FALSE(update.done()) << "both subscriptions wait for the one lookup";
    tokenInfo.gate->complete(true);
    settle();
    ASSERT_TRUE(update.done() && !update.failed()) << update.errorText();
    // Sharing the lookup must not merge the pairs: each owner still has its own wallet entry.
    EXPECT_EQ(repository.tokenWalletsMap().size(), 2u);
    EXPECT_EQ(tokenInfo.asked.size(), 1u);
}

TEST_F(TokenWalletRepositoryTest, AttachedAmountGivenEstimatedOrLeftToTheCore)
{
    // estimates is the number of estimate calls a case may cause, and attachedPassed is what the
    // core must then receive. JSON null there means that no amount was given and the core decides.
    struct Case {
        const char *name;
        std::optional<BigInt> given;
        bool estimateFails;
        std::size_t estimates;
        Json attachedPassed;
    };
    core.answerText("estimateMinAttachedAmount", "55000000");
    for (const Case &c : {Case{"explicit", BigInt(7), false, 0, "7"}, Case{"estimated", std::nullopt, false, 1, "55000000"},
                          Case{"estimate failed", std::nullopt, true, 1, nullptr}}) {
        SCOPED_TRACE(c.name);
        // Scripts one failing estimate, used up by this case. The 55000000 set before the loop
        // answers again in the jetton part below.
        if (c.estimateFails)
            core.fail("estimateMinAttachedAmount", "no getter");
        // Calls add up over the cases, so the difference is compared and not the total.
        const std::size_t before = core.count("estimateMinAttachedAmount");
        Running<InternalMessage> prepared(
            repository.prepareTokenTransfer(BigInt(10), kRecipient, ownerAddress(1), rootAddress(1), c.given));
        settle();
        ASSERT_TRUE(prepared.done() && !prepared.failed()) << prepared.errorText();
        EXPECT_EQ(prepared.value().amount, BigInt(100000000));
        EXPECT_EQ(core.count("estimateMinAttachedAmount") - before, c.estimates);
        EXPECT_EQ(core.lastCall("prepareTokenTransfer")->args["attachedAmount"], c.attachedPassed);
        EXPECT_EQ(core.lastCall("prepareTokenTransfer")->args["destination"], kRecipient.toRaw().toStdString());
    }

    // Jettons forward one nano-coin and send the excess back to the owner.
    useNetwork(network, QStringLiteral("ton"), GenericTokenType::jetton);
    // The pair was subscribed on the first network and is still held. Moving the repository
    // disposes the wallets of that network, so the jetton transfer subscribes afresh on the new
    // one.
    Running<void> moved(repository.updateTokenTransportSubscriptions());
    settle();
    ASSERT_TRUE(moved.done() && !moved.failed()) << moved.errorText();
    Running<InternalMessage> jetton(
        repository.prepareTokenTransfer(BigInt(10), kRecipient, ownerAddress(1), rootAddress(1)));
    settle();
    ASSERT_TRUE(jetton.done() && !jetton.failed()) << jetton.errorText();
    const auto *call = core.lastCall("prepareJettonTransfer");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args["forwardAmount"], "1");
    EXPECT_EQ(call->args["responseDestination"], ownerAddress(1).toRaw().toStdString());
    EXPECT_EQ(call->args["attachedAmount"], "55000000");
    // The jetton estimate is asked without the transfer's amount, although 10 tokens are being
    // sent.
    EXPECT_TRUE(core.lastCall("estimateMinAttachedAmount")->args["amount"].is_null());
}

// A failed subscription is a stored result, not an error of the update. A later transfer for that
// pair must fail with the original reason in its message.
TEST_F(TokenWalletRepositoryTest, FailedSubscriptionIsKeptAndNamedInTransferFailures)
{
    core.fail("subscribeTokenWallet", "Token wallet not deployed");
    Running<void> update(repository.updateTokenSubscriptions({account(ownerAddress(1), QStringLiteral("mainnet"), {rootAddress(1)})}));
    settle();
    ASSERT_TRUE(update.done() && !update.failed()) << "a failed subscription never fails the update";
    Running<InternalMessage> prepared(repository.prepareTokenTransfer(BigInt(1), kRecipient, ownerAddress(1), rootAddress(1)));
    settle();
    ASSERT_TRUE(prepared.failedWith<TokenWalletStateNotInitializedException>());
    // The text is compared in full, line breaks included, so any change of wording in the
    // exception has to be made here as well.
    EXPECT_EQ(prepared.errorText(), "`TokenWalletState.wallet` was not initialized. Owner: "
                                        + ownerAddress(1).address().toStdString() + ".\nRoot Token Contract: "
                                        + rootAddress(1).address().toStdString()
                                        + ".\nSubscription error: Token wallet not deployed.\n");
    EXPECT_EQ(core.count("subscribeTokenWallet"), 1u) << "the failed state is handed back, not subscribed again";
    // Without a subscription error the last line of the message is left out entirely, not printed
    // empty.
    EXPECT_EQ(std::string(TokenWalletStateNotInitializedException(ownerAddress(2), rootAddress(3), std::nullopt).what()),
              "`TokenWalletState.wallet` was not initialized. Owner: " + ownerAddress(2).address().toStdString()
                  + ".\nRoot Token Contract: " + rootAddress(3).address().toStdString() + ".\n");
}

TEST_F(TokenWalletRepositoryTest, SeveralTokensPollAndTheDefaultStartStopsTheOthers)
{
    for (int i = 1; i <= 3; ++i) {
        // The false lets the queues already running continue, which is how three of them come to
        // exist side by side.
        Running<void> started(repository.startPollingToken(ownerAddress(1), rootAddress(i), false));
        settle();
        ASSERT_TRUE(started.done() && !started.failed()) << started.errorText();
    }
    EXPECT_EQ(repository.pollingTokenCount(), 3u);
    // One full refresh interval, so each of the three queues fires once and the count is 3.
    clock.advance(10s);
    settle();
    EXPECT_EQ(refreshes(), 3u) << "each queue refreshes its wallet after one interval";

    // Leaving out the last argument stops the other queues. The one for root 2 was already running
    // and must be the one that remains.
    Running<void> only(repository.startPollingToken(ownerAddress(1), rootAddress(2)));
    settle();
    EXPECT_EQ(repository.pollingTokenCount(), 1u);
    EXPECT_TRUE(repository.isPollingToken(ownerAddress(1), rootAddress(2)));

    // Unsubscribing stops its queue.
    Running<void> gone(repository.unsubscribeToken(ownerAddress(1), rootAddress(2)));
    settle();
    EXPECT_EQ(repository.pollingTokenCount(), 0u);
    const std::size_t before = refreshes();
    // Three intervals long, so a queue that survived the unsubscribe would show up as further
    // refreshes.
    clock.advance(30s);
    settle();
    EXPECT_EQ(refreshes(), before);
}

TEST_F(TokenWalletRepositoryTest, NetworkChangeResubscribesTheNewGroupsTokensAndPollsThemAll)
{
    // The account has two roots for mainnet and one for testnet. The first update must take just
    // the mainnet ones, and the change of network just the other.
    AssetsList both = account(ownerAddress(1), QStringLiteral("mainnet"), {rootAddress(1), rootAddress(2)});
    walletcore::AdditionalAssets testnetAssets;
    testnetAssets.tokenWallets.push_back(walletcore::TokenWalletAsset{});
    testnetAssets.tokenWallets.back().rootTokenContract = rootAddress(5);
    both.additionalAssets.emplace_back(QStringLiteral("testnet"), testnetAssets);
    Running<void> update(repository.updateTokenSubscriptions({both}));
    settle();
    ASSERT_TRUE(update.done() && !update.failed()) << update.errorText();
    const auto old = repository.tokenWallets();
    ASSERT_EQ(old.size(), 2u);

    LoopbackNetwork testnet{clock};
    useNetwork(testnet, QStringLiteral("testnet"), GenericTokenType::tip3);
    // No accounts are passed here: the repository has to remember the list from the last update to
    // know which tokens belong to the new group.
    Running<void> moved(repository.updateTokenTransportSubscriptions());
    settle();
    ASSERT_TRUE(moved.done() && !moved.failed()) << moved.errorText();
    for (const auto &s : old)
        EXPECT_TRUE(s.wallet->wallet().isDisposed());
    ASSERT_EQ(repository.tokenWalletsMap().size(), 1u);
    EXPECT_TRUE(repository.tokenWalletsMap().contains({ownerAddress(1), rootAddress(5)}));
    // The test never calls startPollingToken, so the polling must have been started by the move
    // itself.
    EXPECT_TRUE(repository.isPollingToken(ownerAddress(1), rootAddress(5)));
    EXPECT_EQ(subscribersMade, 2) << "the new network has its own subscriber";
}

TEST_F(TokenWalletRepositoryTest, FoundTransactionsAreStoredUnderTheWalletsNetwork)
{
    const TokenWalletState s = subscribed(ownerAddress(1), rootAddress(1));
    ASSERT_TRUE(s.wallet);
    // The event's payload is a pair: the list of transactions, then the description of the batch.
    // The list is empty, and the batch must reach the store all the same.
    const Json found = Json::array({Json::array(), {{"minLt", "5"}, {"maxLt", "5"}, {"batchType", "new"}}});
    core.fire(tokenHandle(0), "onTransactionsFound", found.dump());
    settle();
    ASSERT_EQ(store.records.size(), 1u);
    EXPECT_EQ(store.records[0].group, QStringLiteral("mainnet"));
    EXPECT_EQ(store.records[0].owner, ownerAddress(1));
    EXPECT_EQ(store.records[0].root, rootAddress(1));
}

// The repository has to publish a fresh map for each change and leave the earlier one as it was,
// because listeners share it by pointer.
TEST_F(TokenWalletRepositoryTest, APublishedMapHeldByAListenerNeverChanges)
{
    SharedTokenWalletsMap kept;
    repository.tokenWalletsStream().listen([&](const SharedTokenWalletsMap &map) {
        if (!kept)
            kept = map;
    });
    // Holds before anything is subscribed, which shows that a new listener receives the current,
    // still empty, map straight away.
    ASSERT_TRUE(kept);
    subscribed(ownerAddress(1), rootAddress(1));
    EXPECT_TRUE(kept->empty()) << "the map a listener kept is not changed under it";
    EXPECT_EQ(repository.tokenWalletsMap().size(), 1u);
    // Counted by the fixture's own listener: one subscription gives exactly one publication.
    EXPECT_EQ(publications, 1);
}

} // namespace
} // namespace quelt::kestrom
