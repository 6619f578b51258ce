#include "DesktopWebAuthFlow.h"

#include "Clock.h"
#include "IUrlOpener.h"
#include "LinkInbox.h"
#include "LocalSocketMessenger.h"

#include <QCoroSignal>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <memory>

namespace quelt {

namespace {

bool isCallbackOf(const QUrl &url, const QString &scheme)
{
    return url.isValid() && !scheme.isEmpty() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0
        && url.host() == QLatin1String("login");
}

// Ends a wait: the callback, the time-out or the flow's owner going away.
class WaitEnd : public QObject {
    Q_OBJECT
signals:
    void ended();
};

// Built outside the waiting coroutine: GCC 12 has freed a coroutine parameter
// twice when a lambda in the body copied it.
background::MessageHandler callbackHandler(std::shared_ptr<std::optional<QUrl>> result, WaitEnd *ender,
                                           QString callbackScheme, qsizetype maxBytes)
{
    return [result = std::move(result), ender, callbackScheme = std::move(callbackScheme),
            maxBytes](const QByteArray &message, background::MessageReply reply) {
        // Taken once: anything after the first callback is refused.
        if (*result || message.size() > maxBytes) {
            reply(QByteArray("refused"));
            return;
        }
        const QUrl callback(QString::fromUtf8(message), QUrl::StrictMode);
        if (!isCallbackOf(callback, callbackScheme)) {
            reply(QByteArray("refused"));
            return;
        }
        *result = callback;
        reply(QByteArray("taken"));
        QMetaObject::invokeMethod(ender, &WaitEnd::ended, Qt::QueuedConnection);
    };
}

} // namespace

DesktopWebAuthFlow::DesktopWebAuthFlow(IUrlOpener &urlOpener, Clock &clock,
                                       std::shared_ptr<background::LinkInbox> inbox, std::chrono::milliseconds timeout,
                                       QObject *parent)
    : QObject(parent), m_urlOpener(urlOpener), m_clock(clock), m_inbox(std::move(inbox)), m_timeout(timeout)
{
}

DesktopWebAuthFlow::~DesktopWebAuthFlow() = default;

bool DesktopWebAuthFlow::isCallbackArgument(const QString &argument, const QString &callbackScheme)
{
    return argument.size() <= maxCallbackBytes && isCallbackOf(QUrl(argument, QUrl::StrictMode), callbackScheme);
}

QCoro::Task<std::optional<QUrl>> DesktopWebAuthFlow::authenticate(QUrl url, QString callbackScheme)
{
    // One flow at a time: a second one would take over the socket.
    if (m_waiting)
        co_return std::nullopt;
    const QPointer<DesktopWebAuthFlow> alive(this);
    m_waiting = true;
    // Held by the frame: the inbox must outlive the wait even if the flow goes.
    const std::shared_ptr<background::LinkInbox> inbox = m_inbox;
    if (!inbox || !inbox->listen()) {
        m_waiting = false;
        co_return std::nullopt;
    }
    auto end = std::make_unique<WaitEnd>();
    auto result = std::make_shared<std::optional<QUrl>>();
    WaitEnd *ender = end.get();
    inbox->setMessageHandler(channel, callbackHandler(result, ender, callbackScheme, maxCallbackBytes));
    if (!m_urlOpener.openUrl(url)) {
        inbox->setMessageHandler(channel, {});
        m_waiting = false;
        co_return std::nullopt;
    }
    auto timer = m_clock.createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, ender, &WaitEnd::ended);
    QObject::connect(this, &QObject::destroyed, ender, &WaitEnd::ended);
    timer->start(m_timeout);
    co_await qCoro(ender, &WaitEnd::ended);
    timer->stop();
    inbox->setMessageHandler(channel, {});
    if (alive) {
        m_waiting = false;
        if (*result)
            emit callbackTaken();
    }
    // Copied out: the handler still reads the shared result to refuse
    // later callbacks.
    const std::optional<QUrl> taken = *result;
    co_return taken;
}

QCoro::Task<bool> DesktopWebAuthFlow::handOver(QString serverName, QUrl callback, Clock &clock)
{
    background::LocalSocketMessenger messenger(serverName, clock);
    const std::optional<QByteArray> answer =
        co_await messenger.send(channel, callback.toString(QUrl::FullyEncoded).toUtf8());
    co_return answer && *answer == QByteArray("taken");
}

} // namespace quelt

#include "DesktopWebAuthFlow.moc"
