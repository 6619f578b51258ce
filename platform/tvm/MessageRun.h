#pragma once

#include "GetMethod.h"

namespace quelt::tvm {

struct MessageRunResult {
    int exitCode = 0;
    std::int64_t gasUsed = 0;
    std::vector<Value> stack;
    CellRef data;                      // c4 as committed, null when nothing was committed
    std::vector<CellRef> sentMessages; // the messages of SENDRAWMSG actions, in sending order

    bool succeeded() const { return exitCode == 0 || exitCode == 1; }
};

// Runs a contract's code on an inbound message, as a transaction's compute
// phase would, without any of its other phases: the stack holds the
// balance, the message value, the message, its body and the selector (-1
// for an external message, 0 for an internal one).
MessageRunResult runMessage(const CellRef &code, const CellRef &data, const CellRef &message, const Slice &body,
                            bool external, const Int257 &messageValue, const SmcContext &context,
                            const RunLimits &limits = {});

// The messages that the SENDRAWMSG actions of an action list send, in order.
std::vector<CellRef> sentMessages(const CellRef &actions);

} // namespace quelt::tvm
