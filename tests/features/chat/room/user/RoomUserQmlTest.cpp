// The user page driven as a user: the rows it shows, the block-and-delete
// confirmation with its busy overlay, unblocking, and the domain link.

#include "FakeUserModel.h"
#include "QmlTestHelper.h"
#include "RoomUserWidgetModel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using namespace quelt::room::testing;

namespace {

// Gives the page fixed English texts. A key missing from the table comes back as itself, so a
// forgotten text appears on screen as its key. The {0} in a text is filled in later with the
// display name.
QString english(const QString &key)
{
    static const QHash<QString, QString> texts{
        {"chat", "Chat"},
        {"mute", "Mute"},
        {"unmute", "Unmute"},
        {"server", "Server"},
        {"room_user_add", "Add to contacts"},
        {"room_user_action_block", "Block user"},
        {"room_user_action_delete", "Delete chat"},
        {"room_user_bloc_only_action", "Only block"},
        {"room_user_bloc_and_delete_action", "Block and delete conversation"},
        {"room_user_block_title", "Block the contact {0}?"},
        {"room_user_block_description",
         "Do you want to block the user and delete the chat, or just block, but keep the conversation?"},
        {"room_user_unblock_action", "Unblock"},
        {"room_user_id_title", "User ID"},
        {"room_user_name_title", "Username"},
        {"room_user_userid_copied", "User ID copied"},
        {"room_user_domain_title", "Derararu"},
        {"room_user_unstoppable_domain_title", "Unstoppable Domain"},
        {"room_user_domain_copied", "Domain copied"},
        {"room_user_wallet_copied", "Wallet address copied"},
        {"user_present_status_online", "Online"},
        {"user_present_status_offline", "Offline"},
        {"leave_direct_chat", "Delete the chat with {0}?"},
        {"leave_direct_chat_action", "Yes, delete"}};
    return texts.value(key, key);
}

// A missing item reads as empty text, so comparing with a non-empty string also proves that the
// item exists.
QString textOf(test::QmlTestHelper &helper, const QString &name)
{
    auto *item = helper.find(name);
    return item ? item->property("text").toString() : QString();
}

bool shown(test::QmlTestHelper &helper, const QString &name)
{
    // Qt's isVisible takes the parents into account, so an item inside a hidden row counts as not
    // shown. A missing item counts the same, which means a false result does not tell the two
    // apart.
    auto *item = helper.find(name);
    return item && item->isVisible();
}

// The page as the first page of a popup's navigator, where its
// confirmations open as further pages.
const char *kHost = R"(
import QtQuick
import Quelt.Ui.Popups
import Quelt.Features.RoomUser
Item {
    id: host
    property QtObject viewModel
    DesktopPopupNavigator {
        anchors.fill: parent
        builder: Component { RoomUser { viewModel: host.viewModel } }
    }
}
)";

// The value a property row shows (its plain value or its link).
QString rowValue(test::QmlTestHelper &helper, const QString &row)
{
    auto *item = helper.find(row);
    if (!item)
        return {};
    // The link wins if it is visible. A row without a link to show keeps its link item hidden, and
    // then the plain value is read.
    auto *link = test::QmlTestHelper::findBelow(item, "propertyLink");
    if (link && link->isVisible())
        return link->property("text").toString();
    auto *value = test::QmlTestHelper::findBelow(item, "propertyValue");
    return value ? value->property("text").toString() : QString();
}

QQuickItem *below(test::QmlTestHelper &helper, const QString &row, const QString &name)
{
    auto *item = helper.find(row);
    return item ? test::QmlTestHelper::findBelow(item, name) : nullptr;
}

// One opened page with its fake, view model and window. The setup callback runs before init, so
// its changes are seen by the first load. The view model is created before the QML that binds to
// it, and as members are destroyed in reverse order, the helper goes first, then the view model,
// then this reference to the fake.
struct Page {
    explicit Page(const QString &userId, std::function<void(FakeUserModel &)> setUp = {})
    {
        fake = std::make_shared<FakeUserModel>();
        // Markup in the name shows whether the page prints it literally or renders it.
        fake->info->displayName = "Bob <b>Builder</b>";
        fake->info->wallets = {{"0:1234567890abcdef", UserWalletBlockchain::everscale},
                               {"TRX123", UserWalletBlockchain::tron}};
        // The second domain contains slashes and "..", which would alter the path of a link if
        // they were inserted unescaped.
        fake->domains = {"bob.ever", "bob/../x.crypto"};
        if (setUp)
            setUp(*fake);
        vm = std::make_unique<RoomUserWidgetModel>(
            fake, userId, english, RoomUserWidgetModel::Settings{"quest.example", QUrl("https://ud.example/d")});
        vm->init();
        screen = helper.load(QString::fromLatin1(kHost), {{"viewModel", QVariant::fromValue<QObject *>(vm.get())}},
                             QSize(420, 820));
    }
    std::shared_ptr<FakeUserModel> fake;
    std::unique_ptr<RoomUserWidgetModel> vm;
    test::QmlTestHelper helper;
    QQuickItem *screen = nullptr;
};

} // namespace

TEST(RoomUserScreen, ShowsTheProfileIdsWalletsAndDomainsAsPlainText)
{
    Page page("@bob:host:8448");
    ASSERT_NE(page.screen, nullptr);
    auto &h = page.helper;
    // The profile arrives through a coroutine, so the test waits for the name before it reads any
    // row.
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "userDisplayName"); }));
    EXPECT_EQ(textOf(h, "userDisplayName"), "Bob <b>Builder</b>");
    EXPECT_EQ(h.find("userDisplayName")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(textOf(h, "userPresence"), "Online");
    // The id is split at its first colon: "@bob:host:8448" gives the name "@bob" and the server
    // "host:8448", port included.
    EXPECT_EQ(rowValue(h, "userServerRow"), "host:8448");
    EXPECT_EQ(rowValue(h, "userNameRow"), "@bob");
    // A long address is cut to its first six and last four characters, "0:1234" and "cdef". The
    // six characters of "TRX123" are shown whole.
    EXPECT_EQ(rowValue(h, "userWalletRow0"), "0:1234...cdef");
    EXPECT_EQ(rowValue(h, "userWalletRow1"), "TRX123");
    EXPECT_EQ(rowValue(h, "userDomainRow0"), "bob.ever");
    // The ids are the kit's property rows inside its rounded group.
    EXPECT_NE(test::QmlTestHelper::findBelow(h.find("userIdGroup"), "userIdRow"), nullptr);
    EXPECT_TRUE(shown(h, "userCallButton"));
    EXPECT_TRUE(shown(h, "userMenuButton"));
    EXPECT_EQ(textOf(h, "userChatButton"), "Chat");
    h.saveScreenshot("room_user_contact");

    // The copy icon of a link domain copies the link; a tap on the name opens it.
    QSignalSpy opened(page.vm.get(), &RoomUserWidgetModel::linkOpenRequested);
    ASSERT_TRUE(h.click(below(h, "userDomainRow1", "propertyCopy")));
    // Each slash of the domain becomes %2F, so the whole name stays a single path segment under
    // the configured base address.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://ud.example/d/bob%2F..%2Fx.crypto");
    ASSERT_TRUE(h.click(below(h, "userWalletRow0", "propertyCopy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "0:1234567890abcdef") << "the whole address";
    ASSERT_TRUE(h.click(below(h, "userDomainRow1", "propertyLink")));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toUrl().toString(QUrl::FullyEncoded), "https://ud.example/d/bob%2F..%2Fx.crypto");
    // A Derararu name has no link to open.
    EXPECT_FALSE(below(h, "userDomainRow0", "propertyLink")->isVisible());
    ASSERT_TRUE(h.click(below(h, "userDomainRow0", "propertyValue")));
    // The count is still one from the click on the other domain, so tapping a plain name asked for
    // no link.
    EXPECT_EQ(opened.count(), 1);
}

TEST(RoomUserScreen, BlockAndDeleteKeepsTheOverlayUntilBothEndThenUnblockBringsCallsBack)
{
    Page page("@bob:host");
    auto &h = page.helper;
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "userBlockButton"); }));
    // Both gates are closed after the page has loaded and before the first click, so the block and
    // the delete can each be held and let go on their own.
    page.fake->blockGate.open = false;
    page.fake->leaveGate.open = false;

    ASSERT_TRUE(h.click("userBlockButton"));
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "blockAlertBlockAndDelete"); }));
    EXPECT_EQ(textOf(h, "blockAlertTitle"), "Block the contact Bob <b>Builder</b>?");
    EXPECT_EQ(textOf(h, "blockAlertDescription"),
              "Do you want to block the user and delete the chat, or just block, but keep the conversation?");
    h.saveScreenshot("room_user_block_alert");
    ASSERT_TRUE(h.click("blockAlertBlockAndDelete"));
    // The confirmation page closes first, and the busy overlay then covers the user page while the
    // requests run.
    ASSERT_TRUE(h.waitFor([&] { return h.find("roomUserBlockAlert") == nullptr; }));
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "userBusy"); }));
    page.fake->blockGate.release();
    // Lets the block finish and the deletion move on to its own closed gate. The overlay must
    // survive the step between the two, or the page would accept clicks halfway through.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(h, "userBusy"));
    page.fake->leaveGate.release();
    ASSERT_TRUE(h.waitFor([&] { return !shown(h, "userBusy"); }));
    EXPECT_TRUE(page.vm->isBlocked());
    // The room left is the direct room named in the fake's default profile.
    EXPECT_EQ(page.fake->left, QStringList{"!dm:host"});
    EXPECT_FALSE(shown(h, "userCallButton"));
    EXPECT_FALSE(shown(h, "userMenuButton"));
    EXPECT_TRUE(shown(h, "userUnblockButton"));
    EXPECT_FALSE(shown(h, "userBlockedDeleteButton")); // the chat is gone
    h.saveScreenshot("room_user_blocked");

    // The unblock question is the kit's, in the catalog's words, with its
    // description.
    ASSERT_TRUE(h.click("userUnblockButton"));
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "appAlertUserAction"); }));
    // The alert is looked up as an object because its title and description are read as properties
    // and not from the text items that display them.
    auto *question = h.findObject("appAlertUser");
    EXPECT_EQ(question->property("title").toString(), "Do you want to unblock Bob <b>Builder</b>?");
    EXPECT_EQ(question->property("description").toString(),
              "You previously blocked a user to create a dialog with them and add them to the group.");
    EXPECT_EQ(question->property("actionTitle").toString().isEmpty(), false);
    h.saveScreenshot("room_user_unblock_alert");
    ASSERT_TRUE(h.click("appAlertUserAction"));
    // Unblocking has no gate in the fake, so it ends without a release.
    ASSERT_TRUE(h.waitFor([&] { return !page.vm->isBlocked(); }));
    EXPECT_TRUE(shown(h, "userChatButton"));
    // The block is lifted but the direct chat was deleted earlier, so the user is no longer a
    // contact: the button offers to add him, and there is no chat left to mute.
    EXPECT_EQ(textOf(h, "userChatButton"), "Add to contacts");
    EXPECT_FALSE(h.find("userMuteButton")->isEnabled());
}

TEST(RoomUserScreen, OwnPageHasNoActionRowsButKeepsTheMenu)
{
    // This id equals the fake's own user id, which is what makes the page one's own.
    Page page("@me:host");
    auto &h = page.helper;
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "userDisplayName"); }));
    EXPECT_FALSE(shown(h, "userChatButton"));
    EXPECT_FALSE(shown(h, "userBlockButton"));
    EXPECT_FALSE(shown(h, "userCallButton"));
    EXPECT_TRUE(shown(h, "userMenuButton"));
    ASSERT_TRUE(h.click("userMenuButton"));
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "userMenuDelete"); }));
    // The block and delete entries remain in the menu even on one's own page, although the action
    // rows are hidden.
    EXPECT_TRUE(shown(h, "userMenuBlock"));
    ASSERT_TRUE(h.click("userMenuDelete"));
    // The menu has to be gone before the question is awaited, so the two are checked one after the
    // other.
    ASSERT_TRUE(h.waitFor([&] { return h.find("userMenu") == nullptr; }));
    ASSERT_TRUE(h.waitFor([&] { return shown(h, "appAlertUserAction"); }));
    // The catalog text "Delete the chat with {0}?" is filled with the raw display name, tags
    // included.
    EXPECT_EQ(h.findObject("appAlertUser")->property("title").toString(), "Delete the chat with Bob <b>Builder</b>?");
}

TEST(RoomUserScreen, TheRouteWithoutASignedInScopeDoesNotOpen)
{
    // Loads the route's own screen with nothing but a user id and no view model. The screen object
    // is still created and contains the user page, but its opened property stays false.
    test::QmlTestHelper helper;
    auto *screen = helper.load("qrc:/qt/qml/Quelt/Features/RoomUser/RoomUserScreen.qml",
                               {{"routeArguments", QVariantMap{{"userId", "@bob:host"}}}}, QSize(420, 760));
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->property("opened").toBool());
    EXPECT_NE(helper.find("roomUser"), nullptr);
}
