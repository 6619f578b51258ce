#pragma once

#include "Int257.h"

namespace quelt::tvm {

// Before global version 13 the network read a NaN in shifts and in AND and
// OR as if it were a number in an odd form of its own, and contracts ran
// under those rules: shifted right by 1 to 12 bits rounding down it reads 0,
// by more it reads -1, and rounded to nearest or up it reads 0; shifted left
// by 52 bits or more it reads 0 (a shift by nothing leaves it NaN); AND with
// 0 gives 0 and OR with -1 gives -1.
inline bool readsNanAsNumber(int globalVersion)
{
    return globalVersion < 13;
}

inline Int257 nanShiftedRight(unsigned n, Rounding rounding)
{
    if (n == 0) {
        return Int257::nan();
    }
    if (rounding != Rounding::Floor || n <= 12) {
        return Int257(std::int64_t(0));
    }
    return Int257(std::int64_t(-1));
}

inline Int257 nanShiftedLeft(unsigned n)
{
    return n >= 52 ? Int257(std::int64_t(0)) : Int257::nan();
}

// Each instruction family registers its handlers with the machine.
void registerStackOps();
void registerTupleOps();
void registerConstOps();
void registerArithOps();
void registerDivOps();
void registerCompareOps();
void registerCellOps();
void registerSliceOps();
void registerControlOps();
void registerExceptionOps();
void registerAppOps();
void registerCryptoOps();
void registerDictOps();
void registerMessageOps();
void registerFeeOps();
void registerRunVmOps();

} // namespace quelt::tvm
