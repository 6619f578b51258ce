#pragma once

// A loopback HTTP/1.1 server for client tests: it records every request and
// answers from a handler (or keeps silent when the handler says so).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

namespace quelt::test {

struct CannedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct CannedResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
};

class CannedHttpServer : public QObject {
public:
    // nothing = never answer
    using Handler = std::function<std::optional<CannedResponse>(const CannedRequest &)>;

    explicit CannedHttpServer(Handler handler) : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<CannedRequest> &requests() const { return m_requests; }

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            CannedRequest request;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            m_requests.append(request);
            const std::optional<CannedResponse> response = m_handler(request);
            if (!response)
                continue;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response->status) + " Canned\r\n";
            if (!response->contentType.isEmpty())
                out += "Content-Type: " + response->contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(response->body.size()) + "\r\n\r\n" + response->body;
            socket->write(out);
        }
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<CannedRequest> m_requests;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace quelt::test
