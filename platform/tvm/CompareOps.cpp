// Integer comparison and slice comparison.
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

template <typename F>
void compareTwo(Vm &vm, F f)
{
    Stack &s = vm.stack();
    const auto [x, y] = s.popIntPairFinite();
    s.pushBool(f(x.compare(y)));
}

template <typename F>
void compareConst(Vm &vm, std::int64_t c, F f)
{
    Stack &s = vm.stack();
    const Int257 x = s.popIntFinite();
    s.pushBool(f(x.compare(Int257(c))));
}

void pushCount(Vm &vm, unsigned n)
{
    vm.stack().push(Value(std::int64_t(n)));
}

// Whether `a` is a prefix of `b`.
bool isPrefix(const Slice &a, const Slice &b)
{
    if (a.bits() > b.bits()) {
        return false;
    }
    for (unsigned i = 0; i < a.bits(); ++i) {
        if (a.bit(i) != b.bit(i)) {
            return false;
        }
    }
    return true;
}

bool isSuffix(const Slice &a, const Slice &b)
{
    if (a.bits() > b.bits()) {
        return false;
    }
    const unsigned offset = b.bits() - a.bits();
    for (unsigned i = 0; i < a.bits(); ++i) {
        if (a.bit(i) != b.bit(offset + i)) {
            return false;
        }
    }
    return true;
}

template <bool (*Test)(const Slice &, const Slice &), bool Reverse, bool Proper>
void slicePredicate(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    const Slice second = s.popSlice();
    const Slice first = s.popSlice();
    const Slice &a = Reverse ? second : first;
    const Slice &b = Reverse ? first : second;
    bool result = Test(a, b);
    if (Proper && a.bits() == b.bits()) {
        result = false;
    }
    s.pushBool(result);
}

// The quiet comparisons answer NaN when an operand is NaN.
template <typename F>
void compareTwoQuiet(Vm &vm, F f)
{
    Stack &s = vm.stack();
    const Int257 y = s.popInt();
    const Int257 x = s.popInt();
    if (x.isNan() || y.isNan()) {
        s.pushIntQuiet(Int257::nan());
        return;
    }
    s.push(Value(f(x.compare(y))));
}

template <typename F>
void compareConstQuiet(Vm &vm, std::int64_t c, F f)
{
    Stack &s = vm.stack();
    const Int257 x = s.popInt();
    if (x.isNan()) {
        s.pushIntQuiet(Int257::nan());
        return;
    }
    s.push(Value(f(x.compare(Int257(c)))));
}

Int257 flag(bool b)
{
    return Int257(b ? -1 : 0);
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerCompareOps()
{
    OP(SGN) {
        (void)a;
        const Int257 x = vm.stack().popIntFinite();
        vm.stack().push(Value(std::int64_t(x.sign())));
    });
    OP(LESS) { (void)a; compareTwo(vm, [](auto c) { return c < 0; }); });
    OP(EQUAL) { (void)a; compareTwo(vm, [](auto c) { return c == 0; }); });
    OP(LEQ) { (void)a; compareTwo(vm, [](auto c) { return c <= 0; }); });
    OP(GREATER) { (void)a; compareTwo(vm, [](auto c) { return c > 0; }); });
    OP(NEQ) { (void)a; compareTwo(vm, [](auto c) { return c != 0; }); });
    OP(GEQ) { (void)a; compareTwo(vm, [](auto c) { return c >= 0; }); });
    OP(CMP) {
        (void)a;
        Stack &s = vm.stack();
        const auto [x, y] = s.popIntPairFinite();
        const auto c = x.compare(y);
        s.push(Value(std::int64_t(c < 0 ? -1 : (c > 0 ? 1 : 0))));
    });
    OP(EQINT) { compareConst(vm, a.n[0], [](auto c) { return c == 0; }); });
    OP(LESSINT) { compareConst(vm, a.n[0], [](auto c) { return c < 0; }); });
    OP(GTINT) { compareConst(vm, a.n[0], [](auto c) { return c > 0; }); });
    OP(NEQINT) { compareConst(vm, a.n[0], [](auto c) { return c != 0; }); });
    OP(ISNAN) {
        (void)a;
        const Int257 x = vm.stack().popInt();
        vm.stack().pushBool(x.isNan());
    });
    OP(CHKNAN) {
        (void)a;
        const Value &top = vm.stack().at(0);
        if (!top.isInt()) {
            vmThrow(ExitCode::TypeCheck);
        }
        if (top.asInt().isNan()) {
            vmThrow(ExitCode::IntegerOverflow);
        }
    });

    OP(QSGN) {
        (void)a;
        const Int257 x = vm.stack().popInt();
        vm.stack().pushIntQuiet(x.isNan() ? x : Int257(std::int64_t(x.sign())));
    });
    OP(QLESS) { (void)a; compareTwoQuiet(vm, [](auto c) { return flag(c < 0); }); });
    OP(QEQUAL) { (void)a; compareTwoQuiet(vm, [](auto c) { return flag(c == 0); }); });
    OP(QLEQ) { (void)a; compareTwoQuiet(vm, [](auto c) { return flag(c <= 0); }); });
    OP(QGREATER) { (void)a; compareTwoQuiet(vm, [](auto c) { return flag(c > 0); }); });
    OP(QNEQ) { (void)a; compareTwoQuiet(vm, [](auto c) { return flag(c != 0); }); });
    OP(QGEQ) { (void)a; compareTwoQuiet(vm, [](auto c) { return flag(c >= 0); }); });
    OP(QCMP) { (void)a; compareTwoQuiet(vm, [](auto c) { return Int257(c < 0 ? -1 : (c > 0 ? 1 : 0)); }); });
    OP(QEQINT) { compareConstQuiet(vm, a.n[0], [](auto c) { return flag(c == 0); }); });
    OP(QLESSINT) { compareConstQuiet(vm, a.n[0], [](auto c) { return flag(c < 0); }); });
    OP(QGTINT) { compareConstQuiet(vm, a.n[0], [](auto c) { return flag(c > 0); }); });
    OP(QNEQINT) { compareConstQuiet(vm, a.n[0], [](auto c) { return flag(c != 0); }); });
    OP(SEMPTY) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().pushBool(s.empty());
    });
    OP(SDEMPTY) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().pushBool(s.bits() == 0);
    });
    OP(SREMPTY) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().pushBool(s.refs() == 0);
    });
    OP(SDFIRST) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().pushBool(s.bits() > 0 && s.bit(0));
    });
    OP(SDLEXCMP) {
        (void)a;
        const Slice s2 = vm.stack().popSlice();
        const Slice s1 = vm.stack().popSlice();
        vm.stack().push(Value(std::int64_t(s1.compareData(s2))));
    });
    OP(SDEQ) {
        (void)a;
        const Slice s2 = vm.stack().popSlice();
        const Slice s1 = vm.stack().popSlice();
        vm.stack().pushBool(s1.sameData(s2));
    });
    Vm::registerHandler(Opcode::SDPFX, slicePredicate<isPrefix, false, false>);
    Vm::registerHandler(Opcode::SDPFXREV, slicePredicate<isPrefix, true, false>);
    Vm::registerHandler(Opcode::SDPPFX, slicePredicate<isPrefix, false, true>);
    Vm::registerHandler(Opcode::SDPPFXREV, slicePredicate<isPrefix, true, true>);
    Vm::registerHandler(Opcode::SDSFX, slicePredicate<isSuffix, false, false>);
    Vm::registerHandler(Opcode::SDSFXREV, slicePredicate<isSuffix, true, false>);
    Vm::registerHandler(Opcode::SDPSFX, slicePredicate<isSuffix, false, true>);
    Vm::registerHandler(Opcode::SDPSFXREV, slicePredicate<isSuffix, true, true>);
    OP(SDCNTLEAD0) { (void)a; pushCount(vm, vm.stack().popSlice().leadingBits(false)); });
    OP(SDCNTLEAD1) { (void)a; pushCount(vm, vm.stack().popSlice().leadingBits(true)); });
    OP(SDCNTTRAIL0) { (void)a; pushCount(vm, vm.stack().popSlice().trailingBits(false)); });
    OP(SDCNTTRAIL1) { (void)a; pushCount(vm, vm.stack().popSlice().trailingBits(true)); });
}

} // namespace quelt::tvm
