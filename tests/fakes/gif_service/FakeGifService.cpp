#include "FakeGifService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace quelt::test {

FakeGifService::FakeGifService(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeGifService::onConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeGifService::~FakeGifService() = default;

QString FakeGifService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/v2/").arg(m_server.serverPort());
}

void FakeGifService::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeGifService::onReadable(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", buffer.mid(end + 4));
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QUrl target(QString::fromLatin1(line.value(1)));
    Request request;
    request.endpoint = target.path().section(QLatin1Char('/'), -1);
    request.query = QUrlQuery(target);
    requests << request;
    const Answer reply = answer(request);
    emit requested();
    if (held)
        m_held.emplace_back(socket, reply);
    else
        send(socket, reply);
}

void FakeGifService::release()
{
    auto waiting = std::exchange(m_held, {});
    for (auto &[socket, reply] : waiting) {
        if (socket)
            send(socket, reply);
    }
}

void FakeGifService::send(QTcpSocket *socket, const Answer &answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    socket->write(head + answer.body);
    socket->flush();
}

QByteArray FakeGifService::page(const QString &prefix, int from, int count, const QStringList &formats,
                                const QString &next)
{
    QJsonArray results;
    for (int i = 0; i < count; ++i) {
        QJsonObject media;
        for (const QString &format : formats) {
            // Tall and wide pictures in turn.
            const int width = (i % 2) ? 200 : 100;
            media.insert(format, QJsonObject{{"url", QStringLiteral("https://media.example/%1/%2-%3.gif")
                                                         .arg(format, prefix)
                                                         .arg(from + i)},
                                             {"dims", QJsonArray{width, 100}},
                                             {"duration", 1.5},
                                             {"size", 1000}});
        }
        results.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(prefix).arg(from + i)},
                                   {"title", QStringLiteral("%1 %2").arg(prefix).arg(from + i)},
                                   {"media_formats", media}});
    }
    return QJsonDocument(QJsonObject{{"results", results}, {"next", next}}).toJson(QJsonDocument::Compact);
}

FakeGifService::Answer FakeGifService::answer(const Request &request) const
{
    if (script)
        return script(request);
    if (request.endpoint != QLatin1String("featured") && request.endpoint != QLatin1String("search"))
        return {404, R"({"error":{"code":404,"message":"not found"}})"};
    if (request.value(QStringLiteral("key")).isEmpty())
        return {400, R"({"error":{"code":400,"message":"API key not valid"}})"};
    const int from = request.value(QStringLiteral("pos")).toInt();
    const int count = std::max(0, std::min(pageSize, totalResults - from));
    const QString next = count > 0 ? QString::number(from + count) : QString();
    const QString prefix = request.endpoint == QLatin1String("search") ? request.value(QStringLiteral("q"))
                                                                        : QStringLiteral("featured");
    return {200, page(prefix, from, count, request.value(QStringLiteral("media_filter")).split(QLatin1Char(',')), next)};
}

} // namespace quelt::test
