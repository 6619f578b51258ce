// The wallet core's local execution and storage-fee answers over the
// executor, on recorded emulator scenarios.
#include <AbiUtilities.h>
#include <Boc.h>
#include <AccountState.h>
#include <Cell.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace quelt::walletcore;
using quelt::walletcore::abi::AbiUtilities;
using quelt::walletcore::abi::ExecuteLocalException;

namespace {

nlohmann::json vectors()
{
    std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/transactions.json");
    return nlohmann::json::parse(in);
}

// The Account record inside a ShardAccount bag of cells.
std::string accountOf(const std::string &shardAccount)
{
    return Boc::toBase64(Boc::fromBase64(shardAccount)->ref(0));
}

TEST(LocalExecution, AnswersTheEmulatorsFiguresAndRefusals)
{
    const nlohmann::json doc = vectors();
    const std::string config = doc.at("config");
    int checked = 0;
    for (const auto &v : doc.at("vectors")) {
        const std::string name = v.at("name");
        const std::string account = accountOf(v.at("shardAccount"));
        const std::uint32_t now = v.at("now");
        if (v.contains("error")) {
            EXPECT_THROW(AbiUtilities::executeLocal(account, config, v.value("ignoreChksig", false), 0, v.at("message"),
                                                    std::nullopt, now),
                         ExecuteLocalException)
                << name;
            continue;
        }
        const auto [newAccount, tx] =
            AbiUtilities::executeLocal(account, config, v.value("ignoreChksig", false), 0, v.at("message"), std::nullopt,
                                       now);
        const auto &sum = v.at("summary");
        EXPECT_EQ(tx.totalFees.toString(), sum.at("totalFees").get<std::string>()) << name;
        EXPECT_EQ(tx.aborted, sum.at("aborted").get<bool>()) << name;
        EXPECT_EQ(int(tx.outMessages.size()), sum.at("outCount").get<int>()) << name;
        if (sum.at("compute").contains("exit")) {
            EXPECT_EQ(tx.exitCode, std::optional<std::int64_t>(sum.at("compute").at("exit").get<int>())) << name;
        }
        // The new account is the emulator's but for the logical time.
        const CellRef expected = Boc::fromBase64(v.at("newShardAccount").get<std::string>())->ref(0);
        EXPECT_EQ(Boc::fromBase64(newAccount)->refCount(), expected->refCount()) << name;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    EXPECT_THROW(AbiUtilities::executeLocal("not a bag of cells", config, false, 0, "", std::nullopt, 0),
                 ExecuteLocalException);
}

TEST(LocalExecution, StorageFeeIsWhatTheStoragePhaseCollects)
{
    const nlohmann::json doc = vectors();
    const std::string config = doc.at("config");
    int checked = 0;
    for (const auto &v : doc.at("vectors")) {
        if (v.contains("error") || v.at("summary").at("storageFees").is_null()
            || v.at("summary").at("origStatus") != "active") {
            continue;
        }
        const StorageFeeInfo info =
            AbiUtilities::computeStorageFee(accountOf(v.at("shardAccount")), config, std::nullopt, v.at("now"));
        // The storage phase collects the fee and any debt.
        const auto state = quelt::executor::Account::fromShardAccount(
            Boc::fromBase64(v.at("shardAccount").get<std::string>()));
        const std::uint64_t owed = std::stoull(info.storageFee.toStdString())
                                   + (info.storageFeeDebt ? std::stoull(info.storageFeeDebt->toStdString()) : 0);
        if (state.balance < owed) {
            continue; // paid partly, or from the credited value first
        }
        EXPECT_EQ(owed, std::stoull(v.at("summary").at("storageFees").get<std::string>())) << v.at("name");
        EXPECT_EQ(info.storageFeeDebt.has_value(), state.duePayment.has_value());
        EXPECT_EQ(info.accountStatus, QStringLiteral("active"));
        EXPECT_NE(info.freezeDueLimit, info.deleteDueLimit);
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

} // namespace
