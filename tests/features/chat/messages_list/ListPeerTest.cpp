// Events written by an independent client (matrix-nio) fold into our list
// items: its reactions, two edits, thread replies, a donation, and a deleted
// group whose related redactions carry "ParentEvent:<id>".

#include "Await.h"
#include "Clock.h"
#include "MatrixClient.h"
#include "MessageItemsBuilder.h"
#include "MessageItemsText.h"
#include "NioPeerFixture.h"
#include "Room.h"
#include "Timeline.h"

#include <gtest/gtest.h>

using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

// Has an independent client write a conversation into a shared room, syncs it into our timeline
// and compares the list items built from it as text. SetUp signs our client in, registers the peer
// and opens the room, and it opens the timeline before anything is sent. send() goes through the
// peer, with relates() and text() making the contents, while syncUntil() runs our own client.
// items() then turns the synced timeline into one description, with system messages shown or
// hidden.
class ListPeer : public test::NioPeerFixture {
protected:
    void SetUp() override
    {
        NioPeerFixture::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the setup
        // would go on without a peer.
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(signInUs("listpeer"));
        // Borrowed: the fixture's "me" still owns the client.
        client = me.client.get();
        ASSERT_NO_FATAL_FAILURE(registerPeer("listnio"));
        ASSERT_NO_FATAL_FAILURE(openRoom());
        timeline = await(matrix::Timeline::open(*client, roomId, {}));
    }

    bool syncUntil(const std::function<bool()> &done) { return test::syncUntil(*client, done); }

    QString send(const QString &type, const QJsonObject &content)
    {
        const auto answer = peer.call("send_event", {{"room_id", roomId}, {"type", type}, {"content", content}});
        // The function returns a value, so a fatal ASSERT cannot be used here. After a failure the
        // id comes back empty and the later checks fail too.
        EXPECT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
        return answer.value("event_id").toString();
    }

    // Returns a whole content object with the relation inside, so it can serve as a reaction's
    // content or be passed to text() as its extra fields.
    static QJsonObject relates(const QString &type, const QString &target, const QString &key = {})
    {
        QJsonObject r{{"rel_type", type}, {"event_id", target}};
        if (!key.isEmpty())
            r.insert("key", key);
        return {{"m.relates_to", r}};
    }

    static QJsonObject text(const QString &body, QJsonObject extra = {})
    {
        // insert replaces an existing field, so the type and body set here win over the same names
        // in extra.
        extra.insert("msgtype", "m.text");
        extra.insert("body", body);
        return extra;
    }

    QString items(bool showSystem)
    {
        // A new builder for each call, so the hidden and the shown description cannot influence
        // each other.
        MessageItemsBuilder builder;
        MessageItemsBuilder::Inputs inputs;
        inputs.timeline = timeline.get();
        inputs.ownUserId = client->userId();
        inputs.showSystemMessages = showSystem;
        return describeItems(builder.build(MessagesData::create(timeline->events(), 0), inputs));
    }

    MatrixClient *client = nullptr;
    std::unique_ptr<matrix::Timeline> timeline;
};

TEST_F(ListPeer, ReactionsEditsThreadsDonationsAndDeletedGroupsFold)
{
    const QString m1 = send("m.room.message", text("original"));
    send("m.reaction", relates("m.annotation", m1, "+1"));
    send("m.room.message", text("* first edit", {{"m.new_content", text("first edit")}, {"m.relates_to",
                                                  QJsonObject{{"rel_type", "m.replace"}, {"event_id", m1}}}}));
    // Of the two edits only this id is kept, because the item is expected to show the newest one.
    const QString e2 = send("m.room.message", text("* second edit", {{"m.new_content", text("second edit")},
                                                    {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", m1}}}}));
    send("m.room.message", text("in the thread", relates("m.thread", m1)));
    // A donation is a reaction whose key names network, symbol, amount and
    // transaction.
    send("m.reaction", {{"msgtype", "m.quelt.wallet.donate"}, {"body", "1 TON"}, {"transaction", "0xfeed"},
                        {"amount", "1"}, {"symbol", "TON"}, {"network", "ton"},
                        {"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", m1},
                                                     {"key", "donate_ton_TON_1_0xfeed"}}}});
    // A second message deleted as a group: its reaction with the parent's
    // reason, then the message itself.
    const QString m2 = send("m.room.message", text("regretted"));
    // Its id is needed because the peer redacts the reaction by itself, ahead of the message.
    const QString r2 = send("m.reaction", relates("m.annotation", m2, "x"));
    ASSERT_OK(peer.call("redact", {{"room_id", roomId}, {"event_id", r2}, {"reason", "ParentEvent:" + m2}}));
    ASSERT_OK(peer.call("redact", {{"room_id", roomId}, {"event_id", m2}}));

    // Covers everything the descriptions below rest on: m2 deleted, two annotations on m1 (the
    // "+1" and the donation), one thread reply and the second edit as the latest. Each item is
    // checked for null before it is read.
    ASSERT_TRUE(syncUntil([&] {
        const auto *item = timeline->find(m2);
        return item && item->isRedacted() && timeline->relations(m1, "m.annotation").size() == 2 &&
               timeline->relations(m1, "m.thread").size() == 1 && timeline->find(m1) &&
               timeline->find(m1)->latestEdit && timeline->find(m1)->latestEdit->eventId == e2;
    }));
    const QString hidden = items(false);
    // The item goes by the id of the newest edit, e2, not by m1. It stands first although m2 was
    // sent later, because the deleted group is left out while system messages are hidden.
    EXPECT_TRUE(hidden.startsWith("message " + e2 + " edited reactions=+1,donate_ton_TON_1_0xfeed threads=1\n")) << hidden.toStdString();
    EXPECT_FALSE(hidden.contains(m2)) << hidden.toStdString();
    const QString shown = items(true);
    // With system messages shown the newer m2 takes the first place and the edited message
    // follows.
    EXPECT_TRUE(shown.startsWith("system " + m2 + "\nmessage " + e2 + " edited")) << shown.toStdString();
    // The message and its separately redacted reaction were both deleted, yet m2 may appear just
    // once.
    EXPECT_EQ(shown.count(m2), 1) << "one item for the deleted group";
}

} // namespace
