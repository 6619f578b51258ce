// Slices: opening cells, loading integers, references and sub-slices,
// cutting and checking, and cell metadata (depth, level, hashes).
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

// The start of every load from a slice: when `ok` is false (too few bits,
// a prefix that does not match) the plain form fails with a cell underflow
// and the quiet form leaves the slice (unless it only preloads) and 0.
template <bool Preload, bool Quiet>
bool canLoad(Stack &s, const Slice &cs, bool ok)
{
    if (ok) {
        return true;
    }
    if (!Quiet) {
        vmThrow(ExitCode::CellUnderflow);
    }
    if (!Preload) {
        s.push(Value(cs));
    }
    s.push(Value(std::int64_t(0)));
    return false;
}

// The end of a load that succeeded: the rest of the slice (unless it only
// preloads) and, for the quiet form, -1.
template <bool Preload, bool Quiet>
void finishLoad(Stack &s, Slice &cs, unsigned bits)
{
    if (!Preload) {
        cs.skip(bits);
        s.push(Value(cs));
    }
    if (Quiet) {
        s.push(Value(std::int64_t(-1)));
    }
}

// LDI/LDU/PLDI/PLDU and their variable and quiet forms.
template <bool Var, bool Unsigned, bool Preload, bool Quiet>
void loadInt(Vm &vm, const Args &a)
{
    Stack &s = vm.stack();
    const unsigned bits = Var ? unsigned(s.popSmall(0, Unsigned ? 256 : 257)) : unsigned(a.n[0]) + 1;
    Slice cs = s.popSlice();
    if (!canLoad<Preload, Quiet>(s, cs, cs.bits() >= bits)) {
        return;
    }
    s.push(Value(cs.peekInt(bits, !Unsigned)));
    finishLoad<Preload, Quiet>(s, cs, bits);
}

// LDSLICE/PLDSLICE and their variable and quiet forms.
template <bool Var, bool Preload, bool Quiet>
void loadSlice(Vm &vm, const Args &a)
{
    Stack &s = vm.stack();
    const unsigned bits = Var ? unsigned(s.popSmall(0, 1023)) : unsigned(a.n[0]) + 1;
    Slice cs = s.popSlice();
    if (!canLoad<Preload, Quiet>(s, cs, cs.bits() >= bits)) {
        return;
    }
    s.push(Value(cs.prefix(bits, 0)));
    finishLoad<Preload, Quiet>(s, cs, bits);
}

template <unsigned Bytes, bool Unsigned, bool Preload, bool Quiet>
void loadLittleEndian(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    Slice cs = s.popSlice();
    if (!canLoad<Preload, Quiet>(s, cs, cs.bits() >= Bytes * 8)) {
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
    finishLoad<Preload, Quiet>(s, cs, Bytes * 8);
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
    if (!canLoad<false, Quiet>(s, cs, ok)) {
        return;
    }
    finishLoad<false, Quiet>(s, cs, prefix.bits());
}

// A bit count then a reference count, as SCUTFIRST and its kin take them
// (the references on top).
struct Lengths {
    unsigned bits = 0;
    unsigned refs = 0;
};

Lengths popLengths(Stack &s)
{
    const auto r = unsigned(s.popSmall(0, 4));
    const auto l = unsigned(s.popSmall(0, 1023));
    return {l, r};
}

// SCHKBITS/SCHKREFS/SCHKBITREFS and their quiet forms.
template <bool Bits, bool Refs, bool Quiet>
void checkSize(Vm &vm, const Args &)
{
    Stack &st = vm.stack();
    Lengths need;
    if (Bits && Refs) {
        need = popLengths(st);
    } else if (Refs) {
        // Alone, the reference count may be as large as a bit count.
        need.refs = unsigned(st.popSmall(0, 1023));
    } else {
        need.bits = unsigned(st.popSmall(0, 1023));
    }
    const Slice s = st.popSlice();
    const bool ok = s.bits() >= need.bits && s.refs() >= need.refs;
    if (Quiet) {
        st.pushBool(ok);
    } else if (!ok) {
        vmThrow(ExitCode::CellUnderflow);
    }
}

// SPLIT and SPLITQ.
template <bool Quiet>
void split(Vm &vm, const Args &)
{
    Stack &st = vm.stack();
    const Lengths n = popLengths(st);
    Slice s = st.popSlice();
    if (Quiet && !canLoad<false, true>(st, s, n.bits <= s.bits() && n.refs <= s.refs())) {
        return;
    }
    const Slice head = s.prefix(n.bits, n.refs);
    s.skip(n.bits, n.refs);
    st.push(Value(head));
    st.push(Value(s));
    if (Quiet) {
        st.push(Value(std::int64_t(-1)));
    }
}

// PLDREFVAR and PLDREFIDX.
template <bool Var>
void preloadRef(Vm &vm, const Args &a)
{
    const auto n = Var ? unsigned(vm.stack().popSmall(0, 3)) : unsigned(a.n[0]);
    const Slice s = vm.stack().popSlice();
    if (n >= s.refs()) {
        vmThrow(ExitCode::CellUnderflow);
    }
    vm.stack().push(Value(s.ref(n)));
}

// LDZEROES, LDONES and LDSAME (`Bit` -1: the bit comes from the stack).
template <int Bit>
void loadSame(Vm &vm, const Args &)
{
    const bool x = Bit < 0 ? vm.stack().popSmall(0, 1) != 0 : Bit != 0;
    Slice s = vm.stack().popSlice();
    const unsigned n = s.leadingBits(x);
    s.skip(n);
    vm.stack().push(Value(std::int64_t(n)));
    vm.stack().push(Value(s));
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
        const auto [l, r] = popLengths(vm.stack());
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(s.prefix(l, r)));
    });
    OP(SSKIPFIRST) {
        (void)a;
        const auto [l, r] = popLengths(vm.stack());
        Slice s = vm.stack().popSlice();
        s.skip(l, r);
        vm.stack().push(Value(s));
    });
    OP(SCUTLAST) {
        (void)a;
        const auto [l, r] = popLengths(vm.stack());
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(s.suffix(l, r)));
    });
    OP(SSKIPLAST) {
        (void)a;
        const auto [l, r] = popLengths(vm.stack());
        const Slice s = vm.stack().popSlice();
        if (l > s.bits() || r > s.refs()) {
            vmThrow(ExitCode::CellUnderflow);
        }
        vm.stack().push(Value(s.prefix(s.bits() - l, s.refs() - r)));
    });
    OP(SUBSLICE) {
        (void)a;
        const Lengths take = popLengths(vm.stack());
        const Lengths skip = popLengths(vm.stack());
        Slice s = vm.stack().popSlice();
        s.skip(skip.bits, skip.refs);
        vm.stack().push(Value(s.prefix(take.bits, take.refs)));
    });
    REG(SPLIT, split<false>);
    REG(SPLITQ, split<true>);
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
    REG(SCHKBITS, (checkSize<true, false, false>));
    REG(SCHKREFS, (checkSize<false, true, false>));
    REG(SCHKBITREFS, (checkSize<true, true, false>));
    REG(SCHKBITSQ, (checkSize<true, false, true>));
    REG(SCHKREFSQ, (checkSize<false, true, true>));
    REG(SCHKBITREFSQ, (checkSize<true, true, true>));
    REG(PLDREFVAR, preloadRef<true>);
    REG(PLDREFIDX, preloadRef<false>);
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
    REG(LDZEROES, loadSame<0>);
    REG(LDONES, loadSame<1>);
    REG(LDSAME, loadSame<-1>);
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
