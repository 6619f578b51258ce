#include "LinkInbox.h"

#include "LocalSocketMessenger.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quelt::background {

namespace {

// A live instance accepts at once; a socket file left by one that died
// refuses at once, so the short wait only bounds a stalled peer.
bool someoneListens(const QString &name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool connected = probe.waitForConnected(500);
    probe.abort();
    return connected;
}

} // namespace

LinkInbox::LinkInbox(Clock &clock, QString serverName, QObject *parent)
    : QObject(parent), m_serverName(std::move(serverName)), m_server(clock)
{
}

LinkInbox::~LinkInbox() = default;

bool LinkInbox::listen()
{
    if (m_server.isListening())
        return true;
    // Listening removes the socket file first: never do that under a live
    // instance, which would go on running unreachable.
    if (someoneListens(m_serverName))
        return false;
    return m_server.listen(m_serverName);
}

void LinkInbox::setMessageHandler(const QString &channel, MessageHandler handler)
{
    if (!handler) {
        m_server.setMessageHandler(channel, {});
        return;
    }
    m_server.setMessageHandler(channel, [handler = std::move(handler)](const QByteArray &message, MessageReply reply) {
        if (message.size() > maxMessageBytes) {
            reply(std::nullopt);
            return;
        }
        handler(message, std::move(reply));
    });
}

QString LinkInbox::defaultServerName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QStringLiteral("quelt-inbox");
    return QDir(runtime).filePath(QStringLiteral("quelt-inbox"));
}

QCoro::Task<std::optional<QByteArray>> LinkInbox::handOver(QString serverName, QString channel, QByteArray message,
                                                           Clock &clock)
{
    LocalSocketMessenger messenger(serverName, clock);
    co_return co_await messenger.send(channel, message);
}

} // namespace quelt::background
