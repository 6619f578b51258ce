// Slices: opening cells, loading integers, references and sub-slices,
// cutting and checking, and cell metadata (depth, level, hashes).
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

// LDI/LDU/PLDI/PLDU and their variable and quiet forms.
template <bool Var, bool Unsigned, bool Preload, bool Quiet>
void loadInt(Vm &vm, const Args &a)
{
    Stack &s = vm.stack();
    const unsigned bits = Var ? unsigned(s.popSmall(0, Unsigned ? 256 : 257)) : unsigned(a.n[0]) + 1;
    Slice cs = s.popSlice();
    if (cs.bits() < bits) {
        if (!Quiet) {
            vmThrow(ExitCode::CellUnderflow);
        }
        if (!Preload) {
            s.push(Value(cs));
        }
        s.push(Value(std::int64_t(0)));
        return;
    }
    s.push(Value(cs.peekInt(bits, !Unsigned)));
    if (!Preload) {
        cs.skip(bits);
        s.push(Value(cs));
    }
    if (Quiet) {
        s.push(Value(std::int64_t(-1)));
    }
}

// LDSLICE/PLDSLICE and their variable and quiet forms.
template <bool Var, bool Preload, bool Quiet>
void loadSlice(Vm &vm, const Args &a)
{
    Stack &s = vm.stack();
    const unsigned bits = Var ? unsigned(s.popSmall(0, 1023)) : unsigned(a.n[0]) + 1;
    Slice cs = s.popSlice();
    if (cs.bits() < bits) {
        if (!Quiet) {
            vmThrow(ExitCode::CellUnderflow);
        }
        if (!Preload) {
            s.push(Value(cs));
        }
        s.push(Value(std::int64_t(0)));
        return;
    }
    s.push(Value(cs.prefix(bits, 0)));
    if (!Preload) {
        cs.skip(bits);
        s.push(Value(cs));
    }
    if (Quiet) {
        s.push(Value(std::int64_t(-1)));
    }
}

template <unsigned Bytes, bool Unsigned, bool Preload, bool Quiet>
void loadLittleEndian(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    Slice cs = s.popSlice();
    if (cs.bits() < Bytes * 8) {
        if (!Quiet) {
            vmThrow(ExitCode::CellUnderflow);
        }
        if (!Preload) {
            s.push(Value(cs));
        }
        s.push(Value(std::int64_t(0)));
        return;
    }
    std::uint64_t v = 0;
    for (unsigned i = 0; i < Bytes; ++i) {
        v |= cs.peekUint(8 * i, 8) << (8 * i);
    }
    if (Unsigned) {
        s.push(Value(Bytes == 8 ? Int257::fromUint64(v) : Int257(std::int64_t(v))));
    } else {
        const std::int64_t signedValue = Bytes == 8 ? std::int64_t(v) : std::int64_t(std::int32_t(std::uint32_t(v)));
        s.push(Value(signedValue));
    }
    if (!Preload) {
        cs.skip(Bytes * 8);
        s.push(Value(cs));
    }
    if (Quiet) {
        s.push(Value(std::int64_t(-1)));
    }
}

template <bool Quiet>
void beginsWith(Vm &vm, const Slice &prefix)
{
    Stack &s = vm.stack();
    Slice cs = s.popSlice();
    bool ok = prefix.bits() <= cs.bits();
    for (unsigned i = 0; ok && i < prefix.bits(); ++i) {
        ok = prefix.bit(i) == cs.bit(i);
    }
    if (!ok) {
        if (!Quiet) {
            vmThrow(ExitCode::CellUnderflow);
        }
        s.push(Value(cs));
        s.push(Value(std::int64_t(0)));
        return;
    }
    cs.skip(prefix.bits());
    s.push(Value(cs));
    if (Quiet) {
        s.push(Value(std::int64_t(-1)));
    }
}

template <bool Quiet>
void check(Vm &vm, bool ok)
{
    if (Quiet) {
        vm.stack().pushBool(ok);
    } else if (!ok) {
        vmThrow(ExitCode::CellUnderflow);
    }
}

std::int64_t sliceDepth(const Slice &s)
{
    std::int64_t depth = 0;
    for (unsigned i = 0; i < s.refs(); ++i) {
        depth = std::max<std::int64_t>(depth, std::int64_t(s.ref(i)->depth()) + 1);
    }
    return depth;
}

Int257 hashValue(const walletcore::CellHash &hash)
{
    return Int257::fromBits(hash, 256, false);
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)
#define REG(name, fn) Vm::registerHandler(Opcode::name, fn)

void registerSliceOps()
{
    OP(CTOS) {
        (void)a;
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(vm.loadCell(c)));
    });
    OP(ENDS) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        if (!s.empty()) {
            vmThrow(ExitCode::CellUnderflow);
        }
    });
    REG(LDI, (loadInt<false, false, false, false>));
    REG(LDU, (loadInt<false, true, false, false>));
    REG(LDIX, (loadInt<true, false, false, false>));
    REG(LDUX, (loadInt<true, true, false, false>));
    REG(PLDIX, (loadInt<true, false, true, false>));
    REG(PLDUX, (loadInt<true, true, true, false>));
    REG(LDIXQ, (loadInt<true, false, false, true>));
    REG(LDUXQ, (loadInt<true, true, false, true>));
    REG(PLDIXQ, (loadInt<true, false, true, true>));
    REG(PLDUXQ, (loadInt<true, true, true, true>));
    REG(LDI_ALT, (loadInt<false, false, false, false>));
    REG(LDU_ALT, (loadInt<false, true, false, false>));
    REG(PLDI, (loadInt<false, false, true, false>));
    REG(PLDU, (loadInt<false, true, true, false>));
    REG(LDIQ, (loadInt<false, false, false, true>));
    REG(LDUQ, (loadInt<false, true, false, true>));
    REG(PLDIQ, (loadInt<false, false, true, true>));
    REG(PLDUQ, (loadInt<false, true, true, true>));
    OP(LDREF) {
        (void)a;
        Slice s = vm.stack().popSlice();
        const CellRef c = s.fetchRef();
        vm.stack().push(Value(c));
        vm.stack().push(Value(s));
    });
    OP(LDREFRTOS) {
        (void)a;
        Slice s = vm.stack().popSlice();
        const CellRef c = s.fetchRef();
        vm.stack().push(Value(s));
        vm.stack().push(Value(vm.loadCell(c)));
    });
    REG(LDSLICE, (loadSlice<false, false, false>));
    REG(LDSLICE_ALT, (loadSlice<false, false, false>));
    REG(PLDSLICE, (loadSlice<false, true, false>));
    REG(LDSLICEQ, (loadSlice<false, false, true>));
    REG(PLDSLICEQ, (loadSlice<false, true, true>));
    REG(LDSLICEX, (loadSlice<true, false, false>));
    REG(PLDSLICEX, (loadSlice<true, true, false>));
    REG(LDSLICEXQ, (loadSlice<true, false, true>));
    REG(PLDSLICEXQ, (loadSlice<true, true, true>));
    OP(PLDUZ) {
        const unsigned bits = 32 * (unsigned(a.n[0]) + 1);
        const Slice s = vm.stack().popSlice();
        const unsigned have = std::min(bits, s.bits());
        // Missing bits read as zeros at the end.
        Int257 v = s.peekInt(have, false).shiftLeft(bits - have);
        if (have == 0) {
            v = Int257(0);
        }
        vm.stack().push(Value(s));
        vm.stack().push(Value(v));
    });
    OP(SDCUTFIRST) {
        (void)a;
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(s.prefix(l, 0)));
    });
    OP(SDSKIPFIRST) {
        (void)a;
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        Slice s = vm.stack().popSlice();
        s.skip(l);
        vm.stack().push(Value(s));
    });
    OP(SDCUTLAST) {
        (void)a;
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(s.suffix(l, 0)));
    });
    OP(SDSKIPLAST) {
        (void)a;
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        if (l > s.bits()) {
            vmThrow(ExitCode::CellUnderflow);
        }
        vm.stack().push(Value(s.prefix(s.bits() - l, s.refs())));
    });
    OP(SDSUBSTR) {
        (void)a;
        const auto len = unsigned(vm.stack().popSmall(0, 1023));
        const auto offset = unsigned(vm.stack().popSmall(0, 1023));
        Slice s = vm.stack().popSlice();
        s.skip(offset);
        vm.stack().push(Value(s.prefix(len, 0)));
    });
    OP(SDBEGINSX) {
        (void)a;
        const Slice prefix = vm.stack().popSlice();
        beginsWith<false>(vm, prefix);
    });
    OP(SDBEGINSXQ) {
        (void)a;
        const Slice prefix = vm.stack().popSlice();
        beginsWith<true>(vm, prefix);
    });
    OP(SDBEGINS) { beginsWith<false>(vm, a.slice); });
    OP(SDBEGINSQ) { beginsWith<true>(vm, a.slice); });
    OP(SCUTFIRST) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(s.prefix(l, r)));
    });
    OP(SSKIPFIRST) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        Slice s = vm.stack().popSlice();
        s.skip(l, r);
        vm.stack().push(Value(s));
    });
    OP(SCUTLAST) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(s.suffix(l, r)));
    });
    OP(SSKIPLAST) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        if (l > s.bits() || r > s.refs()) {
            vmThrow(ExitCode::CellUnderflow);
        }
        vm.stack().push(Value(s.prefix(s.bits() - l, s.refs() - r)));
    });
    OP(SUBSLICE) {
        (void)a;
        const auto r2 = unsigned(vm.stack().popSmall(0, 4));
        const auto l2 = unsigned(vm.stack().popSmall(0, 1023));
        const auto r1 = unsigned(vm.stack().popSmall(0, 4));
        const auto l1 = unsigned(vm.stack().popSmall(0, 1023));
        Slice s = vm.stack().popSlice();
        s.skip(l1, r1);
        vm.stack().push(Value(s.prefix(l2, r2)));
    });
    OP(SPLIT) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        Slice s = vm.stack().popSlice();
        const Slice head = s.prefix(l, r);
        s.skip(l, r);
        vm.stack().push(Value(head));
        vm.stack().push(Value(s));
    });
    OP(SPLITQ) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        Slice s = vm.stack().popSlice();
        if (l > s.bits() || r > s.refs()) {
            vm.stack().push(Value(s));
            vm.stack().push(Value(std::int64_t(0)));
            return;
        }
        const Slice head = s.prefix(l, r);
        s.skip(l, r);
        vm.stack().push(Value(head));
        vm.stack().push(Value(s));
        vm.stack().push(Value(std::int64_t(-1)));
    });
    OP(XCTOS) {
        (void)a;
        const CellRef c = vm.stack().popCell();
        vm.chargeCellLoad(c);
        vm.stack().push(Value(Slice(c)));
        vm.stack().pushBool(c->isExotic());
    });
    OP(XLOAD) {
        (void)a;
        const CellRef c = vm.stack().popCell();
        vm.chargeCellLoad(c);
        if (c->isExotic()) {
            // Library cells would need the network's libraries; other
            // exotic cells have no ordinary content to load.
            vmThrow(ExitCode::CellUnderflow);
        }
        vm.stack().push(Value(c));
    });
    OP(XLOADQ) {
        (void)a;
        const CellRef c = vm.stack().popCell();
        vm.chargeCellLoad(c);
        if (c->isExotic()) {
            vm.stack().push(Value(c));
            vm.stack().push(Value(std::int64_t(0)));
            return;
        }
        vm.stack().push(Value(c));
        vm.stack().push(Value(std::int64_t(-1)));
    });
    OP(SCHKBITS) {
        (void)a;
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        check<false>(vm, s.bits() >= l);
    });
    OP(SCHKREFS) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const Slice s = vm.stack().popSlice();
        check<false>(vm, s.refs() >= r);
    });
    OP(SCHKBITREFS) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        check<false>(vm, s.bits() >= l && s.refs() >= r);
    });
    OP(SCHKBITSQ) {
        (void)a;
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        check<true>(vm, s.bits() >= l);
    });
    OP(SCHKREFSQ) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const Slice s = vm.stack().popSlice();
        check<true>(vm, s.refs() >= r);
    });
    OP(SCHKBITREFSQ) {
        (void)a;
        const auto r = unsigned(vm.stack().popSmall(0, 4));
        const auto l = unsigned(vm.stack().popSmall(0, 1023));
        const Slice s = vm.stack().popSlice();
        check<true>(vm, s.bits() >= l && s.refs() >= r);
    });
    OP(PLDREFVAR) {
        (void)a;
        const auto n = unsigned(vm.stack().popSmall(0, 3));
        const Slice s = vm.stack().popSlice();
        if (n >= s.refs()) {
            vmThrow(ExitCode::CellUnderflow);
        }
        vm.stack().push(Value(s.ref(n)));
    });
    OP(PLDREFIDX) {
        const auto n = unsigned(a.n[0]);
        const Slice s = vm.stack().popSlice();
        if (n >= s.refs()) {
            vmThrow(ExitCode::CellUnderflow);
        }
        vm.stack().push(Value(s.ref(n)));
    });
    OP(SBITS) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(std::int64_t(s.bits())));
    });
    OP(SREFS) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(std::int64_t(s.refs())));
    });
    OP(SBITREFS) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(std::int64_t(s.bits())));
        vm.stack().push(Value(std::int64_t(s.refs())));
    });
    REG(LDILE4, (loadLittleEndian<4, false, false, false>));
    REG(LDULE4, (loadLittleEndian<4, true, false, false>));
    REG(LDILE8, (loadLittleEndian<8, false, false, false>));
    REG(LDULE8, (loadLittleEndian<8, true, false, false>));
    REG(PLDILE4, (loadLittleEndian<4, false, true, false>));
    REG(PLDULE4, (loadLittleEndian<4, true, true, false>));
    REG(PLDILE8, (loadLittleEndian<8, false, true, false>));
    REG(PLDULE8, (loadLittleEndian<8, true, true, false>));
    REG(LDILE4Q, (loadLittleEndian<4, false, false, true>));
    REG(LDULE4Q, (loadLittleEndian<4, true, false, true>));
    REG(LDILE8Q, (loadLittleEndian<8, false, false, true>));
    REG(LDULE8Q, (loadLittleEndian<8, true, false, true>));
    REG(PLDILE4Q, (loadLittleEndian<4, false, true, true>));
    REG(PLDULE4Q, (loadLittleEndian<4, true, true, true>));
    REG(PLDILE8Q, (loadLittleEndian<8, false, true, true>));
    REG(PLDULE8Q, (loadLittleEndian<8, true, true, true>));
    OP(LDZEROES) {
        (void)a;
        Slice s = vm.stack().popSlice();
        const unsigned n = s.leadingBits(false);
        s.skip(n);
        vm.stack().push(Value(std::int64_t(n)));
        vm.stack().push(Value(s));
    });
    OP(LDONES) {
        (void)a;
        Slice s = vm.stack().popSlice();
        const unsigned n = s.leadingBits(true);
        s.skip(n);
        vm.stack().push(Value(std::int64_t(n)));
        vm.stack().push(Value(s));
    });
    OP(LDSAME) {
        (void)a;
        const bool x = vm.stack().popSmall(0, 1) != 0;
        Slice s = vm.stack().popSlice();
        const unsigned n = s.leadingBits(x);
        s.skip(n);
        vm.stack().push(Value(std::int64_t(n)));
        vm.stack().push(Value(s));
    });
    OP(SDEPTH) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(sliceDepth(s)));
    });
    OP(CDEPTH) {
        (void)a;
        const CellRef c = vm.stack().popMaybeCell();
        vm.stack().push(Value(std::int64_t(c ? c->depth() : 0)));
    });
    OP(CLEVEL) {
        (void)a;
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(std::int64_t(c->level())));
    });
    OP(CLEVELMASK) {
        (void)a;
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(std::int64_t(c->levelMask())));
    });
    OP(CHASHI) {
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(hashValue(c->hash(unsigned(a.n[0])))));
    });
    OP(CDEPTHI) {
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(std::int64_t(c->depth(unsigned(a.n[0])))));
    });
    OP(CHASHIX) {
        (void)a;
        const auto i = unsigned(vm.stack().popSmall(0, 3));
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(hashValue(c->hash(i))));
    });
    OP(CDEPTHIX) {
        (void)a;
        const auto i = unsigned(vm.stack().popSmall(0, 3));
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(std::int64_t(c->depth(i))));
    });
}

} // namespace quelt::tvm
