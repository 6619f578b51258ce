#pragma once

#include "AbiType.h"
#include "CellBuilder.h"
#include "CellSlice.h"

#include <vector>

namespace quelt::walletcore::abi {

// Encodes and decodes ABI values as JSON:
// - integers: numbers, decimal text or "0x" hexadecimal text on input,
//   decimal text on output;
// - bool: true/false; address: raw or user-friendly text, raw on output
//   ("" for no address); cell: base64 bag of cells ("" for the empty cell);
// - bytes and fixedbytes: hexadecimal text; string: text;
// - arrays: JSON arrays; maps: objects keyed by the key's text, or arrays of
//   [key, value] pairs on input; optionals: null or the value; tuples:
//   objects by component name (arrays by position on input).
//
// Parameter lists are laid out in a chain of cells linked by the last
// reference of each cell; a parameter never splits between cells.
// Where the first cell of a chain starts: bits already taken by content the
// caller writes before the parameters, and bits kept free for content added
// afterwards (the signature of an external message).
struct ChainStart {
    CellBuilder prefix;        // written at the start of the first cell
    unsigned reservedBits = 0; // counted as used, not written
};

class AbiCodec {
public:
    using FirstCell = ChainStart;

    // `values` is an object keyed by parameter name.
    static CellRef pack(const AbiVersion &version, const std::vector<AbiParam> &params, const Json &values,
                        FirstCell first = FirstCell());

    // Reads the parameters from `slice` (positioned after the caller's own
    // prefix). `bitOffset` is added to the slice's bit position to give the
    // bits the encoder counted as used in the first cell. Unless
    // `allowPartial`, every bit and reference of the chain must be read.
    static Json unpack(const AbiVersion &version, const std::vector<AbiParam> &params, CellSlice slice,
                       bool allowPartial = false, int bitOffset = 0);

    // One value on its own (as a dictionary value or an optional's content),
    // sized by the rules of `version`.
    static void encodeValue(const AbiType &type, const Json &value, CellBuilder &builder,
                            const AbiVersion &version = {});
    static Json decodeValue(const AbiType &type, CellSlice &slice, const AbiVersion &version = {});

    // Whether an array item or map value of `itemType` under a key of
    // `keyBits` is written in the dictionary leaf itself rather than in a cell
    // of its own: it is when its largest size fits beside the longest label.
    static bool storesItemInPlace(const AbiType &itemType, unsigned keyBits, const AbiVersion &version);
};

// The JSON text of an integer value as big-endian magnitude and sign.
struct AbiInteger {
    bool negative = false;
    std::vector<std::uint8_t> magnitude; // big-endian, no leading zero bytes
    static AbiInteger fromJson(const Json &value);
    std::string toDecimal() const;
};

// addr_std as 267 bits; "" writes addr_none.
void storeAddress(CellBuilder &builder, const std::string &text);
std::string loadAddress(CellSlice &slice);

std::string toHexString(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> fromHexString(std::string_view text);

} // namespace quelt::walletcore::abi
