// Damaged messages, accounts and configurations: every run either completes
// or fails with ExecutionError (or the record's own parse error), never
// crashes or runs unbounded.
#include <Boc.h>
#include <CellBuilder.h>
#include <CellSlice.h>
#include <Executor.h>
#include <TransactionSimulation.h>
#include <WalletCoreError.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;
using walletcore::CellRef;

namespace {

// The cell with one data bit flipped, somewhere in the tree.
CellRef flipBit(const CellRef &cell, std::mt19937 &rng, int depth = 0)
{
    const unsigned refs = cell->refCount();
    if (refs > 0 && depth < 8 && rng() % 3 == 0) {
        const unsigned which = rng() % refs;
        std::vector<CellRef> children(cell->refs().begin(), cell->refs().end());
        children[which] = flipBit(children[which], rng, depth + 1);
        return walletcore::Cell::create(cell->data(), cell->bitLength(), children);
    }
    if (cell->bitLength() == 0) {
        return cell;
    }
    std::vector<std::uint8_t> data(cell->data().begin(), cell->data().end());
    const unsigned bit = rng() % cell->bitLength();
    data[bit / 8] ^= std::uint8_t(0x80 >> (bit % 8));
    return walletcore::Cell::create(data, cell->bitLength(), cell->refs());
}

TEST(MalformedInput, DamagedRecordsFailCleanly)
{
    // Wallet transfers, and action lists and accounts that reach the fines,
    // the library action and the storage debts.
    nlohmann::json vectors = nlohmann::json::array();
    nlohmann::json doc;
    for (const char *name : {"transactions.json", "action-fines.json", "libraries.json", "storage.json"}) {
        std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/" + name);
        doc = nlohmann::json::parse(in);
        for (const auto &v : doc.at("vectors")) {
            vectors.push_back(v);
        }
    }
    const CellRef configCell = walletcore::Boc::fromBase64(doc.at("config").get<std::string>());
    const NetworkConfig config = NetworkConfig::parse(configCell);
    std::mt19937 rng(20261217);
    int completed = 0;
    int refused = 0;
    for (int round = 0; round < 1200; ++round) {
        const auto &v = vectors.at(rng() % vectors.size());
        CellRef shard = walletcore::Boc::fromBase64(v.at("shardAccount").get<std::string>());
        CellRef message = walletcore::Boc::fromBase64(v.at("message").get<std::string>());
        if (round % 2 == 0) {
            message = flipBit(message, rng);
        } else {
            shard = flipBit(shard, rng);
        }
        ExecutionParams params;
        params.now = v.at("now").get<std::uint32_t>();
        params.lt = std::stoull(v.at("lt").get<std::string>());
        try {
            const Account account = Account::fromShardAccount(shard);
            const TransactionResult r = executeOrdinary(account, message, config, params);
            ASSERT_TRUE(r.transaction);
            ++completed;
        } catch (const ExecutionError &) {
            ++refused;
        } catch (const walletcore::WalletCoreError &) {
            ++refused; // the account record itself did not parse
        }
    }
    EXPECT_GT(completed, 0);
    EXPECT_GT(refused, 0);

    // Configurations without the parameters transactions need.
    EXPECT_THROW(NetworkConfig::parse(walletcore::Cell::empty()), walletcore::WalletCoreError);
    EXPECT_THROW(NetworkConfig::parse(nullptr), walletcore::WalletCoreError);
    // Neither a missing message nor an outbound external one runs.
    EXPECT_THROW(executeOrdinary(Account{}, nullptr, config, {}), ExecutionError);
    walletcore::CellBuilder extOut;
    extOut.storeUint(3, 2).storeUint(0, 2).storeUint(0, 2).storeUint(0, 64).storeUint(0, 32).storeBit(false).storeBit(false);
    EXPECT_THROW(executeOrdinary(Account{}, extOut.build(), config, {}), ExecutionError);
}

struct NoAccounts : IAccountStates {
    Account account(const walletcore::StdAddress &) override { return {}; }
};

// The wallet layer's questions with damaged messages, amounts and addresses
// fail with ExecutionError, whatever is damaged.
TEST(MalformedInput, WalletAnswersRefuseDamagedInput)
{
    std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/transactions.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    NoAccounts states;
    TransactionSimulation simulation(states, NetworkConfig::parse(walletcore::Boc::fromBase64(doc.at("config").get<std::string>())));
    walletcore::CellBuilder extOut;
    extOut.storeUint(3, 2).storeUint(0, 2).storeUint(0, 2).storeUint(0, 64).storeUint(0, 32).storeBit(false).storeBit(false);
    walletcore::CellBuilder varAddress; // an external message to a variable-length address
    varAddress.storeUint(2, 2).storeUint(0, 2).storeUint(3, 2).storeBit(false).storeUint(8, 9).storeInt(0, 32);
    varAddress.storeUint(0xab, 8).storeUint(0, 4).storeBit(false).storeBit(false);
    const std::string texts[] = {
        "",
        "not a bag of cells",
        "te6cckEBAQEAAgAAAEysuc0=", // cut short
        walletcore::Boc::toBase64(walletcore::Cell::empty()),
        walletcore::Boc::toBase64(extOut.build()),
        walletcore::Boc::toBase64(varAddress.build()),
    };
    const std::vector<int> ok{0, 1};
    for (const std::string &text : texts) {
        walletcore::abi::SignedMessage message;
        message.boc = text;
        EXPECT_THROW(simulation.estimateFees(message), ExecutionError) << text;
        EXPECT_THROW(simulation.executeTransactionLocally({}, message), ExecutionError) << text;
        EXPECT_THROW(simulation.simulateTransactionTree(message, ok, ok), ExecutionError) << text;
    }

    const walletcore::Address good(QStringLiteral("0:") + QString(64, QLatin1Char('a')));
    const walletcore::Address bad(QStringLiteral("0:xyz"));
    EXPECT_THROW(simulation.estimateMinAttachedAmount(bad, good, walletcore::Cell::empty()), ExecutionError);
    EXPECT_THROW(simulation.estimateMinAttachedAmount(good, bad, walletcore::Cell::empty()), ExecutionError);
    EXPECT_THROW(simulation.estimateMinAttachedAmount(good, good, walletcore::Cell::empty(), true,
                                                      walletcore::BigInt::fromDecimal("-1")),
                 ExecutionError);
    EXPECT_THROW(simulation.estimateMinAttachedAmount(good, good, walletcore::Cell::empty(), true,
                                                      walletcore::BigInt::fromDecimal(std::string(40, '9'))),
                 ExecutionError);
    TransactionExecutionOptions negative;
    negative.overrideBalance = walletcore::BigInt::fromDecimal("-5");
    walletcore::abi::SignedMessage message;
    message.boc = doc.at("vectors").at(0).at("message").get<std::string>();
    EXPECT_THROW(simulation.executeTransactionLocally(negative, message), ExecutionError);
}

} // namespace
