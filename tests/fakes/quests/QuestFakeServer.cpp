/*
 * Answers HTTP requests on the loopback interface from a list of scripted replies. The handler
 * copies an incoming request into a plain struct and passes it to answer(), which logs it, looks
 * for a matching script and either returns a reply or stores a callback that can send one later
 * through releaseHeld(). Scripts, log and stored callbacks share one mutex, which is let go before
 * signals are emitted or callbacks run. start() has to succeed before baseUrl() holds a usable
 * port.
 */
#include "QuestFakeServer.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpSocket>

namespace quelt::test {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    default: return "OTHER";
    }
}

void writeTo(QHttpServerResponder &responder, const QuestFakeResponse &response)
{
    responder.write(response.body, response.contentType,
                    static_cast<QHttpServerResponder::StatusCode>(response.status));
}

} // namespace

std::optional<QByteArray> QuestFakeRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QuestFakeResponse QuestFakeResponse::json(const QByteArray &body, int status)
{
    return {status, body, "application/json"};
}

QuestFakeResponse QuestFakeResponse::error(int status, const QString &errcode)
{
    return json(QJsonDocument(QJsonObject{{QStringLiteral("errcode"), errcode},
                                          {QStringLiteral("error"), QStringLiteral("Unrecognized request")}})
                    .toJson(QJsonDocument::Compact),
                status);
}

QuestFakeServer::QuestFakeServer(const QString &mountPath)
    : m_mountPath(mountPath), m_given(mountPath), m_server(std::make_unique<QHttpServer>())
{
    // With a slash at both ends, "hs" becomes "/hs/", so a path such as "/hsx/_venom/quests" does
    // not count as below the mount.
    if (!m_mountPath.startsWith(QLatin1Char('/')))
        m_mountPath.prepend(QLatin1Char('/'));
    if (!m_mountPath.endsWith(QLatin1Char('/')))
        m_mountPath.append(QLatin1Char('/'));
    // No routes: every request, whatever its path, comes here.
    m_server->setMissingHandler([this](const QHttpServerRequest &incoming, QHttpServerResponder &&responder) {
        QuestFakeRequest request;
        request.method = methodName(incoming.method());
        request.path = incoming.url().path(QUrl::FullyEncoded);
        request.headers = incoming.headers();
        request.body = incoming.body();
        // Taken before the responder is moved away. It turns null when the socket is destroyed, so
        // a late release skips a client that has gone.
        QPointer<QTcpSocket> socket = responder.socket();
        // std::function needs a copyable callable and the responder can only be moved, hence the
        // shared pointer.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        const auto reply = answer(request, [held, socket](const QuestFakeResponse &response) {
            if (socket)
                writeTo(*held, response);
        });
        if (reply)
            writeTo(*held, *reply);
    });
}

QuestFakeServer::~QuestFakeServer()
{
    // Held requests are answered while the server and its sockets still exist.
    releaseHeld(QuestFakeResponse::error(503, QStringLiteral("M_UNKNOWN")));
    m_server.reset();
}

bool QuestFakeServer::start()
{
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QUrl QuestFakeServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(m_given == QLatin1String("/") ? QString() : m_given));
}

void QuestFakeServer::script(const QByteArray &method, const QString &route, QuestFakeResponse response, int times)
{
    QMutexLocker lock(&m_mutex);
    m_scripts.append(Script{method, route, std::move(response), times});
}

void QuestFakeServer::hold(const QByteArray &method, const QString &route, int times)
{
    QMutexLocker lock(&m_mutex);
    m_scripts.append(Script{method, route, std::nullopt, times});
}

int QuestFakeServer::releaseHeld(const QuestFakeResponse &response)
{
    // The list is swapped out under the lock and run without it, so a callback never runs with the
    // mutex held. The count returned includes requests whose client has already left.
    QList<Deliver> held;
    {
        QMutexLocker lock(&m_mutex);
        held.swap(m_held);
    }
    for (const auto &deliver : held)
        deliver(response);
    return int(held.size());
}

int QuestFakeServer::heldCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_held.size());
}

QList<QuestFakeRequest> QuestFakeServer::requestLog() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

void QuestFakeServer::clearRequestLog()
{
    QMutexLocker lock(&m_mutex);
    m_log.clear();
}

std::optional<QuestFakeResponse> QuestFakeServer::answer(const QuestFakeRequest &request, Deliver deliver)
{
    std::optional<QuestFakeResponse> reply;
    {
        QMutexLocker lock(&m_mutex);
        m_log.append(request);
        const QString route = request.path.startsWith(m_mountPath) ? request.path.mid(m_mountPath.size()) : QString();
        const bool quests = route.startsWith(QLatin1String("_venom/")) || route.startsWith(QLatin1String("_social_quests/"));
        // Walks from the newest script to the oldest. A script with times 2 goes 2, 1, 0 and is
        // then passed over in favour of older ones; a negative count is never lowered and so never
        // runs out.
        for (auto it = m_scripts.rbegin(); quests && it != m_scripts.rend(); ++it) {
            if (it->method != request.method || it->route != route || it->remaining == 0)
                continue;
            if (it->remaining > 0)
                --it->remaining;
            if (!it->response) {
                m_held.append(std::move(deliver));
                // The callback is already stored and the mutex free when the signal goes out, so a
                // directly connected slot may call heldCount() or releaseHeld() without deadlock.
                lock.unlock();
                emit requestReceived();
                return std::nullopt;
            }
            reply = *it->response;
            break;
        }
        if (!reply)
            reply = QuestFakeResponse::error(404, QStringLiteral("M_UNRECOGNIZED"));
    }
    emit requestReceived();
    return reply;
}

} // namespace quelt::test
