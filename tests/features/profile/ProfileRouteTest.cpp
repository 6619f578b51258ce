// The profile popup in the running program: opened from the drawer's
// profile entry, its rows, the name editor, the settings pages and the
// avatar flows on the test homeserver (or the real server the environment
// names), with a matrix-nio peer reading our new name and picture through
// its own profile look-up.

#include "AppLocalize.h"
#include "AuthManager.h"
#include "DomainsRegistry.h"
#include "FifoWithoutWriter.h"
#include "AppThemeProvider.h"
#include "FakeNotificationServer.h"
#include "IAppSettingsRepository.h"
#include "IMediaPicker.h"
#include "OneFileGallery.h"
#include "NioPeerFixture.h"
#include "NotificationPermission.h"
#include "PreferencesHelper.h"
#include "ProfileEditNameModel.h"
#include "ReportsManager.h"
#include "SignedInRoute.h"
#include "TestHomeserver.h"
#include "Navigator.h"
#include "Route.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

namespace {

// The language choice is kept in the process's own preferences, which tests
// running beside this one read too: a folder of this process's own keeps a
// switch to another language here from showing up in their screens.
const bool privatePreferences = [] {
    // Static, so the folder lasts until the process ends. The initialiser of this constant runs
    // before main(), which matters because QSettings::setPath() has no effect on QSettings objects
    // that already exist. Both formats are redirected, so it makes no difference which of them the
    // preferences use.
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    return folder.isValid();
}();

// The desktop's permission, its bus service switched by the test.
class SwitchedPermission final : public profile::INotificationPermission {
public:
    QCoro::Task<std::optional<profile::NotificationPermissionStatus>> status() override
    {
        ++reads;
        // A new permission is built from `options` for each read, so a test can change the service
        // name between two reads and the next one follows it. The shared pointer lives in the
        // coroutine's frame and keeps the object alive across the wait.
        auto current = std::make_shared<profile::FreedesktopNotificationPermission>(options);
        const auto answer = co_await current->status();
        co_return answer;
    }
    // Asking goes through status(), so it raises `reads` as well.
    QCoro::Task<std::optional<profile::NotificationPermissionStatus>> request() override { return status(); }
    void openSettings() override {}
    profile::FreedesktopNotificationPermission::Options options;
    int reads = 0;
};

// A missing row, a row without a value and an empty value all give an empty text. Use visibleRow()
// to tell whether a row is there.
QString valueOf(QmlTestHelper &helper, const QString &row)
{
    QQuickItem *value = below(helper, row, QStringLiteral("propertyValue"));
    return value ? value->property("text").toString() : QString();
}

bool visibleRow(QmlTestHelper &helper, const QString &row)
{
    // A row that was never made counts as not visible, just like a hidden one: the loop does not
    // run and the last line returns false. A test that needs to know that no item exists has to
    // compare find() with nullptr.
    QQuickItem *item = helper.find(row);
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (!up->isVisible())
            return false;
    return item != nullptr;
}

void settle(QmlTestHelper &helper)
{
    // Grabbing the window renders a frame at once. The wait after it has a condition that never
    // holds, so it simply runs the event loop for the full 400 ms and lets animations and delayed
    // work go on before the next click or screenshot.
    helper.window()->grabWindow();
    QmlTestHelper::waitFor([] { return false; }, 400ms);
}

// The void helpers use ASSERT, which leaves only the helper and not the test that called it. Calls
// to them are therefore wrapped in ASSERT_NO_FATAL_FAILURE, or the test would go on from the wrong
// page.
class ProfileRouteTest : public SignedInRouteTest {
protected:
    // As the user opens it: the chats column's menu, then the drawer's
    // profile entry.
    void openProfile()
    {
        ASSERT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("drawerProfile")); }));
        helper.window()->grabWindow();
        ASSERT_TRUE(helper.click(QStringLiteral("drawerProfile")));
        // Three things have to hold together: the row is visible, it already carries this
        // account's id, so the profile has been filled, and the drawer is gone and cannot take the
        // clicks that follow.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            return visibleRow(helper, QStringLiteral("profileIdRow")) &&
                   valueOf(helper, QStringLiteral("profileIdRow")) == client->userId() &&
                   helper.find(QStringLiteral("appDrawer")) == nullptr;
        }, 20s));
        settle(helper);
    }
    // Opens an entry's page and waits until it shows.
    void openPage(const QString &entry, const QString &page)
    {
        // Works for rows that have a "propertyActionArea". Entries opened by tapping the item
        // itself, such as "profileAbout" and "profileDeleteAccount", go through tap() with their
        // name instead.
        QQuickItem *row = below(helper, entry, QStringLiteral("propertyActionArea"));
        ASSERT_NE(row, nullptr) << entry.toStdString();
        ASSERT_TRUE(tap(row)) << entry.toStdString();
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, page); })) << page.toStdString();
        settle(helper);
    }
    void back()
    {
        QQuickItem *page = nullptr;
        // The pages that back() can leave. A new page directly under the profile has to be added
        // here, or the assertion below fails. The loop does not stop at the first match, so with
        // several visible names the last one in the list is used.
        for (const QString &name : {QStringLiteral("profileTheme"), QStringLiteral("profileLocale"),
                                    QStringLiteral("profileExperimentalFeatures"),
                                    QStringLiteral("profileNotificationsScreen"), QStringLiteral("profileAboutPopup"),
                                    QStringLiteral("profileEditNameScreen"), QStringLiteral("blockedUsersScreen"),
                                    QStringLiteral("confidentialityScreen"), QStringLiteral("deactivateUserScreen")})
            if (visibleRow(helper, name))
                page = helper.find(name);
        ASSERT_NE(page, nullptr);
        // Copied before the click, because the page may already be deleted when the name is needed
        // for the messages below.
        const QString name = page->objectName();
        // Looked up below the page and not in the whole window, since other pages may have a back
        // control with the same name.
        ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(page, QStringLiteral("innerBack"))));
        // A popped page may linger, faded out, until its deletion.
        const bool gone = QmlTestHelper::waitFor([&] { return innerDepth() == 1; });
        // The screenshot comes before the assertion, which leaves the function when it fails.
        if (!gone)
            helper.saveScreenshot(QStringLiteral("failed-back-") + name);
        ASSERT_TRUE(gone) << name.toStdString();
        settle(helper);
    }
    int innerDepth()
    {
        auto *inner = helper.findAs<nav::Navigator>(QStringLiteral("desktopPopupInnerNavigator"));
        // -1 stands for a popup that is not there, so a missing navigator never passes for one
        // that is back at depth 1.
        return inner ? inner->depth() : -1;
    }
    // Scrolls the profile so that an item of its body is in view.
    void reveal(QQuickItem *item)
    {
        auto *scroll = helper.find(QStringLiteral("profileScroll"));
        // Walks up from the item to see whether it sits in the profile's scroll area. Items of an
        // inner page do not, and a null item has no parents to walk, so both return below without
        // scrolling.
        bool inside = false;
        for (QQuickItem *up = item; up && !inside; up = up->parentItem())
            inside = up == scroll;
        if (!inside)
            return;
        auto *content = qvariant_cast<QQuickItem *>(scroll->property("contentItem"));
        // Measured against the content and not the window, so the result does not depend on how
        // far the profile is scrolled now.
        const qreal y = item->mapToItem(content, QPointF()).y();
        // Content shorter than the view would give a negative end. The lower bound of 0 prevents
        // that, since std::clamp is undefined when its upper limit lies below the lower one.
        const qreal last = std::max<qreal>(0, scroll->property("contentHeight").toReal() - scroll->height());
        // Puts the item a third of the way down where the content allows. With a view of 600 and
        // content of 1400, an item at 900 scrolls to 700; one at 100 would give -100 and stays at
        // 0; one at 1300 would give 1100 and stops at 800.
        scroll->setProperty("contentY", std::clamp<qreal>(y - scroll->height() / 3, 0, last));
        settle(helper);
    }
    bool tap(QQuickItem *item)
    {
        // Scrolled into view first, since a click is aimed at a place in the window and an item
        // further down the profile may lie outside it.
        reveal(item);
        return helper.click(item);
    }
    bool tap(const QString &name) { return tap(helper.find(name)); }
    bool clickRow(const QString &row) { return tap(below(helper, row, QStringLiteral("propertyActionArea"))); }
    bool ticked(const QString &row)
    {
        QQuickItem *tick = below(helper, row, QStringLiteral("rowTick"));
        // False for a missing row too, so an expected false does not prove that the row exists.
        return tick && tick->property("value").toBool();
    }
    std::shared_ptr<IAppSettingsRepository> settings()
    {
        // May be null; the test that relies on it over many steps asserts this once before its
        // first use.
        return window.container.resolveOrNull<IAppSettingsRepository>();
    }
};

} // namespace

TEST_F(ProfileRouteTest, TheDrawersEntryOpensTheProfileWithTheAccountsRowsAndItsPages)
{
    FakeNotificationServer notificationService;
    // Without a bus only the notification part is left out; the rest of this long test still runs.
    const bool bus = notificationService.start();
    auto permission = std::make_shared<SwitchedPermission>();
    if (bus) {
        permission->options.connection = notificationService.connection();
        permission->options.service = notificationService.serviceName();
    }
    {
        // The older master switch alone, as an earlier version left it.
        QSettings prefs(window.dir.filePath("prefs.ini"), QSettings::IniFormat);
        prefs.setValue(QStringLiteral("EXPERIMENTAL_FEATURES_ENABLED"), true);
    }
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p3prof")));
    // The start-up fills the locator afresh; the desktop's permission goes in after it.
    window.container.registerSingleton<profile::INotificationPermission>(permission);
    const QString me = client->userId();
    // An empty name, so that the profile has to fall back to the user id for its heading.
    await(client->setDisplayName(me, QString()));

    ASSERT_NO_FATAL_FAILURE(openProfile());
    // No display name: the local part without its "@".
    const QString local = me.section(u':', 0, 0).mid(1);
    EXPECT_EQ(text(helper, QStringLiteral("profileName")), local);
    EXPECT_EQ(text(helper, QStringLiteral("profileUserId")), me);
    // section() without an end takes everything after the first colon, so a server name with a
    // port stays whole: "@ann:localhost:8448" gives "localhost:8448".
    EXPECT_EQ(valueOf(helper, QStringLiteral("profileServerRow")), me.section(u':', 1));
    EXPECT_EQ(valueOf(helper, QStringLiteral("profileUserNameRow")), me.section(u':', 0, 0));
    EXPECT_FALSE(visibleRow(helper, QStringLiteral("profileEmailRow")));
    EXPECT_FALSE(visibleRow(helper, QStringLiteral("profileMsisdnRow")));
    // Without the blockchain extension: no wallet entry and no domains.
    EXPECT_FALSE(visibleRow(helper, QStringLiteral("profileWallet")));
    // Stricter than the check above: no domain row may have been created, not even a hidden one.
    EXPECT_EQ(helper.find(QStringLiteral("profileDomainRow_0")), nullptr);
    for (const char *entry : {"profileBlockedUsers", "profileConfidentiality", "profileTheme", "profileLocale",
                                 "profileExperimental", "profileNotifications", "profileSystemMessages",
                                 "profileDeleteAccount", "profileAbout"})
        EXPECT_TRUE(visibleRow(helper, QString::fromLatin1(entry))) << entry;
    EXPECT_EQ(text(helper, QStringLiteral("profileLocaleTitle")), QStringLiteral("English"));

    // The two widths give the two layouts of the popup, and each is photographed in both themes.
    // The names become part of the file names, so the four pictures do not overwrite one another.
    for (const auto &[size, name] : {std::pair{QSize(1280, 800), "card"}, std::pair{QSize(700, 800), "full"}}) {
        helper.resizeWindow(size);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            window.theme->setThemeMode(mode);
            settle(helper);
            helper.saveScreenshot(QStringLiteral("profile-%1-%2").arg(QLatin1String(name),
                                                                        mode == ThemeMode::Dark ? "dark" : "light"));
        }
    }
    // Light and the wide window are set again, because the loop ends in the dark theme at 700
    // wide.
    window.theme->setThemeMode(ThemeMode::Light);
    helper.resizeWindow(QSize(1280, 800));
    settle(helper);

    // The system-messages switch writes its preference both ways.
    auto repository = settings();
    ASSERT_NE(repository, nullptr);
    EXPECT_FALSE(repository->showSystemEvents());
    // On and then off, so the preference ends as false, the value the getter gave before the first
    // tap.
    for (const bool wanted : {true, false}) {
        ASSERT_TRUE(tap(QStringLiteral("profileSystemMessagesSwitch")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            // Compared as a QVariant and not through toBool(): a missing key gives an invalid
            // variant, which differs from a stored false. The second round therefore passes only
            // when false was really written.
            return repository->preferences()->value(QStringLiteral("show_system_events")) == QVariant(wanted);
        }));
        EXPECT_EQ(repository->showSystemEvents(), wanted);
    }

    // Theme: system with nothing stored; choosing it stores nothing.
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("profileTheme"), QStringLiteral("profileTheme")));
    window.theme->setThemeMode(ThemeMode::System);
    // Removed after the mode was set and not before, so nothing is stored at this point whatever
    // setThemeMode() may have written.
    window.themeSettings->remove(AppThemeProvider::kStorageKey);
    settle(helper);
    EXPECT_TRUE(ticked(QStringLiteral("profileThemeRow_system")));
    EXPECT_FALSE(ticked(QStringLiteral("profileThemeRow_dark")));
    ASSERT_TRUE(clickRow(QStringLiteral("profileThemeRow_system")));
    settle(helper);
    // The row that is already ticked was tapped. A stored "system" would show up here as a key
    // that exists.
    EXPECT_FALSE(window.themeSettings->contains(AppThemeProvider::kStorageKey));
    ASSERT_TRUE(clickRow(QStringLiteral("profileThemeRow_dark")));
    settle(helper);
    EXPECT_EQ(window.theme->themeMode(), ThemeMode::Dark);
    // The provider's mode and the stored text are checked apart: the first is what the window
    // shows now, the second is what is left for the next start.
    EXPECT_EQ(window.themeSettings->value(AppThemeProvider::kStorageKey).toString(), QStringLiteral("dark"));
    EXPECT_TRUE(ticked(QStringLiteral("profileThemeRow_dark")));
    helper.saveScreenshot(QStringLiteral("profile-theme-dark"));
    ASSERT_TRUE(clickRow(QStringLiteral("profileThemeRow_light")));
    settle(helper);
    EXPECT_EQ(window.theme->themeMode(), ThemeMode::Light);
    ASSERT_NO_FATAL_FAILURE(back());

    // Language: the fixed order whatever the interface language, the tick,
    // a live switch, and "in" counting as Bahasa Indonesia.
    AppLocalize *localize = AppLocalize::of(&helper.engine());
    ASSERT_NE(localize, nullptr);
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("profileLocale"), QStringLiteral("profileLocale")));
    // Not sorted by code: "id" stands ahead of "de". The expected order is written out so that a
    // change of the list shows up here.
    const QStringList order{"id", "de", "en", "es", "fr", "pt", "ru", "sr"};
    QStringList listed;
    for (const auto &entry : AppLocalize::localesList())
        listed << entry.code;
    EXPECT_EQ(listed, order);
    // The list in the code matching is not enough; the rows must also stand in that order on the
    // screen. Each row's top has to lie below the previous one, and starting at -1 lets the first
    // row sit at 0.
    qreal lastY = -1;
    for (const QString &code : order) {
        QQuickItem *row = helper.find(QStringLiteral("profileLocaleRow_") + code);
        ASSERT_NE(row, nullptr) << code.toStdString();
        const qreal y = row->mapToScene(QPointF()).y();
        EXPECT_GT(y, lastY) << code.toStdString();
        lastY = y;
        EXPECT_EQ(row->property("title").toString(), AppLocalize::getLocaleTitle(code));
        // Checked for each row, so it also proves that no second language is ticked beside
        // English.
        EXPECT_EQ(ticked(QStringLiteral("profileLocaleRow_") + code), code == QLatin1String("en"));
    }
    const auto storedLanguage = [] { return PreferencesHelper::instance().get<QString>(); };
    // May be empty when no language was ever chosen. Comparing the optionals covers that case as
    // well: an empty one must stay empty after the tap.
    const auto before = storedLanguage();
    ASSERT_TRUE(clickRow(QStringLiteral("profileLocaleRow_en")));
    settle(helper);
    EXPECT_EQ(storedLanguage(), before) << "choosing the current language stores nothing";
    ASSERT_TRUE(clickRow(QStringLiteral("profileLocaleRow_de")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return localize->localeCode() == QLatin1String("de"); }));
    settle(helper);
    EXPECT_EQ(storedLanguage(), std::optional<QString>(QStringLiteral("de")));
    EXPECT_TRUE(ticked(QStringLiteral("profileLocaleRow_de")));
    // The title of the page that is still open is already German, so the switch reaches texts on
    // the screen without the page being opened again.
    EXPECT_EQ(below(helper, QStringLiteral("profileLocale"), QStringLiteral("innerTitle"))->property("text").toString(),
              QStringLiteral("Sprache"));
    helper.saveScreenshot(QStringLiteral("profile-locale-de"));
    // Set from the code this time. The row is named with "id" while the locale code in use is
    // "in"; both mean the same language, so the tick sits on the "id" row and the stored code
    // after tapping it is "in".
    localize->setLocale(QStringLiteral("in"));
    settle(helper);
    EXPECT_TRUE(ticked(QStringLiteral("profileLocaleRow_id")));
    ASSERT_TRUE(clickRow(QStringLiteral("profileLocaleRow_id")));
    settle(helper);
    EXPECT_EQ(storedLanguage(), std::optional<QString>(QStringLiteral("in")));
    // Back to English, because the steps below compare English texts such as "Notifications
    // granted".
    ASSERT_TRUE(clickRow(QStringLiteral("profileLocaleRow_en")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return localize->localeCode() == QLatin1String("en"); }));
    ASSERT_NO_FATAL_FAILURE(back());
    EXPECT_EQ(text(helper, QStringLiteral("profileLocaleTitle")), QStringLiteral("English"));

    // Early access under the older master switch alone.
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("profileExperimental"), QStringLiteral("profileExperimentalFeatures")));
    // Reads the item without a null check, so it may be used only while the early access page is
    // open.
    const auto switchOn = [&](const char *name) { return helper.find(QString::fromLatin1(name))->property("value").toBool(); };
    EXPECT_TRUE(switchOn("profileExperimentalMultiAccountSwitch"));
    EXPECT_TRUE(switchOn("profileExperimentalGroupCallsSwitch"));
    // The older master switch turns on the two features above but not this one.
    EXPECT_FALSE(switchOn("profileExperimentalBrowserSwitch"));
    ASSERT_TRUE(helper.click(QStringLiteral("profileExperimentalGroupCallsSwitch")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !switchOn("profileExperimentalGroupCallsSwitch"); }));
    // The switch on the screen may change ahead of the stored value, so the key is waited for. If
    // it never comes, the comparison below fails, since an invalid variant is not equal to false.
    QmlTestHelper::waitFor([&] { return repository->preferences()->contains(QStringLiteral("experimental_group_calls")); });
    EXPECT_EQ(repository->preferences()->value(QStringLiteral("experimental_group_calls")), QVariant(false));
    // Turning one feature off must write its own key and leave the master switch, and with it the
    // other feature, as it was.
    EXPECT_EQ(repository->preferences()->value(QStringLiteral("EXPERIMENTAL_FEATURES_ENABLED")).toBool(), true);
    EXPECT_TRUE(switchOn("profileExperimentalMultiAccountSwitch"));
    ASSERT_NO_FATAL_FAILURE(back());

    // Notifications: granted while a notification service is on the bus,
    // read again when the row is tapped after the service went.
    if (bus) {
        ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("profileNotifications"), QStringLiteral("profileNotificationsScreen")));
        const auto rowTitle = [&] { return helper.find(QStringLiteral("profileNotificationsRow"))->property("title").toString(); };
        // The result is kept and not asserted at once, so that the block below can first report
        // what the model and the permission had reached: whether there is a model, whether it
        // knows a status, and how many reads were made.
        const bool granted = QmlTestHelper::waitFor([&] { return rowTitle() == QLatin1String("Notifications granted"); });
        if (!granted) {
            auto *model = qvariant_cast<QObject *>(helper.find(QStringLiteral("profileNotificationsScreen"))->property("model"));
            ADD_FAILURE() << "model " << (model ? "made" : "missing") << " known "
                          << (model ? model->property("known").toBool() : false) << " title "
                          << rowTitle().toStdString() << " reads " << permission->reads;
        }
        ASSERT_TRUE(granted);
        EXPECT_TRUE(helper.find(QStringLiteral("profileNotificationsSwitch"))->property("value").toBool());
        helper.saveScreenshot(QStringLiteral("profile-notifications"));
        // Changing the options tells nobody. The row goes on showing the old answer until the tap
        // makes the model read again, and that read finds no owner for the changed name.
        permission->options.service = notificationService.serviceName() + QStringLiteral(".Gone");
        ASSERT_TRUE(clickRow(QStringLiteral("profileNotificationsRow")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return rowTitle() == QLatin1String("Notifications denied"); }));
        EXPECT_FALSE(helper.find(QStringLiteral("profileNotificationsSwitch"))->property("value").toBool());
        ASSERT_NO_FATAL_FAILURE(back());
    }

    // About: the package facts; what the desktop does not know is "Unknown".
    ASSERT_TRUE(tap(QStringLiteral("profileAbout")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("profileAboutPopup")); }));
    settle(helper);
    EXPECT_TRUE(text(helper, QStringLiteral("profileAbout_version")).startsWith(QStringLiteral("Version: ")));
    EXPECT_EQ(text(helper, QStringLiteral("profileAbout_buildSignature")), QStringLiteral("Build signature: Unknown"));
    EXPECT_EQ(text(helper, QStringLiteral("profileAbout_installStore")), QStringLiteral("Installer store: Unknown"));
    ASSERT_NO_FATAL_FAILURE(back());

    // Confidentiality opens its own page; its back control comes back here.
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("profileConfidentiality"), QStringLiteral("confidentialityScreen")));
    ASSERT_NO_FATAL_FAILURE(back());
    // Delete Account opens its page; back comes here.
    ASSERT_TRUE(tap(QStringLiteral("profileDeleteAccount")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("deactivateUserScreen")); }));
    settle(helper);
    ASSERT_NO_FATAL_FAILURE(back());
}

TEST_F(ProfileRouteTest, BlockedUsersAreListedFilteredOpenedAndUnblockedFromTheProfile)
{
    // Checked before the sign-in, so a machine without the peer does not create accounts in vain.
    if (!matrix::test::NioPeer::unavailableReason().isEmpty())
        GTEST_SKIP() << matrix::test::NioPeer::unavailableReason().toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p2block")));
    // Two people who named themselves through their own client.
    matrix::test::NioPeer bee;
    matrix::test::NioPeer zed;
    ASSERT_TRUE(bee.start());
    ASSERT_TRUE(zed.start());
    const QJsonObject beeUser = registerNioUser(bee, QStringLiteral("p2bee"));
    const QJsonObject zedUser = registerNioUser(zed, QStringLiteral("p2zed"));
    ASSERT_OK(beeUser);
    ASSERT_OK(zedUser);
    ASSERT_OK(bee.call(QStringLiteral("set_profile"), {{"displayname", "Busy Bee"}}));
    ASSERT_OK(zed.call(QStringLiteral("set_profile"), {{"displayname", "Zed"}}));
    const QString beeId = beeUser.value("user_id").toString();
    const QString zedId = zedUser.value("user_id").toString();
    // Both people are ignored before the profile opens, and a sync follows so that the client has
    // taken in the list from the server by then.
    await(client->setIgnoredUsers({beeId, zedId}));
    await(client->oneShotSync());

    ASSERT_NO_FATAL_FAILURE(openProfile());
    auto counter = [&] {
        QQuickItem *row = helper.find(QStringLiteral("profileBlockedUsers"));
        // -1 when the row is missing, so that it is not mistaken for a row that counts nobody.
        return row ? row->property("counter").toInt() : -1;
    };
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return counter() == 2; }));
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("profileBlockedUsers"), QStringLiteral("blockedUsersScreen")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        // The rows carry the user id in their name, so each person can be looked for without
        // regard to the order in which the list shows them.
        return visibleRow(helper, "blockedUser_" + beeId) && visibleRow(helper, "blockedUser_" + zedId);
    }, 10s));
    EXPECT_EQ(text(helper, QStringLiteral("blockedUserName")).isEmpty(), false);
    helper.saveScreenshot(QStringLiteral("blocked-users-light"));
    window.theme->setThemeMode(ThemeMode::Dark);
    settle(helper);
    helper.saveScreenshot(QStringLiteral("blocked-users-dark"));
    window.theme->setThemeMode(ThemeMode::Light);
    settle(helper);

    // Names filter without the "@", ids with it.
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("blockedUsersSearch"), QStringLiteral("fieldInput"))));
    // Small letters find "Busy Bee", so the case does not matter. Zed's row must be gone from the
    // list altogether, not just hidden.
    helper.typeText(QStringLiteral("bus"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("blockedUser_" + zedId) == nullptr; }));
    EXPECT_TRUE(visibleRow(helper, "blockedUser_" + beeId));
    // One key press for each of the three letters typed; the number has to follow the text if that
    // is changed.
    for (int i = 0; i < 3; ++i)
        helper.pressKey(Qt::Key_Backspace);
    helper.typeText(QStringLiteral("zzz"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("blockedUsersSearchNotFound")); }));
    for (int i = 0; i < 3; ++i)
        helper.pressKey(Qt::Key_Backspace);
    // With an id that begins "@p2zed" this types "@P2Z". Four characters are the fewest that tell
    // it from "@p2bee", and the capitals show that ids are matched without regard to case as well.
    helper.typeText(zedId.left(4).toUpper());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return visibleRow(helper, "blockedUser_" + zedId) && helper.find("blockedUser_" + beeId) == nullptr;
    }));

    // The row opens the person's page inside the popup; its back comes here.
    ASSERT_TRUE(helper.click(QStringLiteral("blockedUserId")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("roomUserScreen")); }, 10s));
    settle(helper);
    // The profile, the list of blocked users and the person's page. One step back must therefore
    // lead to the list at depth 2, not out to the profile.
    EXPECT_EQ(innerDepth(), 3);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("userBackButton")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("userBackButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return innerDepth() == 2; }));
    settle(helper);

    // Unblocking asks first; the row leaves once the server took it.
    QQuickItem *row = helper.find("blockedUser_" + zedId);
    ASSERT_NE(row, nullptr);
    // The pointer is put on the row first, and the unblock control is then waited for before it is
    // clicked.
    ASSERT_TRUE(helper.hover(row));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("blockedUserUnblock")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("blockedUserUnblock")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("appAlertUserAction")); }));
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("appAlertUserAction")));
    // Confirmed by the server's round trip, hence the longer wait. The loading sign must be gone
    // too before the client's own list is compared.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("blockedUser_" + zedId) == nullptr; }, 15s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !visibleRow(helper, QStringLiteral("blockedUsersLoading")); }));
    // An exact list: Zed has left it and Bee is still blocked.
    EXPECT_EQ(client->ignoredUsers(), QStringList{beeId});

    ASSERT_NO_FATAL_FAILURE(back());
    // The profile stayed beneath the list all the while, so its counter has to go from 2 to 1
    // without being opened again.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return counter() == 1; })) << "the row follows the unblocking";
}

TEST_F(ProfileRouteTest, TheNameEditorSavesTheTrimmedNameWhichAnIndependentClientReads)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p3name")));
    const QString me = client->userId();
    await(client->setDisplayName(me, QStringLiteral("Ann")));
    ASSERT_NO_FATAL_FAILURE(openProfile());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return text(helper, QStringLiteral("profileName")) == QLatin1String("Ann"); }));

    ASSERT_TRUE(helper.click(QStringLiteral("profileEditName")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("profileEditNameScreen")); }));
    settle(helper);
    auto *page = helper.find(QStringLiteral("profileEditNameScreen"));
    // The page's own model. The texts are set on it directly, which is quicker than typing them
    // and still drives the button through its bindings.
    auto *model = qvariant_cast<profile::ProfileEditNameModel *>(page->property("model"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->text(), QStringLiteral("Ann"));
    // Save is enabled exactly while the text differs from the stored name.
    const struct {
        const char *text;
        bool canSave;
    } enablement[] = {{"Ann", false}, {"Anna", true}, {"Ann ", true}, {"", true}, {"ann", true}, {"Ann", false}};
    for (const auto &c : enablement) {
        model->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(model->canSave(), c.canSave) << c.text;
        // The button has to agree with the model for each text, or a correct model could sit
        // behind a button that never follows it.
        EXPECT_EQ(helper.find(QStringLiteral("profileEditNameSave"))->property("isDisabled").toBool(), !c.canSave)
            << c.text;
    }
    // Enter with the text unchanged does nothing.
    helper.click(below(helper, QStringLiteral("profileEditNameField"), QStringLiteral("fieldInput")));
    helper.pressKey(Qt::Key_Return);
    settle(helper);
    EXPECT_TRUE(visibleRow(helper, QStringLiteral("profileEditNameScreen")));

    // A refused save keeps the page and the text.
    if (auto *server = tesths::HomeserverEnv::instance().local()) {
        // Arranged just before the save. The pattern ends in "displayname$", so a request for
        // another part of the profile does not match it.
        server->failNext(QStringLiteral("PUT"), QStringLiteral("/profile/.*/displayname$"), 403,
                         QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "no"}});
        helper.typeText(QStringLiteral("X"));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return model->canSave(); }));
        ASSERT_TRUE(helper.click(QStringLiteral("profileEditNameSave")));
        // Not busy alone would also be true before the save has begun. Save being possible again
        // shows besides that the typed text still differs from the stored name.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !model->busy() && model->canSave(); }, 10s));
        // The letter went in wherever the cursor stood, so its presence is checked and not the
        // whole text.
        EXPECT_TRUE(model->text().contains(u'X'));
        EXPECT_TRUE(visibleRow(helper, QStringLiteral("profileEditNameScreen")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningAlert")) != nullptr; }));
        settle(helper);
        // Escape must be taken by the alert alone; the editor underneath is checked to be still
        // open once the alert has gone.
        helper.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningAlert")) == nullptr; }));
        settle(helper);
        EXPECT_TRUE(visibleRow(helper, QStringLiteral("profileEditNameScreen")));
    }

    // A right-to-left name with trailing spaces: sent trimmed, then shown.
    const QString wanted = QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Ann");
    // Replaces the whole text, including an "X" left over from the refused save.
    model->setText(wanted + QStringLiteral("   "));
    ASSERT_TRUE(helper.click(QStringLiteral("profileEditNameSave")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("profileEditNameScreen")) == nullptr; }, 15s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return text(helper, QStringLiteral("profileName")) == wanted; }, 10s));
    // The server is asked as well, since the heading alone would also match if the name had been
    // changed only on the screen.
    EXPECT_EQ(await(client->getProfile(me, 0ms)).displayName, wanted);
    helper.saveScreenshot(QStringLiteral("profile-renamed"));

    // An independent client reads the new name through its own look-up.
    if (!matrix::test::NioPeer::unavailableReason().isEmpty())
        GTEST_SKIP() << matrix::test::NioPeer::unavailableReason().toStdString();
    matrix::test::NioPeer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_OK(registerNioUser(peer, QStringLiteral("p3namepeer")));
    const QJsonObject seen = peer.call(QStringLiteral("get_profile"), {{"user_id", me}});
    ASSERT_OK(seen);
    EXPECT_EQ(seen.value("displayname").toString(), wanted);
}

TEST_F(ProfileRouteTest, TheAvatarIsAddedReplacedAndDeletedAndAnIndependentClientSeesIt)
{
    auto picker = std::make_shared<quelt::test::OneFileGallery>();
    // Put in place before the sign-in. The gallery answers with whatever `path` holds when it is
    // asked, so changing `path` chooses the next picture.
    window.mediaPicker = picker;
    const auto writePicture = [&](const QString &name, QColor colour) {
        // Wider than high, so that a crop to a square can be seen in the result, and in one
        // colour, so that any pixel well inside can stand for the picture.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        const QString path = window.dir.filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    };
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p3avatar")));
    const QString me = client->userId();
    ASSERT_NO_FATAL_FAILURE(openProfile());
    EXPECT_TRUE(below(helper, QStringLiteral("profileAvatar"), QStringLiteral("profileAvatarAdd"))->isVisible());
    // Goes to the server on each call, so the checks do not rest on what the window shows.
    const auto avatarOnServer = [&] { return await(client->getProfile(me, 0ms)).avatarUrl; };
    // The editor may be open while its picture is still being prepared. Done has to be enabled and
    // not merely visible before it is worth clicking.
    const auto editorDone = [&] {
        return QmlTestHelper::waitFor([&] {
            auto *done = helper.find(QStringLiteral("avatarEditorDone"));
            return done && done->isVisible() && done->isEnabled();
        }, 10s);
    };
    const auto editorGone = [&] {
        return QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("avatarEditor")) == nullptr; }, 15s);
    };

    // A pick too large to have been read is refused before the editor.
    {
        const QString big = window.dir.filePath(QStringLiteral("big.png"));
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any content: 12 x 1024 x 1024 is 12,582,912 bytes, above
        // the limit of 10 MB. That it is no picture does not matter, since its size is to be
        // refused first.
        ASSERT_TRUE(file.resize(12ll * 1024 * 1024));
        file.close();
        picker->path = big;
        ASSERT_TRUE(helper.click(QStringLiteral("profileAvatarArea")));
        // Shows that the gallery was really asked, so the alert that follows belongs to the pick
        // and not to something earlier.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return picker->asked == 1; }));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningAlert")) != nullptr; }));
        settle(helper);
        EXPECT_EQ(helper.find(QStringLiteral("avatarEditor")), nullptr);
        helper.saveScreenshot(QStringLiteral("profile-avatar-too-large"));
        helper.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningAlert")) == nullptr; }));
        settle(helper);
    }

    // Add: the gallery's photo through the crop editor to the server.
    picker->path = writePicture(QStringLiteral("first.png"), QColor(20, 120, 200));
    // With no avatar yet, a tap on the area leads straight to the gallery. Once there is one, the
    // same tap opens the viewer with its "Change" and "Delete" controls, as the later steps
    // expect.
    ASSERT_TRUE(helper.click(QStringLiteral("profileAvatarArea")));
    ASSERT_TRUE(editorDone());
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorDone")));
    ASSERT_TRUE(editorGone());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !avatarOnServer().isEmpty(); }, 15s));
    // Kept to compare with after the failed upload and after the replacement.
    const QString first = avatarOnServer();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *picture = helper.find(QStringLiteral("profileAvatarPicture"));
        return picture && picture->isVisible();
    }, 15s));
    settle(helper);
    helper.saveScreenshot(QStringLiteral("profile-avatar"));

    // A failed upload closes the editor and leaves the avatar as it was.
    if (auto *server = tesths::HomeserverEnv::instance().local()) {
        // Only the upload fails. `path` still names the first picture, so the flow is the same as
        // the one that has just worked.
        server->failNext(QStringLiteral("POST"), QStringLiteral("/upload"), 500,
                         QJsonObject{{"errcode", "M_UNKNOWN"}, {"error", "disk full"}});
        ASSERT_TRUE(helper.click(QStringLiteral("profileAvatarArea")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("avatarEditorChange")); }, 10s));
        ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorChange")));
        ASSERT_TRUE(editorDone());
        ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorDone")));
        ASSERT_TRUE(editorGone());
        auto *profile = helper.find(QStringLiteral("profile"));
        // The editor closes before the upload has ended. Without waiting for the model to be idle,
        // an unchanged address on the server could simply mean that nothing had been tried yet.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            return !qvariant_cast<QObject *>(profile->property("vm"))->property("avatarBusy").toBool();
        }));
        EXPECT_EQ(avatarOnServer(), first);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningAlert")) != nullptr; }));
        settle(helper);
        helper.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningAlert")) == nullptr; }));
        settle(helper);
    }

    // Replace: the viewer's "Change photo" closes it before the picker.
    picker->path = writePicture(QStringLiteral("second.png"), QColor(200, 60, 20));
    ASSERT_TRUE(helper.click(QStringLiteral("profileAvatarArea")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("avatarEditorChange")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorChange")));
    ASSERT_TRUE(editorDone());
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorDone")));
    ASSERT_TRUE(editorGone());
    // Neither empty nor the first address, so a moment without any avatar between the two is not
    // taken for the new one.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { const QString now = avatarOnServer(); return !now.isEmpty() && now != first; }, 15s));
    const QString second = avatarOnServer();

    // An independent client finds the new picture through its own look-up.
    if (matrix::test::NioPeer::unavailableReason().isEmpty()) {
        matrix::test::NioPeer peer;
        ASSERT_TRUE(peer.start());
        ASSERT_OK(registerNioUser(peer, QStringLiteral("p3avatarpeer")));
        const QJsonObject seen = peer.call(QStringLiteral("get_profile"), {{"user_id", me}});
        ASSERT_OK(seen);
        // The address first, then the picture itself: the peer sends it as base64 text, which has
        // to decode as a PNG.
        EXPECT_EQ(seen.value("avatar_url").toString(), second);
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(QByteArray::fromBase64(seen.value("avatar").toString().toLatin1()), "PNG"));
        // Cropped to a square from the 64 x 48 picture, in its colour.
        EXPECT_EQ(picture.width(), picture.height());
        // The colour must match exactly and not nearly, so the picture may not lose anything on
        // its way through crop and upload. The middle is used because it lies inside whatever
        // square was cut.
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(200, 60, 20));
    }

    // Delete: the question answered with its close icon keeps the photo.
    ASSERT_TRUE(helper.click(QStringLiteral("profileAvatarArea")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("avatarEditorDelete")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorDelete")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("profileDeleteAvatarAlert")); }));
    // The viewer closes when the question comes up, so a refusal leads back to the profile and not
    // to the viewer.
    EXPECT_TRUE(editorGone());
    settle(helper);
    helper.saveScreenshot(QStringLiteral("profile-delete-avatar"));
    ASSERT_TRUE(helper.click(QStringLiteral("profileDeleteAvatarClose")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("profileDeleteAvatarAlert")) == nullptr; }));
    settle(helper);
    // The picture must still be the second one on the server, not merely on the screen.
    EXPECT_EQ(avatarOnServer(), second);
    // And with "Yes, delete" the photo goes.
    ASSERT_TRUE(helper.click(QStringLiteral("profileAvatarArea")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("avatarEditorDelete")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorDelete")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("profileDeleteAvatarAlert")); }));
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("profileDeleteAvatarConfirm")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return avatarOnServer().isEmpty(); }, 15s));
    // The server loses the address first and the profile follows, so the sign for adding a picture
    // is waited for separately.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return below(helper, QStringLiteral("profileAvatar"), QStringLiteral("profileAvatarAdd"))->isVisible();
    }, 10s));
}

// A picked picture the profile cannot take is refused in words and the
// profile keeps no picture: one over the size limit before the editor opens;
// in the editor, one whose few bytes describe more pixels than fit in memory
// (refused before any pixel is unpacked), a file that is no picture, and a
// named pipe nobody writes to (never read, so the window goes on).
TEST_F(ProfileRouteTest, APictureTooLargeOrUnreadableIsRefusedInWords)
{
    auto picker = std::make_shared<quelt::test::OneFileGallery>();
    window.mediaPicker = picker;
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p3refuse")));
    ASSERT_NO_FATAL_FAILURE(openProfile());
    // Lies in the test's folder under the name that the last case uses, so picking "pipe.png"
    // reaches the pipe.
    test::FifoWithoutWriter pipe(window.dir.filePath(QStringLiteral("pipe.png")));
    ASSERT_TRUE(pipe.made());

    struct Case {
        const char *what;
        QString name;
        QByteArray content;
        // 0 writes the content as it is, and a negative length writes nothing, because the pipe
        // already stands at that path.
        qint64 length; // grown (sparse) to this length when above zero
        QString words;
        bool inEditor; // else refused before the editor opens
        bool warning;  // a warning alert, else an error alert
    };
    // "big.png" is 64 MB long against a limit of 10 MB. "wide.pgm" promises 30000 x 30000, or 900
    // million pixels, in a file of under a hundred bytes, so its size on disk gives no hint; just
    // the numbers in its header do.
    const std::vector<Case> cases{
        {"over the size limit", "big.png", QByteArray("\x89PNG"), 64ll * 1024 * 1024,
         "Please upload one smaller than 10 MB", false, true},
        {"more pixels than fit in memory", "wide.pgm", QByteArray("P5\n30000 30000\n255\n") + QByteArray(64, '\x7f'),
         0, "This picture has too many pixels to open. Please choose a smaller one.", true, true},
        {"no picture", "notes.png", QByteArray("just some notes"), 0, "Something went wrong. Please try again.", true,
         false},
        {"a named pipe", "pipe.png", QByteArray(), -1, "Something went wrong. Please try again.", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        picker->path = window.dir.filePath(c.name);
        if (c.length >= 0) {
            ASSERT_TRUE(quelt::test::writePickedFile(picker->path, c.content, c.length));
        }
        // Leads straight to the gallery in each round, because no round before it has left the
        // profile with a picture.
        ASSERT_TRUE(helper.click(QStringLiteral("profileAvatarArea")));
        // A picture over one of the limits gets a warning; a file that cannot be read as a picture
        // gets an error alert.
        const QString alert = c.warning ? QStringLiteral("warningAlert") : QStringLiteral("alertError");
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, alert); }, 10s));
        QQuickItem *editor = helper.find(QStringLiteral("avatarEditor"));
        // The words stand in different places: on the editor itself when it was opened, otherwise
        // in the alert's description.
        if (c.inEditor) {
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->property("errorText").toString(), c.words);
        } else {
            EXPECT_EQ(editor, nullptr);
            QQuickItem *description = below(helper, alert, QStringLiteral("warningDescription"));
            ASSERT_NE(description, nullptr);
            EXPECT_EQ(description->property("text").toString(), c.words);
        }
        settle(helper);
        // The base names "big", "wide", "notes" and "pipe" differ, so each case keeps its own
        // screenshot.
        helper.saveScreenshot(QStringLiteral("profile-picture-refused-") + QFileInfo(c.name).baseName());
        // Escape closes the alert; in the editor the words stay and Done
        // offers nothing, and a second Escape closes the editor.
        helper.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(alert) == nullptr; }));
        if (c.inEditor) {
            ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("avatarEditorError")); }));
            // The alert is closed but the picture is still no good, so there must be nothing to
            // confirm.
            EXPECT_FALSE(helper.find(QStringLiteral("avatarEditorDone"))->isEnabled());
            helper.pressKey(Qt::Key_Escape);
            ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("avatarEditor")) == nullptr; }));
        }
        settle(helper);
        // Still the sign for adding a picture, so the refused one was not taken over.
        EXPECT_TRUE(below(helper, QStringLiteral("profileAvatar"), QStringLiteral("profileAvatarAdd"))->isVisible());
    }
    // One pick for each case: a refusal must not open the gallery again by itself.
    EXPECT_EQ(picker->asked, int(cases.size()));
}

// With the blockchain extension and the wallet layer: the domain rows (a
// ".ever" name plain, another linked when its name is safe) and the
// "Blockchain ID" entry, which replaces the profile with the wallet.
TEST_F(ProfileRouteTest, WithTheWalletTheDomainsShowAndBlockchainIdReplacesTheProfileWithTheWallet)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "the blockchain extension is only on the test homeserver";
    // The probe path gets an empty JSON object with the response's default status, which is enough
    // for the extension to count as present. Any other path under it is answered with 404, so
    // nothing in this test can lean on a further part of the extension.
    server->setExtension([](const tesths::TestHomeserver::ExtensionRequest &request) {
        tesths::TestHomeserver::ExtensionResponse response;
        if (request.path != QLatin1String("/_ever/enabled"))
            response.status = 404;
        response.body = "{}";
        return response;
    });
    // The homeserver is shared by the tests of the process. The destructor takes the extension
    // away however the test ends, also when an ASSERT leaves it early, so the tests after this one
    // meet a server without it.
    struct Unmount {
        tesths::TestHomeserver *server;
        ~Unmount() { server->setExtension({}); }
    } unmount{server};
    auto registry = std::make_shared<DomainsRegistry>();
    // A plain ".ever" name, one that can be linked, one with a path that climbs, one with a letter
    // outside ASCII, and one with a question mark. The table of rows below follows the same order,
    // entry by entry.
    registry->domains = {QStringLiteral("ann.ever"), QStringLiteral("ann.crypto"), QStringLiteral("x/../evil.crypto"),
                         QStringLiteral("b\u00fccher.nft"), QStringLiteral("q.x?next=https://evil")};
    // Has to come before the sign-in, since it sets how the window's start-up is configured.
    offerDomains(window, registry);
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p3domains")));
    auto auth = window.container.resolve<AuthManager>();
    // Two things have to be ready: the extension was found on the server and the wallet layer has
    // started. Opening the profile earlier could show it without domains.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return auth->isEver() && auth->web3Ready(); }, 20s));
    server->addThreepid(client->userId(), QStringLiteral("email"), QStringLiteral("ann@example.org"));
    server->addThreepid(client->userId(), QStringLiteral("msisdn"), QStringLiteral("15551234567"));

    ASSERT_NO_FATAL_FAILURE(openProfile());
    // Row 4 is the last of the five, so the rows before it are expected to be there as well.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("profileDomainRow_4")); }, 15s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("profileMsisdnRow")); }, 15s));
    EXPECT_EQ(valueOf(helper, QStringLiteral("profileEmailRow")), QStringLiteral("ann@example.org"));
    EXPECT_EQ(valueOf(helper, QStringLiteral("profileMsisdnRow")), QStringLiteral("15551234567"));
    const struct {
        const char *title;
        const char *link;
    } rows[] = {
        {"Derararu", ""},
        {"Unstoppable Domain", "https://ud.me/ann.crypto"},
        {"Unstoppable Domain", ""},
        {"Unstoppable Domain", "https://ud.me/b%C3%BCcher.nft"},
        {"Unstoppable Domain", ""},
    };
    // Five is the length of both `rows` and the registry's list; a domain added to one needs its
    // entry in the other and a new limit here.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QQuickItem *row = helper.find(QStringLiteral("profileDomainRow_%1").arg(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->property("label").toString(), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(row->property("link").toString(), QString::fromUtf8(rows[i].link));
        // The name is shown exactly as the registry gave it, also where the link is encoded or
        // left out.
        EXPECT_EQ(row->property("value").toString(), registry->domains.at(i));
        // The copy icon copies the link when there is one, else the name.
        const QString copies = QmlTestHelper::findBelow(row, QStringLiteral("propertyCopy"))->property("text").toString();
        // The first character of an empty C string is its closing zero, so the test is false for a
        // row without a link and the name is expected.
        EXPECT_EQ(copies, rows[i].link[0] ? QString::fromUtf8(rows[i].link) : registry->domains.at(i));
    }
    helper.resizeWindow(QSize(1280, 800));
    settle(helper);
    helper.saveScreenshot(QStringLiteral("profile-wallet-card-light"));

    // A linked domain opens the in-app browser with its link.
    QQuickItem *link = below(helper, QStringLiteral("profileDomainRow_1"), QStringLiteral("propertyLink"));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(tap(link));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("browserScreen")) != nullptr; }));
    auto *main = helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
    ASSERT_NE(main, nullptr);
    // Read from the route's arguments, which shows what the browser was asked to open without
    // loading the page.
    EXPECT_EQ(main->currentRoute()->arguments().toMap().value(QStringLiteral("link")).toString(),
              QStringLiteral("https://ud.me/ann.crypto"));
    // Leaves the browser, so the profile is the current route again for the last step.
    main->pop();
    settle(helper);

    // "Blockchain ID" replaces the profile with the wallet popup.
    ASSERT_TRUE(clickRow(QStringLiteral("profileWallet")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        // The current route may be null for a moment while one replaces the other, so it is
        // checked before its name.
        return main->currentRoute() && main->currentRoute()->name() == QLatin1String("wallet_screen");
    }));
    settle(helper);
    // Had the wallet been opened on top of the profile, the depth would be 3 here.
    EXPECT_EQ(main->depth(), 2) << "the wallet took the profile's place";
}

// Confidentiality from the drawer: the two switches store their choices,
// the e-mail row follows the profile and removes the address (a failed
// removal is told and the page stays), and the password change proves the
// old password, sets the new one and signs the other devices out; a
// matrix-nio peer then signs in with the new password and not the old.
TEST_F(ProfileRouteTest, ConfidentialityStoresItsSwitchesRemovesTheEmailAndChangesThePassword)
{
    if (!matrix::test::NioPeer::unavailableReason().isEmpty())
        GTEST_SKIP() << matrix::test::NioPeer::unavailableReason().toStdString();
    // The crash-report choice is the process's own; it is read from a file of this test.
    const QString reportsFile = window.dir.filePath("reports.ini");
    auto &reports = ReportsManager::instance();
    // One manager serves the whole process, so it is set up only when nothing has done that
    // before.
    if (!reports.isInitialized())
        reports.init(std::make_shared<QSettings>(reportsFile, QSettings::IniFormat));
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p1conf")));
    const QString me = client->userId();
    // Taken before the change; it is needed again at the end to show that it no longer works.
    const QString oldPassword = window.user.password;
    auto *server = tesths::HomeserverEnv::instance().local();
    // The address can be planted only on the test homeserver. Against a real server the e-mail
    // steps are left out, here and further down.
    if (server)
        server->addThreepid(me, QStringLiteral("email"), QStringLiteral("ann@example.org"));
    // Another device of ours, signed in before the change.
    matrix::test::NioPeer other;
    ASSERT_TRUE(other.start());
    const QString baseUrl = tesths::HomeserverEnv::instance().baseUrl().toString();
    // A second session of the same account. It is used twice more: it must still work after the
    // old password was merely checked, and must be refused once the password has changed.
    ASSERT_OK(other.call(QStringLiteral("login"), {{"base_url", baseUrl}, {"user", me}, {"password", oldPassword}}));

    ASSERT_NO_FATAL_FAILURE(openProfile());
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("profileConfidentiality"), QStringLiteral("confidentialityScreen")));
    EXPECT_TRUE(visibleRow(helper, QStringLiteral("confidentialityPassword")));
    if (server) {
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("confidentialityEmail")); }, 10s));
    }
    helper.saveScreenshot(QStringLiteral("confidentiality"));

    // Notification details off: stored at once.
    auto *details = helper.find(QStringLiteral("confidentialityNotificationDetailsSwitch"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->property("value").toBool());
    ASSERT_TRUE(helper.click(details));
    // The switch and the stored value are opposites: the switch says that details are shown, the
    // preference says that they are hidden. Turning the switch off therefore stores true.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return settings()->hideNotificationsDetails(); }));
    EXPECT_FALSE(details->property("value").toBool());
    // Bug reports: the switch shows the stored choice.
    auto *reportsSwitch = helper.find(QStringLiteral("confidentialityReportsSwitch"));
    ASSERT_NE(reportsSwitch, nullptr);
    const bool wasDisabled = reports.disabled();
    // Opposites here too. With reports enabled `wasDisabled` is false and the switch is on; after
    // the tap it is off and the stored "disabled" is true.
    EXPECT_EQ(reportsSwitch->property("value").toBool(), !wasDisabled);
    ASSERT_TRUE(helper.click(reportsSwitch));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return reportsSwitch->property("value").toBool() == wasDisabled; }));
    EXPECT_EQ(QSettings(reportsFile, QSettings::IniFormat).value(QStringLiteral("sentry_reports_disabled")).toBool(),
              !wasDisabled);
    // Tapped a second time to put the choice back, since it belongs to the process and would
    // otherwise reach the tests that run after this one.
    ASSERT_TRUE(helper.click(reportsSwitch));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return reportsSwitch->property("value").toBool() == !wasDisabled; }));

    if (server) {
        ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("confidentialityEmail"), QStringLiteral("removeEmailScreen")));
        // Dismissed: nothing changes and Delete stays enabled.
        ASSERT_TRUE(helper.click(QStringLiteral("removeEmailDelete")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("removeEmailConfirm")); }));
        settle(helper);
        helper.saveScreenshot(QStringLiteral("remove-email-confirm"));
        ASSERT_TRUE(helper.click(QStringLiteral("removeEmailConfirmClose")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("removeEmailConfirm")) == nullptr; }));
        settle(helper);
        // The question was closed without an answer, so the button must not be left disabled as if
        // a removal were running.
        EXPECT_FALSE(helper.find(QStringLiteral("removeEmailDelete"))->property("isDisabled").toBool());
        // A refused removal is told; the page stays and the address too.
        server->failNext(QStringLiteral("POST"), QStringLiteral("/account/3pid/delete"), 500,
                         {{"errcode", "M_UNKNOWN"}, {"error", "Internal error"}});
        // The signal is named as text because the profile is found as a plain item, whose C++ type
        // offers no such signal to point at. The spy goes on before the removal is confirmed, so
        // the message cannot be missed.
        QSignalSpy told(helper.find(QStringLiteral("profile")), SIGNAL(errorRaised(QString)));
        ASSERT_TRUE(helper.click(QStringLiteral("removeEmailDelete")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("removeEmailContinue")); }));
        settle(helper);
        ASSERT_TRUE(helper.click(QStringLiteral("removeEmailContinue")));
        // Exactly one message for one refusal; the alert on the screen is then waited for apart
        // from the signal.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return told.size() == 1; }, 10s));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("alertCancel")); }));
        settle(helper);
        helper.saveScreenshot(QStringLiteral("remove-email-failed"));
        EXPECT_NE(helper.find(QStringLiteral("removeEmailScreen")), nullptr);
        // The count comes from the server, so the address was kept there and not just left
        // standing on the page.
        EXPECT_EQ(await(client->getThirdPartyIds()).size(), 1);
        // Close the warning, then remove for real: the page closes and the row goes.
        ASSERT_TRUE(helper.click(QStringLiteral("alertCancel")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("alertCancel")) == nullptr; }));
        settle(helper);
        // The button is looked up afresh each time and must be enabled again before the second
        // try, or the click would do nothing.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            auto *button = helper.find(QStringLiteral("removeEmailDelete"));
            return button && !button->property("isDisabled").toBool();
        }));
        ASSERT_TRUE(helper.click(QStringLiteral("removeEmailDelete")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("removeEmailContinue")); }));
        settle(helper);
        ASSERT_TRUE(helper.click(QStringLiteral("removeEmailContinue")));
        // The page has to close by itself; nobody taps back here. The row on the page beneath goes
        // once the profile has learnt of the removal.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("removeEmailScreen")) == nullptr; }, 10s));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !visibleRow(helper, QStringLiteral("confidentialityEmail")); }, 10s));
        EXPECT_TRUE(await(client->getThirdPartyIds()).isEmpty());
        settle(helper);
    }

    // The password change.
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("confidentialityPassword"), QStringLiteral("changePassword")));
    // Returns false for a missing field or a failed click, so the caller can assert on it. ASSERT
    // itself cannot be used in a lambda that returns a value.
    const auto typeInto = [&](const QString &field, const QString &value) {
        QQuickItem *input = below(helper, field, QStringLiteral("fieldInput"));
        if (!input || !helper.click(input))
            return false;
        helper.typeText(value);
        return true;
    };
    // Empty stands for "no error shown". A text held by a hidden label is not counted.
    const auto errorOf = [&](const QString &field) {
        QQuickItem *error = below(helper, field, QStringLiteral("fieldError"));
        return error && error->isVisible() ? error->property("text").toString() : QString();
    };
    const auto disabled = [&](const QString &button) { return helper.find(button)->property("isDisabled").toBool(); };
    // Nothing typed, nothing to send; any text, even a wrong one, enables the button, since only
    // the server can judge it.
    EXPECT_TRUE(disabled(QStringLiteral("changePasswordOldNext")));
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordOld"), QStringLiteral("wrong")));
    EXPECT_FALSE(disabled(QStringLiteral("changePasswordOldNext")));
    ASSERT_TRUE(helper.click(QStringLiteral("changePasswordOldNext")));
    const bool refused = QmlTestHelper::waitFor([&] {
        return errorOf(QStringLiteral("changePasswordOld")) == QLatin1String("Password is not correct, please try again.");
    }, 10s);
    // Photographed before the assertion leaves the test, so a missing message can be looked into.
    if (!refused)
        helper.saveScreenshot(QStringLiteral("failed-change-password-wrong"));
    ASSERT_TRUE(refused);
    settle(helper);
    helper.saveScreenshot(QStringLiteral("change-password-wrong"));
    // Five key presses for the five letters of "wrong". One left over would spoil the right
    // password typed next.
    for (int i = 0; i < 5; ++i)
        helper.pressKey(Qt::Key_Backspace);
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordOld"), oldPassword));
    ASSERT_TRUE(helper.click(QStringLiteral("changePasswordOldNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("changePasswordNew")); }, 10s));
    settle(helper);
    // The check changed nothing: the other device is still signed in.
    ASSERT_OK(other.call(QStringLiteral("set_profile"), {{"displayname", "Still here"}}));

    // Quotes, spaces and a letter outside ASCII: the password must come through the JSON of the
    // request unchanged, or the sign-in with it at the end fails.
    const QString newPassword = QStringLiteral("n3w \"pass\" w\u00f6rd");
    EXPECT_TRUE(disabled(QStringLiteral("changePasswordNewNext")));
    // Two empty fields show no error yet. It appears when one of them has been filled and the
    // other has not.
    EXPECT_TRUE(errorOf(QStringLiteral("changePasswordRepeat")).isEmpty());
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordNew"), newPassword));
    EXPECT_EQ(errorOf(QStringLiteral("changePasswordRepeat")), QStringLiteral("Please fill all fields"));
    // One character too many, so the two differ. The single Backspace further down takes off
    // exactly this "x" and makes them equal, which clears the error and enables the button.
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordRepeat"), newPassword + QStringLiteral("x")));
    EXPECT_EQ(errorOf(QStringLiteral("changePasswordRepeat")),
              QStringLiteral("Error, password does not match, please check again."));
    EXPECT_TRUE(disabled(QStringLiteral("changePasswordNewNext")));
    helper.pressKey(Qt::Key_Backspace);
    EXPECT_TRUE(errorOf(QStringLiteral("changePasswordRepeat")).isEmpty());
    EXPECT_FALSE(disabled(QStringLiteral("changePasswordNewNext")));
    helper.saveScreenshot(QStringLiteral("change-password-new"));
    ASSERT_TRUE(helper.click(QStringLiteral("changePasswordNewNext")));
    // Done: the feature closes and the confidentiality page shows again.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("changePassword")) == nullptr; }, 15s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("confidentialityScreen")); }));
    // The profile and the confidentiality page: the steps of the password change have all gone,
    // not just the last of them.
    EXPECT_EQ(innerDepth(), 2);
    // The change signs out the other devices, but this one keeps its session.
    EXPECT_TRUE(client->isLoggedIn());

    // The other device was signed out; an independent client signs in with
    // the new password and not with the old one.
    EXPECT_FALSE(other.call(QStringLiteral("set_profile"), {{"displayname", "Gone"}}).value("ok").toBool(true));
    matrix::test::NioPeer fresh;
    ASSERT_TRUE(fresh.start());
    // The old password is tried first, on a client that has never signed in, so no earlier session
    // can help it.
    EXPECT_FALSE(fresh.call(QStringLiteral("login"), {{"base_url", baseUrl}, {"user", me}, {"password", oldPassword}})
                     .value("ok").toBool(true));
    ASSERT_OK(fresh.call(QStringLiteral("login"), {{"base_url", baseUrl}, {"user", me}, {"password", newPassword}}));
}

// Delete Account from the drawer: an empty password does nothing, a wrong
// one shows the server's message and leaves the account and the attachment
// cache as they were, the right one deactivates the account and signs it
// out; a matrix-nio peer can no longer sign in.
TEST_F(ProfileRouteTest, DeleteAccountAsksThePasswordTellsARefusalAndSignsTheDeactivatedAccountOut)
{
    if (!matrix::test::NioPeer::unavailableReason().isEmpty())
        GTEST_SKIP() << matrix::test::NioPeer::unavailableReason().toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p1gone")));
    const QString me = client->userId();
    const QString password = window.user.password;
    const QString baseUrl = tesths::HomeserverEnv::instance().baseUrl().toString();
    const QString cached = window.dir.filePath("media");
    ASSERT_TRUE(QDir().mkpath(cached));
    {
        // The block closes the file before the profile opens, so its content is written by then.
        // It stands for a cached attachment that a refused deactivation must leave alone.
        QFile kept(cached + QStringLiteral("/kept.bin"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("attachment");
    }
    ASSERT_NO_FATAL_FAILURE(openProfile());
    ASSERT_TRUE(tap(QStringLiteral("profileDeleteAccount")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("deactivateUserScreen")); }));
    settle(helper);
    helper.saveScreenshot(QStringLiteral("deactivate-user"));
    // Goes through the password sheet once: opens it, types when there is something to type,
    // confirms and waits until the sheet has gone. False means that one of these steps failed; it
    // says nothing about whether the password was right.
    const auto enter = [&](const QString &typed) {
        if (!helper.click(QStringLiteral("deactivateUserButton")))
            return false;
        if (!QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("deactivateUserPassword")); }))
            return false;
        settle(helper);
        // For an empty password the field is not touched at all, and the sheet is confirmed as it
        // opened.
        if (!typed.isEmpty()) {
            QQuickItem *input = below(helper, QStringLiteral("deactivateUserPasswordField"), QStringLiteral("fieldInput"));
            if (!input || !helper.click(input))
                return false;
            helper.typeText(typed);
        }
        if (!helper.click(QStringLiteral("deactivateUserPasswordNext")))
            return false;
        return QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("deactivateUserPassword")) == nullptr; });
    };
    // Empty: the sheet closes and nothing else happens.
    ASSERT_TRUE(enter(QString()));
    settle(helper);
    // Read after the interface had time to settle, so a run started by mistake would have had the
    // chance to show.
    EXPECT_FALSE(helper.find(QStringLiteral("deactivateUserScreen"))->property("running").toBool());
    // Wrong: the server's message; nothing changed.
    ASSERT_TRUE(enter(QStringLiteral("not my password")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleRow(helper, QStringLiteral("appSnackBarText")); }, 15s));
    EXPECT_FALSE(text(helper, QStringLiteral("appSnackBarText")).isEmpty());
    helper.saveScreenshot(QStringLiteral("deactivate-user-refused"));
    // The message may be up before the run has ended. Waiting for the end makes sure that the
    // checks below look at the final state, and that the next try is not ignored as a second tap.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return !helper.find(QStringLiteral("deactivateUserScreen"))->property("running").toBool();
    }));
    // The refusal of the password must not be taken for the end of this session.
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_TRUE(QFile::exists(cached + QStringLiteral("/kept.bin")));
    {
        matrix::test::NioPeer still;
        ASSERT_TRUE(still.start());
        // Signing in from outside still works, so the account itself was left as it was on the
        // server. The peer is gone again at the end of the block.
        ASSERT_OK(still.call(QStringLiteral("login"), {{"base_url", baseUrl}, {"user", me}, {"password", password}}));
    }
    // Right: deactivated and signed out.
    ASSERT_TRUE(enter(password));
    // The home screen disappears once the account has been signed out, which comes after the
    // server's confirmation and the wiping, hence the long wait.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("homeScreen")) == nullptr; }, 20s));
    matrix::test::NioPeer after;
    ASSERT_TRUE(after.start());
    // The password is the right one, so the refusal can come only from the account being closed. A
    // reply without "ok" counts as a success here too and would fail the check.
    EXPECT_FALSE(after.call(QStringLiteral("login"), {{"base_url", baseUrl}, {"user", me}, {"password", password}})
                     .value("ok").toBool(true));
}
