#include "ClientAddressRelay.h"

#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace quelt::tesths {

namespace {

QHostAddress upstreamHost(const QUrl &server)
{
    const QString host = server.host();
    if (host == QLatin1String("localhost"))
        return QHostAddress(QHostAddress::LocalHost);
    return QHostAddress(host);
}

// One of the loopback addresses other than 127.0.0.1, a different one for
// each process (with ~16 million to choose from, two scenarios of a run
// practically never meet).
QHostAddress ownLoopbackAddress()
{
    auto *random = QRandomGenerator::global();
    const quint32 second = 1 + random->bounded(254u);
    const quint32 third = random->bounded(256u);
    const quint32 fourth = 1 + random->bounded(254u);
    return QHostAddress((127u << 24) | (second << 16) | (third << 8) | fourth);
}

} // namespace

// One connection of the test's machine and its counterpart to the
// server. The requests are followed (heads and Content-Length bodies) only to
// answer server discovery here: the server's own document names its address
// on 127.0.0.1, and a program that followed it would leave the relay, so the
// client document names the relay, as a deployment's public one names the
// address its users reach. A body sent in chunks ends the following; from
// then on bytes pass as they come.
class RelayedConnection : public QObject {
public:
    RelayedConnection(QTcpSocket *client, const QHostAddress &from, QByteArray discovery, QObject *parent)
        : QObject(parent), m_client(client), m_server(new QTcpSocket(this)), m_discovery(std::move(discovery))
    {
        client->setParent(this);
        if (!m_server->bind(from, 0)) {
            qWarning("client address relay: cannot bind %s: %s", qPrintable(from.toString()),
                     qPrintable(m_server->errorString()));
            close();
            return;
        }
        // What the program sends before the server's end is connected waits
        // in the client socket's buffer.
        QObject::connect(m_server, &QTcpSocket::connected, this, &RelayedConnection::fromClient);
        QObject::connect(m_client, &QTcpSocket::readyRead, this, &RelayedConnection::fromClient);
        QObject::connect(m_server, &QTcpSocket::readyRead, this, &RelayedConnection::fromServer);
        QObject::connect(m_client, &QTcpSocket::disconnected, this, [this] {
            fromClient();
            close();
        });
        QObject::connect(m_server, &QTcpSocket::disconnected, this, [this] {
            fromServer();
            close();
        });
        QObject::connect(m_server, &QTcpSocket::errorOccurred, this, [this] {
            if (m_server->state() != QAbstractSocket::ConnectedState)
                close();
        });
    }

    void connectTo(const QHostAddress &host, quint16 port)
    {
        if (!m_closed)
            m_server->connectToHost(host, port);
    }

private:
    void fromServer()
    {
        if (!m_closed && m_client->state() == QAbstractSocket::ConnectedState)
            m_client->write(m_server->readAll());
    }

    void fromClient()
    {
        if (m_closed || m_server->state() != QAbstractSocket::ConnectedState)
            return;
        m_pending += m_client->readAll();
        while (!m_pending.isEmpty() && !m_closed) {
            if (m_raw) {
                m_server->write(m_pending);
                m_pending.clear();
            } else if (m_bodyLeft > 0) {
                const qsizetype piece = qsizetype(std::min<qint64>(m_bodyLeft, m_pending.size()));
                m_server->write(m_pending.left(piece));
                m_pending.remove(0, piece);
                m_bodyLeft -= piece;
            } else if (!passHead()) {
                return;
            }
        }
    }

    // Passes one request head on (false while it is not all there), or
    // answers discovery itself.
    bool passHead()
    {
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = m_pending.left(end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.value(1).startsWith("/.well-known/")) {
            const QByteArray path = requestLine.value(1).split('?').value(0);
            if (path == "/.well-known/matrix/client")
                m_client->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                QByteArray::number(m_discovery.size()) + "\r\nConnection: close\r\n\r\n" + m_discovery);
            else
                m_client->write("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 45\r\n"
                                "Connection: close\r\n\r\n{\"errcode\":\"M_NOT_FOUND\",\"error\":\"Not found\"}");
            close();
            return false;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-length")
                m_bodyLeft = line.mid(colon + 1).trimmed().toLongLong();
            else if (name == "transfer-encoding")
                m_raw = true;
        }
        m_server->write(head);
        m_pending.remove(0, head.size());
        return true;
    }

    // Each end is closed once what it was handed is written out; the worker
    // keeps it until then (and deletes one still closing when it goes).
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        for (QTcpSocket *end : {m_client, m_server}) {
            QObject::disconnect(end, nullptr, this, nullptr);
            end->setParent(parent());
            if (end->state() == QAbstractSocket::UnconnectedState) {
                end->deleteLater();
                continue;
            }
            QObject::connect(end, &QTcpSocket::disconnected, end, &QObject::deleteLater);
            QObject::connect(end, &QTcpSocket::errorOccurred, end, &QObject::deleteLater);
            end->disconnectFromHost();
        }
        deleteLater();
    }

    QTcpSocket *m_client;
    QTcpSocket *m_server;
    QByteArray m_discovery;
    QByteArray m_pending;
    qint64 m_bodyLeft = 0;
    bool m_raw = false;
    bool m_closed = false;
};

// Lives on the relay's thread: the listening socket and the connections.
class ClientAddressRelay::Worker : public QObject {
public:
    Worker(QHostAddress upstream, quint16 upstreamPort, QHostAddress from)
        : m_upstream(std::move(upstream)), m_upstreamPort(upstreamPort), m_from(std::move(from))
    {
    }

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server->nextPendingConnection())
                (new RelayedConnection(client, m_from, m_discovery, this))->connectTo(m_upstream, m_upstreamPort);
        });
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        m_discovery = "{\"m.homeserver\":{\"base_url\":\"http://127.0.0.1:" + QByteArray::number(m_server->serverPort()) +
                      "\"}}";
        return m_server->serverPort();
    }

private:
    QHostAddress m_upstream;
    quint16 m_upstreamPort;
    QHostAddress m_from;
    QByteArray m_discovery;
    QTcpServer *m_server = nullptr;
};

ClientAddressRelay::ClientAddressRelay(QUrl upstream)
    : m_upstream(std::move(upstream)), m_clientAddress(ownLoopbackAddress())
{
}

ClientAddressRelay::~ClientAddressRelay()
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool ClientAddressRelay::canRelay(const QUrl &server)
{
    const QHostAddress host = upstreamHost(server);
    return server.scheme() == QLatin1String("http") && host.protocol() == QAbstractSocket::IPv4Protocol
        && host.isLoopback();
}

QString ClientAddressRelay::start()
{
    if (!canRelay(m_upstream))
        return QStringLiteral("not a plain HTTP server on this host's IPv4 loopback: ") + m_upstream.toString();
    m_thread.start();
    m_worker = new Worker(upstreamHost(m_upstream), quint16(m_upstream.port(80)), m_clientAddress);
    m_worker->moveToThread(&m_thread);
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    return m_port ? QString() : QStringLiteral("the relay cannot listen on 127.0.0.1");
}

QUrl ClientAddressRelay::address() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

} // namespace quelt::tesths
