#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace quelt::kestrom {

// Runs `action` and returns its result; when it throws, awaits
// `onError(error)` and returns nothing. Stores use it for operations whose
// failure is reported and otherwise ignored.
template <typename T>
QCoro::Task<std::optional<T>> tryWrapper(std::function<QCoro::Task<T>()> action,
                                         std::function<QCoro::Task<void>(std::exception_ptr)> onError)
{
    std::exception_ptr failure;
    try {
        co_return co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // A handler cannot await: the error is handled after it.
    co_await onError(failure);
    co_return std::nullopt;
}

// The same for actions without a result: true when the action completed.
inline QCoro::Task<bool> tryWrapper(std::function<QCoro::Task<void>()> action,
                                    std::function<QCoro::Task<void>(std::exception_ptr)> onError)
{
    std::exception_ptr failure;
    try {
        co_await action();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onError(failure);
    co_return false;
}

// The gas-price service the staking service is handed; it holds no state.
class GasPriceService {};

} // namespace quelt::kestrom
