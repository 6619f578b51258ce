#include "LoginScreenViewModel.h"

#include "AuthServerBLoC.h"
#include "RecentServersManager.h"
#include "ServerChoice.h"

#include <QJsonObject>

namespace quelt {

LoginScreenViewModel::LoginScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe,
                                           IconAddress iconAddress, QObject *parent)
    : QObject(parent), m_recentServers(recentServers), m_makeProbe(std::move(makeProbe)),
      m_iconAddress(std::move(iconAddress))
{
}

LoginScreenViewModel::~LoginScreenViewModel()
{
    if (m_probe)
        m_probe->close();
}

void LoginScreenViewModel::open(const QVariantMap &serverRecord)
{
    if (m_probe)
        return;
    m_server = ServerModel::fromJson(QJsonObject::fromVariantMap(serverRecord));
    if (!m_server) {
        m_view = QStringLiteral("error");
        emit changed();
        return;
    }
    m_probe = m_makeProbe();
    connect(m_probe.get(), &BlocBase::stateChanged, this, &LoginScreenViewModel::onProbeState);
    m_probe->add(AuthServerCheckEvent{m_server->url});
}

QVariantMap LoginScreenViewModel::server() const { return m_server ? m_server->toVariantMap() : QVariantMap(); }

void LoginScreenViewModel::onProbeState()
{
    const AuthServerState &state = m_probe->state();
    if (const auto *success = std::get_if<AuthServerSuccess>(&state)) {
        ++m_successes;
        m_capabilities = LoginCapabilities::from(*success);
        m_providers = ssoProviderEntries(m_capabilities.providers, m_iconAddress);
        switch (m_capabilities.choice()) {
        case LoginCapabilities::Choice::Password:
        case LoginCapabilities::Choice::Wallet:
            m_view = QStringLiteral("process");
            break;
        case LoginCapabilities::Choice::None:
            m_view = QStringLiteral("empty");
            break;
        case LoginCapabilities::Choice::Form:
            m_view = QStringLiteral("form");
            break;
        }
    } else if (std::holds_alternative<AuthServerError>(state)) {
        m_view = QStringLiteral("error");
    } else {
        m_view = QStringLiteral("process");
    }
    emit changed();

    if (!std::holds_alternative<AuthServerSuccess>(state) || m_handledSuccesses == m_successes)
        return;
    m_handledSuccesses = m_successes;
    switch (m_capabilities.choice()) {
    case LoginCapabilities::Choice::Password:
        leaveTo(QStringLiteral("login_password"), true);
        break;
    case LoginCapabilities::Choice::Wallet:
        leaveTo(QStringLiteral("login_wallet"), true);
        break;
    default:
        break;
    }
}

void LoginScreenViewModel::rememberServer()
{
    if (m_server)
        rememberRecentServer(m_recentServers, *m_server);
}

void LoginScreenViewModel::leaveTo(const QString &route, bool replace)
{
    if (!m_server)
        return;
    rememberServer();
    emit openRoute(route, m_server->url, replace);
}

void LoginScreenViewModel::choosePassword() { leaveTo(QStringLiteral("login_password"), false); }

void LoginScreenViewModel::chooseWallet() { leaveTo(QStringLiteral("login_wallet"), false); }

void LoginScreenViewModel::chooseSso(const QString &providerId)
{
    for (const QVariant &entry : std::as_const(m_providers)) {
        const QVariantMap provider = entry.toMap();
        if (provider.value(QStringLiteral("id")).toString() != providerId)
            continue;
        rememberServer();
        emit openSso(provider);
        return;
    }
}

} // namespace quelt
