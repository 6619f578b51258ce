/*
 * Runs contract code: each turn of run() either switches to the waiting continuation or executes
 * one instruction through step(), until exit_ is set. step() finds the instruction from the next
 * 32 code bits, decodes its operands, charges gas and calls the handler registered for it. Jumps,
 * calls and loops only leave a continuation in pending_, which dispatch() takes up on the next
 * turn, so contract nesting does not deepen the native call stack. A VmError becomes a jump to
 * c[2], except that exhausted gas ends the run. The handler tables are shared by all machines and
 * filled once, before the first of them runs.
 */
#include "Vm.h"

#include "Families.h"

#include <algorithm>
#include <mutex>

namespace quelt::tvm {

namespace {

// Indexed by opcode value; a null slot means that no family has registered the opcode. Being a
// local static, the table exists by its first use, whatever the order of static initialisation.
std::array<Handler, kOpcodeCount> &handlers()
{
    static std::array<Handler, kOpcodeCount> table{};
    return table;
}

std::array<Vm::OperandCheck, kOpcodeCount> &operandChecks()
{
    static std::array<Vm::OperandCheck, kOpcodeCount> table{};
    return table;
}

// Both markers share the value space of table indexes, so kOpcodeTable must stay shorter than
// 0xFFFE entries.
constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::uint16_t kSearch = 0xFFFE;

// For each value of the first 16 code bits: the table index of the only
// instruction those bits can start, kNone, or kSearch when several can.
const std::array<std::uint16_t, 65536> &quickIndex()
{
    static const auto table = [] {
        // Built on the heap because 65536 two-byte slots take 128 KiB, a lot for a local variable.
        auto t = std::make_unique<std::array<std::uint16_t, 65536>>();
        t->fill(kNone);
        for (std::size_t i = 0; i < kOpcodeTable.size(); ++i) {
            const auto &info = kOpcodeTable[i];
            // An entry covers the 32-bit windows from start up to but not including end, hence the
            // minus one. A range from 0xA0000000 to 0xA1000000 touches the slots 0xA000 to 0xA0FF.
            const std::uint64_t first = info.start >> 16;
            const std::uint64_t last = (info.end - 1) >> 16;
            for (std::uint64_t k = first; k <= last; ++k) {
                // A slot names an instruction only if that entry covers all 65536 windows sharing
                // these 16 bits. Partial cover needs the search even with a single candidate,
                // because the remaining windows may start nothing.
                const bool whole = (k << 16) >= info.start && ((k + 1) << 16) <= info.end;
                auto &slot = (*t)[k];
                if (whole && slot == kNone) {
                    slot = std::uint16_t(i);
                } else {
                    slot = kSearch;
                }
            }
        }
        return t;
    }();
    return *table;
}

// The same for the first eight code bits alone (kSearch: look at sixteen).
// Most instructions a contract runs are told by their first byte, and this
// table stays in the nearest cache where the larger one would not.
const std::array<std::uint16_t, 256> &byteIndex()
{
    static const auto table = [] {
        std::array<std::uint16_t, 256> t;
        t.fill(kSearch);
        for (std::size_t i = 0; i < kOpcodeTable.size(); ++i) {
            const auto &info = kOpcodeTable[i];
            for (std::uint64_t k = info.start >> 24; k <= (info.end - 1) >> 24; ++k) {
                // Bytes that an entry covers only in part stay kSearch, and so do bytes that start
                // no instruction; for those the 16-bit table gives the kNone.
                if ((k << 24) >= info.start && ((k + 1) << 24) <= info.end) {
                    t[k] = std::uint16_t(i);
                }
            }
        }
        return t;
    }();
    return table;
}

// The table index of the instruction the code window starts, or kNone.
std::uint16_t lookup(std::uint32_t window)
{
    // Goes from the smallest table to the largest and searches only when sixteen bits do not
    // settle it.
    if (const std::uint16_t first = byteIndex()[window >> 24]; first != kSearch) {
        return first;
    }
    const std::uint16_t quick = quickIndex()[window >> 16];
    if (quick != kSearch) {
        return quick;
    }
    // Finds the first entry that starts after the window, so the one before it is the only
    // candidate. This needs the table sorted by start and free of overlaps. The window may still
    // lie in a gap behind that candidate, which the comparison with end catches.
    auto it = std::upper_bound(kOpcodeTable.begin(), kOpcodeTable.end(), window,
                               [](std::uint32_t w, const OpcodeInfo &info) { return w < info.start; });
    if (it == kOpcodeTable.begin()) {
        return kNone;
    }
    --it;
    return window < it->end ? std::uint16_t(it - kOpcodeTable.begin()) : kNone;
}

// Each table entry's handler and operand check by the entry's place: a step
// reads them beside the entry instead of after it, through its opcode.
struct Entry {
    // Null makes step() raise an invalid opcode.
    Handler handler = nullptr;
    // Null accepts whatever operands were decoded.
    Vm::OperandCheck check = nullptr;
};

std::array<Entry, kOpcodeCount> &entries()
{
    static std::array<Entry, kOpcodeCount> table{};
    return table;
}

void registerFamilies()
{
    // Machines may be constructed on several threads: one fills the tables while the others wait,
    // and afterwards they are only read here.
    static std::once_flag once;
    std::call_once(once, [] {
        registerDivOps();
        registerStackOps();
        registerTupleOps();
        registerConstOps();
        registerArithOps();
        registerCompareOps();
        registerCellOps();
        registerSliceOps();
        registerControlOps();
        registerExceptionOps();
        registerAppOps();
        registerCryptoOps();
        registerDictOps();
        registerMessageOps();
        registerFeeOps();
        registerRunVmOps();
        // Must come after all the families, since it copies what they registered. A handler
        // registered later would show in implemented() but would not be reached by step().
        for (std::size_t i = 0; i < kOpcodeTable.size(); ++i) {
            const auto op = std::size_t(kOpcodeTable[i].opcode);
            entries()[i] = Entry{handlers()[op], operandChecks()[op]};
        }
    });
}

} // namespace

bool Vm::implemented(Opcode op)
{
    // Lets the question be asked before any machine has been constructed.
    registerFamilies();
    return handlers()[std::size_t(op)] != nullptr;
}

void Vm::registerHandler(Opcode op, Handler handler)
{
    // A second registration for the same opcode replaces the first.
    handlers()[std::size_t(op)] = handler;
}

void Vm::registerOperandCheck(Opcode op, OperandCheck check)
{
    operandChecks()[std::size_t(op)] = check;
}

Vm::Vm(Slice code, Stack stack, VmLimits limits)
    : code_(std::move(code)), stack_(std::move(stack)), gas_(limits.gasMax, limits.gasLimit, limits.gasCredit),
      limits_(limits)
{
    registerFamilies();
    // Returning from the outermost code reaches c[0] and ends with exit code 0; the alternative
    // return through c[1] ends with 1.
    c[0] = makeQuit(0);
    c[1] = makeQuit(1);
    Continuation exc;
    exc.kind = ContKind::ExcQuit;
    // The default exception handler takes the exit code from the top of the stack, where
    // throwException() leaves it.
    c[2] = makeCont(std::move(exc));
    // Uses the member, because the parameter was already moved from in the initialiser list.
    c[3] = makeOrdinary(code_);
    // c4 and c5 start as empty cells rather than null handles, since commit() dereferences both
    // without a test.
    c4 = walletcore::Cell::empty();
    c5 = walletcore::Cell::empty();
    c7 = makeTuple({});
}

int Vm::run()
{
    while (!exit_) {
        try {
            if (pending_) {
                // The slot is emptied before dispatching because dispatch() may fill it again, as
                // a loop does when it jumps to its body.
                ContRef next = std::move(pending_);
                pending_.reset();
                dispatch(std::move(next));
                continue;
            }
            step();
        } catch (const VmError &error) {
            // Exhausted gas skips c[2] altogether, so no contract handler gets to run after it.
            if (error.gasExhausted) {
                outOfGas();
                break;
            }
            try {
                // An error raised inside step() thus counts twice, once there and once here,
                // unless its thrown flag is set.
                if (!error.thrown) {
                    ++steps_;
                }
                throwException(error);
            } catch (const VmError &) {
                // Only running out of gas can fail while raising.
                outOfGas();
            }
        }
    }
    // Only these two codes commit at the end. After any other, committedC4 and committedC5 keep
    // what an earlier commit() stored.
    if (*exit_ == 0 || *exit_ == 1) {
        commit();
    }
    return *exit_;
}

void Vm::outOfGas()
{
    // Running out of gas cannot be caught: the run ends with the gas spent
    // as the only value on the stack. Ending the run is a step of its own.
    ++steps_;
    // The complement of a code n is -n - 1, so 13 would become -14. Being negative, it cannot be
    // confused with a code taken by ExcQuit, which lies in 0 to 65535.
    exit_ = ~int(ExitCode::OutOfGas);
    stack_.clear();
    stack_.push(Value(std::int64_t(gas_.used())));
}

void Vm::quit(int exitCode)
{
    // Only marks the end: the running handler still finishes, and run() stops at its next loop
    // test.
    exit_ = exitCode;
}

void Vm::throwException(const VmError &error)
{
    // The handler sees exactly two values, the argument below and the code on top; ExcQuit relies
    // on that order.
    stack_.clear();
    stack_.push(error.arg);
    stack_.push(Value(Int257(error.code)));
    gas_.consume(Gas::kException);
    // c[2] can be null after extractCc() has saved it away. With no handler left, the code itself
    // ends the run.
    if (!c[2]) {
        exit_ = error.code;
        return;
    }
    jump(c[2]);
}

void Vm::step()
{
    ++steps_;
    if (code_.bits() == 0) {
        // Code that runs out of bits goes on in its first reference, as an implicit jump that also
        // pays for loading the cell. Without references it is an implicit return.
        if (code_.refs() > 0) {
            gas_.consume(Gas::kImplicitJump);
            const CellRef next = code_.ref(0);
            Slice opened = loadCell(next);
            jump(makeOrdinary(std::move(opened)));
            return;
        }
        gas_.consume(Gas::kImplicitRet);
        ret();
        return;
    }
    const std::uint32_t window = code_.window32();
    const std::uint16_t index = lookup(window);
    if (index == kNone) {
        gas_.consume(10);
        vmThrow(ExitCode::InvalidOpcode);
    }
    const OpcodeInfo *info = &kOpcodeTable[index];
    const Entry &entry = entries()[index];
    // The code may hold fewer than 32 bits, so a match can rest on bits beyond its end; comparing
    // fixedBits with what is left rejects such a match. An instruction newer than the configured
    // version is treated as unknown.
    if (info->fixedBits > code_.bits() || info->sinceVersion > limits_.globalVersion) {
        gas_.consume(10);
        vmThrow(ExitCode::InvalidOpcode);
    }
    const Handler handler = entry.handler;
    if (handler == nullptr) {
        gas_.consume(10);
        vmThrow(ExitCode::InvalidOpcode);
    }
    // The same Args object serves every step. Only n is cleared, so refs, big and slice may still
    // hold values of an earlier instruction, and a handler must read only the operands its table
    // entry declares.
    Args &args = args_;
    args.info = info;
    args.n = {};
    // Operands are read straight from the current code: should decoding
    // fail, the exception replaces the current continuation anyway.
    Slice &code = code_;
    code.skip(info->prefixBits);
    unsigned refCount = 0;
    for (unsigned i = 0; i < info->operandCount; ++i) {
        const OperandSpec &op = info->operands[i];
        switch (op.kind) {
        case OperandKind::Uint:
            args.n[i] = std::int64_t(code.fetchUint(op.size));
            break;
        case OperandKind::Int:
            args.n[i] = code.fetchInt(op.size);
            break;
        case OperandKind::Ref:
            if (code.refs() == 0) {
                vmThrow(ExitCode::InvalidOpcode);
            }
            // References are numbered in the order they appear.
            args.refs[refCount++] = code.fetchRef();
            break;
        case OperandKind::PushIntLong: {
            const unsigned l = unsigned(code.fetchUint(5));
            // The five-bit length runs from 0 to 31, giving widths from 19 to 267 bits.
            const unsigned width = 8 * l + 19;
            if (code.bits() < width) {
                vmThrow(ExitCode::InvalidOpcode);
            }
            args.big = code.peekInt(width, true);
            code.skip(width);
            break;
        }
        case OperandKind::Subslice: {
            // The number of references is a fixed part plus, for some instructions, a count read
            // from the code. It has to be read before the bit length, which follows it in the
            // encoding.
            unsigned subRefs = op.refsAdd;
            if (op.refsLengthSize > 0) {
                subRefs += unsigned(code.fetchUint(op.refsLengthSize));
            }
            const unsigned length = unsigned(code.fetchUint(op.bitsLengthSize));
            // Length counts whole bytes on top of a fixed number of bits: length 2 with
            // bitsPadding 5 makes 21 bits.
            unsigned bitCount = 8 * length + op.bitsPadding;
            if (code.bits() < bitCount || code.refs() < subRefs) {
                vmThrow(ExitCode::InvalidOpcode);
            }
            Slice sub = code.prefix(bitCount, subRefs);
            code.skip(bitCount, subRefs);
            if (op.completionTag) {
                // The data ends before the last one bit: 1011000 has three trailing zeros, so 7 -
                // 3 - 1 = 3 bits remain, 101. A slice without any one bit has no end mark and is
                // refused.
                const unsigned zeros = sub.trailingBits(false);
                if (zeros == sub.bits()) {
                    vmThrow(ExitCode::InvalidOpcode);
                }
                sub = sub.prefix(sub.bits() - zeros - 1, sub.refs());
            }
            args.slice = sub;
            break;
        }
        case OperandKind::None:
            break;
        }
    }
    if (const OperandCheck check = entry.check; check && !check(args)) {
        gas_.consume(10);
        vmThrow(ExitCode::InvalidOpcode);
    }
    // The base price grows with the encoding, 18 for an instruction of 8 fixed bits. It is paid
    // before the handler runs; handlers add their own costs.
    gas_.consume(10 + info->fixedBits);
    if (info->stackInputs > 1 && stack_.depth() < info->stackInputs) {
        // Too few entries is the first thing an instruction finds wrong,
        // before the range or type of those there are.
        vmThrow(ExitCode::StackUnderflow);
    }
    handler(*this, args);
}

void Vm::applySaveList(const SaveList &save)
{
    // An empty entry means "leave the register alone", not "clear it".
    for (unsigned i = 0; i < 4; ++i) {
        if (save.c[i]) {
            c[i] = save.c[i];
        }
    }
    if (save.c4) {
        c4 = save.c4;
    }
    if (save.c5) {
        c5 = save.c5;
    }
    if (save.c7) {
        c7 = save.c7;
    }
}

void Vm::adjustForArgs(const Continuation &cont, int pass)
{
    // Prepares the stack the target will see. A negative pass hands over everything, and a
    // non-negative nargs of the continuation decides the number instead. With five entries, nargs
    // 2 and a saved stack of three, the result is the three saved values with the top two above
    // them.
    const ControlData &cd = cont.cdata;
    int take = pass;
    if (cd.nargs >= 0) {
        if (int(stack_.depth()) < cd.nargs) {
            vmThrow(ExitCode::StackUnderflow);
        }
        take = cd.nargs;
    } else if (take >= 0 && int(stack_.depth()) < take) {
        vmThrow(ExitCode::StackUnderflow);
    }
    if (cd.stack && !cd.stack->empty()) {
        const std::size_t n = take >= 0 ? std::size_t(take) : stack_.depth();
        std::vector<Value> args = stack_.take(n);
        // Copied, not moved: the continuation is shared and may be entered again with the same
        // saved stack.
        std::vector<Value> fresh = *cd.stack;
        fresh.insert(fresh.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
        stack_.clear();
        stack_.append(std::move(fresh));
        const std::int64_t depth = std::int64_t(stack_.depth());
        // Only the depth beyond the free allowance costs gas, one unit per entry, and only when
        // the stack was rebuilt.
        if (depth > Gas::kFreeStackDepth) {
            gas_.consume(depth - Gas::kFreeStackDepth);
        }
    } else if (take >= 0 && std::size_t(take) < stack_.depth()) {
        std::vector<Value> args = stack_.take(std::size_t(take));
        stack_.clear();
        stack_.append(std::move(args));
        const std::int64_t depth = std::int64_t(stack_.depth());
        if (depth > Gas::kFreeStackDepth) {
            gas_.consume(depth - Gas::kFreeStackDepth);
        }
    }
}

void Vm::jump(ContRef cont)
{
    jumpArgs(std::move(cont), -1);
}

void Vm::jumpArgs(ContRef cont, int pass)
{
    // Comes first because it may throw; pending_ is then not set, and the exception's own jump
    // takes over.
    adjustForArgs(*cont, pass);
    pending_ = std::move(cont);
}

void Vm::install(const ContRef &cont)
{
    // Registers are restored before the code starts, so its first instruction already sees them.
    applySaveList(cont->cdata.save);
    code_ = cont->code;
    cc_ = cont;
}

void Vm::dispatch(ContRef cont)
{
    // The save list is restored for every kind; loop continuations then
    // decide where control goes next.
    switch (cont->kind) {
    case ContKind::Ordinary:
        install(cont);
        return;
    case ContKind::Quit:
        applySaveList(cont->cdata.save);
        exit_ = cont->exitCode;
        return;
    case ContKind::ExcQuit: {
        applySaveList(cont->cdata.save);
        const std::int64_t n = stack_.popSmall(0, 0xffff);
        exit_ = int(n);
        return;
    }
    case ContKind::Repeat: {
        applySaveList(cont->cdata.save);
        if (cont->count <= 0) {
            jump(cont->after);
            return;
        }
        // A body that brings its own c[0] will not come back to the loop, so it is entered without
        // scheduling another round.
        if (cont->body->cdata.save.c[0]) {
            jump(cont->body);
            return;
        }
        Continuation next = *cont;
        // The save list and saved stack have been applied by now; left in the copy they would be
        // applied again each round. With count 3 the body starts with a copy of count 2 in c[0],
        // and the copy that reaches 0 goes to after.
        next.cdata = ControlData{};
        next.count = cont->count - 1;
        c[0] = makeCont(std::move(next));
        jump(cont->body);
        return;
    }
    case ContKind::Again: {
        applySaveList(cont->cdata.save);
        if (!cont->body->cdata.save.c[0]) {
            // Nothing changes between rounds, so the same shared object serves as the return point
            // without a copy.
            c[0] = cont;
        }
        jump(cont->body);
        return;
    }
    case ContKind::Until: {
        applySaveList(cont->cdata.save);
        // The flag is what the body has just left on the stack: true ends the loop, false runs the
        // body again.
        if (stack_.popBool()) {
            jump(cont->after);
            return;
        }
        if (!cont->body->cdata.save.c[0]) {
            c[0] = cont;
        }
        jump(cont->body);
        return;
    }
    case ContKind::PushInt:
        applySaveList(cont->cdata.save);
        stack_.push(Value(Int257(cont->count)));
        jump(cont->after);
        return;
    case ContKind::While: {
        applySaveList(cont->cdata.save);
        // The loop alternates between two phases. With checkCond set, the condition has just run
        // and its flag is on the stack; otherwise the condition is to run next. Each phase leaves
        // in c[0] a copy with checkCond flipped, so finishing the body leads to the condition and
        // finishing the condition leads back here.
        if (cont->checkCond) {
            if (!stack_.popBool()) {
                jump(cont->after);
                return;
            }
            if (!cont->body->cdata.save.c[0]) {
                Continuation next = *cont;
                next.cdata = ControlData{};
                next.checkCond = false;
                c[0] = makeCont(std::move(next));
            }
            jump(cont->body);
            return;
        }
        if (!cont->cond->cdata.save.c[0]) {
            Continuation next = *cont;
            next.cdata = ControlData{};
            next.checkCond = true;
            c[0] = makeCont(std::move(next));
        }
        jump(cont->cond);
        return;
    }
    }
}

void Vm::call(ContRef cont)
{
    callArgs(std::move(cont), -1, -1);
}

void Vm::callArgs(ContRef cont, int pass, int retArgs)
{
    if (cont->cdata.save.c[0]) {
        // The callee brings its own return continuation: a call is a jump.
        jumpArgs(std::move(cont), pass);
        return;
    }
    const ControlData &cd = cont->cdata;
    int take = pass;
    if (cd.nargs >= 0) {
        take = cd.nargs;
    }
    // Checked before anything moves, so an underflow leaves the stack and c[0] as they were.
    if (take >= 0 && int(stack_.depth()) < take) {
        vmThrow(ExitCode::StackUnderflow);
    }
    Continuation back;
    back.code = code_;
    back.cdata.save.c[0] = c[0];
    // Limits how many results the callee hands back; -1 returns its whole stack.
    back.cdata.nargs = retArgs;
    // With five entries and pass 2, the lower three go into back and the callee starts with two.
    // On return adjustForArgs() puts the results above those three.
    if (take >= 0 || (cd.stack && !cd.stack->empty())) {
        // The caller's values under the arguments wait in the return continuation.
        const std::size_t n = take >= 0 ? std::size_t(take) : stack_.depth();
        std::vector<Value> args = stack_.take(n);
        auto saved = std::make_shared<std::vector<Value>>(std::move(stack_.items()));
        stack_.clear();
        // The saved part and the callee's new stack are charged separately, each with its own free
        // allowance.
        const std::int64_t depth = std::int64_t(saved->size());
        if (depth > Gas::kFreeStackDepth) {
            gas_.consume(depth - Gas::kFreeStackDepth);
        }
        back.cdata.stack = std::move(saved);
        std::vector<Value> fresh = cd.stack ? *cd.stack : std::vector<Value>{};
        fresh.insert(fresh.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
        stack_.append(std::move(fresh));
        const std::int64_t newDepth = std::int64_t(stack_.depth());
        if (newDepth > Gas::kFreeStackDepth) {
            gas_.consume(newDepth - Gas::kFreeStackDepth);
        }
    }
    // This survives dispatch, because a callee with its own c[0] was handled above. Going through
    // jump() instead would join the saved stack a second time.
    c[0] = makeCont(std::move(back));
    // The arguments are already in place; dispatch restores the save list.
    pending_ = std::move(cont);
}

void Vm::ret()
{
    ContRef target = std::move(c[0]);
    // The register is reset before the jump, so a target that restores no c[0] ends the run on its
    // own return instead of returning to itself.
    c[0] = makeQuit(0);
    jump(std::move(target));
}

void Vm::retAlt()
{
    ContRef target = std::move(c[1]);
    // As in ret(), but leaving through the default ends with exit code 1.
    c[1] = makeQuit(1);
    jump(std::move(target));
}

void Vm::retArgs(int pass)
{
    ContRef target = std::move(c[0]);
    c[0] = makeQuit(0);
    jumpArgs(std::move(target), pass);
}

ContRef Vm::extractCc(unsigned saveMask, int keepStack, int nargs)
{
    Continuation cc;
    cc.code = code_;
    cc.cdata.nargs = nargs;
    // A negative keepStack leaves the stack untouched. With keepStack 2 and five entries, the top
    // two stay and the lower three move into the continuation.
    if (keepStack >= 0) {
        if (int(stack_.depth()) < keepStack) {
            vmThrow(ExitCode::StackUnderflow);
        }
        std::vector<Value> top = stack_.take(std::size_t(keepStack));
        auto saved = std::make_shared<std::vector<Value>>(std::move(stack_.items()));
        stack_.clear();
        stack_.append(std::move(top));
        cc.cdata.stack = std::move(saved);
    }
    for (unsigned i = 0; i < 3; ++i) {
        // Bit i of the mask moves c[i] into the save list: mask 3 takes c[0] and c[1], which fall
        // back to quitting with 0 and 1. c[2] becomes null, which throwException() reads as no
        // handler.
        if (saveMask & (1u << i)) {
            cc.cdata.save.c[i] = c[i];
            c[i] = i == 2 ? nullptr : makeQuit(int(i));
        }
    }
    return makeCont(std::move(cc));
}

Slice Vm::loadCell(const CellRef &cell)
{
    // Charged before the kind is tested, so a refused exotic cell is paid for too.
    chargeCellLoad(cell);
    if (cell->isExotic()) {
        vmThrow(ExitCode::CellUnderflow);
    }
    return Slice(cell);
}

void Vm::chargeCellLoad(const CellRef &cell)
{
    // Cells are told apart by hash: the first load of a hash pays the load price, and later loads
    // pay the reload price, even through another handle to an equal cell.
    if (loadedCellsOwner_->insert(cell->hash())) {
        gas_.consume(Gas::kCellLoad);
    } else {
        gas_.consume(Gas::kCellReload);
    }
}

CellRef Vm::finalize(const Builder &builder, bool exotic)
{
    gas_.consume(Gas::kCellCreate);
    // Counted before building, so failed attempts count too. With a limit of 3 the third cell
    // still passes and the fourth raises.
    if (++cellsCreated_ > limits_.maxCellsCreated) {
        vmThrow(ExitCode::CellOverflow);
    }
    return builder.finalize(exotic);
}

bool Vm::setRegister(unsigned index, const Value &value)
{
    // A wrong type or an index without a register, such as 6, returns false and changes nothing;
    // raising an error is up to the caller.
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        if (value.type() != Value::Type::Cont) {
            return false;
        }
        c[index] = value.asCont();
        return true;
    case 4:
    case 5:
        if (value.type() != Value::Type::Cell) {
            return false;
        }
        (index == 4 ? c4 : c5) = value.asCell();
        return true;
    case 7:
        if (value.type() != Value::Type::Tuple) {
            return false;
        }
        c7 = value.asTuple();
        return true;
    default:
        return false;
    }
}

Value Vm::getRegister(unsigned index) const
{
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        // An empty handle becomes a null value; wrapped as it is, it would pass for a
        // continuation. Unknown indexes give null too, so the result alone does not tell the two
        // apart.
        return c[index] ? Value(c[index]) : Value();
    case 4:
        return Value(c4);
    case 5:
        return Value(c5);
    case 7:
        return Value(c7);
    default:
        return Value();
    }
}

bool Vm::commit()
{
    // Both levels are tested before either register is stored, so a refused commit leaves the
    // earlier committed pair whole.
    if (c4->level() != 0 || c5->level() != 0) {
        return false;
    }
    committedC4 = c4;
    committedC5 = c5;
    committed = true;
    return true;
}

} // namespace quelt::tvm
