#pragma once

#include "IBinaryMessenger.h"
#include "MessageFrame.h"

#include <Clock.h>

#include <QHash>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <memory>

class QLocalSocket;

namespace quelt::background {

using HandlerTable = QHash<QString, MessageHandler>;

// The answer awaited for one request sent.
class PendingReply : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    const std::optional<QByteArray> &reply() const { return m_reply; }
    // The first call wins.
    void finish(std::optional<QByteArray> reply);

signals:
    void finished();

private:
    bool m_done = false;
    std::optional<QByteArray> m_reply;
};

// Limits of one socket connection to or from the host.
struct ConnectionOptions {
    // Frames above this are refused and the connection is dropped.
    qsizetype maxFrameBytes = 1024 * 1024;
    std::chrono::milliseconds replyTimeout{10'000};
};

// One open socket between this process and the host: framed requests and
// replies in both directions, each request answered by its id. Incoming
// requests go to the handler registered for their channel at the moment
// they arrive; a channel without a handler is answered with "no reply".
class MessageConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of a connected socket. A peer that runs as another
    // user is refused at once (the connection starts closed).
    MessageConnection(QLocalSocket *socket, std::shared_ptr<const HandlerTable> handlers, Clock &clock,
                      ConnectionOptions options, QObject *parent = nullptr);
    ~MessageConnection() override;

    bool isOpen() const;
    // Nothing comes back when the connection is or becomes closed, when no
    // handler takes the channel, or after the reply time-out.
    QCoro::Task<std::optional<QByteArray>> send(QString channel, QByteArray message);
    void close();

signals:
    // Emitted once, when the connection is closed for any reason.
    void closed();

private:
    void readFrames();
    void handleFrame(MessageFrame frame);
    void writeFrame(const MessageFrame &frame);
    void finishAll();
    void onDisconnected();

    QLocalSocket *m_socket;
    std::shared_ptr<const HandlerTable> m_handlers;
    Clock &m_clock;
    ConnectionOptions m_options;
    FrameReader m_reader;
    QHash<quint32, QPointer<PendingReply>> m_pending;
    quint32 m_nextId = 1;
    bool m_closed = false;
};

// True when the peer of a connected local socket runs as the same user as
// this process (where the system can tell).
bool peerIsCurrentUser(const QLocalSocket &socket);

} // namespace quelt::background
