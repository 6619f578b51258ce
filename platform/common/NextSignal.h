#pragma once

// Waiting in a coroutine for a sender's next emission of a signal.
//
// QCoro's qCoro(sender, &Sender::signal) resumes through a queued call that
// points at the awaiter inside the waiting coroutine's frame. When a signal
// is emitted twice before the first call is delivered (progress reported in
// a loop, two ends in a row), the first call resumes the coroutine, which
// runs on and frees the awaiter; the second call still comes and resumes
// through freed memory. Here every call checks a state the awaiter shares
// with it: once the coroutine was resumed, or the awaiter went, later calls
// do nothing.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace quelt {

namespace detail {

class NextSignalAwaiter {
public:
    template <typename Sender, typename Signal>
    NextSignalAwaiter(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> timeout)
        : m_state(std::make_shared<State>()), m_sender(sender)
    {
        if (!sender)
            return;
        // Connected now, before the coroutine suspends: an emission between
        // here and the suspension still counts.
        std::weak_ptr<State> weak = m_state;
        m_state->signal = QObject::connect(
            sender, signal, sender, [weak](auto &&...) { fire(weak, true); }, Qt::QueuedConnection);
        if (timeout) {
            m_state->timer = new QTimer;
            m_state->timer->setSingleShot(true);
            QObject::connect(m_state->timer, &QTimer::timeout, sender, [weak] { fire(weak, false); });
            m_state->timer->start(*timeout);
        }
    }
    NextSignalAwaiter(NextSignalAwaiter &&other) noexcept
        : m_state(std::move(other.m_state)), m_sender(std::move(other.m_sender))
    {
    }
    NextSignalAwaiter &operator=(NextSignalAwaiter &&) = delete;
    ~NextSignalAwaiter()
    {
        if (m_state)
            m_state->end();
    }

    bool await_ready() const noexcept { return !m_sender || m_state->done; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { m_state->waiting = waiting; }
    // true when the signal came; false when the time was up or the sender
    // was already gone.
    bool await_resume() const noexcept { return m_state->signalled; }

private:
    struct State {
        QMetaObject::Connection signal;
        QTimer *timer = nullptr;
        std::coroutine_handle<> waiting;
        bool done = false;
        bool signalled = false;

        void end()
        {
            done = true;
            QObject::disconnect(signal);
            if (timer) {
                timer->stop();
                // Possibly inside the timer's own signal: deleted once back
                // in the event loop.
                timer->deleteLater();
                timer = nullptr;
            }
        }
    };

    static void fire(const std::weak_ptr<State> &weak, bool signalled)
    {
        const auto state = weak.lock();
        if (!state || state->done)
            return;
        state->signalled = signalled;
        const auto waiting = std::exchange(state->waiting, nullptr);
        state->end();
        if (waiting)
            waiting.resume();
    }

    std::shared_ptr<State> m_state;
    QPointer<QObject> m_sender;
};

} // namespace detail

// Resumes at the next emission of `signal` by `sender` (delivered through
// the event loop, as qCoro's is), or when `timeout` is up: true for the
// signal, false for the time limit. A null sender ends the wait at once
// with false; a sender destroyed during the wait leaves it waiting (its
// time limit too), as qCoro does. The signal's arguments are not kept.
template <typename Sender, typename Signal>
QCoro::Task<bool> nextSignal(Sender *sender, Signal signal,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    co_return co_await detail::NextSignalAwaiter(sender, signal, timeout);
}

} // namespace quelt
