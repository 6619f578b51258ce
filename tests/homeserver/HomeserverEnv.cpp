#include "HomeserverEnv.h"

#include "TestHomeserver.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>

namespace quelt::tesths {

namespace {

constexpr int kRequestTimeoutMs = 30000;

struct Reply
{
    int status = 0;
    QJsonObject body;
};

Reply postJson(const QUrl &url, const QJsonObject &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kRequestTimeoutMs);
    QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return out;
}

} // namespace

HomeserverEnv &HomeserverEnv::instance()
{
    static HomeserverEnv env;
    return env;
}

HomeserverEnv::HomeserverEnv()
{
    const QString external = qEnvironmentVariable("QUELT_TEST_HOMESERVER");
    if (!external.isEmpty()) {
        m_baseUrl = QUrl(external);
        return;
    }
    m_local = std::make_unique<TestHomeserver>();
    if (m_local->start())
        m_baseUrl = m_local->baseUrl();
    else
        qWarning("HomeserverEnv: the in-process test homeserver did not start");
}

HomeserverEnv::~HomeserverEnv() = default;

QUrl HomeserverEnv::baseUrl() const
{
    return m_baseUrl;
}

bool HomeserverEnv::isExternal() const
{
    return !m_local;
}

TestHomeserver *HomeserverEnv::local()
{
    return m_local.get();
}

TestUser HomeserverEnv::registerUser(const QString &localpartPrefix)
{
    return registerUserAt(m_baseUrl, localpartPrefix);
}

TestUser HomeserverEnv::registerUserAt(const QUrl &baseUrl, const QString &localpartPrefix)
{
    static std::atomic<int> counter{0};
    // Unique across runs too: an external server keeps its accounts. Test
    // processes run side by side and may start in the same millisecond, so
    // a random part tells them apart.
    const QString localpart = QStringLiteral("%1_%2_%3_%4")
                                  .arg(localpartPrefix.toLower())
                                  .arg(QDateTime::currentMSecsSinceEpoch() % 100000000)
                                  .arg(QRandomGenerator::global()->bounded(1u << 30), 0, 36)
                                  .arg(++counter);
    const QString password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    QUrl url = baseUrl;
    url.setPath(QStringLiteral("/_matrix/client/v3/register"));
    QJsonObject body{
        {QStringLiteral("username"), localpart},
        {QStringLiteral("password"), password},
        {QStringLiteral("initial_device_display_name"), QStringLiteral("quelt tests")},
    };

    // Walk the first flow made only of stages that need no outside help.
    Reply reply = postJson(url, body);
    for (int round = 0; reply.status == 401 && round < 5; ++round) {
        const QString session = reply.body.value(QStringLiteral("session")).toString();
        const QStringList completed = reply.body.value(QStringLiteral("completed")).toVariant().toStringList();
        QString next;
        for (const QJsonValue &flow : reply.body.value(QStringLiteral("flows")).toArray()) {
            const QStringList stages = flow.toObject().value(QStringLiteral("stages")).toVariant().toStringList();
            const bool doable = std::all_of(stages.begin(), stages.end(), [](const QString &st) {
                return st == QLatin1String("m.login.dummy") || st == QLatin1String("m.login.terms");
            });
            if (!doable)
                continue;
            for (const QString &stage : stages) {
                if (!completed.contains(stage)) {
                    next = stage;
                    break;
                }
            }
            if (!next.isEmpty())
                break;
        }
        if (next.isEmpty())
            break;
        body.insert(QStringLiteral("auth"), QJsonObject{{QStringLiteral("type"), next}, {QStringLiteral("session"), session}});
        reply = postJson(url, body);
    }
    if (reply.status != 200) {
        qWarning("HomeserverEnv: registration failed with status %d (%s)", reply.status,
                 qPrintable(reply.body.value(QStringLiteral("errcode")).toString()));
        return {};
    }
    return TestUser{reply.body.value(QStringLiteral("user_id")).toString(),
                    reply.body.value(QStringLiteral("access_token")).toString(),
                    reply.body.value(QStringLiteral("device_id")).toString(), password};
}

} // namespace quelt::tesths
