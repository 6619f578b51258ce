/*
 * Runs contract code on a fresh Vm and gathers what it leaves behind. The get-method entry point
 * builds the stack and hands it to runCode, which sets c4 and c7 before starting the machine. Gas
 * and stack are read once the run ends, and committed registers are copied if the run committed.
 */
#include "GetMethod.h"

#include "Vm.h"

#include <Crc.h>

namespace quelt::tvm {

std::uint32_t methodIdFromName(std::string_view name)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(name.data());
    // The result lies between 0x10000 and 0x1ffff: a checksum of 0x1234 gives 0x11234.
    return (std::uint32_t(walletcore::crc16Xmodem(std::span<const std::uint8_t>(bytes, name.size()))) & 0xffffu) |
           0x10000u;
}

GetMethodResult runCode(const CellRef &code, const CellRef &data, Stack stack, const SmcContext &context,
                        const RunLimits &limits)
{
    VmLimits vmLimits;
    vmLimits.gasLimit = limits.gasLimit;
    vmLimits.gasMax = limits.gasLimit;
    vmLimits.maxCellsCreated = limits.maxCellsCreated;
    vmLimits.globalVersion = context.globalVersion;
    Vm vm(Slice(code), std::move(stack), vmLimits);
    vm.c4 = data ? data : Cell::empty();
    SmcContext withCode = context;
    if (!withCode.code) {
        withCode.code = code;
    }
    vm.c7 = withCode.buildC7();
    GetMethodResult result;
    result.exitCode = vm.run();
    result.gasUsed = vm.gas().used();
    result.stack = std::move(vm.stack().items());
    if (vm.committed) {
        result.data = vm.committedC4;
        result.actions = vm.committedC5;
    }
    return result;
}

GetMethodResult runGetMethod(const CellRef &code, const CellRef &data, std::int64_t methodId,
                             std::vector<Value> args, const SmcContext &context, const RunLimits &limits)
{
    Stack stack;
    stack.reserve(args.size() + 1);
    for (auto &arg : args) {
        stack.push(std::move(arg));
    }
    // Pushed last so that the id lies on top of the arguments.
    stack.push(Value(Int257(methodId)));
    return runCode(code, data, std::move(stack), context, limits);
}

} // namespace quelt::tvm
