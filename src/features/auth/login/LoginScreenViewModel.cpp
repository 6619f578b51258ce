#include "LoginScreenViewModel.h"

#include "AuthServerBLoC.h"

namespace quelt {

LoginScreenViewModel::LoginScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe,
                                           IconAddress iconAddress, QObject *parent)
    : ServerProbeViewModel(recentServers, std::move(makeProbe), std::move(iconAddress), parent)
{
}

LoginScreenViewModel::~LoginScreenViewModel() = default;

ServerProbeViewModel::Offer LoginScreenViewModel::takeAnswer(const AuthServerSuccess &success)
{
    ++m_successes;
    m_capabilities = LoginCapabilities::from(success);
    using Choice = LoginCapabilities::Choice;
    const Choice choice = m_capabilities.choice();
    // Any other choice is the one way that fits: it opens on its own.
    const Next next = choice == Choice::None ? Next::None : choice == Choice::Form ? Next::Form : Next::Straight;
    return {next, m_capabilities.providers};
}

void LoginScreenViewModel::answerShown()
{
    if (m_handledSuccesses == m_successes)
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

void LoginScreenViewModel::leaveTo(const QString &route, bool replace)
{
    if (!chosenServer())
        return;
    rememberServer();
    emit openRoute(route, chosenServer()->url, replace);
}

void LoginScreenViewModel::choosePassword() { leaveTo(QStringLiteral("login_password"), false); }

void LoginScreenViewModel::chooseWallet() { leaveTo(QStringLiteral("login_wallet"), false); }

} // namespace quelt
