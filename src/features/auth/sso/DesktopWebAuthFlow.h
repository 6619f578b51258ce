#pragma once

#include "IWebAuthFlow.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace quelt {

namespace background {
class LinkInbox;
}

class Clock;
class IUrlOpener;

// The web-authentication flow of the desktop: the address opens in the
// default browser; the browser comes back through the operating system,
// which starts this program with the callback address (the scheme is
// registered by the desktop entry's x-scheme-handler), and that instance
// hands the address over the program's inbox socket, which only the current
// user can reach. The flow takes its channel only while it waits; the first
// address of the expected scheme and path "login" ends the flow, later ones
// are ignored.
class DesktopWebAuthFlow final : public QObject, public IWebAuthFlow {
    Q_OBJECT
public:
    static inline const QString channel = QStringLiteral("sso.callback");
    static constexpr std::chrono::seconds defaultTimeout{300};
    // The longest callback address taken.
    static constexpr qsizetype maxCallbackBytes = 8 * 1024;

    // `inbox` is the running program's; the flow makes it listen when it
    // does not yet.
    DesktopWebAuthFlow(IUrlOpener &urlOpener, Clock &clock, std::shared_ptr<background::LinkInbox> inbox,
                       std::chrono::milliseconds timeout = defaultTimeout, QObject *parent = nullptr);
    ~DesktopWebAuthFlow() override;

    QCoro::Task<std::optional<QUrl>> authenticate(QUrl url, QString callbackScheme) override;

    // In the instance the browser started: hands the callback address to the
    // waiting instance. False when none is waiting or it did not take it.
    static QCoro::Task<bool> handOver(QString serverName, QUrl callback, Clock &clock);
    // Whether a command-line argument is a callback address of this scheme.
    static bool isCallbackArgument(const QString &argument, const QString &callbackScheme);

signals:
    void callbackTaken();

private:
    IUrlOpener &m_urlOpener;
    Clock &m_clock;
    std::shared_ptr<background::LinkInbox> m_inbox;
    std::chrono::milliseconds m_timeout;
    bool m_waiting = false;
};

} // namespace quelt
