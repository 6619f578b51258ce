#include "WalletType.h"

#include <gtest/gtest.h>

namespace quelt::walletcore {
namespace {

// Every member reads from and writes back to its JSON form; multisig kinds
// carry their name as "data", the others write no "data" at all.
TEST(WalletTypeTest, EveryMemberRoundTrips)
{
    const char *plain[] = {"walletV3",   "highloadWalletV2", "everWallet", "walletV3R1",
                           "walletV3R2", "walletV4R1",       "walletV4R2", "walletV5R1"};
    for (std::size_t i = 0; i < std::size(plain); ++i) {
        SCOPED_TRACE(plain[i]);
        const Json json{{"type", plain[i]}};
        const WalletType type = WalletType::fromJson(json);
        EXPECT_EQ(type.index(), i + 1);
        EXPECT_EQ(type.toJson(), json);
        EXPECT_EQ(type, walletTypeOf(i + 1));
    }
    for (const MultisigType kind : kMultisigTypes) {
        SCOPED_TRACE(multisigTypeName(kind));
        const Json json{{"data", multisigTypeName(kind)}, {"type", "multisig"}};
        const WalletType type = WalletType::fromJson(json);
        EXPECT_EQ(type, multisigWalletType(kind));
        EXPECT_EQ(type.toJson(), json);
    }
    EXPECT_EQ(multisigWalletType(MultisigType::multisig2_1).toJson(),
              (Json{{"data", "Multisig2_1"}, {"type", "multisig"}}));
    EXPECT_NE(multisigWalletType(MultisigType::multisig2), multisigWalletType(MultisigType::multisig2_1));
    EXPECT_NE(walletTypeOf(WalletTypeMember::walletV3R1), walletTypeOf(WalletTypeMember::walletV3R2));
}

TEST(WalletTypeTest, UnknownTagsAndKindsFailTheRead)
{
    try {
        WalletType::fromJson(Json{{"type", "walletV6"}});
        ADD_FAILURE() << "read an unknown tag";
    } catch (const JsonReadError &e) {
        EXPECT_NE(std::string(e.what()).find("Invalid union type \"walletV6\"!"), std::string::npos) << e.what();
    }
    for (const Json &bad : {Json{{"type", "multisig"}, {"data", "Multisig3"}}, Json{{"type", "multisig"}},
                            Json{{"type", "multisig"}, {"data", 2}}, Json{{"type", "WalletV3R1"}}, Json::array()})
        EXPECT_THROW(WalletType::fromJson(bad), JsonReadError) << bad.dump();
}

} // namespace
} // namespace quelt::walletcore
