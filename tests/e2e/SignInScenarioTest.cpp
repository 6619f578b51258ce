// Signing in through the program's screens, and what the account holds
// afterwards: one "Saved Messages" room however often the user signs in.

#include "Scenario.h"

#include <QJsonArray>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// Compares two views of the same account: the chat list the program shows, and the rooms and
// account data the homeserver holds. A duplicate room could show in one and not yet in the other,
// so the tests check both.
class SignIn : public Scenario {
protected:
    // Until the chat list shows a "Saved Messages" row.
    ::testing::AssertionResult savedMessagesListed()
    {
        return app.waitUntil(
            [&] {
                // The rows are read afresh on each try; a copy taken before the wait would never
                // change. In a row, `first` is the room id and `second` the title.
                const auto rows = app.chatRows();
                return std::any_of(rows.begin(), rows.end(),
                                   [](const auto &row) { return row.second == "Saved Messages"; });
            },
            "the saved messages in the chat list");
    }
    // The rooms the account's direct chats list under its own id.
    QStringList ownDirectRooms()
    {
        // m.direct maps a user id to the list of direct rooms with that user; the entry under the
        // account's own id is the chat with oneself. A missing entry gives an empty list.
        const QJsonObject direct =
            readOnServer(me, QStringLiteral("/_matrix/client/v3/user/%1/account_data/m.direct").arg(me.userId));
        return direct.value(me.userId).toVariant().toStringList();
    }
    // The joined rooms of the account named "Saved Messages".
    QStringList savedMessagesRooms()
    {
        QStringList found;
        const QJsonObject joined = readOnServer(me, QStringLiteral("/_matrix/client/v3/joined_rooms"));
        for (const QJsonValue &room : joined.value("joined_rooms").toArray()) {
            // One request for each joined room. A room without a name answers with something other
            // than 200, which reads as an empty object and so does not match.
            const QJsonObject name = readOnServer(
                me, QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.name").arg(room.toString()));
            if (name.value("name").toString() == QLatin1String("Saved Messages"))
                found << room.toString();
        }
        return found;
    }
};

// The first sign-in happens in another process with a profile of its own, so the program here can
// learn of the existing room only from the homeserver.
TEST_F(SignIn, SigningInAgainOnAnotherMachineKeepsOneSavedMessagesRoom)
{
    ASSERT_TRUE(signInOnAnotherMachine());
    const QStringList first = savedMessagesRooms();
    ASSERT_EQ(first.size(), 1) << "the first sign-in makes the saved-messages room";
    EXPECT_EQ(ownDirectRooms(), first);

    // An ASSERT inside startSignedIn() only leaves that helper; without this wrapper the test
    // would go on with a program that is not signed in.
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(app.waitChatListSettled());
    EXPECT_EQ(savedMessagesRooms(), first) << "a second sign-in made another saved-messages room";
    EXPECT_EQ(ownDirectRooms(), first) << "the direct chats still list the first room as the saved messages";
    ASSERT_TRUE(savedMessagesListed());
    const auto rows = app.chatRows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto &row) { return row.second == "Saved Messages"; }),
              1);
    // The one row must also be the room made by the first sign-in, not a new room that took its
    // place in the list.
    EXPECT_EQ(std::find_if(rows.begin(), rows.end(), [](const auto &row) { return row.second == "Saved Messages"; })
                  ->first,
              first.value(0));
    app.screenshot(QStringLiteral("e2e-signed-in-again"));
}

// Here one program object goes through both sign-ins without being started again, so whatever it
// keeps across a sign-out is part of what is tested.
TEST_F(SignIn, SigningOutAndInAgainKeepsOneSavedMessagesRoom)
{
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(app.waitChatListSettled());
    ASSERT_TRUE(savedMessagesListed());
    const QStringList first = savedMessagesRooms();
    ASSERT_EQ(first.size(), 1);

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("chatMainMenu"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("drawerLogout")));
    app.window()->grabWindow();
    // The entry is looked up again after the grab, not kept as a pointer from the wait above.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("drawerLogout"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("logoutSubmit"))));
    ASSERT_TRUE(app.signIn(server(), me.userId, me.password));
    ASSERT_TRUE(app.waitChatListSettled());
    ASSERT_TRUE(savedMessagesListed());
    EXPECT_EQ(savedMessagesRooms(), first) << "signing in again made another saved-messages room";
    EXPECT_EQ(ownDirectRooms(), first);
}

} // namespace
