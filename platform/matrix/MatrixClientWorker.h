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
// parameter twice when a lambda in the body copied it.
template <typename T>
QFuture<WorkerResult<T>> startOnWorker(QThreadPool *worker, std::function<T()> work)
{
    return QtConcurrent::run(worker, [work = std::move(work)] {
        WorkerResult<T> result;
        try {
            result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}
} // namespace detail

// Runs `work` on the client's single worker thread (so store access stays
// serial) and resumes on the calling thread with its value or its exception.
template <typename T>
QCoro::Task<T> MatrixClient::onWorker(std::function<T()> work)
{
    auto alive = m_alive;
    QFuture<detail::WorkerResult<T>> future = detail::startOnWorker<T>(m_worker.get(), std::move(work));
    detail::WorkerResult<T> result = co_await future;
    // The future keeps a copy of the value: let it go, so the value lives
    // only as long as the caller keeps it.
    future = QFuture<detail::WorkerResult<T>>();
    if (!*alive)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    if (result.error)
        std::rethrow_exception(result.error);
    co_return std::move(*result.value);
}

} // namespace quelt::matrix
