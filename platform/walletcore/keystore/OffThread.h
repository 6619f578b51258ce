#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quelt::walletcore::keystore {

namespace detail {

template <typename Result>
struct OffThreadOutcome {
    std::optional<Result> value;
    std::exception_ptr error;
};

// Starts the work outside the awaiting coroutine: GCC 12 has freed a coroutine
// parameter twice when a lambda in the body copied it.
template <typename Work>
auto startOffThread(Work work)
{
    using Outcome = OffThreadOutcome<std::invoke_result_t<Work>>;
    return QtConcurrent::run([work = std::move(work)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    });
}

} // namespace detail

// Runs heavy work (password hashing, key derivation) on the global thread
// pool and resumes the awaiting coroutine on its own thread. An exception
// thrown by the work is rethrown, unchanged, to the awaiting coroutine.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work)
{
    using Outcome = detail::OffThreadOutcome<std::invoke_result_t<Work>>;
    auto future = detail::startOffThread(std::move(work));
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace quelt::walletcore::keystore
