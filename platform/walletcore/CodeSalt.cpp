#include "CodeSalt.h"

#include "Boc.h"
#include "CellBuilder.h"
#include "CellSlice.h"
#include "WalletCoreError.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quelt::walletcore {
namespace {

// The exact bits of the root cell of each selector layout, in hex.
constexpr std::array<std::uint8_t, 20> kOldCppSelector = {0xff, 0x00, 0x20, 0xc1, 0x01, 0xf4, 0xa4, 0x20, 0x58, 0x92,
                                                          0xf4, 0xa0, 0xe0, 0x5f, 0x02, 0x8a, 0x20, 0xed, 0x53, 0xd9};
constexpr std::array<std::uint8_t, 19> kOldSolSelector = {0xff, 0x00, 0xf4, 0xa4, 0x20, 0x22, 0xc0, 0x01, 0x92, 0xf4,
                                                          0xa0, 0xe1, 0x8a, 0xed, 0x53, 0x58, 0x30, 0xf4, 0xa1};
constexpr std::array<std::uint8_t, 18> kNewSelector = {0x8a, 0xed, 0x53, 0x20, 0xe3, 0x03, 0x20, 0xc0, 0xff,
                                                       0xe3, 0x02, 0x20, 0xc0, 0xfe, 0xe3, 0x02, 0xf2, 0x0b};
constexpr std::array<std::uint8_t, 3> kMycodeSelector = {0x8a, 0xdb, 0x35};

// The private-function selector starts with these 13 bits.
constexpr std::uint64_t kPrivateSelectorPrefix = 0xf4a0 >> 3;

enum class Layout { OldCpp, OldSol, New, Mycode };

bool holds(const Cell &cell, std::span<const std::uint8_t> bytes)
{
    return cell.bitLength() == bytes.size() * 8 && std::equal(bytes.begin(), bytes.end(), cell.data().begin());
}

Layout layoutOf(const Cell &code)
{
    if (holds(code, kOldCppSelector))
        return Layout::OldCpp;
    if (holds(code, kOldSolSelector))
        return Layout::OldSol;
    if (holds(code, kNewSelector))
        return Layout::New;
    if (holds(code, kMycodeSelector))
        return Layout::Mycode;
    throw NotSupported("Code of this kind of contract");
}

const CellRef &refOf(const Cell &cell, unsigned index, const char *what)
{
    if (index >= cell.refCount())
        throw WalletCoreError(std::string("Invalid contract code: no ") + what);
    return cell.ref(index);
}

// The reference index of the salt in a private-function selector, and
// whether it is there.
std::pair<unsigned, bool> privateSelectorSaltSlot(const CellRef &selector)
{
    CellSlice slice(selector);
    try {
        if (slice.loadUint(13) != kPrivateSelectorPrefix)
            throw WalletCoreError("Invalid contract code: unknown private function selector");
        if (slice.loadBit())
            slice.loadRef(); // the dictionary of private functions
        slice.loadRef();     // the compiler version
    } catch (const WalletCoreError &) {
        throw WalletCoreError("Invalid contract code: broken private function selector");
    }
    return {slice.refPosition(), slice.remainingRefs() > 0};
}

CellRef withRef(const Cell &cell, unsigned index, CellRef ref)
{
    std::vector<CellRef> refs(cell.refs().begin(), cell.refs().end());
    if (index < refs.size())
        refs[index] = std::move(ref);
    else if (index == refs.size() && refs.size() < Cell::kMaxRefs)
        refs.push_back(std::move(ref));
    else
        throw WalletCoreError("Invalid contract code: no room for a salt");
    return Cell::create(cell.data(), cell.bitLength(), refs, cell.isExotic());
}

CellRef saltedNewSelector(const Cell &code, const CellRef &salt)
{
    const CellRef &selector = refOf(code, 0, "private function selector");
    const auto [slot, present] = privateSelectorSaltSlot(selector);
    (void)present;
    return withRef(code, 0, withRef(*selector, slot, salt));
}

CellRef newSelectorSalt(const Cell &code)
{
    const CellRef &selector = refOf(code, 0, "private function selector");
    const auto [slot, present] = privateSelectorSaltSlot(selector);
    return present ? selector->ref(slot) : nullptr;
}

} // namespace

CellRef setCodeSalt(const CellRef &code, const CellRef &salt)
{
    if (!code || !salt)
        throw WalletCoreError("Invalid contract code or salt");
    switch (layoutOf(*code)) {
    case Layout::OldCpp:
        // The salt takes or replaces the third reference.
        return withRef(*code, 2, salt);
    case Layout::OldSol:
        throw NotSupported("A salt in code of this compiler version");
    case Layout::New:
        return saltedNewSelector(*code, salt);
    case Layout::Mycode:
        return withRef(*code, 1, saltedNewSelector(*refOf(*code, 1, "function selector"), salt));
    }
    return nullptr;
}

CellRef getCodeSalt(const CellRef &code)
{
    if (!code)
        throw WalletCoreError("Invalid contract code");
    switch (layoutOf(*code)) {
    case Layout::OldCpp:
        return code->refCount() > 2 ? code->ref(2) : nullptr;
    case Layout::OldSol:
        return nullptr;
    case Layout::New:
        return newSelectorSalt(*code);
    case Layout::Mycode:
        return newSelectorSalt(*refOf(*code, 1, "function selector"));
    }
    return nullptr;
}

std::pair<std::string, std::string> setCodeSalt(std::string_view codeBoc, std::string_view saltBoc)
{
    const CellRef salted = setCodeSalt(Boc::fromBase64(codeBoc), Boc::fromBase64(saltBoc));
    return {Boc::toBase64(salted), salted->hashHex()};
}

std::optional<std::string> getCodeSalt(std::string_view codeBoc)
{
    const CellRef salt = getCodeSalt(Boc::fromBase64(codeBoc));
    if (!salt)
        return std::nullopt;
    return Boc::toBase64(salt);
}

} // namespace quelt::walletcore
