// The division family: plain, multiply-then-divide and shift-then-divide,
// each with an optional added term, three rounding modes and a choice of
// quotient, remainder or both. The second opcode byte encodes the variant:
// its high nibble the operation, its low nibble the outputs (two bits) and
// the rounding (two bits).
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

enum Outputs : unsigned { AddBoth = 0, Quotient = 1, Remainder = 2, Both = 3 };

template <bool Quiet>
void divide(Vm &vm, const Args &a)
{
    const std::uint32_t start = a.info->start;
    const unsigned code = Quiet ? (start >> 8) & 0xFF : (start >> 16) & 0xFF;
    const unsigned op = code >> 4;
    const unsigned outputs = (code >> 2) & 3;
    const unsigned roundBits = code & 3;
    if (roundBits == 3) {
        vmThrow(ExitCode::InvalidOpcode);
    }
    const Rounding rounding = Rounding(roundBits);
    const bool add = outputs == AddBoth;
    Stack &s = vm.stack();

    // Pops the operands in reverse stack order and forms numerator and divisor.
    bool shiftDivisor = false;
    unsigned shift = 0;
    Int257 y, w, x, x2;
    bool bad = false;
    auto popShift = [&](bool fromStack) {
        if (fromStack) {
            shift = unsigned(s.popSmall(0, 256));
        } else {
            shift = unsigned(a.n[0]) + 1;
        }
    };
    IntWide numerator, divisor;
    // Every operand must be there before any is read.
    static constexpr unsigned kOperands[16] = {2, 0, 2, 1, 0, 0, 0, 0, 3, 0, 3, 2, 3, 2, 0, 0};
    s.need(kOperands[op] + (add ? 1 : 0));
    switch (op) {
    case 0x0: // x [w] y: (x + w) / y
        y = s.popIntArg<Quiet>();
        if (add) w = s.popIntArg<Quiet>();
        x = s.popIntArg<Quiet>();
        break;
    case 0x2: // x [w] z: (x + w) >> z
    case 0x3: // x [w]:   (x + w) >> (t + 1)
        popShift(op == 0x2);
        shiftDivisor = true;
        if (add) w = s.popIntArg<Quiet>();
        x = s.popIntArg<Quiet>();
        break;
    case 0x8: // x y [w] z: (x * y + w) / z
        y = s.popIntArg<Quiet>();
        if (add) w = s.popIntArg<Quiet>();
        x2 = s.popIntArg<Quiet>();
        x = s.popIntArg<Quiet>();
        break;
    case 0xA: // x y [w] z: (x * y + w) >> z
    case 0xB: // x y [w]:   (x * y + w) >> (t + 1)
        popShift(op == 0xA);
        shiftDivisor = true;
        if (add) w = s.popIntArg<Quiet>();
        x2 = s.popIntArg<Quiet>();
        x = s.popIntArg<Quiet>();
        break;
    case 0xC: { // x [w] z y: (x << y + w) / z
        // The shift is read as the low 32 bits of its 64-bit value, and one
        // that is NaN or wider than 64 bits counts as 0: what the network does.
        const Int257 bits = s.popIntArg<Quiet>();
        const std::int64_t wide = !bits.isNan() && bits.fitsInt64() ? bits.toInt64() : 0;
        const auto low = std::int32_t(std::uint32_t(std::uint64_t(wide)));
        if (low < 0 || low > 256) {
            vmThrow(ExitCode::RangeCheck);
        }
        shift = unsigned(low);
        y = s.popIntArg<Quiet>();
        if (add) w = s.popIntArg<Quiet>();
        x = s.popIntArg<Quiet>();
        break;
    }
    case 0xD: // x [w] z:   (x << (t + 1) + w) / z
        popShift(false);
        y = s.popIntArg<Quiet>();
        if (add) w = s.popIntArg<Quiet>();
        x = s.popIntArg<Quiet>();
        break;
    default:
        vmThrow(ExitCode::InvalidOpcode);
    }
    const bool wantQ = outputs != Remainder;
    const bool wantR = outputs != Quotient;
    const bool nanAsNumber = readsNanAsNumber(vm.globalVersion());
    if (nanAsNumber && shiftDivisor && (x.isNan() || x2.isNan() || w.isNan())) {
        // A product or sum with NaN stays NaN; the shift then reads it as
        // the network did, and the remainder stays NaN.
        if (wantQ) s.pushIntResult<Quiet>(nanShiftedRight(shift, rounding));
        if (wantR) s.pushIntResult<Quiet>(Int257::nan());
        return;
    }
    if (nanAsNumber && (op == 0xC || op == 0xD) && x.isNan()) {
        x = nanShiftedLeft(shift);
    }
    bad = x.isNan() || x2.isNan() || w.isNan() || y.isNan();
    if (!bad) {
        numerator = IntWide(x);
        if (op == 0x8 || op == 0xA || op == 0xB) {
            numerator = numerator * IntWide(x2);
        }
        if (op == 0xC || op == 0xD) {
            numerator = numerator.shiftLeft(shift);
        }
        if (add) {
            numerator = numerator + IntWide(w);
        }
        divisor = shiftDivisor ? IntWide::pow2(shift) : IntWide(y);
        bad = divisor.isZero();
    }
    if (bad) {
        if (!Quiet) {
            vmThrow(ExitCode::IntegerOverflow);
        }
        if (wantQ) s.pushIntQuiet(Int257::nan());
        if (wantR) s.pushIntQuiet(Int257::nan());
        return;
    }
    IntWide q, r;
    IntWide::divide(numerator, divisor, rounding, q, r);
    if (wantQ) {
        s.pushIntResult<Quiet>(q.toInt257());
    }
    if (wantR) {
        s.pushIntResult<Quiet>(r.toInt257());
    }
}

} // namespace

void registerDivOps()
{
    for (const OpcodeInfo &info : kOpcodeTable) {
        const std::uint32_t top = info.start >> 24;
        const std::uint32_t second = (info.start >> 16) & 0xFF;
        if (top == 0xA9 && info.prefixBits >= 16) {
            Vm::registerHandler(info.opcode, divide<false>);
        } else if (top == 0xB7 && second == 0xA9 && info.prefixBits >= 24) {
            Vm::registerHandler(info.opcode, divide<true>);
        }
    }
}

} // namespace quelt::tvm
