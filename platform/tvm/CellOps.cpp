// Builders: creating them, storing integers, slices, builders and
// references, sealing them into cells, and asking for their size.
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

// A builder that the caller may change: shared ones are copied first.
Builder &mutableBuilder(BuilderRef &ref)
{
    if (ref.use_count() != 1) {
        ref = std::make_shared<Builder>(*ref);
    }
    return const_cast<Builder &>(*ref);
}

void pushBuilder(Stack &s, BuilderRef ref)
{
    s.push(Value(std::move(ref)));
}

// STI/STU and their variants. `Var`: the width comes from the stack;
// `Rev`: the builder is under the integer; `Quiet`: failures return a flag.
template <bool Var, bool Unsigned, bool Rev, bool Quiet>
void storeInt(Vm &vm, const Args &a)
{
    Stack &s = vm.stack();
    const unsigned bits = Var ? unsigned(s.popSmall(0, Unsigned ? 256 : 257)) : unsigned(a.n[0]) + 1;
    Value xv, bv;
    if (Rev) {
        xv = s.pop();
        bv = s.pop();
    } else {
        bv = s.pop();
        xv = s.pop();
    }
    if (bv.type() != Value::Type::Builder || xv.type() != Value::Type::Int) {
        vmThrow(ExitCode::TypeCheck);
    }
    BuilderRef b = std::move(bv).asBuilder();
    const Int257 x = xv.asInt();
    auto fail = [&](int flag, ExitCode code) {
        if (!Quiet) {
            vmThrow(code);
        }
        if (Rev) {
            s.push(Value(b));
            s.push(Value(x));
        } else {
            s.push(Value(x));
            s.push(Value(b));
        }
        s.push(Value(std::int64_t(flag)));
    };
    if (!b->canStore(bits)) {
        fail(-1, ExitCode::CellOverflow);
        return;
    }
    if (!(Unsigned ? x.fitsUnsigned(bits) : x.fitsSigned(bits))) {
        fail(1, ExitCode::RangeCheck);
        return;
    }
    mutableBuilder(b).storeInt(x, bits);
    pushBuilder(s, std::move(b));
    if (Quiet) {
        s.push(Value(std::int64_t(0)));
    }
}

enum class Piece { Ref, Slice, Builder, BuilderRef };

// STREF, STSLICE, STB and STBREF with their reversed and quiet forms.
template <Piece What, bool Rev, bool Quiet>
void storePiece(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    Value pv, bv;
    if (Rev) {
        pv = s.pop();
        bv = s.pop();
    } else {
        bv = s.pop();
        pv = s.pop();
    }
    if (bv.type() != Value::Type::Builder) {
        vmThrow(ExitCode::TypeCheck);
    }
    BuilderRef b = std::move(bv).asBuilder();
    unsigned needBits = 0, needRefs = 0;
    switch (What) {
    case Piece::Ref:
        if (pv.type() != Value::Type::Cell) vmThrow(ExitCode::TypeCheck);
        needRefs = 1;
        break;
    case Piece::Slice:
        if (pv.type() != Value::Type::Slice) vmThrow(ExitCode::TypeCheck);
        needBits = pv.asSlice().bits();
        needRefs = pv.asSlice().refs();
        break;
    case Piece::Builder:
        if (pv.type() != Value::Type::Builder) vmThrow(ExitCode::TypeCheck);
        needBits = pv.asBuilder()->bits();
        needRefs = pv.asBuilder()->refs();
        break;
    case Piece::BuilderRef:
        if (pv.type() != Value::Type::Builder) vmThrow(ExitCode::TypeCheck);
        needRefs = 1;
        break;
    }
    if (!b->canStore(needBits, needRefs)) {
        if (!Quiet) {
            vmThrow(ExitCode::CellOverflow);
        }
        if (Rev) {
            s.push(Value(b));
            s.push(pv);
        } else {
            s.push(pv);
            s.push(Value(b));
        }
        s.push(Value(std::int64_t(-1)));
        return;
    }
    switch (What) {
    case Piece::Ref:
        mutableBuilder(b).storeRef(pv.asCell());
        break;
    case Piece::Slice:
        mutableBuilder(b).storeSlice(pv.asSlice());
        break;
    case Piece::Builder:
        mutableBuilder(b).storeBuilder(*pv.asBuilder());
        break;
    case Piece::BuilderRef: {
        CellRef cell = vm.finalize(*pv.asBuilder());
        mutableBuilder(b).storeRef(std::move(cell));
        break;
    }
    }
    pushBuilder(s, std::move(b));
    if (Quiet) {
        s.push(Value(std::int64_t(0)));
    }
}

template <unsigned Bytes, bool Unsigned>
void storeLittleEndian(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    BuilderRef b = s.popBuilder();
    const Int257 x = s.popInt();
    if (!(Unsigned ? x.fitsUnsigned(Bytes * 8) : x.fitsSigned(Bytes * 8))) {
        vmThrow(ExitCode::RangeCheck);
    }
    if (!b->canStore(Bytes * 8)) {
        vmThrow(ExitCode::CellOverflow);
    }
    const std::uint64_t v = x.limb(0);
    Builder &mb = mutableBuilder(b);
    for (unsigned i = 0; i < Bytes; ++i) {
        mb.storeUint((v >> (8 * i)) & 0xFF, 8);
    }
    pushBuilder(s, std::move(b));
}

std::int64_t builderDepth(const Builder &b)
{
    std::int64_t depth = 0;
    for (unsigned i = 0; i < b.refs(); ++i) {
        depth = std::max<std::int64_t>(depth, std::int64_t(b.ref(i)->depth()) + 1);
    }
    return depth;
}

template <bool Quiet>
void checkSpace(Vm &vm, unsigned bits, unsigned refs, const BuilderRef &b)
{
    const bool ok = b->canStore(bits, refs);
    if (Quiet) {
        vm.stack().pushBool(ok);
    } else if (!ok) {
        vmThrow(ExitCode::CellOverflow);
    }
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)
#define REG(name, fn) Vm::registerHandler(Opcode::name, fn)

void registerCellOps()
{
    OP(NEWC) { (void)a; pushBuilder(vm.stack(), std::make_shared<Builder>()); });
    OP(ENDC) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(vm.finalize(*b)));
    });
    REG(STI, (storeInt<false, false, false, false>));
    REG(STU, (storeInt<false, true, false, false>));
    REG(STIX, (storeInt<true, false, false, false>));
    REG(STUX, (storeInt<true, true, false, false>));
    REG(STIXR, (storeInt<true, false, true, false>));
    REG(STUXR, (storeInt<true, true, true, false>));
    REG(STIXQ, (storeInt<true, false, false, true>));
    REG(STUXQ, (storeInt<true, true, false, true>));
    REG(STIXRQ, (storeInt<true, false, true, true>));
    REG(STUXRQ, (storeInt<true, true, true, true>));
    REG(STI_ALT, (storeInt<false, false, false, false>));
    REG(STU_ALT, (storeInt<false, true, false, false>));
    REG(STIR, (storeInt<false, false, true, false>));
    REG(STUR, (storeInt<false, true, true, false>));
    REG(STIQ, (storeInt<false, false, false, true>));
    REG(STUQ, (storeInt<false, true, false, true>));
    REG(STIRQ, (storeInt<false, false, true, true>));
    REG(STURQ, (storeInt<false, true, true, true>));

    REG(STREF, (storePiece<Piece::Ref, false, false>));
    REG(STREF_ALT, (storePiece<Piece::Ref, false, false>));
    REG(STSLICE, (storePiece<Piece::Slice, false, false>));
    REG(STSLICE_ALT, (storePiece<Piece::Slice, false, false>));
    REG(STB, (storePiece<Piece::Builder, false, false>));
    REG(STBREF, (storePiece<Piece::BuilderRef, false, false>));
    REG(STBREFR, (storePiece<Piece::BuilderRef, true, false>));
    REG(STBREFR_ALT, (storePiece<Piece::BuilderRef, true, false>));
    REG(STREFR, (storePiece<Piece::Ref, true, false>));
    REG(STSLICER, (storePiece<Piece::Slice, true, false>));
    REG(STBR, (storePiece<Piece::Builder, true, false>));
    REG(STREFQ, (storePiece<Piece::Ref, false, true>));
    REG(STBREFQ, (storePiece<Piece::BuilderRef, false, true>));
    REG(STSLICEQ, (storePiece<Piece::Slice, false, true>));
    REG(STBQ, (storePiece<Piece::Builder, false, true>));
    REG(STREFRQ, (storePiece<Piece::Ref, true, true>));
    REG(STBREFRQ, (storePiece<Piece::BuilderRef, true, true>));
    REG(STSLICERQ, (storePiece<Piece::Slice, true, true>));
    REG(STBRQ, (storePiece<Piece::Builder, true, true>));

    OP(STREFCONST) {
        BuilderRef b = vm.stack().popBuilder();
        if (!b->canStore(0, 1)) {
            vmThrow(ExitCode::CellOverflow);
        }
        mutableBuilder(b).storeRef(a.refs[0]);
        pushBuilder(vm.stack(), std::move(b));
    });
    OP(STREF2CONST) {
        BuilderRef b = vm.stack().popBuilder();
        if (!b->canStore(0, 2)) {
            vmThrow(ExitCode::CellOverflow);
        }
        mutableBuilder(b).storeRef(a.refs[0]);
        mutableBuilder(b).storeRef(a.refs[1]);
        pushBuilder(vm.stack(), std::move(b));
    });
    OP(ENDXC) {
        (void)a;
        const bool exotic = vm.stack().popBool();
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(vm.finalize(*b, exotic)));
    });
    REG(STILE4, (storeLittleEndian<4, false>));
    REG(STULE4, (storeLittleEndian<4, true>));
    REG(STILE8, (storeLittleEndian<8, false>));
    REG(STULE8, (storeLittleEndian<8, true>));
    OP(BDEPTH) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(builderDepth(*b)));
    });
    OP(BBITS) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(std::int64_t(b->bits())));
    });
    OP(BREFS) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(std::int64_t(b->refs())));
    });
    OP(BBITREFS) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(std::int64_t(b->bits())));
        vm.stack().push(Value(std::int64_t(b->refs())));
    });
    OP(BREMBITS) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(std::int64_t(b->freeBits())));
    });
    OP(BREMREFS) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(std::int64_t(b->freeRefs())));
    });
    OP(BREMBITREFS) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(std::int64_t(b->freeBits())));
        vm.stack().push(Value(std::int64_t(b->freeRefs())));
    });
    OP(BCHKBITS) {
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<false>(vm, unsigned(a.n[0]) + 1, 0, b);
    });
    OP(BCHKBITS_VAR) {
        (void)a;
        const auto bits = unsigned(vm.stack().popSmall(0, 1023));
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<false>(vm, bits, 0, b);
    });
    OP(BCHKREFS) {
        (void)a;
        const auto refs = unsigned(vm.stack().popSmall(0, 7));
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<false>(vm, 0, refs, b);
    });
    OP(BCHKBITREFS) {
        (void)a;
        const auto refs = unsigned(vm.stack().popSmall(0, 7));
        const auto bits = unsigned(vm.stack().popSmall(0, 1023));
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<false>(vm, bits, refs, b);
    });
    OP(BCHKBITSQ) {
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<true>(vm, unsigned(a.n[0]) + 1, 0, b);
    });
    OP(BCHKBITSQ_VAR) {
        (void)a;
        const auto bits = unsigned(vm.stack().popSmall(0, 1023));
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<true>(vm, bits, 0, b);
    });
    OP(BCHKREFSQ) {
        (void)a;
        const auto refs = unsigned(vm.stack().popSmall(0, 7));
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<true>(vm, 0, refs, b);
    });
    OP(BCHKBITREFSQ) {
        (void)a;
        const auto refs = unsigned(vm.stack().popSmall(0, 7));
        const auto bits = unsigned(vm.stack().popSmall(0, 1023));
        const BuilderRef b = vm.stack().popBuilder();
        checkSpace<true>(vm, bits, refs, b);
    });
    OP(STZEROES) {
        (void)a;
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        BuilderRef b = vm.stack().popBuilder();
        mutableBuilder(b).storeSame(false, n);
        pushBuilder(vm.stack(), std::move(b));
    });
    OP(STONES) {
        (void)a;
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        BuilderRef b = vm.stack().popBuilder();
        mutableBuilder(b).storeSame(true, n);
        pushBuilder(vm.stack(), std::move(b));
    });
    OP(STSAME) {
        (void)a;
        const auto x = vm.stack().popSmall(0, 1);
        const auto n = unsigned(vm.stack().popSmall(0, 1023));
        BuilderRef b = vm.stack().popBuilder();
        mutableBuilder(b).storeSame(x != 0, n);
        pushBuilder(vm.stack(), std::move(b));
    });
    OP(BTOS) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(Slice(b->finalize())));
    });
    OP(STSLICECONST) {
        BuilderRef b = vm.stack().popBuilder();
        if (!b->canStore(a.slice.bits(), a.slice.refs())) {
            vmThrow(ExitCode::CellOverflow);
        }
        mutableBuilder(b).storeSlice(a.slice);
        pushBuilder(vm.stack(), std::move(b));
    });
}

} // namespace quelt::tvm
