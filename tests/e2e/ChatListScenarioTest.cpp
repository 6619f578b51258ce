// The chat list and new groups: the list follows the latest activity and
// previews it as the user would read it; a new group is created as its
// settings step says.

#include "AppStartup.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "RecordingProxy.h"
#include "Scenario.h"

#include <QJsonArray>
#include <QQuickWindow>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

class ChatList : public Scenario {
protected:
    // Where `roomId` stands in the list on screen; -1 when it is not there.
    int positionOf(const QString &roomId)
    {
        const auto rows = app.chatRows();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].first == roomId)
                return int(i);
        return -1;
    }
    ::testing::AssertionResult above(const QString &upper, const QString &lower, const QString &why)
    {
        return app.waitUntil(
            [&] {
                const int a = positionOf(upper), b = positionOf(lower);
                return a >= 0 && b >= 0 && a < b;
            },
            why);
    }
    // The preview line of a room's row: what it was given and what shows.
    std::pair<QString, QString> preview(const QString &roomId)
    {
        QQuickItem *row = app.find(QStringLiteral("chatRoomItem_") + roomId);
        QQuickItem *line = row ? AppSession::findBelow(row, QStringLiteral("chatRoomItemMessage")) : nullptr;
        if (!line || !app.isOnScreen(line))
            return {};
        return {row->property("message").toString(), AppSession::plainText(line)};
    }
    QString joinedRoomNamed(const QString &name)
    {
        const QJsonObject joined = readOnServer(me, QStringLiteral("/_matrix/client/v3/joined_rooms"));
        for (const QJsonValue &room : joined.value("joined_rooms").toArray()) {
            const QJsonObject state = readOnServer(
                me, QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.name").arg(room.toString()));
            if (state.value("name").toString() == name)
                return room.toString();
        }
        return {};
    }
};

TEST_F(ChatList, TheListFollowsTheLatestActivityAndPreviewsItAsRead)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    QStringList rooms;
    for (const char *name : {"Alpha", "Beta"}) {
        ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QString::fromLatin1(name)));
        ASSERT_TRUE(app.openChat(roomId));
        ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
        rooms << roomId;
    }
    const QString alpha = rooms[0], beta = rooms[1];

    ASSERT_PEER(nio.call("send_text", {{"room_id", alpha}, {"body", "First to Alpha"}}));
    ASSERT_PEER(nio.call("send_text", {{"room_id", beta}, {"body", "Then to Beta"}}));
    EXPECT_TRUE(above(beta, alpha, "Beta, the latest, above Alpha"));
    const QJsonObject again = nio.call("send_text", {{"room_id", alpha}, {"body", "Alpha again"}});
    ASSERT_PEER(again);
    EXPECT_TRUE(above(alpha, beta, "Alpha, written to again, above Beta"));
    EXPECT_TRUE(app.waitUntil([&] { return preview(alpha).second.contains("Alpha again"); }, "Alpha's preview"));
    app.screenshot(QStringLiteral("e2e-chat-list-order"));

    // An edit previews its new text, as it reads in the chat.
    const QString original = again.value("event_id").toString();
    ASSERT_PEER(nio.call("send_content", {{"room_id", alpha},
                                          {"content", QJsonObject{{"msgtype", "m.text"},
                                                                  {"body", "* Alpha, edited"},
                                                                  {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "Alpha, edited"}}},
                                                                  {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", original}}}}}}));
    EXPECT_TRUE(app.waitUntil([&] { return preview(alpha).second.contains("Alpha, edited"); }, "the edit in the preview"));
    // After the sender's name, the preview reads the new text and nothing
    // before it (neither the "* " of the fallback nor a list's dash).
    const QString shown = preview(alpha).second;
    EXPECT_EQ(shown.section(QStringLiteral(": "), 1), QStringLiteral("Alpha, edited")) << shown.toStdString();

    // A deleted message leaves the preview, and its edit with it: the row
    // goes back to the newest message still there.
    ASSERT_PEER(nio.call("redact", {{"room_id", alpha}, {"event_id", original}}));
    EXPECT_TRUE(app.waitUntil([&] { return preview(alpha).second.section(QStringLiteral(": "), 1) == QStringLiteral("First to Alpha"); },
                              "the message before the deleted one in the preview"))
        << "the preview reads: " << preview(alpha).second.toStdString();
}

// The rows stand in the order of the times they show: a join or a rename,
// which the rows do not show, moves no room above one written to later; an
// invitation that arrives goes on top and moves no other row past another.
// After a gap that leaves a room's window with none of the events a row
// shows, as a start does with the few events it brings back, the row shows
// its older message and stands where that message's time puts it.
TEST_F(ChatList, TheRowsFollowTheTimesTheyShowAfterAJoinARenameAndAGap)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(proxy.address(), me.userId, me.password));
    const auto rowTime = [&](const QString &id) {
        QQuickItem *row = app.find(QStringLiteral("chatRoomItem_") + id);
        QQuickItem *time = row ? AppSession::findBelow(row, QStringLiteral("chatRoomItemTime")) : nullptr;
        return time ? time->property("text").toString() : QString();
    };
    // Alpha is joined first and written to first; Beta is joined after it
    // and written to last.
    QStringList rooms;
    for (const char *name : {"Alpha", "Beta"}) {
        ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QString::fromLatin1(name)));
        rooms << roomId;
    }
    const QString alpha = rooms[0], beta = rooms[1];
    ASSERT_PEER(nio.call("send_text", {{"room_id", alpha}, {"body", "Older, in Alpha"}}));
    ASSERT_PEER(nio.call("send_text", {{"room_id", beta}, {"body", "Newer, in Beta"}}));
    ASSERT_TRUE(app.waitUntil([&] { return positionOf(alpha) >= 0 && positionOf(beta) >= 0; }, "both invitations"));
    // Our join is the newest event of Alpha now, and one its row does not show.
    ASSERT_TRUE(app.openChat(beta));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", beta}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    ASSERT_TRUE(app.openChat(alpha));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", alpha}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    ASSERT_TRUE(app.waitUntil([&] { return preview(alpha).second.contains("Older, in Alpha")
                                         && preview(beta).second.contains("Newer, in Beta"); },
                              "both previews"));
    EXPECT_TRUE(above(beta, alpha, "Beta, written to last, above Alpha just joined"));

    // Alpha is renamed: its row takes the name and stays where its message is.
    ASSERT_PEER(nio.call("set_state", {{"room_id", alpha}, {"type", "m.room.name"},
                                       {"content", QJsonObject{{"name", "Alpha renamed"}}}}));
    ASSERT_TRUE(app.waitUntil(
        [&] {
            for (const auto &[id, name] : app.chatRows())
                if (id == alpha)
                    return name == QStringLiteral("Alpha renamed");
            return false;
        },
        "the new name on Alpha's row"));
    EXPECT_LT(positionOf(beta), positionOf(alpha)) << "the rename moved Alpha above Beta";
    EXPECT_EQ(preview(alpha).second.section(QStringLiteral(": "), 1), QStringLiteral("Older, in Alpha"));

    // An invitation comes: it goes on top, the others keep their order.
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Gamma")));
    const QString gamma = roomId;
    ASSERT_TRUE(app.waitUntil([&] { return positionOf(gamma) >= 0; }, "the invitation's row"));
    EXPECT_EQ(positionOf(gamma), 0) << "the invitation is not on top";
    EXPECT_LT(positionOf(beta), positionOf(alpha)) << "the invitation changed the order of the others";
    app.screenshot(QStringLiteral("e2e-chat-list-order-after-rename-and-invitation"));
    // Each row shows a time, and the rows stand in the order of them.
    EXPECT_FALSE(rowTime(beta).isEmpty());
    EXPECT_FALSE(rowTime(alpha).isEmpty());

    // The program is away while Alpha takes more events than a sync brings
    // (none a row shows: topic changes are system events, which rows leave
    // out unless asked to show them): back, its window holds only those.
    proxy.setCut(true);
    const int noise = 60;
    QString lastNoise;
    for (int i = 0; i < noise; ++i) {
        const QJsonObject set = nio.call("set_state", {{"room_id", alpha}, {"type", "m.room.topic"},
                                                       {"content", QJsonObject{{"topic", QStringLiteral("Topic %1").arg(i)}}}});
        ASSERT_PEER(set);
        lastNoise = set.value("event_id").toString();
    }
    proxy.setCut(false);
    const auto windowEndsWith = [&](const QString &eventId) {
        auto matrix = app.startup().resolver().resolveOrNull<Matrix>();
        const matrix::Room *room = matrix && matrix->client() ? matrix->client()->room(alpha) : nullptr;
        return room && room->lastEvent() && room->lastEvent()->eventId == eventId;
    };
    ASSERT_TRUE(app.waitUntil([&] { return windowEndsWith(lastNoise); }, "Alpha's events after the gap", 90s));
    ASSERT_TRUE(app.waitChatListSettled());
    EXPECT_TRUE(app.waitUntil(
        [&] { return preview(alpha).second.section(QStringLiteral(": "), 1) == QStringLiteral("Older, in Alpha"); },
        "Alpha's row to show its message after the gap"))
        << "the preview reads: " << preview(alpha).second.toStdString();
    EXPECT_TRUE(above(beta, alpha, "Beta, written to last, above Alpha after the gap"));
    EXPECT_LT(positionOf(gamma), positionOf(beta)) << "the invitation left the top";
}

TEST_F(ChatList, ANewGroupIsCreatedAsItsSettingsSay)
{
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("chatMainMenu"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("drawerCreateGroup")));
    // The drawer's rows are placed when the window is drawn.
    app.window()->grabWindow();
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("drawerCreateGroup"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("pickerNext"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("groupNameField"))));
    app.type(QStringLiteral("Weekend trip"));
    QQuickItem *next = app.waitShown(QStringLiteral("detailsNextButton"));
    ASSERT_TRUE(app.waitUntil([&] { return next && next->isEnabled(); }, "the details step's next"));
    ASSERT_TRUE(app.click(next));
    ASSERT_TRUE(app.waitShown(QStringLiteral("createButton")));

    // What the settings step says, as the user creates the group with it.
    QQuickItem *isPublic = app.find(QStringLiteral("roomTypePublic"));
    QQuickItem *isPrivate = app.find(QStringLiteral("roomTypePrivate"));
    QQuickItem *encryption = app.find(QStringLiteral("encryptionSwitch"));
    ASSERT_TRUE(isPublic && isPrivate && encryption);
    const bool saysPublic = isPublic->property("checked").toBool();
    const bool saysPrivate = isPrivate->property("checked").toBool();
    const bool saysEncrypted = encryption->property("checked").toBool();
    const QString encryptionLabel = encryption->property("text").toString();
    app.screenshot(QStringLiteral("e2e-new-group-settings"));
    ASSERT_NE(saysPublic, saysPrivate) << "one of public and private is chosen";
    ASSERT_TRUE(app.click(app.find(QStringLiteral("createButton"))));

    QString group;
    ASSERT_TRUE(app.waitUntil([&] { return !(group = joinedRoomNamed(QStringLiteral("Weekend trip"))).isEmpty(); },
                              "the new group on the server", 60s));
    const QString rule = readOnServer(me, QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.join_rules").arg(group))
                             .value("join_rule").toString();
    const bool encrypted = !readOnServer(me, QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.encryption").arg(group))
                                .value("algorithm").toString().isEmpty();
    EXPECT_EQ(rule, saysPublic ? QStringLiteral("public") : QStringLiteral("invite"))
        << "the step said " << (saysPublic ? "public" : "private");
    EXPECT_EQ(encrypted, saysEncrypted) << "the step's switch, labelled \"" << encryptionLabel.toStdString() << "\", was "
                                        << (saysEncrypted ? "on" : "off");
}

} // namespace
