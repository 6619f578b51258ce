/*
 * Runs contract code on a message by laying out the entry stack, handing it to runCode, and
 * turning the resulting action list into the messages it sends.
 */
#include "MessageRun.h"

#include "GetMethod.h"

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
        // 40 bits cover the 32-bit tag and 8-bit mode. Reference 0 is the previous action and
        // reference 1 the message; other kinds of action are passed over but still followed.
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
    // Push order is fixed: the selector goes last so that it ends on top.
    stack.push(Value(context.balance));
    stack.push(Value(messageValue));
    stack.push(Value(message));
    stack.push(Value(body));
    stack.push(Value(Int257(external ? -1 : 0)));
    GetMethodResult run = runCode(code, data, std::move(stack), context, limits);
    MessageRunResult result;
    result.exitCode = run.exitCode;
    result.gasUsed = run.gasUsed;
    result.stack = std::move(run.stack);
    result.data = std::move(run.data);
    // Without an action list, sentMessages stays empty.
    if (run.actions) {
        result.sentMessages = sentMessages(run.actions);
    }
    return result;
}

} // namespace quelt::tvm
