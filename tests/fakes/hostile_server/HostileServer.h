#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <atomic>

class QTcpServer;

namespace quelt::test {

// How the server answers a path.
struct HostileAnswer {
    enum class Body {
        Endless,  // data as fast as the reader takes it, until it hangs up
        Slow,     // one byte a second
        Silent,   // the headers, then nothing
        Fixed,    // `fixed`, then the connection closes
    };
    int status = 200;
    QByteArray contentType = "image/png";
    Body body = Body::Endless;
    // Sent as Content-Length when not negative (true or not).
    qint64 announcedLength = -1;
    QByteArray fixed;

    static HostileAnswer of(Body body, int status = 200, qint64 announcedLength = -1, QByteArray fixed = {})
    {
        HostileAnswer answer;
        answer.body = body;
        answer.status = status;
        answer.announcedLength = announcedLength;
        answer.fixed = std::move(fixed);
        if (status >= 400)
            answer.contentType = "application/json";
        return answer;
    }
};

// A loopback server on 127.0.0.1 that answers each path as it is told and
// counts the connections still open. Paths with no answer get 404.
class HostileServer {
public:
    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;

    void answer(const QString &path, HostileAnswer answer);
    QUrl url(const QString &path) const;
    quint16 port() const { return m_port; }
    // Bytes of bodies sent so far, over all connections.
    qint64 bytesSent() const { return m_sent.load(); }
    int openConnections() const { return m_open.load(); }
    int connectionsAccepted() const { return m_accepted.load(); }

private:
    friend class HostileConnection;
    HostileAnswer answerFor(const QString &path) const;

    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QString, HostileAnswer> m_answers;
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_open{0};
    std::atomic<int> m_accepted{0};
};

} // namespace quelt::test
