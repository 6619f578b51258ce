/*
 * Runs a QTcpServer on a thread of its own, so it goes on answering while the thread that made it
 * is busy or blocked. An accepted socket gets a HostileConnection, a child of the server object,
 * which collects the request, looks up the answer for its path and plays it out on that thread.
 * Callers script answers through a map under a mutex and read the atomic counters directly.
 */
#include "HostileServer.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace quelt::test {

// One connection: reads the request line and headers, then answers.
class HostileConnection : public QObject {
public:
    HostileConnection(HostileServer &server, QTcpSocket *socket, QObject *parent)
        : QObject(parent)
        , m_server(server)
        , m_socket(socket)
    {
        m_socket->setParent(this);
        ++m_server.m_open;
        ++m_server.m_accepted;
        connect(m_socket, &QTcpSocket::readyRead, this, &HostileConnection::onRead);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &HostileConnection::pump);
        connect(m_socket, &QTcpSocket::disconnected, this, &HostileConnection::end);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &HostileConnection::end);
    }
    ~HostileConnection() override
    {
        // The socket is a child and is destroyed after this body, when the derived part is already
        // gone; without this its closing signals could still reach end().
        m_socket->disconnect(this);
        --m_server.m_open;
    }

private:
    void end()
    {
        // A failing socket can report both an error and a disconnect; the first report wins.
        if (m_ended)
            return;
        m_ended = true;
        m_socket->disconnect(this);
        m_socket->abort();
        deleteLater();
    }

    void onRead()
    {
        m_request += m_socket->readAll();
        // Headers may come in several reads, so wait for the blank line; once answering, later
        // input is ignored.
        if (m_answering || !m_request.contains("\r\n\r\n"))
            return;
        m_answering = true;
        const QList<QByteArray> line = m_request.left(m_request.indexOf("\r\n")).split(' ');
        // path() drops the query: "GET /a?x=1 HTTP/1.1" looks up "/a".
        const QString path = line.size() > 1 ? QUrl(QString::fromLatin1(line.at(1))).path() : QString();
        m_answer = m_server.answerFor(path);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_answer.status) + " Whatever\r\n";
        head += "Content-Type: " + m_answer.contentType + "\r\n";
        if (m_answer.announcedLength >= 0)
            head += "Content-Length: " + QByteArray::number(m_answer.announcedLength) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        switch (m_answer.body) {
        case HostileAnswer::Body::Endless:
            // A filled chunk marks the endless body: bytesWritten calls pump() for the other kinds
            // too, and they return at once on the empty chunk.
            m_chunk = QByteArray(64 * 1024, 'x');
            pump();
            break;
        case HostileAnswer::Body::Slow: {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] {
                m_socket->write("x", 1);
                ++m_server.m_sent;
            });
            timer->start(1000);
            break;
        }
        case HostileAnswer::Body::Silent:
            break;
        case HostileAnswer::Body::Fixed:
            m_socket->write(m_answer.fixed);
            m_server.m_sent += m_answer.fixed.size();
            m_socket->disconnectFromHost();
            break;
        }
    }

    // Keeps a little ahead of the reader, so the server itself stays small.
    void pump()
    {
        if (m_chunk.isEmpty() || m_ended)
            return;
        // About 1 MiB waits in the socket, 16 chunks of 64 KiB; bytesWritten brings the next
        // top-up.
        while (m_socket->bytesToWrite() < 1024 * 1024) {
            m_socket->write(m_chunk);
            m_server.m_sent += m_chunk.size();
        }
    }

    HostileServer &m_server;
    QTcpSocket *m_socket;
    QByteArray m_request;
    bool m_answering = false;
    bool m_ended = false;
    HostileAnswer m_answer;
    QByteArray m_chunk;
};

HostileServer::HostileServer()
{
    m_thread.setObjectName(QStringLiteral("hostile-server"));
    m_thread.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    // Blocks until the server listens, so m_port is set before the constructor returns.
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                while (QTcpSocket *socket = m_server->nextPendingConnection())
                    new HostileConnection(*this, socket, m_server);
            });
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

HostileServer::~HostileServer()
{
    // The server is deleted on its own thread, and the blocking call needs that thread's event
    // loop, so this comes before quit().
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            m_server->close();
            // Its connections are its children and go with it.
            delete m_server;
            m_server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl HostileServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void HostileServer::answer(const QString &path, HostileAnswer answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(path, std::move(answer));
}

HostileAnswer HostileServer::answerFor(const QString &path) const
{
    // Runs on the server thread while answer() may write from another. The caller gets a copy, so
    // a reply under way keeps its answer when the path is scripted anew.
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_answers.constFind(path); it != m_answers.constEnd())
        return *it;
    HostileAnswer missing;
    missing.status = 404;
    missing.contentType = "application/json";
    missing.body = HostileAnswer::Body::Fixed;
    missing.fixed = R"({"errcode":"M_NOT_FOUND","error":"Not found"})";
    return missing;
}

} // namespace quelt::test
