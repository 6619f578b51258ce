/*
 * Turns the text of an ABI type into a tree of AbiType nodes and answers questions about that
 * tree. AbiParam::fromJson parses a parameter's components first, then passes them with the type
 * text to parseAbiType, which recurses from the outermost wrapper inwards. The finished tree gives
 * its canonical text through signature and its largest encoded size through maxBits and maxRefs,
 * which take the ABI version because the size of an address depends on it.
 */
#include "AbiType.h"

#include "WalletCoreError.h"

#include <charconv>

namespace quelt::walletcore::abi {

namespace {

// Counts the wrappers within one type text: a plain type may sit inside 32 arrays, optionals or
// maps, and one more is refused. This bounds the recursion of parseType.
constexpr unsigned kMaxNesting = 32;

// Nine digits at most, so the value stays below 1,000,000,000 and fits 32 bits. "12a" fails
// because from_chars stops before the end; leading zeros pass, so "008" gives 8.
bool parseNumber(std::string_view text, unsigned &out)
{
    if (text.empty() || text.size() > 9)
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

[[noreturn]] void invalidType(const std::string &text)
{
    throw WalletCoreError("Invalid ABI type: " + text);
}

// Peels off one wrapper per call and recurses on what is inside. The components travel down
// unchanged, so in "tuple[]" they still reach the inner tuple.
AbiType parseType(std::string_view text, const std::vector<AbiParam> &components, unsigned depth)
{
    const std::string whole(text);
    if (depth > kMaxNesting)
        invalidType(whole);
    AbiType type;
    // The last bracket pair is the outermost array and comes off first: "uint8[3][]" is an Array
    // whose element is the FixedArray "uint8[3]".
    if (!text.empty() && text.back() == ']') {
        const auto open = text.rfind('[');
        if (open == std::string_view::npos)
            invalidType(whole);
        const auto inner = text.substr(open + 1, text.size() - open - 2);
        type.element = std::make_shared<AbiType>(parseType(text.substr(0, open), components, depth + 1));
        if (inner.empty()) {
            type.kind = AbiType::Kind::Array;
        } else {
            type.kind = AbiType::Kind::FixedArray;
            if (!parseNumber(inner, type.size))
                invalidType(whole);
        }
        return type;
    }
    auto starts = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    if (starts("optional(") && text.back() == ')') {
        type.kind = AbiType::Kind::Optional;
        // The 10 is the nine characters of the prefix plus the closing bracket: "optional(uint8)"
        // has 15 characters, which leaves 5 for "uint8".
        type.element = std::make_shared<AbiType>(parseType(text.substr(9, text.size() - 10), components, depth + 1));
        return type;
    }
    if (starts("map(") && text.back() == ')') {
        const auto inner = text.substr(4, text.size() - 5);
        // The first comma ends the key, since no permitted key type contains one. The value may
        // hold more: "map(uint32,map(address,bool))" splits into "uint32" and "map(address,bool)".
        const auto comma = inner.find(',');
        if (comma == std::string_view::npos)
            invalidType(whole);
        type.kind = AbiType::Kind::Map;
        type.key = std::make_shared<AbiType>(parseType(inner.substr(0, comma), {}, depth + 1));
        const auto keyKind = type.key->kind;
        if (keyKind != AbiType::Kind::Uint && keyKind != AbiType::Kind::Int && keyKind != AbiType::Kind::Address)
            invalidType(whole);
        type.element = std::make_shared<AbiType>(parseType(inner.substr(comma + 1), components, depth + 1));
        return type;
    }
    // Returns false only when the prefix does not match, so that the next candidate is tried. Once
    // it matches, a bad number throws: "uint300" is an error and is not tried as anything else.
    auto sized = [&](std::string_view prefix, AbiType::Kind kind, unsigned minSize, unsigned maxSize) {
        if (!starts(prefix))
            return false;
        unsigned n = 0;
        if (!parseNumber(text.substr(prefix.size()), n) || n < minSize || n > maxSize)
            invalidType(whole);
        type.kind = kind;
        type.size = n;
        return true;
    };
    if (text == "bool") {
        type.kind = AbiType::Kind::Bool;
    } else if (text == "tuple") {
        type.kind = AbiType::Kind::Tuple;
        type.components = components;
    } else if (text == "cell") {
        type.kind = AbiType::Kind::Cell;
    } else if (text == "address") {
        type.kind = AbiType::Kind::Address;
    } else if (text == "bytes") {
        type.kind = AbiType::Kind::Bytes;
    } else if (text == "string") {
        type.kind = AbiType::Kind::String;
    } else if (text == "gram" || text == "token") {
        type.kind = AbiType::Kind::Token;
    } else if (sized("varuint", AbiType::Kind::VarUint, 2, 32) || sized("varint", AbiType::Kind::VarInt, 2, 32)
               || sized("uint", AbiType::Kind::Uint, 1, 256) || sized("int", AbiType::Kind::Int, 1, 256)
               || sized("fixedbytes", AbiType::Kind::FixedBytes, 1, 32)) {
        // The range check above admits everything from 2 to 32, but 16 and 32 are the only widths
        // accepted.
        if ((type.kind == AbiType::Kind::VarUint || type.kind == AbiType::Kind::VarInt) && type.size != 16
            && type.size != 32)
            invalidType(whole);
    } else {
        invalidType(whole);
    }
    return type;
}

// Bits of the length prefix of a VarUInteger n.
unsigned lengthBits(unsigned n)
{
    // For 16 the loop stops at 4, because 1 << 4 is no longer below 16; for 32 it stops at 5.
    unsigned bits = 0;
    while ((1u << bits) < n)
        ++bits;
    return bits;
}

} // namespace

// A missing minor part counts as 0, so "2" is 2.0 and not the default 2.3. Malformed text such as
// "2." throws WalletCoreError, while a well-formed version outside 2.0 to 2.3 throws NotSupported.
AbiVersion AbiVersion::parse(const std::string &text)
{
    AbiVersion v;
    const auto dot = text.find('.');
    unsigned maj = 0, min = 0;
    if (!parseNumber(std::string_view(text).substr(0, dot), maj)
        || (dot != std::string::npos && !parseNumber(std::string_view(text).substr(dot + 1), min)))
        throw WalletCoreError("Invalid ABI version: " + text);
    if (maj != 2 || min > 3)
        throw NotSupported("ABI version " + text);
    v.major = int(maj);
    v.minor = int(min);
    return v;
}

AbiType parseAbiType(const std::string &text, const std::vector<AbiParam> &components)
{
    return parseType(text, components, 0);
}

// Component names do not appear, and a type written as "token" comes out as "gram", so both
// spellings give the same signature.
std::string AbiType::signature() const
{
    switch (kind) {
    case Kind::Uint: return "uint" + std::to_string(size);
    case Kind::Int: return "int" + std::to_string(size);
    case Kind::VarUint: return "varuint" + std::to_string(size);
    case Kind::VarInt: return "varint" + std::to_string(size);
    case Kind::Bool: return "bool";
    case Kind::Tuple: {
        std::string s = "(";
        for (std::size_t i = 0; i < components.size(); ++i) {
            if (i)
                s.push_back(',');
            s.append(components[i].type.signature());
        }
        s.push_back(')');
        return s;
    }
    case Kind::Array: return element->signature() + "[]";
    case Kind::FixedArray: return element->signature() + "[" + std::to_string(size) + "]";
    case Kind::Cell: return "cell";
    case Kind::Map: return "map(" + key->signature() + "," + element->signature() + ")";
    case Kind::Address: return "address";
    case Kind::Bytes: return "bytes";
    case Kind::FixedBytes: return "fixedbytes" + std::to_string(size);
    case Kind::String: return "string";
    case Kind::Token: return "gram";
    case Kind::Optional: return "optional(" + element->signature() + ")";
    }
    return {};
}

// An upper bound, not the size of a given value: varuint16 counts 4 + 15 * 8 = 124 bits, the same
// as a token. What arrays, maps, cells, bytes and strings hold is not counted here; maxRefs counts
// one reference for each of them.
unsigned AbiType::maxBits(const AbiVersion &version) const
{
    switch (kind) {
    case Kind::Uint:
    case Kind::Int: return size;
    case Kind::VarUint:
    case Kind::VarInt: return lengthBits(size) + (size - 1) * 8;
    case Kind::Token: return 4 + 15 * 8;
    case Kind::Bool: return 1;
    case Kind::Tuple: {
        unsigned bits = 0;
        for (const auto &c : components)
            bits += c.type.maxBits(version);
        return bits;
    }
    case Kind::Array: return 33;
    case Kind::FixedArray:
    case Kind::Map: return 1;
    case Kind::Cell:
    case Kind::Bytes:
    case Kind::String: return 0;
    case Kind::Address: return version.fixedLayout() ? 591 : 267;
    case Kind::FixedBytes: return size * 8;
    case Kind::Optional: return isLargeOptionalValue(version) ? 1 : 1 + element->maxBits(version);
    }
    return 0;
}

unsigned AbiType::maxRefs(const AbiVersion &version) const
{
    switch (kind) {
    case Kind::Tuple: {
        unsigned refs = 0;
        for (const auto &c : components)
            refs += c.type.maxRefs(version);
        return refs;
    }
    case Kind::Array:
    case Kind::FixedArray:
    case Kind::Map:
    case Kind::Cell:
    case Kind::Bytes:
    case Kind::String: return 1;
    case Kind::Optional: return isLargeOptionalValue(version) ? 1 : element->maxRefs(version);
    default: return 0;
    }
}

// An address key is 267 bits wide in every version, unlike in maxBits. The other permitted keys
// are integers, whose size is already in bits.
unsigned AbiType::keyBits() const
{
    return kind == Kind::Address ? 267 : size;
}

// The value and its presence bit must fit in 1023 bits: a value of 1022 bits stays inline, one of
// 1023 does not. A value that may need four references is moved out too. Types without an element
// give false.
bool AbiType::isLargeOptionalValue(const AbiVersion &version) const
{
    return element && (element->maxBits(version) + 1 > 1023 || element->maxRefs(version) >= 4);
}

AbiParam AbiParam::fromJson(const Json &json)
{
    if (!json.is_object() || !json.contains("name") || !json.contains("type") || !json["name"].is_string()
        || !json["type"].is_string())
        throw WalletCoreError("Invalid ABI parameter: " + json.dump());
    AbiParam param;
    param.name = json["name"].get<std::string>();
    // Components are parsed before the type because a tuple copies them when it is built. They go
    // through listFromJson and back into this method, so tuples may nest; missing or null
    // components give an empty list.
    std::vector<AbiParam> components;
    if (json.contains("components") && !json["components"].is_null())
        components = listFromJson(json["components"]);
    param.type = parseAbiType(json["type"].get<std::string>(), components);
    return param;
}

std::vector<AbiParam> AbiParam::listFromJson(const Json &json)
{
    if (json.is_null())
        return {};
    if (!json.is_array())
        throw WalletCoreError("Invalid ABI parameter list: " + json.dump());
    std::vector<AbiParam> params;
    params.reserve(json.size());
    for (const auto &item : json)
        params.push_back(fromJson(item));
    return params;
}

} // namespace quelt::walletcore::abi
