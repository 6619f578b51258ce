// The drawer inside the real signed-in scope over real accounts: sessions on
// the test homeserver, databases in a temporary directory, an in-memory
// secure store. Opened, read and tapped like a user would.

#include "AccountsFixture.h"
#include "AnimationClock.h"
#include "AppDrawerViewModel.h"
#include "AppSettingsRepository.h"
#include "AppThemeProvider.h"
#include "AuthManager.h"
#include "Await.h"
#include "CountToString.h"
#include "DiContainer.h"
#include "FakeClock.h"
#include "HomeserverEnv.h"
#include "TestHomeserver.h"
#include "IMediaStorage.h"
#include "MatrixDatabase.h"
#include "Navigator.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "S.h"
#include "ThemeController.h"
#include "WalletSignOutSteps.h"

#include <QJsonObject>
#include <functional>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::test;

namespace {

class AnswerCheckEver final : public ICheckEverRepository {
public:
    explicit AnswerCheckEver(bool answer) : answer(answer) {}
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return answer; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return answer; }
    bool answer;
};

// Only what signing out touches is recorded; nothing else is asked here.
class RecordingMediaStorage final : public IMediaStorage {
public:
    QCoro::Task<std::optional<QString>> getMatrixEventAttachment(matrix::MatrixEvent, bool) override
    {
        co_return std::nullopt;
    }
    std::optional<QString> getMatrixEventAttachmentFromMemory(const matrix::MatrixEvent &, bool) const override
    {
        return std::nullopt;
    }
    bool fileExists(const matrix::MatrixEvent &, bool) const override { return false; }
    std::optional<QSizeF> getDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &) const override
    {
        return std::nullopt;
    }
    void setDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &, QSizeF) override {}
    QCoro::Task<> cleanEvent(matrix::MatrixEvent) override { co_return; }
    void cleanAll() override { ++cleanAllCalls; }
    void removeAccount(const QString &) override {}
    int cleanAllCalls = 0;
};

class AppDrawerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        theme->setThemeMode(ThemeMode::Light);
        settings = std::make_shared<AppSettingsRepository>(preferences);
        await(settings->setExperimentalMultiAccount(true));
        wallet = std::make_shared<WalletSignOutSteps>();
        auto record = [this](QString step) {
            return [this, step]() -> QCoro::Task<> {
                walletSteps << step;
                co_return;
            };
        };
        wallet->cleanEthereum = record(QStringLiteral("ethereum"));
        wallet->cleanTron = record(QStringLiteral("tron"));
        wallet->clearAll = [this]() -> QCoro::Task<QStringList> {
            walletSteps << QStringLiteral("clearAll");
            co_return walletStepsLeft;
        };
        wallet->removeCurrentAccount = record(QStringLiteral("removeCurrent"));
    }
    void TearDown() override
    {
        closeScope();
        auth.reset();
        matrix.reset();
    }

    // Opens the accounts; every name gets a session of a fresh user.
    // `beforeStart` changes what the earlier runs left.
    void openAccounts(const QStringList &names, const std::function<void()> &beforeStart = {})
    {
        for (const auto &name : names) {
            const auto user = AccountsEnvironment::newUser(QStringLiteral("d"));
            ASSERT_FALSE(user.userId.isEmpty());
            users.insert(name, user);
            env->seedSession(name, user);
        }
        if (names.size() > 1)
            env->store(Matrix::instancesKey, names.join(','));
        if (beforeStart)
            beforeStart();
        matrix = env->makeMatrix();
        QSignalSpy started(matrix.get(), &Matrix::otherClientsStarted);
        await(matrix->init());
        ASSERT_TRUE(waitUnless(!started.isEmpty(), matrix.get(), &Matrix::otherClientsStarted));
        auth = std::make_shared<AuthManager>(std::make_shared<AnswerCheckEver>(withWallet), *matrix,
                                             []() -> QCoro::Task<> { co_return; }, Clock::system());
        auth->updateStatus();
        QCoreApplication::sendPostedEvents();
        if (withWallet) {
            await(auth->checkHomeServerIsEver());
            auth->setWeb3Ready(true);
        }
    }
    matrix::MatrixClient *client(const QString &name) const { return matrix->clientByName(name); }

    // With `windowMessenger`, the scope sits in the window's snack-bar scope
    // as in the application.
    void openScope(QSize size = QSize(900, 700), bool windowMessenger = false)
    {
        container = std::make_unique<DiContainer>();
        container->registerSingleton<IAppSettingsRepository>(settings);
        container->registerSingleton<AuthManager>(auth);
        container->registerSingleton<IMediaStorage>(media);
        container->registerSingleton<WalletSignOutSteps>(wallet);
        container->registerSingleton<Matrix>(std::shared_ptr<Matrix>(matrix.get(), [](Matrix *) {}));
        container->registerSingleton<Clock>(std::shared_ptr<Clock>(&clock, [](Clock *) {}));
        helper = std::make_unique<QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &clock);
        ResolverScope::provide(helper->engine().rootContext(), *container);
        const QString source = windowMessenger
            ? QStringLiteral("import QtQuick\nimport Quelt.Ui.Popups\nimport Quelt.Features.Initialization\n"
                             "SnackBarScope { objectName: \"rootSnackBarScope\"; AuthorizedUserScope { anchors.fill: parent } }")
            : QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/AuthorizedUserScope.qml");
        ASSERT_NE(helper->load(source, {}, size), nullptr);
        settle();
    }
    void closeScope()
    {
        helper.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            clock.advance(250ms);
            QCoreApplication::processEvents();
        }
    }
    AppDrawerViewModel *openDrawer()
    {
        // A drawer closed before must be gone, so that names find the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(helper->click(QStringLiteral("chatMainMenu")));
        settle();
        // Columns place their rows when the window is drawn; draw it so that
        // taps land where the rows are.
        helper->window()->grabWindow();
        QQuickItem *drawer = helper->find(QStringLiteral("appDrawer"));
        return drawer ? qvariant_cast<AppDrawerViewModel *>(drawer->property("viewModel")) : nullptr;
    }
    bool shown(const QString &name) const
    {
        QQuickItem *item = helper->find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = helper->find(name);
        return item ? item->property("text").toString() : QString();
    }
    QQuickItem *row(const QString &clientName) const
    {
        return helper->find(QStringLiteral("drawerAccount_") + users.value(clientName).userId);
    }
    nav::Navigator *signedIn() const { return helper->findAs<nav::Navigator>(QStringLiteral("signedInNavigator")); }
    QString topRoute() const
    {
        auto *navigator = signedIn();
        return navigator && navigator->currentRoute() ? navigator->currentRoute()->name() : QString();
    }
    // Taps "Log Out" in the drawer, then a button of the confirmation.
    void confirmLogout(const QString &button)
    {
        ASSERT_TRUE(helper->click(QStringLiteral("drawerLogout")));
        settle();
        ASSERT_TRUE(shown(QStringLiteral("logoutAlert")));
        helper->window()->grabWindow();
        ASSERT_TRUE(helper->click(button));
        settle();
    }
    void waitForStatus(AuthorizedStatus status)
    {
        ASSERT_TRUE(QmlTestHelper::waitFor(
            [&] {
                QCoreApplication::sendPostedEvents();
                return auth->userState() == status;
            },
            20s));
    }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::shared_ptr<AppSettingsRepository> settings;
    std::shared_ptr<RecordingMediaStorage> media = std::make_shared<RecordingMediaStorage>();
    std::shared_ptr<WalletSignOutSteps> wallet;
    QStringList walletStepsLeft; // what the wallet's clearAll reports as failed
    QStringList walletSteps;
    bool withWallet = false;
    std::unique_ptr<AccountsEnvironment> env = std::make_unique<AccountsEnvironment>();
    std::unique_ptr<Matrix> matrix;
    std::shared_ptr<AuthManager> auth;
    QHash<QString, tesths::TestUser> users;
    std::unique_ptr<DiContainer> container;
    FakeClock clock;
    std::unique_ptr<QmlTestHelper> helper;
};

TEST_F(AppDrawerTest, TwoAccountsShowTheirUnreadCountsAndTheOtherOneSwitches)
{
    openAccounts({QStringLiteral("default_client"), QStringLiteral("second")});
    const QString ann = users.value("default_client").userId;
    const QString bob = users.value("second").userId;
    // Ann names herself; Bob removes the name the server gave him. Ann invites Bob, who joins
    // and reads her welcome; then she writes more messages than one page of notifications
    // holds, so only Bob has unread ones, and all of them count.
    await(client("default_client")->setDisplayName(ann, QStringLiteral("Ann")));
    await(client("second")->setDisplayName(bob, QString()));
    matrix::CreateRoomRequest request;
    request.preset = QStringLiteral("private_chat");
    request.invite = QStringList{bob};
    const QString room = await(client("default_client")->createRoom(request));
    await(client("second")->joinRoom(room));
    const QString welcome = await(client("default_client")->sendRoomEvent(
        room, QStringLiteral("m.room.message"), QJsonObject{{"msgtype", "m.text"}, {"body", "welcome"}}));
    // Only a read receipt marks the invitation and the welcome read.
    await(client("second")->sendReceipt(room, welcome));
    constexpr int kUnread = 23;
    for (int i = 0; i < kUnread; ++i) {
        const QJsonObject content{{"msgtype", "m.text"}, {"body", QStringLiteral("hello %1").arg(i)}};
        await(client("default_client")->sendRoomEvent(room, QStringLiteral("m.room.message"), content));
    }

    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        theme->setThemeMode(mode);
        openScope();
        AppDrawerViewModel *drawer = openDrawer();
        ASSERT_NE(drawer, nullptr);
        ASSERT_TRUE(QmlTestHelper::waitFor(
            [&] {
                const auto rows = drawer->accounts();
                return drawer->loadingCount() == 0 && rows.size() == 2
                    && rows.at(1).toMap().value("unread").toInt() == kUnread;
            },
            20s))
            << "unread: " << (drawer->accounts().size() == 2 ? drawer->accounts().at(1).toMap().value("unread").toInt() : -1);
        settle();
        EXPECT_EQ(text(QStringLiteral("drawerDisplayName")), QStringLiteral("Ann"));
        EXPECT_EQ(text(QStringLiteral("drawerUserId")), ann);
        ASSERT_NE(row("default_client"), nullptr);
        ASSERT_NE(row("second"), nullptr);
        EXPECT_EQ(row("default_client")->property("name").toString(), QStringLiteral("Ann"));
        EXPECT_TRUE(row("default_client")->property("selected").toBool());
        // Without a display name the list shows the whole user id.
        EXPECT_EQ(row("second")->property("name").toString(), bob);
        EXPECT_FALSE(row("second")->property("selected").toBool());
        EXPECT_EQ(row("second")->property("unreadText").toString(), QString::number(kUnread));
        EXPECT_EQ(row("default_client")->property("unreadCount").toInt(), 0);
        EXPECT_FALSE(shown(QStringLiteral("drawerAccountsShimmer")));
        EXPECT_TRUE(shown(QStringLiteral("drawerAddAccount")));
        helper->saveScreenshot(mode == ThemeMode::Dark ? QStringLiteral("drawer_accounts_dark")
                                                       : QStringLiteral("drawer_accounts_light"));
        if (mode == ThemeMode::Light)
            closeScope();
    }

    // The active row does nothing; the other one switches through the reload scope.
    QList<AuthorizedStatus> statuses;
    QObject context;
    auth->subscribe(&context, [&](AuthorizedStatus status) { statuses << status; });
    QCoreApplication::sendPostedEvents();
    statuses.clear();
    helper->window()->grabWindow();
    ASSERT_TRUE(helper->click(row("default_client")));
    settle();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(statuses.isEmpty());
    ASSERT_TRUE(helper->click(row("second")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        QCoreApplication::sendPostedEvents();
        return statuses.size() >= 2;
    }, 20s));
    EXPECT_EQ(statuses, (QList<AuthorizedStatus>{AuthorizedStatus::reload, AuthorizedStatus::authorized}));
    EXPECT_EQ(matrix->activeClientName(), QStringLiteral("second"));

    // A scope built for the new account shows Bob as the active one.
    closeScope();
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return drawer->loadingCount() == 0 && drawer->accounts().size() == 2; },
                                       20s));
    settle();
    EXPECT_EQ(drawer->userId(), bob);
    EXPECT_TRUE(row("second")->property("selected").toBool());
    EXPECT_FALSE(row("default_client")->property("selected").toBool());
}

TEST_F(AppDrawerTest, SigningOutOfOneOfTwoLeavesTheOtherSignedInAndKeepsTheMediaCache)
{
    withWallet = true;
    openAccounts({QStringLiteral("default_client"), QStringLiteral("second")});
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(drawer->walletEnabled());

    confirmLogout(QStringLiteral("logoutSubmit"));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            QCoreApplication::sendPostedEvents();
            return matrix->loggedInClients().size() == 1 && matrix->activeClientName() == QStringLiteral("second")
                && auth->userState() == AuthorizedStatus::authorized;
        },
        20s));
    EXPECT_TRUE(client("second")->isLoggedIn());
    EXPECT_EQ(media->cleanAllCalls, 0);
    EXPECT_EQ(walletSteps, (QStringList{"ethereum", "tron", "removeCurrent"}));
    // The drawer closed once the flow had run.
    EXPECT_FALSE(shown(QStringLiteral("appDrawer")));
}

TEST_F(AppDrawerTest, SigningOutOfTheLastAccountClearsTheMediaCacheAndEveryWalletAccount)
{
    withWallet = true;
    openAccounts({QStringLiteral("default_client")});
    openScope();
    ASSERT_NE(openDrawer(), nullptr);
    confirmLogout(QStringLiteral("logoutSubmit"));
    waitForStatus(AuthorizedStatus::unauthorized);
    EXPECT_EQ(media->cleanAllCalls, 1);
    EXPECT_EQ(walletSteps, (QStringList{"ethereum", "tron", "clearAll"}));
}

TEST_F(AppDrawerTest, WalletDataLeftOnTheDeviceIsReportedAndTheSignOutGoesOn)
{
    withWallet = true;
    walletStepsLeft = {QStringLiteral("kestrom.clear")};
    openAccounts({QStringLiteral("default_client")});
    openScope(QSize(900, 700), true);
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_FALSE(drawer->walletDataLeft());
    QSignalSpy left(drawer, &AppDrawerViewModel::walletDataLeftChanged);
    confirmLogout(QStringLiteral("logoutSubmit"));
    waitForStatus(AuthorizedStatus::unauthorized);
    EXPECT_EQ(walletSteps, (QStringList{"ethereum", "tron", "clearAll"}));
    EXPECT_EQ(left.count(), 1);
    // The window's messenger tells the user, after the drawer has gone.
    EXPECT_FALSE(shown(QStringLiteral("appDrawer")));
    ASSERT_TRUE(shown(QStringLiteral("modernSnackBar")));
    EXPECT_EQ(helper->find(QStringLiteral("modernSnackBar"))->property("text").toString(),
              QStringLiteral("Signed out. Some wallet data could not be removed from this device."));
}

TEST_F(AppDrawerTest, ManageKeyOpensTheSecurityScreenAndSignsNobodyOut)
{
    await(settings->setExperimentalBrowserIntegration(true));
    openAccounts({QStringLiteral("default_client")});
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    // Without the wallet the browser entry stays away, even when switched on.
    EXPECT_FALSE(drawer->walletEnabled());
    EXPECT_FALSE(shown(QStringLiteral("drawerBrowser")));
    helper->saveScreenshot(QStringLiteral("drawer_single_light"));

    // A second tap while the confirmation is open starts nothing.
    ASSERT_TRUE(helper->click(QStringLiteral("drawerLogout")));
    settle();
    EXPECT_TRUE(drawer->busy());
    EXPECT_FALSE(drawer->beginLogout());
    const int depth = signedIn()->depth();
    helper->saveScreenshot(QStringLiteral("drawer_logout_alert_light"));

    ASSERT_TRUE(helper->click(QStringLiteral("logoutManageKey")));
    settle();
    EXPECT_EQ(topRoute(), QStringLiteral("secure_screen"));
    EXPECT_EQ(signedIn()->depth(), depth);
    EXPECT_TRUE(client("default_client")->isLoggedIn());
    EXPECT_EQ(media->cleanAllCalls, 0);
    EXPECT_TRUE(walletSteps.isEmpty());
}

TEST_F(AppDrawerTest, EscapeOnTheLogoutSheetCancelsItAndSignsNobodyOut)
{
    openAccounts({QStringLiteral("default_client")});
    openScope();
    ASSERT_NE(openDrawer(), nullptr);
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    ASSERT_TRUE(helper->click(QStringLiteral("drawerLogout")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("logoutAlert")));

    // Escape answers the sheet (as Cancel), not the drawer beneath it.
    helper->pressKey(Qt::Key_Escape);
    settle();
    EXPECT_TRUE(QmlTestHelper::waitFor([&] {
        settle();
        return topRoute() == QStringLiteral("home_screen");
    }));
    EXPECT_TRUE(client("default_client")->isLoggedIn());
    EXPECT_EQ(media->cleanAllCalls, 0);

    // Whatever is left open goes with the next Escape; the home stays.
    if (shown(QStringLiteral("appDrawer"))) {
        helper->pressKey(Qt::Key_Escape);
        settle();
    }
    EXPECT_FALSE(shown(QStringLiteral("appDrawer")));
    EXPECT_EQ(topRoute(), QStringLiteral("home_screen"));
    EXPECT_TRUE(client("default_client")->isLoggedIn());
}

TEST_F(AppDrawerTest, OneAccountShowsOnlyAddAccountWhichOpensTheSignedOutScope)
{
    openAccounts({QStringLiteral("default_client")});
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_FALSE(drawer->showAccountRows());
    EXPECT_FALSE(shown(QStringLiteral("drawerAccountsShimmer")));
    EXPECT_TRUE(shown(QStringLiteral("drawerAddAccount")));
    EXPECT_EQ(row("default_client"), nullptr);

    ASSERT_TRUE(helper->click(QStringLiteral("drawerAddAccount")));
    waitForStatus(AuthorizedStatus::unauthorized);
    EXPECT_TRUE(matrix->temporaryClientName().has_value());
}

TEST_F(AppDrawerTest, AnAccountWhoseDataDidNotOpenHasARowThatOpensItsSignIn)
{
    // The keychain lost the database passwords of "x" and "y"; their files
    // are still there. "x" signed in on an earlier run, so its user id was
    // kept; that of "y" is not known.
    openAccounts({QStringLiteral("default_client"), QStringLiteral("x"), QStringLiteral("y")}, [this] {
        env->store(MatrixDatabase::userIdKey(QStringLiteral("x")), users.value(QStringLiteral("x")).userId);
        for (const char *name : {"x", "y"})
            await(env->storage->remove(MatrixDatabase::passwordKey(QString::fromLatin1(name))));
    });
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->accountsToSignInAgain(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    QQuickItem *signInAgain = helper->find(QStringLiteral("drawerSignInAgain_x"));
    ASSERT_NE(signInAgain, nullptr);
    EXPECT_TRUE(signInAgain->isVisible());
    EXPECT_EQ(signInAgain->property("title").toString(),
              QStringLiteral("Sign in again as ") + users.value(QStringLiteral("x")).userId);
    QQuickItem *unnamed = helper->find(QStringLiteral("drawerSignInAgain_y"));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->property("title").toString(), QStringLiteral("Sign in again to an account"));
    // The one signed-in account has no row of its own, as before.
    EXPECT_FALSE(drawer->showAccountRows());

    ASSERT_TRUE(helper->click(signInAgain));
    waitForStatus(AuthorizedStatus::unauthorized);
    EXPECT_EQ(matrix->activeClientName(), QStringLiteral("x"));
    EXPECT_EQ(matrix->localDataProblem(QStringLiteral("x")), Matrix::LocalDataProblem::KeyMissing);
}

TEST_F(AppDrawerTest, MenuEntriesCloseTheDrawerAndOpenTheirScreens)
{
    await(settings->setExperimentalMultiAccount(false));
    await(settings->setExperimentalBrowserIntegration(true));
    withWallet = true;
    openAccounts({QStringLiteral("default_client")});
    const QString ann = users.value("default_client").userId;
    await(client("default_client")->setDisplayName(ann, QString()));
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !drawer->displayName().isEmpty(); }));
    // No display name: the local part without its sigil.
    EXPECT_EQ(drawer->displayName(), AppDrawerViewModel::localPart(ann));
    EXPECT_FALSE(ann.startsWith(drawer->displayName()));
    EXPECT_EQ(helper->find(QStringLiteral("drawerAccounts")), nullptr);

    // Every entry's icon is a glyph of its own, not the font's placeholder
    // (an unassigned code point) nor the blocked-users sign.
    for (const char *name : {"drawerProfile", "drawerContacts", "drawerCreateGroup", "drawerBrowser",
                             "drawerSecurity", "drawerLogout"}) {
        SCOPED_TRACE(name);
        QQuickItem *entry = helper->find(QString::fromLatin1(name));
        ASSERT_NE(entry, nullptr);
        const QString family = entry->property("iconFamily").toString();
        const QRawFont font(QStringLiteral(":/qt/qml/Quelt/Core/Theme/fonts/%1.ttf").arg(family), 24);
        ASSERT_TRUE(font.isValid());
        const auto glyph = [&](char32_t cp) {
            const auto indexes = font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
            return indexes.isEmpty() ? 0u : indexes.first();
        };
        const quint32 placeholder = glyph(family == QLatin1String("AppIcons24") ? 0xE909 : 0xE86E);
        const quint32 own = glyph(char32_t(entry->property("iconCodePoint").toInt()));
        EXPECT_NE(own, 0u);
        EXPECT_NE(own, placeholder);
        if (family == QLatin1String("QueltIcons24")) {
            EXPECT_NE(entry->property("iconCodePoint").toInt(), 0xE873);
        }
    }

    const QList<std::pair<QString, QString>> entries{
        {"drawerAvatarButton", "settings_screen"},
        {"drawerProfile", "settings_screen"},
        {"drawerCreateGroup", "creating_group_screen"},
        {"drawerBrowser", "browser_screen"},
        {"drawerSecurity", "secure_screen"},
    };
    for (const auto &[entry, route] : entries) {
        SCOPED_TRACE(entry.toStdString());
        if (!shown(QStringLiteral("appDrawer"))) {
            ASSERT_NE(openDrawer(), nullptr);
        }
        ASSERT_TRUE(helper->click(entry));
        settle();
        EXPECT_FALSE(shown(QStringLiteral("appDrawer")));
        EXPECT_EQ(topRoute(), route);
        signedIn()->pop();
        settle();
    }

    // A back action closes the drawer and nothing else.
    for (const auto &[key, modifiers] : QList<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Left, Qt::AltModifier}}) {
        ASSERT_NE(openDrawer(), nullptr);
        helper->pressKey(key, modifiers);
        settle();
        EXPECT_FALSE(shown(QStringLiteral("appDrawer")));
        EXPECT_EQ(topRoute(), QStringLiteral("home_screen"));
    }
}

// The named stop holding the keyboard focus: the focused item or its
// nearest ancestor among `stops`.
QString focusStop(QQuickWindow *window, const QStringList &stops)
{
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem())
        if (stops.contains(item->objectName()))
            return item->objectName();
    return QStringLiteral("(none)");
}

// By keyboard only: Tab reaches the menu button, Space opens the drawer,
// Tab goes round the drawer's controls in order (each with its ring) and
// never to what the barrier covers, and Escape closes it with the focus
// back on the menu button; the sign-out question keeps Tab among its own
// buttons the same way.
TEST_F(AppDrawerTest, TheKeyboardOpensTheDrawerGoesRoundItAndReturnsToTheMenuButton)
{
    await(settings->setExperimentalMultiAccount(false));
    await(settings->setExperimentalBrowserIntegration(true));
    withWallet = true;
    openAccounts({QStringLiteral("default_client")});
    openScope();
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    settle();

    const QStringList drawerStops = {"drawerAvatarButton", "drawerProfile", "drawerContacts", "drawerCreateGroup", "drawerBrowser",
                                     "drawerSecurity", "drawerLogout", "drawerClose"};
    QStringList stops = drawerStops;
    stops << QStringLiteral("chatMainMenu");
    for (int i = 0; i < 10 && focusStop(helper->window(), stops) != QLatin1String("chatMainMenu"); ++i) {
        helper->pressKey(Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(focusStop(helper->window(), stops).toStdString(), "chatMainMenu");
    helper->saveScreenshot(QStringLiteral("home_focus_menu"));
    helper->pressKey(Qt::Key_Space);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("appDrawer")));
    helper->window()->grabWindow();

    QStringList walked;
    for (int i = 0; i < drawerStops.size() + 1; ++i) {
        helper->pressKey(Qt::Key_Tab);
        settle();
        walked << focusStop(helper->window(), stops);
        QQuickItem *focused = helper->window()->activeFocusItem();
        QQuickItem *ring = focused ? QmlTestHelper::findBelow(focused, QStringLiteral("inkHighlight")) : nullptr;
        if (!ring || QQmlProperty::read(ring, QStringLiteral("border.width")).toInt() != 2)
            walked.last() += QStringLiteral("(no ring)");
        if (walked.last() == QLatin1String("drawerSecurity"))
            helper->saveScreenshot(QStringLiteral("drawer_focus_security"));
    }
    EXPECT_EQ(walked.join(' ').toStdString(),
              (drawerStops.join(' ') + QStringLiteral(" drawerAvatarButton")).toStdString());
    helper->pressKey(Qt::Key_Backtab);
    settle();
    EXPECT_EQ(focusStop(helper->window(), stops).toStdString(), "drawerClose");

    helper->pressKey(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("appDrawer")));
    EXPECT_EQ(focusStop(helper->window(), stops).toStdString(), "chatMainMenu");

    // The sign-out question from the keyboard: Tab goes round its three
    // buttons only, and its Cancel is pressed with Space.
    helper->pressKey(Qt::Key_Space);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("appDrawer")));
    for (int i = 0; i < 8 && focusStop(helper->window(), stops) != QLatin1String("drawerLogout"); ++i) {
        helper->pressKey(Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(focusStop(helper->window(), stops).toStdString(), "drawerLogout");
    helper->pressKey(Qt::Key_Return);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("logoutAlert")));
    QQuickItem *sheet = helper->find(QStringLiteral("modalSheet"));
    ASSERT_TRUE(sheet);
    QStringList inSheet;
    for (int i = 0; i < 4; ++i) {
        helper->pressKey(Qt::Key_Tab);
        settle();
        QQuickItem *focused = helper->window()->activeFocusItem();
        inSheet << (focused && sheet->isAncestorOf(focused) ? focused->objectName() : QStringLiteral("outside"));
    }
    EXPECT_EQ(inSheet.join(' ').toStdString(), "logoutManageKey logoutSubmit alertCancel logoutManageKey");
    helper->pressKey(Qt::Key_Backtab);
    settle();
    ASSERT_EQ(helper->window()->activeFocusItem()->objectName().toStdString(), "alertCancel");
    helper->saveScreenshot(QStringLiteral("drawer_logout_sheet_focus"));
    helper->pressKey(Qt::Key_Space);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        settle();
        return !shown(QStringLiteral("logoutAlert"));
    }));
    EXPECT_TRUE(client("default_client")->isLoggedIn());
    // The answered question closes the drawer as well; the focus is back
    // where the keyboard started.
    EXPECT_FALSE(shown(QStringLiteral("appDrawer")));
    EXPECT_EQ(focusStop(helper->window(), stops).toStdString(), "chatMainMenu");
}

TEST_F(AppDrawerTest, AnAccountWhoseProfileFailsStaysAPlaceholderRow)
{
    openAccounts({QStringLiteral("default_client"), QStringLiteral("second")});
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "fault injection needs the in-process homeserver";
    const QString bob = users.value("second").userId;
    const QString bobLocal = bob.mid(1, bob.indexOf(':') - 1);
    server->failNext(QStringLiteral("GET"), QStringLiteral("/profile/[^/]*") + bobLocal + QStringLiteral("[^/]*$"), 403,
                     QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "not shared"}});
    server->clearRequestLog();
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    // The unread counts are asked after the profiles: once the request of
    // the last account is in, every profile answer has been handled.
    ASSERT_TRUE(server->waitForRequest(QStringLiteral("GET"), QStringLiteral("/notifications"), 20'000));
    settle();
    EXPECT_EQ(drawer->accounts().size(), 1);
    EXPECT_EQ(drawer->loadingCount(), 1);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(QStringLiteral("drawerAccountsShimmer")); }));
    EXPECT_NE(row("default_client"), nullptr);
    EXPECT_EQ(row("second"), nullptr);
    helper->saveScreenshot(QStringLiteral("drawer_placeholder_row_light"));
}

TEST_F(AppDrawerTest, AFailingSignOutStepStopsTheFlowAndSignsNobodyOut)
{
    withWallet = true;
    wallet->cleanTron = [this]() -> QCoro::Task<> {
        walletSteps << QStringLiteral("tron");
        throw std::runtime_error("wallet store unavailable");
        co_return;
    };
    openAccounts({QStringLiteral("default_client"), QStringLiteral("second")});
    openScope();
    AppDrawerViewModel *drawer = openDrawer();
    ASSERT_NE(drawer, nullptr);
    QSignalSpy finished(drawer, &AppDrawerViewModel::logoutFinished);
    confirmLogout(QStringLiteral("logoutSubmit"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(walletSteps, (QStringList{"ethereum", "tron"}));
    EXPECT_FALSE(drawer->busy());
    // The drawer stays open and both accounts stay signed in.
    EXPECT_TRUE(shown(QStringLiteral("appDrawer")));
    settle();
    EXPECT_EQ(matrix->loggedInClients().size(), 2);
    EXPECT_EQ(auth->userState(), AuthorizedStatus::authorized);
    // The flow can run again.
    EXPECT_TRUE(drawer->beginLogout());
}

TEST(AppDrawerCountTest, UnreadBadgeText)
{
    const QList<std::pair<int, QString>> cases{
        {0, ""},          {-3, ""},         {1, "1"},           {999, "999"},
        {1000, "1,0K"},   {1234, "1,2K"},   {1500, "1,5K"},     {12345, "12,3K"},
        {15500, "15,5K"}, {999949, "999,9K"}, {1000000, "1000,0K"},
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(countToString(count), text) << count;
    EXPECT_EQ(AppDrawerViewModel::localPart(QStringLiteral("@ann:hs.example")), QStringLiteral("ann"));
}

} // namespace
