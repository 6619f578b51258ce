// A one-to-one chat in the running app, signed in on the test homeserver:
// an invitation from an independent client (matrix-nio) is joined before
// the chat opens, and the bar follows the partner's name and typing; a
// blocked partner shows "Unblock" instead of the composer and the composer
// returns once unblocked; a one-way chat has neither. Threads open beside
// the conversation (from a message or the room's thread list), count their
// messages and take what is written into the thread; the named thread routes
// open a thread from its ids alone. A message deleted while the chat is open
// leaves it at once.

#include "Await.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "QmlTestHelper.h"
#include "Room.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using quelt::matrix::test::NioPeer;
using namespace quelt::test::route;

namespace {

void openChat(QmlTestHelper &helper, const QVariantMap &args)
{
    push(helper, QStringLiteral("user_chat_screen"), args);
}

// A missing screen or drop area counts as disabled, so a true result means little until the screen
// is known to be up; callers wait for one of its items first. A false result is stronger: the area
// exists and accepts drops.
bool dropDisabled(QmlTestHelper &helper)
{
    QQuickItem *screen = helper.find(QStringLiteral("directChatScreen"));
    QQuickItem *drop = screen ? QmlTestHelper::findBelow(screen, QStringLiteral("chatDragDropAttach")) : nullptr;
    return !drop || drop->property("disabled").toBool();
}

// A direct room made by us with a second account of ours as the partner.
struct OwnDirectRoom {
    QString partnerId;
    QString roomId;
};

// The second client is handed back through `partner` so that the caller owns it and can go on
// acting as that account. The partner is invited but does not join here, so the tests built on
// this work with a pending invitation on the other side.
OwnDirectRoom directRoomWithSecondAccount(matrix::MatrixClient &client, matrix::QtHttpTransport &transport,
                                          std::unique_ptr<matrix::MatrixClient> &partner)
{
    partner = tesths::registerAndSignIn("c4partner", transport).client;
    matrix::CreateRoomRequest create;
    create.preset = "trusted_private_chat";
    create.isDirect = true;
    create.invite = {partner->userId()};
    const QString roomId = await(client.createRoom(create));
    // The homeserver returns the id before our sync has delivered the room. Waiting here lets
    // callers use `client->room(roomId)` and open the chat on a room the client already knows.
    QmlTestHelper::waitFor([&] { return client.room(roomId) != nullptr; }, 20s);
    return {partner->userId(), roomId};
}

// A matrix-nio partner signed in on the test homeserver.
struct NioPartner {
    // Start the peer through `start` before using the other helpers; `userId` is empty until the
    // login has answered.
    NioPeer peer;
    QString userId;
    // Registers a new account on each call, with eight characters of a random UUID in its name so
    // that repeated runs do not collide on the same homeserver. The result is true only if the
    // process started, the login succeeded and the display name was set; an earlier failure skips
    // the later steps.
    bool start(const QString &displayName)
    {
        if (!peer.start())
            return false;
        const QJsonObject login =
            peer.call("login", {{"base_url", tesths::HomeserverEnv::instance().baseUrl().toString()},
                                {"user", "nio" + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                                {"password", "nio-peer-password"},
                                {"register", true}});
        userId = login.value("user_id").toString();
        return login.value("ok").toBool() &&
               peer.call("set_profile", {{"displayname", displayName}}).value("ok").toBool();
    }
    // A direct, unencrypted room the partner makes with `invitee` invited.
    QJsonObject createDirectChat(const QString &invitee, bool encrypted = false)
    {
        // `encrypted` is false for most callers; the deletion tests pass their parameter here to
        // run the same steps in both kinds of room. The `direct` flag marks the room as a
        // one-to-one chat.
        return peer.call("create_room", {{"invite", QJsonArray{invitee}}, {"encrypted", encrypted}, {"direct", true}});
    }
    // The partner's text in the thread under `rootId`.
    QJsonObject sendThreadReply(const QString &roomId, const QString &rootId, const QString &body)
    {
        // The relation names just the thread's root, with no `m.in_reply_to` beside it. Counting
        // and listing must therefore work from `rel_type` and `event_id` alone.
        return peer.call("send_content",
                         {{"room_id", roomId},
                          {"content", QJsonObject{{"msgtype", "m.text"},
                                                  {"body", body},
                                                  {"m.relates_to", QJsonObject{{"rel_type", "m.thread"},
                                                                               {"event_id", rootId}}}}}});
    }
};

// A public group of ours that a second account of ours, named
// `memberName`, has joined.
struct GroupWithMember {
    // Owns the second account's client. Tests take a plain pointer from it, so the group must stay
    // in scope for as long as that pointer is used.
    std::unique_ptr<matrix::MatrixClient> member;
    QString roomId;
};

GroupWithMember groupWithMember(matrix::MatrixClient &client, matrix::QtHttpTransport &transport,
                                const QString &memberPrefix, const QString &name, const QString &memberName = {})
{
    GroupWithMember group;
    group.member = tesths::registerAndSignIn(memberPrefix, transport).client;
    // Set before the join, so that the membership event the homeserver writes for the room already
    // carries the name the tests look for.
    if (!memberName.isEmpty())
        await(group.member->setDisplayName(group.member->userId(), memberName));
    matrix::CreateRoomRequest create;
    // This preset opens the room to anyone, which is why the member can join below without an
    // invitation.
    create.preset = "public_chat";
    create.name = name;
    group.roomId = await(client.createRoom(create));
    await(group.member->joinRoom(group.roomId));
    return group;
}

// A text sent by `client`, in the thread under `threadRoot` when one is given.
QString sendText(matrix::MatrixClient &client, const QString &roomId, const QString &body,
                 const QString &threadRoot = {})
{
    matrix::OutgoingMessage message;
    message.body = body;
    // Left empty by default, in which case the text goes to the room itself and not into a thread.
    message.relations.threadRootEventId = threadRoot;
    return await(client.sendMessage(roomId, message));
}

using DirectChatRoute = SignedInRouteTest;
using ThreadRoute = SignedInRouteTest;

} // namespace

TEST_F(DirectChatRoute, AnInvitationIsJoinedBeforeTheChatOpensAndTheBarFollowsThePartner)
{
    // Gives the reason the matrix-nio peer cannot run on this machine, or nothing if it can. The
    // test is then skipped, not failed, and this comes before the sign-in so that no account is
    // made in vain.
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // A fatal failure inside `signIn` returns from `signIn` alone. This wrapper ends the test as
    // well, so the lines below do not go on without a signed-in client.
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4invitee")));

    NioPartner partner;
    ASSERT_TRUE(partner.start(QStringLiteral("Nia Partner"))) << partner.peer.diagnostics().toStdString();
    NioPeer &peer = partner.peer;
    const QString partnerId = partner.userId;
    const QJsonObject created = partner.createDirectChat(client->userId());
    ASSERT_OK(created);
    const QString roomId = created.value("room_id").toString();
    // The pending invitation is the starting point of this test. If the chat opened before it was
    // synced, the join on opening would not be what is exercised.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return client->room(roomId) && client->room(roomId)->membership() == QLatin1String("invite"); }, 30s));

    openChat(helper, {{"userId", partnerId}, {"roomId", roomId}, {"readonly", false}, {"botChat", false}});
    // The composer is the signal that the chat is ready for writing; the membership is read
    // straight after it, with no further wait, so the join must have come first.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    // The list opened on a joined room, not on the invitation.
    EXPECT_EQ(client->room(roomId)->membership(), QStringLiteral("join"));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationTitle")) == QLatin1String("Nia Partner"); }, 20s))
        << text(helper, QStringLiteral("conversationTitle")).toStdString();
    EXPECT_FALSE(shown(helper, QStringLiteral("directChatUnblock")));

    // The partner's typing replaces the presence line, and goes when it stops.
    ASSERT_OK(peer.call("set_typing", {{"room_id", roomId}, {"typing", true}}));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationSubtitle")) == QLatin1String("Typing..."); }, 20s));
    ASSERT_OK(peer.call("set_typing", {{"room_id", roomId}, {"typing", false}}));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            // Which of the three lines appears depends on the presence the homeserver reports, so
            // any of them will do. What matters is that "Typing..." has made way for a presence
            // line.
            const QString line = text(helper, QStringLiteral("conversationSubtitle"));
            return line == QLatin1String("Online") || line == QLatin1String("Offline") ||
                   line == QLatin1String("Last seen recently");
        },
        20s))
        << text(helper, QStringLiteral("conversationSubtitle")).toStdString();

    // What we write reaches the partner.
    ASSERT_TRUE(helper.click(QStringLiteral("messageInputTextField")));
    // Keys go to the item with focus, so the field has to be clicked first.
    helper.typeText(QStringLiteral("hello nia"));
    ASSERT_TRUE(helper.click(QStringLiteral("messageInputSendButton")));
    // Asking the peer, and not our own list, shows that the text went through the homeserver and
    // was not just drawn locally.
    ASSERT_OK(peer.call("wait_text", {{"room_id", roomId}, {"body", "hello nia"}}));
    helper.saveScreenshot(QStringLiteral("user_chat_screen"));
}

TEST_F(DirectChatRoute, ABlockedPartnerShowsUnblockUntilUnblockedAndTheComposerReturnsInPlace)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4blocker")));
    matrix::QtHttpTransport transport;
    std::unique_ptr<matrix::MatrixClient> partner;
    const OwnDirectRoom direct = directRoomWithSecondAccount(*client, transport, partner);
    // Each account may change its own profile only, so the name is set through the partner's
    // client.
    await(partner->setDisplayName(direct.partnerId, QStringLiteral("Blocked Bob")));
    await(client->ignoreUser(direct.partnerId));
    // The request being accepted is not enough: the block list the client reads is updated by
    // sync. The chat must open with the block already in force, or the composer could show first.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->ignoredUsers().contains(direct.partnerId); }, 20s));

    openChat(helper, {{"userId", direct.partnerId}, {"roomId", direct.roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("directChatUnblock")); }, 30s));
    EXPECT_TRUE(shown(helper, QStringLiteral("conversationMessages")));
    // The checks for something absent come after the wait for "Unblock". Made earlier, they would
    // pass on a screen that had not been built yet.
    EXPECT_FALSE(shown(helper, QStringLiteral("messageInputTextField")));
    EXPECT_TRUE(dropDisabled(helper));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("conversationTitle")) == QLatin1String("Blocked Bob"); }, 20s))
        << text(helper, QStringLiteral("conversationTitle")).toStdString();

    ASSERT_TRUE(helper.click(QStringLiteral("directChatUnblock")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("confirmSheetAction")); }, 10s));
    // Unblocking goes through a question sheet, so the click on the button alone changes nothing
    // until this one confirms it.
    ASSERT_TRUE(helper.click(QStringLiteral("confirmSheetAction")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    // Read without a wait on purpose: the composer has just returned, and it may do so only once
    // the partner is off the block list.
    EXPECT_FALSE(client->ignoredUsers().contains(direct.partnerId));
    EXPECT_FALSE(shown(helper, QStringLiteral("directChatUnblock")));
    // This also proves that the drop area exists, since a missing one would be reported as
    // disabled.
    EXPECT_FALSE(dropDisabled(helper));
}

TEST_F(DirectChatRoute, AOneWayChatHasNoComposerNoUnblockAndRefusesDrops)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4oneway")));
    matrix::QtHttpTransport transport;
    std::unique_ptr<matrix::MatrixClient> partner;
    const OwnDirectRoom direct = directRoomWithSecondAccount(*client, transport, partner);
    // Blocked as well: a read-only chat still offers nothing to write with.
    await(client->ignoreUser(direct.partnerId));

    // `readonly` has to win over the block: a blocked partner would otherwise bring up "Unblock",
    // as in the test before.
    openChat(helper, {{"userId", direct.partnerId}, {"roomId", direct.roomId}, {"readonly", true},
                  {"attachmentsDisabled", true}, {"botChat", true}});
    // Neither the composer nor "Unblock" is expected, so the message list is the one sign that the
    // screen is up and that the checks below mean something.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("conversationMessages")); }, 30s));
    EXPECT_FALSE(shown(helper, QStringLiteral("messageInputTextField")));
    EXPECT_FALSE(shown(helper, QStringLiteral("directChatUnblock")));
    EXPECT_TRUE(dropDisabled(helper));
}

TEST_F(DirectChatRoute, AThreadOpensBesideTheChatCountsItsMessagesAndTheComposerWritesIntoIt)
{
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4thread")));
    NioPartner partner;
    ASSERT_TRUE(partner.start(QStringLiteral("Thread Tess"))) << partner.peer.diagnostics().toStdString();
    NioPeer &peer = partner.peer;
    const QJsonObject created = partner.createDirectChat(client->userId());
    ASSERT_OK(created);
    const QString roomId = created.value("room_id").toString();
    // The partner starts a thread under its own message and answers twice.
    const QJsonObject root = peer.call("send_text", {{"room_id", roomId}, {"body", "where shall we meet"}});
    ASSERT_OK(root);
    const QString rootId = root.value("event_id").toString();
    ASSERT_OK(partner.sendThreadReply(roomId, rootId, QStringLiteral("at the station")));
    const QJsonObject last = partner.sendThreadReply(roomId, rootId, QStringLiteral("at noon"));
    ASSERT_OK(last);
    // Kept because our own reply, written later in the pane, has to point at this event as the
    // newest one in the thread.
    const QString lastId = last.value("event_id").toString();
    // Any membership will do here, even the invitation; opening the chat does the joining.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(roomId) != nullptr; }, 30s));

    openChat(helper, {{"userId", partner.userId}, {"roomId", roomId}});
    // The root was sent before we joined, so its row also shows that the chat loads messages older
    // than our own membership.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("message_" + rootId) != nullptr; }, 30s));
    // The right button opens the message's menu. The item is looked up again for the click instead
    // of being kept from the wait.
    ASSERT_TRUE(helper.click(helper.find("message_" + rootId), Qt::RightButton));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("menuEntry_StartThread")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("menuEntry_StartThread")));

    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("threadView")); }, 10s));
    EXPECT_EQ(text(helper, QStringLiteral("threadTitle")), QStringLiteral("Thread"));
    EXPECT_EQ(text(helper, QStringLiteral("threadRootText")), QStringLiteral("where shall we meet"));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadRootSender")) == QLatin1String("Thread Tess"); }, 10s))
        << text(helper, QStringLiteral("threadRootSender")).toStdString();
    // The two answers make 2; the root itself is not counted.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadSubtitle")) == QLatin1String("2 messages"); }, 20s))
        << text(helper, QStringLiteral("threadSubtitle")).toStdString();
    // The thread's replies are in its list.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return below(helper, "threadView", "message_" + lastId) != nullptr; },
                                       20s));

    // Written in the pane, the message goes into the thread after its newest event.
    QQuickItem *field = nullptr;
    // The assignment inside the condition keeps the item for the click that follows. The search is
    // limited to the pane because the conversation beside it has a composer with the same object
    // name, and a search of the whole window could write into the room instead of the thread.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return (field = below(helper, "threadView", "messageInputTextField")) && field->isVisible(); }, 20s));
    ASSERT_TRUE(helper.click(field));
    helper.typeText(QStringLiteral("see you there"));
    ASSERT_TRUE(helper.click(below(helper, "threadView", "messageInputSendButton")));
    const QJsonObject got = peer.call("wait_text", {{"room_id", roomId}, {"body", "see you there"}});
    ASSERT_OK(got);
    // Two ids must be told apart here: `event_id` in the relation is the thread's root, while
    // `m.in_reply_to` names the latest message at the time of writing, "at noon".
    const QJsonObject relation = got.value("content").toObject().value("m.relates_to").toObject();
    EXPECT_EQ(relation.value("rel_type").toString(), QStringLiteral("m.thread"));
    EXPECT_EQ(relation.value("event_id").toString(), rootId);
    EXPECT_EQ(relation.value("m.in_reply_to").toObject().value("event_id").toString(), lastId);
    // Our message is added to the partner's two, so the line moves from 2 to 3 without the pane
    // being reopened.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadSubtitle")) == QLatin1String("3 messages"); }, 20s))
        << text(helper, QStringLiteral("threadSubtitle")).toStdString();
    // The id comes from the copy the partner received, so the row found with it is the message as
    // the homeserver knows it.
    const QString sentId = got.value("event_id").toString();
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return below(helper, "threadView", "message_" + sentId) != nullptr; },
                                       20s));
    helper.saveScreenshot(QStringLiteral("user_chat_thread"));
}

TEST_F(DirectChatRoute, TheThreadsMenuListsTheRoomsThreadsFiltersThemAndOpensOneOnTop)
{
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4threads")));
    NioPartner partner;
    ASSERT_TRUE(partner.start(QStringLiteral("List Lou"))) << partner.peer.diagnostics().toStdString();
    NioPeer &peer = partner.peer;
    const QJsonObject created = partner.createDirectChat(client->userId());
    ASSERT_OK(created);
    const QString roomId = created.value("room_id").toString();
    const QJsonObject root = peer.call("send_text", {{"room_id", roomId}, {"body", "plans for friday"}});
    ASSERT_OK(root);
    const QString rootId = root.value("event_id").toString();
    ASSERT_OK(partner.sendThreadReply(roomId, rootId, QStringLiteral("a picnic")));
    // The partner edits its root afterwards: the list shows the edit.
    ASSERT_OK(peer.call("send_content",
                        {{"room_id", roomId},
                         {"content", QJsonObject{{"msgtype", "m.text"},
                                                 {"body", "* plans for saturday"},
                                                 {"m.new_content", QJsonObject{{"msgtype", "m.text"},
                                                                               {"body", "plans for saturday"}}},
                                                 {"m.relates_to", QJsonObject{{"rel_type", "m.replace"},
                                                                              {"event_id", rootId}}}}}}));
    // A picture the partner sends starts a thread and gets our reaction; a
    // formatted message starts another: the list draws them as the
    // conversation does.
    QImage picture(64, 48, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    picture.fill(QColor(40, 120, 200));
    QByteArray png;
    // The buffer writes straight into `png`, whose bytes are then uploaded and whose size goes
    // into the event's `info`.
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    picture.save(&pngBuffer, "PNG");
    // The upload is made with our client because just the resulting content address is needed. The
    // event that uses it is sent by the partner, so the picture's thread is still the partner's.
    const QString mxc = await(client->uploadContent(png, QStringLiteral("lake.png"), QStringLiteral("image/png")));
    const QJsonObject image = peer.call(
        "send_content", {{"room_id", roomId},
                         {"content", QJsonObject{{"msgtype", "m.image"},
                                                 {"body", "lake.png"},
                                                 {"url", mxc},
                                                 {"info", QJsonObject{{"mimetype", "image/png"}, {"w", 64},
                                                                      {"h", 48}, {"size", png.size()}}}}}});
    ASSERT_OK(image);
    const QString imageId = image.value("event_id").toString();
    ASSERT_OK(partner.sendThreadReply(roomId, imageId, QStringLiteral("lovely")));
    const QJsonObject formatted = peer.call(
        "send_content", {{"room_id", roomId},
                         {"content", QJsonObject{{"msgtype", "m.text"},
                                                 {"body", "bring **snacks**"},
                                                 {"format", "org.matrix.custom.html"},
                                                 {"formatted_body", "bring <b>snacks</b>"}}}});
    ASSERT_OK(formatted);
    const QString formattedId = formatted.value("event_id").toString();
    ASSERT_OK(partner.sendThreadReply(roomId, formattedId, QStringLiteral("chips")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(roomId) != nullptr; }, 30s));

    openChat(helper, {{"userId", partner.userId}, {"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    // Opening the chat joined it: now we can react.
    await(client->sendReaction(roomId, imageId, QStringLiteral("\U0001F44D")));
    ASSERT_TRUE(helper.click(QStringLiteral("conversationMenuButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("conversationMenu_threads")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("conversationMenu_threads")));

    // Looks inside the thread list alone, since the conversation underneath has rows with the same
    // names. It searches anew on each call, because a row found earlier may have been replaced
    // when the list changed.
    const auto rowOf = [&](const QString &eventId) {
        return visibleBelow(helper.find(QStringLiteral("threadList")), "message_" + eventId);
    };
    // Waits for the three rows together, so the later checks do not depend on the order in which
    // threads arrive.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return rowOf(rootId) && rowOf(imageId) && rowOf(formattedId); }, 20s));
    QQuickItem *row = rowOf(rootId);
    // The text comes from `m.new_content`. The event's plain body, with its "* " prefix meant for
    // clients that do not know edits, must not show.
    EXPECT_EQ(row->property("body").toString(), QStringLiteral("plans for saturday"));
    EXPECT_TRUE(row->property("isEdited").toBool());
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            // The root has one reply, "a picnic". Its edit also relates to the root, but with
            // `m.replace`, so it must not raise the count to 2.
            QQuickItem *count = QmlTestHelper::findBelow(rowOf(rootId), QStringLiteral("threadCount"));
            return count && count->property("text").toString() == QLatin1String("1");
        },
        20s));
    EXPECT_NE(QmlTestHelper::findBelow(rowOf(imageId), QStringLiteral("imageBubble")), nullptr);
    // The picture itself, not its placeholder, as in the conversation.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            QQuickItem *image = QmlTestHelper::findBelow(rowOf(imageId), QStringLiteral("attachmentImage"));
            return image && image->property("shown").toBool();
        },
        20s));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return QmlTestHelper::findBelow(rowOf(imageId), QStringLiteral("reactionChip_\U0001F44D")) != nullptr; },
        20s));
    // The counterpart of the picture check above: a text row must not take over the picture's
    // bubble.
    EXPECT_EQ(QmlTestHelper::findBelow(rowOf(formattedId), QStringLiteral("imageBubble")), nullptr);
    helper.saveScreenshot(QStringLiteral("thread_list_bubbles"));

    // None of the room's threads is ours.
    ASSERT_TRUE(helper.click(QStringLiteral("threadListMenuButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("threadFilter_selfStarted")); }, 10s));
    // The three roots were all sent by the partner, and our reaction to the picture does not make
    // its thread ours, so this filter has to leave the list empty.
    ASSERT_TRUE(helper.click(QStringLiteral("threadFilter_selfStarted")));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            // The wording is compared as well as the visibility, because the message belongs to
            // this filter: a general "no threads" text would be wrong while the room does have
            // threads.
            return shown(helper, QStringLiteral("threadListEmpty")) &&
                   text(helper, QStringLiteral("threadListEmpty")) ==
                       QStringLiteral("You haven\u2019t started any threads here yet.");
        },
        20s));
    ASSERT_TRUE(helper.click(QStringLiteral("threadListMenuButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("threadFilter_all")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("threadFilter_all")));
    // The rows come back after the filter changes, so the click below has to wait for the root's
    // row.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return rowOf(rootId) != nullptr; }, 20s));

    // A tap opens the thread above the list; back returns to the list.
    ASSERT_TRUE(helper.click(rowOf(rootId)));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("threadView")); }, 10s));
    // One reply gives the singular "message"; the pane opened from the conversation earlier showed
    // "2 messages".
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadSubtitle")) == QLatin1String("1 message"); }, 20s))
        << text(helper, QStringLiteral("threadSubtitle")).toStdString();
    helper.saveScreenshot(QStringLiteral("user_chat_thread_from_list"));
}

TEST_F(DirectChatRoute, TheMenuMutesOpensTheProfileAndDeletesTheChatAfterTheLeaveIsSynced)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4menu")));
    matrix::QtHttpTransport transport;
    std::unique_ptr<matrix::MatrixClient> partner;
    const OwnDirectRoom direct = directRoomWithSecondAccount(*client, transport, partner);
    await(partner->setDisplayName(direct.partnerId, QStringLiteral("Menu Mia")));

    openChat(helper, {{"userId", direct.partnerId}, {"roomId", direct.roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    // Opens the menu, waits until the entry is visible and clicks it. It returns false as soon as
    // a step fails, so that the ASSERT_TRUE around each call stops the test at the entry
    // concerned.
    const auto choose = [&](const QString &key) {
        if (!helper.click(QStringLiteral("conversationMenuButton")))
            return false;
        if (!QmlTestHelper::waitFor([&] { return shown(helper, "conversationMenu_" + key); }, 10s))
            return false;
        return helper.click("conversationMenu_" + key);
    };

    // Mute shows the mark once the push rule is back; the entry turns into "Unmute".
    ASSERT_TRUE(choose(QStringLiteral("mute")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("conversationMuted")); }, 20s));
    // The menu is opened by hand here and not through `choose`, because the entry's label has to
    // be read before it is clicked.
    ASSERT_TRUE(helper.click(QStringLiteral("conversationMenuButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("conversationMenu_mute")); }, 10s));
    QQuickItem *entry = helper.find(QStringLiteral("conversationMenu_mute"));
    bool saysUnmute = false;
    // The entry keeps the name `conversationMenu_mute` in both states, so the name cannot tell
    // them apart. The label is one of its child items, and a child without a `text` property
    // simply gives an empty string.
    for (QQuickItem *child : entry->childItems())
        saysUnmute = saysUnmute || child->property("text").toString() == QLatin1String("Unmute");
    EXPECT_TRUE(saysUnmute);
    ASSERT_TRUE(helper.click(QStringLiteral("conversationMenu_mute")));
    // The same entry undoes the mute, and the mark goes away only after the change has made its
    // way back, hence the wait.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("conversationMuted")); }, 20s));

    // The partner's profile opens on the app's navigator.
    ASSERT_TRUE(choose(QStringLiteral("profile")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("roomUserScreen")); }, 20s));
    // Calls the QML navigator's `pop` by name to leave the profile. The chat has to be back in
    // front before its menu can be used for the last step.
    QMetaObject::invokeMethod(appNavigator(helper), "pop");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("roomUserScreen")); }, 10s));

    // "Delete chat" asks first, then leaves; the screen goes once the leave is synced.
    ASSERT_TRUE(choose(QStringLiteral("delete")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("confirmSheetAction")); }, 10s));
    // The question names the partner, who set this name after being invited and has not joined the
    // room.
    EXPECT_EQ(text(helper, QStringLiteral("confirmSheetTitle")), QStringLiteral("Delete the chat with Menu Mia?"));
    ASSERT_TRUE(helper.click(QStringLiteral("confirmSheetAction")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("directChatScreen")) == nullptr; }, 30s));
    // The screen is gone by now, and that must not happen before the leave is synced, so the
    // membership is read without another wait. The client still keeps the room after leaving it.
    EXPECT_EQ(client->room(direct.roomId)->membership(), QStringLiteral("leave"));
}

TEST_F(ThreadRoute, AGroupThreadShowsWhoTypesInTheRoomAndWritesIntoTheThread)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4group")));
    matrix::QtHttpTransport transport;
    const GroupWithMember group =
        groupWithMember(*client, transport, QStringLiteral("c4member"), QStringLiteral("Thread Club"), QStringLiteral("Gus"));
    matrix::MatrixClient *member = group.member.get();
    const QString &roomId = group.roomId;
    const QString rootId = sendText(*client, roomId, QStringLiteral("agenda"));
    // The thread's newest message when the pane opens, and so the one our own reply has to name in
    // `m.in_reply_to`.
    const QString replyId = sendText(*member, roomId, QStringLiteral("item one"), rootId);

    push(helper, QStringLiteral("group_chat_screen"), {{"roomId", roomId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("message_" + rootId) != nullptr; }, 30s));
    ASSERT_TRUE(helper.click(helper.find("message_" + rootId), Qt::RightButton));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("menuEntry_StartThread")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("menuEntry_StartThread")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("threadView")); }, 10s));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadSubtitle")) == QLatin1String("1 message"); }, 20s))
        << text(helper, QStringLiteral("threadSubtitle")).toStdString();

    // Typing anywhere in the room shows in the thread's line.
    await(member->setTyping(roomId, true));
    // Matrix reports typing for a room and not for a thread, so the member counts as typing here
    // without having opened the thread. The name replaces the "1 message" line, which the wait
    // above has already seen.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadSubtitle")) == QLatin1String("Gus typing..."); }, 20s))
        << text(helper, QStringLiteral("threadSubtitle")).toStdString();
    await(member->setTyping(roomId, false));

    QQuickItem *field = nullptr;
    // The group conversation has its own composer with this name, so the field is again taken from
    // below the thread pane.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return (field = below(helper, "threadView", "messageInputTextField")) && field->isVisible(); }, 20s));
    ASSERT_TRUE(helper.click(field));
    helper.typeText(QStringLiteral("item two"));
    ASSERT_TRUE(helper.click(below(helper, "threadView", "messageInputSendButton")));
    // There is no matrix-nio peer in this test to report what arrived, so our own client's latest
    // event is polled. The room and its last event are checked for null because either may not be
    // there yet, and the body tells our message from the member's earlier one.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            const auto *room = client->room(roomId);
            return room && room->lastEvent() &&
                   room->lastEvent()->content.value(QStringLiteral("body")).toString() == QLatin1String("item two");
        },
        20s));
    // Safe to read through without a check, since the wait above has just found this event in the
    // room.
    const QJsonObject relation =
        client->room(roomId)->lastEvent()->content.value(QStringLiteral("m.relates_to")).toObject();
    EXPECT_EQ(relation.value("rel_type").toString(), QStringLiteral("m.thread"));
    EXPECT_EQ(relation.value("event_id").toString(), rootId);
    // Written after "item one", the message answers that one while still belonging to the thread
    // under "agenda".
    EXPECT_EQ(relation.value("m.in_reply_to").toObject().value("event_id").toString(), replyId);
}

// The named thread route opens a thread from the ids alone: no conversation
// is on screen, the page reads the root from the homeserver, lists the
// thread's messages and its composer writes into the thread.
TEST_F(ThreadRoute, TheNamedGroupThreadRouteOpensFromIdsAndWritesIntoTheThread)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("thrgroup")));
    matrix::QtHttpTransport transport;
    const GroupWithMember group =
        groupWithMember(*client, transport, QStringLiteral("thrmember"), QStringLiteral("Route Club"));
    matrix::MatrixClient *member = group.member.get();
    const QString &roomId = group.roomId;
    const QString rootId = sendText(*client, roomId, QStringLiteral("minutes"));
    // Sent between the root and the reply, so a page that showed the room's timeline instead of
    // the thread would be bound to show it.
    const QString outsideId = sendText(*member, roomId, QStringLiteral("not in the thread"));
    const QString replyId = sendText(*member, roomId, QStringLiteral("point one"), rootId);

    // Pushed with no chat opened beforehand, so the root's text and the replies cannot be borrowed
    // from a conversation already on screen.
    push(helper, QStringLiteral("group_chat_event_thread"),
         {{"roomId", roomId}, {"threadEvent", rootId}, {"displayEvent", rootId}, {"readonly", false}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("groupChatEventThreadScreen")); },
                                       10s));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadRootText")) == QLatin1String("minutes"); }, 20s))
        << text(helper, QStringLiteral("threadRootText")).toStdString();
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return below(helper, "groupChatEventThreadScreen", "message_" + replyId) != nullptr; }, 30s));
    // The message outside the thread must not be counted: of the three texts in the room, one is
    // the root and one is the reply, which leaves 1.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadSubtitle")) == QLatin1String("1 message"); }, 20s))
        << text(helper, QStringLiteral("threadSubtitle")).toStdString();
    // Checked after the reply's row and the count have appeared. On a list still loading, the
    // absence would prove nothing.
    EXPECT_EQ(below(helper, "groupChatEventThreadScreen", "message_" + outsideId), nullptr);

    QQuickItem *field = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            return (field = below(helper, "groupChatEventThreadScreen", "messageInputTextField")) &&
                   field->isVisible();
        },
        20s));
    ASSERT_TRUE(helper.click(field));
    helper.typeText(QStringLiteral("point two"));
    ASSERT_TRUE(helper.click(below(helper, "groupChatEventThreadScreen", "messageInputSendButton")));
    // As in the test before, the message is recognised by its body in our own client's latest
    // event, once sync or sending has put it there.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            const auto *room = client->room(roomId);
            return room && room->lastEvent() &&
                   room->lastEvent()->content.value(QStringLiteral("body")).toString() == QLatin1String("point two");
        },
        20s));
    const QJsonObject relation =
        client->room(roomId)->lastEvent()->content.value(QStringLiteral("m.relates_to")).toObject();
    EXPECT_EQ(relation.value("rel_type").toString(), QStringLiteral("m.thread"));
    EXPECT_EQ(relation.value("event_id").toString(), rootId);

    // Back leaves the page for the chats navigator's first route.
    ASSERT_TRUE(helper.click(below(helper, "threadAppBar", "appBarBack")));
    // Waits until the page no longer exists, which is more than being hidden: a page merely
    // covered by another would still be found.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return helper.find(QStringLiteral("groupChatEventThreadScreen")) == nullptr; }, 10s));
}

// The direct thread route takes its partner from the arguments: while the
// partner is blocked "Unblock" stands where the composer goes, and the
// composer returns once unblocked.
TEST_F(ThreadRoute, TheNamedDirectThreadRouteFollowsTheBlockedPartner)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("thrdirect")));
    matrix::QtHttpTransport transport;
    std::unique_ptr<matrix::MatrixClient> partner;
    const OwnDirectRoom direct = directRoomWithSecondAccount(*client, transport, partner);
    // The root is written by us, so blocking the partner does not take it away from the page.
    const QString rootId = sendText(*client, direct.roomId, QStringLiteral("plans"));
    await(client->ignoreUser(direct.partnerId));
    // The page is opened after the block has been synced, so that "Unblock" is what it starts with
    // and not the result of a later change.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->ignoredUsers().contains(direct.partnerId); }, 20s));

    push(helper, QStringLiteral("user_chat_event_thread"),
         {{"roomId", direct.roomId},
          {"userId", direct.partnerId},
          {"threadEvent", rootId},
          {"attachmentsDisabled", true},
          {"readonly", false}});
    // The page itself appears quickly, while its root text and the block state have to be fetched
    // or read; those get longer waits of their own below.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("userChatEventThreadScreen")); },
                                       10s));
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return text(helper, QStringLiteral("threadRootText")) == QLatin1String("plans"); }, 20s))
        << text(helper, QStringLiteral("threadRootText")).toStdString();
    // The argument has to reach the page as given; the block alone would not show whether it did.
    EXPECT_TRUE(helper.find(QStringLiteral("userChatEventThreadScreen"))->property("attachmentsDisabled").toBool());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("threadUnblock")); }, 30s));
    // No conversation lies behind this page, so the field can be searched for in the whole window:
    // any visible composer would be the page's own.
    EXPECT_FALSE(shown(helper, QStringLiteral("messageInputTextField")));

    ASSERT_TRUE(helper.click(QStringLiteral("threadUnblock")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("confirmSheetAction")); }, 10s));
    ASSERT_TRUE(helper.click(QStringLiteral("confirmSheetAction")));
    // The composer returns on the page that is already open, without a new push of the route.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    EXPECT_FALSE(shown(helper, QStringLiteral("threadUnblock")));
}

// A message deleted while the chat is open leaves the list at once, whoever
// deletes it: the partner (matrix-nio), or we through the message menu (by
// pointer or by keyboard), right after sending it or later; the messages
// around it stay.
class DirectChatDeletion : public DirectChatRoute, public ::testing::WithParamInterface<bool> {};

TEST_P(DirectChatDeletion, ADeletedMessageLeavesTheOpenChatAtOnce)
{
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("c4delete")));
    NioPartner partner;
    ASSERT_TRUE(partner.start(QStringLiteral("Dee Leter"))) << partner.peer.diagnostics().toStdString();
    NioPeer &peer = partner.peer;
    // The test's parameter decides whether the room is encrypted; the steps below are the same for
    // both.
    const QJsonObject created = partner.createDirectChat(client->userId(), GetParam());
    ASSERT_OK(created);
    const QString roomId = created.value("room_id").toString();
    // This message is deleted by nobody. It is looked for again at the very end, to show that the
    // removals around it took nothing else with them.
    const QString keptId = peer.call("send_text", {{"room_id", roomId}, {"body", "this one stays"}}).value("event_id").toString();
    const QString theirsId = peer.call("send_text", {{"room_id", roomId}, {"body", "oops, wrong chat"}}).value("event_id").toString();
    ASSERT_FALSE(theirsId.isEmpty());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->room(roomId) != nullptr; }, 30s));

    openChat(helper, {{"userId", partner.userId}, {"roomId", roomId}, {"readonly", false}, {"botChat", false}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("messageInputTextField")); }, 30s));
    // Shown: a row of the list holds it (rows the list put aside for reuse
    // keep their last message but are not drawn).
    const auto rowOf = [&](const QString &eventId) -> QQuickItem * {
        QQuickItem *view = visibleBelow(helper.find(QStringLiteral("messagesListView")), "message_" + eventId);
        // Climbs from the message to the nearest parent that has a `pooled` property. An item
        // without that property gives an invalid value, which is not the same as false, so
        // `isValid` finds the right parent before its value is read. If no parent has it, the
        // visible item counts as shown.
        for (QQuickItem *up = view; up; up = up->parentItem())
            if (up->property("pooled").isValid())
                return up->property("pooled").toBool() ? nullptr : view;
        return view;
    };
    const auto onScreen = [&](const QString &eventId) { return rowOf(eventId) != nullptr; };
    // Both rows must have been on screen first; otherwise "no longer shown" below would be true
    // from the start.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return onScreen(theirsId) && onScreen(keptId); }, 30s));

    // The partner deletes theirs.
    ASSERT_OK(peer.call("redact", {{"room_id", roomId}, {"event_id", theirsId}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !onScreen(theirsId); }, 20s)) << "the partner's deletion stayed";
    // An edited message shows as its edit; deleting the message it edits
    // takes it away too.
    const QString editedId = peer.call("send_text", {{"room_id", roomId}, {"body", "see you at 5"}}).value("event_id").toString();
    // The id of the edit, not of the message it changes. The list names the row by this id, which
    // is why the wait below looks for `editId`.
    const QString editId =
        peer.call("send_content",
                  {{"room_id", roomId},
                   {"content", QJsonObject{{"msgtype", "m.text"},
                                           {"body", "* see you at 6"},
                                           {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "see you at 6"}}},
                                           {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", editedId}}}}}})
            .value("event_id")
            .toString();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return onScreen(editId); }, 20s));
    // The original is redacted and the edit is left alone. Both ids are then checked, so the row
    // may neither stay as the edit nor come back under the original's id.
    ASSERT_OK(peer.call("redact", {{"room_id", roomId}, {"event_id", editedId}}));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !onScreen(editId) && !onScreen(editedId); }, 20s))
        << "the edited message stayed";

    // Ours, deleted through the menu: once just after it showed, once after
    // the partner answered it.
    const auto sendOwn = [&](const QString &body) {
        // The lambdas use EXPECT because ASSERT needs a function that returns nothing, and this
        // one returns the id. A failed click is still reported, and the caller stops on an empty
        // id.
        EXPECT_TRUE(helper.click(QStringLiteral("messageInputTextField")));
        helper.typeText(body);
        EXPECT_TRUE(helper.click(QStringLiteral("messageInputSendButton")));
        QString id;
        QmlTestHelper::waitFor([&] {
            const auto *room = client->room(roomId);
            const matrix::MatrixEvent *last = room ? room->lastEvent() : nullptr;
            // The new event is known by its body, so each text sent this way has to differ from
            // the others in the room.
            if (last && last->content.value(QStringLiteral("body")).toString() == body)
                id = last->eventId;
            return !id.isEmpty() && onScreen(id);
        }, 30s);
        return id;
    };
    // A message still on its way offers no menu: the user tries again.
    const auto openMenu = [&](const QString &eventId) {
        // The condition is run again until the menu offers Delete. It clicks just when no overlay
        // is open, since a click while the menu is up would go to the menu and not to the message.
        EXPECT_TRUE(QmlTestHelper::waitFor([&] {
            if (!shown(helper, QStringLiteral("messageOverlay")))
                helper.click(rowOf(eventId), Qt::RightButton);
            return shown(helper, QStringLiteral("menuEntry_Delete"));
        }, 20s));
    };
    // Stops at the question without answering it, so callers can confirm with the pointer, confirm
    // with Enter or back out with Escape.
    const auto askDelete = [&](const QString &eventId) {
        openMenu(eventId);
        EXPECT_TRUE(helper.click(QStringLiteral("menuEntry_Delete")));
        EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("confirmSheetAction")); }, 10s));
    };
    const QString quickId = sendOwn(QStringLiteral("sent in haste"));
    ASSERT_FALSE(quickId.isEmpty());
    // Asked for straight after sending, while the message may still be settling; `openMenu` keeps
    // trying until the menu can be used.
    askDelete(quickId);
    EXPECT_TRUE(helper.click(QStringLiteral("confirmSheetAction")));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !onScreen(quickId); }, 20s)) << "our deletion stayed";

    const QString laterId = sendOwn(QStringLiteral("regretted later"));
    ASSERT_FALSE(laterId.isEmpty());
    // Makes sure the partner has the message before it is deleted, unlike the hasty one above. The
    // answer that follows also means that it is no longer the last row.
    ASSERT_OK(peer.call("wait_text", {{"room_id", roomId}, {"body", "regretted later"}}));
    const QString answerId = peer.call("send_text", {{"room_id", roomId}, {"body", "saw that"}}).value("event_id").toString();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return onScreen(answerId); }, 20s));
    // By keyboard: Escape closes the menu, then the question (nothing is
    // deleted); Enter says yes.
    openMenu(laterId);
    helper.pressKey(Qt::Key_Escape);
    // The menu must be closed before `askDelete` opens it again, since `openMenu` does not click
    // while an overlay is showing.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("messageOverlay")); }, 10s));
    askDelete(laterId);
    helper.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("confirmSheetAction")); }, 10s));
    // Closing the question must leave the message alone, and the composer checked next shows that
    // Escape did not close the chat as well.
    EXPECT_TRUE(onScreen(laterId));
    EXPECT_TRUE(shown(helper, QStringLiteral("messageInputTextField")));
    askDelete(laterId);
    helper.pressKey(Qt::Key_Return);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !onScreen(laterId); }, 20s)) << "our later deletion stayed";
    helper.saveScreenshot(QStringLiteral("user_chat_after_deletions"));
    // After four removals, the first message and the partner's answer, on either side of the
    // deleted ones, are still in place.
    EXPECT_TRUE(onScreen(keptId));
    EXPECT_TRUE(onScreen(answerId));
}

// Runs the test twice, for false and true, and turns the parameter into the last part of the
// test's name, so that a failure says "Plain" or "Encrypted" instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(InRooms, DirectChatDeletion, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Encrypted" : "Plain"; });
