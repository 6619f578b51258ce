// Store operations whose failure is reported and otherwise ignored.
#include <TryWrapper.h>

#include "Await.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// Runs tryWrapper over tasks that succeed or throw: a result passes through, while an exception
// goes to the handler and leaves an empty or false result for the caller.
QCoro::Task<int> answer() { co_return 42; }
// The unreachable co_return makes this a coroutine, so the exception is kept in the task and
// appears when it is awaited, not at the call.
QCoro::Task<int> failing() { throw std::runtime_error("disk full"); co_return 0; }
QCoro::Task<void> failingVoid() { throw std::runtime_error("disk full"); co_return; }

QCoro::Task<void> remember(std::exception_ptr error, std::string *into)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        *into = e.what();
    }
    co_return;
}

TEST(TryWrapperTest, ResultsPassAndFailuresReachTheHandler)
{
    std::string seen;
    const auto handler = [&seen](std::exception_ptr error) { return remember(error, &seen); };
    EXPECT_EQ(await(tryWrapper<int>(answer, handler)), 42);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(await(tryWrapper<int>(failing, handler)), std::nullopt);
    EXPECT_EQ(seen, "disk full");
    // Cleared so that the earlier message cannot satisfy the last check.
    seen.clear();
    EXPECT_FALSE(await(tryWrapper(std::function<QCoro::Task<void>()>(failingVoid), handler)));
    EXPECT_EQ(seen, "disk full");
}

} // namespace
} // namespace quelt::kestrom
