#pragma once

#include "LoginCapabilities.h"
#include "ServerProbeViewModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// The login screen: probes the chosen server once and shows the ways of
// signing in it offers, or goes straight to the only one that fits.
class LoginScreenViewModel : public ServerProbeViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    Q_PROPERTY(bool canPassword READ canPassword NOTIFY changed)
    Q_PROPERTY(bool canSso READ canSso NOTIFY changed)
    Q_PROPERTY(bool isWeb3 READ isWeb3 NOTIFY changed)
public:
    static inline const QString factoryName = QStringLiteral("login_screen");

    LoginScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe, IconAddress iconAddress,
                         QObject *parent = nullptr);
    ~LoginScreenViewModel() override;

    // The user's choices on the form.
    Q_INVOKABLE void choosePassword();
    Q_INVOKABLE void chooseWallet();

    bool canPassword() const { return m_capabilities.canPassword; }
    bool canSso() const { return m_capabilities.canSso; }
    bool isWeb3() const { return m_capabilities.isWeb3; }

signals:
    // Open a login route with the server's address, in place of the login
    // screen or on top of it.
    void openRoute(const QString &route, const QString &serverUrl, bool replace);

protected:
    Offer takeAnswer(const AuthServerSuccess &success) override;
    void answerShown() override;

private:
    void leaveTo(const QString &route, bool replace);

    LoginCapabilities m_capabilities;
    // Success states already acted on, so each one leads away at most once.
    int m_handledSuccesses = 0;
    int m_successes = 0;
};

} // namespace quelt
