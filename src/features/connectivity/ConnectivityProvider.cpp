#include "ConnectivityProvider.h"

#include "IAppSettingsRepository.h"
#include "WithinLimit.h"

#include <QLoggingCategory>

#include <exception>

namespace quelt {

namespace {

// Its traces are console prints.
Q_LOGGING_CATEGORY(lcConnectivity, "quelt.connectivity")

QString text(std::optional<bool> value)
{
    return value ? (*value ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

void trace(const QString &line) { qCDebug(lcConnectivity).noquote() << line; }

} // namespace

QString ConnectivityProvider::defaultHostFrom(const QSettings &preferences)
{
    for (const char *key : {"connectivity_default_host", "server_preset_quelt_chat_domain"}) {
        const QString value = preferences.value(QLatin1String(key)).toString().trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("quelt.chat");
}

ConnectivityProvider::ConnectivityProvider(IAppSettingsRepository &settings, std::function<QUrl()> homeserver,
                                           IConnectivitySource &source, IHostResolver &resolver,
                                           QString defaultHost, Clock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_homeserver(std::move(homeserver)), m_source(source),
      m_resolver(resolver), m_defaultHost(std::move(defaultHost)), m_clock(clock), m_pollTimer(clock.createTimer())
{
    m_pollTimer->setSingleShot(false);
    connect(m_pollTimer.get(), &ClockTimer::timeout, this, [this] { poll(); });
    init();
}

ConnectivityProvider::~ConnectivityProvider()
{
    dispose();
    m_alive.reset();
}

bool ConnectivityProvider::isPolling() const { return m_pollTimer->isActive(); }

void ConnectivityProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    stopPoll();
    disconnect(&m_source, nullptr, this, nullptr);
}

QString ConnectivityProvider::hostOf(const QString &text)
{
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return QString();
    // "example.org:8448" parses with "example.org" as its scheme; it names a
    // host and a port.
    if (!parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        return parsed.host();
    QUrl authority;
    authority.setScheme(QStringLiteral("https"));
    authority.setAuthority(text, QUrl::StrictMode);
    if (!authority.isValid())
        return QString();
    return authority.host();
}

QString ConnectivityProvider::serverForCheck() const
{
    const QUrl homeserver = m_homeserver ? m_homeserver() : QUrl();
    if (!homeserver.isEmpty() && !homeserver.host().isEmpty())
        return homeserver.host();
    if (const auto last = m_settings.lastUsageServer(); last && !last->isEmpty())
        return hostOf(*last);
    return hostOf(m_defaultHost);
}

QCoro::Task<> ConnectivityProvider::init()
{
    trace(QStringLiteral("[ConnectivityProvider init] init"));
    std::weak_ptr<bool> alive = m_alive;
    const QString kinds = m_source.current();
    m_lastKinds = kinds;
    noteNetwork(kinds);
    co_await onConnectivity(kinds, false);
    if (alive.expired() || m_disposed)
        co_return;
    connect(&m_source, &IConnectivitySource::changed, this, [this](const QString &next) {
        if (m_lastKinds == next)
            return;
        m_lastKinds = next;
        noteNetwork(next);
        onConnectivity(next, true);
    });
}

QCoro::Task<> ConnectivityProvider::onConnectivity(QString kinds, bool awaitBeforeCheck)
{
    trace(QStringLiteral("[ConnectivityProvider onConnectivity] result: ") + kinds);
    if (m_pollTimer->isActive() || m_running)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    m_running = true;
    const std::optional<bool> previous = m_hasConnection;
    if (awaitBeforeCheck) {
        co_await waitFor(m_clock, waitBeforeCheck);
        if (alive.expired())
            co_return;
    }
    const bool result = co_await checkServerConnection();
    if (alive.expired())
        co_return;
    m_running = false;
    if (m_disposed)
        co_return;
    const bool differs = previous != result;
    trace(QStringLiteral("[ConnectivityProvider onConnectivity] previousConnection: ") + text(previous)
          + QStringLiteral(", newConnection: ") + text(result)
          + (differs ? QStringLiteral(". Notify.") : QStringLiteral(". Identical.")));
    if (differs) {
        m_hasConnection = result;
        emit connectionChanged();
    }
    if (result)
        stopPoll();
    else
        startPoll();
}

bool ConnectivityProvider::meansNoNetwork(const QString &kinds)
{
    return kinds.section(QLatin1Char(' '), 0, 0) == QLatin1String("none");
}

void ConnectivityProvider::noteNetwork(const QString &kinds)
{
    const bool none = meansNoNetwork(kinds);
    if (none == m_noNetwork)
        return;
    m_noNetwork = none;
    emit networkChanged();
}

void ConnectivityProvider::setHomeserverAnswering(bool answering)
{
    if (m_disposed || m_homeserverAnswering == answering)
        return;
    m_homeserverAnswering = answering;
    trace(QStringLiteral("[ConnectivityProvider setHomeserverAnswering] answering: ") + text(answering));
    if (m_hasConnection != answering) {
        m_hasConnection = answering;
        emit connectionChanged();
    }
    if (answering)
        stopPoll();
}

QCoro::Task<bool> ConnectivityProvider::checkServerConnection()
{
    trace(QStringLiteral("[ConnectivityProvider checkServerConnection] start"));
    if (!m_homeserverAnswering) {
        // A resolving name says nothing while the server's syncs fail.
        trace(QStringLiteral("[ConnectivityProvider checkServerConnection] error: the homeserver does not answer"));
        co_return false;
    }
    const QString host = serverForCheck();
    trace(QStringLiteral("[ConnectivityProvider checkServerConnection] check server: ") + host);
    if (host.isEmpty()) {
        trace(QStringLiteral("[ConnectivityProvider checkServerConnection] error: invalid host"));
        co_return false;
    }
    // The look-up reports its own failure; the race only tells a hang.
    auto lookup = [](IHostResolver &resolver, QString host) -> QCoro::Task<std::pair<QStringList, QString>> {
        try {
            co_return std::pair{co_await resolver.lookup(host), QString()};
        } catch (const std::exception &e) {
            co_return std::pair{QStringList(), QString::fromUtf8(e.what())};
        } catch (...) {
            co_return std::pair{QStringList(), QStringLiteral("lookup failed")};
        }
    };
    const auto answer = co_await withinLimit(lookup(m_resolver, host), m_clock, lookupLimit);
    if (!answer) {
        trace(QStringLiteral("[ConnectivityProvider checkServerConnection] error: Lookup timeout"));
        co_return false;
    }
    if (!answer->second.isEmpty()) {
        trace(QStringLiteral("[ConnectivityProvider checkServerConnection] error: ") + answer->second);
        co_return false;
    }
    trace(QStringLiteral("[ConnectivityProvider checkServerConnection] result: ") + answer->first.join(u','));
    const bool found = !answer->first.isEmpty() && !answer->first.first().isEmpty();
    if (!found)
        trace(QStringLiteral("[ConnectivityProvider checkServerConnection] error: Lookup timeout"));
    co_return found;
}

void ConnectivityProvider::startPoll()
{
    trace(QStringLiteral("[ConnectivityProvider startPoll] start poll"));
    if (m_pollTimer->isActive()) {
        trace(QStringLiteral("[ConnectivityProvider startPoll] timer already active."));
        return;
    }
    trace(QStringLiteral("[ConnectivityProvider startPoll] timer not active. Start it"));
    m_pollTimer->start(pollInterval);
}

void ConnectivityProvider::stopPoll()
{
    trace(QStringLiteral("[ConnectivityProvider stopPoll] stop"));
    if (m_pollTimer->isActive()) {
        trace(QStringLiteral("[ConnectivityProvider stopPoll] timer active. Stop it"));
        m_pollTimer->stop();
    } else {
        trace(QStringLiteral("[ConnectivityProvider stopPoll] timer is not active."));
    }
}

QCoro::Task<> ConnectivityProvider::poll()
{
    trace(QStringLiteral("[ConnectivityProvider poll] check"));
    std::weak_ptr<bool> alive = m_alive;
    const bool result = co_await checkServerConnection();
    if (alive.expired() || m_disposed)
        co_return;
    if (m_hasConnection == true) {
        trace(QStringLiteral("[ConnectivityProvider poll] already connected. Stopping"));
        stopPoll();
    } else if (result) {
        trace(QStringLiteral("[ConnectivityProvider poll] connection true. Stopping and notify"));
        stopPoll();
        m_hasConnection = true;
        emit connectionChanged();
    }
    trace(QStringLiteral("[ConnectivityProvider poll] not connected. Continue"));
}

} // namespace quelt
