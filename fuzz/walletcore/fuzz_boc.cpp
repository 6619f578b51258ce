// Bags of cells from the network: any input must either decode or fail with
// WalletCoreError; what decodes must serialise, decode again to the same
// cells, and survive the TL-B readers.
#include "Boc.h"
#include "CellSlice.h"
#include "TlbRecords.h"
#include "WalletCoreError.h"

#include <cstdint>
#include <cstdlib>

using namespace quelt::walletcore;

namespace {
// The largest bags the program reads from a server.
constexpr BocLimits kLimits = BocLimits::transaction();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<CellRef> roots;
    try {
        roots = Boc::deserialize({data, size}, kLimits);
    } catch (const WalletCoreError &) {
        return 0;
    }
    const auto bytes = Boc::serialize(roots);
    const auto again = Boc::deserialize(bytes, kLimits);
    if (again.size() != roots.size())
        std::abort();
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (again[i]->hash() != roots[i]->hash() || again[i]->depth() != roots[i]->depth())
            std::abort();
    if (Boc::serialize(again, {true, false}).empty())
        std::abort();
    for (const auto &root : roots) {
        try {
            (void)tlb::loadTransaction(root);
        } catch (const WalletCoreError &) {
        }
        try {
            (void)tlb::loadMessage(root);
        } catch (const WalletCoreError &) {
        }
        try {
            (void)tlb::loadAccount(root);
        } catch (const WalletCoreError &) {
        }
    }
    return 0;
}
