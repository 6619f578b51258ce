#pragma once

#include "ServerProbeViewModel.h"
#include "SignupCapabilities.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// The sign-up screen: probes the chosen server once, then offers password
// registration and single sign-on as the server allows, or goes straight
// to password registration when that is the only way.
class SignupScreenViewModel : public ServerProbeViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    Q_PROPERTY(bool canPassword READ canPassword NOTIFY changed)
public:
    static inline const QString factoryName = QStringLiteral("signup_screen");

    SignupScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe, IconAddress iconAddress,
                          QObject *parent = nullptr);
    ~SignupScreenViewModel() override;

    Q_INVOKABLE void choosePassword();

    bool canPassword() const { return m_capabilities.canPassword; }

signals:
    // Open password registration for the server, in place of this screen or
    // on top of it. `discovery`: {homeserver, identityServer} or empty.
    void openPassword(const QVariantMap &server, const QVariantMap &discovery, bool replace);

protected:
    Offer takeAnswer(const AuthServerSuccess &success) override;
    void answerShown() override;

private:
    void leaveToPassword(bool replace);

    SignupCapabilities m_capabilities;
    QVariantMap m_discovery;
    bool m_left = false;
};

} // namespace quelt
