#include "TvmTestSupport.h"

#include <Continuation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace quelt::tvm;
using namespace quelt::tvm::test;

namespace {

TEST(Vm, ArithmeticProgramLeavesResultAndGas)
{
    // PUSHINT 2; PUSHINT 3; ADD; implicit RET
    const RunResult r = runHex("7273A0");
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.stack.size(), 1u);
    EXPECT_EQ(r.stack[0], "5");
    EXPECT_EQ(r.gasUsed, 18 * 3 + 5);
}

TEST(Vm, UnknownOpcodeIsExitCodeSix)
{
    // 0x86 is unassigned; 0x8D cut short is a truncated instruction.
    EXPECT_EQ(runHex("7186").exitCode, 6);
    EXPECT_EQ(runHex("8D").exitCode, 6);
}

TEST(Vm, ThrowEndsWithItsCode)
{
    // THROW_SHORT 42
    const RunResult r = runHex("F22A");
    EXPECT_EQ(r.exitCode, 42);
}

} // namespace

namespace {

TEST(Vm, DeepChainsOfContinuationsAndTuplesAreFreedWithoutRecursion)
{
    // A million nested values would overflow the C++ stack if destruction recursed.
    ContRef chain = makeQuit(0);
    TupleRef tuple = makeTuple({});
    for (int i = 0; i < 1'000'000; ++i) {
        Continuation c;
        c.cdata.save.c[0] = chain;
        chain = makeCont(std::move(c));
        tuple = makeTuple({Value(tuple)});
    }
    chain.reset();
    tuple.reset();
    SUCCEED();
}

TEST(Vm, EndlessRecursionEndsOutOfGasWithTheGasOnTheStack)
{
    // CALLDICT 0 calls the code itself again and again.
    VmLimits limits;
    limits.gasLimit = limits.gasMax = 50'000;
    const RunResult r = runCode(codeCell("F000"), {}, limits);
    EXPECT_EQ(r.exitCode, -14);
    ASSERT_EQ(r.stack.size(), 1u);
    EXPECT_EQ(r.stack[0], std::to_string(r.gasUsed));
    EXPECT_GT(r.gasUsed, 50'000);
}

TEST(Vm, CreditGasNeedsAcceptToContinue)
{
    VmLimits limits;
    limits.gasMax = 1'000'000;
    limits.gasLimit = 0;
    limits.gasCredit = 10'000;
    // PUSHINT 0; PUSHINT 1000; PUSHCONT { INC }; SWAP; REPEAT: about 30 gas per round.
    const RunResult withoutAccept = runCode(codeCell("70" "8103E8" "91A4" "E4"), {}, limits);
    EXPECT_EQ(withoutAccept.exitCode, -14);
    const RunResult withAccept = runCode(codeCell("F800" "70" "8103E8" "91A4" "E4"), {}, limits);
    EXPECT_EQ(withAccept.exitCode, 0);
    ASSERT_EQ(withAccept.stack.size(), 1u);
    EXPECT_EQ(withAccept.stack[0], "1000");
}

TEST(Vm, DataIsCommittedOnlyByASuccessfulEnd)
{
    // NEWC; PUSHINT 5; STUR 8; ENDC; POPCTR c4; then either end or THROW 100.
    const CellRef ok = codeCell("C8" "75" "CF0B07" "C9" "ED54");
    const CellRef failing = codeCell("C8" "75" "CF0B07" "C9" "ED54" "F2C064");
    for (const auto &[code, committed] : {std::pair{ok, true}, std::pair{failing, false}}) {
        Vm vm(Slice(code), Stack{});
        const int exit = vm.run();
        EXPECT_EQ(exit, committed ? 0 : 100);
        EXPECT_EQ(vm.committed, committed);
        if (committed) {
            EXPECT_EQ(vm.committedC4->bitLength(), 8u);
        }
    }
}

} // namespace

namespace {

// Slices over cells of many lengths, from many starting bits: runs of one
// bit across word boundaries, and pairs that differ only at their last
// common bit or where one is the other's start. Comparison, the count of
// leading bits and fields read at any offset must read as bit-by-bit
// reading gives.
TEST(Vm, SliceComparisonLeadingBitsAndFieldsAgreeWithBitByBitReading)
{
    std::mt19937 random(11);
    auto cellOf = [](const std::vector<bool> &bits) {
        quelt::walletcore::CellBuilder builder;
        for (bool bit : bits) {
            builder.storeUint(bit ? 1 : 0, 1);
        }
        return builder.build();
    };
    auto sliceAt = [](const CellRef &cell, unsigned start) {
        Slice s(cell);
        s.skip(start);
        return s;
    };
    auto bitwiseCompare = [](const std::vector<bool> &a, const std::vector<bool> &b) {
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (a[i] != b[i]) {
                return a[i] ? 1 : -1;
            }
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    };
    for (int round = 0; round < 400; ++round) {
        const unsigned length = unsigned(random() % 1024);
        std::vector<bool> bits(length);
        const int kind = round % 4;
        for (unsigned i = 0; i < length; ++i) {
            // Random bits, or long runs of one value ended by a single other.
            bits[i] = kind == 0 ? (random() & 1) : (kind == 1 ? i + 1 == length : i + 1 != length);
        }
        const unsigned startA = length ? unsigned(random() % (length + 1)) : 0;
        const unsigned startB = length ? unsigned(random() % (length + 1)) : 0;
        std::vector<bool> other = bits;
        if (kind == 3 && !other.empty()) {
            other.back() = !other.back();
        }
        const CellRef a = cellOf(bits), b = cellOf(other);
        const std::vector<bool> fromA(bits.begin() + startA, bits.end());
        const std::vector<bool> fromB(other.begin() + (kind == 2 ? startA : startB), other.end());
        const Slice sa = sliceAt(a, startA), sb = sliceAt(b, kind == 2 ? startA : startB);
        EXPECT_EQ(sa.compareData(sb), bitwiseCompare(fromA, fromB)) << "round " << round;
        EXPECT_EQ(sb.compareData(sa), bitwiseCompare(fromB, fromA)) << "round " << round;
        // One slice against its own start.
        const Slice head = sa.prefix(sa.bits() / 2, 0);
        EXPECT_EQ(head.compareData(sa), sa.bits() / 2 == sa.bits() ? 0 : -1) << "round " << round;
        EXPECT_EQ(sa.sameData(sliceAt(cellOf(bits), startA)), true) << "round " << round;
        // Fields of up to 64 bits read at every offset, one word or two.
        for (unsigned offset = 0; offset < fromA.size(); offset += 1 + unsigned(random() % 5)) {
            const unsigned count = std::min<unsigned>(unsigned(fromA.size()) - offset, 1 + unsigned(random() % 64));
            std::uint64_t expected = 0;
            for (unsigned i = 0; i < count; ++i) {
                expected = expected << 1 | (fromA[offset + i] ? 1 : 0);
            }
            EXPECT_EQ(sa.peekUint(offset, count), expected) << "round " << round << ", offset " << offset;
        }
        for (bool value : {false, true}) {
            unsigned expected = 0;
            while (expected < fromA.size() && fromA[expected] == value) {
                ++expected;
            }
            EXPECT_EQ(sa.leadingBits(value), expected) << "round " << round << ", value " << value;
        }
    }
}

} // namespace
