#pragma once

#include "IBinaryMessenger.h"
#include "MessageConnection.h"

#include <QObject>
#include <QPointer>

class QLocalSocket;

namespace quelt::background {

// The client end of the host's local socket. Connects on the first send
// (and again after the connection drops), keeps the connection open so the
// host can call the handlers registered here, and refuses a host that runs
// as another user.
class LocalSocketMessenger : public QObject, public IBinaryMessenger {
    Q_OBJECT
public:
    struct Options {
        ConnectionOptions connection;
        std::chrono::milliseconds connectTimeout{3'000};
    };

    // `serverName`: the host's socket name or full path.
    LocalSocketMessenger(QString serverName, Clock &clock, Options options, QObject *parent = nullptr);
    LocalSocketMessenger(QString serverName, Clock &clock, QObject *parent = nullptr)
        : LocalSocketMessenger(std::move(serverName), clock, Options(), parent)
    {
    }
    ~LocalSocketMessenger() override;

    QCoro::Task<std::optional<QByteArray>> send(QString channel, QByteArray message) override;
    void setMessageHandler(const QString &channel, MessageHandler handler) override;

    bool isConnected() const;
    const QString &serverName() const { return m_serverName; }

    // Where the host listens by default: a name in the user's private
    // runtime folder when there is one.
    static QString defaultServerName();

signals:
    void connectAttemptFinished();

private:
    QCoro::Task<QPointer<MessageConnection>> ensureConnected();
    void startConnecting();
    void onSocketConnected();
    void onSocketFailed();
    void onConnectionClosed();

    QString m_serverName;
    Clock &m_clock;
    Options m_options;
    std::shared_ptr<HandlerTable> m_handlers;
    QPointer<QLocalSocket> m_connecting;
    QPointer<MessageConnection> m_connection;
};

} // namespace quelt::background
