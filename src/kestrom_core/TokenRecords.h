#pragma once

// The records of token contracts as the core reports them: a TIP-3 token's
// symbol and version, the details of TIP-3 roots and wallets, and the data
// of a jetton root with its descriptive content. Keys are the core's own
// (RootTokenContractDetails mixes snake_case and plain ones).

#include "TokenWalletVersion.h"

#include <Address.h>
#include <BigInt.h>
#include <JsonRecord.h>

#include <QString>

#include <optional>

namespace quelt::kestrom {

using walletcore::Address;
using walletcore::BigInt;
using walletcore::JsonRecord;

// A TIP-3 token as a wallet shows it: its ticker, full name, decimal digits
// and root contract.
struct Symbol : JsonRecord<Symbol> {
    static constexpr const char *kName = "Symbol";
    QString name;
    QString fullName;
    std::int64_t decimals = 0;
    Address rootTokenContract;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = Symbol;
        return std::make_tuple(field("name", "name", &R::name), field("fullName", "fullName", &R::fullName),
                               field("decimals", "decimals", &R::decimals),
                               field("rootTokenContract", "rootTokenContract", &R::rootTokenContract));
    }
    bool operator==(const Symbol &) const = default;
};

struct TokenWalletDetails : JsonRecord<TokenWalletDetails> {
    static constexpr const char *kName = "TokenWalletDetails";
    Address rootAddress;
    Address ownerAddress;
    BigInt balance;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = TokenWalletDetails;
        return std::make_tuple(field("rootAddress", "rootAddress", &R::rootAddress),
                               field("ownerAddress", "ownerAddress", &R::ownerAddress),
                               field("balance", "balance", &R::balance));
    }
    bool operator==(const TokenWalletDetails &) const = default;
};

// The total supply stays the text the contract gave (it is shown, never
// computed with).
struct RootTokenContractDetails : JsonRecord<RootTokenContractDetails> {
    static constexpr const char *kName = "RootTokenContractDetails";
    TokenWalletVersion version = TokenWalletVersion::tip3;
    QString name;
    QString symbol;
    std::int64_t decimals = 0;
    Address ownerAddress;
    QString totalSupply;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = RootTokenContractDetails;
        return std::make_tuple(field("version", "version", &R::version), field("name", "name", &R::name),
                               field("symbol", "symbol", &R::symbol), field("decimals", "decimals", &R::decimals),
                               field("ownerAddress", "owner_address", &R::ownerAddress),
                               field("totalSupply", "total_supply", &R::totalSupply));
    }
    bool operator==(const RootTokenContractDetails &) const = default;
};

// A jetton's descriptive content; any field may be missing.
struct JettonMetaData : JsonRecord<JettonMetaData> {
    static constexpr const char *kName = "JettonMetaData";
    std::optional<QString> name;
    std::optional<QString> uri;
    std::optional<QString> symbol;
    std::optional<QString> description;
    std::optional<QString> image;
    std::optional<std::int64_t> decimals;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = JettonMetaData;
        return std::make_tuple(field("name", "name", &R::name, Absent::WriteNull),
                               field("uri", "uri", &R::uri, Absent::WriteNull),
                               field("symbol", "symbol", &R::symbol, Absent::WriteNull),
                               field("description", "description", &R::description, Absent::WriteNull),
                               field("image", "image", &R::image, Absent::WriteNull),
                               field("decimals", "decimals", &R::decimals, Absent::WriteNull));
    }
    bool operator==(const JettonMetaData &) const = default;
};

struct JettonRootData : JsonRecord<JettonRootData> {
    static constexpr const char *kName = "JettonRootData";
    bool mintable = false;
    Address adminAddress;
    JettonMetaData content;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = JettonRootData;
        return std::make_tuple(field("mintable", "mintable", &R::mintable),
                               field("adminAddress", "adminAddress", &R::adminAddress),
                               field("content", "content", &R::content));
    }
    bool operator==(const JettonRootData &) const = default;
};

} // namespace quelt::kestrom
