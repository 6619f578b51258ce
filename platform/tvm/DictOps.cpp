// Dictionaries: loading and storing them, get, set, replace, add and
// delete with slice, signed and unsigned keys, minimum and maximum, next
// and previous keys, jumps through a dictionary of continuations.
// The second opcode byte encodes the variant: for most groups bit 0 selects
// a reference value and bits 1-2 the key kind (slice, signed, unsigned).
#include "Dictionary.h"
#include "Families.h"
#include "PrefixDictionary.h"
#include "Vm.h"

namespace quelt::tvm {

namespace {

enum class KeyKind { Slice, Signed, Unsigned };

unsigned opByte(const Args &a)
{
    return (a.info->start >> 16) & 0xFF;
}

KeyKind keyKind(unsigned bits)
{
    switch (bits & 3) {
    case 0: return KeyKind::Slice;
    case 1: return KeyKind::Signed;
    default: return KeyKind::Unsigned;
    }
}

KeyBits intKey(const Int257 &x, unsigned n)
{
    KeyBits key(n);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned bit = n - 1 - i;
        const unsigned src = bit < 320 ? bit : 319;
        key[i] = (x.limb(int(src / 64)) >> (src % 64)) & 1u;
    }
    return key;
}

// An integer key of at most 64 bits as a word: its low n bits.
std::uint64_t wordKey(const Int257 &x, unsigned n)
{
    const std::uint64_t low = x.limb(0);
    return n >= 64 ? low : low & ((std::uint64_t(1) << n) - 1);
}

// Pops a key; nullopt for an integer that does not fit the key width.
std::optional<KeyBits> popKey(Stack &s, KeyKind kind, unsigned n)
{
    if (kind == KeyKind::Slice) {
        const Slice k = s.popSlice();
        if (k.bits() < n) {
            vmThrow(ExitCode::CellUnderflow);
        }
        KeyBits key(n);
        for (unsigned i = 0; i < n; ++i) key[i] = k.bit(i);
        return key;
    }
    const Int257 x = s.popIntFinite();
    const bool fits = kind == KeyKind::Signed ? x.fitsSigned(n) : x.fitsUnsigned(n);
    if (!fits) {
        return std::nullopt;
    }
    return intKey(x, n);
}

Value keyValue(Vm &vm, const KeyBits &key, KeyKind kind)
{
    if (kind == KeyKind::Slice) {
        // A key returned as a slice lives in a new cell.
        Builder b;
        for (bool bit : key) b.storeBit(bit);
        return Value(Slice(vm.finalize(b)));
    }
    Int257 v(0);
    for (bool bit : key) {
        v = v.shiftLeft(1) + Int257(bit ? 1 : 0);
        if (v.isNan()) break;
    }
    if (kind == KeyKind::Signed && !key.empty() && key[0]) {
        // Two's complement of key.size() bits.
        IntWide w(v);
        w = w - IntWide::pow2(unsigned(key.size()));
        v = w.toInt257();
    }
    return Value(v);
}

unsigned popKeyWidth(Stack &s)
{
    return unsigned(s.popSmall(0, 1023));
}

Value refValue(const Slice &value)
{
    if (value.bits() != 0 || value.refs() != 1) {
        vmThrow(ExitCode::DictionaryError);
    }
    return Value(value.ref(0));
}

void pushValue(Stack &s, const Slice &value, bool byRef)
{
    s.push(byRef ? refValue(value) : Value(value));
}

void pushRoot(Stack &s, const CellRef &root)
{
    if (root) {
        s.push(Value(root));
    } else {
        s.push(Value(Null{}));
    }
}

// DICTGET / DICTIGET / DICTUGET and the REF forms.
void dictGet(Vm &vm, const Args &a)
{
    const unsigned op = opByte(a);
    const bool byRef = op & 1;
    const KeyKind kind = keyKind(((op - 0x0A) >> 1) & 3);
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const auto key = popKey(s, kind, n);
    if (!key) {
        s.pushBool(false);
        return;
    }
    Dictionary dict(vm, root, n);
    const auto value = dict.get(*key);
    if (!value) {
        s.pushBool(false);
        return;
    }
    pushValue(s, *value, byRef);
    s.pushBool(true);
}

enum class ValueKind { Slice, Ref, Builder };

Builder popDictValue(Stack &s, ValueKind kind)
{
    Builder b;
    switch (kind) {
    case ValueKind::Slice: b.storeSlice(s.popSlice()); break;
    case ValueKind::Ref: b.storeRef(s.popCell()); break;
    case ValueKind::Builder: b.storeBuilder(*s.popBuilder()); break;
    }
    return b;
}

// The store family: set, replace and add, each optionally returning the old value.
void dictStore(Vm &vm, SetMode mode, bool getOld, ValueKind valueKind, KeyKind kind)
{
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const auto key = popKey(s, kind, n);
    if (!key) {
        vmThrow(ExitCode::RangeCheck);
    }
    const Builder value = popDictValue(s, valueKind);
    Dictionary dict(vm, root, n);
    bool changed = false;
    const auto old = dict.set(*key, value, mode, changed);
    const bool byRef = valueKind == ValueKind::Ref;
    pushRoot(s, dict.root());
    switch (mode) {
    case SetMode::Set:
        if (getOld) {
            if (old) {
                pushValue(s, *old, byRef);
            }
            s.pushBool(old.has_value());
        }
        return;
    case SetMode::Replace:
        if (getOld && old) {
            pushValue(s, *old, byRef);
        }
        s.pushBool(old.has_value());
        return;
    case SetMode::Add:
        if (getOld && old) {
            pushValue(s, *old, byRef);
        }
        s.pushBool(!old.has_value());
        return;
    }
}

template <SetMode Mode, bool GetOld, ValueKind VK, KeyKind K>
void storeHandler(Vm &vm, const Args &)
{
    dictStore(vm, Mode, GetOld, VK, K);
}

void dictDelete(Vm &vm, KeyKind kind, bool getOld, bool byRef)
{
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const auto key = popKey(s, kind, n);
    if (!key) {
        if (kind == KeyKind::Slice) vmThrow(ExitCode::RangeCheck);
        pushRoot(s, root);
        s.pushBool(false);
        return;
    }
    Dictionary dict(vm, root, n);
    const auto old = dict.remove(*key);
    pushRoot(s, dict.root());
    if (getOld && old) {
        pushValue(s, *old, byRef);
    }
    s.pushBool(old.has_value());
}

void dictExtreme(Vm &vm, const Args &a)
{
    const unsigned op = opByte(a);
    const bool remove = op >= 0x92;
    const bool max = (op & 0x0F) >= 0x0A;
    const bool byRef = op & 1;
    const KeyKind kind = keyKind(((op & 7) >> 1) - 1);
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    Dictionary dict(vm, root, n);
    const auto found = dict.extreme(max, kind == KeyKind::Signed);
    if (!found) {
        if (remove) {
            pushRoot(s, root);
        }
        s.pushBool(false);
        return;
    }
    if (remove) {
        dict.remove(found->first);
        pushRoot(s, dict.root());
    }
    pushValue(s, found->second, byRef);
    s.push(keyValue(vm, found->first, kind));
    s.pushBool(true);
}

// What a nearest-key lookup leaves: the value, the key and -1; or only 0.
void pushNearest(Vm &vm, const std::optional<std::pair<KeyBits, Slice>> &found, KeyKind kind)
{
    Stack &s = vm.stack();
    if (!found) {
        s.pushBool(false);
        return;
    }
    s.push(Value(found->second));
    s.push(keyValue(vm, found->first, kind));
    s.pushBool(true);
}

void dictNearest(Vm &vm, const Args &a)
{
    const unsigned op = opByte(a);
    const KeyKind kind = keyKind(((op - 0x74) >> 2) & 3);
    const bool prev = op & 2;
    const bool allowEq = op & 1;
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    std::optional<KeyBits> key;
    if (kind == KeyKind::Slice) {
        key = popKey(s, kind, n);
    } else {
        const Int257 x = s.popIntFinite();
        const bool fits = kind == KeyKind::Signed ? x.fitsSigned(n) : x.fitsUnsigned(n);
        if (fits) {
            key = intKey(x, n);
        } else {
            // Out of the key range: every key lies on one side of it.
            const bool below = x.isNegative();
            Dictionary dict(vm, root, n);
            std::optional<std::pair<KeyBits, Slice>> found;
            if (below != prev) {
                found = dict.extreme(prev, kind == KeyKind::Signed);
            }
            pushNearest(vm, found, kind);
            return;
        }
    }
    Dictionary dict(vm, root, n);
    pushNearest(vm, dict.nearest(*key, prev, allowEq, kind == KeyKind::Signed), kind);
}

// DICTIGETJMP/DICTUGETJMP/...EXEC and the Z forms that push the key back on a miss.
void dictJump(Vm &vm, const Args &a)
{
    const unsigned op = opByte(a);
    const bool zForm = op >= 0xBC;
    const bool isUnsigned = op & 1;
    const bool exec = op & 2;
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const Int257 x = s.popIntFinite();
    const bool fits = isUnsigned ? x.fitsUnsigned(n) : x.fitsSigned(n);
    std::optional<Slice> value;
    if (fits) {
        Dictionary dict(vm, root, n);
        value = n <= 64 ? dict.get(wordKey(x, n)) : dict.get(intKey(x, n));
    }
    if (!value) {
        if (zForm) {
            s.push(Value(x));
        }
        return;
    }
    ContRef cont = makeOrdinary(*value);
    if (exec) {
        vm.call(std::move(cont));
    } else {
        vm.jump(std::move(cont));
    }
}

// A dictionary in a slice: a presence bit and, when set, a reference.
Slice dictPart(const Slice &s)
{
    if (s.bits() < 1) vmThrow(ExitCode::CellUnderflow);
    const unsigned refs = s.bit(0) ? 1 : 0;
    if (s.refs() < refs) vmThrow(ExitCode::CellUnderflow);
    return s.prefix(1, refs);
}

// DICTGETOPTREF: the referenced cell or null.
template <KeyKind K>
void getOptRef(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const auto key = popKey(s, K, n);
    std::optional<Slice> value;
    if (key) {
        Dictionary dict(vm, root, n);
        value = dict.get(*key);
    }
    if (value) {
        s.push(refValue(*value));
    } else {
        s.push(Value(Null{}));
    }
}

// DICTSETGETOPTREF: stores the cell (or deletes the key for null) and
// answers the old cell or null.
template <KeyKind K>
void setGetOptRef(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const auto key = popKey(s, K, n);
    if (!key) {
        vmThrow(ExitCode::RangeCheck);
    }
    const CellRef newValue = s.popMaybeCell();
    Dictionary dict(vm, root, n);
    std::optional<Slice> old;
    if (newValue) {
        Builder b;
        b.storeRef(newValue);
        bool changed = false;
        old = dict.set(*key, b, SetMode::Set, changed);
    } else {
        old = dict.remove(*key);
    }
    pushRoot(s, dict.root());
    if (old) {
        s.push(refValue(*old));
    } else {
        s.push(Value(Null{}));
    }
}

template <KeyKind K, bool RemovePrefix>
void subdictGet(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const auto l = unsigned(s.popSmall(0, n));
    KeyBits prefix;
    if (K == KeyKind::Slice) {
        const Slice k = s.popSlice();
        if (k.bits() < l) vmThrow(ExitCode::CellUnderflow);
        for (unsigned i = 0; i < l; ++i) prefix.push_back(k.bit(i));
    } else {
        if (l > (K == KeyKind::Signed ? 257u : 256u)) vmThrow(ExitCode::RangeCheck);
        const Int257 x = s.popIntFinite();
        const bool fits = K == KeyKind::Signed ? x.fitsSigned(l) : x.fitsUnsigned(l);
        if (!fits) vmThrow(ExitCode::RangeCheck);
        prefix = intKey(x, l);
    }
    Dictionary dict(vm, root, n);
    pushRoot(s, dict.subdictionary(prefix, RemovePrefix));
}

// PFXDICTGETQ / PFXDICTGET / PFXDICTGETJMP / PFXDICTGETEXEC and the constant form.
enum class PfxGet { Quiet, Throw, Jump, Exec };

void prefixGet(Vm &vm, PfxGet kind, const CellRef &constRoot, unsigned constBits, bool constant)
{
    Stack &s = vm.stack();
    unsigned n = constBits;
    CellRef root = constRoot;
    if (!constant) {
        n = popKeyWidth(s);
        root = s.popMaybeCell();
    }
    const Slice input = s.popSlice();
    PrefixDictionary dict(vm, root, n);
    const auto match = dict.lookup(input);
    if (!match) {
        switch (kind) {
        case PfxGet::Quiet:
            s.push(Value(input));
            s.pushBool(false);
            return;
        case PfxGet::Jump:
            s.push(Value(input));
            return;
        default:
            vmThrow(ExitCode::CellUnderflow);
        }
    }
    s.push(Value(input.prefix(match->keyLength, 0)));
    if (kind == PfxGet::Quiet || kind == PfxGet::Throw) {
        s.push(Value(match->value));
    }
    Slice rest = input;
    rest.skip(match->keyLength);
    s.push(Value(rest));
    if (kind == PfxGet::Quiet) {
        s.pushBool(true);
    } else if (kind == PfxGet::Jump) {
        vm.jump(makeOrdinary(match->value));
    } else if (kind == PfxGet::Exec) {
        vm.call(makeOrdinary(match->value));
    }
}

template <SetMode Mode>
void prefixSet(Vm &vm, const Args &)
{
    Stack &s = vm.stack();
    const unsigned n = popKeyWidth(s);
    const CellRef root = s.popMaybeCell();
    const Slice k = s.popSlice();
    const Slice x = s.popSlice();
    KeyBits key;
    for (unsigned i = 0; i < k.bits(); ++i) key.push_back(k.bit(i));
    PrefixDictionary dict(vm, root, n);
    const bool done = dict.set(key, x, Mode);
    pushRoot(s, dict.root());
    s.pushBool(done);
}

} // namespace

// The value cell of config parameter `index` in a config dictionary, if any.
std::optional<CellRef> lookupConfigParam(Vm &vm, const CellRef &config, std::int64_t index)
{
    if (!config) {
        return std::nullopt;
    }
    Dictionary dict(vm, config, 32);
    const auto value = dict.get(wordKey(Int257(index), 32));
    if (!value || value->refs() == 0) {
        return std::nullopt;
    }
    return value->ref(0);
}

// An extra currency's amount (VarUInteger 32) in a balance's dictionary.
std::optional<Int257> lookupExtraCurrency(Vm &vm, const CellRef &dict, std::int64_t id)
{
    Dictionary d(vm, dict, 32);
    auto value = d.get(wordKey(Int257(id), 32));
    if (!value) {
        return std::nullopt;
    }
    const auto len = unsigned(value->fetchUint(5));
    if (value->bits() < len * 8) {
        vmThrow(ExitCode::CellUnderflow);
    }
    return value->peekInt(len * 8, false);
}

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)
#define REG(name, fn) Vm::registerHandler(Opcode::name, fn)

void registerDictOps()
{
    REG(PFXDICTSET, prefixSet<SetMode::Set>);
    REG(PFXDICTREPLACE, prefixSet<SetMode::Replace>);
    REG(PFXDICTADD, prefixSet<SetMode::Add>);
    OP(PFXDICTDEL) {
        (void)a;
        Stack &s = vm.stack();
        const unsigned n = popKeyWidth(s);
        const CellRef root = s.popMaybeCell();
        const Slice k = s.popSlice();
        KeyBits key;
        for (unsigned i = 0; i < k.bits(); ++i) key.push_back(k.bit(i));
        PrefixDictionary dict(vm, root, n);
        const bool done = dict.remove(key);
        pushRoot(s, dict.root());
        s.pushBool(done);
    });
    OP(PFXDICTGETQ) { (void)a; prefixGet(vm, PfxGet::Quiet, nullptr, 0, false); });
    OP(PFXDICTGET) { (void)a; prefixGet(vm, PfxGet::Throw, nullptr, 0, false); });
    OP(PFXDICTGETJMP) { (void)a; prefixGet(vm, PfxGet::Jump, nullptr, 0, false); });
    OP(PFXDICTGETEXEC) { (void)a; prefixGet(vm, PfxGet::Exec, nullptr, 0, false); });
    OP(PFXDICTCONSTGETJMP) { prefixGet(vm, PfxGet::Jump, a.refs[0], unsigned(a.n[1]), true); });
    REG(SUBDICTGET, (subdictGet<KeyKind::Slice, false>));
    REG(SUBDICTIGET, (subdictGet<KeyKind::Signed, false>));
    REG(SUBDICTUGET, (subdictGet<KeyKind::Unsigned, false>));
    REG(SUBDICTRPGET, (subdictGet<KeyKind::Slice, true>));
    REG(SUBDICTIRPGET, (subdictGet<KeyKind::Signed, true>));
    REG(SUBDICTURPGET, (subdictGet<KeyKind::Unsigned, true>));
    REG(DICTGETOPTREF, getOptRef<KeyKind::Slice>);
    REG(DICTIGETOPTREF, getOptRef<KeyKind::Signed>);
    REG(DICTUGETOPTREF, getOptRef<KeyKind::Unsigned>);
    REG(DICTSETGETOPTREF, setGetOptRef<KeyKind::Slice>);
    REG(DICTISETGETOPTREF, setGetOptRef<KeyKind::Signed>);
    REG(DICTUSETGETOPTREF, setGetOptRef<KeyKind::Unsigned>);
    OP(STDICT) {
        (void)a;
        BuilderRef b = vm.stack().popBuilder();
        const CellRef d = vm.stack().popMaybeCell();
        Builder copy = *b;
        if (!copy.canStore(1, d ? 1 : 0)) vmThrow(ExitCode::CellOverflow);
        copy.storeBit(d != nullptr);
        if (d) copy.storeRef(d);
        vm.stack().push(Value(std::make_shared<Builder>(copy)));
    });
    OP(SKIPDICT) {
        (void)a;
        Slice s = vm.stack().popSlice();
        const Slice part = dictPart(s);
        s.skip(part.bits(), part.refs());
        vm.stack().push(Value(s));
    });
    OP(LDDICTS) {
        (void)a;
        Slice s = vm.stack().popSlice();
        const Slice part = dictPart(s);
        s.skip(part.bits(), part.refs());
        vm.stack().push(Value(part));
        vm.stack().push(Value(s));
    });
    OP(PLDDICTS) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        vm.stack().push(Value(dictPart(s)));
    });
    auto loadDict = [](Vm &vm, bool preload, bool quiet) {
        Slice s = vm.stack().popSlice();
        const bool ok = s.bits() >= 1 && s.refs() >= (s.bit(0) ? 1u : 0u);
        if (!ok) {
            if (!quiet) vmThrow(ExitCode::CellUnderflow);
            if (!preload) vm.stack().push(Value(s));
            vm.stack().pushBool(false);
            return;
        }
        const bool present = s.bit(0);
        vm.stack().push(present ? Value(s.ref(0)) : Value());
        if (!preload) {
            s.skip(1, present ? 1 : 0);
            vm.stack().push(Value(s));
        }
        if (quiet) vm.stack().pushBool(true);
    };
    static const auto loader = loadDict;
    OP(LDDICT) { (void)a; loader(vm, false, false); });
    OP(PLDDICT) { (void)a; loader(vm, true, false); });
    OP(LDDICTQ) { (void)a; loader(vm, false, true); });
    OP(PLDDICTQ) { (void)a; loader(vm, true, true); });

    for (Opcode op : {Opcode::DICTGET, Opcode::DICTGETREF, Opcode::DICTIGET, Opcode::DICTIGETREF, Opcode::DICTUGET,
                      Opcode::DICTUGETREF}) {
        Vm::registerHandler(op, dictGet);
    }

#define STORE_GROUP(SUFFIX, MODE, GET)                                                                                 \
    REG(DICT##SUFFIX, (storeHandler<MODE, GET, ValueKind::Slice, KeyKind::Slice>));                                    \
    REG(DICT##SUFFIX##REF, (storeHandler<MODE, GET, ValueKind::Ref, KeyKind::Slice>));                                 \
    REG(DICTI##SUFFIX, (storeHandler<MODE, GET, ValueKind::Slice, KeyKind::Signed>));                                  \
    REG(DICTI##SUFFIX##REF, (storeHandler<MODE, GET, ValueKind::Ref, KeyKind::Signed>));                               \
    REG(DICTU##SUFFIX, (storeHandler<MODE, GET, ValueKind::Slice, KeyKind::Unsigned>));                                \
    REG(DICTU##SUFFIX##REF, (storeHandler<MODE, GET, ValueKind::Ref, KeyKind::Unsigned>));                             \
    REG(DICT##SUFFIX##B, (storeHandler<MODE, GET, ValueKind::Builder, KeyKind::Slice>));                               \
    REG(DICTI##SUFFIX##B, (storeHandler<MODE, GET, ValueKind::Builder, KeyKind::Signed>));                             \
    REG(DICTU##SUFFIX##B, (storeHandler<MODE, GET, ValueKind::Builder, KeyKind::Unsigned>));
    STORE_GROUP(SET, SetMode::Set, false)
    STORE_GROUP(SETGET, SetMode::Set, true)
    STORE_GROUP(REPLACE, SetMode::Replace, false)
    STORE_GROUP(REPLACEGET, SetMode::Replace, true)
    STORE_GROUP(ADD, SetMode::Add, false)
    STORE_GROUP(ADDGET, SetMode::Add, true)
#undef STORE_GROUP

    OP(DICTDEL) { (void)a; dictDelete(vm, KeyKind::Slice, false, false); });
    OP(DICTIDEL) { (void)a; dictDelete(vm, KeyKind::Signed, false, false); });
    OP(DICTUDEL) { (void)a; dictDelete(vm, KeyKind::Unsigned, false, false); });
    OP(DICTDELGET) { (void)a; dictDelete(vm, KeyKind::Slice, true, false); });
    OP(DICTDELGETREF) { (void)a; dictDelete(vm, KeyKind::Slice, true, true); });
    OP(DICTIDELGET) { (void)a; dictDelete(vm, KeyKind::Signed, true, false); });
    OP(DICTIDELGETREF) { (void)a; dictDelete(vm, KeyKind::Signed, true, true); });
    OP(DICTUDELGET) { (void)a; dictDelete(vm, KeyKind::Unsigned, true, false); });
    OP(DICTUDELGETREF) { (void)a; dictDelete(vm, KeyKind::Unsigned, true, true); });

    for (const OpcodeInfo &info : kOpcodeTable) {
        const std::uint32_t top = info.start >> 24;
        const std::uint32_t second = (info.start >> 16) & 0xFF;
        if (top != 0xF4 || info.prefixBits != 16) continue;
        if (second >= 0x74 && second <= 0x7F) Vm::registerHandler(info.opcode, dictNearest);
        if (second >= 0x82 && second <= 0x9F) Vm::registerHandler(info.opcode, dictExtreme);
        if ((second >= 0xA0 && second <= 0xA3) || (second >= 0xBC && second <= 0xBF)) {
            Vm::registerHandler(info.opcode, dictJump);
        }
    }
    OP(DICTPUSHCONST) {
        vm.stack().push(Value(a.refs[0]));
        vm.stack().push(Value(a.n[1]));
    });
}

} // namespace quelt::tvm
