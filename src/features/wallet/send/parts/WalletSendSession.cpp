/*
 * Tracks popup visibility, a send in flight and the transfer's success as separate flags, since
 * they can change in different orders. Success is delivered at once without a visible popup,
 * otherwise by the timer or by an earlier close. Each path ends in maybeRelease, which decides
 * from the flags whether the session is over.
 */
#include "WalletSendSession.h"

#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcSendSession, "quelt.wallet.send")

WalletSendSession::WalletSendSession(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

WalletSendSession::~WalletSendSession() = default;

void WalletSendSession::popupShown()
{
    if (m_shown)
        return;
    m_shown = true;
    m_everShown = true;
    emit shownChanged();
}

void WalletSendSession::popupClosed()
{
    if (!m_shown)
        return;
    m_shown = false;
    emit shownChanged();
    // Closed while the success screen was waiting: the transfer is done, so
    // its result goes to the opener now rather than being dropped.
    if (m_succeeded && !m_delivered) {
        if (m_timer)
            m_timer->stop();
        deliver();
    }
    maybeRelease();
}

void WalletSendSession::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
    // With the popup gone, clearing busy ends the session, so succeed has to be called first for
    // finished to precede released.
    maybeRelease();
}

void WalletSendSession::succeed(const QVariant &result)
{
    if (m_succeeded)
        return;
    m_succeeded = true;
    m_result = result;
    emit succeededChanged();
    if (!m_shown) {
        qCInfo(lcSendSession) << "transfer finished after its popup closed; handing the result over";
        deliver();
        maybeRelease();
        return;
    }
    m_timer = m_clock.createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
        if (m_delivered)
            return;
        const QVariant result = m_result;
        deliver();
        // Slots of finished may have closed the popup already, so visibility is read again after
        // delivery.
        if (m_shown)
            emit closeWith(result);
        maybeRelease();
    });
    m_timer->start(kCloseDelay);
}

void WalletSendSession::deliver()
{
    if (m_delivered)
        return;
    m_delivered = true;
    emit finished(m_result);
}

void WalletSendSession::maybeRelease()
{
    if (m_released)
        return;
    // A session whose popup has not appeared yet is not gone; without m_everShown, a busy change
    // beforehand could release it.
    const bool gone = m_everShown && !m_shown;
    if (m_delivered || (gone && !m_busy && !m_succeeded)) {
        m_released = true;
        emit released();
    }
}

} // namespace quelt
