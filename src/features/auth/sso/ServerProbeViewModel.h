#pragma once

#include "IdentityProviderSSO.h"
#include "ServerModel.h"

#include <QList>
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
struct AuthServerSuccess;
class RecentServersManager;

// What the sign-in and sign-up screens share: they probe the chosen server
// once, show the ways in it offers with its single-sign-on providers, and
// keep the server among the recent ones when the user goes on. Each screen
// reads the probe's answer its own way.
class ServerProbeViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // "process", "error", "empty" (no way in) or "form".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    // {id, name, lightIcon, darkIcon, iconUrl} per identity provider.
    Q_PROPERTY(QVariantList providers READ providers NOTIFY changed)
    // The server record as views show it (title, pictures).
    Q_PROPERTY(QVariantMap server READ server NOTIFY changed)
public:
    using ProbeFactory = std::function<std::unique_ptr<AuthServerBLoC>()>;
    // The address a view loads a provider's own icon (an mxc URI) from, or
    // an empty text.
    using IconAddress = std::function<QString(const QString &mxc)>;

    ~ServerProbeViewModel() override;

    // Starts the probe of the server given as its record; a record that is
    // not a server shows the error view.
    Q_INVOKABLE void open(const QVariantMap &serverRecord);
    // Signs on with this provider.
    Q_INVOKABLE void chooseSso(const QString &providerId);

    QString view() const { return m_view; }
    QVariantList providers() const { return m_providers; }
    QVariantMap server() const;

signals:
    void changed();
    // Open single sign-on with this provider (same keys as `providers`).
    void openSso(const QVariantMap &provider);

protected:
    ServerProbeViewModel(RecentServersManager &recentServers, ProbeFactory makeProbe, IconAddress iconAddress,
                         QObject *parent);

    // How the screen goes on from the server's answer.
    enum class Next {
        // The only way that fits opens in place of the screen.
        Straight,
        // No way in.
        None,
        // The user picks on the form.
        Form,
    };
    struct Offer {
        Next next;
        QList<IdentityProviderSSO> providers;
    };
    // Keeps what the answer offers and says how the screen goes on.
    virtual Offer takeAnswer(const AuthServerSuccess &success) = 0;
    // Called once the views have seen an answer.
    virtual void answerShown() = 0;

    // The server chosen, once its record was read.
    const std::optional<ServerModel> &chosenServer() const { return m_server; }
    void rememberServer();

private:
    void onProbeState();

    RecentServersManager &m_recentServers;
    ProbeFactory m_makeProbe;
    IconAddress m_iconAddress;
    std::unique_ptr<AuthServerBLoC> m_probe;
    std::optional<ServerModel> m_server;
    QVariantList m_providers;
    QString m_view = QStringLiteral("process");
};

} // namespace quelt
