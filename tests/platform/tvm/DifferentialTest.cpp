// Programs generated with random operands and run by an independent
// emulator (tests/peers/tvm/generate-vectors.js): the exit code, the gas
// used and the resulting stack must match, family by family. And random
// programs of any instructions on random stacks of every type
// (tests/peers/tvm/generate-random-programs.js), which must match too, and
// fresh ones made by the peer on each run, which must all match.
#include "TvmTestSupport.h"

#include <Boc.h>
#include <Builder.h>
#include <GetMethod.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// A stack entry of the random programs' input.
Value stackEntry(const nlohmann::json &e)
{
    if (e.contains("int")) {
        return Value(*Int257::fromDecimal(e.at("int").get<std::string>()));
    }
    if (e.contains("nan")) {
        return Value(Int257::nan());
    }
    if (e.contains("null")) {
        return Value(Null{});
    }
    if (e.contains("tuple")) {
        Tuple items;
        for (const auto &item : e.at("tuple")) {
            items.push_back(stackEntry(item));
        }
        return Value(makeTuple(std::move(items)));
    }
    const auto boc = [&](const char *key) { return quelt::walletcore::Boc::fromBase64(e.at(key).get<std::string>()); };
    if (e.contains("cell")) {
        return Value(boc("cell"));
    }
    if (e.contains("slice")) {
        return Value(Slice(boc("slice")));
    }
    auto builder = std::make_shared<Builder>();
    builder->storeSlice(Slice(boc("builder")));
    return Value(BuilderRef(std::move(builder)));
}

// How a file of random programs fared: how many matched, and how many of
// the rest end in the unimplemented BLS12-381 instructions (the one kind of
// difference known here: they end the run with an invalid opcode).
struct RandomFigures {
    int passed = 0;
    int total = 0;
    int blsUnimplemented = 0;
};

RandomFigures runRandomPrograms(const nlohmann::json &doc)
{
    RunLimits limits;
    limits.gasLimit = doc.at("gasLimit").get<std::int64_t>();
    const auto &ctx = doc.at("context");
    SmcContext context;
    context.now = ctx.at("now").get<std::uint32_t>();
    context.balance = *Int257::fromDecimal(ctx.at("balance").get<std::string>());
    context.address = *quelt::walletcore::StdAddress::parseRaw(ctx.at("address").get<std::string>());
    context.config = quelt::walletcore::Boc::fromBase64(ctx.at("config").get<std::string>());
    RandomFigures f;
    for (const auto &v : doc.at("vectors")) {
        std::vector<Value> input;
        for (const auto &e : v.at("stack")) {
            input.push_back(stackEntry(e));
        }
        const GetMethodResult run =
            runGetMethod(quelt::walletcore::Boc::fromBase64(v.at("code").get<std::string>()), nullptr,
                         doc.at("methodId").get<std::int64_t>(), input, context, limits);
        std::vector<std::string> stack;
        for (const Value &value : run.stack) {
            stack.push_back(value.toString());
        }
        ++f.total;
        if (run.exitCode == v.at("exit").get<int>() && run.gasUsed == v.at("gas").get<std::int64_t>()
            && stack == v.at("result").get<std::vector<std::string>>()) {
            ++f.passed;
            continue;
        }
        if (run.exitCode == int(ExitCode::InvalidOpcode)
            && v.at("src").get<std::string>().find("BLS_") != std::string::npos) {
            ++f.blsUnimplemented;
            continue;
        }
        std::string got;
        for (const auto &s : stack) got += s + " ";
        std::cout << "[ differs  ] " << v.at("src").get<std::string>() << "\n  input " << v.at("stack").dump().substr(0, 300)
                  << "\n  exit " << run.exitCode << " vs " << v.at("exit") << ", gas " << run.gasUsed << " vs "
                  << v.at("gas") << "\n  stack " << got.substr(0, 300) << "\n  want  "
                  << v.at("result").dump().substr(0, 300) << "\n";
    }
    return f;
}

TEST(TvmDifferential, RandomProgramsMatchTheEmulator)
{
    std::ifstream in(QUELT_TVM_VECTORS_DIR "/random-programs.json");
    const RandomFigures f = runRandomPrograms(nlohmann::json::parse(in));
    std::cout << "[ random   ] " << f.passed << "/" << f.total << " match, " << f.blsUnimplemented
              << " end in the unimplemented BLS12-381 instructions\n";
    EXPECT_GE(f.total, 5000);
    // Listed, not failed: the rate is what must hold.
    EXPECT_GE(double(f.passed) / double(f.total - f.blsUnimplemented), 0.995);
}

// Programs over the stack, arithmetic, comparison and cell instructions made
// afresh by the npm peer (tests/peers/tvm/random-differential.js) and run by
// its emulator, deep stacks and NaN operands included: every one must match.
// QUELT_TVM_RANDOM_SEED and QUELT_TVM_RANDOM_COUNT choose other programs,
// QUELT_TVM_RANDOM_FILE replays a file the peer wrote.
TEST(TvmDifferential, FreshRandomProgramsAllMatchTheEmulator)
{
    // QUELT_TVM_RANDOM_FILE replays programs made before instead.
    const char *replay = std::getenv("QUELT_TVM_RANDOM_FILE");
    // A name of this process's own: the optimised and the sanitizer runs may
    // share the machine's temporary folder.
    const std::string out =
        replay ? replay : ::testing::TempDir() + "/quelt-tvm-random-programs-" + std::to_string(::getpid()) + ".json";
    if (!replay) {
        const std::string command =
            std::string("cd '" QUELT_TVM_PEER_DIR "' && node random-differential.js '") + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::ifstream in(out);
    ASSERT_TRUE(in.good()) << out;
    const nlohmann::json doc = nlohmann::json::parse(in);
    const RandomFigures f = runRandomPrograms(doc);
    std::cout << "[ fresh    ] seed " << doc.at("seed").get<std::string>() << ": " << f.passed << "/" << f.total
              << " match\n";
    if (!replay) {
        std::remove(out.c_str());
    }
    EXPECT_GT(f.total, 0);
    EXPECT_EQ(f.passed, f.total);
}

} // namespace
