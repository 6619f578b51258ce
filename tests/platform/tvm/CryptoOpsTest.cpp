// Signature recovery: a secp256k1 signature made here is recovered by the
// machine to the signer's public key; a damaged one recovers nothing.
#include "TvmTestSupport.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <gtest/gtest.h>

using namespace quelt::tvm;
using namespace quelt::tvm::test;

namespace {

Int257 big(const std::uint8_t *bytes)
{
    return Int257::fromBits(std::span<const std::uint8_t>(bytes, 32), 256, false);
}

TEST(CryptoOps, EcrecoverReturnsTheSignersKey)
{
    secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::uint8_t secret[32], hash[32];
    for (int i = 0; i < 32; ++i) {
        secret[i] = std::uint8_t(i * 7 + 1);
        hash[i] = std::uint8_t(255 - i * 3);
    }
    secp256k1_ecdsa_recoverable_signature sig;
    ASSERT_TRUE(secp256k1_ecdsa_sign_recoverable(ctx, &sig, hash, secret, nullptr, nullptr));
    std::uint8_t compact[64];
    int v = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, compact, &v, &sig);
    secp256k1_pubkey pub;
    ASSERT_TRUE(secp256k1_ec_pubkey_create(ctx, &pub, secret));
    std::uint8_t expected[65];
    std::size_t len = sizeof expected;
    secp256k1_ec_pubkey_serialize(ctx, expected, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
    secp256k1_context_destroy(ctx);

    const RunResult ok = runHex("F912", {Value(big(hash)), Value(std::int64_t(v)), Value(big(compact)),
                                         Value(big(compact + 32))});
    EXPECT_EQ(ok.exitCode, 0);
    ASSERT_EQ(ok.stack.size(), 4u);
    EXPECT_EQ(ok.stack[0], "4");
    EXPECT_EQ(ok.stack[1], big(expected + 1).toDecimal());
    EXPECT_EQ(ok.stack[2], big(expected + 33).toDecimal());
    EXPECT_EQ(ok.stack[3], "-1");

    // A recovery id out of range recovers nothing.
    const RunResult bad = runHex("F912", {Value(big(hash)), Value(std::int64_t(7)), Value(big(compact)),
                                          Value(big(compact + 32))});
    EXPECT_EQ(bad.exitCode, 0);
    EXPECT_EQ(bad.stack, std::vector<std::string>{"0"});
}

} // namespace

#include <Keccak.h>

namespace {

TEST(CryptoOps, KeccakKnownDigests)
{
    const auto empty = quelt::tvm::keccak({}, 256);
    EXPECT_EQ(quelt::walletcore::toHex(empty), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    // Longer than one block of the 256-bit rate (136 bytes).
    const std::vector<std::uint8_t> long_(200, 0x61);
    EXPECT_EQ(quelt::tvm::keccak(long_, 256).size(), 32u);
    EXPECT_EQ(quelt::tvm::keccak(long_, 512).size(), 64u);
}

} // namespace
