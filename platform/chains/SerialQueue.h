#pragma once

#include "Clock.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

namespace quelt::chains {

// Runs asynchronous tasks one at a time, in the order they were handed in.
// With a gap, each task starts no earlier than that long after the previous
// one finished, whether it succeeded or failed; the first starts at once.
// Lives on one thread. Tasks still waiting when the queue is destroyed never
// start.
class SerialQueue {
public:
    explicit SerialQueue(Clock &clock = Clock::system(), std::chrono::milliseconds gap = std::chrono::milliseconds(0));
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> task)
    {
        co_await Turn{m_state};
        const Release release{m_state};
        co_return co_await task();
    }

    std::chrono::milliseconds gap() const;

private:
    struct State;
    struct Turn {
        std::shared_ptr<State> state;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> waiting) const;
        void await_resume() const {}
    };
    struct Release {
        std::shared_ptr<State> state;
        ~Release();
    };

    std::shared_ptr<State> m_state;
};

// One SerialQueue per key: operations on one key run one after another, other
// keys are not held up.
class KeyedSerialQueue {
public:
    explicit KeyedSerialQueue(Clock &clock = Clock::system()) : m_clock(clock) {}

    SerialQueue &forKey(const QString &key);

private:
    Clock &m_clock;
    QHash<QString, std::shared_ptr<SerialQueue>> m_queues;
};

} // namespace quelt::chains
