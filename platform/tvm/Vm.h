#pragma once

#include "Continuation.h"
#include "Gas.h"
#include "OpcodeTable.h"
#include "Stack.h"

#include <CellHashSet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <algorithm>
#include <vector>

namespace quelt::tvm {

struct VmLimits {
    std::int64_t gasMax = 1'000'000;
    std::int64_t gasLimit = 1'000'000;
    std::int64_t gasCredit = 0;
    // Cells the run may create before it fails with a cell overflow.
    std::size_t maxCellsCreated = 1u << 16;
    int globalVersion = 12;
    // Every signature check succeeds (at its usual gas price): fee estimates
    // of messages carrying a placeholder signature.
    bool ignoreSignatures = false;
    // On networks that sign with an id, signature checks verify the id (32
    // bits, big-endian) followed by the data.
    std::optional<std::int32_t> signatureId;
};

// The operands of one decoded instruction.
struct Args {
    const OpcodeInfo *info = nullptr;
    std::array<std::int64_t, 3> n{};
    Int257 big;
    Slice slice;
    std::array<CellRef, 2> refs;
};

class Vm;
using Handler = void (*)(Vm &, const Args &);

// One run of the virtual machine over a code slice: the stack, the control
// registers, gas and the current continuation. run() interprets
// instructions in a loop until a quit continuation is reached, an
// unhandled exception ends the run or the gas runs out.
class Vm {
public:
    Vm(Slice code, Stack stack, VmLimits limits = {});

    // Returns the exit code: 0 or 1 for a normal end, the exception number
    // otherwise, -14 when the gas ran out.
    int run();

    Stack &stack() { return stack_; }
    Gas &gas() { return gas_; }
    const VmLimits &limits() const { return limits_; }
    int globalVersion() const { return limits_.globalVersion; }
    std::size_t steps() const { return steps_; }

    // Control registers.
    std::array<ContRef, 4> c;
    CellRef c4;
    CellRef c5;
    TupleRef c7;
    // c4 and c5 as of the last commit (COMMIT or a normal end).
    CellRef committedC4;
    CellRef committedC5;
    bool committed = false;
    // Signature checks so far: beyond a free number each one costs extra gas.
    int signatureChecks = 0;

    // --- services for instruction handlers ---
    Slice &code() { return code_; }
    void jump(ContRef cont);
    // Jump passing only the top `pass` values (-1: all).
    void jumpArgs(ContRef cont, int pass);
    void call(ContRef cont);
    void callArgs(ContRef cont, int pass, int ret);
    void ret();
    void retAlt();
    void retArgs(int pass);
    // The rest of the current code as a continuation; `saveMask` bit i moves
    // ci into its save list (and resets ci to a quit).
    ContRef extractCc(unsigned saveMask, int keepStack = -1, int nargs = -1);
    // Charges the load of a cell and opens it; exotic cells raise a cell underflow.
    Slice loadCell(const CellRef &cell);
    // Charges the load of a cell without opening it (reference walks).
    void chargeCellLoad(const CellRef &cell);
    // Charges and counts the creation of a cell.
    CellRef finalize(const Builder &builder, bool exotic = false);
    bool setRegister(unsigned index, const Value &value);
    Value getRegister(unsigned index) const;
    // Commits c4 and c5 when they are valid; returns whether it did.
    bool commit();
    // Quit with an exit code at the next step.
    void quit(int exitCode);

    // A child machine (RUNVM) counts its cell loads in its parent's set
    // unless isolated; `depth` is how many machines run it.
    void shareLoadedCells(Vm &parent) { loadedCellsOwner_ = parent.loadedCellsOwner_; }
    int nesting = 0;

    static void registerHandler(Opcode op, Handler handler);
    // For instructions whose immediate operand has unassigned values: the
    // code decodes as an invalid opcode when the check refuses the operands.
    using OperandCheck = bool (*)(const Args &);
    static void registerOperandCheck(Opcode op, OperandCheck check);
    // Whether the instruction has an implementation (others raise invalid opcode).
    static bool implemented(Opcode op);

private:
    void step();
    void dispatch(ContRef cont);
    void install(const ContRef &cont);
    void throwException(const VmError &error);
    void outOfGas();
    void adjustForArgs(const Continuation &cont, int pass);
    void applySaveList(const SaveList &save);

    Slice code_;
    ContRef cc_;
    Stack stack_;
    Gas gas_;
    VmLimits limits_;
    std::size_t steps_ = 0;
    std::size_t cellsCreated_ = 0;
    // One instruction's operands, kept across steps: making them afresh
    // (a wide integer, a slice and two references) on every step cost more
    // than most instructions. Each step sets what its instruction reads.
    Args args_;
    // The hashes of the cells loaded so far: a first load costs more gas
    // than a repeated one.
    walletcore::CellHashSet loadedCells_;
    walletcore::CellHashSet *loadedCellsOwner_ = &loadedCells_;
    ContRef pending_;
    std::optional<int> exit_;
};

} // namespace quelt::tvm
