#include "WalletType.h"

namespace quelt::walletcore {

const char *multisigTypeName(MultisigType type)
{
    switch (type) {
    case MultisigType::safeMultisigWallet: return "SafeMultisigWallet";
    case MultisigType::safeMultisigWallet24h: return "SafeMultisigWallet24h";
    case MultisigType::setcodeMultisigWallet: return "SetcodeMultisigWallet";
    case MultisigType::setcodeMultisigWallet24h: return "SetcodeMultisigWallet24h";
    case MultisigType::bridgeMultisigWallet: return "BridgeMultisigWallet";
    case MultisigType::surfWallet: return "SurfWallet";
    case MultisigType::multisig2: return "Multisig2";
    case MultisigType::multisig2_1: return "Multisig2_1";
    }
    return "";
}

std::optional<MultisigType> multisigTypeFromName(std::string_view name)
{
    for (const MultisigType type : kMultisigTypes)
        if (name == multisigTypeName(type))
            return type;
    return std::nullopt;
}

namespace json {
MultisigType Codec<MultisigType>::fromName(const QString &name, const Where &w)
{
    if (const auto type = multisigTypeFromName(name.toStdString()))
        return *type;
    throw JsonReadError(JsonReadError::Kind::Type, w.record, w.key, "unknown multisig type \"" + name.toStdString() + "\"");
}
} // namespace json

namespace {
template <std::size_t... I>
WalletType plainMember(std::size_t member, std::index_sequence<I...>)
{
    WalletType out;
    (void)((member == I + 1 ? (out = WalletType::make<I + 1>(), true) : false) || ...);
    return out;
}
} // namespace

WalletType walletTypeOf(std::size_t member)
{
    if (member == WalletTypeMember::multisig || member >= WalletType::kCount)
        throw std::invalid_argument("walletTypeOf: not a member without data");
    return plainMember(member, std::make_index_sequence<WalletType::kCount - 1>());
}

} // namespace quelt::walletcore
