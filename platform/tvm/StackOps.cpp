// Stack manipulation: exchanges, pushes, pops, block moves and the
// variants that take their counts from the stack.
#include "Families.h"
#include "Vm.h"

#include <algorithm>

namespace quelt::tvm {

namespace {

void xchg(Stack &s, std::size_t i, std::size_t j)
{
    s.need(std::max(i, j) + 1);
    if (i != j) {
        s.swap(i, j);
    }
}

void pushCopy(Stack &s, std::size_t i)
{
    Value v = s.at(i);
    s.push(std::move(v));
}

// Moves the lower block of `a` entries above the upper block of `b` entries.
void blockSwap(Stack &s, std::size_t a, std::size_t b)
{
    s.need(a + b);
    auto &items = s.items();
    const auto end = items.end();
    std::rotate(end - std::ptrdiff_t(a + b), end - std::ptrdiff_t(b), end);
}

// Reverses `count` entries starting `from` entries below the top.
void reverse(Stack &s, std::size_t count, std::size_t from)
{
    s.need(count + from);
    auto &items = s.items();
    const auto end = items.end() - std::ptrdiff_t(from);
    std::reverse(end - std::ptrdiff_t(count), end);
}

// Counts and indices taken from the stack reach far beyond what the
// immediate forms encode.
constexpr std::int64_t kMaxStackIndex = (std::int64_t(1) << 30) - 1;

std::size_t popIndex(Stack &s)
{
    return std::size_t(s.popSmall(0, kMaxStackIndex));
}

// Moves of the first 255 entries are in the instruction's price; each entry
// beyond costs one more unit (only when anything moves at all).
void chargeDeepMove(Vm &vm, std::size_t moved)
{
    if (moved > 255) {
        vm.gas().consume(std::int64_t(moved - 255));
    }
}

// Pushes a copy of s[i], swaps it under the top and exchanges the new top
// with s[j]: the tail that PUXC and its longer forms share.
void pushUnderThenXchg(Stack &s, std::size_t i, std::size_t j)
{
    pushCopy(s, i);
    xchg(s, 0, 1);
    xchg(s, 0, j);
}

// The short and long encodings of PUSH, POP and XCHG s0,s(i) carry the
// same operand.
void pushAt(Vm &vm, const Args &a)
{
    pushCopy(vm.stack(), std::size_t(a.n[0]));
}

void xchgTop(Vm &vm, const Args &a)
{
    xchg(vm.stack(), 0, std::size_t(a.n[0]));
}

void popTo(Vm &vm, const Args &a)
{
    Stack &s = vm.stack();
    const auto i = std::size_t(a.n[0]);
    s.need(i + 1);
    if (i != 0) {
        s.at(i) = std::move(s.at(0));
    }
    s.drop(1);
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerStackOps()
{
    OP(NOP) { (void)vm; (void)a; });
    Vm::registerHandler(Opcode::XCHG_0I, xchgTop);
    OP(XCHG_IJ) {
        if (a.n[1] <= a.n[0]) {
            vmThrow(ExitCode::InvalidOpcode);
        }
        xchg(vm.stack(), std::size_t(a.n[0]), std::size_t(a.n[1]));
    });
    Vm::registerHandler(Opcode::XCHG_0I_LONG, xchgTop);
    OP(XCHG_1I) { xchg(vm.stack(), 1, std::size_t(a.n[0])); });
    Vm::registerHandler(Opcode::PUSH, pushAt);
    Vm::registerHandler(Opcode::POP, popTo);
    auto xchg3 = [](Vm &vm, const Args &a) {
        Stack &s = vm.stack();
        xchg(s, 2, std::size_t(a.n[0]));
        xchg(s, 1, std::size_t(a.n[1]));
        xchg(s, 0, std::size_t(a.n[2]));
    };
    Vm::registerHandler(Opcode::XCHG3, xchg3);
    Vm::registerHandler(Opcode::XCHG3_ALT, xchg3);
    OP(XCHG2) {
        Stack &s = vm.stack();
        xchg(s, 1, std::size_t(a.n[0]));
        xchg(s, 0, std::size_t(a.n[1]));
    });
    OP(XCPU) {
        Stack &s = vm.stack();
        xchg(s, 0, std::size_t(a.n[0]));
        pushCopy(s, std::size_t(a.n[1]));
    });
    OP(PUXC) { pushUnderThenXchg(vm.stack(), std::size_t(a.n[0]), std::size_t(a.n[1])); });
    OP(PUSH2) {
        Stack &s = vm.stack();
        pushCopy(s, std::size_t(a.n[0]));
        pushCopy(s, std::size_t(a.n[1]) + 1);
    });
    OP(XC2PU) {
        Stack &s = vm.stack();
        xchg(s, 1, std::size_t(a.n[0]));
        xchg(s, 0, std::size_t(a.n[1]));
        pushCopy(s, std::size_t(a.n[2]));
    });
    OP(XCPUXC) {
        Stack &s = vm.stack();
        xchg(s, 1, std::size_t(a.n[0]));
        pushUnderThenXchg(s, std::size_t(a.n[1]), std::size_t(a.n[2]));
    });
    OP(XCPU2) {
        Stack &s = vm.stack();
        xchg(s, 0, std::size_t(a.n[0]));
        pushCopy(s, std::size_t(a.n[1]));
        pushCopy(s, std::size_t(a.n[2]) + 1);
    });
    OP(PUXC2) {
        Stack &s = vm.stack();
        pushCopy(s, std::size_t(a.n[0]));
        xchg(s, 0, 2);
        xchg(s, 1, std::size_t(a.n[1]));
        xchg(s, 0, std::size_t(a.n[2]));
    });
    OP(PUXCPU) {
        Stack &s = vm.stack();
        pushUnderThenXchg(s, std::size_t(a.n[0]), std::size_t(a.n[1]));
        pushCopy(s, std::size_t(a.n[2]));
    });
    OP(PU2XC) {
        Stack &s = vm.stack();
        pushCopy(s, std::size_t(a.n[0]));
        xchg(s, 0, 1);
        pushUnderThenXchg(s, std::size_t(a.n[1]), std::size_t(a.n[2]));
    });
    OP(PUSH3) {
        Stack &s = vm.stack();
        pushCopy(s, std::size_t(a.n[0]));
        pushCopy(s, std::size_t(a.n[1]) + 1);
        pushCopy(s, std::size_t(a.n[2]) + 2);
    });
    OP(BLKSWAP) { blockSwap(vm.stack(), std::size_t(a.n[0]) + 1, std::size_t(a.n[1]) + 1); });
    Vm::registerHandler(Opcode::PUSH_LONG, pushAt);
    Vm::registerHandler(Opcode::POP_LONG, popTo);
    OP(ROT) { (void)a; blockSwap(vm.stack(), 1, 2); });
    OP(ROTREV) { (void)a; blockSwap(vm.stack(), 2, 1); });
    OP(SWAP2) { (void)a; blockSwap(vm.stack(), 2, 2); });
    OP(DROP2) { (void)a; vm.stack().drop(2); });
    OP(DUP2) {
        (void)a;
        pushCopy(vm.stack(), 1);
        pushCopy(vm.stack(), 1);
    });
    OP(OVER2) {
        (void)a;
        pushCopy(vm.stack(), 3);
        pushCopy(vm.stack(), 3);
    });
    OP(REVERSE) { reverse(vm.stack(), std::size_t(a.n[0]) + 2, std::size_t(a.n[1])); });
    OP(BLKDROP) { vm.stack().drop(std::size_t(a.n[0])); });
    OP(BLKPUSH) {
        for (std::int64_t k = 0; k < a.n[0]; ++k) {
            pushCopy(vm.stack(), std::size_t(a.n[1]));
        }
    });
    OP(PICK) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        s.need(i + 1);
        pushCopy(s, i);
    });
    OP(ROLLX) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        s.need(i + 1);
        chargeDeepMove(vm, i);
        blockSwap(s, 1, i);
    });
    OP(MINUS_ROLLX) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        s.need(i + 1);
        chargeDeepMove(vm, i);
        blockSwap(s, i, 1);
    });
    OP(BLKSWX) {
        (void)a;
        Stack &s = vm.stack();
        s.need(2);
        const std::size_t j = popIndex(s);
        const std::size_t i = popIndex(s);
        s.need(i + j);
        if (i > 0 && j > 0) {
            chargeDeepMove(vm, i + j);
        }
        blockSwap(s, i, j);
    });
    OP(REVX) {
        (void)a;
        Stack &s = vm.stack();
        s.need(2);
        const std::size_t j = popIndex(s);
        const std::size_t i = popIndex(s);
        s.need(i + j);
        chargeDeepMove(vm, i);
        reverse(s, i, j);
    });
    OP(DROPX) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        s.drop(i);
    });
    OP(TUCK) {
        (void)a;
        xchg(vm.stack(), 0, 1);
        pushCopy(vm.stack(), 1);
    });
    OP(XCHGX) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        xchg(s, 0, i);
    });
    OP(DEPTH) {
        (void)a;
        vm.stack().push(Value(std::int64_t(vm.stack().depth())));
    });
    OP(CHKDEPTH) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        s.need(i);
    });
    OP(ONLYTOPX) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        s.need(i);
        if (s.depth() > i) {
            chargeDeepMove(vm, i);
            auto &items = s.items();
            items.erase(items.begin(), items.end() - std::ptrdiff_t(i));
        }
    });
    OP(ONLYX) {
        (void)a;
        Stack &s = vm.stack();
        const std::size_t i = popIndex(s);
        s.need(i);
        s.drop(s.depth() - i);
    });
    OP(BLKDROP2) {
        Stack &s = vm.stack();
        const auto i = std::size_t(a.n[0]), j = std::size_t(a.n[1]);
        s.need(i + j);
        auto &items = s.items();
        items.erase(items.end() - std::ptrdiff_t(i + j), items.end() - std::ptrdiff_t(j));
    });
}

} // namespace quelt::tvm
