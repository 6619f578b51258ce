#include "InitializationRepository.h"

#include "AppLifecycleManager.h"
#include "AppSettingsRepository.h"
#include "AuthManager.h"
#include "BlockedUsersManager.h"
#include "ChatSendingManager.h"
#include "CheckEverRepository.h"
#include "ClientOutgoingRooms.h"
#include "Clock.h"
#include "DiContainer.h"
#include "DraftMessageRepository.h"
#include "HttpTransport.h"
#include "ISecureStorage.h"
#include "IUrlOpener.h"
#include "InfoProvider.h"
#include "KeychainSecureStorage.h"
#include "Logger.h"
#include "Matrix.h"
#include "MatrixAttachmentSource.h"
#include "MatrixHomeserverSession.h"
#include "MediaManager.h"
#include "MediaStorage.h"
#include "RecentServersManager.h"
#include "SafeFileOpener.h"
#include "SecureBootstrapLocalStorage.h"
#include "StartupMarks.h"
#include "ServiceErrorHandler.h"
#include "TimeLimit.h"
#include "UuidGenerator.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace quelt {

namespace {

// The blockchain-extension probe keeps the session object it asks; both live
// as long as the probe repository.
class OwnedCheckEverRepository final : public ICheckEverRepository {
public:
    OwnedCheckEverRepository(Matrix &matrix, std::shared_ptr<ISecureStorage> storage,
                             std::shared_ptr<matrix::IHttpTransport> transport, Clock &clock)
        : m_session(matrix), m_transport(std::move(transport)),
          m_repository(m_session, std::move(storage), *m_transport, clock)
    {
    }
    QCoro::Task<bool> checkHomeServerEverEnabled() override { return m_repository.checkHomeServerEverEnabled(); }
    QCoro::Task<bool> checkServerEverEnabled(QString server) override
    {
        return m_repository.checkServerEverEnabled(std::move(server));
    }

private:
    MatrixHomeserverSession m_session;
    std::shared_ptr<matrix::IHttpTransport> m_transport;
    CheckEverRepository m_repository;
};

// Stands in for the window's pickers where there is no window: every pick
// gives nothing.
class NoMediaPicker final : public IMediaPicker {
public:
    QCoro::Task<QStringList> pickImages(bool) override { co_return QStringList(); }
    QCoro::Task<QStringList> pickFiles(bool) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> capturePhoto() override { co_return std::nullopt; }
};

} // namespace

QString InitializationRepository::defaultPhotosDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("photos"));
}

InitializationRepository::InitializationRepository(DiContainer &container, Matrix &matrix, Options options)
    : m_errorHandler(std::make_unique<ServiceErrorHandler>()), m_container(container), m_matrix(matrix),
      m_options(std::move(options)), m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    m_container.clear();
}

InitializationRepository::~InitializationRepository() { *m_alive = false; }

QCoro::Task<> InitializationRepository::initMatrix() { co_await m_matrix.init(false); }

void InitializationRepository::apply(const Registration &registration)
{
    registration.apply(m_container);
    m_log << registration.name;
}

QCoro::Task<> InitializationRepository::initCoreDi()
{
    auto secureStorage = m_options.secureStorage ? m_options.secureStorage
                                                 : std::shared_ptr<ISecureStorage>(std::make_shared<KeychainSecureStorage>());
    auto transport = m_options.transport ? m_options.transport
                                         : std::shared_ptr<matrix::IHttpTransport>(std::make_shared<matrix::QtHttpTransport>());
    auto checkEver = std::make_shared<OwnedCheckEverRepository>(m_matrix, secureStorage, transport, m_clock);
    auto authManager = std::make_shared<AuthManager>(
        checkEver, m_matrix,
        [this, alive = m_alive] {
            // The coroutine gets what it needs as parameters: the manager that
            // holds this closure may go before the start finishes.
            return [](InitializationRepository *self, std::shared_ptr<bool> stillAlive) -> QCoro::Task<> {
                if (*stillAlive)
                    co_await self->initWeb3Di();
            }(this, alive);
        },
        m_clock, m_options.questServiceHost);
    // The preferences store is ready once it exists: QSettings loads on demand.
    auto preferences = m_options.preferences ? m_options.preferences : std::make_shared<QSettings>();

    auto infoProvider = std::make_shared<InfoProvider>();
    infoProvider->init();
    // Process-wide services work on whichever client is active at each call.
    Matrix *matrix = &m_matrix;
    auto activeClient = [matrix] { return matrix->client(); };
    const QString mediaCache = !m_options.mediaCacheDirectory.isEmpty()
        ? m_options.mediaCacheDirectory
        : QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("media"));
    auto mediaStorage = std::make_shared<MediaStorage>(
        mediaCache, std::make_shared<MatrixAttachmentSource>(activeClient),
        [matrix] { return matrix->client()->userId(); }, MediaStorage::maxBytesFrom(*preferences));

    // Attachment files handed to other programs are written into the active
    // account's folder of the cache, so its sign-out removes them too.
    // The system's opener of web addresses and files, for every service
    // that hands an address to the desktop (the browser tabs' mail links
    // among them).
    auto systemOpener = std::make_shared<SystemUrlOpener>();
    auto safeFileOpener = std::make_shared<SafeFileOpener>(
        [storage = std::weak_ptr<MediaStorage>(mediaStorage), matrix] {
            const auto alive = storage.lock();
            const auto client = matrix->client();
            const QString userId = client ? client->userId() : QString();
            return alive && !userId.isEmpty() ? alive->openedFilesDirectory(userId) : QString();
        },
        systemOpener);

    auto uuids = std::make_shared<UuidGenerator>();
    auto picker = m_options.mediaPicker ? m_options.mediaPicker : std::shared_ptr<IMediaPicker>(std::make_shared<NoMediaPicker>());
    auto mediaManager = std::make_shared<MediaManager>(
        picker, m_options.photosDirectory.isEmpty() ? defaultPhotosDirectory() : m_options.photosDirectory, uuids);

    // Decrypted attachments of an account never outlive its sign-out.
    QObject::connect(authManager.get(), &AuthManager::accountSignedOut, authManager.get(),
                     [storage = std::weak_ptr<MediaStorage>(mediaStorage)](const QString &userId) {
                         if (auto alive = storage.lock())
                             alive->removeAccount(userId);
                     });
    // Nor does its recovery key: signing in again asks for it.
    QObject::connect(authManager.get(), &AuthManager::accountSignedOut, authManager.get(),
                     [secureStorage](const QString &userId) {
                         SecureBootstrapLocalStorage::removeAccountKey(secureStorage, userId);
                     });
    // So are the account's message drafts; other accounts keep theirs.
    QObject::connect(authManager.get(), &AuthManager::accountSignedOut, authManager.get(),
                     [secureStorage](const QString &userId) {
                         DraftMessageRepository::removeAccountDrafts(secureStorage, userId);
                     });
    // One queue for the whole process; each message is kept in the outbox of
    // the account it was written in and goes out through that account's
    // client. A client that becomes active has its outbox read back.
    auto outgoing = std::make_shared<ClientOutgoingRooms>(activeClient);
    QObject::connect(matrix, &Matrix::currentClientChanged, authManager.get(),
                     [weak = std::weak_ptr<ClientOutgoingRooms>(outgoing)] {
                         if (auto alive = weak.lock())
                             alive->followActiveClient();
                     });
    auto chatSending = std::make_shared<ChatSendingManager>(outgoing, mediaManager, m_clock);

    const std::vector<Registration> registrations{
        Registration::singleton<ICheckEverRepository>(QStringLiteral("ICheckEverRepository"), checkEver),
        Registration::singleton<QSettings>(QStringLiteral("QSettings"), preferences),
        Registration::singleton<IAppSettingsRepository>(QStringLiteral("IAppSettingsRepository"),
                                          std::make_shared<AppSettingsRepository>(preferences)),
        Registration::singleton<ISecureStorage>(QStringLiteral("ISecureStorage"), secureStorage),
        Registration::singleton<AuthManager>(QStringLiteral("AuthManager"), authManager),
        Registration::singleton<UuidGenerator>(QStringLiteral("UuidGenerator"), uuids),
        Registration::singleton<IMediaStorage>(QStringLiteral("IMediaStorage"), mediaStorage),
        Registration::singleton<ISafeFileOpener>(QStringLiteral("ISafeFileOpener"), safeFileOpener),
        Registration::singleton<IUrlOpener>(QStringLiteral("IUrlOpener"), systemOpener),
        Registration::singleton<AppLifecycleManager>(QStringLiteral("AppLifecycleManager"), std::make_shared<AppLifecycleManager>()),
        Registration::singleton<IMediaManager>(QStringLiteral("IMediaManager"), mediaManager),
        Registration::singleton<ChatSendingManager>(QStringLiteral("ChatSendingManager"), chatSending),
        Registration::singleton<IBlockedUsersManager>(QStringLiteral("IBlockedUsersManager"),
                                                      std::make_shared<BlockedUsersManager>(activeClient)),
        // Keeps the secure store it writes to alive as long as itself.
        Registration::singleton<ISecureBootstrapLocalStorage>(
            QStringLiteral("ISecureBootstrapLocalStorage"),
            std::shared_ptr<ISecureBootstrapLocalStorage>(
                new SecureBootstrapLocalStorage(m_matrix, *secureStorage),
                [secureStorage](ISecureBootstrapLocalStorage *storage) { delete storage; })),
        Registration::singleton<InfoProvider>(QStringLiteral("InfoProvider"), infoProvider),
        Registration::singleton<RecentServersManager>(QStringLiteral("RecentServersManager"),
                                                      std::make_shared<RecentServersManager>(preferences)),
    };
    for (const auto &registration : registrations)
        apply(registration);
    co_return;
}

QCoro::Task<> InitializationRepository::initWeb3IfNeeded()
{
    try {
        auto auth = m_container.resolve<AuthManager>();
        if (auth->userState() != AuthorizedStatus::authorized)
            co_return;
        const bool offered = co_await auth->checkHomeServerIsEver();
        matrix::markStartup("extension-probed");
        if (!offered)
            co_return;
        const bool inTime = co_await TimeLimit::run(initWeb3Di(), m_clock, web3StartupLimit);
        if (!inTime)
            throw std::runtime_error("the wallet layer did not start within 15 seconds");
    } catch (...) {
        m_errorHandler->handleError(std::current_exception());
    }
}

QCoro::Task<> InitializationRepository::initWeb3Di()
{
    if (m_web3Initialized || m_web3Initializing || !m_options.web3Start)
        co_return;
    m_web3Initializing = true;
    auto alive = m_alive;
    try {
        auto registrations = co_await m_options.web3Start(m_container);
        if (!*alive)
            co_return;
        // Every registration is checked before the first is made, so that a
        // failure cannot leave half of the wallet services registered.
        for (const auto &registration : registrations) {
            if (registration.taken(m_container))
                throw std::logic_error("already registered: " + registration.name.toStdString());
        }
        for (const auto &registration : registrations)
            apply(registration);
        m_web3Initialized = true;
        m_container.resolve<AuthManager>()->setWeb3Ready(true);
    } catch (...) {
        if (!*alive)
            co_return;
        m_web3Initialized = false;
        if (auto auth = m_container.resolveOrNull<AuthManager>())
            auth->setWeb3Ready(false);
        m_errorHandler->handleError(std::current_exception());
    }
    m_web3Initializing = false;
}

} // namespace quelt
