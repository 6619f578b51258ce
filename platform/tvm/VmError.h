#pragma once

#include "Value.h"

#include <cstdint>

namespace quelt::tvm {

// The standard exit codes of the machine's own exceptions.
enum class ExitCode : int {
    Ok = 0,
    AltOk = 1,
    StackUnderflow = 2,
    StackOverflow = 3,
    IntegerOverflow = 4,
    RangeCheck = 5,
    InvalidOpcode = 6,
    TypeCheck = 7,
    CellOverflow = 8,
    CellUnderflow = 9,
    DictionaryError = 10,
    Unknown = 11,
    Fatal = 12,
    OutOfGas = 13,
    Virtualization = 14,
};

// An exception raised inside the machine: caught by the run loop and turned
// into a jump to the exception handler (c2), or, for running out of gas,
// into the end of the run.
struct VmError {
    int code;
    Value arg = Value(std::int64_t(0));
    // Set only when the gas really ran out: that ends the run, while code
    // throwing the same number is an ordinary exception.
    bool gasExhausted = false;
    // Raised by the throwing instructions themselves: the machine passes it
    // to the handler within the instruction's own step, while an error met
    // while executing takes a step of its own to be raised.
    bool thrown = false;

    VmError(ExitCode c) : code(int(c)) {} // NOLINT(google-explicit-constructor)
    VmError(int c, Value a) : code(c), arg(std::move(a)) {}
};

[[noreturn]] inline void vmThrow(ExitCode code)
{
    throw VmError(code);
}

[[noreturn]] inline void vmThrowOutOfGas()
{
    VmError error(ExitCode::OutOfGas);
    error.gasExhausted = true;
    throw error;
}

} // namespace quelt::tvm
