// The native-coin wallet wrapper on the scriptable core: what it reads and
// keeps, how its callbacks and updates interleave with initialisation and
// disposal, the transfer road, and hostile answers reaching it.
#include "FakeKestromCore.h"

#include <TonWallet.h>

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using test::FakeKestromCore;
using walletcore::Json;
using walletcore::JsonReadError;
using walletcore::WalletTypeMember::walletV4R2;

const std::string kRaw = "0:" + std::string(64, '7');
const std::string kKey(64, 'a');

Json state(const std::string &balance)
{
    return {{"balance", balance}, {"genTimings", {{"genLt", "9"}, {"genUtime", 1700000000}}}, {"isDeployed", true}};
}

Json details()
{
    return {{"requires_separate_deploy", false}, {"min_amount", "1"},         {"supports_payload", true},
            {"supports_multiple_owners", false}, {"expiration_time", 60.75}, {"required_confirmations", nullptr}};
}

Json pending(const std::string &hash)
{
    return {{"messageHash", hash}, {"src", nullptr}, {"expireAt", 1700000060}};
}

Json transaction(int lt)
{
    return Json::parse(R"({"id":{"lt":")" + std::to_string(lt) + R"(","hash":"h"},"createdAt":)" + std::to_string(lt)
                       + R"(,"aborted":false,"origStatus":"active","endStatus":"active","totalFees":"1",
        "inMessage":{"hash":"m","src":null,"dst":")" + kRaw
                       + R"(","value":"5","bounce":false,"bounced":false,"body":null,"bodyHash":null},"outMessages":[]})");
}

class TonWalletTest : public ::testing::Test {
protected:
    TonWalletTest()
        : transportHandle(core, core.makeTransport()),
          transport(std::make_shared<CoreTransport>(transportHandle.get()))
    {
        core.answer("tonWallet.walletType", walletcore::walletTypeOf(walletV4R2).toJson());
        core.answer("tonWallet.workchain", 0);
        core.answer("tonWallet.publicKey", kKey);
        core.answer("tonWallet.address", kRaw);
        core.answer("tonWallet.contractState", state("1000"));
        core.answer("tonWallet.pendingTransactions", Json::array());
        core.answer("tonWallet.pollingMethod", 0);
        core.answer("tonWallet.unconfirmedTransactions", Json::array());
        core.answer("tonWallet.custodians", nullptr);
        core.answer("tonWallet.details", details());
    }

    std::shared_ptr<TonWallet> subscribe()
    {
        return quelt::test::await(
            TonWallet::subscribe(core, PublicKey(QString::fromStdString(kKey)), transport, walletcore::walletTypeOf(walletV4R2), 0));
    }
    // The handle the fake makes next (its ids count up over every kind).
    CoreHandle nextWalletHandle() const { return {HandleKind::tonWallet, transportHandle.get().id + 1}; }

    FakeKestromCore core;
    OwnedCoreHandle transportHandle;
    std::shared_ptr<CoreTransport> transport;
};

TEST_F(TonWalletTest, SubscriptionReadsTheWalletThenOneFullUpdateAndOneTick)
{
    auto wallet = subscribe();
    int ticks = 0;
    wallet->fieldUpdatesStream().listen([&](const Tick &) { ++ticks; });
    EXPECT_EQ(ticks, 1) << "the initial update's tick is replayed to a new listener";

    const auto *subscribed = core.lastCall("subscribeTonWallet");
    ASSERT_NE(subscribed, nullptr);
    EXPECT_EQ(subscribed->args["walletType"], walletcore::walletTypeOf(walletV4R2).toJson());
    EXPECT_EQ(subscribed->args["transport"]["id"], transportHandle.get().id);

    std::vector<std::string> queries;
    for (const auto &name : core.callNames())
        if (name.starts_with("tonWallet."))
            queries.push_back(name.substr(10));
    const std::vector<std::string> expected{"walletType", "workchain",           "publicKey",
                                            "address",    "contractState",       "pendingTransactions",
                                            "pollingMethod", "unconfirmedTransactions", "custodians", "details"};
    EXPECT_EQ(queries, expected);

    EXPECT_EQ(wallet->address().address(), QString::fromStdString(kRaw));
    EXPECT_EQ(wallet->contractState().balance, BigInt(1000));
    EXPECT_EQ(wallet->pollingMethod(), PollingMethod::manual);
    EXPECT_FALSE(wallet->custodians().has_value());
    EXPECT_EQ(wallet->details().expirationTime, 60) << "a fractional expiry is truncated";
    EXPECT_EQ(wallet->refreshDescription(), QStringLiteral("TonWallet: ") + QString::fromStdString(kRaw));
    EXPECT_TRUE(wallet->details().toString().startsWith(QStringLiteral("TonWalletDetails(requiresSeparateDeploy: ")));
}

TEST_F(TonWalletTest, StateChangeDuringInitialisationIsDeliveredButStartsNoUpdate)
{
    const CoreHandle handle = nextWalletHandle();
    core.whenCalled("tonWallet.walletType",
                    [&] { core.fire(handle, "onStateChanged", state("5").dump()); });
    auto wallet = subscribe();
    EXPECT_EQ(core.count("tonWallet.contractState"), 1u) << "only the initial update read the state";
    ASSERT_TRUE(wallet->onStateChangedStream().latest().has_value());
    EXPECT_EQ(wallet->onStateChangedStream().latest()->balance, BigInt(5));
    EXPECT_EQ(wallet->contractState().balance, BigInt(1000)) << "the callback's state is not stored";

    // Once initialised a state change reads everything again.
    core.fire(handle, "onStateChanged", state("6").dump());
    EXPECT_EQ(core.count("tonWallet.contractState"), 2u);
}

TEST_F(TonWalletTest, DisposalDuringAnUpdateDropsTheRestAndEmitsNoTick)
{
    auto wallet = subscribe();
    int ticks = 0;
    wallet->fieldUpdatesStream().listen([&](const Tick &) { ++ticks; });
    ticks = 0;
    const auto unconfirmedBefore = core.count("tonWallet.unconfirmedTransactions");
    core.whenCalled("tonWallet.pollingMethod", [&] { wallet->dispose(); });
    core.answer("tonWallet.pollingMethod", 1);
    quelt::test::await(wallet->handleBlock("{}"));

    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(core.count("tonWallet.unconfirmedTransactions"), unconfirmedBefore);
    EXPECT_EQ(core.liveHandles(), 1u) << "only the transport is left";
    // Refresh and block handling after disposal ask the core nothing.
    const auto callsBefore = core.calls().size();
    quelt::test::await(wallet->refresh());
    quelt::test::await(wallet->handleBlock("{}"));
    EXPECT_EQ(core.calls().size(), callsBefore);
}

TEST_F(TonWalletTest, RefreshIsSingleFlightAndClearsItsFlagOnFailure)
{
    auto wallet = subscribe();
    bool nestedDone = false;
    core.whenCalled("refresh", [&] {
        quelt::test::await(wallet->refresh());
        nestedDone = true;
    });
    quelt::test::await(wallet->refresh());
    EXPECT_TRUE(nestedDone) << "a refresh while one runs returns at once";
    EXPECT_EQ(core.count("refresh"), 1u);

    core.fail("refresh", "network down");
    EXPECT_THROW(quelt::test::await(wallet->refresh()), walletcore::WalletCoreError);
    quelt::test::await(wallet->refresh());
    EXPECT_EQ(core.count("refresh"), 3u) << "a failed refresh does not block the next one";
}

TEST_F(TonWalletTest, RefreshOnADisposedTransportAsksNothing)
{
    auto wallet = subscribe();
    transport->markDisposed();
    const auto callsBefore = core.calls().size();
    quelt::test::await(wallet->refresh());
    EXPECT_EQ(core.calls().size(), callsBefore);
}

TEST_F(TonWalletTest, PrepareTransferPassesStateKeyExpiryAndParamsThenUpdates)
{
    auto wallet = subscribe();
    core.answerText("unsignedMessageHash", "ff");
    core.answer("unsignedMessageExpireAt", 1700000060);
    TonWalletTransferParams transfer;
    transfer.destination = Address(QString::fromStdString(kRaw));
    transfer.amount = BigInt::fromDecimal("340282366920938463463374607431768211457"); // 2^128 + 1
    transfer.bounce = true;
    const Json raw = {{"type", "notExists"}, {"data", {{"timings", {{"type", "unknown"}}}}}};
    const auto stateReadsBefore = core.count("tonWallet.contractState");

    UnsignedMessage message =
        quelt::test::await(wallet->prepareTransfer(raw, {transfer}, PublicKey(QString::fromStdString(kKey))));

    const auto *call = core.lastCall("prepareTonWalletTransfer");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(Json::parse(call->args["expiration"].get<std::string>()), Json::parse(R"({"data":60,"type":"timeout"})"));
    EXPECT_EQ(Json::parse(call->args["contractState"].get<std::string>()), raw);
    EXPECT_EQ(call->args["publicKey"], kKey);
    EXPECT_EQ(Json::parse(call->args["params"].get<std::string>()),
              Json::parse(R"([{"destination":")" + kRaw
                          + R"(","amount":"340282366920938463463374607431768211457","bounce":true,"body":null,"stateInit":null}])"));
    EXPECT_EQ(message.hash(), "ff");
    EXPECT_EQ(core.count("tonWallet.contractState"), stateReadsBefore + 1);
}

TEST_F(TonWalletTest, PreparedMessageIsReleasedWhenTheUpdateAfterItFails)
{
    auto wallet = subscribe();
    core.answerText("unsignedMessageHash", "ff");
    core.answer("unsignedMessageExpireAt", 1700000060);
    core.fail("tonWallet.contractState", "gone");
    EXPECT_THROW(quelt::test::await(wallet->prepareTransfer(Json::object(), {}, PublicKey(QString::fromStdString(kKey)))),
                 walletcore::WalletCoreError);
    EXPECT_EQ(core.liveHandles(), 2u) << "transport and wallet only";
}

TEST_F(TonWalletTest, SendReturnsThePendingTransactionEvenWhenTheUpdateFails)
{
    auto wallet = subscribe();
    core.answer("send", pending("abc"));
    core.fail("tonWallet.pendingTransactions", "timed out");
    const PendingTransaction sent = quelt::test::await(wallet->send(SignedMessage{"abc", 1700000060, "te6"}));
    EXPECT_EQ(sent.messageHash, QStringLiteral("abc"));

    core.fail("send", "rejected");
    EXPECT_THROW(quelt::test::await(wallet->send(SignedMessage{"abd", 1700000060, "te6"})), walletcore::WalletCoreError);
}

TEST_F(TonWalletTest, EstimateFeesReadsTheCoresDecimalAndRefusesAnythingElse)
{
    auto wallet = subscribe();
    core.answerText("estimateFees", "12345678901234567890123");
    core.answerText("estimateFees", "1e9");
    EXPECT_EQ(quelt::test::await(wallet->estimateFees(SignedMessage{"abc", 1, "te6"})),
              BigInt::fromDecimal("12345678901234567890123"));
    EXPECT_THROW(quelt::test::await(wallet->estimateFees(SignedMessage{"abc", 1, "te6"})), JsonReadError);
}

TEST_F(TonWalletTest, StateChangeUpdateFailureStaysWithTheWallet)
{
    auto wallet = subscribe();
    int ticks = 0;
    wallet->fieldUpdatesStream().listen([&](const Tick &) { ++ticks; });
    ticks = 0;
    core.fail("tonWallet.details", "boom");
    EXPECT_NO_THROW(core.fire(nextWalletHandle(), "onStateChanged", state("7").dump()));
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(wallet->contractState().balance, BigInt(1000)) << "only the updated fields before the failure change";
}

TEST_F(TonWalletTest, CallbacksReadHostileAnswersOrFailWithoutChangingFields)
{
    auto wallet = subscribe();
    const CoreHandle handle = nextWalletHandle();

    // A balance past 128 bits reads exactly.
    const std::string huge = "1" + std::string(45, '0');
    core.fire(handle, "onStateChanged", state(huge).dump());
    EXPECT_EQ(wallet->onStateChangedStream().latest()->balance, BigInt::fromDecimal(huge));

    // Transactions keep the order the core gave, data null stays null.
    Json found = Json::array({Json::array({{{"transaction", transaction(10)}, {"data", nullptr}},
                                           {{"transaction", transaction(30)}, {"data", nullptr}},
                                           {{"transaction", transaction(20)}, {"data", nullptr}}}),
                              {{"minLt", "10"}, {"maxLt", "30"}, {"batchType", "new"}}});
    core.fire(handle, "onTransactionsFound", found.dump());
    const auto &list = wallet->onTransactionsFoundStream().latest()->first;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].transaction.id.lt, QStringLiteral("30"));
    EXPECT_FALSE(list[0].data.has_value());

    struct Case {
        const char *callback;
        std::string json;
    };
    const std::vector<Case> hostile{
        {"onDetailsChanged", R"({"requires_separate_deploy":false})"},
        {"onDetailsChanged", R"({"requires_separate_deploy":false,"min_amount":"1.5","supports_payload":true,
            "supports_multiple_owners":false,"expiration_time":60,"required_confirmations":null})"},
        {"onCustodiansChanged", R"([1,2])"},
        {"onCustodiansChanged", R"({"a":1})"},
        {"onTransactionsFound", R"([[]])"},
        {"onMessageSent", R"([{"messageHash":"x","src":null,"expireAt":1}])"},
        {"onStateChanged", R"({"balance":"12","isDeployed":true})"},
        {"onStateChanged", "not json"},
    };
    for (const auto &c : hostile) {
        SCOPED_TRACE(std::string(c.callback) + " " + c.json);
        EXPECT_THROW(core.fire(handle, c.callback, c.json), JsonReadError);
    }
    EXPECT_EQ(wallet->details(), TonWalletDetails::fromJson(details()));
    EXPECT_FALSE(wallet->custodians().has_value());

    core.fire(handle, "onCustodiansChanged", Json::array({kKey}).dump());
    ASSERT_TRUE(wallet->custodians().has_value());
    EXPECT_EQ(wallet->custodians()->at(0).publicKey(), QString::fromStdString(kKey));
    // An empty list is a list, not "no custodians".
    core.fire(handle, "onCustodiansChanged", "[]");
    ASSERT_TRUE(wallet->custodians().has_value());
    EXPECT_TRUE(wallet->custodians()->empty());
}

TEST(TonWalletRecords, DetailsWithoutRequiredConfirmationsWriteThemAsNull)
{
    Json json = details();
    json.erase("required_confirmations");
    const auto read = TonWalletDetails::fromJson(json);
    EXPECT_FALSE(read.requiredConfirmations.has_value());
    EXPECT_TRUE(read.toJson().at("required_confirmations").is_null());
    EXPECT_EQ(read, TonWalletDetails::fromJson(details()));
    json["required_confirmations"] = 2;
    EXPECT_EQ(TonWalletDetails::fromJson(json).requiredConfirmations, 2);
    EXPECT_EQ(TonWalletDetails::fromJson(json).toJson().at("min_amount"), "1");
}

TEST_F(TonWalletTest, FailedInitialisationReleasesTheWalletAndLeavesNoTrace)
{
    core.fail("tonWallet.details", "broken");
    EXPECT_THROW(subscribe(), walletcore::WalletCoreError);
    EXPECT_EQ(core.liveHandles(), 1u) << "only the transport is left";

    try {
        auto wallet = subscribe();
        (void)wallet;
    } catch (...) {
        FAIL() << "a second subscription works";
    }
}

TEST_F(TonWalletTest, WalletCustodiansOfAnyAddressAreReadUnderTheTransport)
{
    core.answer("getWalletCustodians", Json::array({kKey, std::string(64, 'b')}));
    const auto keys = quelt::test::await(
        TonWallet::getWalletCustodians(core, Address(QString::fromStdString(kRaw)), transport));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].publicKey(), QString(64, QLatin1Char('b')));

    transport->markDisposed();
    EXPECT_THROW(quelt::test::await(TonWallet::getWalletCustodians(core, Address(QString::fromStdString(kRaw)), transport)),
                 CoreReleasedError);
}

TEST(TonWalletRecords, MultisigPendingTransactionReadsWritesAndCompares)
{
    const Json json = {{"id", "7"},          {"confirmations", {kKey}}, {"signs_required", 2},
                       {"signs_received", 1}, {"creator", kKey},        {"index", 0},
                       {"dest", kRaw},        {"value", "1000000000"},  {"send_flags", 3},
                       {"payload", "te6"},    {"bounce", true}};
    const auto record = MultisigPendingTransaction::fromJson(json);
    EXPECT_EQ(record.toJson(), json);
    EXPECT_EQ(record, MultisigPendingTransaction::fromJson(json));
    EXPECT_EQ(record.hash(), MultisigPendingTransaction::fromJson(json).hash());
    Json other = json;
    other["confirmations"] = Json::array({kKey, kKey});
    EXPECT_NE(record, MultisigPendingTransaction::fromJson(other));
}

} // namespace
} // namespace quelt::kestrom
