#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quelt::walletcore::transport {

// A result that completes once, with a value or an error, and that any
// number of coroutines on the same thread can wait for. Later completions
// change nothing. Held by shared_ptr so that late completers (a probe that
// ends after its pass gave up, a timer) write somewhere valid.
template <typename T>
class OneShot {
public:
    static std::shared_ptr<OneShot> make() { return std::make_shared<OneShot>(); }

    bool isDone() const { return value_.has_value() || error_ != nullptr; }

    void complete(T value)
    {
        if (isDone())
            return;
        value_ = std::move(value);
        wake();
    }
    void fail(std::exception_ptr error)
    {
        if (isDone())
            return;
        error_ = std::move(error);
        wake();
    }

    struct Awaiter {
        std::shared_ptr<OneShot> shot;
        bool await_ready() const noexcept { return shot->isDone(); }
        void await_suspend(std::coroutine_handle<> handle) { shot->waiters_.push_back(handle); }
        T await_resume()
        {
            if (shot->error_)
                std::rethrow_exception(shot->error_);
            return *shot->value_;
        }
    };
    // Keeps the result alive while waiting.
    static Awaiter wait(std::shared_ptr<OneShot> shot) { return Awaiter{std::move(shot)}; }

private:
    void wake()
    {
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    std::optional<T> value_;
    std::exception_ptr error_;
    std::vector<std::coroutine_handle<>> waiters_;
};

} // namespace quelt::walletcore::transport
