// Fee instructions: gas, forwarding and storage fees computed from the
// prices in the unpacked configuration of the context tuple (c7 parameter
// 14: storage prices, global id, masterchain and basechain gas prices,
// masterchain and basechain forwarding prices, size limits), and the
// previous-blocks and precompiled-gas parameters.
#include "Families.h"
#include "Vm.h"

#include <set>

namespace quelt::tvm {

namespace {

const Tuple &params(Vm &vm)
{
    const Tuple &c7 = *vm.c7;
    if (c7.empty() || !c7[0].isTuple()) {
        vmThrow(ExitCode::TypeCheck);
    }
    return *c7[0].asTuple();
}

Value param(Vm &vm, std::size_t index)
{
    const Tuple &p = params(vm);
    if (index >= p.size()) {
        vmThrow(ExitCode::RangeCheck);
    }
    return p[index];
}

Slice unpackedConfig(Vm &vm, std::size_t index)
{
    const Value unpacked = param(vm, 14);
    if (!unpacked.isTuple()) {
        vmThrow(ExitCode::TypeCheck);
    }
    const Tuple &t = *unpacked.asTuple();
    if (index >= t.size() || t[index].type() != Value::Type::Slice) {
        vmThrow(ExitCode::TypeCheck);
    }
    return t[index].asSlice();
}

// Divides by 2^16, rounding up, as the network prices are fixed-point.
Int257 ceilShift16(const IntWide &x)
{
    IntWide q, r;
    IntWide::divide(x, IntWide::pow2(16), Rounding::Ceil, q, r);
    return q.toInt257();
}

IntWide wide(std::uint64_t v)
{
    return IntWide(Int257::fromUint64(v));
}

struct GasPrices {
    std::uint64_t flatLimit = 0;
    std::uint64_t flatPrice = 0;
    std::uint64_t price = 0;
};

GasPrices gasPrices(Vm &vm, bool masterchain)
{
    Slice s = unpackedConfig(vm, masterchain ? 2 : 3);
    GasPrices p;
    std::uint64_t tag = s.fetchUint(8);
    if (tag == 0xd1) {
        p.flatLimit = s.fetchUint(64);
        p.flatPrice = s.fetchUint(64);
        tag = s.fetchUint(8);
    }
    if (tag != 0xde && tag != 0xdd) {
        vmThrow(ExitCode::CellUnderflow);
    }
    p.price = s.fetchUint(64);
    return p;
}

struct ForwardPrices {
    std::uint64_t lump = 0;
    std::uint64_t bit = 0;
    std::uint64_t cell = 0;
    std::uint64_t firstFrac = 0;
};

ForwardPrices forwardPrices(Vm &vm, bool masterchain)
{
    Slice s = unpackedConfig(vm, masterchain ? 4 : 5);
    if (s.fetchUint(8) != 0xea) {
        vmThrow(ExitCode::CellUnderflow);
    }
    ForwardPrices p;
    p.lump = s.fetchUint(64);
    p.bit = s.fetchUint(64);
    p.cell = s.fetchUint(64);
    s.fetchUint(32); // ihr price factor
    p.firstFrac = s.fetchUint(16);
    return p;
}

Int257 popNonNegative(Stack &s)
{
    const Int257 x = s.popIntFinite();
    if (x.isNegative() || !x.fitsUnsigned(64)) {
        vmThrow(ExitCode::RangeCheck);
    }
    return x;
}

void gasFee(Vm &vm, bool simple)
{
    const bool mc = vm.stack().popBool();
    const Int257 gas = popNonNegative(vm.stack());
    const GasPrices p = gasPrices(vm, mc);
    if (simple) {
        vm.stack().push(Value(ceilShift16(IntWide(gas) * wide(p.price))));
        return;
    }
    const std::uint64_t used = gas.limb(0);
    if (used <= p.flatLimit) {
        vm.stack().push(Value(Int257::fromUint64(p.flatPrice)));
        return;
    }
    const Int257 extra = ceilShift16(wide(used - p.flatLimit) * wide(p.price));
    vm.stack().push(Value(Int257::fromUint64(p.flatPrice) + extra));
}

void forwardFee(Vm &vm, bool simple)
{
    const bool mc = vm.stack().popBool();
    const Int257 bits = popNonNegative(vm.stack());
    const Int257 cells = popNonNegative(vm.stack());
    const ForwardPrices p = forwardPrices(vm, mc);
    const Int257 variable = ceilShift16(IntWide(bits) * wide(p.bit) + IntWide(cells) * wide(p.cell));
    vm.stack().push(Value(simple ? variable : Int257::fromUint64(p.lump) + variable));
}

// Distinct cells and their bits under the root of a message (the root
// itself not counted), each charged as a load.
std::pair<std::int64_t, std::int64_t> messageSize(Vm &vm, const CellRef &root)
{
    std::set<walletcore::CellHash> seen;
    std::vector<CellRef> work(root->refs().begin(), root->refs().end());
    std::int64_t cells = 0, bits = 0;
    while (!work.empty()) {
        CellRef cell = std::move(work.back());
        work.pop_back();
        if (!seen.insert(cell->hash()).second) {
            continue;
        }
        vm.chargeCellLoad(cell);
        ++cells;
        bits += cell->bitLength();
        for (const CellRef &r : cell->refs()) {
            work.push_back(r);
        }
    }
    return {cells, bits};
}

// Whether a message goes to (or, leaving the network, comes from) the masterchain.
bool toMasterchain(Vm &vm, const CellRef &message)
{
    Slice s(message);
    auto workchainAt = [&](unsigned at) -> std::optional<std::int64_t> {
        if (s.bits() < at + 11 || s.peekUint(at, 2) != 2 || s.peekUint(at + 2, 1) != 0) {
            return std::nullopt;
        }
        return std::int64_t(std::int8_t(std::uint8_t(s.peekUint(at + 3, 8))));
    };
    if (s.bits() >= 1 && !s.bit(0)) {
        // int_msg_info: three flags, then the source (usually empty) and the destination.
        unsigned at = 4;
        if (s.bits() >= at + 2 && s.peekUint(at, 2) == 0) {
            at += 2;
        } else if (s.bits() >= at + 267) {
            at += 267;
        }
        if (const auto wc = workchainAt(at)) {
            return *wc == -1;
        }
        return false;
    }
    const Value me = param(vm, 8);
    if (me.type() == Value::Type::Slice && me.asSlice().bits() >= 11) {
        return std::int8_t(std::uint8_t(me.asSlice().peekUint(3, 8))) == -1;
    }
    return false;
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerFeeOps()
{
    OP(GETGASFEE) { (void)a; gasFee(vm, false); });
    OP(GETGASFEESIMPLE) { (void)a; gasFee(vm, true); });
    OP(GETFORWARDFEE) { (void)a; forwardFee(vm, false); });
    OP(GETFORWARDFEESIMPLE) { (void)a; forwardFee(vm, true); });
    OP(GETORIGINALFWDFEE) {
        (void)a;
        const bool mc = vm.stack().popBool();
        const Int257 fee = popNonNegative(vm.stack());
        const ForwardPrices p = forwardPrices(vm, mc);
        IntWide q, r;
        IntWide::divide(IntWide(fee).shiftLeft(16), wide((1u << 16) - p.firstFrac), Rounding::Floor, q, r);
        vm.stack().push(Value(q.toInt257()));
    });
    OP(GETSTORAGEFEE) {
        (void)a;
        const bool mc = vm.stack().popBool();
        const Int257 seconds = popNonNegative(vm.stack());
        const Int257 bits = popNonNegative(vm.stack());
        const Int257 cells = popNonNegative(vm.stack());
        const Value prices = [&] {
            const Value unpacked = param(vm, 14);
            if (!unpacked.isTuple() || unpacked.asTuple()->empty()) vmThrow(ExitCode::TypeCheck);
            return (*unpacked.asTuple())[0];
        }();
        if (prices.isNull()) {
            vm.stack().push(Value(Int257(0)));
            return;
        }
        if (prices.type() != Value::Type::Slice) vmThrow(ExitCode::TypeCheck);
        Slice s = prices.asSlice();
        if (s.fetchUint(8) != 0xcc) vmThrow(ExitCode::CellUnderflow);
        s.fetchUint(32); // valid since
        const std::uint64_t bitPrice = s.fetchUint(64), cellPrice = s.fetchUint(64);
        const std::uint64_t mcBitPrice = s.fetchUint(64), mcCellPrice = s.fetchUint(64);
        const IntWide perSecond =
            IntWide(bits) * wide(mc ? mcBitPrice : bitPrice) + IntWide(cells) * wide(mc ? mcCellPrice : cellPrice);
        vm.stack().push(Value(ceilShift16(perSecond * IntWide(seconds))));
    });
    OP(SENDMSG) {
        (void)a;
        const auto mode = vm.stack().popSmall(0, 2047);
        const CellRef message = vm.stack().popCell();
        // The message is opened to be read and again to be measured.
        vm.chargeCellLoad(message);
        vm.chargeCellLoad(message);
        const bool mc = toMasterchain(vm, message);
        const auto [cells, bits] = messageSize(vm, message);
        const ForwardPrices p = forwardPrices(vm, mc);
        const Int257 fee = Int257::fromUint64(p.lump) +
                           ceilShift16(IntWide(Int257(bits)) * wide(p.bit) + IntWide(Int257(cells)) * wide(p.cell));
        if (!(mode & 1024)) {
            Builder b;
            b.storeRef(vm.c5);
            b.storeUint(0x0ec3c86d, 32);
            b.storeUint(std::uint64_t(mode & 0xff), 8);
            b.storeRef(message);
            vm.c5 = vm.finalize(b);
        }
        vm.stack().push(Value(fee));
    });
    OP(GETPRECOMPILEDGAS) {
        (void)a;
        vm.stack().push(param(vm, 16));
    });
    auto prevBlocks = [](Vm &vm, std::size_t index) {
        const Value info = param(vm, 13);
        if (!info.isTuple()) vmThrow(ExitCode::TypeCheck);
        const Tuple &t = *info.asTuple();
        if (index >= t.size()) vmThrow(ExitCode::RangeCheck);
        vm.stack().push(t[index]);
    };
    static const auto prev = prevBlocks;
    OP(PREVMCBLOCKS) { (void)a; prev(vm, 0); });
    OP(PREVKEYBLOCK) { (void)a; prev(vm, 1); });
    OP(PREVMCBLOCKS_100) { (void)a; prev(vm, 2); });
}

} // namespace quelt::tvm
