#pragma once

#include "SseMessage.h"
#include "TonConnectRecords.h"
#include "lifecycle/AppLifecycle.h"
#include "storage/ExponentialBackoff.h"

#include <Clock.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace quelt::kestrom {
class TonConnectStorageService;
class WalletHttpClient;
class WalletHttpStream;
} // namespace quelt::kestrom

namespace quelt::kestrom::tonconnect {

class TonConnectService;

// The bridge's base address: https, or http to a loopback host (tests).
struct TonConnectBridgeSettings {
    QString endpoint = QStringLiteral("https://bridge.quelt.app/bridge");
};

// The wallet's client of the TON Connect HTTP bridge. One event stream
// carries the requests of every stored remote session; each request is
// opened with its session's key, checked and answered by the request
// service on its own path (one waiting for the user holds back no other),
// and the boxed answer is posted back to the dApp.
//
// The stream opens at start-up, on resume, and again with back-off (2 s
// doubling, six tries) after it ends or fails to open; after the sixth
// failure it stays closed until the next resume. A window state not yet
// known counts as resumed: the lifecycle source publishes only changes.
// Every failure ends in a log line; nothing is thrown to the caller.
// UI thread only.
class TonConnectHttpBridge final : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnswerTtlSeconds = 300;

    struct Dependencies {
        TonConnectService &service;
        AppLifecycleService &lifecycle;
        TonConnectStorageService &store;
        WalletHttpClient &http;
        Clock &clock;
        TonConnectBridgeSettings settings;
    };

    explicit TonConnectHttpBridge(Dependencies deps, QObject *parent = nullptr);
    ~TonConnectHttpBridge() override;

    // Opens (or reopens) the stream for the stored remote sessions; a
    // failure is logged and starts the retries.
    QCoro::Task<void> openSseConnection();
    void closeSseConnection();
    // Ends a session at the dApp's request: the connection leaves the store
    // and the dApp gets a disconnect event.
    QCoro::Task<void> disconnect(TonAppConnectionRemote connection);

    // Boxes `message` under `session` for the dApp `clientId` and posts it;
    // a failure is logged.
    QCoro::Task<void> post(QJsonObject message, SessionCrypto session, QString clientId);

    // https, or http to a loopback host (tests); the bridge opens nothing
    // on any other address.
    static bool isAllowedEndpoint(const QString &endpoint);

    bool isOpen() const { return m_stream != nullptr; }
    bool isRetrying() const { return m_retrying; }

signals:
    void opened();
    void closed();
    // One received message has been handled to its end (answered or not).
    void messageHandled();
    // An open failed (a retry follows unless the retries gave up).
    void openFailed();
    // The retries gave up.
    void reconnectFailed();

private:
    QCoro::Task<void> open();
    QCoro::Task<void> retryOpen();
    static QCoro::Task<bool> attempt(QPointer<TonConnectHttpBridge> self);
    static QCoro::Task<void> handleMessage(QPointer<TonConnectHttpBridge> self, SseMessage message);
    static QCoro::Task<void> handleRequest(QPointer<TonConnectHttpBridge> self, TonAppConnectionRemote connection,
                                           QJsonObject request);
    QCoro::Task<void> send(QJsonObject answer, TonAppConnectionRemote connection);
    void attach(std::unique_ptr<WalletHttpStream> stream);
    std::function<QCoro::Task<bool>()> attemptAction();
    void onLifecycle(const std::optional<AppLifecycleState> &state);
    void onStreamEnded();
    bool isResumed() const;
    // True the first time a session's request id is seen: a bridge that
    // delivers a request again (a replay, a stream reopened before its last
    // event id was kept) gets no second answer and shows no second sheet.
    bool takeRequestId(const TonAppConnectionRemote &connection, const QString &id);

    Dependencies m_deps;
    // Request ids seen per session ("client id/session id") since the start.
    QHash<QString, QSet<QString>> m_seenRequests;
    ExponentialBackoff m_backoff;
    std::unique_ptr<WalletHttpStream> m_stream;
    // The last stream that ended or was closed, kept until the next one
    // ends: it may still be in the middle of emitting, and it must go
    // before the clock its timer runs on.
    std::unique_ptr<WalletHttpStream> m_retired;
    std::unique_ptr<ResponseBodyToSseMessageTransformer> m_retiredTransformer;
    std::unique_ptr<ResponseBodyToSseMessageTransformer> m_transformer;
    bool m_endpointAllowed = false;
    bool m_opening = false;
    bool m_retrying = false;
};

} // namespace quelt::kestrom::tonconnect
