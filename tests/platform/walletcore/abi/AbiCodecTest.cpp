// Every ABI type encoded against cells written by hand, and decoded back.

#include "AbiCodec.h"
#include "AbiVectors.h"
#include "DictionaryBuilder.h"
#include "StdAddress.h"
#include "WalletCoreError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quelt::walletcore;
using namespace quelt::walletcore::abi;
using namespace quelt::walletcore::abi::test;

namespace {

CellRef cellOf(const std::function<void(CellBuilder &)> &write)
{
    CellBuilder b;
    write(b);
    return b.build();
}

void storeStd(CellBuilder &b, const char *raw)
{
    const auto a = *StdAddress::parseRaw(raw);
    b.storeUint(0b100, 3).storeInt(a.workchain, 8).storeBytes(a.id);
}

std::vector<std::uint8_t> key32(std::uint32_t k)
{
    return {std::uint8_t(k >> 24), std::uint8_t(k >> 16), std::uint8_t(k >> 8), std::uint8_t(k)};
}

CellRef bytesCell(std::vector<std::uint8_t> bytes, CellRef next = nullptr)
{
    CellBuilder b;
    b.storeBytes(bytes);
    if (next)
        b.storeRef(next);
    return b.build();
}

struct TypeCase {
    const char *name;
    const char *type;
    const char *components; // JSON or ""
    Json input;
    std::function<void(CellBuilder &)> expected;
    Json decoded; // what decoding gives back
};

const std::string kUint256Max = "115792089237316195423570985008687907853269984665640564039457584007913129639935";
const std::string kSmallCell = b64(cellOf([](CellBuilder &b) { b.storeUint(0xabc, 12); }));

std::vector<TypeCase> typeCases()
{
    std::vector<std::uint8_t> long300(300);
    for (std::size_t i = 0; i < long300.size(); ++i)
        long300[i] = std::uint8_t(i);
    const std::string long300Hex = toHexString(long300);
    return {
        {"uint8_number", "uint8", "", 255, [](auto &b) { b.storeUint(255, 8); }, "255"},
        {"uint8_hex", "uint8", "", "0xff", [](auto &b) { b.storeUint(255, 8); }, "255"},
        {"uint13_decimal", "uint13", "", "4097", [](auto &b) { b.storeUint(4097, 13); }, "4097"},
        {"uint256_max", "uint256", "", "0x" + std::string(64, 'f'),
         [](auto &b) { b.storeBits(std::vector<std::uint8_t>(32, 0xff), 256); }, kUint256Max},
        {"int8_min", "int8", "", -128, [](auto &b) { b.storeInt(-128, 8); }, "-128"},
        {"int8_minus_one_text", "int8", "", "-1", [](auto &b) { b.storeInt(-1, 8); }, "-1"},
        {"int16_negative_hex", "int16", "", "-0x10", [](auto &b) { b.storeInt(-16, 16); }, "-16"},
        {"int256_minus_one", "int256", "", "-1",
         [](auto &b) { b.storeBits(std::vector<std::uint8_t>(32, 0xff), 256); }, "-1"},
        {"int64_max", "int64", "", "9223372036854775807", [](auto &b) { b.storeInt(INT64_MAX, 64); },
         "9223372036854775807"},
        {"varuint16_zero", "varuint16", "", 0, [](auto &b) { b.storeUint(0, 4); }, "0"},
        {"varuint16", "varuint16", "", 1000, [](auto &b) { b.storeUint(2, 4).storeUint(1000, 16); }, "1000"},
        {"varuint32", "varuint32", "", "0x0100", [](auto &b) { b.storeUint(2, 5).storeUint(256, 16); }, "256"},
        {"varint16_minus_one", "varint16", "", -1, [](auto &b) { b.storeUint(1, 4).storeUint(0xff, 8); }, "-1"},
        {"varint16_128", "varint16", "", 128, [](auto &b) { b.storeUint(2, 4).storeUint(0x0080, 16); }, "128"},
        {"varint16_minus_128", "varint16", "", -128, [](auto &b) { b.storeUint(1, 4).storeUint(0x80, 8); }, "-128"},
        {"token", "token", "", "1000000000", [](auto &b) { b.storeUint(4, 4).storeUint(1000000000, 32); },
         "1000000000"},
        {"bool", "bool", "", true, [](auto &b) { b.storeBit(true); }, true},
        {"bool_text", "bool", "", "false", [](auto &b) { b.storeBit(false); }, false},
        {"address", "address", "", kAddressA, [](auto &b) { storeStd(b, kAddressA); }, kAddressA},
        {"address_masterchain", "address", "", kAddressB, [](auto &b) { storeStd(b, kAddressB); }, kAddressB},
        {"address_none", "address", "", "", [](auto &b) { b.storeUint(0, 2); }, ""},
        {"cell", "cell", "", kSmallCell, [](auto &b) { b.storeRef(Boc::fromBase64(kSmallCell)); }, kSmallCell},
        {"cell_empty", "cell", "", "", [](auto &b) { b.storeRef(Cell::empty()); }, b64(Cell::empty())},
        {"bytes", "bytes", "", "00ff", [](auto &b) { b.storeRef(bytesCell({0x00, 0xff})); }, "00ff"},
        {"bytes_empty", "bytes", "", "", [](auto &b) { b.storeRef(Cell::empty()); }, ""},
        {"bytes_chain", "bytes", "", long300Hex,
         [long300](auto &b) {
             const auto third = bytesCell({long300.begin() + 254, long300.end()});
             const auto second = bytesCell({long300.begin() + 127, long300.begin() + 254}, third);
             b.storeRef(bytesCell({long300.begin(), long300.begin() + 127}, second));
         },
         long300Hex},
        {"string", "string", "", "h\xc3\xa9llo",
         [](auto &b) { b.storeRef(bytesCell({'h', 0xc3, 0xa9, 'l', 'l', 'o'})); }, "h\xc3\xa9llo"},
        {"fixedbytes4", "fixedbytes4", "", "deadbeef", [](auto &b) { b.storeUint(0xdeadbeef, 32); }, "deadbeef"},
        {"optional_absent", "optional(uint32)", "", nullptr, [](auto &b) { b.storeBit(false); }, nullptr},
        {"optional_present", "optional(uint32)", "", 7, [](auto &b) { b.storeBit(true).storeUint(7, 32); }, "7"},
        {"optional_bytes", "optional(bytes)", "", "01",
         [](auto &b) { b.storeBit(true).storeRef(bytesCell({1})); }, "01"},
        {"optional_large_goes_to_ref", "optional(tuple)",
         R"([{"name":"a","type":"uint256"},{"name":"b","type":"uint256"},{"name":"c","type":"uint256"},{"name":"d","type":"uint255"}])",
         Json{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}},
         [](auto &b) {
             b.storeBit(true).storeRef(cellOf([](CellBuilder &v) {
                 for (int i = 1; i <= 4; ++i)
                     v.storeUintBytes(std::vector<std::uint8_t>{std::uint8_t(i)}, i == 4 ? 255 : 256);
             }));
         },
         Json{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"tuple", "tuple", R"([{"name":"a","type":"uint8"},{"name":"b","type":"bool"}])", Json{{"a", 1}, {"b", true}},
         [](auto &b) { b.storeUint(1, 8).storeBit(true); }, Json{{"a", "1"}, {"b", true}}},
        {"tuple_by_position", "tuple", R"([{"name":"a","type":"uint8"},{"name":"b","type":"bool"}])",
         Json::array({2, false}), [](auto &b) { b.storeUint(2, 8).storeBit(false); }, Json{{"a", "2"}, {"b", false}}},
        {"array", "uint32[]", "", Json::array({1, 2, 3}),
         [](auto &b) {
             DictionaryBuilder d(32);
             for (std::uint32_t i = 0; i < 3; ++i)
                 d.set(key32(i), cellOf([i](CellBuilder &v) { v.storeUint(i + 1, 32); }));
             b.storeUint(3, 32);
             d.storeAsHashmapE(b);
         },
         Json::array({"1", "2", "3"})},
        {"array_empty", "address[]", "", Json::array(), [](auto &b) { b.storeUint(0, 32).storeBit(false); },
         Json::array()},
        {"fixed_array", "uint8[2]", "", Json::array({5, 6}),
         [](auto &b) {
             DictionaryBuilder d(32);
             d.set(key32(0), cellOf([](CellBuilder &v) { v.storeUint(5, 8); }));
             d.set(key32(1), cellOf([](CellBuilder &v) { v.storeUint(6, 8); }));
             d.storeAsHashmapE(b);
         },
         Json::array({"5", "6"})},
        {"nested_arrays", "uint8[][]", "", Json::array({Json::array({1}), Json::array({2, 3})}),
         [](auto &b) {
             auto inner = [](std::vector<std::uint8_t> items) {
                 return cellOf([items](CellBuilder &v) {
                     DictionaryBuilder d(32);
                     for (std::uint32_t i = 0; i < items.size(); ++i)
                         d.set(key32(i), cellOf([&](CellBuilder &x) { x.storeUint(items[i], 8); }));
                     v.storeUint(items.size(), 32);
                     d.storeAsHashmapE(v);
                 });
             };
             DictionaryBuilder d(32);
             d.set(key32(0), inner({1}));
             d.set(key32(1), inner({2, 3}));
             b.storeUint(2, 32);
             d.storeAsHashmapE(b);
         },
         Json::array({Json::array({"1"}), Json::array({"2", "3"})})},
        {"map_uint_to_address", "map(uint32,address)", "", Json{{"7", kAddressA}, {"1", kAddressB}},
         [](auto &b) {
             DictionaryBuilder d(32);
             d.set(key32(7), cellOf([](CellBuilder &v) { storeStd(v, kAddressA); }));
             d.set(key32(1), cellOf([](CellBuilder &v) { storeStd(v, kAddressB); }));
             d.storeAsHashmapE(b);
         },
         Json{{"1", kAddressB}, {"7", kAddressA}}},
        {"map_signed_keys", "map(int8,bool)", "", Json{{"-1", true}, {"3", false}},
         [](auto &b) {
             DictionaryBuilder d(8);
             d.set({0xff}, cellOf([](CellBuilder &v) { v.storeBit(true); }));
             d.set({0x03}, cellOf([](CellBuilder &v) { v.storeBit(false); }));
             d.storeAsHashmapE(b);
         },
         Json{{"3", false}, {"-1", true}}},
        {"map_of_optionals_from_pairs", "map(address,optional(uint16))", "",
         Json::array({Json::array({kAddressA, 9}), Json::array({kAddressB, nullptr})}),
         [](auto &b) {
             auto addressKey = [](const char *raw) {
                 const auto cell = cellOf([raw](CellBuilder &k) { storeStd(k, raw); });
                 std::vector<std::uint8_t> key(cell->data().begin(), cell->data().end());
                 key.back() &= 0xe0; // 267 bits: the last byte keeps 3
                 return key;
             };
             DictionaryBuilder d(267);
             d.set(addressKey(kAddressA), cellOf([](CellBuilder &v) { v.storeBit(true).storeUint(9, 16); }));
             d.set(addressKey(kAddressB), cellOf([](CellBuilder &v) { v.storeBit(false); }));
             d.storeAsHashmapE(b);
         },
         Json{{kAddressB, nullptr}, {kAddressA, "9"}}},
        {"map_empty", "map(uint8,cell)", "", Json::object(), [](auto &b) { b.storeBit(false); }, Json::object()},
    };
}

class AbiTypeCodec : public ::testing::TestWithParam<TypeCase> {};

TEST_P(AbiTypeCodec, EncodesAsWrittenByHandAndDecodesBack)
{
    const auto &c = GetParam();
    const auto components = std::string(c.components).empty() ? std::vector<AbiParam>{}
                                                               : AbiParam::listFromJson(Json::parse(c.components));
    const auto type = parseAbiType(c.type, components);
    CellBuilder encoded;
    AbiCodec::encodeValue(type, c.input, encoded);
    const auto cell = encoded.build();
    const auto expected = cellOf(c.expected);
    EXPECT_EQ(cell->hashHex(), expected->hashHex()) << b64(cell) << " vs " << b64(expected);

    CellSlice slice(cell);
    const auto decoded = AbiCodec::decodeValue(type, slice);
    EXPECT_TRUE(slice.empty());
    // Object key order is not part of the value.
    EXPECT_EQ(nlohmann::json(decoded), nlohmann::json(c.decoded));
}

INSTANTIATE_TEST_SUITE_P(EveryType, AbiTypeCodec, ::testing::ValuesIn(typeCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadValue {
    const char *name;
    const char *type;
    Json value;
};

class AbiBadValue : public ::testing::TestWithParam<BadValue> {};

TEST_P(AbiBadValue, IsRefusedWithAnError)
{
    const auto &c = GetParam();
    CellBuilder b;
    EXPECT_THROW(AbiCodec::encodeValue(parseAbiType(c.type, {}), c.value, b), WalletCoreError);
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRangeAndMalformed, AbiBadValue,
    ::testing::Values(BadValue{"uint8_overflow", "uint8", 256}, BadValue{"uint8_negative", "uint8", -1},
                      BadValue{"int8_overflow", "int8", 128}, BadValue{"int8_underflow", "int8", -129},
                      BadValue{"varuint16_overflow", "varuint16", "0x" + std::string(32, 'f')},
                      BadValue{"varint16_overflow", "varint16", "0x" + std::string(30, 'f')},
                      BadValue{"integer_garbage", "uint32", "12a"}, BadValue{"integer_bad_hex", "uint32", "0xzz"},
                      BadValue{"integer_too_long", "uint256", std::string(200, '1')},
                      BadValue{"integer_as_bool", "uint8", true}, BadValue{"fixedbytes_short", "fixedbytes4", "aabbcc"},
                      BadValue{"bytes_odd_hex", "bytes", "abc"}, BadValue{"address_garbage", "address", "0:zz"},
                      BadValue{"workchain_too_wide", "address", "300:" + std::string(64, '0')},
                      BadValue{"bool_word", "bool", "yes"}, BadValue{"fixed_array_length", "uint8[2]", Json::array({1})},
                      BadValue{"array_not_array", "uint8[]", 5}, BadValue{"map_bad_pair", "map(uint8,bool)", Json::array({1})},
                      BadValue{"map_key_range", "map(uint8,bool)", Json{{"256", true}}},
                      BadValue{"cell_not_boc", "cell", "not a bag of cells"}),
    [](const auto &info) { return std::string(info.param.name); });

// Whether an array item or map value sits in its dictionary leaf or in a cell
// of its own depends on its largest size, and before 2.2 an address counts as
// a standard address. A 32-bit key leaves 1023 - 40 = 983 bits beside the
// longest label, a 64-bit key 1023 - 73 = 950.
struct InPlaceCase {
    const char *name;
    std::vector<const char *> fields; // one type, or the fields of a tuple
    unsigned keyBits;
    bool before22; // answer for 2.0 and 2.1
    bool from22;   // answer for 2.2 and 2.3
};

AbiType typeOf(const std::vector<const char *> &fields)
{
    if (fields.size() == 1)
        return parseAbiType(fields[0], {});
    Json components = Json::array();
    for (std::size_t i = 0; i < fields.size(); ++i)
        components.push_back({{"name", "f" + std::to_string(i)}, {"type", fields[i]}});
    return parseAbiType("tuple", AbiParam::listFromJson(components));
}

TEST(AbiItemPlacement, InPlaceDecisionFollowsTheVersionsSizes)
{
    // The transaction record kept by the carried multisig wallets: 521 bits
    // and an address.
    const std::vector<const char *> record{"uint64", "uint32",  "uint8",  "uint8", "uint256", "uint8",
                                           "address", "uint128", "uint16", "cell",  "bool"};
    const std::vector<InPlaceCase> cases{
        {"address", {"address"}, 32, true, true},
        {"multisig record under uint64", record, 64, true, false},
        {"multisig record as array item", record, 32, true, false},
        {"two uint256 and an address", {"uint256", "uint256", "address"}, 32, true, false},
        {"standard address fills 983 bits exactly", {"uint256", "uint256", "uint128", "uint64", "address", "uint12"},
         32, true, false},
        {"one bit past 983 with an address", {"uint256", "uint256", "uint128", "uint64", "address", "uint13"}, 32,
         false, false},
        {"integers of 983 bits", {"uint256", "uint256", "uint256", "uint215"}, 32, true, true},
        {"integers of 984 bits", {"uint256", "uint256", "uint256", "uint216"}, 32, false, false},
        {"integers of 951 bits under uint64", {"uint256", "uint256", "uint256", "uint183"}, 64, false, false},
        {"varuint32 and gram", {"varuint32", "gram", "varuint16"}, 32, true, true},
        {"four references", {"cell", "bytes", "string", "uint8[]"}, 32, true, true},
        {"five references", {"cell", "bytes", "string", "uint8[]", "map(uint8,bool)"}, 32, false, false},
        {"optional address", {"optional(address)", "uint256", "uint256"}, 32, true, false},
    };
    const std::vector<std::pair<std::string, bool>> versions{{"2.0", false}, {"2.1", false}, {"2.2", true},
                                                            {"2.3", true}};
    for (const auto &c : cases) {
        const auto type = typeOf(c.fields);
        for (const auto &[version, fixed] : versions) {
            SCOPED_TRACE(std::string(c.name) + " at " + version);
            EXPECT_EQ(AbiCodec::storesItemInPlace(type, c.keyBits, AbiVersion::parse(version)),
                      fixed ? c.from22 : c.before22);
        }
    }
}

// The same array item is written in its leaf before 2.2 and behind a
// reference from 2.2 on, and each version reads back what it wrote.
TEST(AbiItemPlacement, ArrayItemsAreWrittenAndReadAsTheVersionPlacesThem)
{
    Json components = Json::array({{{"name", "a"}, {"type", "uint256"}},
                                   {{"name", "b"}, {"type", "uint256"}},
                                   {{"name", "to"}, {"type", "address"}}});
    const auto type = parseAbiType("tuple[]", AbiParam::listFromJson(components));
    const Json item{{"a", "1"}, {"b", "2"}, {"to", kAddressA}};
    const auto itemCell = cellOf([](CellBuilder &v) {
        const std::vector<std::uint8_t> zeros(31, 0);
        v.storeBits(zeros, 248).storeUint(1, 8).storeBits(zeros, 248).storeUint(2, 8);
        storeStd(v, kAddressA);
    });
    const auto arrayOf = [](CellRef leaf) {
        return cellOf([&](CellBuilder &b) {
            DictionaryBuilder d(32);
            d.set(key32(0), leaf);
            b.storeUint(1, 32);
            d.storeAsHashmapE(b);
        });
    };
    const auto inPlace = arrayOf(itemCell);
    const auto behindReference = arrayOf(cellOf([&](CellBuilder &v) { v.storeRef(itemCell); }));

    for (const auto &[version, expected] :
         std::vector<std::pair<std::string, CellRef>>{{"2.0", inPlace}, {"2.1", inPlace},
                                                      {"2.2", behindReference}, {"2.3", behindReference}}) {
        SCOPED_TRACE(version);
        const auto v = AbiVersion::parse(version);
        CellBuilder encoded;
        AbiCodec::encodeValue(type, Json::array({item}), encoded, v);
        const auto cell = encoded.build();
        EXPECT_EQ(cell->hashHex(), expected->hashHex()) << b64(cell);
        CellSlice slice(expected);
        EXPECT_EQ(nlohmann::json(AbiCodec::decodeValue(type, slice, v)), nlohmann::json(Json::array({item})));
        EXPECT_TRUE(slice.empty());
    }
    // Read with the other version's placement, the item does not decode.
    CellSlice wrong(inPlace);
    EXPECT_THROW(AbiCodec::decodeValue(type, wrong, AbiVersion::parse("2.2")), std::exception);
}

TEST(AbiTypeParsing, CanonicalSignaturesAndRefusals)
{
    const auto tuple = AbiParam::listFromJson(Json::parse(R"([{"name":"a","type":"uint8"},{"name":"b","type":"cell[]"}])"));
    EXPECT_EQ(parseAbiType("map(address,tuple)[]", tuple).signature(), "map(address,(uint8,cell[]))[]");
    EXPECT_EQ(parseAbiType("optional(uint8[3])", {}).signature(), "optional(uint8[3])");
    EXPECT_EQ(parseAbiType("token", {}).signature(), "gram");
    for (const char *bad : {"uint0", "uint257", "int", "varuint8", "map(bool,uint8)", "map(uint8)", "uint8[x]",
                            "optional(", "fixedbytes33", "float"})
        EXPECT_THROW(parseAbiType(bad, {}), WalletCoreError) << bad;
    // Absurd nesting is refused instead of recursing without bound.
    std::string deep = "uint8";
    for (int i = 0; i < 100; ++i)
        deep = "optional(" + deep + ")";
    EXPECT_THROW(parseAbiType(deep, {}), WalletCoreError);
}

} // namespace

namespace {

// A dictionary of 2^levels entries under 32-bit keys 0 … 2^levels - 1, all
// holding `value`, written with shared subtrees so that it takes a few cells.
CellRef sharedDictionary(unsigned levels, const CellRef &value)
{
    CellBuilder leaf;
    leaf.storeUint(0, 2); // empty label
    leaf.storeCell(*value);
    CellRef node = leaf.build();
    for (unsigned i = 0; i < levels; ++i) {
        CellBuilder fork;
        fork.storeUint(0, 2).storeRef(node).storeRef(node);
        node = fork.build();
    }
    // Root edge: the high 32 - levels key bits are zero.
    CellBuilder root;
    root.storeUint(0b110, 3).storeUint(32 - levels, 6);
    root.storeSlice(CellSlice(node));
    return root.build();
}

TEST(AbiDecodingLimits, SharedCellsCannotExpandIntoBillionsOfValues)
{
    const unsigned levels = 16;
    const auto byte = CellBuilder().storeUint(1, 8).build();
    CellBuilder innerArray;
    innerArray.storeUint(1u << levels, 32).storeBit(true).storeRef(sharedDictionary(levels, byte));
    CellBuilder outer;
    outer.storeUint(1u << levels, 32).storeBit(true).storeRef(sharedDictionary(levels, innerArray.build()));
    const auto cell = outer.build();

    const auto type = parseAbiType("uint8[][]", {});
    const auto params = AbiParam::listFromJson(Json::parse(R"([{"name": "a", "type": "uint8[][]"}])"));
    EXPECT_THROW(AbiCodec::unpack(AbiVersion::parse("2.3"), params, CellSlice(cell)), WalletCoreError);

    // The same shape at a small size decodes.
    CellBuilder smallInner;
    smallInner.storeUint(4, 32).storeBit(true).storeRef(sharedDictionary(2, byte));
    CellBuilder small;
    small.storeUint(8, 32).storeBit(true).storeRef(sharedDictionary(3, smallInner.build()));
    CellSlice smallSlice(small.build());
    const auto decoded = AbiCodec::decodeValue(type, smallSlice);
    ASSERT_EQ(decoded.size(), 8u);
    EXPECT_EQ(decoded[7], Json::array({"1", "1", "1", "1"}));
}

} // namespace
