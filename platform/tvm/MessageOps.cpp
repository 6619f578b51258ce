// Currency amounts (variable-length integers), message addresses and the
// output actions that a run leaves in c5: sending messages, reserving
// funds, replacing the code and changing libraries.
#include "Families.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

// VarUInteger / VarInteger with a length field of `lenBits` bits counting bytes.
void loadVarInt(Vm &vm, unsigned lenBits, bool isSigned)
{
    Slice s = vm.stack().popSlice();
    const auto len = unsigned(s.fetchUint(lenBits));
    if (s.bits() < len * 8) {
        vmThrow(ExitCode::CellUnderflow);
    }
    const Int257 x = s.peekInt(len * 8, isSigned);
    s.skip(len * 8);
    vm.stack().push(Value(x));
    vm.stack().push(Value(s));
}

void storeVarInt(Vm &vm, unsigned lenBits, bool isSigned)
{
    const Int257 x = vm.stack().popIntFinite();
    BuilderRef b = vm.stack().popBuilder();
    const unsigned maxBytes = (1u << lenBits) - 1;
    const int size = isSigned ? x.signedBitSize() : x.unsignedBitSize();
    if (size < 0 || unsigned(size) > maxBytes * 8) {
        vmThrow(ExitCode::RangeCheck);
    }
    const unsigned bytes = (unsigned(size) + 7) / 8;
    if (!b->canStore(lenBits + bytes * 8)) {
        vmThrow(ExitCode::CellOverflow);
    }
    Builder copy = *b;
    copy.storeUint(bytes, lenBits);
    copy.storeInt(x, bytes * 8);
    vm.stack().push(Value(std::make_shared<Builder>(copy)));
}

// The length in bits of the MsgAddress at the start of `s`, or -1 when it
// is not a valid one.
int addressLength(const Slice &s)
{
    auto need = [&](unsigned at, unsigned bits) { return at + bits <= s.bits(); };
    if (!need(0, 2)) return -1;
    const unsigned tag = unsigned(s.peekUint(0, 2));
    unsigned at = 2;
    switch (tag) {
    case 0:
        return 2;
    case 1: {
        if (!need(at, 9)) return -1;
        const unsigned len = unsigned(s.peekUint(at, 9));
        at += 9;
        return need(at, len) ? int(at + len) : -1;
    }
    default: {
        if (!need(at, 1)) return -1;
        if (s.peekUint(at, 1)) {
            at += 1;
            if (!need(at, 5)) return -1;
            const unsigned depth = unsigned(s.peekUint(at, 5));
            if (depth == 0 || depth > 30) return -1;
            at += 5 + depth;
        } else {
            at += 1;
        }
        if (tag == 2) {
            at += 8 + 256;
        } else {
            if (!need(at, 9)) return -1;
            const unsigned len = unsigned(s.peekUint(at, 9));
            at += 9 + 32 + len;
        }
        return need(0, at) ? int(at) : -1;
    }
    }
}

template <bool Quiet>
void loadAddress(Vm &vm)
{
    Slice s = vm.stack().popSlice();
    const int len = addressLength(s);
    if (len < 0) {
        if (!Quiet) vmThrow(ExitCode::CellUnderflow);
        vm.stack().push(Value(s));
        vm.stack().pushBool(false);
        return;
    }
    vm.stack().push(Value(s.prefix(unsigned(len), 0)));
    s.skip(unsigned(len));
    vm.stack().push(Value(s));
    if (Quiet) vm.stack().pushBool(true);
}

// REWRITESTDADDR: the slice must hold exactly an internal address; an
// anycast prefix is written over the start of the address.
template <bool Quiet, bool VarForm>
void rewriteAddress(Vm &vm)
{
    const Slice s = vm.stack().popSlice();
    const int len = addressLength(s);
    const unsigned tag = s.bits() >= 2 ? unsigned(s.peekUint(0, 2)) : 0;
    if (len < 0 || unsigned(len) != s.bits() || tag < 2) {
        if (!Quiet) vmThrow(ExitCode::CellUnderflow);
        vm.stack().pushBool(false);
        return;
    }
    unsigned at = 3;
    unsigned depth = 0;
    std::vector<bool> prefix;
    if (s.peekUint(2, 1)) {
        depth = unsigned(s.peekUint(3, 5));
        for (unsigned i = 0; i < depth; ++i) prefix.push_back(s.bit(8 + i));
        at = 8 + depth;
    }
    std::int64_t wc;
    unsigned addrLen;
    if (tag == 2) {
        wc = std::int64_t(std::int8_t(std::uint8_t(s.peekUint(at, 8))));
        at += 8;
        addrLen = 256;
    } else {
        addrLen = unsigned(s.peekUint(at, 9));
        at += 9;
        wc = std::int64_t(std::int32_t(std::uint32_t(s.peekUint(at, 32))));
        at += 32;
    }
    if (depth > addrLen) {
        if (!Quiet) vmThrow(ExitCode::CellUnderflow);
        vm.stack().pushBool(false);
        return;
    }
    // The anycast prefix over the address's first bits, the rest copied
    // whole.
    Builder b;
    for (unsigned i = 0; i < depth; ++i) {
        b.storeBit(prefix[i]);
    }
    b.storeSliceBits(s, at + depth, addrLen - depth);
    vm.stack().push(Value(wc));
    if (!VarForm) {
        if (addrLen != 256) {
            if (!Quiet) vmThrow(ExitCode::CellUnderflow);
            vm.stack().drop(1);
            vm.stack().pushBool(false);
            return;
        }
        vm.stack().push(Value(Int257::fromBits(std::span<const std::uint8_t>(b.data(), 32), 256, false)));
    } else {
        vm.stack().push(Value(Slice(b.finalize())));
    }
    if (Quiet) vm.stack().pushBool(true);
}

// PARSEMSGADDR: the address split into a tuple by its kind.
template <bool Quiet>
void parseAddress(Vm &vm)
{
    const Slice s = vm.stack().popSlice();
    const int len = addressLength(s);
    if (len < 0 || unsigned(len) != s.bits()) {
        if (!Quiet) vmThrow(ExitCode::CellUnderflow);
        vm.stack().pushBool(false);
        return;
    }
    const unsigned tag = unsigned(s.peekUint(0, 2));
    Tuple t;
    t.emplace_back(Int257(std::int64_t(tag)));
    auto bitsSlice = [&](unsigned from, unsigned count) { return Value(s.suffix(s.bits() - from, 0).prefix(count, 0)); };
    if (tag == 1) {
        const unsigned n = unsigned(s.peekUint(2, 9));
        t.push_back(bitsSlice(11, n));
    } else if (tag >= 2) {
        unsigned at = 3;
        if (s.peekUint(2, 1)) {
            const unsigned depth = unsigned(s.peekUint(3, 5));
            t.push_back(Value(makeTuple({bitsSlice(8, depth)})));
            at = 8 + depth;
        } else {
            t.emplace_back();
        }
        if (tag == 2) {
            t.emplace_back(Int257(std::int64_t(std::int8_t(std::uint8_t(s.peekUint(at, 8))))));
            t.push_back(bitsSlice(at + 8, 256));
        } else {
            const unsigned n = unsigned(s.peekUint(at, 9));
            t.emplace_back(Int257(std::int64_t(std::int32_t(std::uint32_t(s.peekUint(at + 9, 32))))));
            t.push_back(bitsSlice(at + 41, n));
        }
    }
    vm.gas().consume(std::int64_t(t.size()));
    vm.stack().push(Value(makeTuple(std::move(t))));
    if (Quiet) vm.stack().pushBool(true);
}

// A standard address without anycast: the 267 bits at the start of `s`.
bool isStdAddress(const Slice &s)
{
    return s.bits() >= 267 && s.peekUint(0, 3) == 0b100;
}

template <bool Quiet, bool Optional>
void loadStdAddress(Vm &vm)
{
    Slice s = vm.stack().popSlice();
    if (Optional && s.bits() >= 2 && s.peekUint(0, 2) == 0) {
        s.skip(2);
        vm.stack().push(Value(Null{}));
        vm.stack().push(Value(s));
        if (Quiet) vm.stack().pushBool(true);
        return;
    }
    if (!isStdAddress(s)) {
        if (!Quiet) vmThrow(ExitCode::CellUnderflow);
        vm.stack().push(Value(s));
        vm.stack().pushBool(false);
        return;
    }
    vm.stack().push(Value(s.prefix(267, 0)));
    s.skip(267);
    vm.stack().push(Value(s));
    if (Quiet) vm.stack().pushBool(true);
}

template <bool Quiet, bool Optional>
void storeStdAddress(Vm &vm)
{
    BuilderRef b = vm.stack().popBuilder();
    const Value a = vm.stack().pop();
    const bool none = Optional && a.isNull();
    if (!none && a.type() != Value::Type::Slice) {
        vmThrow(ExitCode::TypeCheck);
    }
    const bool ok = none || (a.type() == Value::Type::Slice && a.asSlice().bits() == 267 &&
                             a.asSlice().refs() == 0 && isStdAddress(a.asSlice()));
    const unsigned bits = none ? 2 : 267;
    if (!ok || !b->canStore(bits)) {
        if (!Quiet) vmThrow(ExitCode::CellOverflow);
        vm.stack().push(a);
        vm.stack().push(Value(b));
        vm.stack().pushBool(true);
        return;
    }
    Builder copy = *b;
    if (none) {
        copy.storeUint(0, 2);
    } else {
        copy.storeSlice(a.asSlice());
    }
    vm.stack().push(Value(std::make_shared<Builder>(copy)));
    if (Quiet) vm.stack().pushBool(false);
}

// Prepends one action to the list in c5.
void addAction(Vm &vm, Builder action)
{
    Builder b;
    b.storeRef(vm.c5);
    b.storeBuilder(action);
    vm.c5 = vm.finalize(b);
}

// RAWRESERVE and RAWRESERVEX (with a dictionary of extra currencies,
// possibly null, under the mode).
template <bool WithExtra>
void reserve(Vm &vm, const Args &)
{
    const auto mode = vm.stack().popSmall(0, 31);
    CellRef extra;
    if constexpr (WithExtra) {
        extra = vm.stack().popMaybeCell();
    }
    const Int257 amount = vm.stack().popIntFinite();
    if (!amount.fitsUnsigned(120)) vmThrow(ExitCode::RangeCheck);
    Builder action;
    action.storeUint(0x36e6b809, 32);
    action.storeUint(std::uint64_t(mode), 8);
    const unsigned bytes = (unsigned(amount.unsignedBitSize()) + 7) / 8;
    action.storeUint(bytes, 4);
    action.storeInt(amount, bytes * 8);
    action.storeBit(extra != nullptr);
    if (extra) action.storeRef(extra);
    addAction(vm, action);
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerMessageOps()
{
    OP(LDGRAMS) { (void)a; loadVarInt(vm, 4, false); });
    OP(LDVARINT16) { (void)a; loadVarInt(vm, 4, true); });
    OP(LDVARUINT32) { (void)a; loadVarInt(vm, 5, false); });
    OP(LDVARINT32) { (void)a; loadVarInt(vm, 5, true); });
    OP(STGRAMS) { (void)a; storeVarInt(vm, 4, false); });
    OP(STVARINT16) { (void)a; storeVarInt(vm, 4, true); });
    OP(STVARUINT32) { (void)a; storeVarInt(vm, 5, false); });
    OP(STVARINT32) { (void)a; storeVarInt(vm, 5, true); });
    OP(LDMSGADDR) { (void)a; loadAddress<false>(vm); });
    OP(LDMSGADDRQ) { (void)a; loadAddress<true>(vm); });
    OP(REWRITESTDADDR) { (void)a; rewriteAddress<false, false>(vm); });
    OP(REWRITESTDADDRQ) { (void)a; rewriteAddress<true, false>(vm); });
    OP(REWRITEVARADDR) { (void)a; rewriteAddress<false, true>(vm); });
    OP(REWRITEVARADDRQ) { (void)a; rewriteAddress<true, true>(vm); });

    OP(PARSEMSGADDR) { (void)a; parseAddress<false>(vm); });
    OP(PARSEMSGADDRQ) { (void)a; parseAddress<true>(vm); });
    OP(LDSTDADDR) { (void)a; loadStdAddress<false, false>(vm); });
    OP(LDSTDADDRQ) { (void)a; loadStdAddress<true, false>(vm); });
    OP(LDOPTSTDADDR) { (void)a; loadStdAddress<false, true>(vm); });
    OP(LDOPTSTDADDRQ) { (void)a; loadStdAddress<true, true>(vm); });
    OP(STSTDADDR) { (void)a; storeStdAddress<false, false>(vm); });
    OP(STSTDADDRQ) { (void)a; storeStdAddress<true, false>(vm); });
    OP(STOPTSTDADDR) { (void)a; storeStdAddress<false, true>(vm); });
    OP(STOPTSTDADDRQ) { (void)a; storeStdAddress<true, true>(vm); });
    OP(SENDRAWMSG) {
        (void)a;
        const auto mode = vm.stack().popSmall(0, 255);
        const CellRef msg = vm.stack().popCell();
        Builder action;
        action.storeUint(0x0ec3c86d, 32);
        action.storeUint(std::uint64_t(mode), 8);
        action.storeRef(msg);
        addAction(vm, action);
    });
    Vm::registerHandler(Opcode::RAWRESERVE, reserve<false>);
    Vm::registerHandler(Opcode::RAWRESERVEX, reserve<true>);
    OP(SETCODE) {
        (void)a;
        const CellRef code = vm.stack().popCell();
        Builder action;
        action.storeUint(0xad4de08e, 32);
        action.storeRef(code);
        addAction(vm, action);
    });
    OP(SETLIBCODE) {
        (void)a;
        const auto mode = vm.stack().popSmall(0, 31);
        if ((mode & ~16) > 2) vmThrow(ExitCode::RangeCheck);
        const CellRef code = vm.stack().popCell();
        Builder action;
        action.storeUint(0x26fa1dd4, 32);
        action.storeUint(std::uint64_t(mode) * 2 + 1, 8);
        action.storeRef(code);
        addAction(vm, action);
    });
    OP(CHANGELIB) {
        (void)a;
        const auto mode = vm.stack().popSmall(0, 31);
        if ((mode & ~16) > 2) vmThrow(ExitCode::RangeCheck);
        const Int257 hash = vm.stack().popIntFinite();
        if (!hash.fitsUnsigned(256)) vmThrow(ExitCode::RangeCheck);
        Builder action;
        action.storeUint(0x26fa1dd4, 32);
        action.storeUint(std::uint64_t(mode) * 2, 8);
        action.storeInt(hash, 256);
        addAction(vm, action);
    });
}

} // namespace quelt::tvm
