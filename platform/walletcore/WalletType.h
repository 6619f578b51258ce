#pragma once

// The contract kind of a wallet account, as every stored account, network
// setting and account request names it, with its JSON form:
// {"type": tag} or, for a multisig, {"type": "multisig", "data": kind name}.

#include "JsonUnion.h"

#include <optional>

namespace quelt::walletcore {

// The multisig contract kinds, in their JSON order.
enum class MultisigType {
    safeMultisigWallet,
    safeMultisigWallet24h,
    setcodeMultisigWallet,
    setcodeMultisigWallet24h,
    bridgeMultisigWallet,
    surfWallet,
    multisig2,
    multisig2_1,
};

inline constexpr std::array<MultisigType, 8> kMultisigTypes{
    MultisigType::safeMultisigWallet,     MultisigType::safeMultisigWallet24h, MultisigType::setcodeMultisigWallet,
    MultisigType::setcodeMultisigWallet24h, MultisigType::bridgeMultisigWallet, MultisigType::surfWallet,
    MultisigType::multisig2,              MultisigType::multisig2_1};

// "SafeMultisigWallet", …, "Multisig2_1".
const char *multisigTypeName(MultisigType type);
std::optional<MultisigType> multisigTypeFromName(std::string_view name);

namespace json {
template <>
struct Codec<MultisigType> {
    template <typename V>
    static MultisigType read(const V &j, const Where &w)
    {
        return fromName(Codec<QString>::read(j, w), w);
    }
    static MultisigType fromName(const QString &name, const Where &w);
    static Json write(MultisigType v) { return multisigTypeName(v); }
    static QString display(MultisigType v) { return QStringLiteral("MultisigType.") + QLatin1String(multisigTypeName(v)); }
};
} // namespace json

struct WalletTypeTraits {
    static constexpr const char *kName = "WalletType";
    static constexpr std::array<UnionMemberInfo, 9> kMembers{{
        {"multisig", "multisig"},
        {"walletV3", "walletV3"},
        {"highloadWalletV2", "highloadWalletV2"},
        {"everWallet", "everWallet"},
        {"walletV3R1", "walletV3R1"},
        {"walletV3R2", "walletV3R2"},
        {"walletV4R1", "walletV4R1"},
        {"walletV4R2", "walletV4R2"},
        {"walletV5R1", "walletV5R1"},
    }};
    using Data = std::variant<MultisigType, std::monostate, std::monostate, std::monostate, std::monostate,
                              std::monostate, std::monostate, std::monostate, std::monostate>;
};
using WalletType = JsonUnion<WalletTypeTraits>;
namespace WalletTypeMember {
enum : std::size_t {
    multisig,
    walletV3,
    highloadWalletV2,
    everWallet,
    walletV3R1,
    walletV3R2,
    walletV4R1,
    walletV4R2,
    walletV5R1,
};
}

inline WalletType multisigWalletType(MultisigType type) { return WalletType::make<WalletTypeMember::multisig>(type); }
// A member without data, by its index in WalletTypeMember.
WalletType walletTypeOf(std::size_t member);

} // namespace quelt::walletcore
