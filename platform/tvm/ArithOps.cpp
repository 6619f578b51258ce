// Integer arithmetic, shifts and bitwise logic, with their quiet forms:
// a quiet form yields NaN where the ordinary one raises an integer overflow.
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

template <bool Quiet, typename F>
void binary(Vm &vm, F f)
{
    Stack &s = vm.stack();
    const Int257 y = s.popIntArg<Quiet>();
    const Int257 x = s.popIntArg<Quiet>();
    s.pushIntResult<Quiet>(f(x, y));
}

template <bool Quiet, typename F>
void unary(Vm &vm, F f)
{
    Stack &s = vm.stack();
    const Int257 x = s.popIntArg<Quiet>();
    s.pushIntResult<Quiet>(f(x));
}

Int257 shiftRight(const Int257 &x, unsigned n, bool nanAsNumber)
{
    if (x.isNan() && nanAsNumber) {
        return nanShiftedRight(n, Rounding::Floor);
    }
    return x.shiftRight(n);
}

Int257 fitsSigned(const Int257 &x, unsigned bits)
{
    return x.fitsSigned(bits) ? x : Int257::nan();
}

Int257 fitsUnsigned(const Int257 &x, unsigned bits)
{
    return x.fitsUnsigned(bits) ? x : Int257::nan();
}

Int257 shiftLeft(const Int257 &x, unsigned n, bool nanAsNumber)
{
    if (x.isNan()) {
        return nanAsNumber ? nanShiftedLeft(n) : x;
    }
    if (x.isZero()) {
        return x;
    }
    if (n > 256) {
        return Int257::nan();
    }
    return x.shiftLeft(n);
}

template <bool Quiet>
void registerCommon(Opcode add, Opcode sub, Opcode subr, Opcode negate, Opcode inc, Opcode dec, Opcode mul,
                    Opcode lshift, Opcode rshift, Opcode lshiftVar, Opcode rshiftVar, Opcode pow2, Opcode andOp,
                    Opcode orOp, Opcode xorOp, Opcode notOp, Opcode fits, Opcode ufits, Opcode fitsx, Opcode ufitsx)
{
    Vm::registerHandler(add, [](Vm &vm, const Args &) { binary<Quiet>(vm, [](auto x, auto y) { return x + y; }); });
    Vm::registerHandler(sub, [](Vm &vm, const Args &) { binary<Quiet>(vm, [](auto x, auto y) { return x - y; }); });
    Vm::registerHandler(subr, [](Vm &vm, const Args &) { binary<Quiet>(vm, [](auto x, auto y) { return y - x; }); });
    Vm::registerHandler(negate, [](Vm &vm, const Args &) { unary<Quiet>(vm, [](auto x) { return -x; }); });
    Vm::registerHandler(inc, [](Vm &vm, const Args &) { unary<Quiet>(vm, [](auto x) { return x + Int257(1); }); });
    Vm::registerHandler(dec, [](Vm &vm, const Args &) { unary<Quiet>(vm, [](auto x) { return x - Int257(1); }); });
    Vm::registerHandler(mul, [](Vm &vm, const Args &) { binary<Quiet>(vm, [](auto x, auto y) { return x * y; }); });
    Vm::registerHandler(lshift, [](Vm &vm, const Args &a) {
        const unsigned n = unsigned(a.n[0]) + 1;
        const bool legacy = readsNanAsNumber(vm.globalVersion());
        unary<Quiet>(vm, [n, legacy](auto x) { return shiftLeft(x, n, legacy); });
    });
    Vm::registerHandler(rshift, [](Vm &vm, const Args &a) {
        const unsigned n = unsigned(a.n[0]) + 1;
        const bool legacy = readsNanAsNumber(vm.globalVersion());
        unary<Quiet>(vm, [n, legacy](auto x) { return shiftRight(x, n, legacy); });
    });
    Vm::registerHandler(lshiftVar, [](Vm &vm, const Args &) {
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        const bool legacy = readsNanAsNumber(vm.globalVersion());
        unary<Quiet>(vm, [n, legacy](auto x) { return shiftLeft(x, n, legacy); });
    });
    Vm::registerHandler(rshiftVar, [](Vm &vm, const Args &) {
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        const bool legacy = readsNanAsNumber(vm.globalVersion());
        unary<Quiet>(vm, [n, legacy](auto x) { return shiftRight(x, n, legacy); });
    });
    Vm::registerHandler(pow2, [](Vm &vm, const Args &) {
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        vm.stack().pushIntResult<Quiet>(n > 255 ? Int257::nan() : Int257::pow2(n));
    });
    // Before global version 13 a NaN met a zero in AND (and all ones in OR)
    // as a number would: the answer is that zero (or all ones).
    Vm::registerHandler(andOp, [](Vm &vm, const Args &) {
        const bool legacy = readsNanAsNumber(vm.globalVersion());
        binary<Quiet>(vm, [legacy](auto x, auto y) {
            if (legacy && (x.isNan() || y.isNan()) && (x.isZero() || y.isZero())) {
                return Int257(std::int64_t(0));
            }
            return x & y;
        });
    });
    Vm::registerHandler(orOp, [](Vm &vm, const Args &) {
        const bool legacy = readsNanAsNumber(vm.globalVersion());
        binary<Quiet>(vm, [legacy](auto x, auto y) {
            const Int257 allOnes(std::int64_t(-1));
            if (legacy && (x.isNan() || y.isNan()) && (x == allOnes || y == allOnes)) {
                return allOnes;
            }
            return x | y;
        });
    });
    Vm::registerHandler(xorOp, [](Vm &vm, const Args &) { binary<Quiet>(vm, [](auto x, auto y) { return x ^ y; }); });
    Vm::registerHandler(notOp, [](Vm &vm, const Args &) { unary<Quiet>(vm, [](auto x) { return ~x; }); });
    Vm::registerHandler(fits, [](Vm &vm, const Args &a) {
        const unsigned n = unsigned(a.n[0]) + 1;
        unary<Quiet>(vm, [n](auto x) { return fitsSigned(x, n); });
    });
    Vm::registerHandler(ufits, [](Vm &vm, const Args &a) {
        const unsigned n = unsigned(a.n[0]) + 1;
        unary<Quiet>(vm, [n](auto x) { return fitsUnsigned(x, n); });
    });
    Vm::registerHandler(fitsx, [](Vm &vm, const Args &) {
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        unary<Quiet>(vm, [n](auto x) { return fitsSigned(x, n); });
    });
    Vm::registerHandler(ufitsx, [](Vm &vm, const Args &) {
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        unary<Quiet>(vm, [n](auto x) { return fitsUnsigned(x, n); });
    });
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerArithOps()
{
    registerCommon<false>(Opcode::ADD, Opcode::SUB, Opcode::SUBR, Opcode::NEGATE, Opcode::INC, Opcode::DEC,
                          Opcode::MUL, Opcode::LSHIFT, Opcode::RSHIFT, Opcode::LSHIFT_VAR, Opcode::RSHIFT_VAR,
                          Opcode::POW2, Opcode::AND, Opcode::OR, Opcode::XOR, Opcode::NOT, Opcode::FITS,
                          Opcode::UFITS, Opcode::FITSX, Opcode::UFITSX);
    registerCommon<true>(Opcode::QADD, Opcode::QSUB, Opcode::QSUBR, Opcode::QNEGATE, Opcode::QINC, Opcode::QDEC,
                         Opcode::QMUL, Opcode::QLSHIFT, Opcode::QRSHIFT, Opcode::QLSHIFT_VAR, Opcode::QRSHIFT_VAR,
                         Opcode::QPOW2, Opcode::QAND, Opcode::QOR, Opcode::QXOR, Opcode::QNOT, Opcode::QFITS,
                         Opcode::QUFITS, Opcode::QFITSX, Opcode::QUFITSX);
    // Quiet forms of the rest: NaN in, NaN out.
    OP(QADDCONST) {
        const Int257 c(a.n[0]);
        unary<true>(vm, [c](auto x) { return x + c; });
    });
    OP(QMULCONST) {
        const Int257 c(a.n[0]);
        unary<true>(vm, [c](auto x) { return x * c; });
    });
    OP(QBITSIZE) {
        (void)a;
        const Int257 x = vm.stack().popInt();
        vm.stack().pushIntQuiet(x.isNan() ? x : Int257(std::int64_t(x.signedBitSize())));
    });
    OP(QUBITSIZE) {
        (void)a;
        const Int257 x = vm.stack().popInt();
        vm.stack().pushIntQuiet(x.isNan() || x.isNegative() ? Int257::nan() : Int257(std::int64_t(x.unsignedBitSize())));
    });
    OP(QMIN) {
        (void)a;
        binary<true>(vm, [](auto x, auto y) { return x.isNan() || y.isNan() ? Int257::nan() : (x.compare(y) <= 0 ? x : y); });
    });
    OP(QMAX) {
        (void)a;
        binary<true>(vm, [](auto x, auto y) { return x.isNan() || y.isNan() ? Int257::nan() : (x.compare(y) >= 0 ? x : y); });
    });
    OP(QMINMAX) {
        (void)a;
        Stack &s = vm.stack();
        const Int257 y = s.popInt();
        const Int257 x = s.popInt();
        if (x.isNan() || y.isNan()) {
            s.pushIntQuiet(Int257::nan());
            s.pushIntQuiet(Int257::nan());
        } else if (x.compare(y) <= 0) {
            s.pushIntQuiet(x);
            s.pushIntQuiet(y);
        } else {
            s.pushIntQuiet(y);
            s.pushIntQuiet(x);
        }
    });
    OP(QABS) {
        (void)a;
        unary<true>(vm, [](auto x) { return x.isNegative() ? -x : x; });
    });
    OP(ADDCONST) {
        const Int257 c(a.n[0]);
        unary<false>(vm, [c](auto x) { return x + c; });
    });
    OP(MULCONST) {
        const Int257 c(a.n[0]);
        unary<false>(vm, [c](auto x) { return x * c; });
    });
    OP(BITSIZE) {
        (void)a;
        const Int257 x = vm.stack().popInt();
        if (x.isNan()) {
            vmThrow(ExitCode::RangeCheck);
        }
        vm.stack().push(Value(std::int64_t(x.signedBitSize())));
    });
    OP(UBITSIZE) {
        (void)a;
        const Int257 x = vm.stack().popInt();
        if (x.isNan() || x.isNegative()) {
            vmThrow(ExitCode::RangeCheck);
        }
        vm.stack().push(Value(std::int64_t(x.unsignedBitSize())));
    });
    OP(MIN) {
        (void)a;
        binary<false>(vm, [](auto x, auto y) { return x.isNan() || y.isNan() ? Int257::nan() : (x.compare(y) <= 0 ? x : y); });
    });
    OP(MAX) {
        (void)a;
        binary<false>(vm, [](auto x, auto y) { return x.isNan() || y.isNan() ? Int257::nan() : (x.compare(y) >= 0 ? x : y); });
    });
    OP(MINMAX) {
        (void)a;
        Stack &s = vm.stack();
        const auto [x, y] = s.popIntPairFinite();
        if (x.compare(y) <= 0) {
            s.pushInt(x);
            s.pushInt(y);
        } else {
            s.pushInt(y);
            s.pushInt(x);
        }
    });
    OP(ABS) {
        (void)a;
        unary<false>(vm, [](auto x) { return x.isNegative() ? -x : x; });
    });
}

} // namespace quelt::tvm
