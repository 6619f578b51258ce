#pragma once

#include "MessageConnection.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QLocalServer;

namespace quelt::background {

// The listening end of the host's local socket, for a host process (and
// for tests). Only the current user may connect: the socket is created
// with user-only access and every peer's user is checked again on accept.
class BackgroundHostServer : public QObject {
    Q_OBJECT
public:
    BackgroundHostServer(Clock &clock, ConnectionOptions options, QObject *parent = nullptr);
    explicit BackgroundHostServer(Clock &clock, QObject *parent = nullptr)
        : BackgroundHostServer(clock, ConnectionOptions(), parent)
    {
    }
    ~BackgroundHostServer() override;

    // Removes a stale socket left by a host that died, then listens.
    bool listen(const QString &name);
    void close();
    bool isListening() const;
    QString fullServerName() const;

    // Handles requests arriving on a channel from any connection.
    void setMessageHandler(const QString &channel, MessageHandler handler);
    // Open connections, oldest first.
    QList<MessageConnection *> connections() const;
    // Sends to every open connection without waiting for the answers.
    void broadcast(const QString &channel, const QByteArray &message);

signals:
    void connectionAdded(quelt::background::MessageConnection *connection);
    void connectionRemoved();

private:
    void acceptConnections();

    Clock &m_clock;
    ConnectionOptions m_options;
    QLocalServer *m_server;
    std::shared_ptr<HandlerTable> m_handlers;
    QList<QPointer<MessageConnection>> m_connections;
};

} // namespace quelt::background
