// Contract code that pages hand over for salting: any bag of cells either
// reads as code of a known layout or fails with WalletCoreError; code that
// takes a salt gives it back unchanged, and salting again replaces it.
#include "Boc.h"
#include "CellBuilder.h"
#include "CodeSalt.h"
#include "WalletCoreError.h"

#include <cstdint>
#include <cstdlib>

using namespace quelt::walletcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    CellRef code;
    try {
        code = Boc::deserializeOne({data, size}, BocLimits::payload());
        (void)getCodeSalt(code);
    } catch (const WalletCoreError &) {
        return 0;
    }
    static const CellRef first = CellBuilder().storeUint(0xc0ffee, 24).build();
    static const CellRef second = CellBuilder().storeUint(7, 3).storeRef(first).build();
    CellRef salted;
    try {
        salted = setCodeSalt(code, first);
    } catch (const WalletCoreError &) {
        return 0;
    }
    const CellRef salt = getCodeSalt(salted);
    if (!salt || salt->hash() != first->hash())
        std::abort();
    const CellRef again = setCodeSalt(setCodeSalt(salted, second), first);
    if (again->hash() != salted->hash())
        std::abort();
    return 0;
}
