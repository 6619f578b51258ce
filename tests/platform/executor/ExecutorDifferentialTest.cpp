// Ordinary transactions of TON wallets (deploy, transfers with every send
// mode, deliveries to missing, frozen and active accounts, bounces) against
// the emulator: the transaction and the new account state must be the same
// bag of cells, and a refused message must be refused here too.
#include <Boc.h>
#include <Executor.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;

namespace {

nlohmann::json load(const char *name)
{
    std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/" + name);
    return nlohmann::json::parse(in);
}

std::string coins(Coins value)
{
    std::string s;
    do {
        s.insert(s.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return s;
}

class TransactionVectors : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        doc_ = new nlohmann::json(load("transactions.json"));
        config_ = new NetworkConfig(NetworkConfig::parse(walletcore::Boc::fromBase64(doc_->at("config").get<std::string>())));
    }
    static void TearDownTestSuite()
    {
        delete doc_;
        delete config_;
    }
    static nlohmann::json *doc_;
    static NetworkConfig *config_;
};

nlohmann::json *TransactionVectors::doc_ = nullptr;
NetworkConfig *TransactionVectors::config_ = nullptr;

TEST_F(TransactionVectors, WalletTransactionsMatchTheEmulator)
{
    int agreed = 0;
    int refused = 0;
    int index = 0;
    for (const auto &v : doc_->at("vectors")) {
        const std::string name = "#" + std::to_string(index++) + " " + v.at("name").get<std::string>();
        const Account account =
            Account::fromShardAccount(walletcore::Boc::fromBase64(v.at("shardAccount").get<std::string>()));
        ExecutionParams params;
        params.now = v.at("now").get<std::uint32_t>();
        params.lt = std::stoull(v.at("lt").get<std::string>());
        params.randSeed.fill(3);
        params.ignoreSignatures = v.value("ignoreChksig", false);
        const walletcore::CellRef message = walletcore::Boc::fromBase64(v.at("message").get<std::string>());
        if (v.contains("error")) {
            EXPECT_THROW(executeOrdinary(account, message, *config_, params), ExecutionError) << name;
            ++refused;
            continue;
        }
        TransactionResult r;
        try {
            r = executeOrdinary(account, message, *config_, params);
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
        }
        const bool same = r.transaction->hash() == expectedTx->hash()
                          && r.account.shardAccountCell()->hash() == expectedState->hash();
        EXPECT_EQ(r.transaction->hashHex(), expectedTx->hashHex()) << name << "\nours: "
                                                                  << walletcore::Boc::toBase64(r.transaction);
        EXPECT_EQ(r.account.shardAccountCell()->hashHex(), expectedState->hashHex())
            << name << "\nours: " << walletcore::Boc::toBase64(r.account.shardAccountCell());
        agreed += same ? 1 : 0;
    }
    std::cout << agreed << " transactions agreed, " << refused << " refusals checked\n";
    EXPECT_GT(agreed, 50);
    EXPECT_GT(refused, 5);
}

} // namespace
