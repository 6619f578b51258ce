#pragma once

#include "Value.h"

#include <array>
#include <memory>
#include <vector>

namespace quelt::tvm {

// Control registers that a continuation restores when control reaches it.
// An empty handle means "not saved".
struct SaveList {
    std::array<ContRef, 4> c; // c0..c3
    CellRef c4;
    CellRef c5;
    TupleRef c7;

    bool empty() const { return !c[0] && !c[1] && !c[2] && !c[3] && !c4 && !c5 && !c7; }
};

struct ControlData {
    // Values placed under the arguments when control reaches the continuation.
    std::shared_ptr<const std::vector<Value>> stack;
    // How many arguments it takes from the caller's stack; -1: all of them.
    int nargs = -1;
    SaveList save;
};

enum class ContKind : std::uint8_t {
    Ordinary, // runs `code`
    Quit,     // ends the run with `exitCode`
    ExcQuit,  // ends the run with the exception number on the stack
    Repeat,   // runs `body` `count` more times, then `after`
    Again,    // runs `body` forever
    Until,    // runs `body` until it leaves a true flag, then `after`
    While,    // alternates `cond` and `body` while the condition holds
    PushInt,  // pushes `count` as an integer, then continues with `after`
};

// A continuation value. Loop continuations are small records that the run
// loop interprets: control passes between continuations through the loop,
// never through nested C++ calls.
class Continuation {
public:
    ContKind kind = ContKind::Ordinary;
    ControlData cdata;
    Slice code;
    int exitCode = 0;
    ContRef body;
    ContRef after;
    ContRef cond;
    std::int64_t count = 0;
    bool checkCond = false;
};

// Shared values whose destruction may cascade (continuations saving
// continuations, tuples holding tuples) are freed by an explicit work list,
// so that a deep chain built by hostile code cannot exhaust the C++ stack.
ContRef makeCont(Continuation cont);
TupleRef makeTuple(Tuple items);
ContRef makeQuit(int exitCode);
// Sets up this thread's work list for freeing values. A thread-local value
// that may outlive other thread-locals calls this before it is made, so that
// the list is still there when the value is freed at thread exit.
void prepareValueRelease();
ContRef makeOrdinary(Slice code);

} // namespace quelt::tvm
