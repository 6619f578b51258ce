/*
 * Speaks just enough HTTP over plain TCP sockets to relay messages between bridge clients.
 * onReadable() collects bytes per socket and cuts them into requests, and handle() turns each into
 * a long-lived event stream, a stored message or an error. Messages stay in m_messages, so a
 * stream opened late gets the earlier ones replayed, while deliver() pushes new ones to the
 * streams open at that time. Streams are written in HTTP chunks and stay open until the client
 * leaves or dropStreams() ends them; other answers close their connection.
 */
#include "LoopbackTonConnectBridge.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace quelt::test {

namespace {

const char *reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

} // namespace

LoopbackTonConnectBridge::LoopbackTonConnectBridge(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Listening starts here, so endpoint() has its port as soon as the object is built.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackTonConnectBridge::onConnection);
}

LoopbackTonConnectBridge::~LoopbackTonConnectBridge()
{
    // Stream sockets are children and outlive the members of this object. Cutting the connections
    // first keeps their disconnected handler away from m_streams during teardown.
    for (const Stream &stream : m_streams)
        stream.socket->disconnect(this);
}

QString LoopbackTonConnectBridge::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1/bridge").arg(m_server->serverPort());
}

int LoopbackTonConnectBridge::openStreams() const { return int(m_streams.size()); }

void LoopbackTonConnectBridge::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Sockets that carried a plain answer are not in the list, nor are those dropStreams()
            // has taken out, so neither causes a streamClosed here.
            for (qsizetype i = 0; i < m_streams.size(); ++i) {
                if (m_streams[i].socket == socket) {
                    m_streams.removeAt(i);
                    emit streamClosed();
                    break;
                }
            }
            // Deletion is deferred because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
    }
}

void LoopbackTonConnectBridge::onReadable(QTcpSocket *socket)
{
    // A request may arrive in pieces, so the unfinished rest is kept on the socket as a property
    // and put in front of the next bytes.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QList<QPair<QByteArray, QByteArray>> headers;
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            headers.append({name, value});
            if (name == "content-length")
                length = value.toLongLong();
        }
        // The body is not complete yet: the buffer is left whole and the headers are parsed again
        // on the next read. With the blank line at 100 and a length of 20, 124 bytes are needed.
        if (buffer.size() < end + 4 + length)
            break;
        const QByteArray body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        handle(socket, requestLine.value(0), requestLine.value(1), headers, body);
    }
    socket->setProperty("buffer", buffer);
}

void LoopbackTonConnectBridge::handle(QTcpSocket *socket, const QByteArray &method, const QByteArray &target,
                                      const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    const QUrl url(QStringLiteral("http://bridge") + QString::fromLatin1(target));
    const QUrlQuery query(url);
    if (method == "GET" && url.path() == QLatin1String("/bridge/events")) {
        m_eventRequests.append(QString::fromLatin1(target));
        // Recorded and signalled before the refusal check, so refused requests are listed too, and
        // a directly connected slot can still call refuseEvents() for this very request.
        emit eventsRequested();
        if (m_refusals > 0) {
            --m_refusals;
            answer(socket, m_refusalStatus, "{\"message\":\"unavailable\"}");
            return;
        }
        const QStringList clients =
            query.queryItemValue(QStringLiteral("client_id")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (clients.isEmpty()) {
            answer(socket, 400, "{\"message\":\"client_id is required\"}");
            return;
        }
        // A missing or unreadable id gives 0, and since ids start at 1 the whole backlog is
        // replayed. With four messages kept, an id of 2 replays 3 and 4.
        const int after = query.queryItemValue(QStringLiteral("last_event_id")).toInt();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        m_streams.append(Stream{socket, clients});
        for (const Message &message : std::as_const(m_messages))
            if (message.id > after && clients.contains(message.to))
                writeEvent(socket, message);
        socket->flush();
        emit streamOpened();
        return;
    }
    if (method == "POST" && url.path() == QLatin1String("/bridge/message")) {
        const QString from = query.queryItemValue(QStringLiteral("client_id"));
        const QString to = query.queryItemValue(QStringLiteral("to"));
        bool ttlRead = false;
        const int ttl = query.queryItemValue(QStringLiteral("ttl")).toInt(&ttlRead);
        if (from.isEmpty() || to.isEmpty() || !ttlRead || ttl <= 0 || ttl > 300) {
            answer(socket, 400, "{\"message\":\"bad parameters\",\"statusCode\":400}");
            return;
        }
        QString contentType;
        // onReadable() has lowercased the names, so a plain comparison is enough; the last such
        // header wins.
        for (const auto &[name, value] : headers)
            if (name == "content-type")
                contentType = QString::fromLatin1(value);
        // The message is recorded and sent to open streams before the sender gets its answer. By
        // the time messagePosted is emitted, posted() and lastEventId() both include it.
        m_posted.append(Posted{from, to, ttl, QString::fromUtf8(body), contentType});
        deliver(from, to, QString::fromUtf8(body));
        answer(socket, 200, "{\"message\":\"OK\",\"statusCode\":200}");
        emit messagePosted();
        return;
    }
    answer(socket, 404, "{\"message\":\"not found\"}");
}

void LoopbackTonConnectBridge::answer(QTcpSocket *socket, int status, const QByteArray &body)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status)
                  + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void LoopbackTonConnectBridge::writeChunk(QTcpSocket *socket, const QByteArray &bytes)
{
    // The size is in hexadecimal, so 26 bytes are announced as "1a". A chunk of size 0 ends the
    // body, so bytes must not be empty.
    socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

void LoopbackTonConnectBridge::writeEvent(QTcpSocket *socket, const Message &message)
{
    // Compact JSON keeps the data on one line; a line break would split the event's data field.
    const QByteArray data = QJsonDocument(QJsonObject{{QStringLiteral("from"), message.from},
                                                      {QStringLiteral("message"), message.message}})
                                .toJson(QJsonDocument::Compact);
    writeChunk(socket, "id: " + QByteArray::number(message.id) + "\nevent: message\ndata: " + data + "\n\n");
}

void LoopbackTonConnectBridge::deliver(const QString &from, const QString &to, const QString &message)
{
    // Messages are never removed, so the id is the position plus one and the list size is the last
    // id.
    const Message kept{int(m_messages.size()) + 1, from, to, message};
    m_messages.append(kept);
    for (const Stream &stream : std::as_const(m_streams)) {
        if (stream.clients.contains(to)) {
            writeEvent(stream.socket, kept);
            stream.socket->flush();
        }
    }
}

void LoopbackTonConnectBridge::sendHeartbeat(const QString &id)
{
    QByteArray event = "event: heartbeat\n";
    if (!id.isEmpty())
        event += "id: " + id.toUtf8() + '\n';
    sendRaw(event + '\n');
}

void LoopbackTonConnectBridge::sendRaw(const QByteArray &bytes)
{
    for (const Stream &stream : std::as_const(m_streams)) {
        writeChunk(stream.socket, bytes);
        stream.socket->flush();
    }
}

void LoopbackTonConnectBridge::dropStreams()
{
    // The list is emptied first, so a disconnected handler that fires during the loop finds no
    // entry and streamClosed is emitted once per stream.
    const QList<Stream> streams = std::exchange(m_streams, {});
    for (const Stream &stream : streams) {
        stream.socket->write("0\r\n\r\n");
        stream.socket->disconnectFromHost();
        emit streamClosed();
    }
}

void LoopbackTonConnectBridge::refuseEvents(int times, int status)
{
    // Replaces what was left of an earlier call instead of adding to it.
    m_refusals = times;
    m_refusalStatus = status;
}

} // namespace quelt::test
