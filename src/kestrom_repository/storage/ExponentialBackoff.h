#pragma once

#include <Clock.h>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace quelt::kestrom {

// Retries an asynchronous action with growing pauses: 2, 4, 8, 16 and 32
// seconds of the given clock between six attempts; the last failure reaches
// the caller.
class ExponentialBackoff {
public:
    explicit ExponentialBackoff(Clock &clock, std::chrono::milliseconds initialDelay = std::chrono::seconds(2),
                                double factor = 2.0, int maxAttempts = 6)
        : m_clock(clock), m_initialDelay(initialDelay), m_factor(factor), m_maxAttempts(maxAttempts)
    {
    }

    std::chrono::milliseconds calculateNextDelay(std::chrono::milliseconds delay) const
    {
        return std::chrono::milliseconds(qint64(double(delay.count()) * m_factor));
    }

    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> action)
    {
        auto delay = m_initialDelay;
        for (int attempt = 1;; ++attempt) {
            try {
                co_return co_await action();
            } catch (...) {
                if (attempt >= m_maxAttempts)
                    throw;
            }
            co_await m_clock.sleep(delay);
            delay = calculateNextDelay(delay);
        }
    }

private:
    Clock &m_clock;
    std::chrono::milliseconds m_initialDelay;
    double m_factor;
    int m_maxAttempts;
};

} // namespace quelt::kestrom
