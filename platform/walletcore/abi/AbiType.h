#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quelt::walletcore::abi {

using Json = nlohmann::ordered_json;

// ABI versions 2.0 to 2.3, compared as (major, minor).
struct AbiVersion {
    int major = 2;
    int minor = 3;
    // "2", "2.2"; throws WalletCoreError for anything else.
    static AbiVersion parse(const std::string &text);
    bool atLeast(int maj, int min) const { return major > maj || (major == maj && minor >= min); }
    // From 2.2 on, parameters are laid out by their largest possible size.
    bool fixedLayout() const { return atLeast(2, 2); }
    std::string toString() const { return std::to_string(major) + "." + std::to_string(minor); }
};

struct AbiParam;

// One ABI type, parsed from its text ("uint128", "map(address,tuple)[]", …)
// and, for tuples, the components.
struct AbiType {
    enum class Kind { Uint, Int, VarUint, VarInt, Bool, Tuple, Array, FixedArray, Cell, Map, Address, Bytes, FixedBytes, String, Token, Optional };
    Kind kind = Kind::Uint;
    unsigned size = 0; // bits of intN/uintN, bytes of varuintN and fixedbytesN, length of T[N]
    std::shared_ptr<const AbiType> element; // arrays and optionals: the element; maps: the value
    std::shared_ptr<const AbiType> key;     // maps: the key (an integer or an address)
    std::vector<AbiParam> components;       // tuples

    // The canonical text used in function signatures: tuples as (t1,t2).
    std::string signature() const;
    // Largest encoded size; tuples are the sum of their components. Before
    // 2.2 an address counts as a standard address (267 bits), from 2.2 on as
    // the largest address (591 bits).
    unsigned maxBits(const AbiVersion &version = {}) const;
    unsigned maxRefs(const AbiVersion &version = {}) const;
    // Key width of a dictionary keyed by this type.
    unsigned keyBits() const;
    // An optional whose value does not fit beside its presence bit goes into a reference.
    bool isLargeOptionalValue(const AbiVersion &version = {}) const;
};

struct AbiParam {
    std::string name;
    AbiType type;

    // {"name", "type", "components"}; throws WalletCoreError on an unknown type.
    static AbiParam fromJson(const Json &json);
    static std::vector<AbiParam> listFromJson(const Json &json);
};

AbiType parseAbiType(const std::string &text, const std::vector<AbiParam> &components);

} // namespace quelt::walletcore::abi
