// The signed-in scope's per-account services as views reach them: made on
// first read for the client active when the scope was entered, disposed with
// the scope, and the process-wide locator behind them.

#include "AccountsFixture.h"
#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "Await.h"
#include "BackgroundController.h"
#include "ChatMuteRepository.h"
#include "Clock.h"
#include "DraftMessageRepository.h"
#include "IPushNotificationsManager.h"
#include "ISecureStorage.h"
#include "ISavedMessagesManager.h"
#include "Matrix.h"
#include "LocalSocketMessenger.h"
#include "MatrixClient.h"
#include "MessageDecryptRepository.h"
#include "ProfileProvider.h"
#include "ReactionsProvider.h"
#include "EmojisProvider.h"
#include "EthereumAccountProvider.h"
#include "EthereumStorage.h"
#include "TronAccountProvider.h"
#include "TronStorage.h"
#include "SignedInServices.h"
#include "IRoomUserModel.h"
#include "UserCallManager.h"
#include "WebRTCManager.h"
#include "AuthManager.h"
#include "EverFakeServer.h"
#include "FakeClock.h"
#include "HttpTransport.h"
#include "ICheckEverRepository.h"
#include "IHomeserverSession.h"
#include "IKestromHelper.h"
#include "ISynapseEverBotsRepository.h"
#include "RecommendationsProvider.h"
#include "SynapseEverRepository.h"

#include <QTest>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

struct AppWide {};

class SignedInServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.seedSession(QStringLiteral("default_client"), AccountsEnvironment::newUser(QStringLiteral("scope")));
        matrix = env.makeMatrix();
        await(matrix->init(false));
        container.registerSingleton<AppWide>(appWide);
        container.registerSingleton<ISecureStorage>(env.storage);
        container.registerSingleton<IAppSettingsRepository>(std::make_shared<AppSettingsRepository>(
            std::make_shared<QSettings>(socketDir.filePath("prefs.ini"), QSettings::IniFormat)));
    }

    // No background host listens here: the controller stays closed.
    std::shared_ptr<SignedInServices> enter()
    {
        auto scope = std::make_shared<SignedInServices>(
            container, matrix->client(), [this]() -> background::BackgroundController & { return controller; });
        resolver.setScope(scope);
        return scope;
    }

    QTemporaryDir socketDir;
    background::LocalSocketMessenger messenger{socketDir.filePath("no-host"), Clock::system()};
    background::BackgroundController controller{messenger, Clock::system()};
    AccountsEnvironment env;
    std::unique_ptr<Matrix> matrix;
    DiContainer container;
    std::shared_ptr<AppWide> appWide = std::make_shared<AppWide>();
    ScopedResolver resolver{container};
};

TEST_F(SignedInServicesTest, ValuesAreMadeOnFirstReadOnlyInsideTheScope)
{
    EXPECT_EQ(resolver.resolveOrNull<ProfileProvider>(), nullptr) << "no scope entered";
    EXPECT_EQ(resolver.resolve<AppWide>(), appWide);

    auto scope = enter();
    // The chat list, the chat navigation (with the recommendations it asks,
    // the bridge to the scope's view and the conversations' read-ahead) and
    // the link handling over them, the push manager (it answers the
    // background host's session requests) the wallet layer's lifecycle
    // observer and the wallet's alignment with the chat account are made
    // with the scope; the others wait for a reader.
    const QStringList withTheScope{"AllChatsProvider",          "SignedInViewBridge", "RecommendationsProvider",
                                   "TimelineReadAhead",         "ChatsNavigationRepository", "IChatListRows",
                                   "IDeepLinksManager",         "ShareService",       "ILaunchUrlManager",
                                   "IPushNotificationsManager", "KestromLifecycle",   "EverAccountManager"};
    EXPECT_EQ(scope->made(), withTheScope);
    EXPECT_EQ(std::static_pointer_cast<AllChatsProvider>(resolver.resolve<IChatListRows>()),
              resolver.resolve<AllChatsProvider>());
    EXPECT_TRUE(resolver.isRegistered<ISavedMessagesManager>());
    auto profile = resolver.resolve<ProfileProvider>();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(resolver.resolve<ProfileProvider>(), profile) << "one per scope";
    EXPECT_NE(resolver.resolveOrNull<ISavedMessagesManager>(), nullptr);
    EXPECT_NE(resolver.resolveOrNull<MessageDecryptRepository>(), nullptr);
    EXPECT_NE(resolver.resolveOrNull<background::IPushNotificationsManager>(), nullptr);
    auto drafts = resolver.resolve<DraftMessageRepository>();
    EXPECT_EQ(drafts->userId(), matrix->client()->userId());
    EXPECT_NE(resolver.resolveOrNull<IChatMuteRepository>(), nullptr);
    EXPECT_EQ(scope->made(), withTheScope + QStringList({"ProfileProvider", "ISavedMessagesManager",
                                                         "MessageDecryptRepository", "DraftMessageRepository",
                                                         "IChatMuteRepository"}));
    // The locator stays behind the scope; the scope's values are not in it.
    EXPECT_EQ(resolver.resolve<AppWide>(), appWide);
    EXPECT_FALSE(container.isRegistered<ProfileProvider>());
}

TEST_F(SignedInServicesTest, TheCallManagerIsMadeWithTheScopeAndPlacesTheUserScreensCalls)
{
    FakeClock clock;
    auto webRtc = std::make_shared<WebRTCManager>(
        [](const QVariantMap &) -> std::unique_ptr<matrix::voip::ICallPeer> { return nullptr; }, clock);
    container.registerSingleton<WebRTCManager>(webRtc);
    auto scope = enter();
    // Made at once, in the order the end steps rely on: a call rings with
    // no screen open.
    const QStringList made = scope->made();
    const auto helper = made.indexOf("CallHelper");
    const auto devices = made.indexOf("CallDevicesHelper");
    const auto manager = made.indexOf("UserCallManager");
    ASSERT_GE(helper, 0);
    EXPECT_LT(helper, devices);
    EXPECT_LT(devices, manager);
    EXPECT_NE(resolver.resolveOrNull<room::IUserCallStarter>(), nullptr);
    scope->dispose();
    EXPECT_EQ(resolver.resolveOrNull<call::UserCallManager>(), nullptr);
}

TEST_F(SignedInServicesTest, ValuesHandedToTheViewsComeBeforeTheLocatorAndAfterTheScope)
{
    auto forViews = std::make_shared<AppWide>();
    resolver.provide<AppWide>(forViews);
    EXPECT_EQ(resolver.resolve<AppWide>(), forViews);
    EXPECT_EQ(container.resolve<AppWide>(), appWide) << "the locator keeps its own";
    EXPECT_THROW(resolver.provide<AppWide>(appWide), AlreadyRegisteredError);
    enter();
    EXPECT_EQ(resolver.resolve<AppWide>(), forViews);
    EXPECT_THROW(resolver.resolve<ScopedResolver>(), NotRegisteredError);
}

TEST_F(SignedInServicesTest, LeavingTheScopeDisposesItsValuesAndANewEntryMakesNewOnes)
{
    auto first = enter();
    auto push = resolver.resolve<background::IPushNotificationsManager>();
    std::weak_ptr<ProfileProvider> oldProfile = resolver.resolve<ProfileProvider>();
    const auto *held = oldProfile.lock().get();
    EXPECT_FALSE(oldProfile.lock()->isDisposed());
    auto drafts = resolver.resolve<DraftMessageRepository>();
    auto chats = resolver.resolve<AllChatsProvider>();

    first->dispose();
    EXPECT_TRUE(drafts->isDisposed());
    EXPECT_TRUE(chats->isDisposed());
    EXPECT_EQ(resolver.resolveOrNull<ProfileProvider>(), nullptr);
    EXPECT_EQ(resolver.resolveOrNull<ISavedMessagesManager>(), nullptr);
    EXPECT_EQ(resolver.resolveOrNull<background::IPushNotificationsManager>(), nullptr);

    auto second = enter();
    EXPECT_NE(resolver.resolve<background::IPushNotificationsManager>(), push);
    auto fresh = resolver.resolve<ProfileProvider>();
    EXPECT_FALSE(fresh->isDisposed());
    EXPECT_NE(fresh.get(), held);
    EXPECT_EQ(resolver.resolve<AppWide>(), appWide);
}

TEST_F(SignedInServicesTest, AProviderStillHeldAfterTheScopeLeftIsDisposed)
{
    auto scope = enter();
    auto profile = resolver.resolve<ProfileProvider>();
    resolver.setScope(nullptr);
    scope.reset(); // the scope's end disposes what it made
    EXPECT_TRUE(profile->isDisposed());
}

TEST_F(SignedInServicesTest, NothingIsMadeForAClientThatIsGone)
{
    QPointer<matrix::MatrixClient> client = matrix->client();
    auto scope = std::make_shared<SignedInServices>(container, client.data());
    resolver.setScope(scope);
    matrix.reset();
    ASSERT_TRUE(client.isNull());
    EXPECT_EQ(resolver.resolveOrNull<ProfileProvider>(), nullptr);
}

// ---- the wallet-side values of the scope ----

class CountingKestromHelper final : public IKestromHelper {
public:
    int disposals = 0;
    void dispose() override { ++disposals; }
    void deletePermissionsForAccount(const QString &) override {}
};

class AlwaysEver final : public ICheckEverRepository {
public:
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return true; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return true; }
};

// The extension's client pointed at a loopback extension, as the wallet
// layer's start registers it.
class LoopbackSession final : public IHomeserverSession {
public:
    QUrl base;
    std::optional<matrix::SessionAuthorizer> activeSession() const override
    {
        return matrix::SessionAuthorizer::forCredentials(base, QStringLiteral("syt_token"));
    }
};

void quit() { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection); }

TEST_F(SignedInServicesTest, TheWalletLayerIsDisposedOnQuitOnlyWhileTheScopeLives)
{
    auto helper = std::make_shared<CountingKestromHelper>();
    container.registerSingleton<IKestromHelper>(helper);
    auto first = enter();
    quit();
    quit();
    EXPECT_EQ(helper->disposals, 1);

    first->dispose();
    auto other = std::make_shared<CountingKestromHelper>();
    DiContainer appOnly;
    appOnly.registerSingleton<IKestromHelper>(other);
    {
        SignedInServices gone(appOnly, matrix->client());
        gone.dispose();
    }
    quit();
    EXPECT_EQ(other->disposals, 0) << "the observer left with its scope";
}

TEST_F(SignedInServicesTest, RecommendationsUseAWalletLayerStartedLaterAndLoadAtOnceWithOne)
{
    test::EverFakeServer server;
    ASSERT_TRUE(server.start());
    server.fake().script("GET", "_ever/recommendations",
                         test::EverFakeResponse::text(R"([{"id":"@ai:x","title":"AI","tag":"ai-assistant"}])"));
    server.fake().script("GET", "_ever/bots", test::EverFakeResponse::text(R"({"bots":[]})"));

    auto scope = enter();
    EXPECT_TRUE(scope->made().contains("RecommendationsProvider"))
        << "no wallet layer, yet made for the chat navigation, which asks it";
    auto recommendations = resolver.resolve<RecommendationsProvider>();
    await(recommendations->awaitInitRecommendations());
    EXPECT_TRUE(recommendations->recommendations().isEmpty());

    // The wallet layer starts after the scope was entered.
    LoopbackSession session;
    session.base = server.baseUrl();
    matrix::QtHttpTransport transport;
    FakeClock clock;
    container.registerSingleton<ISynapseEverRepository>(std::make_shared<SynapseEverRepository>(session, transport, clock));
    recommendations->didChangeAppLifecycleState(AppLifecycleState::resumed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recommendations->recommendations().isEmpty(); }, 5000));
    EXPECT_EQ(fieldsOf(recommendations->recommendations().first()).id, QStringLiteral("@ai:x"));
    scope->dispose();
    EXPECT_TRUE(recommendations->isDisposed());

    // With the extension and a started wallet layer both load at once.
    auto auth = std::make_shared<AuthManager>(std::make_shared<AlwaysEver>(), *matrix,
                                              []() -> QCoro::Task<> { co_return; }, clock);
    ASSERT_TRUE(await(auth->checkHomeServerIsEver()));
    auth->setWeb3Ready(true);
    container.registerSingleton<AuthManager>(auth);
    server.fake().clearRequestLog();
    auto second = enter();
    EXPECT_TRUE(second->made().contains("RecommendationsProvider"));
    EXPECT_TRUE(second->made().contains("ISynapseEverBotsRepository"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.fake().requestLog().size() == 2; }, 5000));
    second->dispose();
}

TEST_F(SignedInServicesTest, ARecommendedRoomIsLinkedWhenTheChatListShowsIt)
{
    matrix::CreateRoomRequest request;
    request.name = QStringLiteral("Recommended");
    const QString roomId = await(matrix->client()->createRoom(request));
    ASSERT_FALSE(roomId.isEmpty());

    test::EverFakeServer server;
    ASSERT_TRUE(server.start());
    server.fake().script("GET", "_ever/recommendations",
                         test::EverFakeResponse::text(
                             QStringLiteral(R"([{"id":"%1","title":"Ours","tag":"room"}])").arg(roomId).toUtf8()));
    LoopbackSession session;
    session.base = server.baseUrl();
    matrix::QtHttpTransport transport;
    FakeClock clock;
    container.registerSingleton<ISynapseEverRepository>(std::make_shared<SynapseEverRepository>(session, transport, clock));

    auto scope = enter();
    auto recommendations = resolver.resolve<RecommendationsProvider>();
    await(recommendations->awaitInitRecommendations());
    ASSERT_EQ(recommendations->recommendations().size(), 1);
    // The account's syncs bring the room into the chat list (a server whose
    // create answer the client already followed with a sync has it there
    // now), and the list's rebuild links the record.
    matrix->client()->startSync();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fieldsOf(recommendations->recommendations().first()).roomId == std::optional<QString>(roomId); },
        10000));
    EXPECT_EQ(recommendations->getRecommendationByRoom(roomId).has_value(), true);
    EXPECT_EQ(server.fake().requestLog().size(), 1) << "linked without asking the server again";
    scope->dispose();
}

} // namespace

TEST_F(SignedInServicesTest, EmojiCataloguesReadTheStoredListsAndGoWithTheScope)
{
    QTemporaryDir prefsDir;
    auto preferences = std::make_shared<QSettings>(prefsDir.filePath("prefs.ini"), QSettings::IniFormat);
    preferences->setValue(ReactionsProvider::recentKey, QStringList{"OK hand", "thumbs up"});
    preferences->setValue(EmojisProvider::favoritesKey, QStringList{"flag: Germany"});
    container.registerSingleton<QSettings>(preferences);

    auto scope = enter();
    auto reactions = resolver.resolve<ReactionsProvider>();
    auto emojis = resolver.resolve<EmojisProvider>();
    ASSERT_FALSE(reactions->recent().isEmpty());
    EXPECT_EQ(reactions->reactionsList().front()->name, QStringLiteral("OK hand"));
    ASSERT_EQ(emojis->favorites().size(), 1);
    EXPECT_EQ(emojis->favorites().front()->name, QStringLiteral("flag: Germany"));

    scope->dispose();
    EXPECT_TRUE(reactions->isDisposed());
    EXPECT_TRUE(emojis->isDisposed());
    EXPECT_EQ(resolver.resolveOrNull<EmojisProvider>(), nullptr);
}

TEST_F(SignedInServicesTest, ChainAccountsLoadTheUsersStoredAddressesAndGoWithTheScope)
{
    QTemporaryDir prefsDir;
    auto preferences = std::make_shared<QSettings>(prefsDir.filePath("prefs.ini"), QSettings::IniFormat);
    container.registerSingleton<QSettings>(preferences);
    auto scope = enter();
    const QString user = matrix->client()->userId();
    await(EthereumStorage(env.storage).setAddress(user, QByteArray::fromHex("9858effd232b4033e47d90003d41ec34ecaeda94")));
    await(TronStorage(env.storage).setAddress(user, QByteArray::fromHex("41c8599111f29c1e1e061265b4af93ea1f274ad78a")));

    auto ethereum = resolver.resolve<EthereumAccountProvider>();
    auto tron = resolver.resolve<TronAccountProvider>();
    // The stored addresses are there before anything goes to a network.
    QElapsedTimer waited;
    waited.start();
    while (!(ethereum->hasAddress() && tron->hasAddress()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ethereum->addressText(), QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94"));
    EXPECT_EQ(tron->addressText(), QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"));

    scope->dispose();
    EXPECT_EQ(resolver.resolveOrNull<EthereumAccountProvider>(), nullptr);
    EXPECT_EQ(resolver.resolveOrNull<TronAccountProvider>(), nullptr);
}
