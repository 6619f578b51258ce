#pragma once

// A TON Connect HTTP bridge on 127.0.0.1 (port chosen by the system), as
// the public bridge protocol describes it:
//   GET  <endpoint>/events?client_id=A,B[&last_event_id=N]  an event stream
//        ("id: N", "event: message", "data: {"from","message"}") of the
//        messages kept for any of the clients after event N, then each new
//        one as it is posted; "event: heartbeat" when a test asks;
//   POST <endpoint>/message?client_id=FROM&to=TO&ttl=SECONDS  with the
//        boxed message as the body; ttl at most 300, every parameter
//        required; answered {"message":"OK","statusCode":200}.
// Messages are kept (the ttl is not enforced: tests have no wall time) and
// numbered from 1 in the order they arrive.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace quelt::test {

class LoopbackTonConnectBridge : public QObject {
    Q_OBJECT
public:
    struct Posted {
        QString from;
        QString to;
        int ttl = 0;
        QString body;
        QString contentType;
    };

    explicit LoopbackTonConnectBridge(QObject *parent = nullptr);
    ~LoopbackTonConnectBridge() override;

    // "http://127.0.0.1:<port>/bridge"
    QString endpoint() const;

    // A message as a POST would leave it: kept and sent to open streams of `to`.
    void deliver(const QString &from, const QString &to, const QString &message);
    void sendHeartbeat(const QString &id = {});
    // Bytes as they are, on every open stream.
    void sendRaw(const QByteArray &bytes);
    // Ends every open stream (cleanly, as a restarting server would).
    void dropStreams();
    // The next `times` event requests are answered with `status` and no stream.
    void refuseEvents(int times, int status = 503);

    const QList<Posted> &posted() const { return m_posted; }
    // The path and query of every events request, in order.
    const QStringList &eventRequests() const { return m_eventRequests; }
    int openStreams() const;
    int lastEventId() const { return int(m_messages.size()); }

signals:
    void eventsRequested();
    void streamOpened();
    void streamClosed();
    void messagePosted();

private:
    struct Message {
        int id = 0;
        QString from;
        QString to;
        QString message;
    };
    struct Stream {
        QTcpSocket *socket = nullptr;
        QStringList clients;
    };

    void onConnection();
    void onReadable(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &method, const QByteArray &target,
                const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body);
    void answer(QTcpSocket *socket, int status, const QByteArray &body);
    void writeEvent(QTcpSocket *socket, const Message &message);
    static void writeChunk(QTcpSocket *socket, const QByteArray &bytes);

    QTcpServer *m_server;
    QList<Message> m_messages;
    QList<Stream> m_streams;
    QList<Posted> m_posted;
    QStringList m_eventRequests;
    int m_refusals = 0;
    int m_refusalStatus = 503;
};

} // namespace quelt::test
