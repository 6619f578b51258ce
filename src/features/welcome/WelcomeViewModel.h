#pragma once

#include "RecentServersManager.h"
#include "SearchServersProvider.h"

#include <Clock.h>

#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>

namespace quelt {

// The welcome screen's state: the preset and found servers of the search,
// the recent servers, and whether an account is being added. Server rows go
// to the view as maps (ServerModel::toVariantMap plus "record", the server's
// JSON form, which the sign-in routes take as their argument).
class WelcomeViewModel : public QObject {
    Q_OBJECT
public:
    // Shown above the servers when the account about to sign in kept data
    // on this device that could not be opened, or when the server ended its
    // session (signed out from another device, or the token ran out).
    enum class LocalDataNotice { None, CannotOpen, Damaged, KeyOrDamaged, SessionEnded };
    Q_ENUM(LocalDataNotice)

private:
    Q_PROPERTY(QVariantList servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(QVariantList remoteServers READ remoteServers NOTIFY serversChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY serversChanged)
    Q_PROPERTY(bool notFound READ notFound NOTIFY serversChanged)
    // While notFound: why the typed address gave no server ("noSuchHost",
    // "refused", "timedOut", "notMatrix", "tls"; empty when not told), and
    // for "notMatrix" what answered.
    Q_PROPERTY(QString failure READ failure NOTIFY serversChanged)
    Q_PROPERTY(QString failureAnswer READ failureAnswer NOTIFY serversChanged)
    // -1 while the search text is blank.
    Q_PROPERTY(int searchResultsCount READ searchResultsCount NOTIFY serversChanged)
    Q_PROPERTY(QVariantList recentServers READ recentServers NOTIFY recentServersChanged)
    Q_PROPERTY(bool temporaryActive READ temporaryActive CONSTANT)
    Q_PROPERTY(LocalDataNotice localDataNotice READ localDataNotice WRITE setLocalDataNotice NOTIFY localDataNoticeChanged)
public:
    // Where the bundled server pictures are served from.
    static inline const QString assetBase = QStringLiteral("qrc:/qt/qml/Quelt/Features/Welcome/");

    WelcomeViewModel(ServerPresets presets, RecentServersManager &recent,
                     std::unique_ptr<ISearchServersService> service, bool temporaryActive,
                     std::function<void()> cancelAddAccount, Clock &clock = Clock::system(),
                     QObject *parent = nullptr);
    ~WelcomeViewModel() override;

    QVariantList servers() const { return m_servers; }
    QVariantList remoteServers() const { return m_remote; }
    bool loading() const { return m_loading; }
    bool notFound() const { return m_notFound; }
    QString failure() const;
    QString failureAnswer() const { return m_notFound ? m_provider->failureAnswer() : QString(); }
    int searchResultsCount() const;
    QVariantList recentServers() const;
    bool temporaryActive() const { return m_temporaryActive; }
    LocalDataNotice localDataNotice() const { return m_localDataNotice; }
    void setLocalDataNotice(LocalDataNotice notice);

    // The field's text; a text equal to the last one seen changes nothing.
    Q_INVOKABLE void setSearchText(const QString &text);
    // Servers on the information-only host open a card without sign-in.
    Q_INVOKABLE bool isInformationOnly(const QVariantMap &server) const;
    Q_INVOKABLE void cancelAddAccount();

    SearchServersProvider &provider() { return *m_provider; }

signals:
    void serversChanged();
    void recentServersChanged();
    void localDataNoticeChanged();

private:
    void onServers();
    static QVariantList rows(const std::vector<ServerModel> &servers);

    ServerPresets m_presets;
    RecentServersManager &m_recent;
    std::unique_ptr<SearchServersProvider> m_provider;
    bool m_temporaryActive;
    LocalDataNotice m_localDataNotice = LocalDataNotice::None;
    std::function<void()> m_cancelAddAccount;
    QString m_lastText;
    QVariantList m_servers;
    QVariantList m_remote;
    bool m_loading = false;
    bool m_notFound = false;
};

} // namespace quelt
