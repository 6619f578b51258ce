// The list's message actions on the test homeserver: reaction toggling,
// deleting an edited message with everything tied to it, and pinning, read
// back as the other member's client sees the room.

#include "Await.h"
#include "ChatMessagesListWidgetModel.h"
#include "ClientMessageListRoom.h"
#include "Clock.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "IMediaStorage.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "Room.h"
#include "SignedInClient.h"
#include "Timeline.h"
#include "AliceAndBob.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::matrix::MatrixEvent;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

// Runs the message list model against a live test homeserver: alice acts through the model, and
// the outcome is read from her synced timeline or from the server through bob's client. A sent
// event is not in the timeline until a sync brings it, so the tests call syncUntil before they
// look an event up or act on it. The fixture builds one model on alice's room and timeline, giving
// it the init record and then the create record. Tests that need other services or options build a
// second list over the same timeline. relation() makes the "m.relates_to" part of reactions, edits
// and thread replies.
QJsonObject relation(const QString &type, const QString &target, const QString &key = {})
{
    QJsonObject r{{"rel_type", type}, {"event_id", target}};
    // Reactions carry a key; edits and thread replies pass none, and then the field is left out
    // instead of being sent empty.
    if (!key.isEmpty())
        r.insert("key", key);
    return r;
}

// Test fixture, built anew for each test. The room and both clients come from the base class; this
// class adds alice's timeline and the list model on top.
class ListActionsHomeserver : public quelt::test::AliceAndBob {
protected:
    void SetUp() override
    {
        // A fatal failure inside meet() would return from meet() alone. The macro stops SetUp as
        // well, before alice and roomId are used.
        ASSERT_NO_FATAL_FAILURE(meet(QStringLiteral("list")));
        // Opened before a test sends anything, so the test's events arrive through sync, as they
        // would in a running client.
        timeline = await(matrix::Timeline::open(*alice, roomId, {}));
        room = std::make_unique<ClientMessageListRoom>(*alice);
        ChatMessagesListWidgetModel::Services services{.ownUserId = alice->userId(), .room = room.get()};
        model = std::make_unique<ChatMessagesListWidgetModel>(services, ChatMessagesListWidgetModel::Options{.roomId = roomId});
        // The init record comes first and the create record brings the timeline, the order in
        // which a conversation opens.
        model->onTimelineData(InitTimeLineData{});
        model->onTimelineData(CreateTimeLineData{timeline.get()});
    }

    // Returns the event id the homeserver gave. The event is in the room by then, but not yet in
    // alice's timeline.
    QString send(MatrixClient &client, QJsonObject content, const QString &type = "m.room.message")
    {
        return await(client.sendRoomEvent(roomId, type, content));
    }

    // Everything in the room as bob's client reads it, oldest first.
    QList<MatrixEvent> roomEvents()
    {
        // Starts at the newest event and reads one page of at most 100. In a longer room the
        // oldest events would be missing, so a test has to stay below that.
        const auto page = await(bob->getRoomMessages(roomId, {}, matrix::Direction::Backward, 100));
        QList<MatrixEvent> out;
        // The page comes newest first; prepending turns c, b, a into a, b, c.
        for (const auto &event : page.chunk)
            out.prepend(event);
        return out;
    }

    // Asks the server anew on each call and keeps the room's order, which lets a test compare the
    // order of deletions.
    QList<MatrixEvent> redactions()
    {
        QList<MatrixEvent> out;
        for (const auto &e : roomEvents())
            if (e.type == "m.room.redaction")
                out << e;
        return out;
    }

    static QString redactedId(const MatrixEvent &redaction)
    {
        return redaction.redacts();
    }

    // The order matters: members are destroyed from the last to the first, so the model goes
    // before the room and the timeline it has raw pointers to.
    std::unique_ptr<matrix::Timeline> timeline;
    std::unique_ptr<ClientMessageListRoom> room;
    std::unique_ptr<ChatMessagesListWidgetModel> model;
};

// Bob reacts with the same key first, so when alice toggles hers off, a lookup by key alone could
// pick his reaction.
TEST_F(ListActionsHomeserver, ReactingTwiceSendsAReactionThenRedactsIt)
{
    const QString m1 = send(*bob, {{"msgtype", "m.text"}, {"body", "hello"}});
    send(*bob, {{"m.relates_to", relation("m.annotation", m1, "+1")}}, "m.reaction");
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->relations(m1, "m.annotation").size() == 1; }));
    // Both toggles get this one copy, taken before alice reacted. What differs at the second call
    // is the reaction the timeline has gained meanwhile.
    const MatrixEvent shown = *timeline->find(m1)->event;

    await(model->onReaction(shown, "+1"));
    // Waits for alice's own reaction to come back through sync; the loop below finds its id there.
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->relations(m1, "m.annotation").size() == 2; }));
    QString mine;
    for (const auto &r : timeline->relations(m1, "m.annotation"))
        if (r.sender == alice->userId())
            mine = r.eventId;
    ASSERT_FALSE(mine.isEmpty());

    await(model->onReaction(shown, "+1"));
    const auto done = redactions();
    // Fatal because first() is read next. A count of two would mean that bob's reaction was
    // withdrawn as well.
    ASSERT_EQ(done.size(), 1) << "only the user's own reaction is withdrawn";
    EXPECT_EQ(redactedId(done.first()), mine);
}

// Builds a message with an edit, a reaction and a thread reply, deletes it through the list and
// checks that each of the four events got a redaction.
TEST_F(ListActionsHomeserver, DeletingAnEditedMessageRedactsTheOriginalAndEverythingTiedToIt)
{
    const QString m1 = send(*alice, {{"msgtype", "m.text"}, {"body", "first"}});
    // The outer body is the fallback for clients that do not know edits; the replacement text is
    // in "m.new_content".
    const QString e1 = send(*alice, {{"msgtype", "m.text"}, {"body", "* second"},
                                     {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "second"}}},
                                     {"m.relates_to", relation("m.replace", m1)}});
    const QString r1 = send(*bob, {{"m.relates_to", relation("m.annotation", m1, "+1")}}, "m.reaction");
    const QString t1 = send(*bob, {{"msgtype", "m.text"}, {"body", "in thread"},
                                   {"m.relates_to", relation("m.thread", m1)}});
    // The edit, the reaction and the reply must all be in the timeline first, because the deletion
    // below is expected to reach each of them.
    ASSERT_TRUE(syncUntil(*alice, [&] {
        const auto *item = timeline->find(m1);
        // The null check comes first; until the message is synced there is no item to ask.
        return item && item->isEdited() && timeline->relations(m1, "m.annotation").size() == 1 &&
               timeline->relations(m1, "m.thread").size() == 1;
    }));
    // As the screen does when it opens the conversation now.
    model->onTimelineData(CreateTimeLineData{timeline.get()});
    // Fatal because uiModelsState() is dereferenced below.
    ASSERT_TRUE(model->hasUiModels());
    // The item shows the newest replacement; deleting acts on what it shows.
    std::optional<MatrixEvent> shown;
    // An item's event keeps the id of the message as first sent, here m1, while displayEvent()
    // gives the newest edit. So the search goes by m1 and the result is e1.
    for (const auto &item : model->uiModelsState()->topItems)
        if (const auto *message = std::get_if<ChatMessageUiModel>(&item); message && message->event->eventId == m1)
            shown = message->displayEvent();
    ASSERT_TRUE(shown);
    // Makes sure that onDelete gets the edit and not the original; it then has to find its way
    // from e1 back to m1 and the events tied to it.
    EXPECT_EQ(shown->eventId, e1);
    await(model->onDelete(*shown));

    // A missing id reads as an empty reason, so a related event that was not redacted at all also
    // fails the comparison below.
    QHash<QString, QString> reasons; // redacted id -> reason
    for (const auto &r : redactions())
        reasons.insert(redactedId(r), r.content.value("reason").toString());
    EXPECT_TRUE(reasons.contains(m1)) << "the message as first sent";
    // The reaction and the reply are bob's, so alice's account needs the power to redact events of
    // others for this to succeed.
    for (const QString &related : {e1, r1, t1})
        EXPECT_EQ(reasons.value(related), "ParentEvent:" + m1) << related.toStdString();

    // In alice's list the deleted group leaves at most one item.
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->find(m1) && timeline->find(m1)->isRedacted(); }));
    // Deleted messages show up as system items. With those hidden the count below would be zero
    // whatever the grouping does.
    model->setAppSettingsShowSystemMessages(true);
    // Sent again so that the items are built from the timeline as it stands after the redactions.
    model->onTimelineData(CreateTimeLineData{timeline.get()});
    int deleted = 0;
    // Adds one for each redacted system item. The type test stands first because std::get throws
    // on an item of another kind.
    for (const auto &i : model->uiModelsState()->topItems)
        deleted += std::holds_alternative<ChatSystemMessageUiModel>(i) &&
                   std::get<ChatSystemMessageUiModel>(i).event->isRedacted();
    EXPECT_LE(deleted, 1);
}

// Toggles the pin of one message twice while another pin, made outside the list, must survive both
// writes.
TEST_F(ListActionsHomeserver, PinningReadsThePinnedListRightBeforeWriting)
{
    const QString m1 = send(*alice, {{"msgtype", "m.text"}, {"body", "pin me"}});
    const QString m2 = send(*bob, {{"msgtype", "m.text"}, {"body", "pinned elsewhere"}});
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->find(m1) && timeline->find(m2); }));
    // A pin made elsewhere that this list has not synced yet.
    await(alice->setRoomState(roomId, "m.room.pinned_events", {}, {{"pinned", QJsonArray{m2}}}));

    // Connected before the call, so the signal cannot be missed.
    QSignalSpy pinned(model.get(), &ChatMessagesListWidgetModel::messagePinned);
    await(model->togglePinEvent(*timeline->find(m1)->event));
    EXPECT_EQ(pinned.size(), 1);
    auto state = await(bob->getRoomState(roomId, "m.room.pinned_events"));
    // m2 is still there and m1 stands behind it. A write based on the list's unsynced view would
    // have left m1 alone.
    EXPECT_EQ(state.value("pinned").toArray(), (QJsonArray{m2, m1}));

    QSignalSpy unpinned(model.get(), &ChatMessagesListWidgetModel::messageUnpinned);
    // No sync is awaited between the two toggles. That m1 is now pinned has to be learnt from the
    // server's state, or the second call would pin it again.
    await(model->togglePinEvent(*timeline->find(m1)->event));
    EXPECT_EQ(unpinned.size(), 1);
    state = await(bob->getRoomState(roomId, "m.room.pinned_events"));
    // Just m1 is taken out; clearing the whole list would lose the pin made elsewhere.
    EXPECT_EQ(state.value("pinned").toArray(), (QJsonArray{m2}));
}

TEST_F(ListActionsHomeserver, AFailedPinWriteIsReported)
{
    const QString m1 = send(*bob, {{"msgtype", "m.text"}, {"body", "pin me"}});
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->find(m1) != nullptr; }));
    // Bob has no power to change the room's state; his list reports it.
    auto bobTimeline = await(matrix::Timeline::open(*bob, roomId, {}));
    // Declared before the list that points to it, so it is destroyed after the list.
    ClientMessageListRoom bobRoom(*bob);
    ChatMessagesListWidgetModel bobList({.ownUserId = bob->userId(), .room = &bobRoom}, {.roomId = roomId});
    bobList.onTimelineData(CreateTimeLineData{bobTimeline.get()});
    QSignalSpy failed(&bobList, &ChatMessagesListWidgetModel::actionFailed);
    // The event comes from alice's timeline, the one this test has synced. The refused write must
    // not leave the call as an exception: the await ends normally and the failure arrives as a
    // signal.
    await(bobList.togglePinEvent(*timeline->find(m1)->event));
    ASSERT_EQ(failed.size(), 1);
    // The first argument of the first emission, which tells which action failed.
    EXPECT_EQ(failed.first().first().value<ChatMessagesListWidgetModel::ActionFailure>(),
              ChatMessagesListWidgetModel::ActionFailure::pin);
}

} // namespace

namespace {

// A list limited to one thread is asked for the thread's root. It should ask to be reopened at the
// first reply, or without an event id when there are no replies.
TEST_F(ListActionsHomeserver, JumpingToAThreadRootReopensTheThreadAtItsFirstReply)
{
    const QString root = send(*bob, {{"msgtype", "m.text"}, {"body", "root"}});
    const QString lonely = send(*bob, {{"msgtype", "m.text"}, {"body", "no replies"}});
    // Each send is awaited, so this reply is in the room before the one after it and is the
    // thread's first.
    const QString first = send(*alice, {{"msgtype", "m.text"}, {"body", "first"}, {"m.relates_to", relation("m.thread", root)}});
    send(*bob, {{"msgtype", "m.text"}, {"body", "second"}, {"m.relates_to", relation("m.thread", root)}});
    // Waits for the two roots only, since their events are what the rows look up.
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->find(root) && timeline->find(lonely); }));

    // One row per thread root; nullopt means that the reset is asked for without an event id.
    struct Row {
        QString rootId;
        std::optional<QString> reopenedAt;
    };
    for (const auto &row : {Row{root, first}, Row{lonely, std::nullopt}}) {
        ChatMessagesListWidgetModel::Services services;
        services.ownUserId = alice->userId();
        services.room = room.get();
        ChatMessagesListWidgetModel::Options options;
        options.roomId = roomId;
        // This option turns the list into the view of one thread.
        options.threadEvent = *timeline->find(row.rootId)->event;
        ChatMessagesListWidgetModel thread(services, options);
        // A list of optionals, so a reset without an id (one empty entry) differs from no reset at
        // all (no entries).
        QList<std::optional<QString>> resets;
        thread.setResetHandler([&resets](std::optional<QString> id) { resets << id; });
        thread.onTimelineData(CreateTimeLineData{timeline.get()});
        thread.goToEvent(row.rootId);
        // The reset may come after goToEvent has returned, so the event loop runs until it is
        // there, for at most 30 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !resets.isEmpty(); }, 30000));
        EXPECT_EQ(resets.first(), row.reopenedAt);
    }
}

} // namespace

namespace {

// Notes the ids it is asked for and decrypts nothing, so the event stays unreadable through all
// rebuilds.
struct RecordingDecrypt final : IMessageDecryptRequests {
    QStringList asked;
    void decryptByAnother(const MatrixEvent &event) override { asked << event.eventId; }
};

TEST_F(ListActionsHomeserver, AnUndecryptableEventIsHandedOverOnceHoweverOftenTheListRebuilds)
{
    // A megolm message whose session this device never received.
    const QString locked = send(*bob,
                                {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "AwgAEnAcnotreal"},
                                 {"device_id", "BOBDEVICE"}, {"sender_key", "c2VuZGVya2V5c2VuZGVya2V5c2VuZGVya2V5c2Vu"},
                                 {"session_id", "c2Vzc2lvbnNlc3Npb25zZXNzaW9uc2Vzc2lvbg"}},
                                "m.room.encrypted");
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->find(locked) != nullptr; }));
    // Declared before the list, which has a pointer to it.
    RecordingDecrypt decrypt;
    ChatMessagesListWidgetModel::Services services;
    services.ownUserId = alice->userId();
    services.decrypt = &decrypt;
    ChatMessagesListWidgetModel::Options options;
    options.roomId = roomId;
    ChatMessagesListWidgetModel list(services, options);
    list.onTimelineData(CreateTimeLineData{timeline.get()});
    // Each round sends a refresh and a new create record. With the one above that makes seven
    // records over the same timeline, any of which could trigger another request.
    for (int i = 0; i < 3; ++i) {
        list.onTimelineData(TimeLineRefreshData{});
        list.onTimelineData(CreateTimeLineData{timeline.get()});
    }
    // Comparing the whole list rules out a repeated request as well as one for some other event.
    EXPECT_EQ(decrypt.asked, QStringList{locked});
    bool shown = false;
    // Goes through all items because the room's other events may stand in front of the message.
    for (const auto &item : list.uiModelsState()->topItems)
        shown = shown || itemEventId(item) == locked;
    EXPECT_TRUE(shown) << "an undecryptable message shows even with system messages hidden";
}

} // namespace

namespace {

// Records which events' cached files were dropped.
struct RecordingMediaStorage final : IMediaStorage {
    QStringList cleaned;
    // This and the other queries answer that nothing is cached, so cleanEvent is the one call that
    // leaves a trace.
    QCoro::Task<std::optional<QString>> getMatrixEventAttachment(MatrixEvent, bool) override { co_return std::nullopt; }
    std::optional<QString> getMatrixEventAttachmentFromMemory(const MatrixEvent &, bool) const override { return {}; }
    bool fileExists(const MatrixEvent &, bool) const override { return false; }
    std::optional<QSizeF> getDisplaySizeMatrixEventAttachment(const MatrixEvent &) const override { return {}; }
    void setDisplaySizeMatrixEventAttachment(const MatrixEvent &, QSizeF) override {}
    // Takes the event by value, so the coroutine frame owns its copy. The co_return makes the body
    // a coroutine although it does not wait for anything.
    QCoro::Task<> cleanEvent(MatrixEvent event) override
    {
        cleaned << event.eventId;
        co_return;
    }
    void cleanAll() override {}
    void removeAccount(const QString &) override {}
};

// A text message is deleted beside the file message, to show that dropping the cache is tied to
// the file and not to every deletion.
TEST_F(ListActionsHomeserver, DeletingAFileMessageRedactsItAndDropsItsCachedFile)
{
    const QString file = send(*alice, {{"msgtype", "m.file"}, {"body", "notes.txt"}, {"url", "mxc://example.org/abc"}});
    const QString plain = send(*alice, {{"msgtype", "m.text"}, {"body", "text"}});
    ASSERT_TRUE(syncUntil(*alice, [&] { return timeline->find(file) && timeline->find(plain); }));
    RecordingMediaStorage media;
    ChatMessagesListWidgetModel::Services services;
    services.ownUserId = alice->userId();
    services.room = room.get();
    // The fixture's own model has no media storage, which is why this test builds a list of its
    // own.
    services.media = &media;
    ChatMessagesListWidgetModel::Options options;
    options.roomId = roomId;
    ChatMessagesListWidgetModel list(services, options);
    list.onTimelineData(CreateTimeLineData{timeline.get()});
    // The deletions are awaited one after the other, which fixes the order of the redactions
    // compared at the end.
    await(list.onDelete(*timeline->find(file)->event));
    await(list.onDelete(*timeline->find(plain)->event));
    // Both messages were deleted but one id is listed: the text message caused no cleaning.
    EXPECT_EQ(media.cleaned, QStringList{file});
    QStringList redacted;
    for (const auto &r : redactions())
        redacted << redactedId(r);
    EXPECT_EQ(redacted, (QStringList{file, plain}));
}

} // namespace
