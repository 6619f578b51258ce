// RUNVM and RUNVMX: a child machine runs code on values taken from the
// stack, with its own registers and a gas budget taken from the parent.
// Flags: +1 c3 is the code (+2 then also pushes 0), +4 c4 in and out, +8 gas
// limit in and gas used out, +16 c7 in, +32 c5 out, +64 hard gas limit in,
// +128 separate cell-load accounting, +256 return exactly r values.
#include "Families.h"
#include "Vm.h"

#include <memory>

namespace quelt::tvm {

namespace {

// Child machines run on the C++ stack of their parent: their nesting is
// bounded so that hostile code cannot exhaust it.
constexpr int kMaxNesting = 64;
constexpr std::int64_t kRunVmPrice = 40;

void runChild(Vm &vm, unsigned flags)
{
    if (flags >= 512) {
        vmThrow(ExitCode::RangeCheck);
    }
    // The price is paid before any value is taken from the stack.
    vm.gas().consume(kRunVmPrice);
    Stack &s = vm.stack();
    const std::int64_t available = vm.gas().remaining() + kRunVmPrice;
    std::int64_t gasMax = -1, gasLimit = -1;
    if (flags & 64) {
        gasMax = s.popSmall(0, Gas::kInfinite);
    }
    if (flags & 8) {
        gasLimit = s.popSmall(0, Gas::kInfinite);
    }
    TupleRef c7;
    if (flags & 16) {
        c7 = s.popTuple();
    }
    CellRef c4;
    if (flags & 4) {
        c4 = s.popCell();
    }
    std::int64_t returnCount = -1;
    if (flags & 256) {
        returnCount = s.popSmall(0, 1 << 30);
    }
    const Slice code = s.popSlice();
    const auto n = std::size_t(s.popSmall(0, std::int64_t(s.depth())));

    Stack childStack;
    childStack.append(s.take(n));
    if ((flags & 3) == 3) {
        childStack.push(Value(Int257(0)));
    }
    if (vm.nesting + 1 > kMaxNesting) {
        vmThrow(ExitCode::Unknown);
    }
    VmLimits limits = vm.limits();
    const std::int64_t budget = std::max<std::int64_t>(0, available - kRunVmPrice);
    limits.gasLimit = gasLimit < 0 ? budget : std::min(gasLimit, budget);
    limits.gasMax = gasMax < 0 ? limits.gasLimit : std::max(limits.gasLimit, std::min(gasMax, budget));
    limits.gasCredit = 0;
    auto child = std::make_unique<Vm>(code, std::move(childStack), limits);
    child->nesting = vm.nesting + 1;
    if (!(flags & 128)) {
        child->shareLoadedCells(vm);
    }
    if (!(flags & 1)) {
        child->c[3] = makeQuit(11);
    }
    if (c4) {
        child->c4 = c4;
    }
    if (c7) {
        child->c7 = c7;
    }
    int exit = child->run();
    const std::int64_t used = child->gas().used();
    vm.gas().consume(std::min(used, child->gas().limit() + 1));

    std::vector<Value> results = std::move(child->stack().items());
    if (returnCount >= 0 && (exit == 0 || exit == 1)) {
        if (results.size() < std::size_t(returnCount)) {
            exit = ~int(ExitCode::StackUnderflow);
            results.assign(1, Value(Int257(0)));
        } else {
            results.erase(results.begin(), results.end() - std::ptrdiff_t(returnCount));
        }
    }
    vm.gas().consume(results.size() > std::size_t(Gas::kFreeStackDepth)
                         ? std::int64_t(results.size()) - Gas::kFreeStackDepth
                         : 0);
    s.append(std::move(results));
    s.push(Value(Int257(exit)));
    auto pushCommitted = [&](const CellRef &cell) {
        if (child->committed) {
            s.push(Value(cell));
        } else {
            s.push(Value(Null{}));
        }
    };
    if (flags & 4) {
        pushCommitted(child->committedC4);
    }
    if (flags & 32) {
        pushCommitted(child->committedC5);
    }
    if (flags & 8) {
        s.push(Value(Int257(used)));
    }
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerRunVmOps()
{
    OP(RUNVM) { runChild(vm, unsigned(a.n[0])); });
    OP(RUNVMX) {
        (void)a;
        runChild(vm, unsigned(vm.stack().popSmall(0, 4095)));
    });
}

} // namespace quelt::tvm
