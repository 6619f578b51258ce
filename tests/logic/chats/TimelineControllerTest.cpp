// The conversation timeline over timelines fed in the test: the records the
// message list receives, and when the read marker moves.

#include "Await.h"
#include "EventBuilder.h"
#include "ITimelineSource.h"
#include "MatrixException.h"
#include "Timeline.h"
#include "TimelineController.h"

#include <QCoroSignal>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using matrix::MatrixEvent;

namespace {

const QString kRoom = QStringLiteral("!room:example.org");
const QString kMe = QStringLiteral("@me:example.org");

// The body repeats the id, and keys in extra are inserted last, so they replace a default of the
// same name. text("$a", 1) gives an m.text message with id and body "$a" at time 1.
MatrixEvent text(const QString &id, qint64 ts, QJsonObject extra = {})
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", id}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    return makeEvent({.content = content, .ts = ts, .eventId = id, .roomId = kRoom});
}

// The m.thread relation naming root is what sets this event apart from one made by text(). The
// marker cases below rely on it to put an event in a thread's view and not in the main one.
MatrixEvent threadReply(const QString &id, qint64 ts, const QString &root)
{
    return text(id, ts, {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}});
}

// Scripted source for the controller: the public fields hold the answers a test wants, and the
// lists record what the controller asked. Being a Q_OBJECT class inside a .cpp file, it needs the
// .moc include at the end of the file.
class FakeTimelineSource final : public ITimelineSource {
    Q_OBJECT
public:
    // Events of the next timeline opened, oldest first.
    QList<MatrixEvent> events;
    // One entry per call of openTimeline(), with nullopt where no event to open around was given.
    QList<std::optional<QString>> opened;
    struct Marker {
        QString eventId;
        QString threadId;
    };
    QList<Marker> markers;
    qint64 count = 1;
    bool newMessages = true;
    // Read once per request, after the marker is recorded. Clearing it lets later requests through
    // but does not wake one that is already waiting; releaseMarker() does that.
    bool holdMarker = false;
    // Read after the wait, so a test can still decide that a held request fails.
    bool failMarker = false;

    QCoro::Task<std::unique_ptr<matrix::Timeline>> openTimeline(QString roomId,
                                                                std::optional<QString> around) override
    {
        opened << around;
        // Each call builds a fresh timeline from a copy of events, so a reopen starts with the
        // same events but is a different object, which the reopen test compares by pointer.
        auto timeline = std::make_unique<matrix::Timeline>(roomId, kMe);
        timeline->addNewer(events);
        co_return timeline;
    }
    QCoro::Task<> setReadMarker(QString, QString eventId, QString threadId) override
    {
        // Recorded before the wait and the throw, so markers counts attempts and not successes.
        markers << Marker{eventId, threadId};
        if (holdMarker)
            co_await qCoro(this, &FakeTimelineSource::markerReleased);
        if (failMarker)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Network, QStringLiteral("refused"));
    }
    qint64 notificationCount(const QString &) const override { return count; }
    void requestRoomKeys(const QList<MatrixEvent> &undecryptable) override
    {
        for (const auto &e : undecryptable)
            keysAskedFor << e.eventId;
    }
    QStringList keysAskedFor;
    bool hasNewMessages(const QString &) const override { return newMessages; }

    // Plays the part of a finished sync: it emits the interface's signal and leaves the timeline's
    // events alone.
    void sync(const QString &roomId) { emit roomSynced(roomId); }
    void releaseMarker() { emit markerReleased(); }

signals:
    void markerReleased();
};

// Holds one controller over one fake source. The timelineData records are kept as strings, so a
// test can compare their order and content in one expectation.
class TimelineControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&controller, &TimelineController::timelineData,
                         [this](const TimeLineData &data) { records << toString(data); });
        // Set before a test calls initTimeline(), which takes the list as it is then. With these
        // two, "$b" is the newest event and the one marked on opening.
        source->events = {text("$a", 1), text("$b", 2)};
    }
    // Runs while the fixture's members still exist, so the controller also gets this change and a
    // test that ended inactive does not leave that state behind.
    void TearDown() override { setApplicationState(Qt::ApplicationActive); }

    static void setApplicationState(Qt::ApplicationState state)
    {
        // Emits just the signal; what QGuiApplication::applicationState() returns does not change.
        // The tests therefore depend on the controller following the signal's argument.
        emit qGuiApp->applicationStateChanged(state);
    }

    // A main timeline marker reads "$b", one in a thread reads "$t@$a" with the thread's root
    // after the @.
    QStringList markerIds() const
    {
        QStringList ids;
        for (const auto &m : source->markers)
            ids << m.eventId + (m.threadId.isEmpty() ? QString() : "@" + m.threadId);
        return ids;
    }

    // Declared before the controller because members are built in this order and the controller
    // takes the source in its initializer.
    std::shared_ptr<FakeTimelineSource> source = std::make_shared<FakeTimelineSource>();
    TimelineController controller{source};
    QStringList records;
};

TEST_F(TimelineControllerTest, FirstOpenAnnouncesTheTimelineOnceTheListListens)
{
    source->events << makeEvent({.type = "m.room.encrypted", .content = {{"algorithm", "m.megolm.v1.aes-sha2"}},
                                 .ts = 2, .eventId = "$locked", .roomId = kRoom});
    await(controller.initTimeline(kRoom));
    // The keys of what could not be decrypted are asked for on opening.
    EXPECT_EQ(source->keysAskedFor, QStringList{"$locked"});
    ASSERT_NE(controller.timeline(), nullptr);
    // Callbacks before the list listens produce nothing: it reads the whole window.
    controller.timeline()->addNewer({text("$early", 3)});
    source->sync(kRoom);
    EXPECT_EQ(records, QStringList{"TimeLineData.init(eventContextId: null)"});

    // What happened before this call is not replayed: "$early" and the first sync give no records
    // of their own, and the create record is the one addition.
    controller.timelineStateInitComplete();
    EXPECT_EQ(records, (QStringList{"TimeLineData.init(eventContextId: null)", "TimeLineData.create(timeline: " + kRoom + ")"}));

    records.clear();
    controller.timeline()->addNewer({text("$c", 4)});
    // A sync of another room must add nothing; the single refresh expected below belongs to the
    // sync of kRoom.
    source->sync("!other:example.org");
    source->sync(kRoom);
    EXPECT_EQ(records, (QStringList{"TimeLineData.insert(event: $c)", "TimeLineData.refresh()"}));
}

// A sync with a gap replaces the window with the newest events: the list is
// handed that window, so a message deleted in the gap does not stay on
// screen and what came is shown. Pages the list asked for come to it
// through its own requests instead.
TEST_F(TimelineControllerTest, AGapInTheSyncsHandsTheListTheNewWindow)
{
    await(controller.initTimeline(kRoom));
    controller.timelineStateInitComplete();
    records.clear();

    // The redaction's target "$b" lies in the window that is about to be replaced. The new window
    // must hold "$c" alone, with neither the target nor the redaction listed as an item.
    const MatrixEvent redaction = makeEvent({.type = "m.room.redaction", .content = {{"redacts", "$b"}}, .ts = 4,
                                             .eventId = "$r", .roomId = kRoom});
    controller.timeline()->applySync(
        matrix::JoinedRoomUpdate{.roomId = kRoom, .timeline = {text("$c", 3), redaction}, .limited = true, .prevBatch = "t9"});
    EXPECT_EQ(records, QStringList{"TimeLineData.create(timeline: " + kRoom + ")"});
    QStringList window;
    for (const auto &item : controller.timeline()->events())
        window << item.eventId();
    EXPECT_EQ(window, QStringList{"$c"});

    // A sync without a gap adds to the window as before.
    records.clear();
    controller.timeline()->applySync(matrix::JoinedRoomUpdate{.roomId = kRoom, .timeline = {text("$d", 5)}});
    EXPECT_EQ(records, QStringList{"TimeLineData.insert(event: $d)"});
}

TEST_F(TimelineControllerTest, AReopenAroundAnEventSilencesTheOldTimeline)
{
    await(controller.initTimeline(kRoom));
    controller.timelineStateInitComplete();
    // A QPointer becomes null when its object is destroyed, which lets the test see both that the
    // old timeline outlives the reopen and when it goes.
    QPointer<matrix::Timeline> old = controller.timeline();
    records.clear();

    // No second timelineStateInitComplete() is needed: the list already listens, so the create
    // record follows init directly.
    await(controller.initTimeline(kRoom, std::nullopt, QStringLiteral("$a")));
    EXPECT_EQ(records, (QStringList{"TimeLineData.init(eventContextId: $a)", "TimeLineData.create(timeline: " + kRoom + ")"}));
    EXPECT_EQ(source->opened.last(), std::optional<QString>("$a"));
    EXPECT_NE(controller.timeline(), old.data());
    // The old timeline lives until the list has moved on, and says nothing more.
    ASSERT_FALSE(old.isNull());
    records.clear();
    old->addNewer({text("$late", 9)});
    EXPECT_TRUE(records.isEmpty());
    // Delivers pending deleteLater() calls at once, without waiting for control to return to an
    // outer event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    // Without an id it reopens at the live end.
    await(controller.initTimeline(kRoom));
    EXPECT_EQ(source->opened.last(), std::nullopt);
}

TEST_F(TimelineControllerTest, TheReadMarkerGoesToTheViewsNewestSyncedEvent)
{
    struct Case {
        const char *name;
        QList<MatrixEvent> events;
        std::optional<QString> thread;
        qint64 count;
        bool newMessages;
        QStringList markers;
    };
    // In the second case "$t" is newest but belongs to thread "$a", so the main view marks "$a".
    // In the third, "$b" is newest but lies outside the thread, so the thread's view marks "$t". A
    // count of 0 alone does not stop the marker; with newMessages false as well, nothing is sent.
    const QList<Case> cases{
        {"main timeline", {text("$a", 1), text("$b", 2)}, std::nullopt, 1, true, {"$b"}},
        {"a trailing thread reply is passed over", {text("$a", 1), threadReply("$t", 2, "$a")}, std::nullopt, 1, true, {"$a"}},
        {"in the thread's view it counts", {text("$a", 1), threadReply("$t", 2, "$a"), text("$b", 3)}, "$a", 1, true, {"$t@$a"}},
        {"nothing new", {text("$a", 1)}, std::nullopt, 0, false, {}},
        {"new messages without a count", {text("$a", 1)}, std::nullopt, 0, true, {"$a"}},
        {"an empty timeline", {}, std::nullopt, 3, true, {}},
        {"only other threads", {threadReply("$t", 2, "$x")}, std::nullopt, 1, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto caseSource = std::make_shared<FakeTimelineSource>();
        caseSource->events = c.events;
        caseSource->count = c.count;
        caseSource->newMessages = c.newMessages;
        TimelineController caseController(caseSource);
        // The list has not reported that it listens, so the marker expected here comes from the
        // opening itself.
        await(caseController.initTimeline(kRoom, c.thread));
        QStringList ids;
        for (const auto &m : caseSource->markers)
            ids << m.eventId + (m.threadId.isEmpty() ? QString() : "@" + m.threadId);
        EXPECT_EQ(ids, c.markers);
    }
}

TEST_F(TimelineControllerTest, TheMarkerWaitsForTheWindowToComeToTheFront)
{
    // Sent before opening, since opening in the active state would mark "$b" right away.
    setApplicationState(Qt::ApplicationInactive);
    await(controller.initTimeline(kRoom));
    controller.timelineStateInitComplete();
    controller.timeline()->addNewer({text("$c", 3)});
    EXPECT_TRUE(source->markers.isEmpty());
    EXPECT_FALSE(controller.isActive());

    // Coming to the front sends one marker for the newest event, "$c"; "$b", which was newest at
    // opening, gets none.
    setApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(markerIds(), QStringList{"$c"});
    // The same event is not marked twice.
    setApplicationState(Qt::ApplicationInactive);
    setApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(markerIds(), QStringList{"$c"});
}

TEST_F(TimelineControllerTest, OneMarkerRequestAtATimeAndFailuresAllowAnother)
{
    // Opening sends the marker for "$b", which then stays suspended in the fake until
    // releaseMarker().
    source->holdMarker = true;
    await(controller.initTimeline(kRoom));
    controller.timelineStateInitComplete();
    EXPECT_TRUE(controller.isReadMarkerRequestInFlight());
    controller.timeline()->addNewer({text("$c", 3)});
    controller.timeline()->addNewer({text("$d", 4)});
    EXPECT_EQ(markerIds(), QStringList{"$b"});

    // Both flags change before the release: the waiting request wakes up and throws, while later
    // ones fail without being held.
    source->holdMarker = false;
    source->failMarker = true;
    source->releaseMarker();
    // The controller may need a few turns of the event loop to take in the failure; the bound
    // keeps a request that does not end from hanging the test.
    for (int i = 0; i < 5 && controller.isReadMarkerRequestInFlight(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isReadMarkerRequestInFlight());
    // "$c" and "$d" arrived during the request and are not caught up one by one. The next attempt
    // goes straight to the newest event, "$e".
    controller.timeline()->addNewer({text("$e", 5)});
    EXPECT_EQ(markerIds(), (QStringList{"$b", "$e"}));
    EXPECT_FALSE(controller.isReadMarkerRequestInFlight());
    // The failed one may be asked again.
    source->failMarker = false;
    // Going inactive and active again prompts a new attempt. After a success this sends nothing,
    // as the test before shows, but the failed "$e" is sent a second time.
    setApplicationState(Qt::ApplicationInactive);
    setApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(markerIds(), (QStringList{"$b", "$e", "$e"}));
}

TEST_F(TimelineControllerTest, AfterDisposalNothingMoves)
{
    await(controller.initTimeline(kRoom));
    controller.timelineStateInitComplete();
    records.clear();
    // Opening already marked "$b"; dropping that entry leaves the list to show just what comes
    // after dispose().
    source->markers.clear();
    controller.dispose();
    controller.timeline()->addNewer({text("$c", 3)});
    source->sync(kRoom);
    setApplicationState(Qt::ApplicationInactive);
    setApplicationState(Qt::ApplicationActive);
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(source->markers.isEmpty());
}

TEST_F(TimelineControllerTest, JumpsAndUpdatedEventsNotifyTheList)
{
    QStringList seen;
    QObject::connect(&controller, &TimelineController::goToEventIdChanged,
                     [&] { seen << controller.goToEventId(); });
    // Each jump notifies twice, first with the id and then with an empty one. That reset lets a
    // second jump to "$a" count as a change again.
    controller.jumpTo("$a");
    controller.jumpTo("$a");
    EXPECT_EQ(seen, (QStringList{"$a", "", "$a", ""}));
    // The same updated event notifies each time it is handed over.
    int updates = 0;
    QObject::connect(&controller, &TimelineController::updatedEventChanged, [&] { ++updates; });
    controller.setUpdatedEvent(text("$a", 1));
    controller.setUpdatedEvent(text("$a", 1));
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(controller.updatedEvent()->eventId, "$a");
    EXPECT_EQ(toString(TimeLineUpdateDirection::prev), "TimeLineUpdateDirection.prev");
}

} // namespace

#include "TimelineControllerTest.moc"
