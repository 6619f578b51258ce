#pragma once

#include "Clock.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>

namespace quelt::chains {

// Lets asynchronous work run one piece at a time, in the order the pieces
// asked for their turn:
//
//     const SerialQueue::Hold hold = co_await queue.turn();
//     ... the work ...   // the next piece starts once `hold` is gone
//
// With a gap, each piece starts no earlier than that long after the previous
// one let go, whether it succeeded or failed; the first starts at once.
// Lives on one thread. Work still waiting when the queue is destroyed never
// starts; work running then finishes without touching it.
class SerialQueue {
    struct State;

public:
    explicit SerialQueue(Clock &clock = Clock::system(), std::chrono::milliseconds gap = std::chrono::milliseconds(0));
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Releases the turn when destroyed.
    class Hold {
    public:
        explicit Hold(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Hold(Hold &&other) noexcept = default;
        Hold &operator=(Hold &&) = delete;
        ~Hold();

    private:
        std::shared_ptr<State> m_state;
    };

    // Plain pointers only: a trivially destructible awaiter keeps clear of
    // compilers that destroy co_await temporaries twice.
    struct Turn {
        State *state;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> waiting) const;
        Hold await_resume() const;
    };

    Turn turn() { return Turn{m_state.get()}; }
    std::chrono::milliseconds gap() const;

private:
    std::shared_ptr<State> m_state;
};

// One SerialQueue per key: work on one key runs piece by piece, other keys
// are not held up.
class KeyedSerialQueue {
public:
    explicit KeyedSerialQueue(Clock &clock = Clock::system()) : m_clock(clock) {}

    SerialQueue &forKey(const QString &key);

private:
    Clock &m_clock;
    QHash<QString, std::shared_ptr<SerialQueue>> m_queues;
};

} // namespace quelt::chains
