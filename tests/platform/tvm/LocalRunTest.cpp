// The ABI helpers' local runs on accounts built here: an ABI call answered
// through an outbound external message, and TON-style getters by name.
#include <AbiUtilities.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <WalletCoreError.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace quelt::walletcore;
using quelt::walletcore::abi::AbiUtilities;

namespace {

nlohmann::json contracts()
{
    std::ifstream in(QUELT_TVM_VECTORS_DIR "/contracts.json");
    return nlohmann::json::parse(in);
}

// A full account in the Everscale layout, active with the given code and data.
std::string accountBoc(const CellRef &code, const CellRef &data)
{
    CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(0, 8).storeBytes(std::vector<std::uint8_t>(32, 0x42));
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1700000000, 32).storeBit(false);
    b.storeUint(1, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data).storeMaybeRef(nullptr);
    b.storeBit(false);
    return Boc::toBase64(b.build());
}

const char *kDoublerAbi = R"({"ABI version": 2, "version": "2.2", "header": ["time", "expire"],
  "functions": [{"name": "double", "inputs": [{"name": "x", "type": "uint32"}],
                 "outputs": [{"name": "value", "type": "uint32"}]}],
  "data": [], "events": [], "fields": []})";

TEST(LocalRun, AnExternalCallAnswersThroughItsOutboundMessage)
{
    const CellRef code = Boc::fromBase64(contracts().at("doubler").get<std::string>());
    const std::string account = accountBoc(code, Cell::empty());
    for (const auto &[x, doubled] : {std::pair{"21", "42"}, std::pair{"0", "0"}, std::pair{"1000000", "2000000"}}) {
        const auto out = nlohmann::json::parse(
            AbiUtilities::runLocal(account, kDoublerAbi, std::string(R"({"x": )") + x + "}", "double", false));
        EXPECT_EQ(out.at("code"), 0);
        ASSERT_TRUE(out.contains("output")) << out.dump();
        EXPECT_EQ(out.at("output").at("value").dump(), std::string("\"") + doubled + "\"");
    }
}

TEST(LocalRun, AResponsibleCallAnswersThroughTheMessageItSendsBack)
{
    const CellRef code = Boc::fromBase64(contracts().at("doubler").get<std::string>());
    const char *responsibleAbi = R"({"ABI version": 2, "version": "2.2", "header": ["time", "expire"],
      "functions": [{"name": "double", "inputs": [{"name": "answerId", "type": "uint32"}, {"name": "x", "type": "uint32"}],
                     "outputs": [{"name": "value", "type": "uint32"}]}], "data": [], "events": [], "fields": []})";
    const auto out = nlohmann::json::parse(
        AbiUtilities::runLocal(accountBoc(code, Cell::empty()), responsibleAbi, R"({"x": 50})", "double", true));
    EXPECT_EQ(out.at("code"), 0);
    ASSERT_TRUE(out.contains("output")) << out.dump();
    EXPECT_EQ(out.at("output").at("value"), "100");
}

TEST(LocalRun, AFailingRunReportsItsExitCodeWithoutOutput)
{
    // The doubler cannot read a body cut short (no parameter): a cell underflow.
    const CellRef code = Boc::fromBase64(contracts().at("doubler").get<std::string>());
    const char *noInputs = R"({"ABI version": 2, "version": "2.2", "header": ["time", "expire"],
      "functions": [{"name": "double", "inputs": [], "outputs": []}], "data": [], "events": [], "fields": []})";
    const auto out = nlohmann::json::parse(AbiUtilities::runLocal(accountBoc(code, Cell::empty()), noInputs, "{}",
                                                                  "double", false));
    EXPECT_EQ(out.at("code"), 9);
    EXPECT_FALSE(out.contains("output"));
}

TEST(LocalRun, GettersRunByNameOnAWallet)
{
    const auto doc = contracts();
    for (const auto &v : doc.at("vectors")) {
        if (v.at("name") != "v4r2 seqno seqno=77" && v.at("name") != "v4r2 get_subwallet_id seqno=77")
            continue;
        const std::string account = accountBoc(Boc::fromBase64(v.at("code").get<std::string>()),
                                               Boc::fromBase64(v.at("data").get<std::string>()));
        const auto plain = nlohmann::json::parse(AbiUtilities::runGetter(account, R"({"ABI version": 2,
            "functions": [], "events": [], "data": []})", "{}", v.at("method").get<std::string>()));
        EXPECT_EQ(plain.at("code"), 0);
        EXPECT_EQ(plain.at("output").at("value0"), v.at("result").at(0)) << v.at("name");
    }
    // With a matching ABI function the result takes its output name.
    const char *seqnoAbi = R"({"ABI version": 2, "functions": [{"name": "seqno", "inputs": [],
        "outputs": [{"name": "seqno", "type": "uint32"}]}], "events": [], "data": []})";
    for (const auto &v : doc.at("vectors")) {
        if (v.at("name") != "v4r2 seqno seqno=77")
            continue;
        const std::string account = accountBoc(Boc::fromBase64(v.at("code").get<std::string>()),
                                               Boc::fromBase64(v.at("data").get<std::string>()));
        const auto named = nlohmann::json::parse(AbiUtilities::runGetter(account, seqnoAbi, "{}", "seqno"));
        EXPECT_EQ(named.at("output").at("seqno"), "77");
        // An unknown getter ends with the contract's own exit code, no output.
        const auto missing = nlohmann::json::parse(AbiUtilities::runGetter(account, seqnoAbi, "{}", "no_such"));
        EXPECT_NE(missing.at("code"), 0);
        EXPECT_FALSE(missing.contains("output"));
    }
}

TEST(LocalRun, GetterResultsAreReadByTheAbiOutputTypes)
{
    const auto doc = contracts();
    const char *abi = R"({"ABI version": 2, "functions": [{"name": "is_plugin_installed",
        "inputs": [{"name": "wc", "type": "int8"}, {"name": "hash", "type": "uint256"}],
        "outputs": [{"name": "installed", "type": "bool"}]}], "events": [], "data": []})";
    for (const auto &v : doc.at("vectors")) {
        const std::string name = v.at("name");
        if (name.rfind("v4r2 is_plugin_installed", 0) != 0)
            continue;
        const std::string account = accountBoc(Boc::fromBase64(v.at("code").get<std::string>()),
                                               Boc::fromBase64(v.at("data").get<std::string>()));
        const std::string params = std::string(R"({"wc": ")") + v.at("args").at(0).get<std::string>() +
                                   R"(", "hash": ")" + v.at("args").at(1).get<std::string>() + "\"}";
        const auto out = nlohmann::json::parse(AbiUtilities::runGetter(account, abi, params, "is_plugin_installed"));
        EXPECT_EQ(out.at("code"), 0) << name;
        EXPECT_EQ(out.at("output").at("installed"), v.at("result").at(0) != "0") << name;
    }
}

TEST(LocalRun, AnAccountWithoutCodeIsRefused)
{
    CellBuilder b;
    b.storeBit(false); // account_none
    EXPECT_THROW(AbiUtilities::runGetter(Boc::toBase64(b.build()), "{}", "{}", "seqno"), WalletCoreError);
}

} // namespace
