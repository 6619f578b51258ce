#pragma once

#include "ISearchServersService.h"
#include "ServerPresets.h"

#include <Clock.h>

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

namespace quelt {

// The server search of the welcome screen: local matches among the listed
// presets at once, and, one debounce after the last keystroke, a discovery
// lookup of the typed address. Lives as long as its screen.
class SearchServersProvider : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds debounceDelay{300};
    static constexpr std::chrono::milliseconds wellKnownLimit{5000};
    // A lookup shows its loader at least this long, so it does not flicker.
    static constexpr std::chrono::milliseconds minimumLookup{500};

    SearchServersProvider(ServerPresets presets, std::unique_ptr<ISearchServersService> service,
                          Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~SearchServersProvider() override;

    const std::vector<ServerModel> &servers() const { return m_servers; }
    const std::vector<ServerModel> &remoteSearchServers() const { return m_remote; }
    bool isLoading() const { return m_loading; }
    bool isDisposed() const { return m_disposed; }
    // Why the latest remote lookup found nothing (None while one runs, or
    // when it found a server), and for NotMatrix what answered instead.
    ServerLookupFailure failure() const { return m_failure; }
    const QString &failureAnswer() const { return m_failureAnswer; }
    // Of the reasons the addresses of one query gave, the one that tells
    // the user most: something that answered before anything that did not.
    static bool tellsMore(ServerLookupFailure a, ServerLookupFailure b);
    const ServerPresets &presets() const { return m_presets; }

    // Returns at once; the rest runs on timers and completions.
    void search(const QString &query);
    void dispose();

    // The addresses a query is looked up at, in order: the query when it
    // parses with a scheme; else "https://" + the query as an authority
    // ("host:port" included), followed by "http://" + the same authority when
    // its host is this machine or an address of a private network. Empty
    // when the query is no address.
    static std::vector<QUrl> lookupAddresses(const QString &query);
    // Loopback and private-network IP addresses, and "localhost".
    static bool isLocalHost(const QString &host);

signals:
    void changed();

private:
    std::vector<ServerModel> searchLocal(const QString &query) const;
    std::vector<ServerModel> filterRemote(const std::vector<ServerModel> &found) const;
    struct RemoteAnswer {
        std::vector<ServerModel> found;
        ServerLookupFailure failure = ServerLookupFailure::None;
        QString answered;
    };
    QCoro::Task<RemoteAnswer> searchRemote(QString query);
    QCoro::Task<> runRemote(QString query);

    ServerPresets m_presets;
    std::unique_ptr<ISearchServersService> m_service;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_debounce;
    std::vector<ServerModel> m_servers;
    std::vector<ServerModel> m_remote;
    QString m_pendingQuery;
    QString m_lastRemoteQuery;
    bool m_loading = false;
    ServerLookupFailure m_failure = ServerLookupFailure::None;
    QString m_failureAnswer;
    bool m_disposed = false;
    bool m_queryCleared = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
