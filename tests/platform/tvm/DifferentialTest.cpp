// Programs generated with random operands and run by an independent
// emulator (tests/peers/tvm/generate-vectors.js): the exit code, the gas
// used and the resulting stack must match, family by family.
#include "TvmTestSupport.h"

#include <Boc.h>
#include <GetMethod.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <map>

using namespace quelt::tvm;
using namespace quelt::tvm::test;

namespace {

nlohmann::json loadVectors()
{
    std::ifstream in(QUELT_TVM_VECTORS_DIR "/differential.json");
    return nlohmann::json::parse(in);
}

TEST(TvmDifferential, EveryFamilyMatchesTheEmulator)
{
    const nlohmann::json doc = loadVectors();
    RunLimits limits;
    limits.gasLimit = doc.at("gasLimit").get<std::int64_t>();
    // The emulator's get-method context: time, balance, address, configuration.
    const auto &ctx = doc.at("context");
    SmcContext context;
    context.now = ctx.at("now").get<std::uint32_t>();
    context.balance = *Int257::fromDecimal(ctx.at("balance").get<std::string>());
    context.address = *quelt::walletcore::StdAddress::parseRaw(ctx.at("address").get<std::string>());
    context.config = quelt::walletcore::Boc::fromBase64(ctx.at("config").get<std::string>());
    std::map<std::string, std::pair<int, int>> perFamily; // passed, total
    int reported = 0;
    for (const auto &v : doc.at("vectors")) {
        const std::string family = v.at("family");
        const CellRef code = quelt::walletcore::Boc::fromBase64(v.at("code").get<std::string>());
        std::vector<Value> input;
        for (const auto &s : v.at("stack")) {
            input.emplace_back(*Int257::fromDecimal(s.get<std::string>()));
        }
        const GetMethodResult run =
            runGetMethod(code, nullptr, doc.at("methodId").get<std::int64_t>(), input, context, limits);
        RunResult r{run.exitCode, run.gasUsed, {}};
        for (const Value &value : run.stack) {
            r.stack.push_back(value.toString());
        }
        const std::vector<std::string> expected = v.at("result").get<std::vector<std::string>>();
        const bool ok = r.exitCode == v.at("exit").get<int>() && r.gasUsed == v.at("gas").get<std::int64_t>() &&
                        r.stack == expected;
        auto &[passed, total] = perFamily[family];
        ++total;
        if (ok) {
            ++passed;
            continue;
        }
        if (reported++ < 60) {
            std::string got, want;
            for (const auto &s : r.stack) got += s + " ";
            for (const auto &s : expected) want += s + " ";
            got = got.substr(0, 300);
            want = want.substr(0, 300);
            ADD_FAILURE() << family << ": " << v.at("src").get<std::string>() << "\n  input " << v.at("stack").dump()
                          << "\n  exit " << r.exitCode << " vs " << v.at("exit") << ", gas " << r.gasUsed << " vs "
                          << v.at("gas") << "\n  stack " << got << "\n  want  " << want;
        }
    }
    for (const auto &[family, counts] : perFamily) {
        std::cout << "[ family   ] " << family << ": " << counts.first << "/" << counts.second << " match\n";
        EXPECT_EQ(counts.first, counts.second) << family;
    }
}

} // namespace
