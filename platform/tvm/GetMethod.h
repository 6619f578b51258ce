#pragma once

#include "SmcContext.h"
#include "Value.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quelt::tvm {

struct RunLimits {
    // The public networks' limit for get methods.
    std::int64_t gasLimit = 1'000'000;
    std::size_t maxCellsCreated = 1u << 16;
};

struct GetMethodResult {
    // 0 or 1 for success; an exception number, or -14 when the gas ran out.
    int exitCode = 0;
    std::int64_t gasUsed = 0;
    std::vector<Value> stack; // bottom first
    CellRef data;             // c4 as committed, null when the run committed nothing
    CellRef actions;          // c5 as committed

    bool succeeded() const { return exitCode == 0 || exitCode == 1; }
};

class Stack;

// Runs `code` on `stack` with `data` in c4 and the context in c7 (whose code
// is `code` when the context names none); c4 and c5 as committed come back.
GetMethodResult runCode(const CellRef &code, const CellRef &data, Stack stack, const SmcContext &context,
                        const RunLimits &limits);

// The id a TON-style contract dispatches a get method by: CRC-16/XMODEM of
// the name with bit 16 set.
std::uint32_t methodIdFromName(std::string_view name);

// Runs a get method: `args` (bottom first) and the method id on the stack,
// the code in c3, the data in c4 and the context in c7.
GetMethodResult runGetMethod(const CellRef &code, const CellRef &data, std::int64_t methodId,
                             std::vector<Value> args, const SmcContext &context, const RunLimits &limits = {});

} // namespace quelt::tvm
