#pragma once

#include "SecureBootstrapRestoreStatus.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace quelt {

class Clock;
class ISecureBootstrapRemoteStorage;
class ISecureBootstrapRepository;
class IWalletPasswordPrompt;
class ViewModelFactories;
class SecureBootstrapBLoC;

// The security screen: one page for each state of the key bootstrap, the
// commands its buttons send, and the screen's reactions to a few states
// (closing after a success, an error alert, the saved notice).
class SecureBootstrapViewModel : public QObject {
    Q_OBJECT
    // The member name of the component's state ("initial", "unlockError", ...).
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // "process", "exists", "create", "password", "sso", "createComplete" or "recoverComplete".
    Q_PROPERTY(QString page READ page NOTIFY stateChanged)
    // The page's buttons are disabled and the progress indicator shows.
    Q_PROPERTY(bool processing READ processing NOTIFY stateChanged)
    // The process page: "process", "error" or "success"; its texts follow the state.
    Q_PROPERTY(QString processStatus READ processStatus NOTIFY stateChanged)
    // The text of the state's error, when it carries one.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // The key the page shows; empty when the state carries none.
    Q_PROPERTY(QString recoveryKey READ recoveryKey NOTIFY stateChanged)
    Q_PROPERTY(bool hasRecoveryKey READ hasRecoveryKey NOTIFY stateChanged)
    // This device already opens old messages: the key page says so.
    Q_PROPERTY(bool deviceUnlocked READ deviceUnlocked NOTIFY stateChanged)
    // The key page's error flag and text (a failed unlock).
    Q_PROPERTY(bool keyError READ keyError NOTIFY stateChanged)
    Q_PROPERTY(QString keyErrorText READ keyErrorText NOTIFY stateChanged)
    // The password page after a refused password or unfinished single sign-on.
    Q_PROPERTY(bool invalidPassword READ invalidPassword NOTIFY stateChanged)
    Q_PROPERTY(bool savedToStorage READ savedToStorage NOTIFY stateChanged)
    // The server key buttons: only with the wallet's key store on the
    // homeserver and its password prompt.
    Q_PROPERTY(bool serverKeys READ serverKeys CONSTANT)
    Q_PROPERTY(bool serverKeyRunning READ serverKeyRunning NOTIFY serverKeyRunningChanged)
    // The restore of the old messages' keys after an unlock: "" (none),
    // "downloading", "restoring", "done" or "failed".
    Q_PROPERTY(QString restoreStage READ restoreStage NOTIFY restoreChanged)
    Q_PROPERTY(int restoreDone READ restoreDone NOTIFY restoreChanged)
    Q_PROPERTY(int restoreTotal READ restoreTotal NOTIFY restoreChanged)
    // Why a failed restore failed as a whole: "noKey", "noBackup", "otherKey", "server" or "".
    Q_PROPERTY(QString restoreProblem READ restoreProblem NOTIFY restoreChanged)
    // The rooms whose old messages stay closed: maps of "name" and "problem"
    // ("undecryptable", "download" or "missing").
    Q_PROPERTY(QVariantList restoreRooms READ restoreRooms NOTIFY restoreChanged)
public:
    static inline const QString factoryName = QStringLiteral("secure_screen");
    // The screen's model for the active account: a fresh repository whose
    // bootstrap is opened at once, and the keychain copy when one is kept.
    static void registerFactory(ViewModelFactories &factories);

    // How long a success page stays before the screen closes.
    static constexpr int successHoldMs = 2000;

    SecureBootstrapViewModel(std::shared_ptr<ISecureBootstrapRepository> repository, Clock &clock,
                             std::shared_ptr<ISecureBootstrapRemoteStorage> remote = nullptr,
                             std::shared_ptr<IWalletPasswordPrompt> prompt = nullptr, QObject *parent = nullptr);
    ~SecureBootstrapViewModel() override;

    Q_INVOKABLE bool isValidKey(const QString &text) const;

    // Key page.
    Q_INVOKABLE void unlock(const QString &recoveryKey);
    Q_INVOKABLE void recover();
    // Set-up page.
    Q_INVOKABLE void create();
    // Password and single-sign-on pages.
    Q_INVOKABLE void submitPassword(const QString &password);
    Q_INVOKABLE void next();
    // Complete pages: both always use the page's key.
    Q_INVOKABLE void saveToStorage();
    Q_INVOKABLE void done();
    // Server key buttons, after the wallet password prompt.
    Q_INVOKABLE void receiveKeyFromServer();
    Q_INVOKABLE void saveKeyToServer(const QString &recoveryKey);

    QString state() const;
    QString page() const;
    bool processing() const;
    QString processStatus() const;
    QString errorText() const;
    QString recoveryKey() const;
    bool hasRecoveryKey() const;
    bool deviceUnlocked() const;
    bool keyError() const;
    QString keyErrorText() const;
    bool invalidPassword() const;
    bool savedToStorage() const;
    bool serverKeys() const { return m_remote && m_prompt; }
    bool serverKeyRunning() const { return m_serverKeyRunning; }
    QString restoreStage() const;
    int restoreDone() const { return m_restore.done; }
    int restoreTotal() const { return m_restore.total; }
    QString restoreProblem() const;
    QVariantList restoreRooms() const;

    SecureBootstrapBLoC *bloc() const { return m_bloc.get(); }

signals:
    void stateChanged();
    // The screen closes itself (2 seconds after a success page).
    void closeRequested();
    // The error alert, with the failure's text (empty for none).
    void errorAlert(const QString &text);
    // "Saved to local storage!": once per save.
    void savedNotice();
    void serverKeyRunningChanged();
    void restoreChanged();
    // A well-formed key fetched from the server, for the key field.
    void serverKeyReceived(const QString &recoveryKey);
    // "Key not found": nothing, or nothing usable, came back.
    void serverKeyNotFound();
    // The server save ended: true when the server accepted the key.
    void serverKeySaved(bool saved);

private:
    void onState();
    void closeLater();
    void setServerKeyRunning(bool running);
    void onRestore();
    bool unlockDone() const;

    Clock &m_clock;
    std::shared_ptr<ISecureBootstrapRemoteStorage> m_remote;
    std::shared_ptr<IWalletPasswordPrompt> m_prompt;
    bool m_serverKeyRunning = false;
    std::unique_ptr<SecureBootstrapBLoC> m_bloc;
    bool m_savedNoticeShown = false;
    bool m_closing = false;
    std::shared_ptr<ISecureBootstrapRepository> m_repository;
    SecureBootstrapRestoreStatus m_restore;
};

} // namespace quelt
