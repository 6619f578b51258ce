// Real contracts' get methods (TON wallets v3r2, v4r2 and v5r1 with chosen
// data) against the emulator: exit code, gas and result stack.
#include <Boc.h>
#include <CellBuilder.h>
#include <GetMethod.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace quelt::tvm;
namespace walletcore = quelt::walletcore;

namespace {

nlohmann::json load(const char *name)
{
    std::ifstream in(std::string(QUELT_TVM_VECTORS_DIR) + "/" + name);
    return nlohmann::json::parse(in);
}

SmcContext contextFrom(const nlohmann::json &ctx, const CellRef &config)
{
    SmcContext context;
    context.now = ctx.at("now").get<std::uint32_t>();
    context.balance = *Int257::fromDecimal(ctx.at("balance").get<std::string>());
    context.address = *walletcore::StdAddress::parseRaw(ctx.at("address").get<std::string>());
    context.config = config;
    return context;
}

TEST(ContractGetMethods, WalletsAnswerLikeTheEmulator)
{
    const nlohmann::json doc = load("contracts.json");
    // The same network configuration as the differential vectors.
    const CellRef config =
        walletcore::Boc::fromBase64(load("differential.json").at("context").at("config").get<std::string>());
    const SmcContext context = contextFrom(doc.at("context"), config);
    int checked = 0;
    for (const auto &v : doc.at("vectors")) {
        const std::string name = v.at("name");
        EXPECT_EQ(methodIdFromName(v.at("method").get<std::string>()), v.at("methodId").get<std::uint32_t>()) << name;
        std::vector<Value> args;
        for (const auto &a : v.at("args")) {
            args.emplace_back(*Int257::fromDecimal(a.get<std::string>()));
        }
        const GetMethodResult r = runGetMethod(walletcore::Boc::fromBase64(v.at("code").get<std::string>()),
                                               walletcore::Boc::fromBase64(v.at("data").get<std::string>()),
                                               v.at("methodId").get<std::int64_t>(), args, context);
        std::vector<std::string> stack;
        for (const Value &value : r.stack) {
            stack.push_back(value.toString());
        }
        EXPECT_EQ(r.exitCode, v.at("exit").get<int>()) << name;
        EXPECT_EQ(r.gasUsed, v.at("gas").get<std::int64_t>()) << name;
        EXPECT_EQ(stack, v.at("result").get<std::vector<std::string>>()) << name;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(ContractGetMethods, MethodIdsFollowTheNameChecksum)
{
    // Known selectors of the wallet get methods.
    EXPECT_EQ(methodIdFromName("seqno"), 85143u);
    EXPECT_EQ(methodIdFromName("get_public_key"), 78748u);
}

} // namespace

namespace {

TEST(ContractGetMethods, ExtraCurrencyBalancesComeFromTheContext)
{
    // A one-entry dictionary: currency 7 holds 12345.
    walletcore::CellBuilder dict;
    dict.storeUint(2, 2).storeUint(32, 6).storeUint(7, 32).storeUint(2, 5).storeUint(0x3039, 16);
    SmcContext context;
    context.extraCurrencies = dict.build();
    // DROP the method id; 7 GETEXTRABALANCE; 8 GETEXTRABALANCE
    walletcore::CellBuilder code;
    code.storeBytes(std::vector<std::uint8_t>{0x30, 0x77, 0xF8, 0x80, 0x78, 0xF8, 0x80});
    const GetMethodResult r = runGetMethod(code.build(), nullptr, 0, {}, context);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.stack.size(), 2u);
    EXPECT_EQ(r.stack[0].toString(), "12345");
    EXPECT_EQ(r.stack[1].toString(), "0");
    // As the emulator charges it: one load and one reload of the dictionary.
    EXPECT_EQ(r.gasUsed, 236);
}

} // namespace
