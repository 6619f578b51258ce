#include "ContractRecords.h"
#include "StdAddress.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace quelt::walletcore {
namespace {

const Json kTimings = {{"genLt", "5"}, {"genUtime", 1700000000}};

TEST(ContractRecordsTest, RawContractStateTagsAreExactCamelCase)
{
    const Json exists = {{"data", {{"account", "te6"}, {"timings", kTimings}, {"lastTransactionId", {{"isExact", true}, {"lt", "9"}}}}},
                         {"type", "exists"}};
    const auto state = RawContractState::fromJson(exists);
    EXPECT_EQ(state.index(), RawContractStateMember::exists);
    EXPECT_EQ(state.toJson(), exists);
    EXPECT_TRUE(state.toString().startsWith(QStringLiteral("RawContractState.exists(data: ExistingContract(")));
    for (const char *tag : {"not_exists", "NotExists", "Exists"}) {
        try {
            RawContractState::fromJson({{"type", tag}, {"data", {{"timings", kTimings}}}});
            ADD_FAILURE() << tag;
        } catch (const JsonReadError &e) {
            EXPECT_EQ(e.record(), "RawContractState");
            EXPECT_EQ(e.detail(), std::string("Invalid union type \"") + tag + "\"!");
        }
    }
}

TEST(ContractRecordsTest, OptionalKeysFollowTheirWriteRule)
{
    const auto list = TransactionsList::fromJson({{"transactions", Json::array()}});
    const Json out = list.toJson();
    EXPECT_FALSE(out.contains("continuation"));
    ASSERT_TRUE(out.contains("info"));
    EXPECT_TRUE(out["info"].is_null());

    const auto last = LastTransactionId::fromJson({{"isExact", false}, {"lt", "1"}, {"hash", nullptr}});
    EXPECT_FALSE(last.toJson().contains("hash"));

    const auto state = ContractState::fromJson({{"balance", "10"}, {"genTimings", kTimings}, {"isDeployed", true}});
    EXPECT_TRUE(state.toJson()["lastTransactionId"].is_null());
    EXPECT_TRUE(state.toJson()["codeHash"].is_null());

    EXPECT_EQ(ContractUpdatesSubscription{}.toJson(), Json::object());
    EXPECT_EQ((ContractUpdatesSubscription{true, std::nullopt}.toJson()), Json({{"state", true}}));
}

TEST(ContractRecordsTest, BatchTypeIsOldOrNew)
{
    const auto info = TransactionsBatchInfo::fromJson({{"minLt", "1"}, {"maxLt", "2"}, {"batchType", "old"}});
    EXPECT_EQ(info.batchType, TransactionsBatchType::oldTransactions);
    EXPECT_EQ(info.toJson()["batchType"], "old");
    EXPECT_EQ(info.toString(), QStringLiteral("TransactionsBatchInfo(minLt: 1, maxLt: 2, batchType: TransactionsBatchType.oldTransactions)"));
    for (const char *bad : {"OLD", "older", ""})
        EXPECT_THROW(TransactionsBatchInfo::fromJson({{"minLt", "1"}, {"maxLt", "2"}, {"batchType", bad}}), JsonReadError);
}

TEST(ContractRecordsTest, TokenWalletAssetUsesSnakeCaseKey)
{
    const std::string raw = "0:" + std::string(64, 'c');
    const auto asset = TokenWalletAsset::fromJson({{"root_token_contract", raw}});
    EXPECT_EQ(asset.toJson(), Json({{"root_token_contract", raw}}));
    EXPECT_THROW(TokenWalletAsset::fromJson({{"rootTokenContract", raw}}), JsonReadError);
}

TEST(ContractRecordsTest, PendingTransactionWithDataWritesIsoTime)
{
    PendingTransactionWithData pending;
    pending.transaction = PendingTransaction::fromJson({{"messageHash", "m"}, {"expireAt", 60}});
    pending.destination = Address(QStringLiteral("0:") + QString(64, u'd'));
    pending.amount = BigInt(42);
    pending.createdAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), QTimeZone::utc());
    const Json out = pending.toJson();
    EXPECT_EQ(out["createdAt"].get<std::string>(), "2024-03-05T07:08:09.010Z");
    EXPECT_EQ(out["amount"], "42");
    pending.createdAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::LocalTime);
    EXPECT_EQ(pending.toJson()["createdAt"].get<std::string>(), "2024-03-05T07:08:09.010");
    EXPECT_TRUE(pending.toString().startsWith(QStringLiteral("PendingTransactionWithData(transaction: PendingTransaction(")));
}

TEST(ContractRecordsTest, ExpirationAndSimulationErrorForms)
{
    EXPECT_EQ(expirationTimeout(60).toJson(), Json({{"data", 60}, {"type", "timeout"}}));
    EXPECT_EQ(expirationTimeout(60).toString(), QStringLiteral("Expiration.timeout(data: 60)"));
    EXPECT_EQ((IgnoreTransactionTreeSimulationError{5, std::nullopt}.toJson()), Json({{"code", 5}, {"address", nullptr}}));
}

} // namespace
} // namespace quelt::walletcore

namespace quelt::walletcore {
namespace {

// An account reads and writes its JSON form: the wallet kind as its union,
// addresses raw, extra assets per network group in their stored order; an
// unknown wallet kind fails the read of the whole account.
TEST(ContractRecordsTest, AccountRoundTripsWithItsWalletKindAndAssets)
{
    const std::string raw = "0:" + std::string(64, 'a');
    const std::string friendly = StdAddress::parseRaw(raw)->toFriendly();
    const Json json = Json::parse(R"({"name": "Main", "tonWallet": {"address": ")" + friendly
                                  + R"(", "publicKey": "ab", "contract": {"type": "multisig", "data": "SurfWallet"}},
        "additionalAssets": {"mainnet": {"token_wallets": [{"root_token_contract": ")" + raw
                                  + R"("}], "depools": []}, "testnet": {"token_wallets": [], "depools": []}}})");
    const auto account = AssetsList::fromJson(json);
    EXPECT_EQ(account.tonWallet.contract, multisigWalletType(MultisigType::surfWallet));
    ASSERT_EQ(account.additionalAssets.size(), 2u);
    EXPECT_EQ(account.additionalAssets[0].first, QStringLiteral("mainnet"));
    const Json written = account.toJson();
    EXPECT_EQ(written["tonWallet"]["address"], raw);
    EXPECT_EQ(written["tonWallet"]["contract"], Json::parse(R"({"data": "SurfWallet", "type": "multisig"})"));
    EXPECT_EQ(written["additionalAssets"].begin().key(), "mainnet");
    EXPECT_EQ(AssetsList::fromJson(written), account);
    Json unknown = json;
    unknown["tonWallet"]["contract"] = Json{{"type", "walletV9"}};
    EXPECT_THROW(AssetsList::fromJson(unknown), JsonReadError);
}

} // namespace
} // namespace quelt::walletcore
