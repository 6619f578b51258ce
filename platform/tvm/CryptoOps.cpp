// Hashing and signature checks: cell and slice hashes, SHA-256 of data,
// and Ed25519 signatures through libsodium.
#include "Families.h"
#include "Keccak.h"
#include "Vm.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_recovery.h>
#include <algorithm>
#include <array>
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
    const auto id = vm.limits().signatureId;
    const std::size_t prefix = id ? 4 : 0;
    std::vector<std::uint8_t> signedData(prefix + message.size());
    if (id) {
        const std::uint32_t bits = std::uint32_t(*id);
        for (std::size_t i = 0; i < 4; ++i) {
            signedData[i] = std::uint8_t(bits >> (24 - 8 * i));
        }
    }
    std::copy(message.begin(), message.end(), signedData.begin() + std::ptrdiff_t(prefix));
    static const bool ready = sodium_init() >= 0;
    const bool ok = vm.limits().ignoreSignatures
                    || (ready
                        && crypto_sign_verify_detached(sig.data(), signedData.data(), signedData.size(), pub.data())
                               == 0);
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

// The hash extension family. The second operand byte picks the hash; the
// opcode picks the variant: EXT pushes the hash, EXTR takes the pieces in
// reverse order, EXTA/EXTAR append it to a builder under the pieces.
struct HashKind {
    const char *name;
    unsigned bytes;
    std::int64_t bytesPerGas;
};

const HashKind *hashKind(unsigned id)
{
    static const HashKind kinds[] = {{"SHA256", 32, 33},   {"SHA512", 64, 16},   {"BLAKE2B512", 64, 19},
                                     {"KECCAK256", 32, 11}, {"KECCAK512", 64, 6}};
    return id < 5 ? &kinds[id] : nullptr;
}

// The digests of the OpenSSL kinds, fetched once: naming the algorithm on
// every call looks it up in the provider tables each time.
const EVP_MD *fetchedDigest(unsigned id)
{
    static const std::array<EVP_MD *, 3> digests = [] {
        std::array<EVP_MD *, 3> out{};
        for (unsigned i = 0; i < out.size(); ++i) {
            out[i] = EVP_MD_fetch(nullptr, hashKind(i)->name, nullptr);
        }
        return out;
    }();
    return digests.at(id);
}

void hashExt(Vm &vm, const Args &a)
{
    const unsigned variant = (a.info->start >> 16) & 0xFF; // 04 .. 07
    // The named forms carry the hash id in their prefix, the others as an
    // operand; 255 takes it from the stack.
    unsigned id = a.info->operandCount > 0 ? unsigned(a.n[0]) : (a.info->start >> 8) & 0xFF;
    const bool reverse = variant == 0x05 || variant == 0x07;
    const bool append = variant >= 0x06;
    Stack &st = vm.stack();
    if (id == 255) {
        id = unsigned(st.popSmall(0, 254));
    }
    const std::int64_t most = std::int64_t(st.depth()) - 1 - (append ? 1 : 0);
    const auto n = std::size_t(st.popSmall(0, std::max<std::int64_t>(most, 0)));
    if (std::int64_t(n) > most) {
        vmThrow(ExitCode::RangeCheck);
    }
    const HashKind *kind = hashKind(id);
    if (!kind) {
        vmThrow(ExitCode::RangeCheck);
    }
    std::vector<std::uint8_t> data;
    unsigned bits = 0;
    std::uint8_t partial = 0;
    std::int64_t charged = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // s_{n-1} (the deepest) first, or the top first in reverse.
        const Value &piece = st.at(reverse ? i : n - 1 - i);
        Slice s;
        if (piece.type() == Value::Type::Slice) {
            s = piece.asSlice();
        } else if (piece.type() == Value::Type::Builder) {
            s = Slice(piece.asBuilder()->finalize());
        } else {
            vmThrow(ExitCode::TypeCheck);
        }
        for (unsigned j = 0; j < s.bits(); ++j) {
            partial = std::uint8_t((partial << 1) | (s.bit(j) ? 1 : 0));
            if (++bits % 8 == 0) {
                data.push_back(partial);
                partial = 0;
            }
        }
        // One unit per piece and a share per byte hashed, as the pieces come.
        const std::int64_t total = std::int64_t(i + 1) + std::int64_t(bits / 8) / kind->bytesPerGas;
        vm.gas().consume(total - charged);
        charged = total;
    }
    st.drop(n);
    if (bits % 8 != 0) {
        vmThrow(ExitCode::CellUnderflow);
    }
    std::uint8_t digest[64];
    if (id >= 3) {
        const std::vector<std::uint8_t> k = keccak(data, kind->bytes * 8);
        std::copy(k.begin(), k.end(), digest);
    } else {
        unsigned length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, fetchedDigest(id), nullptr);
    }
    if (append) {
        BuilderRef b = st.popBuilder();
        if (!b->canStore(kind->bytes * 8)) {
            vmThrow(ExitCode::CellOverflow);
        }
        Builder copy = *b;
        copy.storeBits(std::span<const std::uint8_t>(digest, kind->bytes), kind->bytes * 8);
        st.push(Value(std::make_shared<Builder>(copy)));
        return;
    }
    if (kind->bytes == 32) {
        st.push(Value(Int257::fromBits(std::span<const std::uint8_t>(digest, 32), 256, false)));
        return;
    }
    // Longer hashes come as a tuple of 256-bit parts.
    Tuple parts;
    for (unsigned off = 0; off < kind->bytes; off += 32) {
        parts.emplace_back(Int257::fromBits(std::span<const std::uint8_t>(digest + off, 32), 256, false));
    }
    st.push(Value(makeTuple(std::move(parts))));
}

// Ristretto255 points and scalars travel as 256-bit integers holding the
// 32-byte encodings, most significant byte first.
std::array<std::uint8_t, 32> bytes32(const Int257 &x)
{
    std::array<std::uint8_t, 32> out{};
    const auto bits = x.toBits(256);
    std::copy(bits.begin(), bits.end(), out.begin());
    return out;
}

Int257 fromBytes32(const std::uint8_t *bytes)
{
    return Int257::fromBits(std::span<const std::uint8_t>(bytes, 32), 256, false);
}

// A scalar reduced modulo the group order; any integer is accepted.
std::array<std::uint8_t, 32> ristrettoScalar(const Int257 &n)
{
    static const Int257 order =
        *Int257::fromDecimal("7237005577332262213973186563042994240857116359379907606001950938285454250989");
    IntWide q, r;
    IntWide::divide(IntWide(n), IntWide(order), Rounding::Floor, q, r);
    // libsodium wants little-endian scalars.
    auto big = bytes32(r.toInt257());
    std::reverse(big.begin(), big.end());
    return big;
}

// Points: the integer's big-endian bytes are the encoding.
bool ristrettoPoint(const Int257 &x, std::array<std::uint8_t, 32> &point)
{
    if (!x.fitsUnsigned(256)) {
        return false;
    }
    point = bytes32(x);
    return crypto_core_ristretto255_is_valid_point(point.data()) == 1;
}

template <bool Quiet>
void ristrettoResult(Vm &vm, bool ok, const std::uint8_t *point)
{
    if (!ok) {
        if (!Quiet) vmThrow(ExitCode::RangeCheck);
        vm.stack().pushBool(false);
        return;
    }
    vm.stack().push(Value(fromBytes32(point)));
    if (Quiet) vm.stack().pushBool(true);
}

template <bool Quiet, bool Subtract>
void ristrettoAddSub(Vm &vm, std::int64_t price)
{
    const Int257 y = vm.stack().popIntFinite();
    const Int257 x = vm.stack().popIntFinite();
    vm.gas().consume(price);
    std::array<std::uint8_t, 32> a{}, b{}, out{};
    const bool ok = ristrettoPoint(x, a) && ristrettoPoint(y, b) &&
                    (Subtract ? crypto_core_ristretto255_sub(out.data(), a.data(), b.data())
                              : crypto_core_ristretto255_add(out.data(), a.data(), b.data())) == 0;
    ristrettoResult<Quiet>(vm, ok, out.data());
}

template <bool Quiet>
void ristrettoMul(Vm &vm, std::int64_t price)
{
    const Int257 n = vm.stack().popIntFinite();
    const Int257 x = vm.stack().popIntFinite();
    vm.gas().consume(price);
    std::array<std::uint8_t, 32> a{}, out{};
    if (!ristrettoPoint(x, a)) {
        ristrettoResult<Quiet>(vm, false, out.data());
        return;
    }
    const auto scalar = ristrettoScalar(n);
    bool zero = true;
    for (auto byte : scalar) zero = zero && byte == 0;
    // Multiplying by zero gives the identity, which libsodium refuses to return.
    const bool ok = zero || crypto_scalarmult_ristretto255(out.data(), scalar.data(), a.data()) == 0;
    if (zero) out.fill(0);
    ristrettoResult<Quiet>(vm, ok, out.data());
}

template <bool Quiet>
void ristrettoMulBase(Vm &vm, std::int64_t price)
{
    const Int257 n = vm.stack().popIntFinite();
    vm.gas().consume(price);
    std::array<std::uint8_t, 32> out{};
    const auto scalar = ristrettoScalar(n);
    bool zero = true;
    for (auto byte : scalar) zero = zero && byte == 0;
    const bool ok = zero || crypto_scalarmult_ristretto255_base(out.data(), scalar.data()) == 0;
    if (zero) out.fill(0);
    ristrettoResult<Quiet>(vm, ok, out.data());
}

// A P-256 (secp256r1) signature, r and s of 32 bytes each, over the
// SHA-256 of `message`, by the compressed public key `key` (33 bytes).
bool p256Verify(const std::vector<std::uint8_t> &message, const std::vector<std::uint8_t> &signature,
                const std::vector<std::uint8_t> &key)
{
    bool ok = false;
    EVP_PKEY *pkey = nullptr;
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    unsigned char *der = nullptr;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    do {
        if (!bld || !fromData || !sig || !md) break;
        if (!OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)) break;
        if (!OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, key.data(), key.size())) break;
        params = OSSL_PARAM_BLD_to_param(bld);
        if (!params || EVP_PKEY_fromdata_init(fromData) <= 0 ||
            EVP_PKEY_fromdata(fromData, &pkey, EVP_PKEY_PUBLIC_KEY, params) <= 0)
            break;
        BIGNUM *r = BN_bin2bn(signature.data(), 32, nullptr);
        BIGNUM *sv = BN_bin2bn(signature.data() + 32, 32, nullptr);
        if (!r || !sv || !ECDSA_SIG_set0(sig, r, sv)) {
            BN_free(r);
            BN_free(sv);
            break;
        }
        const int derLen = i2d_ECDSA_SIG(sig, &der);
        if (derLen <= 0) break;
        if (EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey) <= 0) break;
        ok = EVP_DigestVerify(md, der, std::size_t(derLen), message.data(), message.size()) == 1;
    } while (false);
    EVP_MD_CTX_free(md);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    EVP_PKEY_free(pkey);
    return ok;
}

void p256Check(Vm &vm, const std::vector<std::uint8_t> &message)
{
    Stack &st = vm.stack();
    const Slice key = st.popSlice();
    const Slice signature = st.popSlice();
    if (key.bits() < 264 || signature.bits() < 512) {
        vmThrow(ExitCode::CellUnderflow);
    }
    vm.gas().consume(3500);
    st.pushBool(p256Verify(message, signature.peekBytes(512), key.peekBytes(264)));
}

// P256_CHKSIGNU (a 256-bit hash as the message) and P256_CHKSIGNS (the
// data bits of a slice): the message lies under the signature and the key.
template <bool FromSlice>
void p256CheckSign(Vm &vm, const Args &)
{
    Stack &st = vm.stack();
    st.need(3);
    const Value mv = st.at(2);
    std::vector<std::uint8_t> message;
    if constexpr (FromSlice) {
        if (mv.type() != Value::Type::Slice) vmThrow(ExitCode::TypeCheck);
        message = dataBytes(mv.asSlice());
    } else {
        if (!mv.isInt()) vmThrow(ExitCode::TypeCheck);
        if (!mv.asInt().fitsUnsigned(256)) vmThrow(ExitCode::RangeCheck);
        message = mv.asInt().toBits(256);
    }
    auto &items = st.items();
    items.erase(items.end() - 3);
    p256Check(vm, message);
}

template <bool Quiet>
void ristrettoValidate(Vm &vm, const Args &)
{
    const Int257 x = vm.stack().popIntFinite();
    vm.gas().consume(200);
    std::array<std::uint8_t, 32> p{};
    const bool ok = ristrettoPoint(x, p);
    if (Quiet) {
        vm.stack().pushBool(ok);
    } else if (!ok) {
        vmThrow(ExitCode::RangeCheck);
    }
}

const secp256k1_context *secpContext()
{
    static secp256k1_context *context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    return context;
}

// A public key that secp256k1 serialised uncompressed (65 bytes): its
// prefix byte, x, y and -1; or only 0 when `ok` is false.
void pushUncompressedKey(Stack &st, bool ok, const std::uint8_t (&out)[65])
{
    if (!ok) {
        st.pushBool(false);
        return;
    }
    st.push(Value(Int257(out[0])));
    st.push(Value(Int257::fromBits(std::span<const std::uint8_t>(out + 1, 32), 256, false)));
    st.push(Value(Int257::fromBits(std::span<const std::uint8_t>(out + 33, 32), 256, false)));
    st.pushBool(true);
}

} // namespace

#define OP(name) Vm::registerHandler(Opcode::name, [](Vm & vm, const Args & a)

void registerCryptoOps()
{
    OP(CDATASIZE) { (void)a; dataSizeOp<false, false>(vm); });
    OP(CDATASIZEQ) { (void)a; dataSizeOp<true, false>(vm); });
    OP(SDATASIZE) { (void)a; dataSizeOp<false, true>(vm); });
    OP(SDATASIZEQ) { (void)a; dataSizeOp<true, true>(vm); });
    for (const OpcodeInfo &info : kOpcodeTable) {
        const std::uint32_t top = info.start >> 16;
        if (top >= 0xF904 && top <= 0xF907) {
            Vm::registerHandler(info.opcode, hashExt);
        }
    }
    OP(ECRECOVER) {
        (void)a;
        Stack &st = vm.stack();
        const Int257 sv = st.popIntFinite();
        const Int257 rv = st.popIntFinite();
        const auto v = st.popSmall(0, 255);
        const Int257 hash = st.popIntFinite();
        if (!sv.fitsUnsigned(256) || !rv.fitsUnsigned(256) || !hash.fitsUnsigned(256)) {
            vmThrow(ExitCode::RangeCheck);
        }
        vm.gas().consume(1500);
        std::uint8_t compact[64];
        const auto r = rv.toBits(256), s = sv.toBits(256), h = hash.toBits(256);
        std::copy(r.begin(), r.end(), compact);
        std::copy(s.begin(), s.end(), compact + 32);
        secp256k1_ecdsa_recoverable_signature signature;
        secp256k1_pubkey key;
        std::uint8_t out[65];
        std::size_t outLen = sizeof out;
        const bool ok = v <= 3 &&
                        secp256k1_ecdsa_recoverable_signature_parse_compact(secpContext(), &signature, compact, int(v)) &&
                        secp256k1_ecdsa_recover(secpContext(), &key, &signature, h.data()) &&
                        secp256k1_ec_pubkey_serialize(secpContext(), out, &outLen, &key, SECP256K1_EC_UNCOMPRESSED);
        pushUncompressedKey(st, ok, out);
    });
    OP(RIST255_FROMHASH) {
        (void)a;
        const Int257 h2 = vm.stack().popIntFinite();
        const Int257 h1 = vm.stack().popIntFinite();
        if (!h1.fitsUnsigned(256) || !h2.fitsUnsigned(256)) vmThrow(ExitCode::RangeCheck);
        vm.gas().consume(600);
        std::uint8_t hash[64], out[32];
        const auto b1 = bytes32(h1), b2 = bytes32(h2);
        std::copy(b1.begin(), b1.end(), hash);
        std::copy(b2.begin(), b2.end(), hash + 32);
        crypto_core_ristretto255_from_hash(out, hash);
        vm.stack().push(Value(fromBytes32(out)));
    });
    Vm::registerHandler(Opcode::RIST255_VALIDATE, ristrettoValidate<false>);
    Vm::registerHandler(Opcode::RIST255_QVALIDATE, ristrettoValidate<true>);
    OP(RIST255_ADD) { (void)a; ristrettoAddSub<false, false>(vm, 600); });
    OP(RIST255_SUB) { (void)a; ristrettoAddSub<false, true>(vm, 600); });
    OP(RIST255_QADD) { (void)a; ristrettoAddSub<true, false>(vm, 600); });
    OP(RIST255_QSUB) { (void)a; ristrettoAddSub<true, true>(vm, 600); });
    OP(RIST255_MUL) { (void)a; ristrettoMul<false>(vm, 2000); });
    OP(RIST255_QMUL) { (void)a; ristrettoMul<true>(vm, 2000); });
    OP(RIST255_MULBASE) { (void)a; ristrettoMulBase<false>(vm, 750); });
    OP(RIST255_QMULBASE) { (void)a; ristrettoMulBase<true>(vm, 750); });
    OP(RIST255_PUSHL) {
        (void)a;
        vm.stack().push(Value(
            *Int257::fromDecimal("7237005577332262213973186563042994240857116359379907606001950938285454250989")));
    });
    Vm::registerHandler(Opcode::P256_CHKSIGNU, p256CheckSign<false>);
    Vm::registerHandler(Opcode::P256_CHKSIGNS, p256CheckSign<true>);
    OP(SECP256K1_XONLY_PUBKEY_TWEAK_ADD) {
        (void)a;
        Stack &st = vm.stack();
        const Int257 tweak = st.popIntFinite();
        const Int257 key = st.popIntFinite();
        if (!tweak.fitsUnsigned(256) || !key.fitsUnsigned(256)) {
            vmThrow(ExitCode::RangeCheck);
        }
        vm.gas().consume(1250);
        const auto keyBytes = key.toBits(256), tweakBytes = tweak.toBits(256);
        secp256k1_xonly_pubkey xonly;
        secp256k1_pubkey result;
        std::uint8_t out[65];
        std::size_t outLen = sizeof out;
        const bool ok = secp256k1_xonly_pubkey_parse(secpContext(), &xonly, keyBytes.data()) &&
                        secp256k1_xonly_pubkey_tweak_add(secpContext(), &result, &xonly, tweakBytes.data()) &&
                        secp256k1_ec_pubkey_serialize(secpContext(), out, &outLen, &result, SECP256K1_EC_UNCOMPRESSED);
        pushUncompressedKey(st, ok, out);
    });
    // BLS12-381: only the constants and the zero-point tests, which need no
    // curve arithmetic; the rest wait for a BLS library in Debian.
    auto zeroPoint = [](Vm &vm, unsigned bytes) {
        Builder b;
        b.storeUint(0xc0, 8);
        b.storeSame(false, (bytes - 1) * 8);
        vm.stack().push(Value(Slice(b.finalize())));
    };
    auto isZeroPoint = [](Vm &vm, unsigned bytes) {
        const Slice x = vm.stack().popSlice();
        if (x.bits() < bytes * 8) {
            vmThrow(ExitCode::CellUnderflow);
        }
        bool zero = x.peekUint(0, 8) == 0xc0;
        for (unsigned i = 8; zero && i < bytes * 8; ++i) {
            zero = !x.bit(i);
        }
        vm.stack().pushBool(zero);
    };
    static const auto zeroFn = zeroPoint;
    static const auto isZeroFn = isZeroPoint;
    OP(BLS_G1_ZERO) { (void)a; zeroFn(vm, 48); });
    OP(BLS_G2_ZERO) { (void)a; zeroFn(vm, 96); });
    OP(BLS_G1_ISZERO) { (void)a; isZeroFn(vm, 48); });
    OP(BLS_G2_ISZERO) { (void)a; isZeroFn(vm, 96); });
    OP(BLS_PUSHR) {
        (void)a;
        vm.stack().push(Value(*Int257::fromHex("73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001")));
    });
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
        const walletcore::CellHash digest = walletcore::sha256(data);
        vm.stack().push(Value(Int257::fromBits(digest, 256, false)));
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
