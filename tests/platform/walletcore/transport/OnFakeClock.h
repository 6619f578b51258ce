#pragma once

// Driving wallet code that runs on a fake clock and on worker threads: due
// timers fire at once and queued replies from workers are delivered, until
// what the test waits for holds. The limit is real time, a guard against a
// hang, never a measure.

#include "FakeClock.h"
#include "Running.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quelt::test {

// Pumps until `done()` holds or `limit` passed; returns whether it holds.
template <typename Done>
bool pumpUntil(FakeClock &clock, Done &&done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limit.count()) {
        clock.advance(std::chrono::milliseconds(0));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Runs `task` to its end: throws when it does not end within `limit`, and
// rethrows what the task threw.
template <typename T>
T runToEnd(FakeClock &clock, QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    Running<T> running(std::move(task));
    if (!pumpUntil(clock, [&] { return running.done(); }, limit))
        throw std::runtime_error("the task did not finish");
    if (running.failed())
        std::rethrow_exception(running.error());
    if constexpr (!std::is_void_v<T>)
        return std::move(const_cast<T &>(running.value()));
}

} // namespace quelt::test
