#include "SerialQueue.h"

#include <QMetaObject>

namespace quelt::chains {

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
    bool alive = true;
    std::chrono::milliseconds gap{0};
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;
    QObject context;
    std::unique_ptr<ClockTimer> gapTimer;

    void handOver()
    {
        if (!alive)
            return;
        if (waiting.empty()) {
            busy = false;
            return;
        }
        const std::coroutine_handle<> next = waiting.front();
        waiting.pop_front();
        next.resume();
    }

    void release()
    {
        if (!alive)
            return;
        // The next piece never starts inside the finishing one's frame: it is
        // resumed from the event loop, after the gap when there is one.
        if (gap.count() > 0)
            gapTimer->start(gap);
        else
            QMetaObject::invokeMethod(
                &context, [weak = weak_from_this()] {
                    if (const auto self = weak.lock())
                        self->handOver();
                },
                Qt::QueuedConnection);
    }
};

SerialQueue::SerialQueue(Clock &clock, std::chrono::milliseconds gap) : m_state(std::make_shared<State>())
{
    m_state->gap = gap;
    m_state->gapTimer = clock.createTimer();
    m_state->gapTimer->setSingleShot(true);
    State *state = m_state.get();
    QObject::connect(m_state->gapTimer.get(), &ClockTimer::timeout, &m_state->context, [state] { state->handOver(); });
}

SerialQueue::~SerialQueue()
{
    m_state->alive = false;
    m_state->gapTimer->stop();
    m_state->waiting.clear();
}

std::chrono::milliseconds SerialQueue::gap() const { return m_state->gap; }

SerialQueue::Hold::~Hold()
{
    if (m_state)
        m_state->release();
}

SerialQueue::Hold SerialQueue::Turn::await_resume() const { return Hold(state->shared_from_this()); }

bool SerialQueue::Turn::await_ready() const
{
    if (state->busy)
        return false;
    state->busy = true;
    return true;
}

void SerialQueue::Turn::await_suspend(std::coroutine_handle<> waiting) const { state->waiting.push_back(waiting); }

SerialQueue &KeyedSerialQueue::forKey(const QString &key)
{
    auto &queue = m_queues[key];
    if (!queue)
        queue = std::make_shared<SerialQueue>(m_clock);
    return *queue;
}

} // namespace quelt::chains
