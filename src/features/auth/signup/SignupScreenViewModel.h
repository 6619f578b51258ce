#pragma once

#include "ServerModel.h"
#include "SignupCapabilities.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class AuthServerBLoC;
class RecentServersManager;

// The sign-up screen: probes the chosen server once, then offers password
// registration and single sign-on as the server allows, or goes straight
// to password registration when that is the only way.
class SignupScreenViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    // "process", "error", "empty" (no way of registering) or "form".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(bool canPassword READ canPassword NOTIFY changed)
    // {id, name, lightIcon, darkIcon, iconUrl} per identity provider.
    Q_PROPERTY(QVariantList providers READ providers NOTIFY changed)
    Q_PROPERTY(QVariantMap server READ server NOTIFY changed)
public:
    static inline const QString factoryName = QStringLiteral("signup_screen");

    using ProbeFactory = std::function<std::unique_ptr<AuthServerBLoC>()>;
    using IconAddress = std::function<QString(const QString &mxc)>;

    SignupScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe, IconAddress iconAddress,
                          QObject *parent = nullptr);
    ~SignupScreenViewModel() override;

    // Starts the probe of the server given as its record.
    Q_INVOKABLE void open(const QVariantMap &serverRecord);
    Q_INVOKABLE void choosePassword();
    Q_INVOKABLE void chooseSso(const QString &providerId);

    QString view() const { return m_view; }
    bool canPassword() const { return m_capabilities.canPassword; }
    QVariantList providers() const { return m_providers; }
    QVariantMap server() const;

signals:
    void changed();
    // Open password registration for the server, in place of this screen or
    // on top of it. `discovery`: {homeserver, identityServer} or empty.
    void openPassword(const QVariantMap &server, const QVariantMap &discovery, bool replace);
    void openSso(const QVariantMap &provider);

private:
    void onProbeState();
    void leaveToPassword(bool replace);
    void rememberServer();

    RecentServersManager &m_recentServers;
    ProbeFactory m_makeProbe;
    IconAddress m_iconAddress;
    std::unique_ptr<AuthServerBLoC> m_probe;
    std::optional<ServerModel> m_server;
    SignupCapabilities m_capabilities;
    QVariantMap m_discovery;
    QVariantList m_providers;
    QString m_view = QStringLiteral("process");
    bool m_left = false;
};

} // namespace quelt
