// Speed of the virtual machine: a long arithmetic loop, and a wallet's
// seqno get method run again and again on a warm machine (cells already
// parsed, as a wallet that refreshes a balance list would).
#include <Boc.h>
#include <CellBuilder.h>
#include <GetMethod.h>
#include <Vm.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace quelt::tvm;
namespace walletcore = quelt::walletcore;

namespace {

CellRef hexCell(const std::vector<std::uint8_t> &bytes)
{
    walletcore::CellBuilder b;
    b.storeBytes(bytes);
    return b.build();
}

// 100,000 iterations of a ten-instruction arithmetic body:
// 1,000,000 arithmetic instructions (plus the loop's implicit returns).
void BM_ArithmeticLoop(benchmark::State &state)
{
    const std::vector<std::uint8_t> program = {
        0x71,                                                       // PUSHINT 1
        0x82, 0x01, 0x86, 0xA0,                                     // PUSHINT_LONG 100000
        0x9A,                                                       // PUSHCONT_SHORT, 10 bytes:
        0xA4, 0x20, 0xA0, 0x73, 0xA1, 0x20, 0xA4, 0xA1, 0xA4, 0xA5, //   INC DUP ADD 3 SUB DUP INC SUB INC DEC
        0xE4,                                                       // REPEAT
    };
    const CellRef cell = hexCell(program);
    std::int64_t gas = 0;
    for (auto _ : state) {
        VmLimits limits;
        limits.gasLimit = limits.gasMax = 100'000'000;
        Vm vm(Slice(cell), Stack{}, limits);
        const int exit = vm.run();
        if (exit != 0) {
            state.SkipWithError("loop failed");
            break;
        }
        gas = vm.gas().used();
        benchmark::DoNotOptimize(vm.stack().depth());
    }
    state.counters["instructions"] = 1'000'000;
    state.counters["gas"] = double(gas);
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

struct WalletState {
    CellRef code;
    CellRef data;
    std::int64_t methodId = 0;
    SmcContext context;
};

WalletState loadWallet(const std::string &name)
{
    std::ifstream contracts(QUELT_TVM_VECTORS_DIR "/contracts.json");
    const nlohmann::json doc = nlohmann::json::parse(contracts);
    std::ifstream differential(QUELT_TVM_VECTORS_DIR "/differential.json");
    const nlohmann::json diff = nlohmann::json::parse(differential);
    WalletState w;
    for (const auto &v : doc.at("vectors")) {
        if (v.at("name") == name) {
            w.code = walletcore::Boc::fromBase64(v.at("code").get<std::string>());
            w.data = walletcore::Boc::fromBase64(v.at("data").get<std::string>());
            w.methodId = v.at("methodId").get<std::int64_t>();
        }
    }
    w.context.now = 1700000000;
    w.context.address = *walletcore::StdAddress::parseRaw(doc.at("context").at("address").get<std::string>());
    w.context.config = walletcore::Boc::fromBase64(diff.at("context").at("config").get<std::string>());
    return w;
}

void BM_WalletSeqno(benchmark::State &state)
{
    const WalletState w = loadWallet(state.range(0) == 4 ? "v4r2 seqno seqno=77" : "v5r1 seqno seqno=77");
    for (auto _ : state) {
        const GetMethodResult r = runGetMethod(w.code, w.data, w.methodId, {}, w.context);
        if (r.exitCode != 0) {
            state.SkipWithError("seqno failed");
            break;
        }
        benchmark::DoNotOptimize(r.stack.size());
    }
}
BENCHMARK(BM_WalletSeqno)->Arg(4)->Arg(5)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
