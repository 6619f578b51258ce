#include "Boc.h"
#include "Cell.h"
#include "CellBuilder.h"
#include "CellSlice.h"
#include "Crc.h"
#include "Sha256.h"
#include "VectorFiles.h"
#include "WalletCoreError.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>
#include <unordered_map>

namespace quelt::walletcore {
namespace {

using test::fromHex;

TEST(CrcTest, KnownCheckValues)
{
    const std::string text = "123456789";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    EXPECT_EQ(crc16Xmodem(bytes), 0x31C3);
    EXPECT_EQ(crc32c(bytes), 0xE3069283u);
    // Long input goes through the eight-byte path, and a bag of megabytes
    // through several streams joined: lengths on either side of where
    // streams and words end, against the byte-wise result.
    std::vector<std::uint8_t> longInput(100000);
    for (std::size_t i = 0; i < longInput.size(); ++i)
        longInput[i] = std::uint8_t(i * 7 + 3 + (i >> 9));
    for (std::size_t n : {1000, 12287, 12288, 12289, 12295, 12296, 24575, 24576, 24583, 36871, 99999, 100000}) {
        const std::span<const std::uint8_t> input(longInput.data(), n);
        std::uint32_t byteWise = 0xFFFFFFFFu;
        for (auto b : input) {
            byteWise ^= b;
            for (int k = 0; k < 8; ++k)
                byteWise = (byteWise & 1) ? (byteWise >> 1) ^ 0x82F63B78u : byteWise >> 1;
        }
        EXPECT_EQ(crc32c(input), byteWise ^ 0xFFFFFFFFu) << "length " << n;
        EXPECT_EQ(crc32c(input.subspan(1)), crc32c(std::vector<std::uint8_t>(input.begin() + 1, input.end())))
            << "unaligned, length " << n - 1;
    }
}

// Cells are hashed by the processor's SHA instructions where it has them:
// every length up to four blocks (each place the padding and the bit length
// can fall) and a few longer ones, from unaligned starts, against OpenSSL.
TEST(Sha256Test, AgreesWithOpenSslAtEveryLengthAndAlignment)
{
    std::vector<std::uint8_t> input(2100);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::uint8_t(i * 131 + (i >> 7) * 17 + 5);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 4 * 64 + 1; ++n)
        lengths.push_back(n);
    for (std::size_t n : {511, 512, 513, 1023, 1024, 2047, 2048})
        lengths.push_back(n);
    for (std::size_t n : lengths) {
        for (std::size_t offset : {0, 1, 7, 33}) {
            const std::span<const std::uint8_t> data(input.data() + offset, n);
            CellHash expected{};
            unsigned size = 0;
            ASSERT_EQ(EVP_Digest(data.data(), data.size(), expected.data(), &size, EVP_sha256(), nullptr), 1);
            EXPECT_EQ(sha256(data), expected) << "length " << n << ", offset " << offset;
            // In place, the padding written over what follows the message
            // (bytes that are not zero, so a missed clear shows).
            std::vector<std::uint8_t> buffer(offset + n + kSha256PaddingRoom, 0xA5);
            std::copy(data.begin(), data.end(), buffer.begin() + std::ptrdiff_t(offset));
            CellHash padded{};
            sha256DigestPadding(buffer.data() + offset, n, padded.data());
            EXPECT_EQ(padded, expected) << "in place, length " << n << ", offset " << offset;
        }
    }
}

TEST(CellBuilderTest, RefusesWhatDoesNotFit)
{
    const std::vector<std::function<void()>> overflows = {
        [] { CellBuilder().storeUint(0, 64).storeUint(0, 64).storeBits(std::vector<std::uint8_t>(128), 1023 - 127); },
        [] { CellBuilder b; for (int i = 0; i < 5; ++i) b.storeRef(Cell::empty()); },
        [] { CellBuilder().storeUint(256, 8); },
        [] { CellBuilder().storeInt(128, 8); },
        [] { CellBuilder().storeInt(-129, 8); },
        [] { CellBuilder().storeCoins(BigInt::fromDecimal("1329227995784915872903807060280344576")); }, // 2^120
        [] { CellBuilder().storeCoins(BigInt(-1)); },
        [] { CellBuilder().storeBigUint(BigInt::fromDecimal("256"), 8); },
    };
    for (std::size_t i = 0; i < overflows.size(); ++i)
        EXPECT_THROW(overflows[i](), WalletCoreError) << "case " << i;
    EXPECT_NO_THROW(CellBuilder().storeBits(std::vector<std::uint8_t>(128), 1023).build());
}

TEST(CellSliceTest, ReadsBackWhatWasStored)
{
    const struct {
        std::int64_t value;
        unsigned bits;
    } ints[] = {{0, 1}, {-1, 1}, {-1, 64}, {INT64_MIN, 64}, {INT64_MAX, 64}, {-5, 7}, {63, 7}, {-64, 7}};
    CellBuilder builder;
    builder.storeBit(true);
    for (const auto &c : ints)
        builder.storeInt(c.value, c.bits);
    const char *coins[] = {"0", "1", "255", "256", "1329227995784915872903807060280344575"};
    for (const char *c : coins)
        builder.storeCoins(BigInt::fromDecimal(c));
    builder.storeBigUint(BigInt::fromDecimal("340282366920938463463374607431768211455"), 130); // 2^128 - 1
    builder.storeRef(Cell::empty());
    CellSlice slice(builder.build());
    EXPECT_TRUE(slice.loadBit());
    for (const auto &c : ints)
        EXPECT_EQ(slice.loadInt(c.bits), c.value) << c.value;
    for (const char *c : coins)
        EXPECT_EQ(slice.loadCoins().toString(), c);
    EXPECT_EQ(slice.loadBigUint(130).toString(), "340282366920938463463374607431768211455");
    EXPECT_EQ(slice.loadRef(), Cell::empty());
    EXPECT_TRUE(slice.empty());
    EXPECT_THROW(slice.loadBit(), WalletCoreError);
    EXPECT_THROW(slice.loadRef(), WalletCoreError);
}

TEST(CellSliceTest, UnalignedReadsAndCopiesAgreeWithBitByBitReading)
{
    CellBuilder source;
    source.storeUint(0b101, 3).storeBytes(std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}).storeUint(1, 2);
    const CellRef cell = source.build();
    ASSERT_EQ(cell->bitLength(), 37u);
    for (unsigned from = 0; from <= 37; ++from) {
        for (unsigned length = 0; from + length <= 37; ++length) {
            CellSlice slice(cell);
            slice.skipBits(from);
            const auto packed = slice.loadBits(length);
            for (unsigned i = 0; i < length; ++i)
                ASSERT_EQ((packed[i / 8] >> (7 - i % 8)) & 1u, unsigned(cell->bit(from + i))) << from << "+" << i;
            if (length % 8) {
                ASSERT_EQ(packed.back() & (0xFFu >> (length % 8)), 0u) << "bits past the end are zero";
            }
            CellSlice rest(cell);
            rest.skipBits(from);
            const CellRef copy = CellBuilder().storeSlice(rest).build();
            ASSERT_EQ(copy->bitLength(), 37 - from);
            for (unsigned i = 0; i < copy->bitLength(); ++i)
                ASSERT_EQ(copy->bit(i), cell->bit(from + i));
        }
    }
    CellSlice slice(cell);
    slice.skipBits(3);
    EXPECT_EQ(toHex(slice.loadBits(13)), "dea8");
}

// Wide integers at every offset and in widths that cut their bytes anywhere:
// stored whole bytes at a time, they must read back as the same value with
// the leading zeros in place.
TEST(CellSliceTest, WideIntegersRoundTripAtEveryOffset)
{
    const BigInt value = BigInt::fromDecimal("1234567890123456789012345678901234567");
    for (unsigned offset = 0; offset < 16; ++offset) {
        for (unsigned width : {121u, 122u, 128u, 130u, 257u}) {
            CellBuilder b;
            b.storeUint((1u << offset) - 1u, offset).storeBigUint(value, width).storeBit(true);
            const CellRef cell = b.build();
            ASSERT_EQ(cell->bitLength(), offset + width + 1);
            CellSlice s(cell);
            ASSERT_EQ(s.loadUint(offset), (1u << offset) - 1u);
            // The value has 120 bits; the field's first bits are its leading zeros.
            for (unsigned i = 0; i < width - 120; ++i)
                ASSERT_FALSE(cell->bit(offset + i)) << offset << "/" << width;
            ASSERT_TRUE(cell->bit(offset + width - 120)) << offset << "/" << width;
            EXPECT_EQ(s.loadBigUint(width).toString(), value.toString()) << offset << "/" << width;
            EXPECT_TRUE(s.loadBit());
        }
    }
}

TEST(CellTest, DepthLimitRefusesDeeperTrees)
{
    CellRef cell = Cell::empty();
    for (unsigned i = 0; i < Cell::kMaxDepth; ++i)
        cell = CellBuilder().storeRef(cell).build();
    EXPECT_EQ(cell->depth(), Cell::kMaxDepth);
    EXPECT_THROW(CellBuilder().storeRef(cell).build(), WalletCoreError);
}

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(std::uint8_t(v));
    return out;
}

TEST(CellTest, InvalidExoticLayoutsAreRefused)
{
    const CellRef child = CellBuilder().storeUint(7, 8).build();
    const std::vector<std::function<CellRef()>> cases = {
        [] { return CellBuilder().storeUint(1, 7).build(true); },                        // under 8 bits
        [] { return CellBuilder().storeUint(5, 8).build(true); },                        // unknown type
        [] { return CellBuilder().storeUint(1, 8).storeUint(0, 8).build(true); },         // pruned, mask 0
        [] { return CellBuilder().storeUint(1, 8).storeUint(8, 8).build(true); },         // pruned, mask 8
        [] { return CellBuilder().storeUint(1, 8).storeUint(1, 8).build(true); },         // pruned, no hash
        [&] {
            CellBuilder b;
            b.storeUint(1, 8).storeUint(1, 8).storeBytes(std::vector<std::uint8_t>(32)).storeUint(0, 16).storeRef(child);
            return b.build(true); // pruned with a reference
        },
        [] { return CellBuilder().storeUint(2, 8).storeBytes(std::vector<std::uint8_t>(31)).build(true); }, // library
        [&] {
            CellBuilder b; // Merkle proof naming another hash
            b.storeUint(3, 8).storeBytes(std::vector<std::uint8_t>(32)).storeUint(child->depth(0), 16).storeRef(child);
            return b.build(true);
        },
        [&] {
            CellBuilder b; // Merkle proof naming another depth
            b.storeUint(3, 8).storeBytes(child->hash(0)).storeUint(5, 16).storeRef(child);
            return b.build(true);
        },
        [&] {
            CellBuilder b; // Merkle update with one child
            b.storeUint(4, 8).storeBytes(child->hash(0)).storeBytes(child->hash(0)).storeUint(0, 16).storeUint(0, 16);
            b.storeRef(child);
            return b.build(true);
        },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_THROW(cases[i](), WalletCoreError) << "case " << i;
}

TEST(CellTest, PrunedBranchWithGapsInItsMaskKeepsOneHashPerMarkedLevel)
{
    // Mask 0b010: the stored hash serves levels 0 and 1, the cell's own hash
    // levels 2 and above.
    std::vector<std::uint8_t> stored(32, 0xab);
    CellBuilder b;
    b.storeUint(1, 8).storeUint(0b010, 8).storeBytes(stored).storeUint(77, 16);
    const CellRef pruned = b.build(true);
    EXPECT_EQ(pruned->level(), 2u);
    EXPECT_EQ(toHex(pruned->hash(0)), toHex(stored));
    EXPECT_EQ(toHex(pruned->hash(1)), toHex(stored));
    EXPECT_EQ(pruned->depth(1), 77);
    EXPECT_NE(toHex(pruned->hash(2)), toHex(stored));
    EXPECT_EQ(pruned->hash(2), pruned->hash(3));
    EXPECT_EQ(pruned->depth(3), 0);
    const CellRef parent = CellBuilder().storeRef(pruned).build();
    EXPECT_EQ(parent->levelMask(), 0b010);
    EXPECT_EQ(Boc::deserializeOne(Boc::serialize(parent))->hash(), parent->hash());
}

// Bags of cells from hostile sources: every malformed input fails with
// WalletCoreError, none is accepted.
class HostileBocTest : public ::testing::Test {
protected:
    // A plain bag (no index, no CRC) with one-byte sizes.
    static std::vector<std::uint8_t> plainBoc(int cells, int roots, std::vector<std::uint8_t> rootList,
                                              std::vector<std::uint8_t> cellData, int absent = 0)
    {
        std::vector<std::uint8_t> out = {0xb5, 0xee, 0x9c, 0x72, 0x01, 0x01, std::uint8_t(cells), std::uint8_t(roots),
                                         std::uint8_t(absent), std::uint8_t(cellData.size())};
        out.insert(out.end(), rootList.begin(), rootList.end());
        out.insert(out.end(), cellData.begin(), cellData.end());
        return out;
    }
};

TEST_F(HostileBocTest, HandMadeBagsDecodeOrFailAsExpected)
{
    // Two cells: root (one ref to cell 1, 8 bits 0xAA) and an empty leaf.
    const auto good = plainBoc(2, 1, {0}, bytesOf({0x01, 0x02, 0xAA, 0x01, 0x00, 0x00}));
    ASSERT_EQ(Boc::deserializeOne(good)->refCount(), 1u);

    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"self reference", plainBoc(2, 1, {0}, bytesOf({0x01, 0x02, 0xAA, 0x00, 0x00, 0x00}))},
        {"backward reference", plainBoc(2, 1, {1}, bytesOf({0x00, 0x00, 0x01, 0x02, 0xAA, 0x00}))},
        {"reference past the end", plainBoc(2, 1, {0}, bytesOf({0x01, 0x02, 0xAA, 0x02, 0x00, 0x00}))},
        {"five references", plainBoc(2, 1, {0}, bytesOf({0x05, 0x00, 1, 1, 1, 1, 1, 0x00, 0x00}))},
        {"absent-cell marker", plainBoc(1, 1, {0}, bytesOf({0x07, 0x00}))},
        {"root out of range", plainBoc(2, 1, {2}, bytesOf({0x01, 0x02, 0xAA, 0x01, 0x00, 0x00}))},
        {"no roots", plainBoc(2, 0, {}, bytesOf({0x01, 0x02, 0xAA, 0x01, 0x00, 0x00}))},
        {"absent cells", plainBoc(2, 1, {0}, bytesOf({0x01, 0x02, 0xAA, 0x01, 0x00, 0x00}), 1)},
        {"missing completion tag", plainBoc(1, 1, {0}, bytesOf({0x00, 0x01, 0x00}))},
        {"level mask mismatch", plainBoc(1, 1, {0}, bytesOf({0x20, 0x00}))},
        {"cell count beyond data", plainBoc(200, 1, {0}, bytesOf({0x00, 0x00}))},
        {"data shorter than stated", [] {
             auto b = plainBoc(1, 1, {0}, bytesOf({0x00, 0x02, 0xAA}));
             b[9] = 5;
             return b;
         }()},
        {"unreachable leaf", plainBoc(3, 1, {0}, bytesOf({0x01, 0x02, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x00}))},
        {"cell before the root", plainBoc(2, 1, {1}, bytesOf({0x00, 0x00, 0x00, 0x00}))},
        {"trailing bytes", [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }()},
        {"unknown magic", bytesOf({0xb5, 0xee, 0x9c, 0x73, 0x01, 0x01, 1, 1, 0, 2, 0, 0, 0})},
        {"reference size 0", bytesOf({0xb5, 0xee, 0x9c, 0x72, 0x00, 0x01, 1, 1, 0, 2, 0, 0})},
        {"unknown flag bits", bytesOf({0xb5, 0xee, 0x9c, 0x72, 0x09, 0x01, 1, 1, 0, 2, 0, 0, 0})},
        {"empty", {}},
    };
    for (const auto &c : bad)
        EXPECT_THROW(Boc::deserialize(c.bytes), WalletCoreError) << c.name;
}

TEST_F(HostileBocTest, EveryTruncationAndEveryCorruptedByteIsRefused)
{
    CellBuilder root;
    root.storeUint(0x1234, 16).storeRef(CellBuilder().storeUint(5, 3).build()).storeRef(Cell::empty());
    for (const BocWriteOptions options : {BocWriteOptions{false, true}, BocWriteOptions{true, true}}) {
        const auto boc = Boc::serialize(root.build(), options);
        for (std::size_t n = 0; n < boc.size(); ++n)
            EXPECT_THROW(Boc::deserialize(std::span(boc).first(n)), WalletCoreError) << "prefix " << n;
        // With a checksum, every single-byte change is caught.
        for (std::size_t i = 0; i < boc.size(); ++i) {
            auto corrupted = boc;
            corrupted[i] ^= 0x10;
            EXPECT_THROW(Boc::deserialize(corrupted), WalletCoreError) << "byte " << i;
        }
    }
}

TEST_F(HostileBocTest, LimitsApplyBeforeWork)
{
    CellRef cell = Cell::empty();
    for (int i = 0; i < 20; ++i)
        cell = CellBuilder().storeUint(std::uint64_t(i), 8).storeRef(cell).build();
    const auto boc = Boc::serialize(cell);
    EXPECT_THROW(Boc::deserialize(boc, BocLimits{.maxBytes = boc.size() - 1}), WalletCoreError);
    EXPECT_THROW(Boc::deserialize(boc, BocLimits{.maxCells = 20}), WalletCoreError);
    EXPECT_NO_THROW(Boc::deserialize(boc, BocLimits{.maxBytes = boc.size(), .maxCells = 21}));
}

TEST_F(HostileBocTest, ChainDeeperThanTheLimitIsRefused)
{
    // 1100 cells, each referring to the next: valid ordering, too deep.
    const int count = 1100;
    std::vector<std::uint8_t> out = {0xb5, 0xee, 0x9c, 0x72, 0x02, 0x02};
    auto be16 = [&](int v) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    };
    be16(count);
    be16(1);
    be16(0);
    be16((count - 1) * 4 + 2);
    be16(0);
    for (int i = 0; i < count - 1; ++i) {
        out.push_back(0x01);
        out.push_back(0x00);
        be16(i + 1);
    }
    out.push_back(0x00);
    out.push_back(0x00);
    EXPECT_THROW(Boc::deserialize(out), WalletCoreError);
}

// The highest resident memory since the last reset, in bytes; 0 where the
// system does not offer it.
std::size_t resetPeakMemory()
{
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return 0;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok ? 1 : 0;
}

std::size_t peakMemory()
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    std::size_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %zu kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb * 1024;
}

// A bag of `count` cells with three-byte references and four-byte offsets:
// cell i holds a distinct 32-bit number and refers to cells 4i+1 to 4i+4
// when `tree`, to nothing otherwise (then only cell 0 is reachable).
std::vector<std::uint8_t> wideBoc(std::uint32_t count, bool tree)
{
    std::vector<std::uint8_t> cells;
    cells.reserve(std::size_t(count) * 18);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<std::uint32_t> refs;
        for (std::uint32_t k = 1; tree && k <= 4 && 4ull * i + k < count; ++k)
            refs.push_back(4 * i + k);
        cells.push_back(std::uint8_t(refs.size()));
        cells.push_back(tree ? 8 : 0);
        if (tree)
            for (int b = 3; b >= 0; --b)
                cells.push_back(std::uint8_t(i >> (8 * b)));
        for (const auto ref : refs)
            for (int b = 2; b >= 0; --b)
                cells.push_back(std::uint8_t(ref >> (8 * b)));
    }
    std::vector<std::uint8_t> out = {0xb5, 0xee, 0x9c, 0x72, 0x03, 0x04};
    auto be = [&](std::uint64_t v, int n) {
        for (int b = n - 1; b >= 0; --b)
            out.push_back(std::uint8_t(v >> (8 * b)));
    };
    be(count, 3);
    be(1, 3);
    be(0, 3);
    be(cells.size(), 4);
    be(0, 3);
    out.insert(out.end(), cells.begin(), cells.end());
    return out;
}

// Eight megabytes of empty cells (4,194,304 of them, one root): every limit
// the program reads with refuses the bag before allocating anything, and a
// caller that admitted the count still gets a clean error, as the cells are
// unreachable, without building them.
TEST_F(HostileBocTest, MegabytesOfEmptyCellsEndInACleanError)
{
    const auto boc = wideBoc(4194304, false);
    ASSERT_GT(boc.size(), 8u << 20);
    for (const auto &limits : {BocLimits::payload(), BocLimits::accountState(), BocLimits::transaction()})
        EXPECT_THROW(Boc::deserialize(boc, limits), WalletCoreError);
    const bool measured = resetPeakMemory() != 0;
    const std::size_t before = peakMemory();
    try {
        Boc::deserialize(boc, BocLimits{.maxBytes = 64u << 20, .maxCells = 1u << 23, .maxRoots = 1});
        ADD_FAILURE() << "unreachable cells were accepted";
    } catch (const WalletCoreError &e) {
        EXPECT_NE(std::string(e.what()).find("not reachable"), std::string::npos) << e.what();
    }
    if (measured) {
        RecordProperty("peakMemoryMiB", int((peakMemory() - before) >> 20));
        EXPECT_LT(peakMemory() - before, 100u << 20);
    }
}

// The largest bag the program accepts (a transaction's limit, every cell
// reachable and distinct) parses within a bounded amount of memory.
TEST_F(HostileBocTest, TheLargestAcceptedBagStaysSmallInMemory)
{
    const auto limits = BocLimits::transaction();
    const auto boc = wideBoc(std::uint32_t(limits.maxCells), true);
    ASSERT_LE(boc.size(), limits.maxBytes);
    EXPECT_THROW(Boc::deserialize(wideBoc(std::uint32_t(limits.maxCells) + 1, true), limits), WalletCoreError);
    const bool measured = resetPeakMemory() != 0;
    const std::size_t before = peakMemory();
    {
        const auto roots = Boc::deserialize(boc, limits);
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0]->depth(), 9u);
    }
    if (measured) {
        RecordProperty("peakMemoryMiB", int((peakMemory() - before) >> 20));
        EXPECT_LT(peakMemory() - before, 100u << 20);
    }
}

// Cells read from a bag share blocks of memory: a cell kept after its tree,
// and its reader, are gone must stay whole while later bags reuse the
// blocks given back, wherever the last holder lets it go.
TEST(BocTest, CellsKeptFromABagOutliveTheRestOfTheirTree)
{
    auto bagOf = [](std::uint64_t salt, std::vector<CellRef> *leaves) {
        std::vector<CellRef> level;
        for (std::uint64_t i = 0; i < 6000; ++i)
            level.push_back(CellBuilder().storeUint(salt, 64).storeUint(i, 32).storeUint(i * 0x9E3779B97F4A7C15ull, 64).build());
        if (leaves)
            *leaves = level;
        while (level.size() > 1) {
            std::vector<CellRef> next;
            for (std::size_t i = 0; i < level.size(); i += 4) {
                CellBuilder parent;
                parent.storeUint(i, 16);
                for (std::size_t k = i; k < std::min(i + 4, level.size()); ++k)
                    parent.storeRef(level[k]);
                next.push_back(parent.build());
            }
            level.swap(next);
        }
        return Boc::serialize(level.front());
    };
    std::vector<CellRef> built;
    const auto bag = bagOf(1, &built);

    std::vector<CellRef> kept;
    std::vector<CellHash> keptHashes;
    {
        const CellRef root = Boc::deserializeOne(bag);
        // Down the first, a middle and the last way to a leaf, and the root's
        // own children.
        for (unsigned way : {0u, 1u, 3u}) {
            CellRef cell = root;
            while (cell->refCount() > 0)
                cell = cell->ref(std::min(way, cell->refCount() - 1));
            kept.push_back(cell);
        }
        for (const CellRef &child : root->refs())
            kept.push_back(child);
    }
    for (const CellRef &cell : kept)
        keptHashes.push_back(cell->hash());
    EXPECT_EQ(kept[0]->hash(), built.front()->hash());
    EXPECT_EQ(kept[2]->hash(), built.back()->hash());

    // Later bags take the blocks of the tree just dropped.
    for (std::uint64_t salt = 2; salt < 5; ++salt)
        EXPECT_EQ(Boc::deserializeOne(bagOf(salt, nullptr))->refCount(), 2u);
    // The last holder of one kept cell lets it go on another thread.
    std::thread([cell = std::move(kept.back())]() mutable { cell.reset(); }).join();
    kept.pop_back();
    keptHashes.pop_back();
    EXPECT_EQ(Boc::deserializeOne(bagOf(5, nullptr))->refCount(), 2u);

    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i]->hash(), keptHashes[i]) << i;
        // Made again from what it holds, the cell has the same hash.
        const CellRef again = Cell::create(kept[i]->data(), kept[i]->bitLength(), kept[i]->refs());
        EXPECT_EQ(again->hash(), keptHashes[i]) << i;
    }
}

// A large bag of several subtrees under one root: each subtree a tree of
// 4-way nodes over `leaves` leaves of mixed sizes. `extra` cells, when
// given, hang from the first leaf's parent of the subtree of that index.
struct SubtreeBag {
    CellRef root;
    std::vector<std::vector<CellRef>> leaves;
};

SubtreeBag subtreeBag(unsigned subtrees, std::uint64_t salt, const std::vector<std::pair<unsigned, CellRef>> &extra = {},
                      const CellRef &sharedLeaf = nullptr)
{
    constexpr unsigned kLeaves = 4500;
    SubtreeBag bag;
    CellBuilder root;
    for (unsigned t = 0; t < subtrees; ++t) {
        std::vector<CellRef> level;
        for (unsigned i = 0; i < kLeaves; ++i) {
            CellBuilder leaf;
            leaf.storeUint(salt, 64).storeUint(t, 8).storeUint(i, 16);
            for (unsigned w = 0; w < i % 7; ++w)
                leaf.storeUint(i * 0x9E3779B97F4A7C15ull + w, 64);
            leaf.storeUint(1, 1 + i % 5); // bit lengths that are not whole bytes
            level.push_back(leaf.build());
        }
        if (sharedLeaf && t + 1 == subtrees)
            level.front() = sharedLeaf;
        bag.leaves.push_back(level);
        bool first = true;
        while (level.size() > 1) {
            std::vector<CellRef> next;
            // The first leaves' parent holds two of them and the extra cells.
            for (std::size_t i = 0; i < level.size();) {
                const std::size_t take = first && i == 0 ? 2 : 4;
                CellBuilder parent;
                parent.storeUint(i, 16);
                for (std::size_t k = i; k < std::min(i + take, level.size()); ++k)
                    parent.storeRef(level[k]);
                if (first && i == 0) {
                    for (const auto &[where, cell] : extra) {
                        if (where == t)
                            parent.storeRef(cell);
                    }
                    if (sharedLeaf && t == 0)
                        parent.storeRef(sharedLeaf);
                }
                next.push_back(parent.build());
                i += take;
            }
            first = false;
            level.swap(next);
        }
        root.storeRef(level.front());
    }
    bag.root = root.build();
    return bag;
}

// The cells of two trees agree one by one, and a cell met twice is one cell.
void expectSameTree(const CellRef &built, const CellRef &read)
{
    std::vector<std::pair<const Cell *, const Cell *>> todo = {{built.get(), read.get()}};
    std::unordered_map<std::string, const Cell *> seen;
    while (!todo.empty()) {
        const auto [a, b] = todo.back();
        todo.pop_back();
        ASSERT_EQ(a->hash(), b->hash());
        ASSERT_EQ(a->depth(), b->depth());
        ASSERT_EQ(a->levelMask(), b->levelMask());
        ASSERT_EQ(a->refCount(), b->refCount());
        const auto [at, isNew] = seen.emplace(a->hashHex(), b);
        ASSERT_EQ(at->second, b) << "one cell read as two";
        if (!isNew)
            continue;
        for (unsigned i = 0; i < a->refCount(); ++i)
            todo.push_back({a->ref(i).get(), b->ref(i).get()});
    }
}

CellRef libraryCell(std::uint8_t fill)
{
    std::vector<std::uint8_t> data(33, fill);
    data[0] = 2;
    return Cell::create(data, 8 + 256, {}, true);
}

CellRef prunedCell(std::uint8_t fill)
{
    std::vector<std::uint8_t> data(2 + 32 + 2, fill);
    data[0] = 1;
    data[1] = 1;
    data[34] = 0;
    data[35] = 7;
    return Cell::create(data, 16 + 256 + 16, {}, true);
}

// Large bags of several subtrees: cells held from more than one subtree,
// exotic cells among ordinary ones, leaves kept after the tree; what is
// read must be the tree that was written, cell for cell.
// Every cell under `root` made again from its parts hashes as before: the
// tree is whole, nothing in it let go early.
void expectWholeTree(const CellRef &root)
{
    std::vector<CellRef> stack{root};
    std::set<const Cell *> seen;
    while (!stack.empty()) {
        const CellRef cell = stack.back();
        stack.pop_back();
        if (!seen.insert(cell.get()).second)
            continue;
        const CellRef again = Cell::create(cell->data(), cell->bitLength(), cell->refs());
        ASSERT_EQ(again->hash(), cell->hash());
        for (const CellRef &child : cell->refs())
            stack.push_back(child);
    }
}

TEST(CellTest, SharedCellsOutliveATreeLetGoAndTreesGoAtAThreadsEnd)
{
    // Each cell holds up to three of the sixteen made before it, so most
    // have several holders; the root ties the last ones together.
    auto dag = [](std::uint64_t salt) {
        std::vector<CellRef> made;
        for (std::uint64_t i = 0; i < 3000; ++i) {
            CellBuilder b;
            b.storeUint(salt, 64).storeUint(i, 32);
            for (std::uint64_t k = 0; k < std::min<std::uint64_t>(i, 1 + i % 3); ++k)
                b.storeRef(made[made.size() - 1 - (i * 7 + k * 5) % std::min<std::size_t>(made.size(), 16)]);
            made.push_back(b.build());
        }
        CellBuilder root;
        for (std::size_t k = 0; k < 4; ++k)
            root.storeRef(made[made.size() - 1 - k]);
        return root.build();
    };
    for (const bool fromBag : {false, true}) {
        SCOPED_TRACE(fromBag ? "read from a bag" : "built");
        CellRef root = dag(fromBag ? 2 : 1);
        if (fromBag)
            root = Boc::deserializeOne(Boc::serialize(root));
        // Cells part way down, held past the tree.
        std::vector<CellRef> kept;
        CellRef cell = root;
        for (unsigned step = 0; cell->refCount() > 0; ++step) {
            cell = cell->ref(step % cell->refCount());
            if (step % 97 == 0)
                kept.push_back(cell);
        }
        ASSERT_GT(kept.size(), 3u);
        root.reset();
        for (const CellRef &k : kept)
            expectWholeTree(k);
    }

    // A tree held by a thread's own storage goes at the thread's end, after
    // the thread let other trees go.
    const auto bag = Boc::serialize(dag(3));
    std::thread([&bag] {
        static thread_local CellRef held;
        held = Boc::deserializeOne(bag);
        Boc::deserializeOne(bag).reset();
        expectWholeTree(held);
    }).join();
}

TEST(BocTest, LargeBagsOfSeveralSubtreesReadAsBuilt)
{
    const CellRef shared = CellBuilder().storeUint(0x5eed, 64).build();
    const struct {
        const char *name;
        SubtreeBag bag;
        unsigned sharedPaths; // ways from the root to `shared`
    } cases[] = {
        {"two subtrees", subtreeBag(2, 1), 0},
        {"four subtrees", subtreeBag(4, 2), 0},
        {"a cell held from both sides of a cut", subtreeBag(2, 3, {}, shared), 2},
        {"a cell held from every subtree", subtreeBag(4, 4, {{0, shared}, {1, shared}, {2, shared}, {3, shared}}), 4},
        {"library and pruned branch cells inside",
         subtreeBag(3, 5, {{0, libraryCell(0x11)}, {1, prunedCell(0x22)}, {2, libraryCell(0x33)}}), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = Boc::serialize(c.bag.root, {false, false});
        const CellRef read = Boc::deserializeOne(bytes);
        expectSameTree(c.bag.root, read);
        // Read again into the blocks the first reading's arenas use.
        EXPECT_EQ(Boc::deserializeOne(bytes)->hash(), c.bag.root->hash());
        if (c.sharedPaths) {
            std::set<const Cell *> found;
            std::function<void(const CellRef &)> walk = [&](const CellRef &cell) {
                if (cell->hash() == shared->hash())
                    found.insert(cell.get());
                for (const CellRef &child : cell->refs())
                    walk(child);
            };
            walk(read);
            EXPECT_EQ(found.size(), 1u);
        }
    }

    // Leaves kept from every subtree outlive the tree, later bags reusing
    // its blocks, and one of them is let go on another thread.
    std::vector<CellRef> kept;
    std::vector<CellHash> expected;
    {
        const SubtreeBag bag = subtreeBag(4, 6);
        const CellRef read = Boc::deserializeOne(Boc::serialize(bag.root, {false, false}));
        for (unsigned t = 0; t < 4; ++t) {
            CellRef cell = read->ref(t);
            while (cell->refCount() > 0)
                cell = cell->ref(cell->refCount() - 1);
            kept.push_back(cell);
            expected.push_back(bag.leaves[t].back()->hash());
        }
    }
    for (std::uint64_t salt = 7; salt < 9; ++salt)
        EXPECT_EQ(Boc::deserializeOne(Boc::serialize(subtreeBag(4, salt).root))->refCount(), 4u);
    std::thread([cell = std::move(kept.back())]() mutable { cell.reset(); }).join();
    kept.pop_back();
    EXPECT_EQ(Boc::deserializeOne(Boc::serialize(subtreeBag(2, 9).root))->refCount(), 2u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i]->hash(), expected[i]) << i;
        EXPECT_EQ(Cell::create(kept[i]->data(), kept[i]->bitLength(), kept[i]->refs())->hash(), expected[i]) << i;
    }
}

// Of two faults in a large bag the one the reader meets first, from the
// last cell back, is reported, the same on every reading.
TEST(BocTest, FaultsInLargeBagsAreReportedAsTheLastCellsFirst)
{
    // Leaves with a mark of their own, found again in the bag's bytes.
    const std::uint64_t marks[2] = {0xD1A6C0DE00000001ull, 0xD1A6C0DE00000002ull};
    const CellRef marked[2] = {CellBuilder().storeUint(marks[0], 64).build(), CellBuilder().storeUint(marks[1], 64).build()};
    const auto bytes = Boc::serialize(subtreeBag(2, 10, {{0, marked[0]}, {1, marked[1]}}).root, {false, false});
    auto offsetOf = [&](std::uint64_t mark) {
        std::uint8_t be[8];
        for (int i = 0; i < 8; ++i)
            be[i] = std::uint8_t(mark >> (56 - 8 * i));
        const auto at = std::search(bytes.begin(), bytes.end(), be, be + 8);
        EXPECT_NE(at, bytes.end());
        return std::size_t(at - bytes.begin());
    };
    const std::size_t at[2] = {offsetOf(marks[0]), offsetOf(marks[1])};
    // The cell's first descriptor byte lies two before its data.
    auto claimLevel = [&](std::vector<std::uint8_t> &b, unsigned m) { b[at[m] - 2] |= 0x20; };
    auto claimExotic = [&](std::vector<std::uint8_t> &b, unsigned m) { b[at[m] - 2] |= 0x08; };
    const unsigned later = at[1] > at[0] ? 1 : 0;
    const unsigned earlier = 1 - later;
    const std::string levelFault = "level mask mismatch";
    const std::string exoticFault = "Unknown exotic cell type 209"; // the mark's first byte, 0xD1
    const struct {
        const char *name;
        std::function<void(std::vector<std::uint8_t> &)> corrupt;
        std::string expected;
    } cases[] = {
        {"level claimed in the later subtree", [&](auto &b) { claimLevel(b, later); }, levelFault},
        {"exotic claimed in the earlier subtree", [&](auto &b) { claimExotic(b, earlier); }, exoticFault},
        {"both: the later one is reported",
         [&](auto &b) {
             claimLevel(b, later);
             claimExotic(b, earlier);
         },
         levelFault},
        {"both the other way round",
         [&](auto &b) {
             claimExotic(b, later);
             claimLevel(b, earlier);
         },
         exoticFault},
    };
    EXPECT_EQ(Boc::deserializeOne(bytes)->refCount(), 2u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> corrupted = bytes;
        c.corrupt(corrupted);
        try {
            Boc::deserializeOne(corrupted);
            ADD_FAILURE() << "accepted";
        } catch (const WalletCoreError &error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

TEST(BocTest, MultipleRootsAndOldIndexedMagicRoundTrip)
{
    const CellRef shared = CellBuilder().storeUint(99, 8).build();
    const CellRef a = CellBuilder().storeUint(1, 4).storeRef(shared).build();
    const CellRef b = CellBuilder().storeUint(2, 4).storeRef(shared).build();
    const std::vector<CellRef> roots = {a, b, a};
    const auto boc = Boc::serialize(roots);
    EXPECT_THROW(Boc::deserialize(boc), WalletCoreError); // one root unless the caller says otherwise
    const auto parsed = Boc::deserialize(boc, BocLimits{.maxRoots = 3});
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(*parsed[0], *a);
    EXPECT_EQ(*parsed[1], *b);
    EXPECT_EQ(parsed[0], parsed[2]); // one cell, shared
    EXPECT_EQ(parsed[0]->ref(0), parsed[1]->ref(0));

    // The older indexed layout: magic 68ff65f3, size, offset size, counts, index.
    const auto plain = Boc::serialize(a, {true, false});
    std::vector<std::uint8_t> old = {0x68, 0xff, 0x65, 0xf3};
    old.insert(old.end(), plain.begin() + 4, plain.end());
    old[4] = 0x01;                     // size byte
    old.erase(old.begin() + 11);       // no root list: root is cell 0
    EXPECT_EQ(*Boc::deserializeOne(old), *a);
}

TEST(BocTest, StoredHashesAndCacheBitsAreSkipped)
{
    // One cell of 8 bits (0x5A) and no references, written with its stored
    // hash and depth (d1 flag 16), in a bag with an index and cache bits.
    const CellRef cell = CellBuilder().storeUint(0x5A, 8).build();
    std::vector<std::uint8_t> body = {0x10, 0x02};
    body.insert(body.end(), cell->hash().begin(), cell->hash().end());
    body.insert(body.end(), {0x00, 0x00, 0x5A});
    std::vector<std::uint8_t> boc = {0xb5, 0xee, 0x9c, 0x72, 0xA1, 0x01, 1, 1, 0, std::uint8_t(body.size()), 0,
                                     std::uint8_t(body.size() * 2 + 1)};
    boc.insert(boc.end(), body.begin(), body.end());
    EXPECT_EQ(*Boc::deserializeOne(boc), *cell);
}

TEST(BocTest, Base64IsAcceptedInBothAlphabetsWithOrWithoutPadding)
{
    const CellRef cell = CellBuilder().storeUint(0xfbff, 16).storeUint(1, 5).build();
    const auto bytes = Boc::serialize(cell);
    const std::string standard = base64Encode(bytes);
    const std::string url = base64Encode(bytes, true);
    std::string unpadded = standard;
    while (!unpadded.empty() && unpadded.back() == '=')
        unpadded.pop_back();
    for (const auto &text : {standard, url, unpadded})
        EXPECT_EQ(*Boc::fromBase64(text), *cell) << text;
    EXPECT_THROW(Boc::fromBase64("te6c*kEB"), WalletCoreError);
    EXPECT_EQ(Boc::toBase64(cell), standard);
}

} // namespace
} // namespace quelt::walletcore
