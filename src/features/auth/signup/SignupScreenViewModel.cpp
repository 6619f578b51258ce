/*
 * Turns a successful server probe into what the sign-up screen offers. takeAnswer stores the
 * capabilities and the discovery map that answerShown and leaveToPassword read later, so it has to
 * run before them. When password registration is the only way, answerShown leaves at once;
 * otherwise choosePassword leaves on request.
 */
#include "SignupScreenViewModel.h"

#include "AuthServerBLoC.h"

namespace quelt {

SignupScreenViewModel::SignupScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe,
                                             IconAddress iconAddress, QObject *parent)
    : ServerProbeViewModel(recentServers, std::move(makeProbe), std::move(iconAddress), parent)
{
}

SignupScreenViewModel::~SignupScreenViewModel() = default;

ServerProbeViewModel::Offer SignupScreenViewModel::takeAnswer(const AuthServerSuccess &success)
{
    m_capabilities = SignupCapabilities::from(success);
    // Emptied first, so that a server without discovery information does not inherit the addresses
    // of the one probed before.
    m_discovery.clear();
    if (success.discoveryInformation) {
        m_discovery.insert(QStringLiteral("homeserver"), success.discoveryInformation->homeserver.toString());
        m_discovery.insert(QStringLiteral("identityServer"),
                           success.discoveryInformation->identityServer.value_or(QUrl()).toString());
    }
    using Choice = SignupCapabilities::Choice;
    const Choice choice = m_capabilities.choice();
    // Any other choice is the one way that fits: it opens on its own.
    const Next next = choice == Choice::None ? Next::None : choice == Choice::Form ? Next::Form : Next::Straight;
    return {next, m_capabilities.providers};
}

void SignupScreenViewModel::answerShown()
{
    // m_left keeps a repeated call from opening the password page again on its own; choosePassword
    // does not look at it.
    if (m_capabilities.choice() == SignupCapabilities::Choice::Password && !m_left)
        leaveToPassword(true);
}

void SignupScreenViewModel::leaveToPassword(bool replace)
{
    if (!chosenServer() || !m_capabilities.canPassword)
        return;
    m_left = true;
    rememberServer();
    emit openPassword(chosenServer()->toVariantMap(), m_discovery, replace);
}

void SignupScreenViewModel::choosePassword() { leaveToPassword(false); }

} // namespace quelt
