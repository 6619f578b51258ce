// The boundary as the wallet wrappers use it, on the scriptable core: a
// subscription's callbacks carry JSON that reads into the chain records,
// the owner releases the object once, and the core refuses a released one.
#include "FakeKestromCore.h"

#include <ChainRecords.h>
#include <ContractRecords.h>
#include <PayloadRecords.h>

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using test::FakeKestromCore;
using walletcore::ContractState;
using walletcore::Json;
using walletcore::Transaction;
using walletcore::TransactionAdditionalInfo;
using walletcore::TransactionsBatchInfo;
using walletcore::TransactionWithData;

const std::string kRaw = "0:" + std::string(64, '7');

Json transaction(int createdAt)
{
    return Json::parse(R"({"id":{"lt":")" + std::to_string(createdAt) + R"(","hash":"h"},"createdAt":)"
                       + std::to_string(createdAt) + R"(,"aborted":false,"origStatus":"active","endStatus":"active",
        "totalFees":"1","inMessage":{"hash":"m","src":null,"dst":")" + kRaw
                       + R"(","value":"5","bounce":false,"bounced":false,"body":null,"bodyHash":null},"outMessages":[]})");
}

// What a native-coin wallet wrapper keeps from its callbacks.
struct Received {
    std::vector<ContractState> states;
    std::vector<std::pair<std::vector<TransactionWithData<TransactionAdditionalInfo>>, TransactionsBatchInfo>> found;
};

TonWalletCallbacks callbacksInto(std::shared_ptr<Received> into)
{
    TonWalletCallbacks callbacks;
    callbacks.onStateChanged = [into](const std::string &json) {
        into->states.push_back(ContractState::fromJson(Json::parse(json)));
    };
    callbacks.onTransactionsFound = [into](const std::string &json) {
        const Json pair = Json::parse(json);
        std::vector<TransactionWithData<TransactionAdditionalInfo>> list;
        for (const auto &item : pair.at(0))
            list.push_back(TransactionWithData<TransactionAdditionalInfo>::fromJson(
                item, [](const Json &j) { return TransactionAdditionalInfo::fromJson(j); }));
        into->found.emplace_back(std::move(list), TransactionsBatchInfo::fromJson(pair.at(1)));
    };
    return callbacks;
}

TEST(CoreSubscriptionCycleTest, SubscribeCallBackAndReleaseLeaveNothingBehind)
{
    FakeKestromCore core;
    auto into = std::make_shared<Received>();
    {
        OwnedCoreHandle transport(core, core.makeTransport());
        const CoreHandle made = quelt::test::await(core.subscribeTonWallet(
            transport.get(), PublicKey(QStringLiteral("ab")), walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV4R2),
            0, callbacksInto(into)));
        OwnedCoreHandle wallet(core, made);
        EXPECT_EQ(made.kind, HandleKind::tonWallet);
        EXPECT_EQ(core.liveHandles(), 2u);
        EXPECT_EQ(core.lastCall("subscribeTonWallet")->args["walletType"], Json({{"type", "walletV4R2"}}));

        core.fire(made, "onStateChanged",
                  R"({"balance":"1000000000","genTimings":{"genLt":"9","genUtime":1700000000},"isDeployed":true})");
        Json batch = Json::array();
        batch.push_back(Json::array({{{"transaction", transaction(20)}, {"data", {{"type", "comment"}, {"data", "hi"}}}},
                                     {{"transaction", transaction(10)}, {"data", nullptr}}}));
        batch.push_back({{"minLt", "10"}, {"maxLt", "20"}, {"batchType", "new"}});
        core.fire(made, "onTransactionsFound", batch.dump());

        ASSERT_EQ(into->states.size(), 1u);
        EXPECT_EQ(into->states[0].balance, BigInt(1000000000));
        ASSERT_EQ(into->found.size(), 1u);
        const auto &[list, info] = into->found[0];
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].data->index(), walletcore::TransactionAdditionalInfoMember::comment);
        EXPECT_FALSE(list[1].data);
        EXPECT_LT(list[0].compareTo(list[1]), 0); // newest first
        EXPECT_EQ(info.batchType, walletcore::TransactionsBatchType::newTransactions);

        core.answer("tonWallet.pollingMethod", 1);
        EXPECT_EQ(quelt::test::await(core.tonWalletQuery(wallet.get(), TonWalletQuery::pollingMethod)), "1");

        wallet.release();
        wallet.release(); // once only
        EXPECT_EQ(core.releases(), 1u);
        EXPECT_THROW(wallet.get(), CoreReleasedError);
        // A call that still names the released object is refused by the core.
        EXPECT_THROW(quelt::test::await(core.tonWalletQuery(made, TonWalletQuery::pollingMethod)), CoreReleasedError);
        EXPECT_THROW(quelt::test::await(core.refresh(made)), CoreReleasedError);
    }
    EXPECT_EQ(core.liveHandles(), 0u);
    EXPECT_EQ(core.releases(), 2u);
}

TEST(CoreSubscriptionCycleTest, AFailedSubscriptionLeavesNothingToRelease)
{
    FakeKestromCore core;
    OwnedCoreHandle transport(core, core.makeTransport());
    core.fail("subscribeContract", "Account not found");
    try {
        quelt::test::await(core.subscribeContract(transport.get(), Address(QString::fromStdString(kRaw)), {}));
        ADD_FAILURE() << "subscribed";
    } catch (const walletcore::WalletCoreError &e) {
        EXPECT_STREQ(e.what(), "Account not found");
    }
    EXPECT_EQ(core.liveHandles(), 1u);
    // A handle of the wrong kind is refused too.
    EXPECT_THROW(quelt::test::await(core.contractQuery(transport.get(), ContractQuery::address)), CoreReleasedError);
}

// Token wallets share the callbacks' shape: the balance arrives as decimal
// text, found transactions with token meanings.
TEST(CoreSubscriptionCycleTest, TokenWalletCallbacksCarryTheirRecords)
{
    FakeKestromCore core;
    OwnedCoreHandle transport(core, core.makeTransport());
    std::vector<std::string> balances;
    TokenWalletCallbacks callbacks;
    callbacks.onBalanceChanged = [&balances](const std::string &text) { balances.push_back(text); };
    OwnedCoreHandle wallet(core, quelt::test::await(core.subscribeTokenWallet(
                                     TokenWalletKind::jetton, transport.get(), Address(QString::fromStdString(kRaw)),
                                     Address(QString::fromStdString(kRaw)), callbacks)));
    EXPECT_EQ(wallet.get().kind, HandleKind::jettonWallet);
    core.fire(wallet.get(), "onBalanceChanged", "42");
    EXPECT_EQ(balances, std::vector<std::string>{"42"});
    // A jetton wallet has no TIP-3 transfer.
    EXPECT_THROW(quelt::test::await(core.prepareTokenTransfer(wallet.get(), {})), CoreReleasedError);
}

// Calls that need contract code run go to the core's execution: nothing in
// between answers them, least of all with "not supported".
TEST(CoreSubscriptionCycleTest, GettersAndEstimatesReachTheCoresExecution)
{
    FakeKestromCore core;
    IKestromCore &boundary = core;
    OwnedCoreHandle transport(core, core.makeTransport());
    OwnedCoreHandle wallet(core, quelt::test::await(boundary.subscribeTonWalletByAddress(
                                     transport.get(), Address(QString::fromStdString(kRaw)), {})));
    core.answer("runGetter", {{"output", {{"value0", "77"}}}, {"code", 0}});
    core.answerText("estimateFees", "12345");
    const auto out = Json::parse(quelt::test::await(boundary.runGetter("te6acc", "{}", "seqno", "{}", std::nullopt)));
    EXPECT_EQ(out["output"]["value0"], "77");
    walletcore::abi::SignedMessage signedMessage{"aa", 60, "te6msg"};
    EXPECT_EQ(quelt::test::await(boundary.estimateFees(wallet.get(), signedMessage)), "12345");
    EXPECT_EQ(core.callNames(),
              (std::vector<std::string>{"subscribeTonWalletByAddress", "runGetter", "estimateFees"}));
    EXPECT_EQ(core.lastCall("runGetter")->args["getter"], "seqno");
    EXPECT_EQ(core.lastCall("estimateFees")->args["message"], Json::parse(R"({"hash":"aa","expireAt":60,"boc":"te6msg"})"));
    // The script's not-supported answer keeps its type through the boundary.
    core.failNotSupported("runGetter", "The wallet type highloadWalletV2");
    EXPECT_THROW(quelt::test::await(boundary.runGetter("a", "{}", "seqno", "{}", std::nullopt)), walletcore::NotSupported);
}

} // namespace
} // namespace quelt::kestrom
