#include "WelcomeViewModel.h"

#include "AnimationClock.h"
#include "AppThemeProvider.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"
#include "S.h"
#include "ThemeController.h"

#include <QCoroSignal>
#include <QTest>
#include <functional>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

// Discovery answers from a table; everything else finds nothing.
class TableSearchService final : public ISearchServersService {
public:
    QCoro::Task<std::optional<WellKnownInformation>> getWellknown(QUrl base) override
    {
        const auto found = answers.constFind(base.toString());
        if (found == answers.constEnd())
            co_return std::nullopt;
        co_return WellKnownInformation{QUrl(*found), std::nullopt};
    }
    void dispose() override {}
    QHash<QString, QString> answers;
};

const char *kScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Welcome
Item {
    id: root
    property QtObject vm
    property var pushed: []
    Navigator {
        objectName: "signedOutNavigator"
        anchors.fill: parent
        initialRoute: "onboarding"
        routeFactory: function (name, args) {
            if (name === "onboarding")
                return welcome.createObject(null)
            root.pushed = root.pushed.concat([{ name: name, url: args.server.url, key: args.server.key }])
            return signPage.createObject(null, { name: name })
        }
    }
    Component { id: welcome; Route { page: Component { WelcomeScreen { viewModel: root.vm } } } }
    Component { id: signPage; Route { page: Component { Rectangle { objectName: "signPage"; color: "white" } } } }
}
)";

class WelcomeScreenQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        theme->setThemeMode(ThemeMode::Light);
        recent = std::make_unique<RecentServersManager>(preferences);
    }

    QQuickItem *open(bool temporaryActive = false)
    {
        auto owned = std::make_unique<TableSearchService>();
        service = owned.get();
        // No picture is fetched from outside the machine.
        ServerPresetSettings presets;
        presets.tronImageUrl.clear();
        vm = std::make_unique<WelcomeViewModel>(ServerPresets(presets), *recent, std::move(owned), temporaryActive,
                                                [this] { ++cancels; }, clock);
        helper = std::make_unique<test::QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &clock, 5ms);
        QQuickItem *root = helper->load(QString::fromUtf8(kScreen),
                                        {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(vm.get())}},
                                        QSize(900, 900));
        settleFrames();
        return root;
    }
    void settleFrames()
    {
        for (int i = 0; i < 5; ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The lookup answers through queued events: under load one pass of the
    // event loop may not deliver it, so the frames go on until it shows.
    bool settleUntil(const std::function<bool()> &shownYet)
    {
        for (int i = 0; i < 50; ++i) {
            settleFrames();
            if (shownYet())
                return true;
            QTest::qWait(10);
        }
        return shownYet();
    }
    QStringList rowTitles(const QString &repeater)
    {
        QStringList titles;
        auto *list = helper->findObject(repeater);
        if (!list)
            return titles;
        const int count = list->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
            if (row)
                titles << row->property("server").toMap().value(QStringLiteral("title")).toString();
        }
        return titles;
    }
    QQuickItem *delegate(const QString &name) { return helper->find(name); }
    bool shown(const QString &name)
    {
        QQuickItem *item = helper->find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name)
    {
        QQuickItem *item = helper->find(name);
        return item ? item->property("text").toString() : QString();
    }
    void type(const QString &value)
    {
        helper->click(helper->find(QStringLiteral("searchField")));
        helper->typeText(value);
    }
    void tapRow(const QString &repeater, int index)
    {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(helper->findObject(repeater), "itemAt", Q_RETURN_ARG(QQuickItem *, row),
                                  Q_ARG(int, index));
        ASSERT_TRUE(row);
        ASSERT_TRUE(helper->click(row));
        settleFrames();
    }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<RecentServersManager> recent;
    FakeClock clock;
    TableSearchService *service = nullptr;
    std::unique_ptr<WelcomeViewModel> vm;
    std::unique_ptr<test::QmlTestHelper> helper;
    int cancels = 0;
};

} // namespace

TEST_F(WelcomeScreenQmlTest, ShowsThePresetsAtOnceAndRecentServersOnlyOnceUsed)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(rowTitles(QStringLiteral("welcomeServers")),
              QStringList({"Quelt.chat", "Everscale.chat", "Matrix.org", "Orvane.chat", "Tron.quelt.chat"}));
    EXPECT_EQ(text(QStringLiteral("welcomeServersTitle")), QStringLiteral("Public servers"));
    EXPECT_FALSE(shown(QStringLiteral("welcomeShimmer")));
    EXPECT_FALSE(shown(QStringLiteral("welcomeNotFound")));
    EXPECT_FALSE(shown(QStringLiteral("welcomeRecent")));
    EXPECT_FALSE(shown(QStringLiteral("welcomeCancelAdd")));
    helper->saveScreenshot(QStringLiteral("welcome_light"));

    helper.reset();
    theme->setThemeMode(ThemeMode::Dark);
    ASSERT_TRUE(open());
    helper->saveScreenshot(QStringLiteral("welcome_dark"));

    ServerModel used;
    used.title = QStringLiteral("used.example");
    used.url = QStringLiteral("https://used.example");
    QCoro::waitFor(recent->addServer(used));
    settleFrames();
    EXPECT_TRUE(shown(QStringLiteral("welcomeRecent")));
}

TEST_F(WelcomeScreenQmlTest, SearchShowsLocalMatchesAtOnceAndRemoteOnesAfterTheLoader)
{
    ASSERT_TRUE(open());
    service->answers.insert(QStringLiteral("https://found.example"), QStringLiteral("https://hs.found.example/"));

    type(QStringLiteral("matrix"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTitles(QStringLiteral("welcomeServers")), QStringList{"Matrix.org"});
    EXPECT_EQ(text(QStringLiteral("welcomeServersTitle")), QStringLiteral("1 result"));
    EXPECT_FALSE(shown(QStringLiteral("welcomeShimmer")));

    // Clearing returns to the presets.
    for (int i = 0; i < 6; ++i)
        helper->pressKey(Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTitles(QStringLiteral("welcomeServers")).size(), 5);
    EXPECT_EQ(text(QStringLiteral("welcomeServersTitle")), QStringLiteral("Public servers"));

    type(QStringLiteral("found.example"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(QStringLiteral("welcomeShimmer")));
    EXPECT_FALSE(shown(QStringLiteral("welcomeServersTitle")));
    helper->saveScreenshot(QStringLiteral("welcome_searching"));
    // debounce, the minimum loader time and the answer
    EXPECT_TRUE(settleUntil([&] {
        return !shown(QStringLiteral("welcomeShimmer")) && !rowTitles(QStringLiteral("welcomeRemoteServers")).isEmpty();
    }));
    EXPECT_EQ(rowTitles(QStringLiteral("welcomeRemoteServers")), QStringList{"hs.found.example"});
    EXPECT_EQ(text(QStringLiteral("welcomeServersTitle")), QStringLiteral("1 result"));

    for (int i = 0; i < 13; ++i)
        helper->pressKey(Qt::Key_Backspace);
    type(QStringLiteral("nowhere.example"));
    EXPECT_TRUE(settleUntil([&] { return shown(QStringLiteral("welcomeNotFound")); }));
    EXPECT_FALSE(shown(QStringLiteral("welcomeServersTitle")));
}

TEST_F(WelcomeScreenQmlTest, AServerCardLeadsToSignInOrSignUpAndTheDemoServerOnlyInforms)
{
    ASSERT_TRUE(open());
    auto *root = helper->rootObject();

    tapRow(QStringLiteral("welcomeServers"), 4); // the TRON demo
    ASSERT_TRUE(shown(QStringLiteral("welcomeServerModal")));
    EXPECT_EQ(text(QStringLiteral("modalTitle")), QStringLiteral("Tron.quelt.chat"));
    EXPECT_FALSE(shown(QStringLiteral("signInButton")));
    EXPECT_FALSE(shown(QStringLiteral("signUpButton")));
    helper->saveScreenshot(QStringLiteral("welcome_info_modal"));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("modalClose"))));
    settleFrames();
    EXPECT_FALSE(shown(QStringLiteral("welcomeServerModal")));
    // Escape closes the card as well, and only the card.
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    tapRow(QStringLiteral("welcomeServers"), 4);
    ASSERT_TRUE(shown(QStringLiteral("welcomeServerModal")));
    helper->pressKey(Qt::Key_Escape);
    settleFrames();
    EXPECT_FALSE(shown(QStringLiteral("welcomeServerModal")));
    EXPECT_TRUE(shown(QStringLiteral("welcomeScreen")));

    tapRow(QStringLiteral("welcomeServers"), 2);
    ASSERT_TRUE(shown(QStringLiteral("signInButton")));
    EXPECT_TRUE(text(QStringLiteral("modalDescription")).startsWith(QStringLiteral("Official server")));
    helper->saveScreenshot(QStringLiteral("welcome_server_modal"));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("signInButton"))));
    settleFrames();
    const QVariantList pushed = root->property("pushed").toList();
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("login"));
    EXPECT_EQ(pushed[0].toMap().value(QStringLiteral("url")).toString(), QStringLiteral("https://matrix.org"));
    EXPECT_EQ(pushed[0].toMap().value(QStringLiteral("key")).toString(), QStringLiteral("matrix_org"));
    EXPECT_FALSE(shown(QStringLiteral("welcomeServerModal")));
    EXPECT_TRUE(shown(QStringLiteral("signPage")));
}

TEST_F(WelcomeScreenQmlTest, WhileAddingAnAccountTheLeadingButtonCancelsIt)
{
    ASSERT_TRUE(open(true));
    ASSERT_TRUE(shown(QStringLiteral("welcomeCancelAdd")));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("welcomeCancelAdd"))));
    EXPECT_EQ(cancels, 1);
}

TEST_F(WelcomeScreenQmlTest, TheLanguagePopupSwitchesTextsAndStaysOpenUntilAClickOutside)
{
    ASSERT_TRUE(open());
    const QString english = text(QStringLiteral("welcomeTitle"));
    QQuickItem *button = helper->find(QStringLiteral("welcomeLanguageButton"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(helper->click(button));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return shown(QStringLiteral("languagePopup")); }));
    EXPECT_DOUBLE_EQ(helper->find(QStringLiteral("languageCard"))->height(), 391.0);
    helper->saveScreenshot(QStringLiteral("welcome_languages"));

    ASSERT_TRUE(helper->click(delegate(QStringLiteral("language_de"))));
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return text(QStringLiteral("welcomeTitle")) != english; }));
    EXPECT_TRUE(shown(QStringLiteral("languagePopup")));
    EXPECT_EQ(text(QStringLiteral("welcomeLanguageTitle")), QStringLiteral("Deutsch"));

    // A click outside the card closes the list.
    QQuickItem *popup = helper->find(QStringLiteral("languagePopup"));
    QTest::mouseClick(helper->window(), Qt::LeftButton, Qt::NoModifier,
                      popup->mapToScene(QPointF(40, popup->height() - 40)).toPoint());
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return !shown(QStringLiteral("languagePopup")); }));
    // So does Escape.
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    ASSERT_TRUE(helper->click(button));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return shown(QStringLiteral("languagePopup")); }));
    helper->pressKey(Qt::Key_Escape);
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return !shown(QStringLiteral("languagePopup")); }));

    const int type = qmlTypeId("Quelt.Core.Localization", 1, 0, "AppLocalize");
    QObject *localize = helper->engine().singletonInstance<QObject *>(type);
    ASSERT_TRUE(localize);
    ASSERT_TRUE(QMetaObject::invokeMethod(localize, "setLocale", Q_ARG(QString, QStringLiteral("en"))));
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return text(QStringLiteral("welcomeTitle")) == english; }));
}

TEST_F(WelcomeScreenQmlTest, ARecentServerOpensItsCard)
{
    ServerModel used;
    used.title = QStringLiteral("used.example");
    used.url = QStringLiteral("https://used.example");
    QCoro::waitFor(recent->addServer(used));
    ASSERT_TRUE(open());
    ASSERT_TRUE(shown(QStringLiteral("welcomeRecent")));
    QQuickItem *tile = delegate(QStringLiteral("recentTile"));
    ASSERT_TRUE(tile);
    ASSERT_TRUE(helper->click(tile));
    settleFrames();
    ASSERT_TRUE(shown(QStringLiteral("welcomeServerModal")));
    EXPECT_EQ(text(QStringLiteral("modalTitle")), QStringLiteral("used.example"));
    EXPECT_EQ(text(QStringLiteral("modalDescription")), QStringLiteral("Server"));
    EXPECT_TRUE(shown(QStringLiteral("signUpButton")));
}

TEST_F(WelcomeScreenQmlTest, AnAccountWhoseLocalDataDidNotOpenIsAskedToSignInAgain)
{
    ASSERT_TRUE(open());
    EXPECT_FALSE(shown(QStringLiteral("welcomeLocalDataNotice")));
    const struct {
        WelcomeViewModel::LocalDataNotice notice;
        const char *language;
        QString says;
    } cases[] = {
        {WelcomeViewModel::LocalDataNotice::CannotOpen, "en",
         QStringLiteral("This account's local data cannot be opened — sign in again. The old data stays on this device.")},
        {WelcomeViewModel::LocalDataNotice::Damaged, "en",
         QStringLiteral("This account's local data is damaged and cannot be opened — sign in again. The damaged file "
                        "stays on this device.")},
        {WelcomeViewModel::LocalDataNotice::KeyOrDamaged, "en",
         QStringLiteral("This account's local data cannot be opened: its key does not fit or the file is damaged. "
                        "Sign in again; the old file stays on this device.")},
        {WelcomeViewModel::LocalDataNotice::CannotOpen, "de",
         QStringLiteral("Die lokalen Daten dieses Kontos können nicht geöffnet werden. Bitte melden Sie sich erneut an. "
                        "Die alten Daten bleiben auf diesem Gerät.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        S::load(QString::fromLatin1(c.language));
        vm->setLocalDataNotice(c.notice);
        settleFrames();
        EXPECT_TRUE(shown(QStringLiteral("welcomeLocalDataNotice")));
        EXPECT_EQ(text(QStringLiteral("welcomeLocalDataNoticeText")), c.says);
        // The servers stay reachable below it.
        EXPECT_TRUE(shown(QStringLiteral("welcomeSearch")));
    }
    S::load(QStringLiteral("en"));
    helper->saveScreenshot(QStringLiteral("welcome_local_data_notice"));
    vm->setLocalDataNotice(WelcomeViewModel::LocalDataNotice::None);
    settleFrames();
    EXPECT_FALSE(shown(QStringLiteral("welcomeLocalDataNotice")));
}

namespace {

// The named stop holding the keyboard focus: the focused item or the nearest
// of its ancestors among `stops`.
QString focusStop(QQuickWindow *window, const QStringList &stops)
{
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem())
        if (stops.contains(item->objectName()))
            return item->objectName();
    return QStringLiteral("(none)");
}

// Tab walks the screen as it reads, from the app bar down; every stop shows
// its focus ring and a stop below the fold is scrolled into view; the
// focused language switch opens with the keyboard.
TEST_F(WelcomeScreenQmlTest, TabWalksTheScreenFromTheAppBarDownInView)
{
    ServerModel used;
    used.title = QStringLiteral("used.example");
    used.url = QStringLiteral("https://used.example");
    QCoro::waitFor(recent->addServer(used));
    ASSERT_TRUE(open(true));
    helper->resizeWindow(QSize(900, 420));
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    settleFrames();

    const QStringList stops = {"welcomeCancelAdd", "welcomeLanguageButton", "searchField", "recentTile", "serverRow"};
    QStringList walked;
    for (int i = 0; i < 10; ++i) {
        helper->pressKey(Qt::Key_Tab);
        settleFrames();
        QQuickItem *focused = helper->window()->activeFocusItem();
        ASSERT_TRUE(focused) << i;
        walked << focusStop(helper->window(), stops);
        if (walked.last() == QLatin1String("searchField")) {
            // The search box has no border or shadow: its caret shows.
            EXPECT_TRUE(focused->property("cursorVisible").toBool());
            continue;
        }
        // An ink target's ring: a 2-pixel border while it has the focus.
        QQuickItem *ring = test::QmlTestHelper::findBelow(focused, QStringLiteral("inkHighlight"));
        ASSERT_TRUE(ring) << walked.last().toStdString();
        EXPECT_EQ(QQmlProperty::read(ring, QStringLiteral("border.width")).toInt(), 2) << walked.last().toStdString();
        // In view: below the app bar and above the window's bottom edge.
        const QRectF shown = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        if (walked.last() == QLatin1String("serverRow")) {
            EXPECT_GE(shown.top(), 56 - 0.5) << i;
            EXPECT_LE(shown.bottom(), helper->window()->height() + 0.5) << i;
        }
        if (i == 8)
            helper->saveScreenshot(QStringLiteral("welcome_focus_row"));
    }
    EXPECT_EQ(walked.join(' '), QStringList({"welcomeCancelAdd", "welcomeLanguageButton", "searchField",
                                             "recentTile", "serverRow", "serverRow", "serverRow", "serverRow",
                                             "serverRow", "welcomeCancelAdd"})
                                    .join(' '));

    // Back one stop, then open the language list from the keyboard.
    helper->pressKey(Qt::Key_Tab);
    settleFrames();
    ASSERT_EQ(focusStop(helper->window(), stops), QStringLiteral("welcomeLanguageButton"));
    helper->saveScreenshot(QStringLiteral("welcome_focus_language"));
    helper->pressKey(Qt::Key_Backtab);
    settleFrames();
    EXPECT_EQ(focusStop(helper->window(), stops), QStringLiteral("welcomeCancelAdd"));
    helper->pressKey(Qt::Key_Tab);
    helper->pressKey(Qt::Key_Space);
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return shown(QStringLiteral("languagePopup")); }));
}

} // namespace

namespace {

// A server card opened from the keyboard takes the focus: Tab goes round its
// actions and close button only, and Escape gives the focus back to the row.
TEST_F(WelcomeScreenQmlTest, AServerCardOpenedByKeyboardKeepsTheFocusUntilClosed)
{
    ASSERT_TRUE(open());
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    settleFrames();
    const QStringList stops = {"welcomeLanguageButton", "searchField", "serverRow", "signUpButton", "signInButton",
                               "modalClose"};
    // Language, search, then the rows: the third row is Matrix.org.
    for (int i = 0; i < 5; ++i)
        helper->pressKey(Qt::Key_Tab);
    settleFrames();
    QQuickItem *row = helper->window()->activeFocusItem();
    ASSERT_EQ(focusStop(helper->window(), stops).toStdString(), "serverRow");
    helper->pressKey(Qt::Key_Return);
    settleFrames();
    ASSERT_TRUE(shown(QStringLiteral("welcomeServerModal")));
    EXPECT_EQ(text(QStringLiteral("modalTitle")), QStringLiteral("Matrix.org"));

    QStringList walked;
    for (int i = 0; i < 4; ++i) {
        helper->pressKey(Qt::Key_Tab);
        settleFrames();
        walked << focusStop(helper->window(), stops);
    }
    EXPECT_EQ(walked.join(' ').toStdString(), "signUpButton signInButton modalClose signUpButton");
    helper->saveScreenshot(QStringLiteral("welcome_card_focus"));
    helper->pressKey(Qt::Key_Backtab);
    settleFrames();
    EXPECT_EQ(focusStop(helper->window(), stops).toStdString(), "modalClose");

    helper->pressKey(Qt::Key_Escape);
    settleFrames();
    EXPECT_FALSE(shown(QStringLiteral("welcomeServerModal")));
    EXPECT_EQ(helper->window()->activeFocusItem(), row);
}

} // namespace
