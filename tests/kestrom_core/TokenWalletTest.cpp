// The TIP-3 and jetton wallet wrappers on the scriptable core: what they
// read at subscription, the version and currency rules, callbacks around
// initialisation and disposal, the transfer arguments they pass, the
// unsubscribed contract reads, and the records' JSON.
#include "FakeKestromCore.h"

#include <TokenWallet.h>

#include <Money.h>

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using test::FakeKestromCore;
using walletcore::Json;
using walletcore::JsonReadError;

const std::string kOwner = "0:" + std::string(64, '1');
const std::string kRoot = "0:" + std::string(64, '2');
const std::string kTokenAddress = "0:" + std::string(64, '3');
const std::string kDestination = "0:" + std::string(64, '4');

Json state(const std::string &balance)
{
    return {{"balance", balance}, {"genTimings", {{"genLt", "9"}, {"genUtime", 1700000000}}}, {"isDeployed", true}};
}

Json symbol(const std::string &name, int decimals, const std::string &root = kRoot)
{
    return {{"name", name}, {"fullName", name + " token"}, {"decimals", decimals}, {"rootTokenContract", root}};
}

Json internalMessage()
{
    return {{"source", nullptr}, {"destination", kTokenAddress}, {"amount", "500000000"}, {"bounce", true},
            {"body", "te6cc"}};
}

class TokenWalletTest : public ::testing::Test {
protected:
    TokenWalletTest()
        : transportHandle(core, core.makeTransport()),
          transport(std::make_shared<CoreTransport>(transportHandle.get()))
    {
        core.answer("tokenWallet.address", kTokenAddress);
        core.answer("tokenWallet.symbol", symbol("USDT", 6));
        core.answer("tokenWallet.version", "Tip3");
        core.answer("tokenWallet.contractState", state("1000"));
        core.answerText("tokenWallet.balance", "250");
    }

    std::shared_ptr<TokenWallet> subscribeTip3()
    {
        return quelt::test::await(TokenWallet::subscribe(core, Address(QString::fromStdString(kOwner)),
                                                         Address(QString::fromStdString(kRoot)), transport));
    }
    std::shared_ptr<JettonWallet> subscribeJetton()
    {
        return quelt::test::await(JettonWallet::subscribe(core, Address(QString::fromStdString(kOwner)),
                                                          Address(QString::fromStdString(kRoot)), transport));
    }
    CoreHandle nextHandle(HandleKind kind) const { return {kind, transportHandle.get().id + 1}; }

    std::vector<std::string> tokenQueries() const
    {
        std::vector<std::string> queries;
        for (const auto &name : core.callNames())
            if (name.starts_with("tokenWallet."))
                queries.push_back(name.substr(12));
        return queries;
    }

    FakeKestromCore core;
    OwnedCoreHandle transportHandle;
    std::shared_ptr<CoreTransport> transport;
};

TEST_F(TokenWalletTest, SubscriptionReadsFieldsInOrderThenOneUpdate)
{
    auto wallet = subscribeTip3();
    const std::vector<std::string> expected{"address", "owner", "symbol", "version", "contractState", "balance"};
    EXPECT_EQ(tokenQueries(), expected);
    const auto *subscribed = core.lastCall("subscribeTokenWallet");
    ASSERT_NE(subscribed, nullptr);
    EXPECT_EQ(subscribed->args["kind"], "tip3");
    EXPECT_EQ(subscribed->args["owner"], kOwner);
    EXPECT_EQ(subscribed->args["rootTokenContract"], kRoot);

    EXPECT_EQ(wallet->owner().address(), QString::fromStdString(kOwner));
    EXPECT_EQ(wallet->tokenAddress().address(), QString::fromStdString(kTokenAddress));
    EXPECT_EQ(wallet->balance(), BigInt(250));
    EXPECT_EQ(wallet->contractState().balance, BigInt(1000));
    EXPECT_EQ(wallet->version(), TokenWalletVersion::tip3);
    EXPECT_EQ(wallet->refreshDescription(),
              QStringLiteral("TokenWallet USDT: (Owner: %1, RootContract: %2, TokenAddress: %3)")
                  .arg(QString::fromStdString(kOwner), QString::fromStdString(kRoot),
                       QString::fromStdString(kTokenAddress)));
    int ticks = 0;
    wallet->fieldUpdatesStream().listen([&](const Tick &) { ++ticks; });
    EXPECT_EQ(ticks, 1) << "a new listener hears the last update's tick at once";

    auto jetton = subscribeJetton();
    EXPECT_EQ(core.lastCall("subscribeTokenWallet")->args["kind"], "jetton");
    EXPECT_TRUE(jetton->refreshDescription().startsWith(QStringLiteral("JettonWallet: (Owner: ")));
}

TEST_F(TokenWalletTest, VersionTextMustMatchExactly)
{
    const std::vector<std::pair<std::string, std::optional<TokenWalletVersion>>> cases{
        {"Tip3", TokenWalletVersion::tip3},
        {"OldTip3v4", TokenWalletVersion::oldTip3v4},
        {"tip3", std::nullopt},
        {"TIP3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, version] : cases) {
        SCOPED_TRACE(text);
        core.answerInstead("tokenWallet.version", text);
        const std::size_t releasesBefore = core.releases();
        if (version) {
            EXPECT_EQ(subscribeTip3()->version(), *version);
        } else {
            EXPECT_THROW(subscribeTip3(), JsonReadError);
            EXPECT_EQ(core.releases(), releasesBefore + 1) << "a failed initialisation releases the wallet";
        }
    }
}

TEST_F(TokenWalletTest, CurrencyPatternFollowsDecimalsAndIsKeyedByRoot)
{
    const std::vector<std::pair<int, QString>> patterns{{0, "0"}, {1, "0.#"}, {9, "0.#########"}, {-3, "0"}};
    for (const auto &[decimals, pattern] : patterns) {
        Symbol s;
        s.name = "T";
        s.decimals = decimals;
        s.rootTokenContract = Address(QString::fromStdString(kRoot));
        EXPECT_EQ(tokenCurrency(s).pattern, pattern) << decimals;
    }

    // Two tokens with one ticker keep their own digits, and neither takes
    // over a native coin's code.
    const std::string otherRoot = "0:" + std::string(64, '5');
    CurrencyRegistry::registerNativeCoin(QStringLiteral("USDT"), 9);
    core.answerInstead("tokenWallet.symbol", symbol("USDT", 6));
    auto six = subscribeTip3();
    core.answerInstead("tokenWallet.symbol", symbol("USDT", 18, otherRoot));
    auto eighteen = subscribeTip3();
    EXPECT_EQ(six->currency().decimalDigits, 6);
    EXPECT_EQ(eighteen->currency().decimalDigits, 18);
    EXPECT_EQ(Money::ofRegistered(MinorUnits(1500000), CurrencyKey::ofToken(QString::fromStdString(kRoot))).format(),
              QStringLiteral("1.5"));
    EXPECT_EQ(Money::ofRegistered(MinorUnits(1500000), CurrencyKey::ofToken(QString::fromStdString(otherRoot)))
                  .currency()
                  .decimalDigits,
              18);
    EXPECT_EQ(CurrencyRegistry::instance().find(QStringLiteral("USDT"))->decimalDigits, 9)
        << "the native coin's entry is untouched";
}

TEST_F(TokenWalletTest, BalanceCallbackBeforeInitialisationStartsNoUpdate)
{
    const CoreHandle handle = nextHandle(HandleKind::tokenWallet);
    core.whenCalled("tokenWallet.address", [&] { core.fire(handle, "onBalanceChanged", "77"); });
    auto wallet = subscribeTip3();
    EXPECT_EQ(core.count("tokenWallet.balance"), 1u);
    ASSERT_TRUE(wallet->onBalanceChangedStream().latest().has_value());
    EXPECT_EQ(*wallet->onBalanceChangedStream().latest(), BigInt(77));
    EXPECT_EQ(wallet->balance(), BigInt(250)) << "the balance changes only through an update";

    core.answerTextInstead("tokenWallet.balance", "78");
    core.fire(handle, "onBalanceChanged", "78");
    quelt::test::await(QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }()));
    EXPECT_EQ(core.count("tokenWallet.balance"), 2u) << "once initialised, a balance change updates";
    EXPECT_EQ(wallet->balance(), BigInt(78));

    wallet->dispose();
    EXPECT_FALSE(core.isLive(handle));
    EXPECT_TRUE(wallet->onBalanceChangedStream().isClosed());
    quelt::test::await(wallet->refresh());
    EXPECT_EQ(core.count("refresh"), 0u) << "a disposed wallet does not refresh";
}

TEST_F(TokenWalletTest, MalformedBalanceAndFoundTransactionsAreRead)
{
    core.answerTextInstead("tokenWallet.balance", "12e3");
    EXPECT_THROW(subscribeTip3(), JsonReadError);

    core.answerTextInstead("tokenWallet.balance", "5");
    auto wallet = subscribeTip3();
    const Json found = Json::array(
        {Json::array({Json::parse(R"({"transaction":{"id":{"lt":"5","hash":"h"},"createdAt":5,"aborted":false,
            "origStatus":"active","endStatus":"active","totalFees":"1","inMessage":{"hash":"m","src":null,
            "dst":")" + kTokenAddress + R"(","value":"5","bounce":false,"bounced":false,"body":null,"bodyHash":null},
            "outMessages":[]},"data":{"type":"accept","data":"100"}})")}),
         {{"minLt", "5"}, {"maxLt", "5"}, {"batchType", "new"}}});
    // The failed subscription used the first handle.
    core.fire({HandleKind::tokenWallet, transportHandle.get().id + 2}, "onTransactionsFound", found.dump());
    ASSERT_TRUE(wallet->onTransactionsFoundStream().latest().has_value());
    const auto &[items, info] = *wallet->onTransactionsFoundStream().latest();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].data.has_value());
    EXPECT_EQ(items[0].data->index(), walletcore::TokenWalletTransactionMember::accept);
}

TEST_F(TokenWalletTest, TransfersPassAbsentAttachedAmountAsAbsent)
{
    core.answer("prepareTokenTransfer", internalMessage());
    core.answer("prepareJettonTransfer", internalMessage());
    auto tip3 = subscribeTip3();
    const auto message = quelt::test::await(
        tip3->prepareTransfer(BigInt(10), std::nullopt, Address(QString::fromStdString(kDestination))));
    EXPECT_EQ(message.amount, BigInt(500000000));
    const auto *call = core.lastCall("prepareTokenTransfer");
    EXPECT_TRUE(call->args["attachedAmount"].is_null());
    EXPECT_EQ(call->args["amount"], "10");
    EXPECT_EQ(call->args["notifyReceiver"], false);
    EXPECT_TRUE(call->args["payload"].is_null());

    quelt::test::await(tip3->prepareTransfer(BigInt(10), BigInt(0), Address(QString::fromStdString(kDestination))));
    EXPECT_EQ(core.lastCall("prepareTokenTransfer")->args["attachedAmount"], "0") << "zero is a given amount";

    auto jetton = subscribeJetton();
    quelt::test::await(jetton->prepareTransfer(BigInt(7), std::nullopt, BigInt(1),
                                               Address(QString::fromStdString(kDestination)), jetton->owner()));
    const auto *jettonCall = core.lastCall("prepareJettonTransfer");
    EXPECT_TRUE(jettonCall->args["attachedAmount"].is_null());
    EXPECT_EQ(jettonCall->args["forwardAmount"], "1");
    EXPECT_EQ(jettonCall->args["responseDestination"], kOwner);
    EXPECT_TRUE(jettonCall->args["customPayload"].is_null());

    core.answerText("estimateMinAttachedAmount", "123456");
    EXPECT_EQ(quelt::test::await(jetton->estimateMinAttachedAmount(Address(QString::fromStdString(kDestination)))),
              BigInt(123456));
    EXPECT_TRUE(core.lastCall("estimateMinAttachedAmount")->args["amount"].is_null());
    EXPECT_EQ(quelt::test::await(tip3->estimateMinAttachedAmount(BigInt(3), Address(QString::fromStdString(kDestination)))),
              BigInt(123456));
    EXPECT_EQ(core.lastCall("estimateMinAttachedAmount")->args["amount"], "3");
}

TEST_F(TokenWalletTest, ContractReadsKeepWhatTheCoreWrote)
{
    const Json details{{"version", "OldTip3v4"}, {"name", "Tether"},        {"symbol", "USDT"},
                       {"decimals", 6.0},        {"owner_address", kOwner}, {"total_supply", "000123"}};
    const std::string friendlyRoot = "EQAiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIi";
    core.answerInstead("tokenContract.tip3RootDetailsFromTokenWallet", Json::array({friendlyRoot, details}));
    const auto [root, read] = quelt::test::await(TokenWallet::getTokenRootDetailsFromTokenWallet(
        core, Address(QString::fromStdString(kTokenAddress)), transport));
    EXPECT_EQ(root.address(), QString::fromStdString(friendlyRoot)) << "the root address is kept as written";
    EXPECT_EQ(read.totalSupply, QStringLiteral("000123"));
    EXPECT_EQ(read.decimals, 6);
    EXPECT_EQ(read.version, TokenWalletVersion::oldTip3v4);
    EXPECT_EQ(read.toJson()["total_supply"], "000123");
    EXPECT_TRUE(read.toString().startsWith(QStringLiteral("RootTokenContractDetails(version: OldTip3v4")));

    core.answerInstead("tokenContract.tip3RootDetails", Json::array({details}));
    EXPECT_THROW(quelt::test::await(
                     TokenWallet::getTokenRootDetails(core, Address(QString::fromStdString(kRoot)), transport)),
                 JsonReadError)
        << "an answer of the wrong shape is a type error";

    core.answerInstead("tokenContract.tip3WalletDetails",
                Json::array({{{"rootAddress", kRoot}, {"ownerAddress", kOwner}, {"balance", "42"}}, details}));
    const auto [wallet, rootDetails] = quelt::test::await(
        TokenWallet::getTokenWalletDetails(core, Address(QString::fromStdString(kTokenAddress)), transport));
    EXPECT_EQ(wallet.balance, BigInt(42));
    EXPECT_EQ(rootDetails.symbol, QStringLiteral("USDT"));
}

TEST_F(TokenWalletTest, JettonRootDataReadsPartialContent)
{
    core.answerInstead("tokenContract.jettonRootDetails",
                Json{{"mintable", true}, {"adminAddress", kOwner}, {"content", {{"symbol", "JET"}, {"decimals", 9.0}}}});
    const JettonRootData data =
        quelt::test::await(JettonWallet::getJettonRootDetails(core, Address(QString::fromStdString(kRoot)), transport));
    EXPECT_EQ(data.content.symbol, QStringLiteral("JET"));
    EXPECT_EQ(data.content.decimals, 9);
    EXPECT_FALSE(data.content.name.has_value());
    const Json written = data.content.toJson();
    for (const char *key : {"name", "uri", "description", "image"})
        EXPECT_TRUE(written.at(key).is_null()) << key;
    EXPECT_EQ(JettonRootData::fromJson(data.toJson()), data);
    EXPECT_EQ(JettonRootData::fromJson(data.toJson()).hash(), data.hash());
    EXPECT_TRUE(data.toString().startsWith(QStringLiteral("JettonRootData(mintable: ")));

    core.answerInstead("tokenContract.jettonRootDetails", Json{{"mintable", "yes"}, {"adminAddress", kOwner}, {"content", {}}});
    EXPECT_THROW(
        quelt::test::await(JettonWallet::getJettonRootDetails(core, Address(QString::fromStdString(kRoot)), transport)),
        JsonReadError);
}

} // namespace
} // namespace quelt::kestrom
