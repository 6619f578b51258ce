#include "WelcomeViewModel.h"

#include "Intl.h"

namespace quelt {

WelcomeViewModel::WelcomeViewModel(ServerPresets presets, RecentServersManager &recent,
                                   std::unique_ptr<ISearchServersService> service, bool temporaryActive,
                                   std::function<void()> cancelAddAccount, Clock &clock, QObject *parent)
    : QObject(parent), m_presets(presets), m_recent(recent),
      m_provider(std::make_unique<SearchServersProvider>(std::move(presets), std::move(service), clock)),
      m_temporaryActive(temporaryActive), m_cancelAddAccount(std::move(cancelAddAccount))
{
    connect(m_provider.get(), &SearchServersProvider::changed, this, &WelcomeViewModel::onServers);
    connect(&m_recent, &RecentServersManager::changed, this, &WelcomeViewModel::recentServersChanged);
    // Descriptions follow the language.
    connect(texts::Intl::notifier(), &texts::IntlNotifier::defaultLocaleChanged, this, [this] {
        onServers();
        emit recentServersChanged();
    });
    onServers();
}

WelcomeViewModel::~WelcomeViewModel() { m_provider->dispose(); }

void WelcomeViewModel::setLocalDataNotice(LocalDataNotice notice)
{
    if (notice == m_localDataNotice)
        return;
    m_localDataNotice = notice;
    emit localDataNoticeChanged();
}

QVariantList WelcomeViewModel::rows(const std::vector<ServerModel> &servers)
{
    QVariantList out;
    for (const ServerModel &server : servers) {
        QVariantMap row = server.toVariantMap(assetBase);
        row.insert(QStringLiteral("record"), server.toJson().toVariantMap());
        out.append(row);
    }
    return out;
}

void WelcomeViewModel::onServers()
{
    const auto &local = m_provider->servers();
    const auto &remote = m_provider->remoteSearchServers();
    m_servers = rows(local);
    m_remote = rows(remote);
    m_loading = local.empty() && m_provider->isLoading();
    m_notFound = local.empty() && remote.empty() && !m_provider->isLoading();
    emit serversChanged();
}

QString WelcomeViewModel::failure() const
{
    if (!m_notFound)
        return QString();
    switch (m_provider->failure()) {
    case ServerLookupFailure::NoSuchHost:
        return QStringLiteral("noSuchHost");
    case ServerLookupFailure::Refused:
        return QStringLiteral("refused");
    case ServerLookupFailure::TimedOut:
        return QStringLiteral("timedOut");
    case ServerLookupFailure::NotMatrix:
        return QStringLiteral("notMatrix");
    case ServerLookupFailure::Tls:
        return QStringLiteral("tls");
    case ServerLookupFailure::None:
    case ServerLookupFailure::Other:
        break;
    }
    return QString();
}

int WelcomeViewModel::searchResultsCount() const
{
    if (m_lastText.trimmed().isEmpty())
        return -1;
    return int(m_servers.size() + m_remote.size());
}

QVariantList WelcomeViewModel::recentServers() const { return rows(m_recent.recentServers()); }

void WelcomeViewModel::setSearchText(const QString &text)
{
    if (text == m_lastText)
        return;
    m_lastText = text;
    m_provider->search(text);
    emit serversChanged();
}

bool WelcomeViewModel::isInformationOnly(const QVariantMap &server) const
{
    ServerModel model;
    model.url = server.value(QStringLiteral("url")).toString();
    return m_presets.isInformationOnly(model);
}

void WelcomeViewModel::cancelAddAccount()
{
    if (m_cancelAddAccount)
        m_cancelAddAccount();
}

} // namespace quelt
