// The contacts page in the running program, opened from the drawer, on the
// test homeserver (or the real server the environment names): python3-
// matrix-nio users name themselves, open direct chats with us and appear in
// the user directory; the page lists and searches them and opens the chat
// or the user's page.

#include "AppThemeProvider.h"
#include "NioPeerFixture.h"
#include "SignedInRoute.h"
#include "Navigator.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

namespace {

class ContactsRouteTest : public SignedInRouteTest {
protected:
    void openContacts()
    {
        ASSERT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("drawerContacts")); }));
        helper.window()->grabWindow();
        ASSERT_TRUE(helper.click(QStringLiteral("drawerContacts")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            return shown(helper, QStringLiteral("contactsScreen")) && helper.find(QStringLiteral("appDrawer")) == nullptr;
        }, 20s));
    }
    QQuickItem *person(const QString &userId) { return visibleBelow(helper.find("contactsList"), "contact_" + userId); }
};

} // namespace

TEST_F(ContactsRouteTest, PartnersAndTheDirectoryAreListedSearchedAndOpened)
{
    if (!matrix::test::NioPeer::unavailableReason().isEmpty())
        GTEST_SKIP() << matrix::test::NioPeer::unavailableReason().toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p2contacts")));
    matrix::test::NioPeer ann;
    matrix::test::NioPeer stranger;
    ASSERT_TRUE(ann.start());
    ASSERT_TRUE(stranger.start());
    const QJsonObject annUser = registerNioUser(ann, QStringLiteral("p2ann"));
    const QJsonObject strangerUser = registerNioUser(stranger, QStringLiteral("p2far"));
    ASSERT_OK(annUser);
    ASSERT_OK(strangerUser);
    ASSERT_OK(ann.call(QStringLiteral("set_profile"), {{"displayname", "Ann Partner"}}));
    ASSERT_OK(stranger.call(QStringLiteral("set_profile"), {{"displayname", "Far Stranger"}}));
    const QString annId = annUser.value("user_id").toString();
    const QString strangerId = strangerUser.value("user_id").toString();

    // Ann opens a direct chat with us; we join it as a user does.
    const QJsonObject room = ann.call(QStringLiteral("create_room"),
                                      {{"invite", QJsonArray{client->userId()}}, {"direct", true}, {"encrypted", false}});
    ASSERT_OK(room);
    const QString roomId = room.value("room_id").toString();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(roomId) != nullptr; }, 20s));
    await(client->joinRoom(roomId));
    await(client->addDirectChat(annId, roomId));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto *r = client->room(roomId);
        return r && r->joinedMemberCount() == 2 && client->directChatPartner(roomId) == annId;
    }, 20s));

    // A real server's directory lists only people who share a room with the
    // searcher: the stranger shares a group with us, and the directory has
    // caught up with it before the user searches.
    const QJsonObject group = stranger.call(QStringLiteral("create_room"),
                                            {{"invite", QJsonArray{client->userId()}}, {"encrypted", false}});
    ASSERT_OK(group);
    const QString groupId = group.value("room_id").toString();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(groupId) != nullptr; }, 20s));
    await(client->joinRoom(groupId));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto found = await(client->searchUserDirectory(QStringLiteral("Far Str"), std::nullopt));
        return std::any_of(found.results.begin(), found.results.end(),
                           [&](const auto &entry) { return entry.userId == strangerId; });
    }, 30s));

    ASSERT_NO_FATAL_FAILURE(openContacts());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return person(annId) != nullptr; }, 20s));
    EXPECT_NE(visibleBelow(helper.find("contactsList"), "contactsLetter_A"), nullptr);
    EXPECT_EQ(person(strangerId), nullptr);
    helper.saveScreenshot(QStringLiteral("contacts-light"));
    window.theme->setThemeMode(ThemeMode::Dark);
    helper.window()->grabWindow();
    QmlTestHelper::waitFor([] { return false; }, 400ms);
    helper.saveScreenshot(QStringLiteral("contacts-dark"));
    window.theme->setThemeMode(ThemeMode::Light);

    // Someone the directory knows shows after the search's second.
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("contactsSearch"), QStringLiteral("fieldInput"))));
    helper.typeText(QStringLiteral("Far Str"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return person(strangerId) != nullptr; }, 10s));
    EXPECT_EQ(person(annId), nullptr);
    // Opening them without a chat shows their user page.
    ASSERT_TRUE(helper.click(person(strangerId)));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("roomUserScreen")); }, 10s));
    helper.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("roomUserScreen")) == nullptr; }, 10s));

    // The close button brings the partners back; Ann opens her chat.
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("contactsSearch"), QStringLiteral("searchClose"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return person(annId) != nullptr; }, 10s));
    ASSERT_TRUE(helper.click(person(annId)));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("contactsScreen")) == nullptr; }, 10s));
    const bool opened = QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 20s);
    helper.saveScreenshot(QStringLiteral("contacts-opened-chat"));
    ASSERT_TRUE(opened);
}
