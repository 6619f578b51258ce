#include "StdAddress.h"

#include "Boc.h"
#include "Cell.h"
#include "Crc.h"
#include "WalletCoreError.h"

#include <HexDigits.h>

#include <algorithm>
#include <charconv>

namespace quelt::walletcore {
namespace {

constexpr std::uint8_t kTagBounceable = 0x11;
constexpr std::uint8_t kTagNonBounceable = 0x51;
constexpr std::uint8_t kFlagTestOnly = 0x80;

} // namespace

std::optional<StdAddress> StdAddress::parseRaw(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view wc = text.substr(0, colon);
    const std::string_view hex = text.substr(colon + 1);
    const std::size_t digitsFrom = wc[0] == '-' ? 1 : 0;
    if (wc.size() == digitsFrom || wc.size() - digitsFrom > 10)
        return std::nullopt;
    for (std::size_t i = digitsFrom; i < wc.size(); ++i)
        if (wc[i] < '0' || wc[i] > '9')
            return std::nullopt;
    StdAddress address;
    const auto [end, error] = std::from_chars(wc.data(), wc.data() + wc.size(), address.workchain);
    // Only standard addresses exist in text form: a workchain of one signed byte.
    if (error != std::errc() || end != wc.data() + wc.size() || address.workchain < -128 || address.workchain > 127)
        return std::nullopt;
    if (hex.size() != 64)
        return std::nullopt;
    for (std::size_t i = 0; i < 32; ++i) {
        const int hi = hexDigitValue(hex[2 * i]);
        const int lo = hexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        address.id[i] = std::uint8_t(hi << 4 | lo);
    }
    return address;
}

std::optional<StdAddress::Friendly> StdAddress::parseFriendly(std::string_view text)
{
    if (text.size() != 48)
        return std::nullopt;
    bool hasStd = false;
    bool hasUrl = false;
    for (char c : text) {
        hasStd = hasStd || c == '+' || c == '/';
        hasUrl = hasUrl || c == '-' || c == '_';
        if (c == '=')
            return std::nullopt;
    }
    if (hasStd && hasUrl)
        return std::nullopt;
    bool ok = false;
    const auto bytes = base64Decode(text, &ok);
    if (!ok || bytes.size() != 36)
        return std::nullopt;
    const std::uint16_t crc = std::uint16_t(bytes[34] << 8 | bytes[35]);
    if (crc16Xmodem(std::span(bytes).first(34)) != crc)
        return std::nullopt;
    Friendly result;
    std::uint8_t tag = bytes[0];
    result.testOnly = tag & kFlagTestOnly;
    tag &= std::uint8_t(~kFlagTestOnly);
    if (tag != kTagBounceable && tag != kTagNonBounceable)
        return std::nullopt;
    result.bounceable = tag == kTagBounceable;
    result.urlSafe = hasUrl;
    result.address.workchain = std::int8_t(bytes[1]);
    std::copy_n(bytes.begin() + 2, 32, result.address.id.begin());
    return result;
}

std::optional<StdAddress> StdAddress::parse(std::string_view text)
{
    if (auto raw = parseRaw(text))
        return raw;
    if (auto friendly = parseFriendly(text))
        return friendly->address;
    return std::nullopt;
}

std::string StdAddress::toRaw() const { return std::to_string(workchain) + ":" + toHex(id); }

std::string StdAddress::toFriendly(bool bounceable, bool testOnly, bool urlSafe) const
{
    if (workchain < -128 || workchain > 127)
        throw WalletCoreError("Workchain " + std::to_string(workchain) + " has no user-friendly form");
    std::array<std::uint8_t, 36> bytes{};
    bytes[0] = std::uint8_t((bounceable ? kTagBounceable : kTagNonBounceable) | (testOnly ? kFlagTestOnly : 0));
    bytes[1] = std::uint8_t(std::int8_t(workchain));
    std::copy(id.begin(), id.end(), bytes.begin() + 2);
    const std::uint16_t crc = crc16Xmodem(std::span(bytes).first(34));
    bytes[34] = std::uint8_t(crc >> 8);
    bytes[35] = std::uint8_t(crc);
    return base64Encode(bytes, urlSafe);
}

std::string repackAddress(std::string_view address)
{
    const auto parsed = StdAddress::parse(address);
    if (!parsed)
        throw WalletCoreError("Invalid address");
    return parsed->toRaw();
}

bool validateAddress(std::string_view address) { return StdAddress::parse(address).has_value(); }

} // namespace quelt::walletcore
