#include "HomeserverEnv.h"

#include "ClientAddressRelay.h"
#include "TestHomeserver.h"

#include <QCoreApplication>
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

#include <algorithm>
#include <atomic>
#include <chrono>

namespace quelt::tesths {

namespace {

constexpr int kRequestTimeoutMs = 30000;

struct Reply
{
    int status = 0;
    QJsonObject body;
};

// A server with ordinary rate limits answers a burst of registrations with
// 429: wait as long as it asks (within these bounds), then ask again.
constexpr int kMaxRateLimitedAttempts = 20;
constexpr qint64 kMaxSingleWaitMs = 60'000;
constexpr qint64 kMaxTotalWaitMs = 300'000;

Reply postOnce(const QUrl &url, const QJsonObject &body, qint64 &retryAfterMs)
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
    retryAfterMs = -1;
    const QJsonValue inBody = out.body.value(QStringLiteral("retry_after_ms"));
    bool headerOk = false;
    const qint64 headerSeconds = reply->rawHeader("Retry-After").trimmed().toLongLong(&headerOk);
    if (inBody.isDouble())
        retryAfterMs = qint64(inBody.toDouble());
    else if (headerOk)
        retryAfterMs = headerSeconds * 1000;
    reply->deleteLater();
    return out;
}

void waitFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

Reply postJson(const QUrl &url, const QJsonObject &body)
{
    qint64 waited = 0;
    for (int attempt = 1;; ++attempt) {
        qint64 retryAfterMs = -1;
        Reply reply = postOnce(url, body, retryAfterMs);
        if (reply.status != 429 || attempt >= kMaxRateLimitedAttempts)
            return reply;
        // Without a hint, back off one second more each time.
        const qint64 wait = std::clamp<qint64>(retryAfterMs >= 0 ? retryAfterMs + 50 : 1000ll * attempt, 50,
                                               kMaxSingleWaitMs);
        if (waited + wait > kMaxTotalWaitMs)
            return reply;
        waited += wait;
        waitFor(wait);
    }
}

} // namespace

HomeserverEnv &HomeserverEnv::instance()
{
    static HomeserverEnv env;
    return env;
}

HomeserverEnv::HomeserverEnv()
{
    // The relay's thread runs on Qt's networking, whose globals go with the
    // application: left to the end of the process it would still be passing
    // bytes on while they are destroyed. Both servers stop while the
    // application still exists.
    qAddPostRoutine([] {
        HomeserverEnv &env = instance();
        env.m_relay.reset();
        env.m_local.reset();
    });
    const QString external = qEnvironmentVariable("QUELT_TEST_HOMESERVER");
    if (!external.isEmpty()) {
        m_baseUrl = QUrl(external);
        if (ClientAddressRelay::canRelay(m_baseUrl)) {
            m_relay = std::make_unique<ClientAddressRelay>(m_baseUrl);
            if (const QString failed = m_relay->start(); failed.isEmpty())
                m_baseUrl = m_relay->address();
            else
                qWarning("HomeserverEnv: no relay of our own to %s: %s", qPrintable(external), qPrintable(failed));
        }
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
