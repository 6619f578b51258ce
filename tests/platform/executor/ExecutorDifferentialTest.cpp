// Ordinary transactions of TON wallets (deploy, transfers with every send
// mode, deliveries to missing, frozen and active accounts, bounces), of
// action lists whose sends cannot be paid for or that change libraries, of
// accounts in debt for their storage, of messages with extra flags, and of
// the published code of real contracts (jettons, NFTs, a highload wallet)
// driven from a seed, against the emulator: the transaction and the new
// account state must be the same bag of cells, and a refused message must be
// refused here too. The real contracts' get methods must answer alike.
#include <Boc.h>
#include <CellBuilder.h>
#include <Executor.h>
#include <GetMethod.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;

namespace {

std::string coins(Coins value)
{
    std::string s;
    do {
        s.insert(s.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return s;
}

struct Figures {
    int agreed = 0;
    int refused = 0;
};

// Runs every vector of one generated file; each difference is a failure
// named after the vector.
Figures runVectors(const std::string &path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    const nlohmann::json doc = nlohmann::json::parse(in);
    const NetworkConfig fileConfig =
        NetworkConfig::parse(walletcore::Boc::fromBase64(doc.at("config").get<std::string>()));
    Figures figures;
    int index = 0;
    for (const auto &v : doc.at("vectors")) {
        const std::string name = "#" + std::to_string(index++) + " " + v.at("name").get<std::string>();
        // A vector may run on a configuration of its own.
        const std::optional<NetworkConfig> own =
            v.contains("config") ? std::optional<NetworkConfig>(NetworkConfig::parse(
                                       walletcore::Boc::fromBase64(v.at("config").get<std::string>())))
                                 : std::nullopt;
        const NetworkConfig &config = own ? *own : fileConfig;
        const Account account =
            Account::fromShardAccount(walletcore::Boc::fromBase64(v.at("shardAccount").get<std::string>()));
        ExecutionParams params;
        params.now = v.at("now").get<std::uint32_t>();
        params.lt = std::stoull(v.at("lt").get<std::string>());
        params.randSeed.fill(3);
        params.ignoreSignatures = v.value("ignoreChksig", false);
        const walletcore::CellRef message = walletcore::Boc::fromBase64(v.at("message").get<std::string>());
        if (v.contains("error")) {
            EXPECT_THROW(executeOrdinary(account, message, config, params), ExecutionError) << name;
            ++figures.refused;
            continue;
        }
        TransactionResult r;
        try {
            r = executeOrdinary(account, message, config, params);
        } catch (const ExecutionError &e) {
            ADD_FAILURE() << name << ": refused: " << e.what();
            continue;
        }
        const auto &sum = v.at("summary");
        const walletcore::CellRef expectedTx = walletcore::Boc::fromBase64(v.at("transaction").get<std::string>());
        const walletcore::CellRef expectedState =
            walletcore::Boc::fromBase64(v.at("newShardAccount").get<std::string>());
        // The figures first, so that a difference names its phase.
        EXPECT_EQ(coins(r.totalFees), sum.at("totalFees").get<std::string>()) << name;
        EXPECT_EQ(int(r.outMessages.size()), sum.at("outCount").get<int>()) << name;
        EXPECT_EQ(r.aborted, sum.at("aborted").get<bool>()) << name;
        const auto &compute = sum.at("compute");
        if (compute.contains("exit")) {
            EXPECT_FALSE(r.compute.skipped) << name;
            EXPECT_EQ(r.compute.exitCode, compute.at("exit").get<int>()) << name;
            EXPECT_EQ(std::to_string(r.compute.gasUsed), compute.at("gas").get<std::string>()) << name;
            EXPECT_EQ(coins(r.compute.gasFees), compute.at("gasFees").get<std::string>()) << name;
        } else {
            EXPECT_TRUE(r.compute.skipped) << name;
        }
        if (!sum.at("action").is_null()) {
            EXPECT_EQ(r.action.resultCode, sum.at("action").at("code").get<int>()) << name;
            EXPECT_EQ(r.action.skipped, sum.at("action").at("skipped").get<int>()) << name;
            EXPECT_EQ(coins(r.action.totalActionFees), sum.at("action").at("fees").get<std::string>()) << name;
        }
        const bool same = r.transaction->hash() == expectedTx->hash()
                          && r.account.shardAccountCell()->hash() == expectedState->hash();
        EXPECT_EQ(r.transaction->hashHex(), expectedTx->hashHex()) << name << "\nours: "
                                                                  << walletcore::Boc::toBase64(r.transaction);
        EXPECT_EQ(r.account.shardAccountCell()->hashHex(), expectedState->hashHex())
            << name << "\nours: " << walletcore::Boc::toBase64(r.account.shardAccountCell());
        figures.agreed += same ? 1 : 0;
    }
    return figures;
}

struct VectorFile {
    const char *name;
    bool hasRefusals; // wallet files include messages the wallet refuses
};

void PrintTo(const VectorFile &file, std::ostream *os) { *os << file.name; }

// Wallet files, one per generator seed (the scenarios differ in which sends
// fail together, what is reserved first and which accounts run dry), and
// hand-picked scenarios: action lists around the fines of sends that cannot
// be paid and changing libraries, accounts in debt for their storage, and the
// extra flags of messages with the bounce format they choose.
class TransactionVectors : public ::testing::TestWithParam<VectorFile> {};

TEST_P(TransactionVectors, TransactionsMatchTheEmulator)
{
    const Figures f = runVectors(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/" + GetParam().name);
    std::cout << GetParam().name << ": " << f.agreed << " transactions agreed, " << f.refused << " refusals checked\n";
    // Guards against a file that was cut short or not read at all.
    EXPECT_GT(f.agreed, 40);
    if (GetParam().hasRefusals) {
        EXPECT_GT(f.refused, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TransactionVectors,
                         ::testing::Values(VectorFile{"transactions.json", true},
                                           VectorFile{"transactions-seed6.json", true},
                                           VectorFile{"transactions-seed7.json", true},
                                           VectorFile{"action-fines.json", false},
                                           VectorFile{"libraries.json", false},
                                           VectorFile{"storage.json", false},
                                           VectorFile{"bounce-format.json", false},
                                           VectorFile{"real-contracts-seed1.json", true},
                                           VectorFile{"real-contracts-seed2.json", true},
                                           VectorFile{"real-contracts-seed3.json", true},
                                           VectorFile{"real-contracts-seed4.json", true},
                                           VectorFile{"real-contracts-seed5.json", true},
                                           VectorFile{"real-contracts-seed6.json", true},
                                           VectorFile{"real-contracts-seed7.json", true}));

// Messages from workchains a bounce cannot go back to, and shard accounts
// whose last transaction is later than their storage: the emulator refuses
// both, and the same inputs without the fault go through.
TEST(TransactionVectorsRefused, SendersAndTimesTheEmulatorRefuses)
{
    const Figures f = runVectors(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/sender-and-lt-cases.json");
    EXPECT_EQ(f.agreed, 25);
    EXPECT_EQ(f.refused, 16);
}

// The get methods run on the real contracts' final states.
int runGetters(const std::string &path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    const nlohmann::json doc = nlohmann::json::parse(in);
    const walletcore::CellRef config = walletcore::Boc::fromBase64(doc.at("config").get<std::string>());
    int checked = 0;
    for (const auto &g : doc.at("getters")) {
        const std::string name = g.at("name").get<std::string>() + " " + g.at("method").get<std::string>();
        quelt::tvm::SmcContext context;
        context.now = g.at("now").get<std::uint32_t>();
        context.balance = *quelt::tvm::Int257::fromDecimal(g.at("balance").get<std::string>());
        context.address = *walletcore::StdAddress::parseRaw(g.at("address").get<std::string>());
        context.config = config;
        std::vector<quelt::tvm::Value> args;
        for (const auto &a : g.at("args")) {
            if (a.contains("int")) {
                args.emplace_back(*quelt::tvm::Int257::fromDecimal(a.at("int").get<std::string>()));
            } else if (a.contains("slice")) {
                args.emplace_back(quelt::tvm::Slice(walletcore::Boc::fromBase64(a.at("slice").get<std::string>())));
            } else {
                args.emplace_back(walletcore::Boc::fromBase64(a.at("cell").get<std::string>()));
            }
        }
        EXPECT_EQ(quelt::tvm::methodIdFromName(g.at("method").get<std::string>()), g.at("methodId").get<std::uint32_t>())
            << name;
        const quelt::tvm::GetMethodResult r = quelt::tvm::runGetMethod(
            walletcore::Boc::fromBase64(g.at("code").get<std::string>()),
            walletcore::Boc::fromBase64(g.at("data").get<std::string>()), g.at("methodId").get<std::int64_t>(), args,
            context);
        std::vector<std::string> stack;
        for (const quelt::tvm::Value &value : r.stack) {
            stack.push_back(value.toString());
        }
        EXPECT_EQ(r.exitCode, g.at("exit").get<int>()) << name;
        EXPECT_EQ(r.gasUsed, g.at("gas").get<std::int64_t>()) << name;
        EXPECT_EQ(stack, g.at("result").get<std::vector<std::string>>()) << name;
        ++checked;
    }
    return checked;
}

TEST(RealContractGetMethods, AnswerLikeTheEmulator)
{
    for (const char *file : {"real-contracts-seed1.json", "real-contracts-seed2.json", "real-contracts-seed3.json",
                             "real-contracts-seed4.json", "real-contracts-seed5.json", "real-contracts-seed6.json",
                             "real-contracts-seed7.json"}) {
        EXPECT_GT(runGetters(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/" + file), 20) << file;
    }
}

// An account read from its cell gives that cell back, and a changed field
// gives the cell those fields make, never the one read.
TEST(AccountCell, FollowsEveryChangeOfTheFieldsItIsMadeOf)
{
    std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/real-contracts-seed1.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    std::optional<Account> read;
    walletcore::CellRef readCell;
    for (const auto &v : doc.at("vectors")) {
        const walletcore::CellRef shard = walletcore::Boc::fromBase64(v.at("shardAccount").get<std::string>());
        Account a = Account::fromShardAccount(shard);
        if (a.status == AccountStatus::Active && a.storageDictHash && a.duePayment == std::nullopt) {
            read = a;
            readCell = shard->ref(0);
            break;
        }
    }
    ASSERT_TRUE(read) << "no large active account among the vectors";
    EXPECT_EQ(read->accountCell()->hash(), readCell->hash());

    const std::vector<std::pair<const char *, void (*)(Account &)>> changes{
        {"balance", [](Account &a) { a.balance += 1; }},
        {"last paid", [](Account &a) { a.lastPaid += 1; }},
        {"logical time", [](Account &a) { a.lastTransLt += 1; }},
        {"cells", [](Account &a) { a.usedCells += 1; }},
        {"bits", [](Account &a) { a.usedBits += 1; }},
        {"storage dictionary", [](Account &a) { a.storageDictHash.reset(); }},
        {"due payment", [](Account &a) { a.duePayment = 5; }},
        {"extra currencies", [](Account &a) { a.extraCurrencies = walletcore::Cell::empty(); }},
        {"state",
         [](Account &a) {
             walletcore::CellBuilder nothing; // no code, data or libraries
             nothing.storeUint(0, 5);
             a.stateInit = nothing.build();
         }},
        {"frozen", [](Account &a) { a.status = AccountStatus::Frozen; }},
        {"address", [](Account &a) { a.address.id[0] ^= 1; }},
    };
    for (const auto &[what, change] : changes) {
        Account changed = *read;
        change(changed);
        Account fresh = changed;
        fresh.knownCell.reset();
        EXPECT_NE(changed.accountCell()->hash(), readCell->hash()) << what;
        EXPECT_EQ(changed.accountCell()->hash(), fresh.accountCell()->hash()) << what;
    }
}

// Vectors generated on the spot (QUELT_EXECUTOR_EXTRA_VECTORS, a path), for
// trying other seeds of the generator without committing them.
TEST(TransactionVectorsExtra, GeneratedFileMatchesTheEmulator)
{
    const char *path = std::getenv("QUELT_EXECUTOR_EXTRA_VECTORS");
    if (path == nullptr || *path == 0) {
        GTEST_SKIP() << "no extra vectors given";
    }
    const Figures f = runVectors(path);
    std::cout << path << ": " << f.agreed << " transactions agreed, " << f.refused << " refusals checked\n";
    if (nlohmann::json::parse(std::ifstream(path)).contains("getters")) {
        std::cout << path << ": " << runGetters(path) << " get methods checked\n";
    }
}

} // namespace
