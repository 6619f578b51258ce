// Hashing and signature checks: cell and slice hashes, SHA-256 of data,
// and Ed25519 signatures through libsodium.
#include "Families.h"
#include "Vm.h"

#include <openssl/sha.h>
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

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerCryptoOps()
{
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
