#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class AuthManager;
class IAppSettingsRepository;
class IMediaStorage;
class Matrix;
struct WalletSignOutSteps;

namespace matrix {
struct Profile;
}

// The side menu's state: who is signed in (header), the other signed-in
// accounts with their unread counts, the wallet and browser switches read
// once, and the sign-out flow around the confirmation the view shows.
//
// One lives for each opening of the drawer: everything is loaded afresh
// when it starts. Made in QML it takes its services from the nearest
// Resolver (the accounts manager from there too, else the process-wide
// one); tests hand them to the constructor.
class AppDrawerViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY profileChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY profileChanged)
    Q_PROPERTY(bool walletEnabled READ walletEnabled NOTIFY settingsRead)
    Q_PROPERTY(bool browserVisible READ browserVisible NOTIFY settingsRead)
    Q_PROPERTY(bool multiAccount READ multiAccount NOTIFY settingsRead)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Rows of the accounts list: name, userId, clientName, selected,
    // avatarUrl, unread (a number) and unreadText (formatted, empty for 0).
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY accountsChanged)
    // How many rows are still loading (shown as placeholder rows).
    Q_PROPERTY(int loadingCount READ loadingCount NOTIFY accountsChanged)
    // The rows are shown only when more than one account is signed in.
    Q_PROPERTY(bool showAccountRows READ showAccountRows NOTIFY accountsChanged)
    // Client names of the accounts whose data on this device could not be
    // opened; each has to sign in again before it can be used.
    Q_PROPERTY(QStringList accountsToSignInAgain READ accountsToSignInAgain NOTIFY accountsChanged)
    // Set when signing out of the last account could not remove all wallet
    // data from this device (keys or stores may remain).
    Q_PROPERTY(bool walletDataLeft READ walletDataLeft NOTIFY walletDataLeftChanged)
public:
    struct Services {
        Matrix *matrix = nullptr;
        AuthManager *auth = nullptr;
        IAppSettingsRepository *settings = nullptr;
        IMediaStorage *mediaStorage = nullptr;
        const WalletSignOutSteps *wallet = nullptr;
    };

    static constexpr int headerAvatarSide = 480;
    static constexpr int accountAvatarSide = 128;

    explicit AppDrawerViewModel(QObject *parent = nullptr);
    // Starts loading at once.
    AppDrawerViewModel(Services services, QObject *parent = nullptr);
    ~AppDrawerViewModel() override;

    QString displayName() const { return m_displayName; }
    QString userId() const;
    QString avatarUrl() const { return m_avatarUrl; }
    bool walletEnabled() const { return m_walletEnabled; }
    bool walletDataLeft() const { return m_walletDataLeft; }
    bool browserVisible() const { return m_walletEnabled && m_browserIntegration; }
    bool multiAccount() const { return m_multiAccount; }
    bool busy() const { return m_busy; }
    QVariantList accounts() const;
    int loadingCount() const { return m_loadingCount; }
    bool showAccountRows() const;
    QStringList accountsToSignInAgain() const { return m_signInAgain; }

    // Switches to the account of a row; the active account's row does nothing.
    Q_INVOKABLE void switchAccount(const QString &clientName);
    Q_INVOKABLE void addAccount();
    // Switches to an account that has to sign in again: its sign-in opens.
    Q_INVOKABLE void signInAgain(const QString &clientName);
    // The row of such an account: it names the user id the account last
    // signed in as, where that is known.
    Q_INVOKABLE QString signInAgainTitle(const QString &clientName) const;

    // The sign-out flow. beginLogout() answers false while a flow runs
    // (nothing is to be shown); otherwise the view asks for confirmation and
    // passes the answer (true to sign out; anything else counts as no) and
    // whether the drawer is still there to finishLogout(). closeRequested
    // follows unless the drawer is gone, then busy clears.
    Q_INVOKABLE bool beginLogout();
    Q_INVOKABLE void finishLogout(const QVariant &answer, bool mounted);

    // The local part of a user id without its sigil ("@ann:hs" → "ann").
    static QString localPart(const QString &userId);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void profileChanged();
    void settingsRead();
    void busyChanged();
    void accountsChanged();
    void closeRequested();
    // The sign-out flow has ended (after its last step or a failure).
    void logoutFinished();
    void walletDataLeftChanged();

private:
    // The accounts' clients and profiles, kept apart from the view's state.
    struct Accounts;

    void start(Services services);
    void showProfile(const matrix::Profile &profile);
    QCoro::Task<> loadProfile();
    QCoro::Task<> loadAccounts();
    QCoro::Task<> runLogout(bool confirmed, bool mounted);
    void setBusy(bool busy);

    Services m_services;
    // Services found through the Resolver, kept alive with this object.
    std::shared_ptr<void> m_heldAuth;
    std::shared_ptr<void> m_heldSettings;
    std::shared_ptr<void> m_heldMedia;
    std::shared_ptr<void> m_heldWallet;
    std::shared_ptr<void> m_heldMatrix;

    std::unique_ptr<Accounts> m_accounts;
    bool m_started = false;
    bool m_walletEnabled = false;
    bool m_browserIntegration = false;
    bool m_multiAccount = false;
    bool m_busy = false;
    bool m_walletDataLeft = false;
    QString m_displayName;
    QString m_avatarUrl;
    QStringList m_signInAgain;
    int m_loadingCount = 0;
    QHash<QString, int> m_unread;
};

} // namespace quelt
