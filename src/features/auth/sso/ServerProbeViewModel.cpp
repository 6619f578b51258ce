/*
 * Takes one chosen server from its record to the view that fits the probe's answer. open parses
 * the record and starts the bloc, whose state changes arrive in onProbeState, which asks the
 * subclass through takeAnswer how to go on. Providers and view are both set before the change
 * signal, so views read a matching pair.
 */
#include "ServerProbeViewModel.h"

#include "AuthServerBLoC.h"
#include "ServerChoice.h"

#include <QJsonObject>

namespace quelt {

ServerProbeViewModel::ServerProbeViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe,
                                           IconAddress iconAddress, QObject *parent)
    : QObject(parent), m_recentServers(recentServers), m_makeProbe(std::move(makeProbe)),
      m_iconAddress(std::move(iconAddress))
{
}

ServerProbeViewModel::~ServerProbeViewModel()
{
    if (m_probe)
        m_probe->close();
}

void ServerProbeViewModel::open(const QVariantMap &serverRecord)
{
    // Only a record that parsed creates a probe, so open can be called again after a bad record
    // but does nothing once a probe exists.
    if (m_probe)
        return;
    m_server = ServerModel::fromJson(QJsonObject::fromVariantMap(serverRecord));
    if (!m_server) {
        m_view = QStringLiteral("error");
        emit changed();
        return;
    }
    m_probe = m_makeProbe();
    connect(m_probe.get(), &BlocBase::stateChanged, this, &ServerProbeViewModel::onProbeState);
    m_probe->add(AuthServerCheckEvent{m_server->url});
}

QVariantMap ServerProbeViewModel::server() const { return m_server ? m_server->toVariantMap() : QVariantMap(); }

void ServerProbeViewModel::onProbeState()
{
    const AuthServerState &state = m_probe->state();
    const auto *success = std::get_if<AuthServerSuccess>(&state);
    if (success) {
        const Offer offer = takeAnswer(*success);
        m_providers = ssoProviderEntries(offer.providers, m_iconAddress);
        switch (offer.next) {
        case Next::Straight:
            m_view = QStringLiteral("process");
            break;
        case Next::None:
            m_view = QStringLiteral("empty");
            break;
        case Next::Form:
            m_view = QStringLiteral("form");
            break;
        }
    } else if (std::holds_alternative<AuthServerError>(state)) {
        m_view = QStringLiteral("error");
    } else {
        m_view = QStringLiteral("process");
    }
    emit changed();
    // Comes after the signal, so the views already show the answer if the subclass moves on from
    // here.
    if (success)
        answerShown();
}

void ServerProbeViewModel::rememberServer()
{
    if (m_server)
        rememberRecentServer(m_recentServers, *m_server);
}

void ServerProbeViewModel::chooseSso(const QString &providerId)
{
    for (const QVariant &entry : std::as_const(m_providers)) {
        const QVariantMap provider = entry.toMap();
        // An id that is not in the list falls through the loop: nothing is remembered and no
        // sign-on opens.
        if (provider.value(QStringLiteral("id")).toString() != providerId)
            continue;
        rememberServer();
        emit openSso(provider);
        return;
    }
}

} // namespace quelt
