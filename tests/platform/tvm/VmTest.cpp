#include "TvmTestSupport.h"

#include <gtest/gtest.h>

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
