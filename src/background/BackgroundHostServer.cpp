#include "BackgroundHostServer.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace quelt::background {

BackgroundHostServer::BackgroundHostServer(Clock &clock, ConnectionOptions options, QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_options(options),
      m_server(new QLocalServer(this)),
      m_handlers(std::make_shared<HandlerTable>())
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &BackgroundHostServer::acceptConnections);
}

BackgroundHostServer::~BackgroundHostServer()
{
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection)
            disconnect(connection, nullptr, this, nullptr);
    }
}

bool BackgroundHostServer::listen(const QString &name)
{
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void BackgroundHostServer::close()
{
    m_server->close();
    const auto connections = std::exchange(m_connections, {});
    for (const auto &connection : connections) {
        if (connection) {
            disconnect(connection, nullptr, this, nullptr);
            connection->close();
            connection->deleteLater();
        }
    }
}

bool BackgroundHostServer::isListening() const
{
    return m_server->isListening();
}

QString BackgroundHostServer::fullServerName() const
{
    return m_server->fullServerName();
}

void BackgroundHostServer::setMessageHandler(const QString &channel, MessageHandler handler)
{
    if (handler)
        m_handlers->insert(channel, std::move(handler));
    else
        m_handlers->remove(channel);
}

QList<MessageConnection *> BackgroundHostServer::connections() const
{
    QList<MessageConnection *> open;
    for (const auto &connection : m_connections) {
        if (connection && connection->isOpen())
            open.append(connection);
    }
    return open;
}

void BackgroundHostServer::broadcast(const QString &channel, const QByteArray &message)
{
    for (MessageConnection *connection : connections()) {
        auto sending = connection->send(channel, message);
        Q_UNUSED(sending);
    }
}

void BackgroundHostServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new MessageConnection(socket, m_handlers, m_clock, m_options, this);
        if (!connection->isOpen()) {
            connection->deleteLater();
            continue;
        }
        m_connections.append(connection);
        connect(connection, &MessageConnection::closed, this, [this, connection] {
            m_connections.removeAll(connection);
            connection->deleteLater();
            emit connectionRemoved();
        });
        emit connectionAdded(connection);
    }
}

} // namespace quelt::background
