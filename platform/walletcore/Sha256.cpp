#include "Sha256.h"

// SHA256_Init and friends are deprecated in OpenSSL 3 but remain its fastest path.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quelt::walletcore {
namespace {

void sha256OpenSsl(const std::uint8_t *data, std::size_t size, std::uint8_t *out)
{
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data, size);
    SHA256_Final(out, &ctx);
}

#if defined(__x86_64__)

alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#define QUELT_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Big-endian words of a block, and the digest's words back to bytes.
QUELT_SHA_TARGET inline __m128i byteSwapWords()
{
    return _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
}

// The compression of `blocks` 64-byte blocks. The instructions keep the
// state as two vectors, A B E F and C D G H; four rounds take four
// message words, and the schedule's next four words come from the last
// sixteen.
QUELT_SHA_TARGET void compress(__m128i &abefState, __m128i &cdghState, const std::uint8_t *p, std::size_t blocks)
{
    // In registers: through the references every round would store and load them.
    __m128i abef = abefState;
    __m128i cdgh = cdghState;
    const __m128i swap = byteSwapWords();
    for (; blocks != 0; --blocks, p += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i m;
            if (g < 4) {
                m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g)), swap);
            } else {
                m = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
                m = _mm_add_epi32(m, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
                m = _mm_sha256msg2_epu32(m, w[(g + 3) & 3]);
            }
            w[g & 3] = m;
            const __m128i k = _mm_add_epi32(m, _mm_load_si128(reinterpret_cast<const __m128i *>(kRoundConstants + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    abefState = abef;
    cdghState = cdgh;
}

// The state's words, A to H, as the digest's bytes.
QUELT_SHA_TARGET inline void storeDigest(__m128i abef, __m128i cdgh, std::uint8_t *out)
{
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    const __m128i dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    const __m128i hgfe = _mm_alignr_epi8(dchg, feba, 8);
    const __m128i swap = byteSwapWords();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(dcba, swap));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_shuffle_epi8(hgfe, swap));
}

QUELT_SHA_TARGET void sha256Extensions(const std::uint8_t *data, std::size_t size, std::uint8_t *out)
{
    // The initial hash value, as A B E F and C D G H.
    __m128i abef = _mm_set_epi32(0x6a09e667, int(0xbb67ae85), 0x510e527f, int(0x9b05688c));
    __m128i cdgh = _mm_set_epi32(0x3c6ef372, int(0xa54ff53a), 0x1f83d9ab, 0x5be0cd19);
    const std::size_t whole = size / 64;
    compress(abef, cdgh, data, whole);

    // The rest, the one bit, zeros and the bit length fill one or two blocks.
    alignas(16) std::uint8_t tail[128] = {};
    const std::size_t rest = size % 64;
    std::memcpy(tail, data + 64 * whole, rest);
    tail[rest] = 0x80;
    const std::size_t tailBlocks = rest < 56 ? 1 : 2;
    const std::uint64_t bits = std::uint64_t(size) * 8;
    for (unsigned i = 0; i < 8; ++i)
        tail[64 * tailBlocks - 1 - i] = std::uint8_t(bits >> (8 * i));
    compress(abef, cdgh, tail, tailBlocks);
    storeDigest(abef, cdgh, out);
}

QUELT_SHA_TARGET void sha256ExtensionsPadding(std::uint8_t *message, std::size_t size, std::uint8_t *out)
{
    __m128i abef = _mm_set_epi32(0x6a09e667, int(0xbb67ae85), 0x510e527f, int(0x9b05688c));
    __m128i cdgh = _mm_set_epi32(0x3c6ef372, int(0xa54ff53a), 0x1f83d9ab, 0x5be0cd19);
    // The one bit, then zeros to the last block's length field: at most 63
    // bytes, so a fixed-size clear covers them.
    message[size] = 0x80;
    std::memset(message + size + 1, 0, 63);
    const std::size_t blocks = (size + 8) / 64 + 1;
    const std::uint64_t bits = std::uint64_t(size) * 8;
    for (unsigned i = 0; i < 8; ++i)
        message[64 * blocks - 1 - i] = std::uint8_t(bits >> (8 * i));
    compress(abef, cdgh, message, blocks);
    storeDigest(abef, cdgh, out);
}

#undef QUELT_SHA_TARGET

bool hasShaExtensions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

// Zero until the library's initialisers run, so a cell hashed before them
// goes through OpenSSL.
const bool kHasShaExtensions = hasShaExtensions();

#endif

} // namespace

void sha256Digest(const std::uint8_t *data, std::size_t size, std::uint8_t *out)
{
#if defined(__x86_64__)
    if (kHasShaExtensions) {
        sha256Extensions(data, size, out);
        return;
    }
#endif
    sha256OpenSsl(data, size, out);
}

void sha256DigestPadding(std::uint8_t *message, std::size_t size, std::uint8_t *out)
{
#if defined(__x86_64__)
    if (kHasShaExtensions) {
        sha256ExtensionsPadding(message, size, out);
        return;
    }
#endif
    sha256OpenSsl(message, size, out);
}

} // namespace quelt::walletcore
