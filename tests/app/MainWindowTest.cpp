// The application window from start-up to the scope the stored accounts ask
// for, over accounts on the test homeserver.

#include "AccountsFixture.h"
#include "ClientInternals.h"
#include "AppNavigator.h"
#include "AppStartup.h"
#include "AuthenticatedImageProvider.h"
#include "ConnectivityProvider.h"
#include "GstRuntime.h"
#include "AppThemeProvider.h"
#include "IMediaManager.h"
#include "Navigator.h"
#include "ProfileProvider.h"
#include "ThemeController.h"
#include "AuthManager.h"
#include "Await.h"
#include "LocalServerPresets.h"
#include "MediaImageProvider.h"
#include "MatrixHttp.h"
#include "TestHomeserver.h"
#include "QmlTestHelper.h"
#include "QuickMediaPicker.h"
#include "ResolverScope.h"
#include "SignedInClient.h"
#include "StartupTrace.h"
#include "S.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString mainQml = QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml");

bool shown(QQuickItem *item) { return item && item->isVisible() && item->width() > 0; }

// Host look-ups that fail until the network is back.
class SwitchableResolver final : public IHostResolver {
public:
    QCoro::Task<QStringList> lookup(QString) override
    {
        if (!reachable)
            throw std::runtime_error("Failed host lookup");
        co_return QStringList{QStringLiteral("127.0.0.1")};
    }
    bool reachable = false;
};

// The system's network reports, as the test says.
class ReportedSource final : public IConnectivitySource {
public:
    QString current() const override { return kinds; }
    void report(const QString &next)
    {
        kinds = next;
        emit changed(next);
    }
    QString kinds = QStringLiteral("online");
};

class MainWindowTest : public ::testing::Test {
protected:
    // Opens the window over `matrix` and waits for start-up to finish.
    QQuickItem *start(std::unique_ptr<Matrix> opened)
    {
        matrix = std::move(opened);
        InitializationRepository::Options options;
        options.preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        test::keepServerPresetsLocal(*options.preferences);
        options.secureStorage = env.storage;
        options.transport = env.transport;
        options.mediaCacheDirectory = dir.filePath("media");
        startup = std::make_unique<AppStartup>(container, *matrix, std::move(options));
        startup->setEngine(&helper.engine());
        if (resolver)
            startup->setConnectivityDevices(network, resolver);
        themeSettings = std::make_unique<QSettings>(dir.filePath("theme.ini"), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(themeSettings.get());
        ThemeController::useProvider(helper.engine(), theme.get());
        auto *root = helper.load(mainQml, {{QStringLiteral("startup"), QVariant::fromValue(startup.get())}},
                                 QSize(1000, 700));
        EXPECT_TRUE(QmlTestHelper::waitFor([this] { return startup->phase() != QLatin1String("initial"); },
                                           std::chrono::seconds(30)));
        return root;
    }

    QString signIn(const QString &clientName)
    {
        const auto user = AccountsEnvironment::newUser(QStringLiteral("main"));
        env.seedSession(clientName, user);
        return user.userId;
    }

    std::shared_ptr<SwitchableResolver> resolver;
    std::shared_ptr<ReportedSource> network = std::make_shared<ReportedSource>();
    QTemporaryDir dir;
    AccountsEnvironment env;
    std::unique_ptr<Matrix> matrix;
    DiContainer container;
    std::unique_ptr<AppStartup> startup;
    std::unique_ptr<QSettings> themeSettings;
    std::unique_ptr<AppThemeProvider> theme;
    QmlTestHelper helper;
};

TEST_F(MainWindowTest, OpensTitledWithTheMinimumSizeOnTheStartUpScreen)
{
    // Without the entry point's start-up object the logo page stays.
    ASSERT_NE(helper.load(mainQml), nullptr);
    QQuickWindow *window = helper.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Quelt"));
    EXPECT_EQ(window->minimumSize(), QSize(375, 600));
    EXPECT_TRUE(shown(helper.find(QStringLiteral("loadingScreen"))));
    QQuickItem *logo = helper.find(QStringLiteral("loadingLogo"));
    EXPECT_FALSE(logo->isVisible()) << "the logo waits for the page to stand";
    EXPECT_TRUE(QmlTestHelper::waitFor([logo] { return logo->isVisible(); }));
    // It animates in, then keeps moving while start-up runs.
    EXPECT_TRUE(logo->property("animating").toBool());
    EXPECT_TRUE(QmlTestHelper::waitFor([logo] { return logo->opacity() == 1.0; }));
    EXPECT_TRUE(logo->property("animating").toBool());
    helper.saveScreenshot(QStringLiteral("startup-loading"));
}

TEST_F(MainWindowTest, WithoutAccountTheWelcomeRouteOfTheSignedOutScopeShows)
{
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    EXPECT_EQ(startup->phase(), QStringLiteral("success"));
    EXPECT_EQ(startup->scope(), QStringLiteral("signedOut"));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("welcomeScreen")); }));
    EXPECT_NE(helper.findObject(QStringLiteral("welcomeScreen"))->property("viewModel").value<QObject *>(), nullptr);
    EXPECT_FALSE(shown(helper.find(QStringLiteral("welcomeLocalDataNotice")))) << "nothing to say without an account";
    EXPECT_EQ(helper.find(QStringLiteral("authorizedUserScope")), nullptr);
    EXPECT_EQ(helper.find(QStringLiteral("loadingScreen")), nullptr);
    helper.saveScreenshot(QStringLiteral("startup-signed-out"));
}

// The lines of the "quelt.startup" category, as the app benchmark reads them.
class TraceLines {
public:
    TraceLines() { s_self = this; s_previous = qInstallMessageHandler(record); }
    ~TraceLines()
    {
        qInstallMessageHandler(s_previous);
        s_self = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // The words of the one line of `milestone`; empty unless there is exactly one.
    QStringList only(const QString &milestone) const
    {
        QStringList found;
        for (const QString &line : lines())
            if (line.startsWith(QStringLiteral("startup-trace ") + milestone + QLatin1Char(' ')))
                found << line;
        return found.size() == 1 ? found.first().split(QLatin1Char(' ')) : QStringList();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_self && context.category && QLatin1String(context.category) == QLatin1String("quelt.startup")) {
            QMutexLocker lock(&s_self->m_mutex);
            s_self->m_lines << message;
            return;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline TraceLines *s_self = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// The start-up milestones the app benchmark reads: the first frame, then the
// first frame that shows the chosen scope's first screen with its data, each
// logged once with a time that does not go back.
TEST_F(MainWindowTest, TheStartupTraceLogsTheFirstFrameThenTheSignedOutWelcome)
{
    TraceLines trace;
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    StartupTrace hook(helper.window(), *startup, *matrix);
    ASSERT_TRUE(QmlTestHelper::waitFor([&trace] { return !trace.only(QStringLiteral("ready")).isEmpty(); }))
        << trace.lines().join(u'\n').toStdString();
    EXPECT_TRUE(shown(helper.find("welcomeScreen")));
    const QStringList first = trace.only(QStringLiteral("first-frame"));
    const QStringList ready = trace.only(QStringLiteral("ready"));
    ASSERT_EQ(first.size(), 3) << trace.lines().join(u'\n').toStdString();
    ASSERT_EQ(ready.size(), 5);
    EXPECT_EQ(ready[2], QStringLiteral("signedOut"));
    EXPECT_EQ(ready[4], QStringLiteral("rooms=0"));
    EXPECT_LE(first[2].toDouble(), ready[3].toDouble());
    EXPECT_LE(ready[3].toDouble(), StartupTrace::nowMs());
    // Later frames add nothing.
    helper.window()->update();
    QTest::qWait(200);
    EXPECT_EQ(trace.lines().size(), 2) << trace.lines().join(u'\n').toStdString();
}

// Signed in, the home alone is not the data: the account's rooms are, from
// its store or, with nothing stored yet, from its first sync, shown as rows
// of the chat list.
TEST_F(MainWindowTest, TheStartupTraceWaitsForTheSignedInHomesRooms)
{
    const auto user = AccountsEnvironment::newUser(QStringLiteral("trace"));
    env.seedSession(QStringLiteral("default_client"), user);
    {
        // Two rooms made from another device of the account.
        auto other = tesths::signIn(user, *env.transport, tesths::quietClientConfig(QStringLiteral("trace_rooms")));
        for (const char *name : {"Trace one", "Trace two"}) {
            matrix::CreateRoomRequest room;
            room.name = QString::fromLatin1(name);
            ASSERT_FALSE(await(other->createRoom(room)).isEmpty());
        }
    }
    // The home stands before the server's first answer comes.
    if (auto *server = tesths::HomeserverEnv::instance().local())
        server->delayNext(QStringLiteral("GET"), QStringLiteral("/sync"), 1500);
    // As the app benchmark runs the program: the client adds its first
    // sync's milestones.
    qputenv(StartupTrace::environmentVariable, "1");
    const auto unset = qScopeGuard([] { qunsetenv(StartupTrace::environmentVariable); });
    TraceLines trace;
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    StartupTrace hook(helper.window(), *startup, *matrix);
    ASSERT_TRUE(QmlTestHelper::waitFor([&trace] { return !trace.only(QStringLiteral("ready")).isEmpty(); }))
        << trace.lines().join(u'\n').toStdString();
    EXPECT_TRUE(shown(helper.find("homeScreen")));
    EXPECT_TRUE(matrix->client()->hasSynced()) << "ready before the first sync of an empty store";
    QQuickItem *list = helper.find(QStringLiteral("allChatsList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), 2) << "ready before the list showed the rooms";
    const QStringList ready = trace.only(QStringLiteral("ready"));
    ASSERT_EQ(ready.size(), 5);
    EXPECT_EQ(ready[2], QStringLiteral("signedIn"));
    EXPECT_EQ(ready[4], QStringLiteral("rooms=2"));

    // The first sync's milestones, once each, in order, all before the
    // rows are shown; the answer's arrival comes after the server's delay.
    const char *const milestones[] = {"sync-request", "sync-answer",  "sync-parsed",
                                      "sync-decrypted", "sync-stored", "sync-applied"};
    double previous = 0;
    double requested = 0;
    double stored = 0;
    for (const char *milestone : milestones) {
        const QStringList words = trace.only(QString::fromLatin1(milestone));
        ASSERT_GE(words.size(), 3) << milestone << "\n" << trace.lines().join(u'\n').toStdString();
        const double at = words[2].toDouble();
        EXPECT_LE(previous, at) << milestone;
        previous = at;
        if (words[1] == QLatin1String("sync-request"))
            requested = at;
        if (words[1] == QLatin1String("sync-stored"))
            stored = at;
        if (words[1] == QLatin1String("sync-answer")) {
            ASSERT_EQ(words.size(), 4);
            EXPECT_GT(words[3].mid(QStringLiteral("bytes=").size()).toLongLong(), 0) << words[3].toStdString();
            if (tesths::HomeserverEnv::instance().local()) {
                EXPECT_GE(at - requested, 1400) << "the answer's mark is taken when it arrives";
            }
        }
    }
    // The rows may come from an answer beside the loop's first one (a
    // one-shot sync at start-up) or show while it is applied; they never
    // come before the first request went out.
    EXPECT_LE(requested, ready[3].toDouble());
    EXPECT_LE(requested, stored);
    // Later syncs add no milestones.
    await(matrix->client()->oneShotSync());
    EXPECT_EQ(trace.lines().filter(QStringLiteral("sync-request")).size(), 1);
}

TEST_F(MainWindowTest, AThemeSwitchKeepsTheScopeAndItsNavigationStack)
{
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("welcomeScreen")); }));
    QPointer<QQuickItem> scope = helper.find(QStringLiteral("unauthorizedUserScope"));
    auto *facade = AppNavigation::of(helper.find(QStringLiteral("welcomeScreen")));
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(facade->pushNamed(QStringLiteral("login")), nullptr);
    auto *navigator = helper.findAs<nav::Navigator>(QStringLiteral("signedOutNavigator"));
    ASSERT_EQ(navigator->depth(), 2);

    // The window's page colour follows the theme in place: dark page, then light.
    const std::pair<ThemeMode, QRgb> modes[] = {{ThemeMode::Dark, 0xFF060606u}, {ThemeMode::Light, 0xFFFFFFFFu}};
    for (const auto &[mode, pageColour] : modes) {
        theme->setThemeMode(mode);
        EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.window()->color().rgba() == pageColour; }))
            << "page colour " << std::hex << helper.window()->color().rgba();
        EXPECT_EQ(helper.find(QStringLiteral("unauthorizedUserScope")), scope.data());
        EXPECT_EQ(navigator->depth(), 2);
        EXPECT_EQ(navigator->currentRoute()->name(), QStringLiteral("login"));
    }
}

TEST_F(MainWindowTest, AfterAKeyringResetTheAccountIsAskedToSignInAgainAndItsDatabaseIsKept)
{
    signIn(QStringLiteral("default_client"));
    auto contents = [this] {
        QFile file(env.databasePath(QStringLiteral("default_client")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    ASSERT_FALSE(before.isEmpty());
    // Every keychain entry is gone, the database password with them.
    env.storage = std::make_shared<InMemorySecureStorage>();

    ASSERT_NE(start(env.makeMatrix()), nullptr);
    EXPECT_EQ(startup->phase(), QStringLiteral("success"));
    EXPECT_EQ(startup->scope(), QStringLiteral("signedOut"));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("welcomeScreen")); }));
    EXPECT_TRUE(shown(helper.find(QStringLiteral("welcomeLocalDataNotice"))));
    QQuickItem *text = helper.find(QStringLiteral("welcomeLocalDataNoticeText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(),
              QStringLiteral("This account's local data cannot be opened — sign in again. The old data stays on this "
                             "device."));
    helper.saveScreenshot(QStringLiteral("startup-sign-in-again"));
    EXPECT_EQ(contents(), before);
}

TEST_F(MainWindowTest, WithAStoredAccountTheSignedInScopeShowsItsHome)
{
    signIn(QStringLiteral("default_client"));
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    EXPECT_EQ(startup->scope(), QStringLiteral("signedIn"));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("homeScreen")); }));
    EXPECT_EQ(helper.find(QStringLiteral("unauthorizedUserScope")), nullptr);
    // The facade reaches the views below the scope once initialization ended.
    EXPECT_TRUE(container.isRegistered<AuthManager>());
    helper.saveScreenshot(QStringLiteral("startup-signed-in"));
    // A start that calls no one starts no media framework: no device
    // monitor, no sound-server connection, none of their threads.
    EXPECT_FALSE(webrtc::GstRuntime::isInitialised());

    // A built screen opens by its route name with its view model; its back
    // action returns home.
    auto *navigator = helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
    ASSERT_NE(navigator, nullptr);
    QMetaObject::invokeMethod(navigator, "pushNamed", Q_ARG(QString, "quelt_matrix_logs"), Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("queltLogs")); }));
    EXPECT_NE(helper.findObject(QStringLiteral("queltLogs"))->property("viewModel").value<QObject *>(), nullptr);
    EXPECT_EQ(helper.find(QStringLiteral("routePlaceholder_quelt_matrix_logs")), nullptr);
    ASSERT_TRUE(helper.click(QStringLiteral("logsBackButton")));
    EXPECT_TRUE(QmlTestHelper::waitFor([navigator] { return navigator->depth() == 1; }));

    // The raw-HTML test screen finds its view model (and the outgoing queue
    // behind it) the same way.
    QMetaObject::invokeMethod(navigator, "pushNamed", Q_ARG(QString, "test_custom_html_message"),
                              Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("messageInputCustomHmlScreen")); }));
    EXPECT_NE(helper.findObject(QStringLiteral("messageInputCustomHmlScreen"))->property("viewModel").value<QObject *>(),
              nullptr);
    ASSERT_TRUE(helper.click(QStringLiteral("simpleBack")));
    EXPECT_TRUE(QmlTestHelper::waitFor([navigator] { return navigator->depth() == 1; }));
}

TEST_F(MainWindowTest, SwitchingAccountsRebuildsTheSignedInScope)
{
    signIn(QStringLiteral("default_client"));
    signIn(QStringLiteral("second"));
    env.store(Matrix::instancesKey, QStringLiteral("default_client,second"));
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("homeScreen")); }));
    QPointer<QQuickItem> before = helper.find(QStringLiteral("authorizedUserScope"));
    ASSERT_NE(before, nullptr);
    // Something opened in the old scope must not survive the switch.
    helper.findObject(QStringLiteral("signedInNavigator"))->metaObject()->invokeMethod(
        helper.findObject(QStringLiteral("signedInNavigator")), "pushNamed", Q_ARG(QString, "contacts_screen"),
        Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return helper.find("contactsScreen") != nullptr; }));

    // Views reach the scope's per-account services through the window's resolver.
    auto *viewResolver = ResolverScope::find(helper.find(QStringLiteral("authorizedUserScope")));
    ASSERT_EQ(viewResolver, &startup->resolver());
    // The accounts manager views read is the one start-up opened.
    EXPECT_EQ(viewResolver->resolve<Matrix>().get(), matrix.get());
    auto oldProfile = viewResolver->resolve<ProfileProvider>();
    const QString firstClient = matrix->activeClientName();

    QStringList scopes;
    QObject::connect(startup.get(), &AppStartup::scopeChanged, [&] { scopes << startup->scope(); });
    auto auth = container.resolve<AuthManager>();
    await(auth->reloadAccount(QStringLiteral("second")));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return startup->scope() == QLatin1String("signedIn"); }));
    EXPECT_EQ(scopes, QStringList({"reload", "signedIn"}));
    EXPECT_EQ(matrix->activeClientName(), QStringLiteral("second"));
    EXPECT_NE(firstClient, QStringLiteral("second"));
    // The old scope's services went with it; the new ones serve the new client.
    EXPECT_TRUE(oldProfile->isDisposed());
    auto newProfile = startup->resolver().resolve<ProfileProvider>();
    EXPECT_NE(newProfile, oldProfile);
    EXPECT_EQ(startup->signedInServices()->client(), matrix->clientByName(QStringLiteral("second")));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("homeScreen")); }));
    EXPECT_TRUE(before.isNull()) << "the old scope was kept";
    EXPECT_EQ(helper.find(QStringLiteral("contactsScreen")), nullptr);
}

// The window makes its dialogs at the first pick the media manager asks for,
// whichever kind it is: that very request opens its dialog, and the next one
// is served by the dialogs themselves.
class MainWindowFirstPickTest : public MainWindowTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(MainWindowFirstPickTest, TheFirstRequestMakesTheDialogsAndOpensItsOwn)
{
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    auto *picker = qobject_cast<QuickMediaPicker *>(startup->mediaPickerObject());
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->captureDirectory().isEmpty());
    EXPECT_EQ(helper.findObject(QStringLiteral("mediaPickerDialogs")), nullptr) << "made before anything was picked";
    picker->setCameraCheck([] { return true; });
    auto media = container.resolve<IMediaManager>();
    const QString kind = QString::fromUtf8(GetParam());

    // Whether the request answered nothing once its view was closed.
    auto pickAndClose = [&]() -> bool {
        if (kind == QLatin1String("capture")) {
            // A camera photo opens the capture view over the window; its
            // cancel gives nothing.
            auto photo = media->pickImage(PhotoPickingOptions::fromCamera);
            if (!QmlTestHelper::waitFor([this] { return shown(helper.find("cameraCaptureView")); }))
                return false;
            helper.saveScreenshot(QStringLiteral("camera-capture-window"));
            if (!helper.click(QStringLiteral("cameraCancel")))
                return false;
            const bool nothing = !await(std::move(photo)).has_value();
            return QmlTestHelper::waitFor([this] { return helper.find("cameraCaptureView") == nullptr; }) && nothing;
        }
        const bool save = kind == QLatin1String("save");
        auto nothingPicked = save ? [](QuickMediaPicker &p) -> QCoro::Task<bool> {
            co_return !(co_await p.pickSaveFile(QStringLiteral("Save"), QStringLiteral("notes.txt"))).has_value();
        }(*picker) : [](IMediaManager &m) -> QCoro::Task<bool> { co_return !(co_await m.pickFile()).has_value(); }(*media);
        const QString name = save ? QStringLiteral("saveFileDialog") : QStringLiteral("fileDialog");
        if (!QmlTestHelper::waitFor([&] {
                QObject *dialog = helper.findObject(name);
                return dialog && dialog->property("visible").toBool();
            }))
            return false;
        QMetaObject::invokeMethod(helper.findObject(name), "reject");
        return await(std::move(nothingPicked));
    };
    ASSERT_TRUE(pickAndClose()) << "first request";
    QObject *dialogs = helper.findObject(QStringLiteral("mediaPickerDialogs"));
    ASSERT_NE(dialogs, nullptr);
    EXPECT_EQ(dialogs->property("picker").value<QObject *>(), picker);
    EXPECT_TRUE(pickAndClose()) << "second request";
    EXPECT_EQ(helper.findObject(QStringLiteral("mediaPickerDialogs")), dialogs);
    // The screen beneath takes input again.
    EXPECT_TRUE(shown(helper.find(QStringLiteral("welcomeScreen"))));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainWindowFirstPickTest, ::testing::Values("file", "save", "capture"));

TEST_F(MainWindowTest, AFailedStartShowsTheInitializationError)
{
    // The databases directory cannot be made: opening the accounts fails.
    QFile blocker(dir.filePath("not-a-directory"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MatrixOptions options;
    options.secureStorage = env.storage;
    options.transport = env.transport;
    options.databasesDirectory = dir.filePath("not-a-directory/databases");
    options.webRTCManager = &env.webRTC;
    options.baseDataManager = &env.baseData;
    ASSERT_NE(start(std::make_unique<Matrix>(std::move(options))), nullptr);
    EXPECT_EQ(startup->phase(), QStringLiteral("error"));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("initializationError")); }));
    EXPECT_EQ(helper.find(QStringLiteral("appInitialized")), nullptr);
    helper.saveScreenshot(QStringLiteral("startup-error"));
}

TEST_F(MainWindowTest, ASnackBarOpenedFromAScreenShowsOverTheWindow)
{
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("welcomeScreen")); }));
    // A screen's own call, as its code makes it.
    QQmlComponent opener(&helper.engine());
    opener.setData("import QtQml\nimport Quelt.Ui.Popups\n"
                   "QtObject { function snack(from, text) { Popups.showSnackBar(from, text) } }",
                   QUrl(QStringLiteral("qrc:/test/Opener.qml")));
    std::unique_ptr<QObject> popups(opener.create());
    ASSERT_NE(popups, nullptr) << opener.errorString().toStdString();
    QQuickItem *screen = helper.find(QStringLiteral("welcomeScreen"));
    ASSERT_TRUE(QMetaObject::invokeMethod(popups.get(), "snack", Q_ARG(QVariant, QVariant::fromValue(screen)),
                                          Q_ARG(QVariant, QStringLiteral("Saved"))));
    QQuickItem *host = helper.find(QStringLiteral("snackBarHost"));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([host] { return host->property("current").value<QQuickItem *>() != nullptr; }));
    auto *bar = host->property("current").value<QQuickItem *>();
    EXPECT_TRUE(bar->isVisible());
    // Drawn above the screen that opened it, inside the window.
    EXPECT_GT(host->z(), 0);
    const QRectF inWindow = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_TRUE(QRectF(QPointF(0, 0), helper.window()->size()).contains(inWindow)) << "bar outside the window";
}

TEST_F(MainWindowTest, PicturesLoadWithTheCurrentAccountsTokenForItsHomeserverOnly)
{
    signIn(QStringLiteral("default_client"));
    signIn(QStringLiteral("second"));
    env.store(Matrix::instancesKey, QStringLiteral("default_client,second"));
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("homeScreen")); }));
    EXPECT_NE(helper.engine().imageProvider(QLatin1String(AuthenticatedImageProvider::kProviderId)), nullptr);

    // The header the pictures' signer puts on a request to its homeserver.
    const auto signature = [this] {
        const auto authorizer = startup->mediaAuth().mediaAuthorizer();
        if (!authorizer)
            return QByteArray();
        matrix::HttpRequest request;
        request.url = authorizer->homeserver();
        authorizer->authorize(request);
        return request.headers.isEmpty() ? QByteArray() : request.headers.first().second;
    };
    const auto expectCurrent = [this, &signature](const QString &clientName) {
        auto *client = matrix->clientByName(clientName);
        ASSERT_NE(client, nullptr);
        const auto authorizer = startup->mediaAuth().mediaAuthorizer();
        ASSERT_TRUE(authorizer.has_value()) << clientName.toStdString();
        EXPECT_EQ(signature(), "Bearer " + quelt::matrix::ClientInternals::accessToken(*client).toUtf8()) << clientName.toStdString();
        EXPECT_EQ(authorizer->homeserver(), client->homeserver()) << clientName.toStdString();
    };
    expectCurrent(matrix->activeClientName());
    const QByteArray firstToken = signature();

    auto auth = container.resolve<AuthManager>();
    await(auth->reloadAccount(QStringLiteral("second")));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return startup->scope() == QLatin1String("signedIn"); }));
    expectCurrent(QStringLiteral("second"));
    EXPECT_NE(signature(), firstToken);

    // Signing the current account out hands the pictures to the remaining one.
    await(matrix->logout());
    EXPECT_EQ(matrix->activeClientName(), QStringLiteral("default_client"));
    expectCurrent(QStringLiteral("default_client"));
}

// The engine as start-up composes it: a cached attachment file (what the
// image bubbles and the preview show) decodes, and web pictures still go to
// the provider that signs them and reads no local file.
TEST_F(MainWindowTest, CachedAttachmentsAndWebPicturesEachReachTheirOwnProvider)
{
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("media")));
    const QString path = dir.filePath("media/picture.png");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path, "PNG"));

    EXPECT_NE(dynamic_cast<AuthenticatedImageProvider *>(
                  helper.engine().imageProvider(QLatin1String(AuthenticatedImageProvider::kProviderId))),
              nullptr);
    QQmlComponent component(&helper.engine());
    component.setData("import QtQuick\nImage { asynchronous: true }", QUrl());
    std::unique_ptr<QObject> image(component.create());
    ASSERT_NE(image, nullptr) << component.errorString().toStdString();
    // As the image bubble asks for its picture.
    image->setProperty("source", MediaImageProvider::sourceFor(path, 96));
    constexpr int loading = 2;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return image->property("status").toInt() != loading; }));
    constexpr int ready = 1;
    EXPECT_EQ(image->property("status").toInt(), ready);
    EXPECT_EQ(image->property("implicitWidth").toReal(), 40);
}

// A server that does not resolve is no alarm on the first screen; a network
// that is gone altogether is warned about until it is back.
TEST_F(MainWindowTest, OnlyAMissingNetworkIsWarnedAboutOverTheSignedOutScope)
{
    resolver = std::make_shared<SwitchableResolver>();
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("welcomeScreen")); }));
    ASSERT_NE(startup->connectivity(), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return startup->connectivity()->isKnown(); }));
    EXPECT_TRUE(startup->connectivity()->isOffline());
    QCoreApplication::processEvents();
    EXPECT_EQ(helper.find(QStringLiteral("warningTitle")), nullptr) << "an unresolved server raised the warning";

    network->report(QStringLiteral("none"));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return helper.find(QStringLiteral("warningTitle")) != nullptr; }));
    helper.saveScreenshot(QStringLiteral("startup-offline"));

    // The warning closes by itself once the network is back.
    network->report(QStringLiteral("online"));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return helper.find(QStringLiteral("warningTitle")) == nullptr; },
                                       std::chrono::seconds(10)));
    EXPECT_TRUE(shown(helper.find(QStringLiteral("welcomeScreen"))));
}

} // namespace

namespace {

// A signed-in account whose session the server ends (signed out from another
// device) leaves the signed-in scope for the sign-in screens.
TEST_F(MainWindowTest, ASessionEndedElsewhereOpensTheSignInScreens)
{
    const auto user = AccountsEnvironment::newUser(QStringLiteral("ended"));
    ASSERT_FALSE(user.userId.isEmpty());
    env.seedSession(QStringLiteral("default_client"), user);
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("homeScreen")); }));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return matrix->client()->isSyncing(); }));

    matrix::QtHttpTransport transport;
    matrix::MatrixHttp elsewhere(transport, Clock::system());
    elsewhere.setHomeserver(tesths::HomeserverEnv::instance().baseUrl());
    elsewhere.setAccessToken(user.accessToken);
    await(elsewhere.call("POST", "/_matrix/client/v3/logout", QJsonObject{}));

    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return startup->scope() == QLatin1String("signedOut"); },
                                       std::chrono::seconds(45)));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("welcomeScreen")); }));
    EXPECT_TRUE(matrix->client()->sessionEndedElsewhere());
    EXPECT_EQ(matrix->client()->userId(), user.userId);
    // The sign-in screen says why the account is back there.
    EXPECT_TRUE(shown(helper.find(QStringLiteral("welcomeLocalDataNotice"))));
    QQuickItem *text = helper.find(QStringLiteral("welcomeLocalDataNoticeText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(),
              QStringLiteral("This account was signed out: its session was ended from another device or by the "
                             "server. Sign in again."));
    helper.saveScreenshot(QStringLiteral("startup-session-ended"));
}

// A homeserver that stops answering while its name still resolves is told
// by the chat list's "Waiting to connect..." once its syncs keep failing,
// with no warning over the signed-in screens, and the bar is itself again
// when the server is back.
TEST_F(MainWindowTest, AHomeserverThatStopsAnsweringShowsTheWaitingStateUntilItIsBack)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "the real homeserver cannot be stopped from here";
    resolver = std::make_shared<SwitchableResolver>();
    resolver->reachable = true;
    signIn(QStringLiteral("default_client"));
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return shown(helper.find("homeScreen")); }));
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return matrix->client()->isSyncing(); }));
    EXPECT_FALSE(startup->connectivity()->isOffline());
    auto barTitle = [this] {
        QQuickItem *title = helper.find(QStringLiteral("chatMainTitle"));
        return title ? title->property("text").toString() : QString();
    };

    const auto port = quint16(server->baseUrl().port());
    server->stop();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return barTitle() == QLatin1String("Waiting to connect..."); },
                                       std::chrono::seconds(30)))
        << barTitle().toStdString();
    EXPECT_TRUE(startup->connectivity()->isOffline());
    QCoreApplication::processEvents();
    EXPECT_EQ(helper.find(QStringLiteral("warningTitle")), nullptr) << "a warning covers the signed-in screens";

    ASSERT_TRUE(server->start(port));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return barTitle() != QLatin1String("Waiting to connect..."); },
                                       std::chrono::seconds(20)));
    EXPECT_FALSE(startup->connectivity()->isOffline());
    EXPECT_EQ(helper.find(QStringLiteral("warningTitle")), nullptr);
    EXPECT_EQ(startup->scope(), QStringLiteral("signedIn"));
}

// Signs `user` in through the screens, from the welcome screen on, as a
// user would; returns once the signed-in home shows.
void signInThroughTheScreens(QmlTestHelper &helper, AppStartup &startup, const tesths::TestUser &user)
{
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper.find("welcomeScreen")); }, std::chrono::seconds(20)));
    const QString base = tesths::HomeserverEnv::instance().baseUrl().toString(QUrl::StripTrailingSlash);
    auto *facade = AppNavigation::of(helper.find(QStringLiteral("welcomeScreen")));
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(facade->pushNamed(QStringLiteral("login"),
                                QVariantMap{{QStringLiteral("server"),
                                             QVariantMap{{QStringLiteral("title"), QStringLiteral("Test")},
                                                         {QStringLiteral("url"), base}}}}),
              nullptr);
    // The test server offers passwords only: the password screen takes the login screen's place.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper.find("loginPasswordScreen")); },
                                       std::chrono::seconds(20)));
    auto *navigator = helper.findAs<nav::Navigator>(QStringLiteral("signedOutNavigator"));
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(navigator->depth(), 2);
    // A click lands where the screen is once its transition is over.
    ASSERT_TRUE(QmlTestHelper::waitFor([navigator] { return !navigator->transitioning(); }));

    auto type = [&helper](const char *field, const QString &text) {
        QQuickItem *item = helper.find(QString::fromLatin1(field));
        ASSERT_NE(item, nullptr);
        auto *input = item->property("input").value<QQuickItem *>();
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(helper.click(input));
        // Keys typed before the field has focus would go nowhere.
        ASSERT_TRUE(QmlTestHelper::waitFor([input] { return input->hasActiveFocus(); }));
        helper.typeText(text);
        ASSERT_TRUE(QmlTestHelper::waitFor([input, text] { return input->property("text").toString() == text; }));
    };
    type("loginUserName", user.userId.mid(1, user.userId.indexOf(QLatin1Char(':')) - 1));
    type("loginPassword", user.password);
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return !helper.find(QStringLiteral("loginAction"))->property("isDisabled").toBool(); }));
    ASSERT_TRUE(helper.click(QStringLiteral("loginAction")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return startup.scope() == QLatin1String("signedIn"); },
                                       std::chrono::seconds(30)));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper.find("homeScreen")); }));
}

TEST_F(MainWindowTest, SigningInWithAPasswordFromTheLoginRouteOpensTheSignedInScope)
{
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    const auto user = AccountsEnvironment::newUser(QStringLiteral("signin"));
    ASSERT_NO_FATAL_FAILURE(signInThroughTheScreens(helper, *startup, user));
    EXPECT_EQ(matrix->client()->userId(), user.userId);
}

// The rooms of the user named "Saved Messages", as the server holds them.
int savedMessagesRooms(const tesths::TestUser &user)
{
    matrix::QtHttpTransport transport;
    auto client = tesths::signIn(user, transport, tesths::quietClientConfig(user.userId + "-count"));
    await(client->oneShotSync());
    int rooms = 0;
    for (const auto *room : client->rooms())
        rooms += room->membership() == QLatin1String("join") && room->name() == S().chat_main_saved_messages() ? 1 : 0;
    return rooms;
}

// Each sign-in checks for the saved-messages room once the account's data
// is in: the second finds the room the first made.
TEST_F(MainWindowTest, SigningInAgainFindsTheSavedMessagesRoomTheFirstSignInMade)
{
    S::load(QStringLiteral("en"));
    ASSERT_NE(start(env.makeMatrix()), nullptr);
    const auto user = AccountsEnvironment::newUser(QStringLiteral("twice"));
    const auto settled = [this] {
        auto *chats = helper.findObject(QStringLiteral("chatMain"));
        auto *model = chats ? chats->property("viewModel").value<QObject *>() : nullptr;
        return model && !model->property("isLoading").toBool();
    };
    for (int signIn = 1; signIn <= 2; ++signIn) {
        SCOPED_TRACE(signIn);
        ASSERT_NO_FATAL_FAILURE(signInThroughTheScreens(helper, *startup, user));
        ASSERT_TRUE(QmlTestHelper::waitFor(settled, std::chrono::seconds(30)));
        auto *client = matrix->client();
        ASSERT_TRUE(QmlTestHelper::waitFor(
            [client] { return !client->directChats().value(client->userId()).isEmpty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(client->directChats().value(client->userId()).size(), 1);
        EXPECT_EQ(savedMessagesRooms(user), 1);
        // Signed out as the drawer's sign-out does.
        await(container.resolve<AuthManager>()->logout());
    }
}

} // namespace
