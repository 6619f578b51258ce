#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace quelt::kestrom {

// A one-shot answer that a coroutine waits for: the first completion or
// failure wins, later ones are ignored. The waiting coroutine resumes
// inside the call that answers. Copies share the answer; two completers are
// the same only when they are copies of one another.
template <typename T>
class Completer {
public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done; }
    // True when the answer was taken by this call.
    bool complete(T value)
    {
        if (m_state->done)
            return false;
        m_state->value.emplace(std::move(value));
        finish(m_state);
        return true;
    }
    bool fail(std::exception_ptr error)
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        finish(m_state);
        return true;
    }
    template <typename E>
    bool fail(E error)
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    // Completes with the answer, or throws the failure.
    QCoro::Task<T> future() const { return wait(m_state); }

    bool operator==(const Completer &other) const { return m_state == other.m_state; }
    const void *identity() const { return m_state.get(); }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        void await_resume() const noexcept {}
    };

    static void finish(const std::shared_ptr<State> &state)
    {
        state->done = true;
        // Taken first: the resumed coroutine may answer again or end the state.
        auto waiter = std::exchange(state->waiter, {});
        auto keep = state;
        if (waiter)
            waiter.resume();
    }
    static QCoro::Task<T> wait(std::shared_ptr<State> state)
    {
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        T value = *state->value;
        co_return value;
    }

    std::shared_ptr<State> m_state;
};

// The answer of a request that completes without a value.
struct Done {
    bool operator==(const Done &) const = default;
};

} // namespace quelt::kestrom
