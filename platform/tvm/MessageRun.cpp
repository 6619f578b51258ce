#include "MessageRun.h"

#include "Vm.h"

#include <WalletCoreError.h>

namespace quelt::tvm {

std::vector<CellRef> sentMessages(const CellRef &actions)
{
    std::vector<CellRef> messages;
    CellRef current = actions;
    // The list runs from the last action back to the first; its length is
    // bounded by the cell depth limit.
    while (current && current->refCount() > 0) {
        const Slice s(current);
        if (s.bits() >= 40 && s.peekUint(0, 32) == 0x0ec3c86d && current->refCount() >= 2) {
            messages.push_back(current->ref(1));
        }
        current = current->ref(0);
    }
    return {messages.rbegin(), messages.rend()};
}

MessageRunResult runMessage(const CellRef &code, const CellRef &data, const CellRef &message, const Slice &body,
                            bool external, const Int257 &messageValue, const SmcContext &context,
                            const RunLimits &limits)
{
    Stack stack;
    stack.push(Value(context.balance));
    stack.push(Value(messageValue));
    stack.push(Value(message));
    stack.push(Value(body));
    stack.push(Value(Int257(external ? -1 : 0)));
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
    MessageRunResult result;
    result.exitCode = vm.run();
    result.gasUsed = vm.gas().used();
    result.stack = std::move(vm.stack().items());
    if (vm.committed) {
        result.data = vm.committedC4;
        result.sentMessages = sentMessages(vm.committedC5);
    }
    return result;
}

} // namespace quelt::tvm
