#include "SignupScreenViewModel.h"

#include "AuthServerBLoC.h"
#include "RecentServersManager.h"
#include "ServerChoice.h"

#include <QJsonObject>

namespace quelt {

SignupScreenViewModel::SignupScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe,
                                             IconAddress iconAddress, QObject *parent)
    : QObject(parent), m_recentServers(recentServers), m_makeProbe(std::move(makeProbe)),
      m_iconAddress(std::move(iconAddress))
{
}

SignupScreenViewModel::~SignupScreenViewModel()
{
    if (m_probe)
        m_probe->close();
}

void SignupScreenViewModel::open(const QVariantMap &serverRecord)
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
    connect(m_probe.get(), &BlocBase::stateChanged, this, &SignupScreenViewModel::onProbeState);
    m_probe->add(AuthServerCheckEvent{m_server->url});
}

QVariantMap SignupScreenViewModel::server() const { return m_server ? m_server->toVariantMap() : QVariantMap(); }

void SignupScreenViewModel::onProbeState()
{
    const AuthServerState &state = m_probe->state();
    const auto *success = std::get_if<AuthServerSuccess>(&state);
    if (success) {
        m_capabilities = SignupCapabilities::from(*success);
        m_discovery.clear();
        if (success->discoveryInformation) {
            m_discovery.insert(QStringLiteral("homeserver"), success->discoveryInformation->homeserver.toString());
            m_discovery.insert(QStringLiteral("identityServer"),
                               success->discoveryInformation->identityServer.value_or(QUrl()).toString());
        }
        m_providers = ssoProviderEntries(m_capabilities.providers, m_iconAddress);
        switch (m_capabilities.choice()) {
        case SignupCapabilities::Choice::Password:
            m_view = QStringLiteral("process");
            break;
        case SignupCapabilities::Choice::None:
            m_view = QStringLiteral("empty");
            break;
        case SignupCapabilities::Choice::Form:
            m_view = QStringLiteral("form");
            break;
        }
    } else if (std::holds_alternative<AuthServerError>(state)) {
        m_view = QStringLiteral("error");
    } else {
        m_view = QStringLiteral("process");
    }
    emit changed();
    if (success && m_capabilities.choice() == SignupCapabilities::Choice::Password && !m_left)
        leaveToPassword(true);
}

void SignupScreenViewModel::rememberServer()
{
    if (m_server)
        rememberRecentServer(m_recentServers, *m_server);
}

void SignupScreenViewModel::leaveToPassword(bool replace)
{
    if (!m_server || !m_capabilities.canPassword)
        return;
    m_left = true;
    rememberServer();
    emit openPassword(m_server->toVariantMap(), m_discovery, replace);
}

void SignupScreenViewModel::choosePassword() { leaveToPassword(false); }

void SignupScreenViewModel::chooseSso(const QString &providerId)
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
