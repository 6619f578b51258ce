#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace quelt {

// co_await SignalAwaiter(obj, &Obj::signal, timeout) suspends until the signal
// is emitted (true), or the time-out passes or the object is destroyed
// (false). The arguments of the signal are ignored.
//
// Unlike qCoro(obj, &signal, timeout) of QCoro 0.8, a signal emitted several
// times before the coroutine resumes resumes it exactly once, and destroying
// the suspended coroutine leaves no resumption behind; both are routine for
// streams that publish in bursts.
template <typename T, typename Signal>
class SignalAwaiter {
public:
    SignalAwaiter(T *object, Signal signal, std::chrono::milliseconds timeout)
        : m_object(object), m_signal(signal), m_timeout(timeout), m_state(std::make_shared<State>())
    {
    }
    SignalAwaiter(const SignalAwaiter &) = delete;
    SignalAwaiter &operator=(const SignalAwaiter &) = delete;
    SignalAwaiter(SignalAwaiter &&) = default;
    ~SignalAwaiter()
    {
        if (m_state)
            m_state->cancel();
    }

    bool await_ready() const noexcept { return m_object.isNull(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        // The callbacks hold the state weakly: it belongs to the suspended
        // coroutine and goes with it.
        std::weak_ptr<State> weak = m_state;
        const auto finish = [weak](bool signalled) {
            if (auto state = weak.lock())
                state->finish(signalled);
        };
        // Queued, so the coroutine never resumes inside the emitter's call.
        m_state->signalConnection = QObject::connect(
            m_object.data(), m_signal, m_object.data(), [finish](auto &&...) { finish(true); }, Qt::QueuedConnection);
        m_state->destroyedConnection =
            QObject::connect(m_object.data(), &QObject::destroyed, [finish] { finish(false); });
        if (m_timeout.count() >= 0) {
            m_state->timer = std::make_unique<QTimer>();
            m_state->timer->setSingleShot(true);
            QObject::connect(m_state->timer.get(), &QTimer::timeout, [weak] {
                if (auto state = weak.lock()) {
                    state->timerFired = true;
                    state->finish(false);
                }
            });
            m_state->timer->start(m_timeout);
        }
    }

    bool await_resume() const noexcept { return m_object && m_state->fired; }

private:
    struct State {
        std::coroutine_handle<> handle;
        QMetaObject::Connection signalConnection;
        QMetaObject::Connection destroyedConnection;
        std::unique_ptr<QTimer> timer;
        bool done = false;
        bool fired = false;
        bool timerFired = false;

        ~State()
        {
            cancel();
            // A timer that has fired may be the one emitting right now: it
            // goes once its emission is over. Any other goes with the state,
            // so that nothing is left for an event loop that may never run.
            if (timer && timerFired)
                timer.release()->deleteLater();
        }

        void cancel()
        {
            if (done)
                return;
            done = true;
            QObject::disconnect(signalConnection);
            QObject::disconnect(destroyedConnection);
            if (timer)
                timer->stop();
        }
        void finish(bool signalled)
        {
            if (done)
                return;
            cancel();
            fired = signalled;
            handle.resume();
        }
    };

    QPointer<T> m_object;
    Signal m_signal;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

} // namespace quelt
