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
#include "SignedInServices.h"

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
    // The chat list is made with the scope; the others wait for a reader.
    EXPECT_EQ(scope->made(), QStringList{"AllChatsProvider"});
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
    EXPECT_EQ(scope->made(), QStringList({"AllChatsProvider", "IChatListRows", "ProfileProvider",
                                          "ISavedMessagesManager", "MessageDecryptRepository",
                                          "IPushNotificationsManager", "DraftMessageRepository",
                                          "IChatMuteRepository"}));
    // The locator stays behind the scope; the scope's values are not in it.
    EXPECT_EQ(resolver.resolve<AppWide>(), appWide);
    EXPECT_FALSE(container.isRegistered<ProfileProvider>());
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
