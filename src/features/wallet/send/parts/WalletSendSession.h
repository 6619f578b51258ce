#pragma once

#include <Clock.h>

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace quelt {

// The hand-back of one send popup's result to whatever opened it.
//
// The flow behind the popup reports its success with `succeed`. While the
// popup is on screen, the success screen stays for `kCloseDelay` and then
// the popup is asked to close (`closeWith`). The opener hears `finished`
// exactly once, with the result, whether the popup closed itself or the
// user closed it before or after the transfer went out: money that moved
// always reaches the opener, so it can post the transfer into the room.
//
// The session outlives its popup: the opener keeps it until `released`,
// which fires once the result was handed over, or once the popup is gone
// and no send is in flight (the user gave up before confirming).
class WalletSendSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the send flows")
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged FINAL)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool succeeded READ hasSucceeded NOTIFY succeededChanged FINAL)
public:
    static constexpr std::chrono::milliseconds kCloseDelay{500};

    explicit WalletSendSession(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~WalletSendSession() override;

    bool isShown() const { return m_shown; }
    bool isBusy() const { return m_busy; }
    bool hasSucceeded() const { return m_succeeded; }
    bool isReleased() const { return m_released; }

    // The popup page appeared / went away (any way of closing it).
    Q_INVOKABLE void popupShown();
    Q_INVOKABLE void popupClosed();

    // A send is in flight (from the confirmation until its outcome).
    void setBusy(bool busy);

    // The transfer went out; `result` is what the opener receives. Only the
    // first call counts.
    void succeed(const QVariant &result);

signals:
    void shownChanged();
    void busyChanged();
    void succeededChanged();
    // The popup should close now, returning `result` to its route.
    void closeWith(const QVariant &result);
    // The opener's result; emitted once at most.
    void finished(const QVariant &result);
    // Nothing more will come from this session.
    void released();

private:
    void deliver();
    void maybeRelease();

    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    QVariant m_result;
    bool m_shown = false;
    bool m_everShown = false;
    bool m_busy = false;
    bool m_succeeded = false;
    bool m_delivered = false;
    bool m_released = false;
};

} // namespace quelt
