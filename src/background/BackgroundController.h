#pragma once

#include "BackgroundHostApi.h"
#include "BackgroundHostCallbacks.h"

#include <Clock.h>
#include <SessionAuthorizer.h>

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quelt::background {

enum class BackgroundStatus { Opened, Closed };

// "opened" / "closed"
QString backgroundStatusName(BackgroundStatus status);

// Raised when the host answers isOpen without a value.
class BackgroundStateException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window side's view of the host's background service: `status`
// follows the host's opening and closing callbacks and the answers of a
// watchdog that asks the host every minute.
class BackgroundController : public QObject, private BackgroundHostCallbacks {
    Q_OBJECT
    Q_PROPERTY(bool opened READ isOpened NOTIFY statusChanged)
public:
    static constexpr std::chrono::seconds watchdogInterval{60};

    // Registers the callbacks on the messenger, asks the host once and starts
    // the watchdog. The messenger must outlive the controller.
    BackgroundController(IBinaryMessenger &messenger, Clock &clock, QObject *parent = nullptr);
    ~BackgroundController() override;

    // The single controller of the process, made on first use with the given
    // messenger and clock; dispose() forgets it.
    static BackgroundController &instance(IBinaryMessenger &messenger, Clock &clock);
    // The same, talking to the host at its default socket with the system
    // clock through one messenger kept for the rest of the process.
    static BackgroundController &instance();
    static BackgroundController *existingInstance();

    BackgroundStatus status() const { return m_status; }
    bool isOpened() const { return m_status == BackgroundStatus::Opened; }

    // Asks the host. Any failure (also "Service status is unknown." for an
    // answer without a value) leaves the status closed and reaches the caller.
    QCoro::Task<bool> isOpen();
    QCoro::Task<> enablePoll();
    QCoro::Task<> disablePoll();

    // The host's getAuth, answered by this program: the homeserver address
    // and token of the session `session` yields when the host asks, or both
    // null when it has none (the background poll then fetches nothing). A
    // later source replaces an earlier one; the returned number stops this
    // one only, so a scope going away cannot end its successor's.
    using SessionSource = std::function<matrix::SessionAuthorizer()>;
    int serveAuth(SessionSource session);
    void stopServingAuth(int serving);

    // Forgets the single instance, stops the watchdog, removes the callbacks
    // and deletes the controller later.
    void dispose();

signals:
    void statusChanged(quelt::background::BackgroundStatus status);

private:
    void afterOpening() override;
    void afterClosing() override;
    void setStatus(BackgroundStatus status);
    void checkQuietly();

    IBinaryMessenger &m_messenger;
    BackgroundHostApi m_api;
    std::unique_ptr<ClockTimer> m_watchdog;
    BackgroundStatus m_status = BackgroundStatus::Closed;
    bool m_disposed = false;
    int m_authServing = 0;
    int m_lastAuthServing = 0;
};

} // namespace quelt::background
