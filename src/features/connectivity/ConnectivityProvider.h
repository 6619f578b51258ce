#pragma once

#include "IConnectivitySource.h"
#include "IHostResolver.h"

#include <Clock.h>

#include <QObject>
#include <QSettings>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class IAppSettingsRepository;

// Whether the homeserver can be reached, told by resolving its host name:
// checked at start, again a while after the system reports a change of
// connectivity, and every few seconds while it cannot be reached. Listeners
// hear only changes of hasConnection.
class ConnectivityProvider : public QObject {
    Q_OBJECT
    // For views: true only once a check has found the server unreachable.
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY connectionChanged)
    Q_PROPERTY(bool isKnown READ isKnown NOTIFY connectionChanged)
    // True only while the system reports no network at all: the one state
    // worth interrupting the user for, whatever server is checked.
    Q_PROPERTY(bool hasNoNetwork READ hasNoNetwork NOTIFY networkChanged)
public:
    static constexpr std::chrono::milliseconds waitBeforeCheck{3000};
    static constexpr std::chrono::milliseconds pollInterval{3000};
    static constexpr std::chrono::milliseconds lookupLimit{2000};

    static inline const QString defaultHostKey = QStringLiteral("connectivity_default_host");
    // The host checked when nothing else names one: the "connectivity_default_host"
    // setting, else the product's own preset server domain.
    static QString defaultHostFrom(const QSettings &preferences);

    // homeserver gives the current client's homeserver (empty when it has
    // none); it is asked at every check, so a later sign-in is followed.
    // Starts the first check at once.
    ConnectivityProvider(IAppSettingsRepository &settings, std::function<QUrl()> homeserver,
                         IConnectivitySource &source, IHostResolver &resolver, QString defaultHost,
                         Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~ConnectivityProvider() override;

    // Yes, no, or nothing before the first check completes.
    std::optional<bool> hasConnection() const { return m_hasConnection; }
    bool isOffline() const { return m_hasConnection == false; }
    bool isKnown() const { return m_hasConnection.has_value(); }
    bool isPolling() const;
    bool hasNoNetwork() const { return m_noNetwork; }
    // Whether a report of the system's connectivity kinds says there is no
    // network ("none …"); "unknown" is not such a report.
    static bool meansNoNetwork(const QString &kinds);

    // The host the next check looks up.
    QString serverForCheck() const;
    // "https://host:port" or "host:port" → "host"; empty when it does not parse.
    static QString hostOf(const QString &text);

    // Whether the syncs of the account find its homeserver answering. A
    // server whose syncs keep failing counts as unreachable even while its
    // name resolves; the first sync that works again brings the connection
    // back at once.
    void setHomeserverAnswering(bool answering);
    bool isHomeserverAnswering() const { return m_homeserverAnswering; }

    void dispose();

signals:
    void connectionChanged();
    void networkChanged();

private:
    QCoro::Task<> init();
    QCoro::Task<> onConnectivity(QString kinds, bool awaitBeforeCheck);
    QCoro::Task<bool> checkServerConnection();
    QCoro::Task<> poll();
    void startPoll();
    void stopPoll();
    void noteNetwork(const QString &kinds);

    IAppSettingsRepository &m_settings;
    std::function<QUrl()> m_homeserver;
    IConnectivitySource &m_source;
    IHostResolver &m_resolver;
    QString m_defaultHost;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_pollTimer;
    std::optional<bool> m_hasConnection;
    std::optional<QString> m_lastKinds;
    bool m_running = false;
    bool m_disposed = false;
    bool m_homeserverAnswering = true;
    bool m_noNetwork = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
