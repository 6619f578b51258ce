#include "WalletCustodians.h"

#include "AbiUtilities.h"
#include "Boc.h"
#include "CellSlice.h"
#include "EverWallet.h"
#include "MultisigWallet.h"
#include "TlbRecords.h"
#include "TonWallet.h"
#include "WalletCoreError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace quelt::walletcore::abi {

namespace {

std::string hexOf(const std::vector<std::uint8_t> &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// A key as a getter writes it ("0x" and hexadecimal digits, or decimal
// digits) as 64 lower-case hexadecimal digits.
std::string normalisedKey(std::string text)
{
    const bool hexadecimal = text.rfind("0x", 0) == 0;
    if (hexadecimal)
        text.erase(0, 2);
    const auto isDigit = [hexadecimal](unsigned char c) {
        return hexadecimal ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
    };
    if (text.empty() || text.size() > 80 || !std::all_of(text.begin(), text.end(), isDigit))
        throw WalletCoreError("getCustodians answered a key that is no number");
    if (!hexadecimal) {
        const auto bytes = BigInt::fromDecimal(text).toBigEndian();
        text = hexOf(bytes);
    }
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
    if (text.size() > 64)
        throw WalletCoreError("getCustodians answered a key wider than 256 bits");
    return std::string(64 - text.size(), '0') + text;
}

std::vector<std::string> multisigCustodians(const std::string &account, MultisigType type, const MessageClock &clock)
{
    const auto answer = nlohmann::json::parse(
        MultisigWallet::runGetter(type, account, "getCustodians", clock));
    if (answer.value("code", -1) != 0 || !answer.contains("output") || !answer["output"].is_object())
        throw WalletCoreError("getCustodians failed with code " + answer.value("code", nlohmann::json()).dump());
    std::map<std::uint64_t, std::string> byIndex;
    for (const auto &custodian : answer["output"].at("custodians")) {
        const std::string index = custodian.at("index").get<std::string>();
        byIndex[std::stoull(index)] = normalisedKey(custodian.at("pubkey").get<std::string>());
    }
    std::vector<std::string> keys;
    keys.reserve(byIndex.size());
    for (auto &[index, key] : byIndex)
        keys.push_back(std::move(key));
    return keys;
}

std::string keyInData(const CellRef &data, unsigned skipBits)
{
    CellSlice slice(data);
    slice.skipBits(skipBits);
    return hexOf(slice.loadBytes(32));
}

} // namespace

std::vector<std::string> walletCustodians(const std::string &account, const MessageClock &clock)
{
    const auto parsed = tlb::loadAccount(Boc::fromBase64(account, BocLimits::accountState()));
    if (!parsed || parsed->state != tlb::Account::State::Active || !parsed->stateInit || !parsed->stateInit->code
        || !parsed->stateInit->data)
        throw WalletCoreError("the wallet is not deployed");
    const std::string codeHash = parsed->stateInit->code->hashHex();
    const CellRef &data = parsed->stateInit->data;

    for (const MultisigType type : kMultisigTypes) {
        if (!MultisigWallet::isCarried(type)) {
            const std::string published = MultisigWallet::publishedCodeHash(type);
            if (!published.empty() && published == codeHash)
                throw NotSupported(std::string("The wallet type multisig ") + multisigTypeName(type));
            continue;
        }
        if (MultisigWallet::code(type)->hashHex() == codeHash)
            return multisigCustodians(account, type, clock);
    }
    if (EverWallet::code()->hashHex() == codeHash)
        return {keyInData(data, 0)};
    for (const auto kind : {TonWallet::Kind::V3R1, TonWallet::Kind::V3R2, TonWallet::Kind::V4R1, TonWallet::Kind::V4R2,
                            TonWallet::Kind::V5R1}) {
        if (!TonWallet::hasCode(kind) || TonWallet::code(kind)->hashHex() != codeHash)
            continue;
        // Version 5 starts with its signature-allowed bit; then seqno and
        // wallet id, 32 bits each, then the key.
        return {keyInData(data, kind == TonWallet::Kind::V5R1 ? 65 : 64)};
    }
    throw WalletCoreError("the account's code is no wallet this program knows");
}

} // namespace quelt::walletcore::abi
