// Speed of ordinary transactions: one signed wallet transfer (v4r2, three
// outgoing messages at most), one jetton transfer on the published jetton
// wallet code (the owner's request, which sends the internal transfer to the
// receiver's wallet), and a batch of 50 transactions of the
// recorded scenarios (deliveries, bounces, action lists) each on its own
// in-memory state, with the network configuration parsed once; a tree of 50
// messages; and the wallet layer's fee estimate and tree check of an
// EverWallet transfer.
#include <Boc.h>
#include <CellBuilder.h>
#include <Executor.h>
#include <EverWallet.h>
#include <FakeClock.h>
#include <TransactionSimulation.h>
#include <TreeSimulation.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <stdexcept>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;

namespace {

struct Case {
    Account account;
    walletcore::CellRef message;
    ExecutionParams params;
};

struct Fixture {
    NetworkConfig config;
    std::vector<Case> cases;
    std::vector<Case> walletTransfers;
};

const Fixture &fixture()
{
    static const Fixture f = [] {
        std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/transactions.json");
        const nlohmann::json doc = nlohmann::json::parse(in);
        Fixture out{NetworkConfig::parse(walletcore::Boc::fromBase64(doc.at("config").get<std::string>())), {}, {}};
        for (const auto &v : doc.at("vectors")) {
            if (v.contains("error")) {
                continue;
            }
            Case c{Account::fromShardAccount(walletcore::Boc::fromBase64(v.at("shardAccount").get<std::string>())),
                   walletcore::Boc::fromBase64(v.at("message").get<std::string>()), {}};
            c.params.now = v.at("now").get<std::uint32_t>();
            c.params.lt = std::stoull(v.at("lt").get<std::string>());
            const std::string name = v.at("name");
            if (name.rfind("v4r2 step", 0) == 0) {
                out.walletTransfers.push_back(c);
            }
            out.cases.push_back(std::move(c));
        }
        return out;
    }();
    return f;
}

void BM_WalletTransfer(benchmark::State &state)
{
    const Fixture &f = fixture();
    const Case &c = f.walletTransfers.at(1); // an active wallet, not its deployment
    for (auto _ : state) {
        TransactionResult r = executeOrdinary(c.account, c.message, f.config, c.params);
        benchmark::DoNotOptimize(r.transaction);
    }
}
BENCHMARK(BM_WalletTransfer)->Unit(benchmark::kMicrosecond);

struct RealFixture {
    NetworkConfig config;
    Case jettonTransfer;
};

const RealFixture &realFixture()
{
    static const RealFixture f = [] {
        std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/real-contracts-seed1.json");
        const nlohmann::json doc = nlohmann::json::parse(in);
        NetworkConfig config = NetworkConfig::parse(walletcore::Boc::fromBase64(doc.at("config").get<std::string>()));
        for (const auto &v : doc.at("vectors")) {
            const std::string name = v.at("name");
            if (v.contains("error") || name.rfind("jetton transfer", 0) != 0 || v.at("summary").at("aborted").get<bool>()
                || v.at("summary").at("outCount").get<int>() == 0) {
                continue;
            }
            Case c{Account::fromShardAccount(walletcore::Boc::fromBase64(v.at("shardAccount").get<std::string>())),
                   walletcore::Boc::fromBase64(v.at("message").get<std::string>()), {}};
            c.params.now = v.at("now").get<std::uint32_t>();
            c.params.lt = std::stoull(v.at("lt").get<std::string>());
            c.params.randSeed.fill(3);
            return RealFixture{std::move(config), std::move(c)};
        }
        throw std::runtime_error("no jetton transfer among the vectors");
    }();
    return f;
}

void BM_JettonTransfer(benchmark::State &state)
{
    const RealFixture &f = realFixture();
    const Case &c = f.jettonTransfer;
    for (auto _ : state) {
        TransactionResult r = executeOrdinary(c.account, c.message, f.config, c.params);
        benchmark::DoNotOptimize(r.transaction);
    }
}
BENCHMARK(BM_JettonTransfer)->Unit(benchmark::kMicrosecond);

void BM_FiftyTransactions(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        for (std::size_t i = 0; i < 50; ++i) {
            const Case &c = f.cases[i % f.cases.size()];
            TransactionResult r = executeOrdinary(c.account, c.message, f.config, c.params);
            benchmark::DoNotOptimize(r.transaction);
        }
    }
    state.counters["transactions"] = 50;
}
BENCHMARK(BM_FiftyTransactions)->Unit(benchmark::kMillisecond);

struct OneAccount : IAccountStates {
    Account only;
    Account account(const walletcore::StdAddress &address) override
    {
        return address == only.address ? only : Account{};
    }
};

walletcore::CellRef selfSend(const walletcore::StdAddress &to, const walletcore::CellRef &next)
{
    walletcore::CellBuilder m;
    m.storeUint(0b0100, 4).storeUint(0, 2); // ihr disabled, no bounce, source filled by the sender
    m.storeUint(4, 3).storeInt(to.workchain, 8).storeBytes(to.id);
    storeCoins(m, 10'000'000);
    m.storeBit(false);
    storeCoins(m, 0);
    storeCoins(m, 0);
    m.storeUint(0, 64).storeUint(0, 32).storeBit(false).storeBit(false).storeRef(next);
    walletcore::CellBuilder list;
    list.storeRef(walletcore::Cell::empty()).storeUint(0x0ec3c86d, 32).storeUint(1, 8).storeRef(m.build());
    return list.build();
}

// A tree of 50 messages: an actor contract passing a nested action list to
// itself, 50 transactions over in-memory states.
void BM_TreeOfFifty(benchmark::State &state)
{
    const Fixture &f = fixture();
    OneAccount states;
    for (const Case &c : f.cases) {
        if (c.account.status == AccountStatus::Active && c.account.code()
            && c.account.code()->bitLength() == 40) { // the actor's five bytes of code
            states.only = c.account;
            break;
        }
    }
    walletcore::CellRef list = walletcore::Cell::empty();
    for (int i = 0; i < 49; ++i) {
        list = selfSend(states.only.address, list);
    }
    walletcore::CellBuilder root;
    root.storeUint(0b0100, 4);
    root.storeUint(4, 3).storeInt(-1, 8).storeBytes(std::array<std::uint8_t, 32>{});
    root.storeUint(4, 3).storeInt(states.only.address.workchain, 8).storeBytes(states.only.address.id);
    storeCoins(root, 2'000'000'000);
    root.storeBit(false);
    storeCoins(root, 0);
    storeCoins(root, 0);
    root.storeUint(1, 64).storeUint(0, 32).storeBit(false).storeBit(false).storeRef(list);
    const walletcore::CellRef message = root.build();
    ExecutionParams params;
    params.now = 1765000500;
    params.lt = 5'000'000;
    const std::vector<int> ok{0, 1};
    std::size_t count = 0;
    for (auto _ : state) {
        const TreeResult r = simulateTransactionTree(states, message, f.config, params, ok, ok, TreeLimits{200, 64});
        count = r.transactions;
        benchmark::DoNotOptimize(r.errors.data());
    }
    state.counters["transactions"] = double(count);
}
BENCHMARK(BM_TreeOfFifty)->Unit(benchmark::kMillisecond);

struct MemoryStates : IAccountStates {
    std::map<std::string, Account> accounts;
    Account account(const walletcore::StdAddress &address) override
    {
        const auto it = accounts.find(address.toRaw());
        return it == accounts.end() ? Account{} : it->second;
    }
};

// An EverWallet deployed by its first transfer, and a second transfer of one
// coin to a missing account signed with a placeholder.
struct EverWalletCase {
    quelt::FakeClock clock{QDateTime::fromMSecsSinceEpoch(1765000000000, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    MemoryStates states;
    std::unique_ptr<walletcore::abi::UnsignedMessage> transfer;

    explicit EverWalletCase(const NetworkConfig &config)
    {
        walletcore::abi::PublicKeyBytes key{};
        key.fill(0x5a);
        const walletcore::StdAddress wallet = walletcore::abi::EverWallet::address(key);
        Account uninit;
        uninit.status = AccountStatus::Uninit;
        uninit.address = wallet;
        uninit.balance = 20'000'000'000;
        uninit.lastPaid = 1765000000 - 600;
        uninit.lastTransLt = 1000;
        uninit.recountStorage();
        walletcore::abi::InternalMessageParams m;
        m.amount = walletcore::BigInt(1'000'000'000);
        m.destination = "0:" + std::string(64, 'a');
        const auto deploy = walletcore::abi::EverWallet::prepareTransfer(key, 0, {m}, false, 60000, messageClock);
        ExecutionParams params;
        params.now = 1765000000;
        params.lt = 1001;
        params.ignoreSignatures = true;
        states.accounts[wallet.toRaw()] =
            executeOrdinary(uninit, walletcore::Boc::fromBase64(deploy->signFake().boc), config, params).account;
        clock.advance(std::chrono::seconds(5));
        transfer = walletcore::abi::EverWallet::prepareTransfer(key, 0, {m}, true, 60000, messageClock);
    }
};

void BM_EverWalletFeeEstimate(benchmark::State &state)
{
    const Fixture &f = fixture();
    EverWalletCase c(f.config);
    TransactionSimulation simulation(c.states, f.config, c.messageClock);
    const walletcore::abi::SignedMessage message = c.transfer->signFake();
    for (auto _ : state) {
        benchmark::DoNotOptimize(simulation.estimateFees(message));
    }
}
BENCHMARK(BM_EverWalletFeeEstimate)->Unit(benchmark::kMicrosecond);

void BM_EverWalletTransferCheck(benchmark::State &state)
{
    const Fixture &f = fixture();
    EverWalletCase c(f.config);
    TransactionSimulation simulation(c.states, f.config, c.messageClock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(simulation.simulateWalletTransfer(*c.transfer));
    }
}
BENCHMARK(BM_EverWalletTransferCheck)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
