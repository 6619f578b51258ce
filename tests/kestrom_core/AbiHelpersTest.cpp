// The typed helpers: what they hand the core (one table over the scripted
// core) and what they read back from the program's own core, whose getters,
// message runs, local transactions and storage fees come from the virtual
// machine and the transaction executor.
#include "AbiHelpers.h"
#include "FakeKestromCore.h"
#include "KestromCore.h"
#include "TestAccounts.h"

#include <abi/AbiUtilities.h>
#include <abi/TonWallet.h>

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;
using test::FakeKestromCore;
using Json = walletcore::Json;

const Address kDestination(QStringLiteral("0:") + QString(64, u'd'));

// Each call, and the arguments the core then sees.
TEST(AbiHelpersTest, ArgumentsReachTheCoreInItsForms)
{
    FakeKestromCore core;
    core.answer("runLocal", {{"code", 0}});
    core.answerText("encodeInternalMessage", "te6msg");
    core.answer("decodeInput", nullptr);
    core.answer("parseKnownPayload", nullptr);
    core.answer("computeStorageFee", {{"storageFee", "1"}, {"storageFeeDebt", nullptr}, {"accountStatus", "active"},
                                      {"freezeDueLimit", "2"}, {"deleteDueLimit", "3"}});
    const struct {
        const char *name;
        std::function<void()> call;
        const char *method;
        Json expected; // the arguments checked (a subset)
    } cases[] = {
        {"run without a signature id", [&] { await(helpers::runLocal(core, "acc", "{}", {{"x", 1}}, "get", true)); },
         "runLocal", {{"input", R"({"x":1})"}, {"responsible", true}, {"signatureId", nullptr}}},
        {"run with a signature id", [&] { await(helpers::runLocal(core, "acc", "{}", Json::object(), "get", false, 42)); },
         "runLocal", {{"signatureId", 42}}},
        {"internal message without options",
         [&] { helpers::encodeInternalMessage(core, BigInt::fromDecimal("100000000000000000000"), true, kDestination); },
         "encodeInternalMessage",
         {{"amount", "100000000000000000000"}, {"body", nullptr}, {"bounced", nullptr}, {"source", nullptr},
          {"stateInit", nullptr}}},
        {"decoding with two method names",
         [&] { (void)helpers::decodeInput(core, "{}", true, "te6", QStringList{"a", "b"}); }, "decodeInput",
         {{"method", R"(["a","b"])"}, {"internal", true}}},
        {"decoding with one method name", [&] { (void)helpers::decodeInput(core, "{}", false, "te6", QStringLiteral("a")); },
         "decodeInput", {{"method", "a"}}},
        {"storage fee without a masterchain flag",
         [&] { await(helpers::computeStorageFee(core, "acc", "cfg", std::nullopt, 7)); }, "computeStorageFee",
         {{"masterchain", false}, {"unixTime", 7}}},
        {"clock offset of 1.5 s", [&] { helpers::updateClockOffset(core, 1500ms); }, "updateClockOffset",
         {{"offsetMs", 1500}}},
        {"clock offset of -0.0005 s", [&] { helpers::updateClockOffset(core, -500us); }, "updateClockOffset",
         {{"offsetMs", 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const auto *call = core.lastCall(c.method);
        ASSERT_TRUE(call);
        for (const auto &[key, value] : c.expected.items())
            EXPECT_EQ(call->args.at(key), value) << key;
    }
    // A null answer is none, not a failure.
    EXPECT_FALSE(helpers::parseKnownPayload(core, "te6"));
    EXPECT_FALSE(helpers::decodeInput(core, "{}", true, "te6", QStringLiteral("a")));
}

TEST(AbiHelpersTest, HelperRecordsKeepTheirJsonForms)
{
    const auto param = AbiParam::fromJson({{"name", "a"}, {"type", "uint8"}});
    EXPECT_FALSE(param.components);
    EXPECT_EQ(param.toJson().dump(), R"({"name":"a","type":"uint8","components":null})");
    const auto tuple = AbiParam::fromJson(
        {{"name", "t"}, {"type", "tuple"}, {"components", Json::array({{{"name", "a"}, {"type", "bool"}, {"components", nullptr}}})}});
    ASSERT_TRUE(tuple.components);
    EXPECT_EQ(tuple.components->at(0).type, QStringLiteral("bool"));
    EXPECT_EQ(ExecutionOutput::fromJson({{"code", 9.7}}).toJson().dump(), R"({"code":9})");
    EXPECT_THROW(DecodedInput::fromJson({{"input", Json::object()}}), walletcore::JsonReadError);
}

// The acceptance of the helpers against the program's core.
class RealCoreHelpersTest : public ::testing::Test {
protected:
    KestromCore core;
};

TEST_F(RealCoreHelpersTest, GettersAndResponsibleCallsRunTheAccountsCode)
{
    walletcore::abi::PublicKeyBytes key{};
    key.fill(0x21);
    const auto kind = walletcore::abi::TonWallet::Kind::V3R2;
    const std::string wallet = test::activeAccountBoc(
        walletcore::abi::TonWallet::code(kind),
        walletcore::abi::TonWallet::data(kind, key, walletcore::abi::TonWallet::defaultWalletId(kind, 0)));
    const auto seqno = await(helpers::runGetter(core, wallet, R"({"ABI version": 2, "functions": [], "events": [], "data": []})",
                                                Json::object(), "seqno"));
    EXPECT_EQ(seqno.code, 0);
    ASSERT_TRUE(seqno.output);
    EXPECT_EQ(seqno.output->at("value0"), "0");

    const auto contracts = test::loadJson(QUELT_TVM_VECTORS_DIR "/contracts.json");
    const std::string doubler =
        test::activeAccountBoc(walletcore::Boc::fromBase64(contracts.at("doubler").get<std::string>()),
                               walletcore::Cell::empty());
    const char *responsibleAbi = R"({"ABI version": 2, "version": "2.2", "header": ["time", "expire"],
      "functions": [{"name": "double", "inputs": [{"name": "answerId", "type": "uint32"}, {"name": "x", "type": "uint32"}],
                     "outputs": [{"name": "value", "type": "uint32"}]}], "data": [], "events": [], "fields": []})";
    const auto doubled = await(helpers::runLocal(core, doubler, responsibleAbi, {{"x", 21}}, "double", true));
    EXPECT_EQ(doubled.code, 0);
    ASSERT_TRUE(doubled.output);
    EXPECT_EQ(doubled.output->at("value"), "42");

    const auto state = helpers::parseFullAccountBoc(core, wallet);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isDeployed);
    EXPECT_EQ(state->balance, BigInt(2000000000));
    EXPECT_EQ(state->codeHash, QString::fromStdString(walletcore::abi::TonWallet::code(kind)->hashHex()));
    walletcore::CellBuilder none;
    none.storeBit(false);
    EXPECT_FALSE(helpers::parseFullAccountBoc(core, walletcore::Boc::toBase64(none.build())));
}

TEST_F(RealCoreHelpersTest, LocalTransactionsAndStorageFeesAreTheExecutors)
{
    const auto doc = test::loadJson(QUELT_EXECUTOR_VECTORS_DIR "/transactions.json");
    const std::string config = doc.at("config");
    const auto accountOf = [](const std::string &shardAccount) {
        return walletcore::Boc::toBase64(walletcore::Boc::fromBase64(shardAccount)->ref(0));
    };
    bool ran = false;
    bool refused = false;
    bool fee = false;
    for (const auto &v : doc.at("vectors")) {
        const std::string account = accountOf(v.at("shardAccount"));
        const std::uint32_t now = v.at("now");
        // Within the second: the core runs at the whole second.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(now) * 1000 + 999);
        const bool ignoreChecks = v.value("ignoreChksig", false);
        if (v.contains("error")) {
            if (!refused) {
                EXPECT_THROW(await(helpers::executeLocal(core, account, config, ignoreChecks, 0, v.at("message"),
                                                         std::nullopt, at)),
                             walletcore::abi::ExecuteLocalException);
                refused = true;
            }
            continue;
        }
        if (!ran) {
            const auto [newAccount, tx] =
                await(helpers::executeLocal(core, account, config, ignoreChecks, 0, v.at("message"), std::nullopt, at));
            const auto [expectedAccount, expectedTx] = walletcore::abi::AbiUtilities::executeLocal(
                account, config, ignoreChecks, 0, v.at("message"), std::nullopt, now);
            EXPECT_EQ(newAccount, expectedAccount);
            EXPECT_EQ(tx, expectedTx);
            EXPECT_EQ(tx.totalFees.toString(), v.at("summary").at("totalFees").get<std::string>());
            ran = true;
        }
        if (!fee && v.at("summary").at("origStatus") == "active") {
            const auto info = await(helpers::computeStorageFee(core, account, config, std::nullopt, now));
            EXPECT_EQ(info, walletcore::abi::AbiUtilities::computeStorageFee(account, config, false, now));
            fee = true;
        }
    }
    EXPECT_TRUE(ran && refused && fee);
}

TEST_F(RealCoreHelpersTest, CodeSaltsRoundTrip)
{
    const auto salt = test::loadJson(QUELT_WALLETCORE_VECTORS_DIR "/salt.json");
    for (const auto &c : salt.at("cases")) {
        const auto [salted, hash] = core.setCodeSalt(c.at("code"), c.at("salt"));
        EXPECT_EQ(hash, c.at("saltedHash"));
        const auto back = core.getCodeSalt(salted);
        ASSERT_TRUE(back);
        EXPECT_EQ(walletcore::Boc::fromBase64(*back)->hash(),
                  walletcore::Boc::fromBase64(c.at("salt").get<std::string>())->hash());
    }
}

} // namespace
} // namespace quelt::kestrom
