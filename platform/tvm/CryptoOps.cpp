// Hashing and signature checks: cell and slice hashes, SHA-256 of data,
// and Ed25519 signatures through libsodium.
#include "Families.h"
#include "Vm.h"

#include <openssl/sha.h>
#include <set>
#include <sodium.h>

namespace quelt::tvm {

namespace {

// Checks beyond this many in one run cost extra gas.
constexpr int kFreeSignatureChecks = 10;
constexpr std::int64_t kSignatureCheckPrice = 4000;

Int257 hashValue(const walletcore::CellHash &hash)
{
    return Int257::fromBits(hash, 256, false);
}

std::vector<std::uint8_t> dataBytes(const Slice &s)
{
    if (s.bits() % 8 != 0) {
        vmThrow(ExitCode::CellUnderflow);
    }
    return s.peekBytes(s.bits());
}

void checkSignature(Vm &vm, const std::vector<std::uint8_t> &message)
{
    Stack &st = vm.stack();
    const Int257 key = st.popIntFinite();
    const Slice signature = st.popSlice();
    (void)message;
    if (signature.bits() < 512) {
        vmThrow(ExitCode::CellUnderflow);
    }
    if (!key.fitsUnsigned(256)) {
        vmThrow(ExitCode::RangeCheck);
    }
    if (++vm.signatureChecks > kFreeSignatureChecks) {
        vm.gas().consume(kSignatureCheckPrice);
    }
    const std::vector<std::uint8_t> sig = signature.peekBytes(512);
    const std::vector<std::uint8_t> pub = key.toBits(256);
    static const bool ready = sodium_init() >= 0;
    const bool ok = ready && crypto_sign_verify_detached(sig.data(), message.data(), message.size(), pub.data()) == 0;
    st.pushBool(ok);
}

// Distinct cells, data bits and references reachable from `roots`, visiting
// at most `limit` cells; nullopt beyond it.
std::optional<std::array<std::int64_t, 3>> dataSize(Vm &vm, std::vector<CellRef> roots, std::int64_t limit)
{
    std::set<walletcore::CellHash> seen;
    std::array<std::int64_t, 3> total{};
    std::vector<CellRef> work = std::move(roots);
    while (!work.empty()) {
        CellRef cell = std::move(work.back());
        work.pop_back();
        if (!seen.insert(cell->hash()).second) {
            continue;
        }
        if (std::int64_t(seen.size()) > limit) {
            return std::nullopt;
        }
        vm.chargeCellLoad(cell);
        total[0] += 1;
        total[1] += cell->bitLength();
        total[2] += cell->refCount();
        for (const CellRef &r : cell->refs()) {
            work.push_back(r);
        }
    }
    return total;
}

template <bool Quiet, bool FromSlice>
void dataSizeOp(Vm &vm)
{
    Stack &st = vm.stack();
    const Int257 bound = st.popIntFinite();
    if (bound.isNegative()) vmThrow(ExitCode::RangeCheck);
    const std::int64_t limit = bound.fitsInt64() ? bound.toInt64() : INT64_MAX;
    std::vector<CellRef> roots;
    std::array<std::int64_t, 3> base{};
    if (FromSlice) {
        const Slice s = st.popSlice();
        base = {0, std::int64_t(s.bits()), std::int64_t(s.refs())};
        for (unsigned i = 0; i < s.refs(); ++i) roots.push_back(s.ref(i));
    } else {
        const CellRef c = st.popMaybeCell();
        if (c) roots.push_back(c);
    }
    const auto size = dataSize(vm, std::move(roots), limit);
    if (!size) {
        if (!Quiet) vmThrow(ExitCode::CellOverflow);
        st.pushBool(false);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        st.push(Value(Int257((*size)[i] + base[i])));
    }
    if (Quiet) st.pushBool(true);
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerCryptoOps()
{
    OP(CDATASIZE) { (void)a; dataSizeOp<false, false>(vm); });
    OP(CDATASIZEQ) { (void)a; dataSizeOp<true, false>(vm); });
    OP(SDATASIZE) { (void)a; dataSizeOp<false, true>(vm); });
    OP(SDATASIZEQ) { (void)a; dataSizeOp<true, true>(vm); });
    OP(HASHCU) {
        (void)a;
        const CellRef c = vm.stack().popCell();
        vm.stack().push(Value(hashValue(c->hash())));
    });
    OP(HASHSU) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        Builder b;
        b.storeSlice(s);
        const CellRef c = vm.finalize(b);
        vm.stack().push(Value(hashValue(c->hash())));
    });
    OP(HASHBU) {
        (void)a;
        const BuilderRef b = vm.stack().popBuilder();
        vm.stack().push(Value(hashValue(b->finalize()->hash())));
    });
    OP(SHA256U) {
        (void)a;
        const Slice s = vm.stack().popSlice();
        const std::vector<std::uint8_t> data = dataBytes(s);
        std::uint8_t digest[32];
        SHA256(data.data(), data.size(), digest);
        vm.stack().push(Value(Int257::fromBits(std::span<const std::uint8_t>(digest, 32), 256, false)));
    });
    OP(CHKSIGNU) {
        (void)a;
        // The hash sits under the signature and the key.
        Stack &st = vm.stack();
        st.need(3);
        const Value hv = st.at(2);
        if (!hv.isInt()) {
            vmThrow(ExitCode::TypeCheck);
        }
        if (hv.asInt().isNan()) {
            vmThrow(ExitCode::IntegerOverflow);
        }
        if (!hv.asInt().fitsUnsigned(256)) {
            vmThrow(ExitCode::RangeCheck);
        }
        const std::vector<std::uint8_t> message = hv.asInt().toBits(256);
        auto &items = st.items();
        items.erase(items.end() - 3);
        checkSignature(vm, message);
    });
    OP(CHKSIGNS) {
        (void)a;
        Stack &st = vm.stack();
        st.need(3);
        const Value dv = st.at(2);
        if (dv.type() != Value::Type::Slice) {
            vmThrow(ExitCode::TypeCheck);
        }
        const std::vector<std::uint8_t> message = dataBytes(dv.asSlice());
        auto &items = st.items();
        items.erase(items.end() - 3);
        checkSignature(vm, message);
    });
}

} // namespace quelt::tvm
