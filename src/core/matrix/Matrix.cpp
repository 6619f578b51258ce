#include "Matrix.h"

#include "Clock.h"
#include "DeviceName.h"
#include "KeychainSecureStorage.h"
#include "MatrixClientsBaseDataManager.h"
#include "MatrixDatabase.h"
#include "MatrixStore.h"
#include "PrivateFiles.h"
#include "SecureStorageException.h"
#include "SignalAwaiter.h"
#include "StartupMarks.h"
#include "TimeLimit.h"
#include "secrets/AccountSecrets.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent>

#include <stdexcept>

namespace quelt {

// The accounts manager traces every step of opening and switching accounts.
Q_LOGGING_CATEGORY(lcAccounts, "quelt.accounts")

using matrix::MatrixClient;
using matrix::MatrixException;
using matrix::MatrixStore;

namespace {

// Learns which media paths the homeserver offers as soon as an account's
// session runs, so addresses made without asking (pictures, downloads) use
// them from the start instead of guessing authenticated media.
QCoro::Task<> learnMediaPaths(QPointer<MatrixClient> client)
{
    if (!client || !client->isLoggedIn())
        co_return;
    try {
        co_await client->mediaEndpoints();
    } catch (const std::exception &e) {
        // Asked again the first time media is needed.
        qCInfo(lcAccounts) << "the homeserver's media paths are not known yet:" << e.what();
    }
}

// The pickle key of an account's end-to-end encryption state: random, made
// on first use and kept in the secure store beside the database password.
QCoro::Task<QByteArray> pickleKeyFrom(std::shared_ptr<ISecureStorage> storage, QString clientName)
{
    if (!storage)
        throw std::runtime_error("no secure store");
    const QString key = MatrixDatabase::pickleKeyName(clientName);
    const std::optional<QString> stored = co_await storage->read(key);
    if (stored && !stored->isEmpty())
        co_return stored->toUtf8();
    const QString made = MatrixDatabase::generatePassword();
    co_await storage->write(key, made);
    co_return made.toUtf8();
}


const QStringList kLoginTypes{QStringLiteral("m.login.password"), QStringLiteral("m.login.oauth2"),
                              QStringLiteral("m.login.sso"), QStringLiteral("m.login.email.identity")};

// "H:MM:SS.ffffff"
QString elapsedText(std::chrono::milliseconds elapsed)
{
    const qint64 micros = elapsed.count() * 1000;
    const qint64 seconds = micros / 1'000'000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros % 1'000'000, 6, 10, QLatin1Char('0'));
}

QString errorText(const std::exception &e)
{
    if (const auto *matrixError = dynamic_cast<const MatrixException *>(&e))
        return matrixError->toString();
    return QString::fromUtf8(e.what());
}

QCoro::Task<> nothingToPrepare() { co_return; }

// Whether a database file is there to be kept: an empty main file without a
// log holds nothing.
bool databaseExists(const QString &path)
{
    const QFileInfo main(path);
    const QFileInfo log(path + QStringLiteral("-wal"));
    return (main.exists() && main.size() > 0) || (log.exists() && log.size() > 0);
}

Matrix::LocalDataProblem problemOf(const matrix::StoreException &e)
{
    switch (e.kind()) {
    case matrix::StoreException::Kind::WrongKey:
        return Matrix::LocalDataProblem::KeyOrDamaged;
    case matrix::StoreException::Kind::Damaged:
        return Matrix::LocalDataProblem::Damaged;
    default:
        return Matrix::LocalDataProblem::Unreadable;
    }
}

QString problemText(Matrix::LocalDataProblem problem)
{
    switch (problem) {
    case Matrix::LocalDataProblem::KeyMissing:
        return QStringLiteral("its password is missing from the secure store");
    case Matrix::LocalDataProblem::Damaged:
        return QStringLiteral("the file is damaged");
    case Matrix::LocalDataProblem::KeyOrDamaged:
        return QStringLiteral("the stored password does not open it, or its first page is damaged");
    case Matrix::LocalDataProblem::Unreadable:
        return QStringLiteral("it cannot be read");
    case Matrix::LocalDataProblem::None:
        break;
    }
    return QString();
}

struct StoreAttempt {
    std::shared_ptr<MatrixStore> store;
    std::optional<Matrix::LocalDataProblem> problem;
    bool withoutSchema = false;
    QString error;
};

// Key derivation and a possible conversion take a while: run off the UI thread.
StoreAttempt attemptOpen(const QString &path, const QString &password, bool convertPlain, bool expectSchema)
{
    StoreAttempt attempt;
    MatrixStore::OpenOptions options;
    options.expectSchema = expectSchema;
    try {
        if (convertPlain && MatrixDatabase::isPlainDatabase(path))
            MatrixDatabase::encryptPlainDatabase(path, password);
        attempt.store = std::shared_ptr<MatrixStore>(MatrixStore::open(path, password, options));
    } catch (const matrix::StoreException &e) {
        attempt.problem = problemOf(e);
        attempt.withoutSchema = e.kind() == matrix::StoreException::Kind::Damaged && e.withoutSchema();
        attempt.error = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        attempt.problem = Matrix::LocalDataProblem::Unreadable;
        attempt.error = QString::fromUtf8(e.what());
    }
    return attempt;
}

} // namespace

Matrix &Matrix::instance()
{
    // Never destroyed: clients and their databases live as long as the process.
    static Matrix *matrix = new Matrix(MatrixOptions{});
    return *matrix;
}

Matrix::Matrix(MatrixOptions options, QObject *parent)
    : QObject(parent),
      m_secureStorage(options.secureStorage ? std::move(options.secureStorage) : std::make_shared<KeychainSecureStorage>()),
      m_transport(options.transport ? std::move(options.transport) : std::make_shared<matrix::QtHttpTransport>()),
      m_clock(options.clock ? *options.clock : Clock::system()),
      m_databasesDirectory(!options.databasesDirectory.isEmpty()
                               ? options.databasesDirectory
                               : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                     QStringLiteral("/databases")),
      m_applicationVersion(!options.applicationVersion.isEmpty() ? options.applicationVersion
                                                                 : QCoreApplication::applicationVersion()),
      m_clientConfig(std::move(options.clientConfig)), m_webRTCManager(options.webRTCManager),
      m_baseData(options.baseDataManager ? *options.baseDataManager : MatrixClientsBaseDataManager::instance())
{
    // Whatever still waits in the databases' logs goes into their main files
    // while the program closes normally.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Matrix::checkpointDatabases);
}

Matrix::~Matrix()
{
    *m_alive = false;
    for (auto &[name, client] : m_clients)
        client->dispose();
}

// --- Reading the state ---

MatrixClient *Matrix::client() const
{
    if (m_temporaryClientName)
        if (auto *added = clientByName(*m_temporaryClientName))
            return added;
    if (auto *active = clientByName(m_activeClientName))
        return active;
    if (auto *first = clientByName(MatrixDatabase::defaultClientName))
        return first;
    // Only between removing a signed-out account and selecting the next.
    if (!m_clients.empty())
        return m_clients.front().second;
    throw std::logic_error("the accounts are not open yet");
}

QStringList Matrix::clientNames() const
{
    QStringList names;
    for (const auto &entry : m_clients)
        names << entry.first;
    return names;
}

MatrixClient *Matrix::clientByName(const QString &name) const
{
    for (const auto &[held, client] : m_clients)
        if (held == name)
            return client;
    return nullptr;
}

QList<MatrixClient *> Matrix::loggedInClients() const
{
    QList<MatrixClient *> out;
    for (const auto &entry : m_clients)
        if (entry.second->isLoggedIn())
            out << entry.second;
    return out;
}

MatrixClient::LoginState Matrix::loginState() const
{
    if (m_clients.empty())
        return MatrixClient::LoginState::LoggedOut;
    return client()->loginState();
}

bool Matrix::isDirectChat(const MatrixClient &client, const QString &roomId) const
{
    // The client reads "m.direct" and direct invitations from its stored
    // account data whether or not it syncs.
    return !client.directChatPartner(roomId).isEmpty();
}

QString Matrix::databasePath(const QString &clientName) const
{
    return QDir(m_databasesDirectory).filePath(MatrixDatabase::fileName(clientName));
}

Matrix::LocalDataProblem Matrix::localDataProblem(const QString &clientName) const
{
    return m_problems.value(clientName, LocalDataProblem::None);
}

QStringList Matrix::accountsToSignInAgain() const
{
    QStringList names;
    for (const auto &entry : m_clients)
        if (m_problems.contains(entry.first))
            names << entry.first;
    return names;
}

void Matrix::checkpointDatabases()
{
    for (const auto &entry : m_clients)
        entry.second->checkpointStore();
}

QString Matrix::setAside(const QString &path) const
{
    const QFileInfo info(path);
    const QString stamp = m_clock.now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside;
    for (int n = 1;; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        aside = info.dir().filePath(info.completeBaseName() + QStringLiteral("-unopened-") + stamp + suffix +
                                    QStringLiteral(".db"));
        if (!QFileInfo::exists(aside) && !QFileInfo::exists(aside + QStringLiteral("-wal")))
            break;
    }
    // The log and index first: a main file never sits beside a log that is
    // not its own.
    for (const char *companion : {"-wal", "-shm", "-journal"}) {
        const QLatin1String suffix(companion);
        if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix))
            throw std::runtime_error("cannot set the unopened database aside");
    }
    if (QFileInfo::exists(path) && !QFile::rename(path, aside))
        throw std::runtime_error("cannot set the unopened database aside");
    return aside;
}

QCoro::Task<> Matrix::prepareSignIn(QString name)
{
    QPointer<MatrixClient> current(clientByName(name));
    if (!current || !m_problems.contains(name) || current->hasStore())
        co_return;
    const QString path = databasePath(name);
    const QString aside = setAside(path);
    qCWarning(lcAccounts).noquote() << QStringLiteral("Unopened local data of ") + name
        + QStringLiteral(" set aside as ") + QFileInfo(aside).fileName();
    // A stored password is kept: it may still open the file set aside.
    const QString key = MatrixDatabase::passwordKey(name);
    std::optional<QString> password = co_await m_secureStorage->read(key);
    if (!password || password->isEmpty()) {
        password = MatrixDatabase::generatePassword();
        co_await m_secureStorage->write(key, *password);
    }
    auto opening = QtConcurrent::run(attemptOpen, path, *password, false, false);
    StoreAttempt attempt = co_await opening;
    if (attempt.problem) {
        qCWarning(lcAccounts).noquote() << QStringLiteral("Init client database error. Client: ") + name
            + QLatin1Char(':') << attempt.error;
        throw std::runtime_error(attempt.error.toStdString());
    }
    if (!current || !current->adoptStore(std::move(attempt.store)))
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the account changed while it was prepared"));
    m_problems.remove(name);
    m_signInAgainUserIds.remove(name);
    emit localDataProblemsChanged();
}

QString Matrix::describe(const MatrixClient *client)
{
    if (!client)
        return QStringLiteral("null");
    auto orNull = [](const QString &text) { return text.isEmpty() ? QStringLiteral("null") : text; };
    return QStringLiteral("[ID: %1, Name: %2, LoginState: %3, UserId: %4, IsLogged: %5]")
        .arg(QString::number(quintptr(client), 16), client->clientName(),
             client->isLoggedIn() ? QStringLiteral("loggedIn") : QStringLiteral("loggedOut"), orNull(client->userId()),
             client->isLoggedIn() ? QStringLiteral("true") : QStringLiteral("false"));
}

void Matrix::insertClient(const QString &name, MatrixClient *client)
{
    m_clients.emplace_back(name, client);
    connect(client, &MatrixClient::loginStateChanged, this, [this, client](MatrixClient::LoginState state) {
        if (state == MatrixClient::LoginState::LoggedIn && !client->userId().isEmpty())
            rememberUserId(client->clientName(), client->userId());
    });
    // A sign-in during this run (a new account, a session that ended and
    // was started again) makes a client usable that start-up could not hand
    // to the call manager: it goes there the moment its token exists.
    connect(client, &MatrixClient::loginStateChanged, this, [this, client](MatrixClient::LoginState state) {
        if (!m_webRTCManager || m_clients.empty() || this->client() != client)
            return;
        // An account still being added is handed once its addition ends.
        if (m_temporaryClientName && client->clientName() == *m_temporaryClientName)
            return;
        if (state == MatrixClient::LoginState::LoggedIn) {
            if (client == m_callClient)
                return;
            qCInfo(lcAccounts).noquote() << QStringLiteral("Calls follow the signed-in client ") + client->clientName();
            handToCallManager(client);
        } else {
            // The ended session's calls cannot go on; a later sign-in starts
            // them afresh.
            m_callClient = nullptr;
            m_webRTCManager->setClient(nullptr);
        }
    });
}

MatrixClient *Matrix::takeClient(const QString &name)
{
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->first == name) {
            MatrixClient *client = it->second;
            m_clients.erase(it);
            if (client == m_callClient)
                m_callClient = nullptr;
            m_signInAgainUserIds.remove(name);
            if (m_problems.remove(name))
                emit localDataProblemsChanged();
            return client;
        }
    }
    return nullptr;
}

void Matrix::handToCallManager(MatrixClient *client)
{
    // The manager is told once per client: a session that signs in again
    // keeps the calls' client it already has.
    if (m_webRTCManager && client && client != m_callClient) {
        m_callClient = client;
        m_webRTCManager->setClient(client);
    }
}

void Matrix::rememberUserId(QString name, QString userId)
{
    // Read first: a start with a stored session signs in again each time,
    // and the keychain is written only when the account changed.
    auto run = [](std::shared_ptr<ISecureStorage> storage, QString key, QString userId) -> QCoro::Task<> {
        try {
            if (co_await storage->read(key) != std::optional<QString>(userId))
                co_await storage->write(key, userId);
        } catch (const std::exception &e) {
            qCWarning(lcAccounts).noquote() << QStringLiteral("Secure store update of ") + key
                + QStringLiteral(" failed") + QLatin1Char(':') << QString::fromUtf8(e.what());
        }
    };
    run(m_secureStorage, MatrixDatabase::userIdKey(name), std::move(userId));
}

QCoro::Task<> Matrix::learnSignInAgainUserId(QString name)
{
    auto alive = m_alive;
    std::optional<QString> userId;
    try {
        userId = co_await m_secureStorage->read(MatrixDatabase::userIdKey(name));
    } catch (const std::exception &e) {
        qCWarning(lcAccounts).noquote() << QStringLiteral("The user id of ") + name
            + QStringLiteral(" could not be read") + QLatin1Char(':') << QString::fromUtf8(e.what());
    }
    if (!*alive || !userId || userId->isEmpty() || !m_problems.contains(name))
        co_return;
    m_signInAgainUserIds.insert(name, *userId);
    emit localDataProblemsChanged();
}

void Matrix::storeInBackground(QString key, std::optional<QString> value)
{
    auto run = [](std::shared_ptr<ISecureStorage> storage, QString key, std::optional<QString> value) -> QCoro::Task<> {
        try {
            if (value)
                co_await storage->write(key, *value);
            else
                co_await storage->remove(key);
        } catch (const std::exception &e) {
            qCWarning(lcAccounts).noquote() << QStringLiteral("Secure store update of ") + key
                + QStringLiteral(" failed") + QLatin1Char(':') << QString::fromUtf8(e.what());
        }
    };
    run(m_secureStorage, std::move(key), std::move(value));
}

// --- Start-up ---

QCoro::Task<> Matrix::init(bool background)
{
    if (m_initStarted) {
        if (!m_initFinished) {
            co_await SignalAwaiter(this, &Matrix::initFinished, std::chrono::milliseconds(-1));
        }
        if (m_initError)
            std::rethrow_exception(m_initError);
        co_return;
    }
    m_initStarted = true;
    try {
        co_await runInit(background);
    } catch (...) {
        m_initError = std::current_exception();
    }
    m_initFinished = true;
    emit initFinished();
    if (m_initError)
        std::rethrow_exception(m_initError);
}

QCoro::Task<> Matrix::runInit(bool background)
{
    const auto started = m_clock.monotonic();
    qCInfo(lcAccounts).noquote() << QStringLiteral("init() start. Background: ")
        + (background ? QStringLiteral("true") : QStringLiteral("false"));
    // The program's data folder and its databases folder: owner only.
    const QString dataFolder = QFileInfo(m_databasesDirectory).absolutePath();
    if (dataFolder == QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        PrivateFiles::makeDirectory(dataFolder);
    // Without its databases folder no account can open: that is a failed
    // start, not one unopened account.
    if (!PrivateFiles::makeDirectory(m_databasesDirectory))
        throw std::runtime_error("cannot create the databases folder");

    matrix::markStartup("accounts-init");
    const std::optional<QString> storedActive = co_await m_secureStorage->read(activeInstanceKey);
    matrix::markStartup("accounts-read");
    QString activeName = MatrixDatabase::defaultClientName;
    if (storedActive && !storedActive->isEmpty()) {
        if (MatrixDatabase::isValidClientName(*storedActive))
            activeName = *storedActive;
        else
            qCWarning(lcAccounts).noquote() << QStringLiteral("Stored active client name refused");
    }
    m_activeClientName = activeName;
    MatrixClient *active = co_await createClient(activeName);
    insertClient(activeName, active);
    qCInfo(lcAccounts).noquote() << QStringLiteral("Create active client: ") + activeName + QStringLiteral(" success");

    const std::optional<QString> storedList = co_await m_secureStorage->read(instancesKey);
    qCInfo(lcAccounts).noquote() << QStringLiteral("Other clients: ") + storedList.value_or(QStringLiteral("null"));
    if (storedList && !storedList->trimmed().isEmpty()) {
        for (const QString &item : storedList->split(QLatin1Char(','))) {
            const QString name = item.trimmed();
            if (name.isEmpty() || clientByName(name) || name == activeName)
                continue;
            if (!MatrixDatabase::isValidClientName(name)) {
                qCWarning(lcAccounts).noquote() << QStringLiteral("Stored client name refused");
                continue;
            }
            // One account that cannot be made must not keep the others from
            // starting; a failing secure store concerns them all.
            MatrixClient *other = nullptr;
            try {
                other = co_await createClient(name);
            } catch (const SecureStorageException &) {
                throw;
            } catch (const std::exception &e) {
                qCWarning(lcAccounts).noquote() << QStringLiteral("Create client error: ") + name + QLatin1Char(':')
                    << QString::fromUtf8(e.what());
                continue;
            }
            insertClient(name, other);
            qCInfo(lcAccounts).noquote() << QStringLiteral("Client: ") + describe(other) + QStringLiteral(" created");
        }
    }

    if (background) {
        const auto clients = m_clients;
        for (const auto &entry : clients)
            co_await initClientBaseData(entry.second);
        if (active->isLoggedIn())
            handToCallManager(active);
        emit otherClientsStarted();
    } else {
        bool started = true;
        try {
            co_await initClient(active);
        } catch (const std::exception &) {
            started = false;
        }
        if (!started || !active->isLoggedIn()) {
            co_await initOther(true);
            emit otherClientsStarted();
        } else {
            handToCallManager(active);
            startOthersInBackground();
        }
    }

    cleanTemporary();
    qCInfo(lcAccounts).noquote() << QStringLiteral("init() complete in ") + elapsedText(m_clock.monotonic() - started);
}

QCoro::Task<bool> Matrix::hadSession(QString name)
{
    const std::optional<QString> pickleKey = co_await m_secureStorage->read(MatrixDatabase::pickleKeyName(name));
    co_return pickleKey && !pickleKey->isEmpty();
}

QCoro::Task<Matrix::OpenedDatabase> Matrix::openDatabase(QString name)
{
    const QString path = databasePath(name);
    const QString key = MatrixDatabase::passwordKey(name);
    std::optional<QString> password = co_await m_secureStorage->read(key);
    if (!password || password->isEmpty()) {
        // An unencrypted file of an earlier installation gets its first password.
        if (databaseExists(path) && !MatrixDatabase::isPlainDatabase(path))
            co_return OpenedDatabase{nullptr, LocalDataProblem::KeyMissing,
                                     QStringLiteral("no database password is stored")};
        password = MatrixDatabase::generatePassword();
        co_await m_secureStorage->write(key, *password);
    }
    auto opening = QtConcurrent::run(attemptOpen, path, *password, true, true);
    StoreAttempt attempt = co_await opening;
    matrix::markStartup("store-opened");
    // An existing file without any schema: lost content when the account
    // had a session here; otherwise an account that never got further than
    // its first start, which goes on as new.
    if (attempt.withoutSchema) {
        const bool signedInBefore = co_await hadSession(name);
        if (!signedInBefore) {
            auto reopening = QtConcurrent::run(attemptOpen, path, *password, false, false);
            attempt = co_await reopening;
        }
    }
    if (attempt.problem)
        co_return OpenedDatabase{nullptr, *attempt.problem, attempt.error};
    co_return OpenedDatabase{std::move(attempt.store), LocalDataProblem::None, QString()};
}

QCoro::Task<MatrixClient *> Matrix::createClient(QString name)
{
    const QString path = databasePath(name);
    qCInfo(lcAccounts).noquote() << QStringLiteral("Init client database. ClientName: ") + name
        + QStringLiteral(",  DBName: ") + QFileInfo(path).completeBaseName();
    OpenedDatabase opened;
    try {
        opened = co_await openDatabase(name);
    } catch (const std::exception &e) {
        // The secure store failed: nothing was opened, created or changed.
        qCWarning(lcAccounts).noquote() << QStringLiteral("Init client database error. Client: ") + name
            + QLatin1Char(':') << QString::fromUtf8(e.what());
        throw;
    }
    std::shared_ptr<MatrixStore> store = std::move(opened.store);
    if (opened.problem != LocalDataProblem::None) {
        // The account stays, signed out, and its files stay exactly as they
        // are: a password that comes back or a repair can still open them.
        qCWarning(lcAccounts).noquote() << QStringLiteral("Init client database error. Client: ") + name
            + QLatin1Char(':') << opened.error;
        qCWarning(lcAccounts).noquote() << QStringLiteral("Local data of ") + name
            + QStringLiteral(" cannot be opened: ") + problemText(opened.problem)
            + QStringLiteral(". Its files are kept; the account has to sign in again.");
        m_problems.insert(name, opened.problem);
        emit localDataProblemsChanged();
        co_await learnSignInAgainUserId(name);
    }
    matrix::MatrixClientConfig config = m_clientConfig;
    config.clientName = name;
    if (!config.pickleKey) {
        std::weak_ptr<ISecureStorage> storage = m_secureStorage;
        config.pickleKey = [storage](QString clientName) { return pickleKeyFrom(storage.lock(), clientName); };
    }
    config.supportedLoginTypes = kLoginTypes;
    // Unopened data is set aside only once a sign-in has been accepted.
    config.beforeSessionStored = [matrix = QPointer<Matrix>(this)](QString clientName) {
        return matrix ? matrix->prepareSignIn(std::move(clientName)) : nothingToPrepare();
    };
    auto *client = new MatrixClient(std::move(config), *m_transport, m_clock, std::move(store), this);
    // The account's secrets follow its encryption from the start: our
    // cross-signing rule decides which own devices are verified, and a key
    // backup opened on an earlier run keeps receiving new room keys.
    matrix::AccountSecrets::of(*client);
    co_return client;
}

void Matrix::noteUnloadable(MatrixClient *client, const matrix::StoreException &error)
{
    if (!client)
        return;
    const QString name = client->clientName();
    qCWarning(lcAccounts).noquote() << QStringLiteral("Local data of ") + name
        + QStringLiteral(" opened but does not load: ") + QString::fromUtf8(error.what())
        + QStringLiteral(". Its files are kept; the account has to sign in again.");
    // Whatever the reader reported, a file whose first page opened and whose
    // later pages do not read is a damaged one.
    m_problems.insert(name, LocalDataProblem::Damaged);
    emit localDataProblemsChanged();
    learnSignInAgainUserId(name);
}

QCoro::Task<> Matrix::initClient(MatrixClient *client)
{
    QPointer<MatrixClient> guarded(client);
    auto alive = m_alive;
    try {
        co_await client->init(true);
        qCInfo(lcAccounts).noquote() << QStringLiteral("InitClient: ") + describe(client) + QStringLiteral(" success");
        learnMediaPaths(QPointer<MatrixClient>(client));
    } catch (const matrix::StoreException &e) {
        if (*alive)
            noteUnloadable(guarded, e);
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcAccounts).noquote() << QStringLiteral("InitClient ") + describe(client) + QLatin1Char(':')
            << errorText(e);
        throw;
    }
}

QCoro::Task<> Matrix::initOther(bool selectFirstLogged)
{
    std::vector<std::pair<QString, QPointer<MatrixClient>>> others;
    for (const auto &[name, client] : m_clients)
        if (name != m_activeClientName)
            others.emplace_back(name, client);
    auto alive = m_alive;
    for (const auto &[name, client] : others) {
        if (!*alive)
            co_return;
        if (!client)
            continue;
        bool logged = false;
        try {
            co_await initClient(client);
            logged = client && client->isLoggedIn();
        } catch (const std::exception &e) {
            qCDebug(lcAccounts) << "Init other client error:" << errorText(e);
        }
        if (!*alive)
            co_return;
        if (logged && selectFirstLogged) {
            selectClient(name);
            selectFirstLogged = false;
        }
    }
    if (selectFirstLogged && !others.empty()) {
        // Nobody is signed in: an account whose data could not be opened is
        // shown first, so that its user learns to sign in again.
        if (m_problems.contains(m_activeClientName))
            co_return;
        QString next = others.front().first;
        for (const auto &entry : others)
            if (m_problems.contains(entry.first)) {
                next = entry.first;
                break;
            }
        selectClient(next);
    }
}

QCoro::Task<> Matrix::startOthersInBackground()
{
    auto alive = m_alive;
    co_await initOther(false);
    if (*alive)
        emit otherClientsStarted();
}

QCoro::Task<> Matrix::initClientBaseData(MatrixClient *client)
{
    QPointer<MatrixClient> guarded(client);
    auto alive = m_alive;
    try {
        // Loads the stored session and data without starting the sync loop.
        co_await client->init(false);
        qCInfo(lcAccounts).noquote() << QStringLiteral("Init Background Client: ") + describe(client)
            + QStringLiteral(" success");
    } catch (const matrix::StoreException &e) {
        if (*alive)
            noteUnloadable(guarded, e);
    } catch (const std::exception &e) {
        qCWarning(lcAccounts).noquote() << QStringLiteral("Init Background Client ") + describe(client)
            + QLatin1Char(':') << errorText(e);
    }
    m_baseData.addClientData(client);
}

QCoro::Task<> Matrix::cleanTemporary()
{
    auto alive = m_alive;
    try {
        const std::optional<QString> name = co_await m_secureStorage->read(temporaryInstanceKey);
        if (!*alive)
            co_return;
        qCInfo(lcAccounts).noquote() << QStringLiteral("(cleanTemporary) Name: ")
            + name.value_or(QStringLiteral("null"));
        // A name that is held is a signed-in account: an addition whose
        // completion was interrupted after it joined the list. Its data stays.
        if (name && !name->isEmpty() && !clientByName(*name) && MatrixDatabase::isValidClientName(*name)) {
            co_await removeAccountData(*name);
            if (!*alive)
                co_return;
            qCInfo(lcAccounts).noquote() << QStringLiteral("(cleanTemporary) cleaned");
        }
    } catch (const std::exception &e) {
        if (!*alive)
            co_return;
        qCWarning(lcAccounts).noquote() << QStringLiteral("(cleanTemporary)") + QLatin1Char(':')
            << QString::fromUtf8(e.what());
    }
    // An addition started meanwhile owns the key now.
    if (!m_temporaryClientName) {
        try {
            co_await m_secureStorage->remove(temporaryInstanceKey);
        } catch (const std::exception &e) {
            qCWarning(lcAccounts).noquote() << QStringLiteral("(cleanTemporary)") + QLatin1Char(':')
                << QString::fromUtf8(e.what());
        }
    }
    if (*alive)
        emit temporaryCleanupFinished();
}

// --- Sign-in ---

QCoro::Task<LoginModels> Matrix::login(QString userName, QString password, QString serverUrl)
{
    const QString text = serverUrl.trimmed();
    QUrl url(text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a homeserver address"));
    QPointer<MatrixClient> client(this->client());
    co_await client->checkHomeserver(url);
    if (!client)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the account was closed"));
    const QString deviceName = initialDeviceDisplayName(m_applicationVersion);
    const matrix::LoginResponse response = co_await client->loginWithPassword(userName, password, deviceName);
    co_return LoginModels{response.userId};
}

QCoro::Task<> Matrix::changePassword(QString oldPassword, QString newPassword)
{
    co_await client()->changePassword(newPassword, oldPassword);
}

// --- Account operations ---

void Matrix::selectClient(const QString &name)
{
    qCInfo(lcAccounts).noquote() << QStringLiteral("Select client: ") + name;
    if (!clientByName(name)) {
        qCInfo(lcAccounts).noquote() << QStringLiteral("Select client: ") + name + QStringLiteral(" not found");
        return;
    }
    m_activeClientName = name;
    storeInBackground(activeInstanceKey, name);
    handToCallManager(client());
    qCInfo(lcAccounts).noquote() << QStringLiteral("Select client. Active client: ") + name;
    emit currentClientChanged();
}

QCoro::Task<> Matrix::addClient()
{
    // One addition at a time: an unfinished one is abandoned first.
    if (m_temporaryClientName)
        co_await cancelAddClient();
    const QString name = MatrixDatabase::generateClientName(int(m_clients.size()), m_clock.now().toMSecsSinceEpoch());
    // Written before anything else exists, so an addition interrupted at any
    // later point is cleaned away at the next start.
    co_await m_secureStorage->write(temporaryInstanceKey, name);
    m_temporaryClientName = name;
    MatrixClient *added = nullptr;
    try {
        added = co_await createClient(name);
    } catch (...) {
        m_temporaryClientName.reset();
        throw;
    }
    insertClient(name, added);
    emit currentClientChanged();
    co_await added->init(true);
}

QCoro::Task<> Matrix::updateTemporaryClient()
{
    if (!m_temporaryClientName || m_clients.empty() || client()->clientName() != *m_temporaryClientName)
        co_return;
    const QString name = *m_temporaryClientName;
    MatrixClient *added = client();
    m_activeClientName = name;
    // Cleared first: the list leaves out an addition still in progress.
    m_temporaryClientName.reset();
    try {
        co_await writeClientsList();
        co_await m_secureStorage->write(activeInstanceKey, name);
        co_await m_secureStorage->remove(temporaryInstanceKey);
    } catch (const std::exception &e) {
        qCWarning(lcAccounts).noquote() << QStringLiteral("(updateTemporaryClient) error") + QLatin1Char(':')
            << QString::fromUtf8(e.what());
    }
    handToCallManager(added);
    emit currentClientChanged();
}

QCoro::Task<> Matrix::cancelAddClient()
{
    if (!m_temporaryClientName)
        co_return;
    const QString name = *m_temporaryClientName;
    m_temporaryClientName.reset();
    // The abandoned client goes entirely: kept, it would join the stored list
    // with the next sign-out and come back at every start.
    MatrixClient *added = takeClient(name);
    emit currentClientChanged();
    try {
        co_await m_secureStorage->remove(temporaryInstanceKey);
    } catch (const std::exception &e) {
        qCDebug(lcAccounts) << "cancelAddClient:" << e.what();
        qCWarning(lcAccounts).noquote() << QStringLiteral("(cancelAddClient) error") + QLatin1Char(':')
            << QString::fromUtf8(e.what());
    }
    if (added)
        co_await destroyClient(added);
    else
        co_await removeAccountData(name);
}

QCoro::Task<> Matrix::logout()
{
    MatrixClient *current = client();
    const QString name = current->clientName();
    std::exception_ptr failure;
    try {
        co_await current->logout();
    } catch (...) {
        failure = std::current_exception();
    }
    m_baseData.removeClientData(name);
    if (m_clients.size() > 1 && takeClient(name)) {
        qCInfo(lcAccounts).noquote() << QStringLiteral("(logout) removed client: ") + name;
        if (m_temporaryClientName == name) {
            m_temporaryClientName.reset();
            storeInBackground(temporaryInstanceKey, std::nullopt);
        }
        try {
            co_await writeClientsList();
        } catch (const std::exception &e) {
            qCWarning(lcAccounts).noquote() << QStringLiteral("(logout) clients list not written") + QLatin1Char(':')
                << QString::fromUtf8(e.what());
        }
        // A stored active name without its account would bring back an empty
        // account of that name at every start; the account flows may still
        // choose another one afterwards.
        if (name == m_activeClientName && !m_clients.empty())
            selectClient(m_clients.front().first);
        else
            emit currentClientChanged();
        co_await destroyClient(current);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> Matrix::writeClientsList()
{
    qCInfo(lcAccounts).noquote() << QStringLiteral("(writeClientsList)");
    QStringList names;
    for (const auto &entry : m_clients)
        if (entry.first != m_temporaryClientName)
            names << entry.first;
    if (names.isEmpty()) {
        qCInfo(lcAccounts).noquote() << QStringLiteral("(writeClientsList) no clients");
        co_await m_secureStorage->remove(instancesKey);
        co_return;
    }
    const QString list = names.join(QLatin1Char(','));
    qCInfo(lcAccounts).noquote() << QStringLiteral("(writeClientsList) new clients names: ") + list;
    co_await m_secureStorage->write(instancesKey, list);
}

QCoro::Task<> Matrix::destroyClient(MatrixClient *client)
{
    const QString name = client->clientName();
    client->dispose();
    // Later, from the event loop: whoever is still on the stack with the
    // client finishes first. The database closes with the client.
    TimeLimitSignal gone;
    connect(client, &QObject::destroyed, &gone, &TimeLimitSignal::settled, Qt::QueuedConnection);
    client->deleteLater();
    auto alive = m_alive;
    co_await SignalAwaiter(&gone, &TimeLimitSignal::settled, std::chrono::milliseconds(10'000));
    if (*alive)
        co_await removeAccountData(name);
}

QCoro::Task<> Matrix::removeAccountData(QString name)
{
    if (!MatrixDatabase::removeFiles(databasePath(name)))
        qCWarning(lcAccounts).noquote() << QStringLiteral("Database files of ") + name + QStringLiteral(" not removed");
    try {
        co_await m_secureStorage->remove(MatrixDatabase::passwordKey(name));
        co_await m_secureStorage->remove(MatrixDatabase::pickleKeyName(name));
        co_await m_secureStorage->remove(MatrixDatabase::userIdKey(name));
    } catch (const std::exception &e) {
        qCWarning(lcAccounts).noquote() << QStringLiteral("Database password of ") + name
            + QStringLiteral(" not removed") + QLatin1Char(':') << QString::fromUtf8(e.what());
    }
}

} // namespace quelt
