#pragma once

#include "IWebRTCManager.h"
#include "LoginModels.h"
#include "MatrixClient.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quelt {

class Clock;
class ISecureStorage;
class MatrixClientsBaseDataManager;

// What the accounts manager is built from. Everything left empty takes the
// production default: the system keychain, Qt's network stack, the system
// clock, the application's databases directory, the process-wide per-account
// data.
struct MatrixOptions {
    std::shared_ptr<ISecureStorage> secureStorage;
    std::shared_ptr<matrix::IHttpTransport> transport;
    Clock *clock = nullptr;
    QString databasesDirectory;
    // Shown in the device name the homeserver keeps for each sign-in.
    QString applicationVersion;
    // Settings shared by every client; the name and login types are set per client.
    matrix::MatrixClientConfig clientConfig;
    IWebRTCManager *webRTCManager = nullptr;
    MatrixClientsBaseDataManager *baseDataManager = nullptr;
};

// The accounts manager: one Matrix client per signed-in account (and one for
// an account being added), each with its own encrypted database whose random
// password lives in the secure store. It knows which client is current,
// keeps the account list and the active account across restarts, opens
// everything at start-up and offers the operations the account flows are
// built on. Lives on the UI thread.
class Matrix : public QObject {
    Q_OBJECT
public:
    // Why an account's stored data could not be opened at start-up. Such an
    // account is kept, signed out, and its files are left exactly as they
    // are until its user signs in again (prepareSignIn).
    enum class LocalDataProblem {
        None,
        // The secure store has no password for an existing database.
        KeyMissing,
        // The file is cut short, its pages do not read, or its content is gone.
        Damaged,
        // The first page does not open with the stored password: a wrong key
        // or a damaged page, which the cipher cannot tell apart.
        KeyOrDamaged,
        // Any other failure to open it (access refused, a newer format …).
        Unreadable,
    };
    Q_ENUM(LocalDataProblem)

    static inline const QString instancesKey = QStringLiteral("quelt_matrix_instances");
    static inline const QString activeInstanceKey = QStringLiteral("quelt_matrix_active_instance");
    static inline const QString temporaryInstanceKey = QStringLiteral("quelt_matrix_temporary_instance");

    // The process-wide manager with production collaborators, made on first use.
    static Matrix &instance();

    explicit Matrix(MatrixOptions options, QObject *parent = nullptr);
    ~Matrix() override;

    // Opens every stored account. Runs once; later calls wait for the first
    // and share its outcome. In the foreground the active account is started
    // before this completes and the others come up afterwards
    // (otherClientsStarted); `background` only loads each account's data.
    QCoro::Task<> init(bool background = false);
    bool isInitStarted() const { return m_initStarted; }
    bool isInitFinished() const { return m_initFinished; }

    // The current client: the one being added, else the active one, else the
    // first account. Throws std::logic_error before init has opened any.
    matrix::MatrixClient *client() const;
    QString activeClientName() const { return m_activeClientName; }
    std::optional<QString> temporaryClientName() const { return m_temporaryClientName; }
    // Every client in the order they were opened.
    QStringList clientNames() const;
    matrix::MatrixClient *clientByName(const QString &name) const;
    QList<matrix::MatrixClient *> loggedInClients() const;
    matrix::MatrixClient::LoginState loginState() const;
    bool isDirectChat(const matrix::MatrixClient &client, const QString &roomId) const;
    // The file of a client's database.
    QString databasePath(const QString &clientName) const;
    // None for an account whose data opened (or that has none yet).
    LocalDataProblem localDataProblem(const QString &clientName) const;
    // The accounts whose stored data could not be opened, in client order.
    QStringList accountsToSignInAgain() const;
    // The user id such an account last signed in as on this device; empty
    // when it is not known (an account from before it was kept, or a secure
    // store that lost it with the database password).
    QString signInAgainUserId(const QString &clientName) const { return m_signInAgainUserIds.value(clientName); }

    // Run by each client once its server has accepted a sign-in, by any
    // flow, and before the session is stored. When the account's stored data
    // could not be opened, the old files are set aside beside the new ones
    // (renamed with the date, never deleted) and a fresh database takes
    // their place. Nothing to do otherwise.
    QCoro::Task<> prepareSignIn(QString clientName);
    // Copies every account's committed writes into its main database file;
    // run when the program closes.
    void checkpointDatabases();

    // Password sign-in of the current client. A server address without a
    // scheme is taken as an https host. Failures propagate.
    QCoro::Task<LoginModels> login(QString userName, QString password, QString serverUrl);
    QCoro::Task<> changePassword(QString oldPassword, QString newPassword);

    // Creates a client for a new account and makes it current until it has
    // signed in (updateTemporaryClient) or the addition is cancelled.
    QCoro::Task<> addClient();
    // Makes a held client active; an unknown name changes nothing.
    void selectClient(const QString &name);
    // Called once the added account has signed in: it becomes the active one
    // and joins the stored account list.
    QCoro::Task<> updateTemporaryClient();
    // Abandons an account addition: the added client and its database go.
    QCoro::Task<> cancelAddClient();
    // Signs the current account out. With other accounts held, its client and
    // database go (the first remaining account becomes active when it was the
    // active one); the last account stays, signed out. A server failure is
    // passed on after the local sign-out.
    QCoro::Task<> logout();

    void setWebRTCManager(IWebRTCManager *manager)
    {
        m_webRTCManager = manager;
        m_callClient = nullptr;
    }
    ISecureStorage &secureStorage() const { return *m_secureStorage; }

    // "[ID: …, Name: …, LoginState: …, UserId: …, IsLogged: …]" for logs.
    static QString describe(const matrix::MatrixClient *client);

signals:
    void initFinished();
    // The accounts other than the active one have been started.
    void otherClientsStarted();
    // The leftovers of an addition abandoned by a restart have been removed.
    void temporaryCleanupFinished();
    // client() may now return another client.
    void currentClientChanged();
    // An account's local data problem appeared or was resolved.
    void localDataProblemsChanged();

private:
    QCoro::Task<> runInit(bool background);
    QCoro::Task<matrix::MatrixClient *> createClient(QString name);
    struct OpenedDatabase {
        std::shared_ptr<matrix::MatrixStore> store;
        LocalDataProblem problem = LocalDataProblem::None;
        QString error;
    };
    // Opens a client's database, making its password when it has neither a
    // password nor a file. Secure-store failures are thrown; a database that
    // does not open comes back as a problem with its file untouched.
    QCoro::Task<OpenedDatabase> openDatabase(QString name);
    // Whether the account ever had a session on this device: its encryption
    // state key is made at its first sign-in.
    QCoro::Task<bool> hadSession(QString name);
    // Renames the database and its companions to a dated name beside them;
    // returns the new name of the main file.
    QString setAside(const QString &path) const;
    QCoro::Task<> initClient(matrix::MatrixClient *client);
    // The client's database opened but its content did not load: the account
    // stays listed, to sign in again, with its files as they are.
    void noteUnloadable(matrix::MatrixClient *client, const matrix::StoreException &error);
    QCoro::Task<> initOther(bool selectFirstLogged);
    QCoro::Task<> initClientBaseData(matrix::MatrixClient *client);
    QCoro::Task<> startOthersInBackground();
    QCoro::Task<> cleanTemporary();
    QCoro::Task<> writeClientsList();
    // Disposes the client, waits until it is gone, then deletes its database
    // and password.
    QCoro::Task<> destroyClient(matrix::MatrixClient *client);
    QCoro::Task<> removeAccountData(QString name);
    // Reads the user id an account whose data could not be opened last
    // signed in as (signInAgainUserId).
    QCoro::Task<> learnSignInAgainUserId(QString name);
    // Keeps the user id a client signed in as, for when its data no longer opens.
    void rememberUserId(QString name, QString userId);
    void storeInBackground(QString key, std::optional<QString> value);
    void handToCallManager(matrix::MatrixClient *client);
    void insertClient(const QString &name, matrix::MatrixClient *client);
    matrix::MatrixClient *takeClient(const QString &name);

    std::shared_ptr<ISecureStorage> m_secureStorage;
    std::shared_ptr<matrix::IHttpTransport> m_transport;
    Clock &m_clock;
    QString m_databasesDirectory;
    QString m_applicationVersion;
    matrix::MatrixClientConfig m_clientConfig;
    IWebRTCManager *m_webRTCManager;
    // The client the call manager was last handed (compared, never used).
    matrix::MatrixClient *m_callClient = nullptr;
    MatrixClientsBaseDataManager &m_baseData;

    bool m_initStarted = false;
    bool m_initFinished = false;
    std::exception_ptr m_initError;
    QString m_activeClientName;
    std::optional<QString> m_temporaryClientName;
    QHash<QString, LocalDataProblem> m_problems;
    QHash<QString, QString> m_signInAgainUserIds;
    // Name to client, in insertion order; the clients are children of this.
    std::vector<std::pair<QString, matrix::MatrixClient *>> m_clients;
    // Work left running in the background checks this before touching the manager.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
