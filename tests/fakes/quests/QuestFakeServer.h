#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;

namespace quelt::test {

// One request as it reached the quest API: method, the path exactly as sent,
// every header and the body.
struct QuestFakeRequest {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const;
};

struct QuestFakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static QuestFakeResponse json(const QByteArray &body, int status = 200);
    static QuestFakeResponse error(int status, const QString &errcode);
};

// A loopback server on 127.0.0.1 that carries only a homeserver's quest API
// ("_venom/…", "_social_quests/…"), at the root or below a path, to stand
// for a homeserver whose address has one. Routes are a method and a path
// below the mount point ("_venom/quests"); the newest script for a route
// wins, a script with a count answers that many requests and then gives way
// to older ones. Unscripted quest paths, and every other path, answer 404
// M_UNRECOGNIZED as a homeserver without the quests does. Lives on the
// thread that made it.
class QuestFakeServer : public QObject {
    Q_OBJECT
public:
    explicit QuestFakeServer(const QString &mountPath = QStringLiteral("/"));
    ~QuestFakeServer() override;

    bool start();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" and the mount path, as given (a final slash
    // kept or not).
    QUrl baseUrl() const;

    void script(const QByteArray &method, const QString &route, QuestFakeResponse response, int times = -1);
    // The next `times` matching requests get no answer until released.
    void hold(const QByteArray &method, const QString &route, int times = 1);
    int releaseHeld(const QuestFakeResponse &response);
    int heldCount() const;

    QList<QuestFakeRequest> requestLog() const;
    void clearRequestLog();

signals:
    void requestReceived();

private:
    struct Script {
        QByteArray method;
        QString route;
        std::optional<QuestFakeResponse> response;
        int remaining = -1;
    };
    using Deliver = std::function<void(const QuestFakeResponse &)>;
    std::optional<QuestFakeResponse> answer(const QuestFakeRequest &request, Deliver deliver);

    QString m_mountPath;
    QString m_given;
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<Script> m_scripts;
    QList<QuestFakeRequest> m_log;
    QList<Deliver> m_held;
};

} // namespace quelt::test
