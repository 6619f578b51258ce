#pragma once

// Runs a coroutine to completion from a plain test body, processing events
// meanwhile. Exceptions thrown by the task are rethrown here; a task that
// does not finish within the time-out fails with AwaitTimeout.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace quelt::test {

struct AwaitTimeout : std::runtime_error {
    AwaitTimeout() : std::runtime_error("the awaited task did not finish in time") {}
};

template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    // The runner keeps what it writes in shared state handed over as a
    // parameter: a task that outlives a time-out still writes somewhere valid.
    struct State {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    };
    auto state = std::make_shared<State>();
    auto running = [](QCoro::Task<T> awaited, std::shared_ptr<State> into) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(awaited);
            else
                into->result = co_await std::move(awaited);
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
        into->loop.quit();
    }(std::move(task), state);
    if (!state->done) {
        QEventLoop *loop = &state->loop;
        QTimer::singleShot(timeout, loop, [loop] { loop->exit(1); });
        loop->exec();
    }
    if (!state->done)
        throw AwaitTimeout();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

} // namespace quelt::test
