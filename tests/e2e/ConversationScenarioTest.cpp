// Reading and writing a conversation with another client (matrix-nio): what
// arrives shows as its sender meant it, what we send reaches her as sent.

#include "Scenario.h"

#include <QJsonArray>

#include <algorithm>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// The fixture adds nothing to Scenario and serves to group these tests under one name. Each test
// starts nora's client, signs us in, lets her invite us to a room, opens it and waits until she
// sees us joined; the later steps rely on that order and on the roomId the invitation leaves
// behind. From there actions alternate between our window, driven through `app`, and her client,
// driven through `nio`. Event ids returned by `nio` tie a message on the server to its bubble on
// our screen.
class Conversation : public Scenario {};

// Each direction is checked at its receiving end: her text on our screen, ours in what her client
// got.
TEST_F(Conversation, TextsGoBothWaysInAnEncryptedRoom)
{
    // A fatal assertion inside a helper returns from that helper alone; the wrapper ends the test
    // too, so no later step runs on a half-made setup.
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Plans")));
    ASSERT_TRUE(app.openChat(roomId));
    // She must know us as a member before she writes: in an encrypted room the sender hands a
    // message's key to the devices of the members it knows of.
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    const QJsonObject sent = nio.call("send_text", {{"room_id", roomId}, {"body", "Hello from nio"}});
    ASSERT_PEER(sent);
    ASSERT_TRUE(app.waitText(QStringLiteral("Hello from nio"), 60s));

    ASSERT_TRUE(app.sendText(QStringLiteral("Hello from Quelt")));
    const QJsonObject got = nio.call("wait_text", {{"room_id", roomId}, {"body", "Hello from Quelt"}, {"timeout_ms", 60000}});
    ASSERT_PEER(got);
    EXPECT_EQ(got.value("sender").toString(), me.userId);
    // The matching body alone would also pass for a message sent in the clear, so the flag is
    // checked as well.
    EXPECT_TRUE(got.value("decrypted").toBool()) << "it reached the other client encrypted";
    app.screenshot(QStringLiteral("e2e-encrypted-texts"));
}

// The message menu offers what the room's power levels allow: a plain
// member may delete only their own messages, and a delete asks once.
TEST_F(Conversation, APlainMemberDeletesOnlyTheirOwnMessagesAfterOneQuestion)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    // By Matrix defaults a plain member has power level 0, while redacting another's event takes
    // 50; one's own events need no such level.
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Her rules")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    const QJsonObject hers = nio.call("send_text", {{"room_id", roomId}, {"body", "Nora's own words"}});
    ASSERT_PEER(hers);
    // Opens the menu on the bubble named after the event id and returns its texts. A failed step
    // gives "(no menu)" instead of an empty list, so a failing check prints what went wrong.
    const auto menuOf = [&](const QString &eventId) -> QStringList {
        QQuickItem *bubble = app.waitShown(QStringLiteral("message_") + eventId, 60s);
        if (!bubble || !app.rightClick(bubble))
            return {QStringLiteral("(no menu)")};
        QQuickItem *menu = app.waitShown(QStringLiteral("overlayMenu"), 10s);
        return menu ? app.shownTexts(menu) : QStringList{QStringLiteral("(no menu)")};
    };

    const QStringList onHers = menuOf(hers.value("event_id").toString());
    // This also proves that the menu opened: with "(no menu)" the check for a missing "Delete"
    // below would pass for the wrong reason.
    EXPECT_TRUE(onHers.contains(QStringLiteral("Reply"))) << onHers.join(" | ").toStdString();
    EXPECT_FALSE(onHers.contains(QStringLiteral("Delete"))) << "a plain member is offered to delete another's message";
    app.screenshot(QStringLiteral("e2e-menu-on-anothers-message"));
    // A click beside the menu closes it.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("overlayOutside"))));

    // A closed menu may be gone from the item tree or merely off screen, and either counts.
    // Without this wait the next menuOf could find the old menu and read its entries.
    ASSERT_TRUE(app.waitUntil([&] { return app.find(QStringLiteral("overlayMenu")) == nullptr
                                           || !app.isOnScreen(app.find(QStringLiteral("overlayMenu"))); },
                              "the menu to close"));
    ASSERT_TRUE(app.sendText(QStringLiteral("My own words")));
    ASSERT_TRUE(app.waitText(QStringLiteral("My own words"), 30s));
    // Our screen shows the text but not its id; her client supplies the event id that menuOf and
    // the history check need.
    const QJsonObject mine = nio.call(
        "wait_text", {{"room_id", roomId}, {"body", "My own words"}, {"timeout_ms", 60000}}, 70'000);
    ASSERT_PEER(mine);
    const QString mineId = mine.value("event_id").toString();
    ASSERT_FALSE(mineId.isEmpty());
    const QStringList onMine = menuOf(mineId);
    ASSERT_TRUE(onMine.contains(QStringLiteral("Delete"))) << onMine.join(" | ").toStdString();
    // The search is limited to the menu, so the same word elsewhere on screen is not clicked.
    ASSERT_TRUE(app.clickText(QStringLiteral("Delete"), app.find(QStringLiteral("overlayMenu"))));
    QQuickItem *ask = app.waitShown(QStringLiteral("confirmSheet"), 10s);
    ASSERT_NE(ask, nullptr) << "the delete did not ask";
    EXPECT_TRUE(app.shownText(QStringLiteral("Delete message"), ask));
    app.screenshot(QStringLiteral("e2e-delete-own-message-asks"));
    // Cancel keeps the message; asked again, the user deletes it.
    ASSERT_TRUE(app.clickText(QStringLiteral("Cancel"), ask));
    ASSERT_TRUE(app.waitUntil([&] { return !app.find(QStringLiteral("confirmSheet"))
                                           || !app.isOnScreen(app.find(QStringLiteral("confirmSheet"))); },
                              "the question to close"));
    EXPECT_NE(app.shownText(QStringLiteral("My own words")), nullptr) << "Cancel deleted the message";
    const QStringList again = menuOf(mineId);
    ASSERT_TRUE(again.contains(QStringLiteral("Delete"))) << again.join(" | ").toStdString();
    ASSERT_TRUE(app.clickText(QStringLiteral("Delete"), app.find(QStringLiteral("overlayMenu"))));
    ASSERT_NE(app.waitShown(QStringLiteral("confirmSheet"), 10s), nullptr) << "the delete did not ask again";
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("confirmSheetAction"))));
    EXPECT_TRUE(app.waitUntil(
        [&] {
            // A redacted message stays in the history under its id, with its content stripped to
            // an empty object. An event not among the 20 asked for gives false, so a missing one
            // is not taken for deleted and the wait goes on.
            const QJsonObject history = nio.call("messages", {{"room_id", roomId}, {"limit", 20}});
            for (const QJsonValue &event : history.value("events").toArray())
                if (event.toObject().value("event_id").toString() == mineId)
                    return event.toObject().value("content").toObject().isEmpty();
            return false;
        },
        "the message deleted on the server", 60s));
}

// The message bubble around a text on screen, or null.
QQuickItem *bubbleAround(QQuickItem *item)
{
    // The walk starts at the item itself and ends past the root. A null item gives null, so a
    // failed text search can be passed straight in.
    for (; item; item = item->parentItem())
        if (item->objectName().startsWith(QLatin1String("message_")))
            return item;
    return nullptr;
}

// A reply edited afterwards still shows what it answers: nora's edited
// reply to us at once, ours at once and when the room is opened again.
TEST_F(Conversation, AnEditedReplyKeepsItsQuoteWhenTheRoomIsOpenedAgain)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Meeting point")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    const QString question = QStringLiteral("Where do we meet?");
    const QJsonObject hers = nio.call("send_text", {{"room_id", roomId}, {"body", question}});
    ASSERT_PEER(hers);
    QQuickItem *herBubble = app.waitShown(QStringLiteral("message_") + hers.value("event_id").toString(), 60s);
    ASSERT_NE(herBubble, nullptr);
    ASSERT_TRUE(app.rightClick(herBubble));
    ASSERT_TRUE(app.clickText(QStringLiteral("Reply"), app.waitShown(QStringLiteral("overlayMenu"), 10s)));
    // Typing waits for the reply bar; sent before it, the text would go out as an ordinary
    // message.
    ASSERT_TRUE(app.waitShown(QStringLiteral("messageInputReply")));
    app.type(QStringLiteral("At the station"));
    app.press(Qt::Key_Return);
    // The event id in this answer is what her reply names further down.
    const QJsonObject ours = nio.call("wait_text", {{"room_id", roomId}, {"body", "At the station"}, {"timeout_ms", 60000}});
    ASSERT_PEER(ours);

    // Each poll looks the bubble up anew, since an edit or a reopened room may replace its items.
    // The quoted text is sought inside the preview only: "Where do we meet?" also stands in her
    // own bubble, which would otherwise satisfy the check.
    const auto quotes = [&](const QString &text, const QString &quoted) {
        return app.waitUntil(
            [&] {
                QQuickItem *bubble = bubbleAround(app.shownText(text));
                QQuickItem *quote = bubble ? AppSession::findBelow(bubble, QStringLiteral("replyPreview")) : nullptr;
                return quote && app.isOnScreen(quote) && app.shownText(quoted, quote);
            },
            QStringLiteral("\"%1\" quoting \"%2\"").arg(text, quoted), 60s);
    };
    ASSERT_TRUE(quotes(QStringLiteral("At the station"), question));
    QQuickItem *mine = bubbleAround(app.shownText(QStringLiteral("At the station")));
    ASSERT_TRUE(app.rightClick(mine));
    ASSERT_TRUE(app.clickText(QStringLiteral("Edit"), app.waitShown(QStringLiteral("overlayMenu"), 10s)));
    ASSERT_TRUE(app.waitShown(QStringLiteral("messageInputEdit")));
    // The editor already holds "At the station"; selecting it all makes the typed text replace it
    // instead of joining it.
    app.press(Qt::Key_A, Qt::ControlModifier);
    app.type(QStringLiteral("At the harbour"));
    app.press(Qt::Key_Return);
    EXPECT_TRUE(quotes(QStringLiteral("At the harbour"), question));

    // Her reply to us, edited as other clients edit: the new content
    // carries no relation of its own.
    const QJsonObject answer = nio.call("send_reply", {{"room_id", roomId}, {"event_id", ours.value("event_id")},
                                                       {"body", "See you there"}});
    ASSERT_PEER(answer);
    ASSERT_TRUE(app.waitText(QStringLiteral("See you there"), 60s));
    // The one relation here is m.replace, pointing at her answer. That the message is a reply is
    // told by the original event alone, so the quote has to be kept from there.
    const QJsonObject edit{
        {"msgtype", "m.text"},
        {"body", "* See you there at nine"},
        {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "See you there at nine"}}},
        {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", answer.value("event_id")}}}};
    ASSERT_PEER(nio.call("send_content", {{"room_id", roomId}, {"content", edit}}));
    // The quote is expected to follow our own edit: she answered "At the station", which by now
    // reads "At the harbour".
    EXPECT_TRUE(quotes(QStringLiteral("See you there at nine"), QStringLiteral("At the harbour")));

    // Opened again, from what the program stored.
    ASSERT_TRUE(app.waitUntil([&] { return app.chatRows().size() >= 2; }, "another chat in the list"));
    // One result is kept, because begin, end and the iterator found must belong to the same list.
    const auto rows = app.chatRows();
    const auto other = std::find_if(rows.begin(), rows.end(), [&](const auto &row) { return row.first != roomId; });
    ASSERT_NE(other, rows.end());
    // Going to another chat first makes the next openChat a real reopening, not a click on the
    // room already shown.
    ASSERT_TRUE(app.openChat(other->first));
    ASSERT_TRUE(app.openChat(roomId));
    EXPECT_TRUE(quotes(QStringLiteral("At the harbour"), question)) << "after the room was opened again";
    EXPECT_TRUE(quotes(QStringLiteral("See you there at nine"), QStringLiteral("At the harbour")))
        << "after the room was opened again";
    app.screenshot(QStringLiteral("e2e-edited-reply-reopened"));
}

} // namespace
