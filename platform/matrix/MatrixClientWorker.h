#pragma once

// The definition of MatrixClient::onWorker, shared by the client's sources.

#include "MatrixClient.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>

namespace quelt::matrix {

namespace detail {
template <typename T>
struct WorkerResult {
    std::optional<T> value;
    std::exception_ptr error;
};

// Starts the job outside the awaiting coroutine: GCC 12 has freed a coroutine
// parameter twice when a lambda in the body copied it. The value goes to
// `result`, not into the future: a future's copy of it would be let go
// wherever the future's last holder dies (the awaiter's watcher, on the
// calling thread), and a large one would hold that thread.
template <typename T>
QFuture<void> startOnWorker(QThreadPool *worker, std::function<T()> work, std::shared_ptr<WorkerResult<T>> result)
{
    return QtConcurrent::run(worker, [work = std::move(work), result = std::move(result)] {
        try {
            result->value.emplace(work());
        } catch (...) {
            result->error = std::current_exception();
        }
    });
}
} // namespace detail

// Runs `work` on the client's single worker thread (so store access stays
// serial) and resumes on the calling thread with its value or its exception.
template <typename T>
QCoro::Task<T> MatrixClient::onWorker(std::function<T()> work)
{
    auto alive = m_alive;
    auto result = std::make_shared<detail::WorkerResult<T>>();
    QFuture<void> future = detail::startOnWorker<T>(m_worker.get(), std::move(work), result);
    co_await future;
    if (!*alive)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    if (result->error)
        std::rethrow_exception(result->error);
    // Taken out, not copied: the value lives only as long as the caller
    // keeps it.
    T value = std::move(*result->value);
    result->value.reset();
    co_return value;
}

} // namespace quelt::matrix
