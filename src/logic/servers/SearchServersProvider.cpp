#include "SearchServersProvider.h"

#include "WithinLimit.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>

namespace quelt {

SearchServersProvider::SearchServersProvider(ServerPresets presets, std::unique_ptr<ISearchServersService> service,
                                             Clock &clock, QObject *parent)
    : QObject(parent), m_presets(std::move(presets)), m_service(std::move(service)), m_clock(clock),
      m_debounce(clock.createTimer())
{
    m_servers = m_presets.whiteListServers();
    m_debounce->setSingleShot(true);
    connect(m_debounce.get(), &ClockTimer::timeout, this, [this] {
        if (!m_disposed)
            runRemote(m_pendingQuery);
    });
}

SearchServersProvider::~SearchServersProvider()
{
    dispose();
    m_alive.reset();
}

void SearchServersProvider::search(const QString &query)
{
    if (m_disposed)
        return;
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) {
        // A lookup still waiting for its debounce runs, but its answer is
        // no longer shown.
        m_servers = m_presets.whiteListServers();
        m_remote.clear();
        m_loading = false;
        m_failure = ServerLookupFailure::None;
        m_failureAnswer.clear();
        m_queryCleared = true;
        emit changed();
        return;
    }
    m_queryCleared = false;
    m_servers = searchLocal(q);
    m_remote.clear();
    m_failure = ServerLookupFailure::None;
    m_failureAnswer.clear();
    if (m_servers.empty())
        m_loading = true;
    emit changed();

    m_debounce->stop();
    m_pendingQuery = q;
    m_debounce->start(debounceDelay);
}

void SearchServersProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_debounce->stop();
    if (m_service)
        m_service->dispose();
}

std::vector<ServerModel> SearchServersProvider::searchLocal(const QString &query) const
{
    std::vector<ServerModel> found;
    for (const ServerModel &server : m_presets.whiteListServers()) {
        if (server.title.toLower().contains(query) || server.url.toLower().contains(query))
            found.push_back(server);
    }
    return found;
}

std::vector<ServerModel> SearchServersProvider::filterRemote(const std::vector<ServerModel> &found) const
{
    std::vector<ServerModel> kept;
    for (const ServerModel &server : found) {
        const bool listed = std::any_of(m_servers.begin(), m_servers.end(),
                                        [&server](const ServerModel &local) { return local.url == server.url; });
        if (!listed)
            kept.push_back(server);
    }
    return kept;
}

bool SearchServersProvider::isLocalHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QHostAddress address(literal);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    static const std::pair<QHostAddress, int> privateNetworks[] = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
    };
    return std::any_of(std::begin(privateNetworks), std::end(privateNetworks),
                       [&address](const auto &subnet) { return address.isInSubnet(subnet); });
}

std::vector<QUrl> SearchServersProvider::lookupAddresses(const QString &query)
{
    // "example.org:8448" would parse with "example.org" as its scheme, and
    // "127.0.0.1:8448" not at all; both are meant as a host and a port.
    static const QRegularExpression hostAndPort(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^/:?#@\\s\\[\\]]+):[0-9]{1,5}$"));
    if (!hostAndPort.match(query).hasMatch()) {
        const QUrl parsed(query, QUrl::StrictMode);
        if (!parsed.isValid())
            return {};
        if (!parsed.scheme().isEmpty())
            return {parsed};
    }
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setAuthority(query, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() || !address.path().isEmpty())
        return {};
    std::vector<QUrl> addresses{address};
    // Plain HTTP only where it cannot leave this machine or its network.
    if (isLocalHost(address.host())) {
        address.setScheme(QStringLiteral("http"));
        addresses.push_back(address);
    }
    return addresses;
}

bool SearchServersProvider::tellsMore(ServerLookupFailure a, ServerLookupFailure b)
{
    auto rank = [](ServerLookupFailure failure) {
        switch (failure) {
        case ServerLookupFailure::NotMatrix:
            return 6;
        case ServerLookupFailure::Tls:
            return 5;
        case ServerLookupFailure::Refused:
            return 4;
        case ServerLookupFailure::TimedOut:
            return 3;
        case ServerLookupFailure::NoSuchHost:
            return 2;
        case ServerLookupFailure::Other:
            return 1;
        case ServerLookupFailure::None:
            break;
        }
        return 0;
    };
    return rank(a) > rank(b);
}

QCoro::Task<SearchServersProvider::RemoteAnswer> SearchServersProvider::searchRemote(QString query)
{
    m_lastRemoteQuery = query;
    const std::vector<QUrl> addresses = lookupAddresses(query);
    if (addresses.empty())
        co_return RemoteAnswer{};

    m_loading = true;
    emit changed();
    const auto started = m_clock.monotonic();
    std::weak_ptr<bool> alive = m_alive;
    Clock &clock = m_clock;

    RemoteAnswer result;
    for (const QUrl &address : addresses) {
        const std::optional<ServerLookup> answer =
            co_await withinLimit(m_service->lookup(address), clock, wellKnownLimit);
        if (alive.expired() || m_disposed)
            co_return RemoteAnswer{};
        if (answer && answer->found) {
            result.found.push_back(ServerModel::fromDiscoveryInformation(*answer->found, m_presets.knownServers()));
            result.failure = ServerLookupFailure::None;
            result.answered.clear();
            break;
        }
        const ServerLookupFailure failure = answer ? answer->failure : ServerLookupFailure::TimedOut;
        if (result.failure == ServerLookupFailure::None || tellsMore(failure, result.failure)) {
            result.failure = failure;
            result.answered = answer ? answer->answered : QString();
        }
    }

    const auto elapsed = clock.monotonic() - started;
    if (elapsed < minimumLookup) {
        co_await waitFor(clock, minimumLookup - elapsed);
        if (alive.expired())
            co_return RemoteAnswer{};
    }
    co_return result;
}

QCoro::Task<> SearchServersProvider::runRemote(QString query)
{
    std::weak_ptr<bool> alive = m_alive;
    RemoteAnswer answer = co_await searchRemote(query);
    if (alive.expired() || m_disposed)
        co_return;
    if (!m_queryCleared)
        m_remote = filterRemote(answer.found);
    if (query == m_lastRemoteQuery) {
        if (!m_queryCleared) {
            m_failure = answer.failure;
            m_failureAnswer = answer.answered;
        }
        m_loading = false;
        emit changed();
    }
}

} // namespace quelt
