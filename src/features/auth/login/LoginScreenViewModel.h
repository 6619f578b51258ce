#pragma once

#include "LoginCapabilities.h"
#include "ServerModel.h"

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

// The login screen: probes the chosen server once and shows the ways of
// signing in it offers, or goes straight to the only one that fits.
class LoginScreenViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    // "process", "error", "empty" (no way of signing in) or "form".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(bool canPassword READ canPassword NOTIFY changed)
    Q_PROPERTY(bool canSso READ canSso NOTIFY changed)
    Q_PROPERTY(bool isWeb3 READ isWeb3 NOTIFY changed)
    // {id, name, lightIcon, darkIcon, iconUrl} per identity provider.
    Q_PROPERTY(QVariantList providers READ providers NOTIFY changed)
    // The server record as views show it (title, pictures).
    Q_PROPERTY(QVariantMap server READ server NOTIFY changed)
public:
    static inline const QString factoryName = QStringLiteral("login_screen");

    using ProbeFactory = std::function<std::unique_ptr<AuthServerBLoC>()>;
    // The address a view loads a provider's own icon (an mxc URI) from, or
    // an empty text.
    using IconAddress = std::function<QString(const QString &mxc)>;

    LoginScreenViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe, IconAddress iconAddress,
                         QObject *parent = nullptr);
    ~LoginScreenViewModel() override;

    // Starts the probe of the server given as its record; a record that is
    // not a server shows the error view.
    Q_INVOKABLE void open(const QVariantMap &serverRecord);

    // The user's choices on the form.
    Q_INVOKABLE void choosePassword();
    Q_INVOKABLE void chooseWallet();
    Q_INVOKABLE void chooseSso(const QString &providerId);

    QString view() const { return m_view; }
    bool canPassword() const { return m_capabilities.canPassword; }
    bool canSso() const { return m_capabilities.canSso; }
    bool isWeb3() const { return m_capabilities.isWeb3; }
    QVariantList providers() const { return m_providers; }
    QVariantMap server() const;

signals:
    void changed();
    // Open a login route with the server's address, in place of the login
    // screen or on top of it.
    void openRoute(const QString &route, const QString &serverUrl, bool replace);
    // Open single sign-on with this provider (same keys as `providers`).
    void openSso(const QVariantMap &provider);

private:
    void onProbeState();
    void leaveTo(const QString &route, bool replace);
    void rememberServer();

    RecentServersManager &m_recentServers;
    ProbeFactory m_makeProbe;
    IconAddress m_iconAddress;
    std::unique_ptr<AuthServerBLoC> m_probe;
    std::optional<ServerModel> m_server;
    LoginCapabilities m_capabilities;
    QVariantList m_providers;
    QString m_view = QStringLiteral("process");
    // Success states already acted on, so each one leads away at most once.
    int m_handledSuccesses = 0;
    int m_successes = 0;
};

} // namespace quelt
