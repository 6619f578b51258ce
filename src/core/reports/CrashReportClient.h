#pragma once

#include "ICrashReportClient.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <QJsonObject>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace quelt {

// Sends error reports as small JSON documents to the crash-report endpoint,
// which is a setting. With no endpoint set (the default) the client is
// disabled and sends nothing. Report texts pass the redaction scrubber.
class CrashReportClient : public QObject, public ICrashReportClient {
    Q_OBJECT
public:
    static inline const QString endpointKey = QStringLiteral("crash_report_endpoint");
    static constexpr std::chrono::milliseconds sendTimeout{10000};

    explicit CrashReportClient(QUrl endpoint, QString release = {}, QObject *parent = nullptr);
    // Reads the endpoint from the preferences store.
    static QUrl endpointFrom(const QSettings &settings);
    ~CrashReportClient() override;

    bool isEnabled() const override;
    void captureException(const QString &error, const QString &stackTrace) override;

    // A hook sees each item before it leaves (or, for breadcrumbs, before it
    // is kept) and returns it, changed or not, or nothing to drop it.
    using Hook = std::function<std::optional<QJsonObject>(QJsonObject)>;
    struct Hooks {
        Hook beforeSend;            // error events
        Hook beforeSendTransaction; // performance transactions
        Hook beforeSendFeedback;    // user feedback
        Hook beforeBreadcrumb;      // breadcrumbs, kept for the next error event
    };
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // The share of transactions sent (0 to 1); `random` gives numbers in [0, 1).
    void setTracesSampleRate(double rate) { m_tracesSampleRate = rate; }
    double tracesSampleRate() const { return m_tracesSampleRate; }
    void setRandomSource(std::function<double()> random) { m_random = std::move(random); }

    static constexpr int maxBreadcrumbs = 100;
    // Texts longer than this are cut (and marked) before they are sent.
    static constexpr qsizetype maxTextChars = 16 * 1024;

    void addBreadcrumb(const QString &category, const QString &message);
    void captureTransaction(const QString &name, std::chrono::milliseconds duration);
    void captureFeedback(const QString &name, const QString &email, const QString &message);

signals:
    // One per report that was handed to the network, with its outcome.
    void reportFinished(bool delivered);

private:
    // Passes `item` through `hook` and posts what is left.
    void send(const Hook &hook, QJsonObject item);

    QUrl m_endpoint;
    Hooks m_hooks;
    double m_tracesSampleRate = 0.0;
    std::function<double()> m_random;
    QList<QJsonObject> m_breadcrumbs;
    QString m_release;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace quelt
