/*
 * Stands between a client and a homeserver as a plain HTTP proxy on the local machine, noting for
 * each request when it was forwarded, answered and delivered, and letting a test cut connections
 * or lose answers. The worker does its network work on a thread of its own: it parses a request,
 * sends it upstream, writes the answer back, records the exchange and then takes up the
 * connection's next request. The public methods steer the worker through calls that block until it
 * has obeyed, so start must come before them and they must not be called from the worker's thread.
 * The record and the choice of bodies to keep are shared under a mutex.
 */
#include "RecordingProxy.h"

#include <QEventLoop>
#include <QHash>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

namespace quelt::test {

// Lives on the proxy's thread: the listening socket, one parser per
// connection, and the upstream client.
class RecordingProxy::Worker : public QObject {
public:
    explicit Worker(RecordingProxy &owner) : m_owner(owner) {}

    // Runs on the worker's thread, so that the server and the network client made here belong to
    // it. Gives the port the system chose, or 0 if listening failed.
    quint16 listen()
    {
        m_network = new QNetworkAccessManager(this);
        // A redirect goes back to the client with its Location header instead of being followed
        // here, so the client behaves as it would without the proxy.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_network->setProxy(QNetworkProxy::NoProxy);
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // A socket starts out as the server's child. As the worker's child it can be found
                // by setDown.
                socket->setParent(this);
                m_sockets.insert(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_pending.remove(socket);
                    m_sockets.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void setCut(bool cut)
    {
        // Cutting leaves the port open: open connections are aborted, new requests are turned away
        // in forward, and answers still on their way are dropped when they arrive.
        m_cut = cut;
        if (!cut)
            return;
        // Aborting a socket runs its disconnected handler, which removes it from m_sockets, so the
        // loop goes over a copy.
        const QSet<QTcpSocket *> open = m_sockets;
        for (QTcpSocket *socket : open)
            socket->abort();
    }
    // Works once: the next matching request still reaches the server and takes effect there, but
    // the client gets a broken connection instead of the answer.
    void loseNextAnswerOf(const QString &fragment) { m_lose = fragment; }

    // Down: connections open now are cut and new ones refused, as when the
    // server's machine goes away. Up: the same port listens again.
    bool setDown(bool down, quint16 port)
    {
        if (!down)
            return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, port);
        // Closing the server only stops new connections; those already open have to be aborted one
        // by one.
        m_server->close();
        for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
            m_pending.remove(socket);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        return true;
    }

private:
    // What one connection has sent but not yet had served. While busy, further bytes only gather
    // in the buffer, so answers leave in the order of the requests.
    struct Pending {
        QByteArray buffer;
        bool busy = false;
    };

    // Takes at most one whole request from the buffer. It runs when bytes arrive and again after
    // each answer, and returns without harm to the buffer while a request is incomplete.
    void serve(QTcpSocket *socket)
    {
        Pending &state = m_pending[socket];
        state.buffer += socket->readAll();
        if (state.busy)
            return;
        const qsizetype headerEnd = state.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = state.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() < 2) {
            socket->disconnectFromHost();
            return;
        }
        QList<std::pair<QByteArray, QByteArray>> headers;
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            headers.append({name, value});
        }
        // With the blank line found at byte 100 and a length of 20, the request needs 124 bytes,
        // and its body is bytes 104 to 123. A request without Content-Length counts as having no
        // body.
        if (state.buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = state.buffer.mid(headerEnd + 4, length);
        state.buffer.remove(0, headerEnd + 4 + length);
        // Set before forward, which may answer at once and clear it again; set afterwards, it
        // would block the connection for good. The state must not be used after that call, since
        // an abort there can erase it.
        state.busy = true;
        forward(socket, requestLine[0], requestLine[1], headers, body);
    }

    void forward(QTcpSocket *socket, const QByteArray &method, const QByteArray &target,
                 const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &body)
    {
        Exchange exchange;
        exchange.method = method;
        exchange.target = QString::fromLatin1(target);
        // The client may hang up while the server is still working; the pointer then turns null
        // instead of dangling.
        QPointer<QTcpSocket> client(socket);
        if (m_cut) {
            exchange.turnedAway = true;
            exchange.forwarded = exchange.answered = exchange.delivered = Clock::now();
            record(std::move(exchange));
            socket->abort();
            return;
        }
        // Matrix clients look here for the homeserver's address. Passing on a real answer could
        // send the client straight to the server, past the proxy.
        if (target.startsWith("/.well-known/")) {
            exchange.forwarded = exchange.answered = Clock::now();
            answer(client, 404, "application/json", R"({"errcode":"M_NOT_FOUND","error":"Not found"})", {},
                   std::move(exchange));
            return;
        }
        QUrl url = m_owner.m_upstream;
        // The target is only a path and query, so a made-up host lets QUrl parse it. Keeping both
        // encoded, and setting them strictly, preserves escapes such as %2F, which would change
        // the path if decoded.
        const QUrl asked = QUrl::fromEncoded("http://proxy" + target);
        url.setPath(asked.path(QUrl::FullyEncoded), QUrl::StrictMode);
        url.setQuery(asked.query(QUrl::FullyEncoded), QUrl::StrictMode);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        for (const auto &[name, value] : headers) {
            // These headers concern one connection only or are set by Qt for its own request.
            // Forwarding Accept-Encoding would also switch off Qt's unpacking of compressed
            // answers, leaving compressed bytes in the record.
            const QByteArray lower = name.toLower();
            if (lower == "host" || lower == "connection" || lower == "content-length" || lower == "accept-encoding"
                || lower == "keep-alive" || lower == "proxy-connection")
                continue;
            request.setRawHeader(name, value);
        }
        exchange.forwarded = Clock::now();
        const bool lose = !m_lose.isEmpty() && exchange.target.contains(m_lose);
        if (lose)
            m_lose.clear();
        QNetworkReply *reply = m_network->sendCustomRequest(request, method, body);
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, client, exchange, lose]() mutable {
            exchange.answered = Clock::now();
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The cut is tested again here because it may have begun while the server was working.
            if (lose || m_cut) {
                exchange.status = status;
                exchange.answerLost = true;
                exchange.delivered = Clock::now();
                record(std::move(exchange));
                if (client)
                    client->abort();
                return;
            }
            QList<std::pair<QByteArray, QByteArray>> passOn;
            for (const QByteArray &name : {QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("Retry-After"),
                                           QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("Location")})
                if (reply->hasRawHeader(name))
                    passOn.append({name, reply->rawHeader(name)});
            // Status 0 means that no HTTP answer came at all; the client sees that as 502.
            answer(client, status ? status : 502, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                   reply->readAll(), passOn, std::move(exchange));
        });
    }

    void answer(const QPointer<QTcpSocket> &client, int status, const QByteArray &type, const QByteArray &body,
                const QList<std::pair<QByteArray, QByteArray>> &headers, Exchange exchange)
    {
        exchange.status = status;
        if (client) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
            if (!type.isEmpty())
                head += "Content-Type: " + type + "\r\n";
            for (const auto &[name, value] : headers)
                head += name + ": " + value + "\r\n";
            // The length is that of the body as read here, after any unpacking, so the server's
            // own Content-Length is not passed on.
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
            client->write(head + body);
            client->flush();
        }
        exchange.delivered = Clock::now();
        record(std::move(exchange), body);
        // Bytes that came in while the connection was busy bring no new readyRead, so a request
        // already waiting is started from here.
        if (client) {
            Pending &state = m_pending[client.data()];
            state.busy = false;
            if (!state.buffer.isEmpty())
                serve(client.data());
        }
    }

    // Appends on completion, so the record is in the order in which exchanges ended, not in which
    // they were asked. Bodies are kept only for targets that contain the chosen fragment.
    void record(Exchange exchange, const QByteArray &body = {})
    {
        QMutexLocker lock(&m_owner.m_mutex);
        if (!m_owner.m_keep.isEmpty() && exchange.target.contains(m_owner.m_keep))
            exchange.body = body;
        m_owner.m_exchanges.append(std::move(exchange));
    }

    RecordingProxy &m_owner;
    bool m_cut = false;
    QString m_lose;
    QSet<QTcpSocket *> m_sockets;
    QNetworkAccessManager *m_network = nullptr;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Pending> m_pending;
};

RecordingProxy::RecordingProxy(QUrl upstream) : m_upstream(std::move(upstream)) {}

RecordingProxy::~RecordingProxy()
{
    // The worker's sockets belong to its thread and have to be destroyed there. The call blocks so
    // that this is done before the event loop stops.
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool RecordingProxy::start()
{
    // The thread has to run before the blocking call below, which would otherwise wait forever.
    // The worker is moved while it has no sockets yet; listen makes them on the right thread.
    m_thread.start();
    m_worker = new Worker(*this);
    m_worker->moveToThread(&m_thread);
    quint16 port = 0;
    QMetaObject::invokeMethod(m_worker, [this, &port] { port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    m_port = port;
    return port != 0;
}

bool RecordingProxy::setDown(bool down)
{
    bool done = false;
    // Blocking is what allows the result to be captured by reference. The port from start is used
    // again, so the address holds after coming back up.
    QMetaObject::invokeMethod(
        m_worker, [this, down, &done] { done = m_worker->setDown(down, m_port); }, Qt::BlockingQueuedConnection);
    return done;
}

QUrl RecordingProxy::address() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void RecordingProxy::keepBodiesOf(const QString &fragment)
{
    QMutexLocker lock(&m_mutex);
    m_keep = fragment;
}

QList<RecordingProxy::Exchange> RecordingProxy::exchanges() const
{
    // The caller gets a copy, which it can go through while the worker goes on adding.
    QMutexLocker lock(&m_mutex);
    return m_exchanges;
}

QList<RecordingProxy::Exchange> RecordingProxy::exchangesOf(const QString &fragment) const
{
    QMutexLocker lock(&m_mutex);
    QList<Exchange> out;
    for (const Exchange &exchange : m_exchanges)
        if (exchange.target.contains(fragment))
            out << exchange;
    return out;
}

void RecordingProxy::setCut(bool cut)
{
    // Once this returns, the cut holds for whatever the test does next.
    QMetaObject::invokeMethod(m_worker, [this, cut] { m_worker->setCut(cut); }, Qt::BlockingQueuedConnection);
}

void RecordingProxy::loseNextAnswerOf(const QString &fragment)
{
    QMetaObject::invokeMethod(m_worker, [this, fragment] { m_worker->loseNextAnswerOf(fragment); },
                              Qt::BlockingQueuedConnection);
}

} // namespace quelt::test
