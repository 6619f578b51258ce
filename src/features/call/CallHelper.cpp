/*
 * Holds the desktop's screen wake lock while a call runs. onStartCall() asks for the lock over
 * D-Bus and keeps the returned cookie; onEndCall() and onEndGroupCall() first give the cookie back
 * through endSteps(), then let the session clean up. Each request suspends its coroutine, so an
 * end can overtake a start; the counter m_ends reveals that, and m_inhibiting keeps a second
 * request from going out meanwhile.
 */
#include "CallHelper.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLoggingCategory>
#include <QPointer>

namespace quelt::call {

namespace {

Q_LOGGING_CATEGORY(lcCallHelper, "quelt.call.helper", QtDebugMsg)

} // namespace

CallHelper::CallHelper(QDBusConnection bus, QObject *parent, std::chrono::milliseconds callTimeout)
    : QObject(parent), m_bus(std::move(bus)), m_callTimeout(callTimeout)
{
    // The foreground-task set-up has nothing to do on the desktop.
}

QCoro::Task<> CallHelper::onStartCall()
{
    if (!m_bus.isConnected() || m_cookie || m_inhibiting)
        co_return;
    QPointer<CallHelper> self(this);
    m_inhibiting = true;
    // If this reads 3 and end steps run during the wait, m_ends is 4 afterwards, and the fresh
    // cookie is released instead of kept.
    const quint64 endsBefore = m_ends;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Quelt") << QStringLiteral("A call is in progress");
    QDBusPendingCall pending = m_bus.asyncCall(call, int(m_callTimeout.count()));
    const QDBusMessage reply = co_await qCoro(pending).waitForFinished();
    // The helper may be destroyed during the wait, so no member may be touched before this check.
    if (!self)
        co_return;
    m_inhibiting = false;
    // An error, a timeout or an answer without a cookie leaves m_cookie unset, and the call goes
    // on without the lock.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcCallHelper) << "screen wake lock not taken:" << reply.errorName();
        co_return;
    }
    const uint cookie = reply.arguments().constFirst().toUInt();
    if (m_ends != endsBefore) {
        // The call ended while the lock was being taken.
        QDBusMessage release = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
        release << cookie;
        QDBusPendingCall released = m_bus.asyncCall(release, int(m_callTimeout.count()));
        co_await qCoro(released).waitForFinished();
        co_return;
    }
    m_cookie = cookie;
}

QCoro::Task<> CallHelper::endSteps()
{
    ++m_ends;
    // Taken out before the wait, so a second end meanwhile finds no cookie to release.
    const std::optional<uint> cookie = std::exchange(m_cookie, std::nullopt);
    if (!cookie || !m_bus.isConnected())
        co_return;
    QPointer<CallHelper> self(this);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << *cookie;
    QDBusPendingCall pending = m_bus.asyncCall(call, int(m_callTimeout.count()));
    const QDBusMessage reply = co_await qCoro(pending).waitForFinished();
    if (self && reply.type() != QDBusMessage::ReplyMessage)
        qCDebug(lcCallHelper) << "screen wake lock not released:" << reply.errorName();
    // The foreground task has nothing to stop on the desktop.
}

QCoro::Task<> CallHelper::onEndCall(ICallStreamsSession *session)
{
    co_await endSteps();
    if (!session)
        co_return;
    // The release has been tried by now, so a failing session cannot hold it up.
    try {
        co_await session->deleteAllStreams();
    } catch (...) {
    }
}

QCoro::Task<> CallHelper::onEndGroupCall(IGroupCallSession *session)
{
    co_await endSteps();
    if (!session)
        co_return;
    try {
        co_await session->disposeBackend();
    } catch (const std::exception &error) {
        qCDebug(lcCallHelper) << "group call backend disposal failed:" << error.what();
    }
}

} // namespace quelt::call
