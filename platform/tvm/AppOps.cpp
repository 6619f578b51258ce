// Application instructions: gas, the random generator, the context tuple
// in c7 (parameters and configuration), global variables, the codepage and
// debug instructions.
#include "Families.h"
#include "Vm.h"

#include <openssl/sha.h>

namespace quelt::tvm {

namespace {

constexpr std::size_t kRandSeedIndex = 6;
constexpr std::size_t kConfigRootIndex = 9;

const Tuple &contextParams(Vm &vm)
{
    const Tuple &c7 = *vm.c7;
    if (c7.empty()) {
        vmThrow(ExitCode::RangeCheck);
    }
    if (!c7[0].isTuple()) {
        vmThrow(ExitCode::TypeCheck);
    }
    return *c7[0].asTuple();
}

Value contextParam(Vm &vm, std::size_t index)
{
    const Tuple &params = contextParams(vm);
    if (index >= params.size()) {
        vmThrow(ExitCode::RangeCheck);
    }
    return params[index];
}

// Replaces one parameter: a new c7 and a new parameter tuple, both charged.
void setContextParam(Vm &vm, std::size_t index, Value value)
{
    Tuple params = contextParams(vm);
    if (index >= params.size()) {
        vmThrow(ExitCode::RangeCheck);
    }
    params[index] = std::move(value);
    vm.gas().consume(std::int64_t(params.size()));
    Tuple c7 = *vm.c7;
    c7[0] = Value(makeTuple(std::move(params)));
    vm.gas().consume(std::int64_t(c7.size()));
    vm.c7 = makeTuple(std::move(c7));
}

std::array<std::uint8_t, 32> toBytes256(const Int257 &x)
{
    std::array<std::uint8_t, 32> out{};
    const auto bits = x.toBits(256);
    std::copy(bits.begin(), bits.end(), out.begin());
    return out;
}

Int257 fromBytes256(const std::uint8_t *bytes)
{
    return Int257::fromBits(std::span<const std::uint8_t>(bytes, 32), 256, false);
}

Int257 seedValue(Vm &vm)
{
    const Value seed = contextParam(vm, kRandSeedIndex);
    if (!seed.isInt()) {
        vmThrow(ExitCode::TypeCheck);
    }
    if (!seed.asInt().fitsUnsigned(256)) {
        vmThrow(ExitCode::RangeCheck);
    }
    return seed.asInt();
}

// The next random value: SHA-512 of the seed gives the new seed (first
// half) and the value (second half).
Int257 nextRandom(Vm &vm)
{
    const auto seed = toBytes256(seedValue(vm));
    std::uint8_t digest[64];
    SHA512(seed.data(), seed.size(), digest);
    setContextParam(vm, kRandSeedIndex, Value(fromBytes256(digest)));
    return fromBytes256(digest + 32);
}

void setGlobal(Vm &vm, std::size_t k, Value x)
{
    Tuple c7 = *vm.c7;
    if (k >= c7.size()) {
        if (x.isNull()) {
            return;
        }
        c7.resize(k + 1);
    }
    c7[k] = std::move(x);
    vm.gas().consume(std::int64_t(c7.size()));
    vm.c7 = makeTuple(std::move(c7));
}

Value getGlobal(Vm &vm, std::size_t k)
{
    const Tuple &c7 = *vm.c7;
    return k < c7.size() ? c7[k] : Value();
}

} // namespace

std::optional<CellRef> lookupConfigParam(Vm &vm, const CellRef &config, std::int64_t index);
std::optional<Int257> lookupExtraCurrency(Vm &vm, const CellRef &dict, std::int64_t id);

namespace {

// The configuration parameter whose index is on the stack, if the
// configuration has it.
std::optional<CellRef> popConfigParam(Vm &vm)
{
    const std::int64_t index = vm.stack().popSmall(INT32_MIN, INT32_MAX);
    const Value root = contextParam(vm, kConfigRootIndex);
    return lookupConfigParam(vm, root.type() == Value::Type::Cell ? root.asCell() : nullptr, index);
}

// GETPARAM and its long encoding.
void getParam(Vm &vm, const Args &a)
{
    vm.stack().push(contextParam(vm, std::size_t(a.n[0])));
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerAppOps()
{
    OP(ACCEPT) {
        (void)a;
        vm.gas().setLimit(vm.gas().max());
    });
    OP(SETGASLIMIT) {
        (void)a;
        const Int257 g = vm.stack().popIntFinite();
        std::int64_t limit = 0;
        if (!g.isNegative()) {
            limit = g.fitsInt64() ? g.toInt64() : Gas::kInfinite;
        }
        if (limit < vm.gas().used()) {
            vmThrowOutOfGas();
        }
        vm.gas().setLimit(limit);
    });
    OP(GASCONSUMED) {
        (void)a;
        vm.stack().push(Value(std::int64_t(vm.gas().used())));
    });
    OP(COMMIT) {
        (void)a;
        if (!vm.commit()) {
            vmThrow(ExitCode::CellOverflow);
        }
    });
    OP(RANDU256) {
        (void)a;
        vm.stack().push(Value(nextRandom(vm)));
    });
    OP(RAND) {
        (void)a;
        const Int257 y = vm.stack().popIntFinite();
        const Int257 x = nextRandom(vm);
        IntWide q, r;
        IntWide::divide(IntWide(x) * IntWide(y), IntWide::pow2(256), Rounding::Floor, q, r);
        vm.stack().push(Value(q.toInt257()));
    });
    OP(SETRAND) {
        (void)a;
        const Int257 x = vm.stack().popIntFinite();
        if (!x.fitsUnsigned(256)) {
            vmThrow(ExitCode::RangeCheck);
        }
        setContextParam(vm, kRandSeedIndex, Value(x));
    });
    OP(ADDRAND) {
        (void)a;
        const Int257 x = vm.stack().popIntFinite();
        if (!x.fitsUnsigned(256)) {
            vmThrow(ExitCode::RangeCheck);
        }
        std::uint8_t both[64];
        const auto seed = toBytes256(seedValue(vm));
        const auto mix = toBytes256(x);
        std::copy(seed.begin(), seed.end(), both);
        std::copy(mix.begin(), mix.end(), both + 32);
        const walletcore::CellHash digest = walletcore::sha256(both);
        setContextParam(vm, kRandSeedIndex, Value(fromBytes256(digest.data())));
    });
    Vm::registerHandler(Opcode::GETPARAM, getParam);
    Vm::registerHandler(Opcode::GETPARAMLONG, getParam);
    OP(CONFIGDICT) {
        (void)a;
        vm.stack().push(contextParam(vm, kConfigRootIndex));
        vm.stack().push(Value(std::int64_t(32)));
    });
    OP(CONFIGPARAM) {
        (void)a;
        const auto cell = popConfigParam(vm);
        if (cell) {
            vm.stack().push(Value(*cell));
        }
        vm.stack().pushBool(cell.has_value());
    });
    OP(CONFIGOPTPARAM) {
        (void)a;
        const auto cell = popConfigParam(vm);
        if (cell) {
            vm.stack().push(Value(*cell));
        } else {
            vm.stack().push(Value(Null{}));
        }
    });
    OP(GLOBALID) {
        (void)a;
        // The unpacked configuration (parameter 14) holds config param 19 second.
        const Value unpacked = contextParam(vm, 14);
        if (!unpacked.isTuple() || unpacked.asTuple()->size() < 2) {
            vmThrow(ExitCode::TypeCheck);
        }
        const Value param = (*unpacked.asTuple())[1];
        if (param.type() != Value::Type::Slice) {
            vmThrow(ExitCode::TypeCheck);
        }
        Slice s = param.asSlice();
        vm.stack().push(Value(s.fetchInt(32)));
    });
    OP(INMSGPARAM) {
        const Value params = contextParam(vm, 17);
        if (!params.isTuple()) {
            vmThrow(ExitCode::TypeCheck);
        }
        const auto index = std::size_t(a.n[0]);
        if (index >= params.asTuple()->size()) {
            vmThrow(ExitCode::RangeCheck);
        }
        vm.stack().push((*params.asTuple())[index]);
    });
    OP(GETEXTRABALANCE) {
        (void)a;
        const auto id = vm.stack().popSmall(0, 0xffffffffLL);
        const Value balance = contextParam(vm, 7);
        if (!balance.isTuple() || balance.asTuple()->size() < 2) {
            vmThrow(ExitCode::TypeCheck);
        }
        const Value extra = (*balance.asTuple())[1];
        Int257 amount(0);
        if (extra.type() == Value::Type::Cell) {
            const auto value = lookupExtraCurrency(vm, extra.asCell(), id);
            if (value) {
                amount = *value;
            }
        } else if (!extra.isNull()) {
            vmThrow(ExitCode::TypeCheck);
        }
        vm.stack().push(Value(amount));
    });
    OP(GETGLOBVAR) {
        (void)a;
        const auto k = std::size_t(vm.stack().popSmall(0, 254));
        vm.stack().push(getGlobal(vm, k));
    });
    OP(GETGLOB) { vm.stack().push(getGlobal(vm, std::size_t(a.n[0]))); });
    OP(SETGLOBVAR) {
        (void)a;
        const auto k = std::size_t(vm.stack().popSmall(0, 254));
        Value x = vm.stack().pop();
        setGlobal(vm, k, std::move(x));
    });
    OP(SETGLOB) {
        Value x = vm.stack().pop();
        setGlobal(vm, std::size_t(a.n[0]), std::move(x));
    });

    OP(DEBUG) { (void)vm; (void)a; });
    OP(DEBUGSTR) { (void)vm; (void)a; });
    OP(SETCP) {
        (void)vm;
        if (a.n[0] != 0) {
            vmThrow(ExitCode::InvalidOpcode);
        }
    });
    OP(SETCP_SPECIAL) {
        (void)vm;
        (void)a;
        vmThrow(ExitCode::InvalidOpcode);
    });
    OP(SETCPX) {
        (void)a;
        if (vm.stack().popSmall(-(1 << 15), (1 << 15) - 1) != 0) {
            vmThrow(ExitCode::InvalidOpcode);
        }
    });
}

} // namespace quelt::tvm
