#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace quelt::call {

// What the end of a one-to-one call asks of its session.
class ICallStreamsSession {
public:
    virtual ~ICallStreamsSession() = default;
    virtual QCoro::Task<> deleteAllStreams() = 0;
};

// What the end of a group call asks of its session's backend.
class IGroupCallSession {
public:
    virtual ~IGroupCallSession() = default;
    virtual QCoro::Task<> disposeBackend() = 0;
};

// The side effects of a running call: the screen wake lock through the
// desktop's org.freedesktop.ScreenSaver service (Inhibit / UnInhibit on the
// session bus; nothing without one), and the foreground task, which does
// nothing on the desktop.
//
// The helper keeps the one cookie its call took: a second start while the
// lock is held takes no second one, and the end steps release that cookie
// only, once; an Inhibit answer that arrives after the end steps is released
// at once.
class CallHelper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the signed-in scope")

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

    explicit CallHelper(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr,
                        std::chrono::milliseconds callTimeout = std::chrono::seconds(5));

    // Wake lock on (waited for); the foreground task does nothing here.
    QCoro::Task<> onStartCall();
    // End steps, then the session deletes all its streams; failures of that
    // are ignored.
    QCoro::Task<> onEndCall(ICallStreamsSession *session);
    // End steps, then the group session's backend is disposed; a failure is
    // printed to the debug console.
    QCoro::Task<> onEndGroupCall(IGroupCallSession *session);

    bool isWakeLockHeld() const { return m_cookie.has_value(); }

private:
    QCoro::Task<> endSteps();

    QDBusConnection m_bus;
    std::chrono::milliseconds m_callTimeout;
    std::optional<uint> m_cookie;
    bool m_inhibiting = false;
    // Counts end steps, so that an Inhibit answer knows its call has ended.
    quint64 m_ends = 0;
};

} // namespace quelt::call
