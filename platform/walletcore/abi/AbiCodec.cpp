#include "AbiCodec.h"

#include "BigInt.h"
#include "Boc.h"
#include "DictionaryBuilder.h"
#include "Hashmap.h"
#include "StdAddress.h"
#include "TlbRecords.h"
#include "WalletCoreError.h"

#include <HexDigits.h>

#include <bit>

namespace quelt::walletcore::abi {

namespace {

// Longer texts cannot be a 256-bit integer; refusing them early keeps the
// quadratic decimal conversion bounded on hostile input.
constexpr std::size_t kMaxIntegerText = 100;
// A bytes value spans a chain of cells; longer chains are refused.
constexpr std::size_t kMaxBytesLength = 1u << 20;
constexpr unsigned kBytesPerCell = 127;
// Shared cells let a small bag describe arrays of arrays with billions of
// items; one decoding produces at most this many values.
constexpr std::size_t kMaxDecodedValues = 1u << 18;

thread_local std::size_t *decodeBudget = nullptr;

// The budget of the outermost decoding on this thread; nested decodings
// share it.
class DecodeBudgetScope {
public:
    DecodeBudgetScope()
    {
        if (!decodeBudget)
            decodeBudget = &remaining_;
    }
    ~DecodeBudgetScope()
    {
        if (decodeBudget == &remaining_)
            decodeBudget = nullptr;
    }
    DecodeBudgetScope(const DecodeBudgetScope &) = delete;
    DecodeBudgetScope &operator=(const DecodeBudgetScope &) = delete;

private:
    std::size_t remaining_ = kMaxDecodedValues;
};

[[noreturn]] void fail(const std::string &message)
{
    throw WalletCoreError(message);
}

void stripLeadingZeros(std::vector<std::uint8_t> &bytes)
{
    std::size_t first = 0;
    while (first < bytes.size() && bytes[first] == 0)
        ++first;
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(first));
}

unsigned bitLength(const std::vector<std::uint8_t> &magnitude)
{
    return magnitude.empty() ? 0u : unsigned(magnitude.size() - 1) * 8 + unsigned(std::bit_width(unsigned(magnitude[0])));
}

bool isPowerOfTwo(const std::vector<std::uint8_t> &magnitude)
{
    if (magnitude.empty() || std::popcount(unsigned(magnitude[0])) != 1)
        return false;
    for (std::size_t i = 1; i < magnitude.size(); ++i)
        if (magnitude[i])
            return false;
    return true;
}

// Negates a two's complement value of `bits` bits held right-aligned in `bytes`.
void negate(std::vector<std::uint8_t> &bytes, unsigned bits)
{
    unsigned carry = 1;
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        const unsigned v = unsigned(std::uint8_t(~*it)) + carry;
        *it = std::uint8_t(v);
        carry = v >> 8;
    }
    if (bits % 8)
        bytes[0] &= std::uint8_t(0xFF >> (8 - bits % 8));
}

// The value as `bits` bits of two's complement, right-aligned in whole bytes.
std::vector<std::uint8_t> toFixedWidth(const AbiInteger &value, unsigned bits, bool isSigned)
{
    const unsigned length = bitLength(value.magnitude);
    const bool fits = !isSigned ? (!value.negative && length <= bits)
                                : (length < bits || (value.negative && length == bits && isPowerOfTwo(value.magnitude)));
    if (!fits)
        fail("Integer does not fit into " + std::string(isSigned ? "int" : "uint") + std::to_string(bits));
    std::vector<std::uint8_t> bytes((bits + 7) / 8, 0);
    std::copy(value.magnitude.begin(), value.magnitude.end(), bytes.end() - std::ptrdiff_t(value.magnitude.size()));
    if (value.negative)
        negate(bytes, bits);
    return bytes;
}

// Reads `bits` bits into right-aligned bytes.
std::vector<std::uint8_t> loadRightAligned(CellSlice &slice, unsigned bits)
{
    auto bytes = slice.loadBits(bits);
    const unsigned shift = (8 - bits % 8) % 8;
    if (shift) {
        for (std::size_t i = bytes.size(); i-- > 0;) {
            const unsigned high = i ? unsigned(bytes[i - 1]) << (8 - shift) : 0u;
            bytes[i] = std::uint8_t((bytes[i] >> shift) | high);
        }
    }
    return bytes;
}

AbiInteger fromTwosComplement(std::vector<std::uint8_t> bytes, unsigned bits, bool isSigned)
{
    AbiInteger value;
    const unsigned signBit = (bits - 1) % 8;
    if (isSigned && !bytes.empty() && ((bytes[0] >> signBit) & 1u)) {
        value.negative = true;
        negate(bytes, bits);
    }
    stripLeadingZeros(bytes);
    value.magnitude = std::move(bytes);
    if (value.magnitude.empty())
        value.negative = false;
    return value;
}

void storeInteger(CellBuilder &b, const Json &json, unsigned bits, bool isSigned)
{
    b.storeUintBytes(toFixedWidth(AbiInteger::fromJson(json), bits, isSigned), bits);
}

unsigned varLengthBits(unsigned n)
{
    return unsigned(std::bit_width(n - 1));
}

void storeVarInteger(CellBuilder &b, const Json &json, unsigned n, bool isSigned)
{
    const auto value = AbiInteger::fromJson(json);
    unsigned bytes = (bitLength(value.magnitude) + (isSigned ? 1 : 0) + 7) / 8;
    if (isSigned && value.negative && isPowerOfTwo(value.magnitude) && bitLength(value.magnitude) % 8 == 0)
        bytes = unsigned(value.magnitude.size()); // -2^(8k-1) needs no extra byte
    if (bytes >= n)
        fail("Integer does not fit into var" + std::string(isSigned ? "int" : "uint") + std::to_string(n));
    if (!isSigned && value.negative)
        fail("Negative value for an unsigned integer");
    b.storeUint(bytes, varLengthBits(n));
    if (bytes)
        b.storeUintBytes(toFixedWidth(value, bytes * 8, isSigned), bytes * 8);
}

bool readBool(const Json &json)
{
    if (json.is_boolean())
        return json.get<bool>();
    if (json.is_string() && (json == "true" || json == "false"))
        return json == "true";
    fail("Invalid boolean: " + json.dump());
}

const std::string &readString(const Json &json, const char *what)
{
    if (!json.is_string())
        fail(std::string("Expected text for ") + what + ": " + json.dump());
    return json.get_ref<const std::string &>();
}

CellRef bytesToChain(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return Cell::empty();
    CellRef next;
    const std::size_t chunks = (bytes.size() + kBytesPerCell - 1) / kBytesPerCell;
    for (std::size_t i = chunks; i-- > 0;) {
        CellBuilder b;
        const std::size_t begin = i * kBytesPerCell;
        b.storeBytes(bytes.subspan(begin, std::min<std::size_t>(kBytesPerCell, bytes.size() - begin)));
        if (next)
            b.storeRef(next);
        next = b.build();
    }
    return next;
}

std::vector<std::uint8_t> chainToBytes(CellRef cell)
{
    std::vector<std::uint8_t> bytes;
    while (cell) {
        if (cell->bitLength() % 8 || cell->refCount() > 1)
            fail("Malformed bytes value");
        const auto data = cell->data();
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (bytes.size() > kMaxBytesLength)
            fail("Bytes value too long");
        cell = cell->refCount() ? cell->ref(0) : nullptr;
    }
    return bytes;
}

// Key bits of a dictionary keyed by `keyType`, packed from the most significant bit.
std::vector<std::uint8_t> encodeKey(const AbiType &keyType, const Json &key)
{
    CellBuilder b;
    if (keyType.kind == AbiType::Kind::Address) {
        storeAddress(b, readString(key, "a map key"));
        if (b.bitLength() != 267)
            fail("Map key address must be a standard address");
    } else {
        // Keys of JSON objects are text.
        storeInteger(b, key, keyType.size, keyType.kind == AbiType::Kind::Int);
    }
    const auto cell = b.build();
    const auto data = cell->data();
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    bytes.resize((keyType.keyBits() + 7) / 8);
    if (keyType.keyBits() % 8)
        bytes.back() &= std::uint8_t(0xFF << (8 - keyType.keyBits() % 8));
    return bytes;
}

std::string decodeKey(const AbiType &keyType, const std::vector<std::uint8_t> &key)
{
    CellBuilder b;
    b.storeBits(key, keyType.keyBits());
    CellSlice slice(b.build());
    if (keyType.kind == AbiType::Kind::Address)
        return loadAddress(slice);
    return fromTwosComplement(loadRightAligned(slice, keyType.size), keyType.size, keyType.kind == AbiType::Kind::Int)
        .toDecimal();
}

unsigned labelMaxBits(unsigned keyBits)
{
    return 2 + unsigned(std::bit_width(keyBits)) + keyBits;
}

CellRef encodeDictValue(const AbiType &valueType, const Json &value, unsigned keyBits, const AbiVersion &version)
{
    CellBuilder inner;
    AbiCodec::encodeValue(valueType, value, inner, version);
    if (AbiCodec::storesItemInPlace(valueType, keyBits, version))
        return inner.build();
    CellBuilder outer;
    outer.storeRef(inner.build());
    return outer.build();
}

Json decodeDictValue(const AbiType &valueType, CellSlice &slice, unsigned keyBits, const AbiVersion &version)
{
    if (AbiCodec::storesItemInPlace(valueType, keyBits, version))
        return AbiCodec::decodeValue(valueType, slice, version);
    CellSlice inner(slice.loadRef());
    auto value = AbiCodec::decodeValue(valueType, inner, version);
    inner.expectEnd();
    return value;
}

void storeArrayItems(CellBuilder &b, const AbiType &type, const Json &value, const AbiVersion &version)
{
    if (!value.is_array())
        fail("Expected an array: " + value.dump());
    if (type.kind == AbiType::Kind::FixedArray && value.size() != type.size)
        fail("Fixed array of " + std::to_string(type.size) + " items given " + std::to_string(value.size()));
    if (type.kind == AbiType::Kind::Array)
        b.storeUint(value.size(), 32);
    DictionaryBuilder dict(32);
    std::uint32_t index = 0;
    for (const auto &item : value) {
        const std::vector<std::uint8_t> key{std::uint8_t(index >> 24), std::uint8_t(index >> 16), std::uint8_t(index >> 8),
                                            std::uint8_t(index)};
        dict.set(key, encodeDictValue(*type.element, item, 32, version));
        ++index;
    }
    dict.storeAsHashmapE(b);
}

Json loadArrayItems(CellSlice &slice, const AbiType &type, const AbiVersion &version)
{
    const std::uint64_t length = type.kind == AbiType::Kind::Array ? slice.loadUint(32) : type.size;
    Json items = Json::array();
    std::uint64_t expected = 0;
    readHashmapE(slice, 32, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
        if (hashmapKeyToUint(key, 32) != expected++)
            fail("Array items are not contiguous");
        items.push_back(decodeDictValue(*type.element, value, 32, version));
        value.expectEnd();
    });
    if (items.size() != length)
        fail("Array length does not match its items");
    return items;
}

void storeMap(CellBuilder &b, const AbiType &type, const Json &value, const AbiVersion &version)
{
    const unsigned keyBits = type.key->keyBits();
    DictionaryBuilder dict(keyBits);
    if (value.is_object()) {
        for (const auto &[key, item] : value.items())
            dict.set(encodeKey(*type.key, Json(key)), encodeDictValue(*type.element, item, keyBits, version));
    } else if (value.is_array()) {
        for (const auto &pair : value) {
            if (!pair.is_array() || pair.size() != 2)
                fail("Map entries must be [key, value] pairs");
            dict.set(encodeKey(*type.key, pair[0]), encodeDictValue(*type.element, pair[1], keyBits, version));
        }
    } else {
        fail("Expected a map: " + value.dump());
    }
    dict.storeAsHashmapE(b);
}

Json loadMap(CellSlice &slice, const AbiType &type, const AbiVersion &version)
{
    Json result = Json::object();
    const unsigned keyBits = type.key->keyBits();
    readHashmapE(slice, keyBits, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
        result[decodeKey(*type.key, key)] = decodeDictValue(*type.element, value, keyBits, version);
        value.expectEnd();
    });
    return result;
}

const Json &component(const Json &tuple, const AbiParam &param, std::size_t index)
{
    if (tuple.is_object()) {
        const auto it = tuple.find(param.name);
        if (it == tuple.end())
            fail("Missing tuple component: " + param.name);
        return *it;
    }
    if (tuple.is_array() && index < tuple.size())
        return tuple[index];
    fail("Expected a tuple for component " + param.name);
}

// --- Layout of parameter lists --------------------------------------------

struct Leaf {
    const AbiType *type;
    const Json *value;                 // encoding only
    std::vector<const std::string *> path; // names down to the leaf
};

void flatten(const std::vector<AbiParam> &params, const Json *values, std::vector<const std::string *> &path,
             std::vector<Leaf> &leaves)
{
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto &param = params[i];
        const Json *value = nullptr;
        if (values) {
            if (values->is_object()) {
                const auto it = values->find(param.name);
                if (it == values->end())
                    fail("Missing parameter: " + param.name);
                value = &*it;
            } else {
                value = &component(*values, param, i);
            }
        }
        path.push_back(&param.name);
        if (param.type.kind == AbiType::Kind::Tuple)
            flatten(param.type.components, value, path, leaves);
        else
            leaves.push_back({&param.type, value, path});
        path.pop_back();
    }
}

bool isRefOnly(const AbiType &type)
{
    return type.kind == AbiType::Kind::Cell || type.kind == AbiType::Kind::Bytes || type.kind == AbiType::Kind::String;
}

} // namespace

// --- Values ------------------------------------------------------------------

AbiInteger AbiInteger::fromJson(const Json &value)
{
    AbiInteger result;
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        for (; v; v >>= 8)
            result.magnitude.insert(result.magnitude.begin(), std::uint8_t(v));
        return result;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        result.negative = v < 0;
        auto m = v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
        for (; m; m >>= 8)
            result.magnitude.insert(result.magnitude.begin(), std::uint8_t(m));
        return result;
    }
    if (!value.is_string())
        fail("Invalid integer: " + value.dump());
    std::string_view text = value.get_ref<const std::string &>();
    if (text.size() > kMaxIntegerText)
        fail("Integer text too long");
    if (!text.empty() && text[0] == '-') {
        result.negative = true;
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        std::vector<std::uint8_t> bytes((text.size() + 1) / 2, 0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int d = hexDigitValue(text[text.size() - 1 - i]);
            if (d < 0)
                fail("Invalid hexadecimal integer: " + value.dump());
            bytes[bytes.size() - 1 - i / 2] |= std::uint8_t(d << (4 * (i % 2)));
        }
        result.magnitude = std::move(bytes);
    } else {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
            fail("Invalid integer: " + value.dump());
        result.magnitude = BigInt::fromDecimal(text).toBigEndian();
    }
    stripLeadingZeros(result.magnitude);
    if (result.magnitude.empty())
        result.negative = false;
    return result;
}

std::string AbiInteger::toDecimal() const
{
    const auto text = BigInt::fromBigEndian(magnitude).toString();
    return negative && text != "0" ? "-" + text : text;
}

void storeAddress(CellBuilder &builder, const std::string &text)
{
    if (text.empty()) {
        builder.storeUint(0, 2);
        return;
    }
    const auto address = StdAddress::parse(text);
    if (!address)
        fail("Invalid address: " + text);
    if (address->workchain < -128 || address->workchain > 127)
        fail("Workchain out of range: " + text);
    builder.storeUint(0b100, 3);
    builder.storeInt(address->workchain, 8);
    builder.storeBytes(address->id);
}

std::string loadAddress(CellSlice &slice)
{
    const auto address = tlb::loadMsgAddress(slice);
    if (address.isNone())
        return {};
    if (const auto raw = address.toRaw())
        return *raw;
    throw NotSupported("An address of this kind");
}

std::string toHexString(std::span<const std::uint8_t> bytes)
{
    return toHex(bytes);
}

std::vector<std::uint8_t> fromHexString(std::string_view text)
{
    if (text.size() % 2)
        fail("Odd length of hexadecimal text");
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hexDigitValue(text[2 * i]);
        const int lo = hexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            fail("Invalid hexadecimal text");
        bytes[i] = std::uint8_t(hi << 4 | lo);
    }
    return bytes;
}

void AbiCodec::encodeValue(const AbiType &type, const Json &value, CellBuilder &b, const AbiVersion &version)
{
    using K = AbiType::Kind;
    switch (type.kind) {
    case K::Uint:
    case K::Int: storeInteger(b, value, type.size, type.kind == K::Int); return;
    case K::VarUint:
    case K::VarInt: storeVarInteger(b, value, type.size, type.kind == K::VarInt); return;
    case K::Token: storeVarInteger(b, value, 16, false); return;
    case K::Bool: b.storeBit(readBool(value)); return;
    case K::Tuple:
        for (std::size_t i = 0; i < type.components.size(); ++i)
            encodeValue(type.components[i].type, component(value, type.components[i], i), b, version);
        return;
    case K::Array:
    case K::FixedArray: storeArrayItems(b, type, value, version); return;
    case K::Map: storeMap(b, type, value, version); return;
    case K::Cell: {
        const auto &text = readString(value, "a cell");
        b.storeRef(text.empty() ? Cell::empty() : Boc::fromBase64(text));
        return;
    }
    case K::Address: storeAddress(b, readString(value, "an address")); return;
    case K::Bytes: b.storeRef(bytesToChain(fromHexString(readString(value, "bytes")))); return;
    case K::String: {
        const auto &text = readString(value, "a string");
        b.storeRef(bytesToChain({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}));
        return;
    }
    case K::FixedBytes: {
        const auto bytes = fromHexString(readString(value, "fixed bytes"));
        if (bytes.size() != type.size)
            fail("fixedbytes" + std::to_string(type.size) + " given " + std::to_string(bytes.size()) + " bytes");
        b.storeBytes(bytes);
        return;
    }
    case K::Optional:
        if (value.is_null()) {
            b.storeBit(false);
            return;
        }
        b.storeBit(true);
        if (type.isLargeOptionalValue(version)) {
            CellBuilder inner;
            encodeValue(*type.element, value, inner, version);
            b.storeRef(inner.build());
        } else {
            encodeValue(*type.element, value, b, version);
        }
        return;
    }
}

Json AbiCodec::decodeValue(const AbiType &type, CellSlice &slice, const AbiVersion &version)
{
    DecodeBudgetScope scope;
    if (decodeBudget && (*decodeBudget)-- == 0)
        fail("Decoded value too large");
    using K = AbiType::Kind;
    switch (type.kind) {
    case K::Uint:
    case K::Int:
        return fromTwosComplement(loadRightAligned(slice, type.size), type.size, type.kind == K::Int).toDecimal();
    case K::VarUint:
    case K::VarInt:
    case K::Token: {
        const unsigned n = type.kind == K::Token ? 16 : type.size;
        const auto bytes = unsigned(slice.loadUint(varLengthBits(n)));
        if (bytes == 0)
            return "0";
        return fromTwosComplement(loadRightAligned(slice, bytes * 8), bytes * 8, type.kind == K::VarInt).toDecimal();
    }
    case K::Bool: return slice.loadBit();
    case K::Tuple: {
        Json object = Json::object();
        for (const auto &c : type.components)
            object[c.name] = decodeValue(c.type, slice, version);
        return object;
    }
    case K::Array:
    case K::FixedArray: return loadArrayItems(slice, type, version);
    case K::Map: return loadMap(slice, type, version);
    case K::Cell: {
        const auto cell = slice.loadRef();
        return Boc::toBase64(cell);
    }
    case K::Address: return loadAddress(slice);
    case K::Bytes: return toHexString(chainToBytes(slice.loadRef()));
    case K::String: {
        const auto bytes = chainToBytes(slice.loadRef());
        std::string text(bytes.begin(), bytes.end());
        // Invalid UTF-8 would make the JSON answer unwritable.
        try {
            (void)Json(text).dump();
        } catch (const Json::exception &) {
            fail("String value is not valid UTF-8");
        }
        return text;
    }
    case K::FixedBytes: return toHexString(slice.loadBytes(type.size));
    case K::Optional: {
        if (!slice.loadBit())
            return nullptr;
        if (type.isLargeOptionalValue(version)) {
            CellSlice inner(slice.loadRef());
            auto value = decodeValue(*type.element, inner, version);
            inner.expectEnd();
            return value;
        }
        return decodeValue(*type.element, slice, version);
    }
    }
    return nullptr;
}

bool AbiCodec::storesItemInPlace(const AbiType &itemType, unsigned keyBits, const AbiVersion &version)
{
    return labelMaxBits(keyBits) + itemType.maxBits(version) <= Cell::kMaxBits
        && itemType.maxRefs(version) <= Cell::kMaxRefs;
}

// --- Chains ------------------------------------------------------------------

CellRef AbiCodec::pack(const AbiVersion &version, const std::vector<AbiParam> &params, const Json &values,
                       FirstCell first)
{
    if (!values.is_object())
        fail("Parameters must be a JSON object");
    std::vector<Leaf> leaves;
    std::vector<const std::string *> path;
    flatten(params, &values, path, leaves);

    std::vector<CellRef> chunks;
    chunks.reserve(leaves.size());
    for (const auto &leaf : leaves) {
        CellBuilder chunk;
        encodeValue(*leaf.type, *leaf.value, chunk, version);
        chunks.push_back(chunk.build());
    }
    // Sizes of everything from a leaf to the end: largest possible for the
    // fixed layout, actual for the older sequential one.
    const std::size_t n = leaves.size();
    std::vector<unsigned> restBits(n + 1, 0), restRefs(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
        const bool fixed = version.fixedLayout();
        restBits[i] = restBits[i + 1] + (fixed ? leaves[i].type->maxBits(version) : chunks[i]->bitLength());
        restRefs[i] = restRefs[i + 1] + (fixed ? leaves[i].type->maxRefs(version) : chunks[i]->refCount());
    }

    std::vector<CellBuilder> cells;
    cells.push_back(std::move(first.prefix));
    unsigned offset = first.reservedBits;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned usedBits = cells.back().bitLength() + offset;
        const unsigned usedRefs = cells.back().refCount();
        bool here;
        if (version.fixedLayout()) {
            here = (usedBits + restBits[i] <= Cell::kMaxBits && usedRefs + restRefs[i] <= Cell::kMaxRefs)
                || (usedBits + leaves[i].type->maxBits(version) <= Cell::kMaxBits
                    && usedRefs + leaves[i].type->maxRefs(version) <= Cell::kMaxRefs - 1);
        } else {
            const unsigned bits = usedBits + chunks[i]->bitLength();
            const unsigned refs = usedRefs + chunks[i]->refCount();
            here = bits <= Cell::kMaxBits
                && (refs <= Cell::kMaxRefs - 1
                    || (refs == Cell::kMaxRefs && bits + restBits[i + 1] <= Cell::kMaxBits && restRefs[i + 1] == 0));
        }
        if (!here) {
            cells.emplace_back();
            offset = 0;
        }
        cells.back().storeCell(*chunks[i]);
    }
    CellRef next;
    for (std::size_t i = cells.size(); i-- > 0;) {
        if (next)
            cells[i].storeRef(next);
        next = cells[i].build();
    }
    return next;
}

Json AbiCodec::unpack(const AbiVersion &version, const std::vector<AbiParam> &params, CellSlice slice, bool allowPartial,
                      int bitOffset)
{
    DecodeBudgetScope scope;
    std::vector<Leaf> leaves;
    std::vector<const std::string *> path;
    flatten(params, nullptr, path, leaves);
    const std::size_t n = leaves.size();
    std::vector<unsigned> restBits(n + 1, 0), restRefs(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
        restBits[i] = restBits[i + 1] + leaves[i].type->maxBits(version);
        restRefs[i] = restRefs[i + 1] + leaves[i].type->maxRefs(version);
    }

    Json result = Json::object();
    int offset = bitOffset;
    for (std::size_t i = 0; i < n; ++i) {
        const auto &type = *leaves[i].type;
        bool here;
        if (version.fixedLayout()) {
            const long usedBits = long(slice.bitPosition()) + offset;
            const unsigned usedRefs = slice.refPosition();
            here = (usedBits + long(restBits[i]) <= long(Cell::kMaxBits) && usedRefs + restRefs[i] <= Cell::kMaxRefs)
                || (usedBits + long(type.maxBits(version)) <= long(Cell::kMaxBits)
                    && usedRefs + type.maxRefs(version) <= Cell::kMaxRefs - 1);
        } else {
            // The link to the next cell is the cell's last reference and
            // follows all of its bits; a value that takes only a reference
            // may sit there when it fits, or as the very last value.
            here = slice.remainingBits() > 0 || slice.remainingRefs() != 1
                || (isRefOnly(type) && (slice.refPosition() < Cell::kMaxRefs - 1 || i + 1 == n));
        }
        if (!here) {
            if (slice.remainingBits() != 0 || slice.remainingRefs() != 1)
                fail("Malformed parameter chain: expected a link to the next cell");
            slice = CellSlice(slice.loadRef());
            offset = 0;
        }
        Json value = decodeValue(type, slice, version);
        Json *target = &result;
        for (std::size_t p = 0; p + 1 < leaves[i].path.size(); ++p) {
            Json &next = (*target)[*leaves[i].path[p]];
            if (next.is_null())
                next = Json::object();
            target = &next;
        }
        (*target)[*leaves[i].path.back()] = std::move(value);
    }
    if (!allowPartial && !slice.empty())
        fail("Unexpected data after the last parameter");
    return result;
}

} // namespace quelt::walletcore::abi
