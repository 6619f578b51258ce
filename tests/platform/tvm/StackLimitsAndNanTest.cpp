// Instructions that take a count or an index from the stack reach as deep
// as the network lets them and pay for the entries they move past the
// 255th; those that take two counts find the two entries before reading
// them; comparisons check both operands' types before NaN; the shifts, AND
// and OR read NaN as the network's code did before global version 13; and a
// few instructions check their operands in the network's order. Each row's
// exit code, gas and stack are what the @ton/sandbox emulator gave for the
// same program (a deep stack is grown with "n PUSHCONT {DEPTH} REPEAT" and
// cut down to three entries at the end).
#include "TvmTestSupport.h"

#include <gtest/gtest.h>

using namespace quelt::tvm;
using namespace quelt::tvm::test;

namespace {

Value integer(std::int64_t v) { return Value(Int257(v)); }
Value nan() { return Value(Int257::nan()); }
Value null() { return Value(Null{}); }
Value slice()
{
    quelt::walletcore::CellBuilder b;
    b.storeUint(5, 8);
    return Value(Slice(b.build()));
}

struct Case {
    const char *name;
    const char *hex;
    std::vector<Value> input;
    int exitCode;
    std::int64_t gas;
    const char *stack; // bottom first, space-separated
};

TEST(StackLimitsAndNan, RunAsTheEmulatorRunsThem)
{
    const std::vector<Case> cases = {
        {"PICK 300 in 400", "8101909168e481012c60736a", {}, 0, 9363, "398 399 99"},
        {"ROLLX 300 in 400", "8101909168e481012c61736a", {}, 0, 9408, "398 399 99"},
        {"ROLLX 256 in 400", "8101909168e481010061736a", {}, 0, 9364, "398 399 143"},
        {"-ROLLX 300 in 400", "8101909168e481012c62736a", {}, 0, 9408, "396 397 398"},
        {"XCHGX 300 in 400", "8101909168e481012c67736a", {}, 0, 9363, "397 398 99"},
        {"DROPX 300 in 400", "8101909168e481012c65736a", {}, 0, 9363, "97 98 99"},
        {"BLKSWX 300 100 in 600", "8102589168e481012c806463736a", {}, 0, 14134, "497 498 499"},
        {"REVX 300 50 in 600", "8102589168e481012c803264736a", {}, 0, 14034, "597 598 599"},
        {"ONLYTOPX 300 in 400", "8101909168e481012c6a736a", {}, 0, 9408, "397 398 399"},
        {"ONLYX 300 in 400", "8101909168e481012c6b736a", {}, 0, 9363, "297 298 299"},
        {"CHKDEPTH 300 in 400", "8101909168e481012c69736a", {}, 0, 9363, "397 398 399"},
        {"CHKDEPTH at the limit", "82103fffffff69", {}, 2, 91, "0"},
        {"CHKDEPTH past the limit", "82104000000069", {}, 5, 91, "0"},
        {"ROLLX 300 on a short stack", "81012c61", {}, 2, 102, "0"},
        {"BLKSWX on one entry", "7f63", {}, 2, 86, "0"},
        {"REVX on one entry", "7f64", {}, 2, 86, "0"},
        {"BLKSWX with a bad count", "717f63", {}, 5, 104, "0"},
        {"CMP slice NaN", "bf", {slice(), nan()}, 7, 68, "0"},
        {"LESS slice NaN", "b9", {slice(), nan()}, 7, 68, "0"},
        {"EQUAL NaN slice", "ba", {nan(), slice()}, 7, 68, "0"},
        {"CMP int NaN", "bf", {integer(7), nan()}, 4, 68, "0"},
        {"MINMAX slice NaN", "b60a", {slice(), nan()}, 7, 76, "0"},
        {"MULRSHIFT 53 int NaN", "a9b434", {integer(7), nan()}, 0, 39, "-1"},
        {"MULRSHIFT 12 int NaN", "a9b40b", {integer(7), nan()}, 0, 39, "0"},
        {"MULRSHIFT 13 NaN int", "a9b40c", {nan(), integer(7)}, 0, 39, "-1"},
        {"MULRSHIFTR 53 int NaN", "a9b534", {integer(7), nan()}, 0, 39, "0"},
        {"MULRSHIFTMOD 53 int NaN", "a9bc34", {integer(7), nan()}, 4, 84, "0"},
        {"RSHIFT 20 NaN", "ab13", {nan()}, 0, 31, "-1"},
        {"QRSHIFT 5 NaN", "b7ab04", {nan()}, 0, 39, "0"},
        {"RSHIFTX 0 NaN", "70ad", {nan()}, 4, 86, "0"},
        {"LSHIFT 52 NaN", "aa33", {nan()}, 0, 31, "0"},
        {"LSHIFT 51 NaN", "aa32", {nan()}, 4, 76, "0"},
        {"LSHIFTDIV 52 NaN int", "a9d433", {nan(), integer(7)}, 0, 39, "0"},
        {"LSHIFTDIVMOD 100 NaN int", "a9dc63", {nan(), integer(7)}, 0, 39, "0 0"},
        {"BITSIZE NaN", "b602", {nan()}, 5, 76, "0"},
        {"ONLYTOPX with nothing to drop", "81012c9168e481012c6a736a", {}, 0, 7063, "297 298 299"},
        {"BLKSWX of an empty block", "8102589168e481012c7063736a", {}, 0, 13981, "597 598 599"},
        {"LSHIFTDIV_VAR by NaN", "797783ffa9c4", {}, 0, 93, "1"},
        {"LSHIFTDIV_VAR by 2^100", "7977825810000000000000000000000000a9c4", {}, 0, 90, "1"},
        {"LSHIFTDIV_VAR by -1 before a null", "777fa9c4", {null()}, 5, 112, "0"},
        {"AND NaN 0", "b0", {nan(), integer(0)}, 0, 23, "0"},
        {"OR NaN -1", "b1", {nan(), integer(-1)}, 0, 23, "-1"},
        {"AND NaN 7", "b0", {nan(), integer(7)}, 4, 68, "0"},
        {"MIN 1 NaN", "b608", {integer(1), nan()}, 4, 76, "0"},
        {"CHASHIX on a cell alone", "c8c9d770", {}, 7, 612, "0"},
        {"QMULDIVMOD on two entries", "b7a98c", {slice(), integer(0)}, 2, 84, "0"},
    };
    for (const Case &c : cases) {
        const RunResult r = runHex(c.hex, c.input);
        std::string stack;
        for (const auto &s : r.stack) {
            stack += (stack.empty() ? "" : " ") + s;
        }
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.gasUsed, c.gas) << c.name;
        EXPECT_EQ(stack, c.stack) << c.name;
    }
}

} // namespace
