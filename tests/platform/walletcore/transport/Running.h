#pragma once

// Starts a coroutine from a test body and keeps its outcome, so a test can
// drive a fake clock and look at the outcome in between.

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace quelt::test {

template <typename T>
class Running {
public:
    explicit Running(QCoro::Task<T> task) : state_(std::make_shared<State>())
    {
        run(std::move(task), state_);
    }
    bool done() const { return state_->done; }
    bool failed() const { return state_->error != nullptr; }
    std::exception_ptr error() const { return state_->error; }
    // The exception's message, "" when it succeeded.
    std::string errorText() const
    {
        if (!state_->error)
            return {};
        try {
            std::rethrow_exception(state_->error);
        } catch (const std::exception &e) {
            return e.what();
        } catch (...) {
            return "?";
        }
    }
    template <typename E>
    bool failedWith() const
    {
        if (!state_->error)
            return false;
        try {
            std::rethrow_exception(state_->error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
    const auto &value() const { return *state_->value; }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> into)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                into->value = co_await std::move(task);
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
    }
    std::shared_ptr<State> state_;
};

} // namespace quelt::test
