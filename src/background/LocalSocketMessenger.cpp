#include "LocalSocketMessenger.h"

#include "BackgroundLog.h"

#include <SignalAwaiter.h>

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quelt::background {

LocalSocketMessenger::LocalSocketMessenger(QString serverName, Clock &clock, Options options, QObject *parent)
    : QObject(parent),
      m_serverName(std::move(serverName)),
      m_clock(clock),
      m_options(options),
      m_handlers(std::make_shared<HandlerTable>())
{
}

LocalSocketMessenger::~LocalSocketMessenger()
{
    if (m_connecting)
        disconnect(m_connecting, nullptr, this, nullptr);
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
}

QString LocalSocketMessenger::defaultServerName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QStringLiteral("quelt-background-host");
    return QDir(runtime).filePath(QStringLiteral("quelt-background-host"));
}

bool LocalSocketMessenger::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

void LocalSocketMessenger::setMessageHandler(const QString &channel, MessageHandler handler)
{
    if (handler)
        m_handlers->insert(channel, std::move(handler));
    else
        m_handlers->remove(channel);
}

QCoro::Task<std::optional<QByteArray>> LocalSocketMessenger::send(QString channel, QByteArray message)
{
    const QPointer<MessageConnection> connection = co_await ensureConnected();
    if (!connection)
        co_return std::nullopt;
    co_return co_await connection->send(channel, message);
}

QCoro::Task<QPointer<MessageConnection>> LocalSocketMessenger::ensureConnected()
{
    if (isConnected()) {
        // A copy: returning the member itself would move it out.
        QPointer<MessageConnection> connection = m_connection;
        co_return connection;
    }
    if (!m_connecting)
        startConnecting();
    QPointer<LocalSocketMessenger> self(this);
    if (m_connecting) {
        SignalAwaiter settled(this, &LocalSocketMessenger::connectAttemptFinished, m_options.connectTimeout);
        const bool finished = co_await std::move(settled);
        if (!self)
            co_return QPointer<MessageConnection>();
        if (!finished && m_connecting) {
            qCWarning(lcBackground) << "Connecting to the host timed out";
            QLocalSocket *socket = m_connecting;
            m_connecting = nullptr;
            disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            socket->deleteLater();
        }
    }
    QPointer<MessageConnection> connection = isConnected() ? m_connection : nullptr;
    co_return connection;
}

void LocalSocketMessenger::startConnecting()
{
    auto *socket = new QLocalSocket(this);
    m_connecting = socket;
    connect(socket, &QLocalSocket::connected, this, &LocalSocketMessenger::onSocketConnected);
    connect(socket, &QLocalSocket::errorOccurred, this, &LocalSocketMessenger::onSocketFailed);
    socket->connectToServer(m_serverName);
}

void LocalSocketMessenger::onSocketConnected()
{
    QLocalSocket *socket = m_connecting;
    if (!socket)
        return;
    m_connecting = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    auto *connection = new MessageConnection(socket, m_handlers, m_clock, m_options.connection, this);
    if (connection->isOpen()) {
        m_connection = connection;
        connect(connection, &MessageConnection::closed, this, &LocalSocketMessenger::onConnectionClosed);
    } else {
        connection->deleteLater();
    }
    emit connectAttemptFinished();
}

void LocalSocketMessenger::onSocketFailed()
{
    QLocalSocket *socket = m_connecting;
    if (!socket)
        return;
    m_connecting = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
    emit connectAttemptFinished();
}

void LocalSocketMessenger::onConnectionClosed()
{
    if (MessageConnection *connection = m_connection) {
        m_connection = nullptr;
        connection->deleteLater();
    }
}

} // namespace quelt::background
