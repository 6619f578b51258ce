// The message list view model driven as the list view and the conversation
// screen drive it: timeline records, scrolling near the ends, the go-to-end
// button, the send-while-detached reopen and jumps, on a fake clock.

#include "ChatMessagesListWidgetModel.h"
#include "EventBuilder.h"
#include "FakeClock.h"
#include "IMessageListScroll.h"
#include "MatrixException.h"

#include <QCoroSignal>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using matrix::MatrixEvent;
using LoadState = ChatMessagesListWidgetModel::LoadState;

namespace {

// Drives the message list view model without a view, server or real time. The fixture fills a
// timeline with ten events and hands the model fakes: a clock the tests advance, a scroll position
// they set by hand and page requests that stay pending until finish() is called. A test opens the
// list, changes the fakes, calls onScrollChanged() or sends a timeline record, and then reads the
// load state, the two halves of the data, the recorded animations or the requested resets. After
// finish(), settle() has to run so that the waiting coroutines can go on. The last test stands
// apart and checks the table of measured heights against a std::map.
const QString kRoom = QStringLiteral("!room:example.org");

// The id serves as the body too; the timestamps set events a second apart in the fixture.
MatrixEvent text(const QString &id, qint64 ts)
{
    return makeEvent({.content = {{"msgtype", "m.text"}, {"body", id}}, .ts = ts, .eventId = id, .roomId = kRoom});
}

// Scroll position made of plain fields that a test sets directly. Offset 0 is the centre: older
// events lie at negative offsets down to min, the bottom part at positive ones up to max.
struct FakeScroll final : IMessageListScroll {
    bool positioned = true;
    double p = 0, min = -2000, max = 0, area = 600;
    QList<std::pair<double, std::chrono::milliseconds>> animations;
    QList<double> jumps;
    bool hasPosition() const override { return positioned; }
    double pixels() const override { return p; }
    double minScrollExtent() const override { return min; }
    double maxScrollExtent() const override { return max; }
    // Notes the jump and also moves the position, as a real jump would.
    void jumpTo(double offset) override { jumps << offset, p = offset; }
    // Notes the animation but leaves the position alone, so a test that wants the list to have
    // arrived must set p itself.
    void animateTo(double offset, std::chrono::milliseconds d) override { animations << std::pair{offset, d}; }
    double jumpAreaHeight() const override { return area; }
};

// Page requests that wait until the test lets them end.
class HeldPages : public QObject {
    Q_OBJECT
public:
    int history = 0, future = 0;
    bool fail = false;
    void finish() { emit release(); }
    // Counts the call at once and then waits for the signal, so a test can see that a request is
    // running. One finish() lets every waiting request end.
    QCoro::Task<int> request(int &counter)
    {
        ++counter;
        co_await qCoro(this, &HeldPages::release);
        // Read after the wait, so the value at the time of finish() decides how the request ends.
        if (fail)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Network, QStringLiteral("offline"));
        // A page that ends well brings no events here; the tests look at the load state, not at
        // new items.
        co_return 0;
    }
signals:
    void release();
};

// Holds the fakes and the model over events $m1 to $m10. Each test starts with a live timeline
// that is not yet open; open() does that.
class ListViewModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<MatrixEvent> events;
        for (int i = 1; i <= 10; ++i)
            events << text(QStringLiteral("$m%1").arg(i), i * 1000);
        timeline.addNewer(events);
        make();
    }

    void make()
    {
        ChatMessagesListWidgetModel::Services services;
        services.clock = &clock;
        services.paging.requestHistory = [this](matrix::Timeline &) { return pages.request(pages.history); };
        services.paging.requestFuture = [this](matrix::Timeline &) { return pages.request(pages.future); };
        // Asks the field on each call, so a test can detach the timeline or make it live again
        // while the model is running.
        services.paging.isAtLiveEnd = [this](const matrix::Timeline &) { return live; };
        model = std::make_unique<ChatMessagesListWidgetModel>(services, ChatMessagesListWidgetModel::Options{.roomId = kRoom});
        model->setScroll(&scroll);
        // Stands in for the screen: a reset is noted and nothing is reopened. Tests that need the
        // reopening call open() themselves.
        model->setResetHandler([this](std::optional<QString> id) { resets << id; });
    }

    // Page requests still held would stay suspended for good and leak their
    // frames: let them end while the model still exists.
    void TearDown() override
    {
        // Requests still held then end by returning and not by throwing.
        pages.fail = false;
        pages.finish();
        // The coroutines need the event loop to finish after the signal; without this they could
        // outlast the model.
        settle();
    }

    // Sends both records the screen sends. Without an id the list opens at the newest event,
    // otherwise around the one given.
    void open(std::optional<QString> around = std::nullopt)
    {
        model->onTimelineData(InitTimeLineData{around});
        model->onTimelineData(CreateTimeLineData{&timeline});
    }

    static void settle()
    {
        // Several rounds, because a resumed coroutine may queue further events for the next one.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The model comes last in this group and is destroyed first, while the clock, timeline, pages
    // and scroll position it uses still exist.
    FakeClock clock;
    matrix::Timeline timeline{kRoom};
    HeldPages pages;
    FakeScroll scroll;
    bool live = true;
    QList<std::optional<QString>> resets;
    std::unique_ptr<ChatMessagesListWidgetModel> model;
};

TEST_F(ListViewModel, OpeningShowsTheNewestEventsAtTheCentreOnceTheTimelineExists)
{
    model->onTimelineData(InitTimeLineData{});
    // Until the timeline arrives, the list counts as loading as a whole.
    EXPECT_EQ(model->loadState(), LoadState::all);
    EXPECT_FALSE(model->hasUiModels());
    model->onTimelineData(CreateTimeLineData{&timeline});
    EXPECT_EQ(model->loadState(), LoadState::none);
    ASSERT_TRUE(model->hasUiModels());
    EXPECT_TRUE(model->uiModelsState()->bottomItems.isEmpty());
    EXPECT_EQ(itemEventId(model->uiModelsState()->topItems.first()), "$m10");
    EXPECT_FALSE(model->btnResetState());

    // Opened around an event: it is the first item above the centre.
    open(QStringLiteral("$m4"));
    EXPECT_EQ(itemEventId(model->uiModelsState()->topItems.first()), "$m4");
    // The six newer events, $m5 to $m10, lie below the centre.
    EXPECT_EQ(model->data().bottomList.size(), 6);
}

// Runs once with a request that ends well and once with one that throws; the load state must
// return to none in both.
TEST_F(ListViewModel, NearTheTopEndOneHistoryRequestRunsAndItsEndClearsTheLoad)
{
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "succeeding");
        pages.history = 0;
        pages.fail = fail;
        open();
        // 250 px from the top end, -1750 with min at -2000.
        scroll.p = scroll.min + 250;
        model->onScrollChanged();
        EXPECT_EQ(pages.history, 0) << "farther than 200 px from the end";
        // At exactly 200 px the request starts, so the limit itself is included.
        scroll.p = scroll.min + 200;
        model->onScrollChanged();
        // Repeated on purpose, and again closer to the end: the first request is still held, so no
        // second one may start.
        model->onScrollChanged();
        scroll.p = scroll.min + 10;
        model->onScrollChanged();
        EXPECT_EQ(pages.history, 1);
        EXPECT_EQ(model->loadState(), LoadState::prev);
        pages.finish();
        settle();
        EXPECT_EQ(model->loadState(), LoadState::none);
    }
}

TEST_F(ListViewModel, AFailedRequestForNewerEventsStillEndsTheLoad)
{
    // There are newer events to ask for only if the timeline is not at its live end.
    live = false;
    open(QStringLiteral("$m4"));
    pages.fail = true;
    // 100 px from the newest end, within the distance at which a page is asked for.
    scroll.p = scroll.max - 100;
    model->onScrollChanged();
    EXPECT_EQ(pages.future, 1);
    EXPECT_EQ(model->loadState(), LoadState::next);
    pages.finish();
    settle();
    EXPECT_EQ(model->loadState(), LoadState::none);
}

// Compares what a sent message does to a detached list with what it does to a live one.
TEST_F(ListViewModel, ASendWhileDetachedReopensTheLiveTimelineAfter600ms)
{
    live = false;
    open(QStringLiteral("$m4"));
    model->onTimelineData(TimeLineNewMessageData{});
    // One millisecond short of the delay, so the next step pins the moment of the reset exactly.
    clock.advance(599ms);
    EXPECT_TRUE(resets.isEmpty());
    clock.advance(1ms);
    ASSERT_EQ(resets.size(), 1);
    // The reset carries no event id, which asks for the newest end instead of a place around an
    // event.
    EXPECT_EQ(resets.first(), std::nullopt);
    EXPECT_EQ(scroll.jumps, QList<double>{0});

    // Live: the list scrolls to the newest message instead.
    live = true;
    resets.clear();
    model->onTimelineData(TimeLineNewMessageData{});
    // Well past the 600 ms, so a reset that was wrongly planned would have shown up.
    clock.advance(1s);
    EXPECT_TRUE(resets.isEmpty());
    ASSERT_FALSE(scroll.animations.isEmpty());
    EXPECT_EQ(scroll.animations.last(), (std::pair{0.0, std::chrono::milliseconds(250)}));
}

// Without a bottom part the distance is measured from offset 0, with one it is measured from max.
TEST_F(ListViewModel, GoToEndButtonThresholds)
{
    struct Row {
        qsizetype bottom;
        double pixels, max;
        bool shown;
    };
    // The limit is 100 px and lies outside: -100 hides the button and -101 shows it; with max at
    // 500, 400 hides it (distance 100) and 399 shows it (distance 101).
    const Row rows[] = {
        {0, -100, 0, false}, {0, -101, 0, true}, {0, 50, 0, false},
        {3, 400, 500, false}, {3, 399, 500, true}, {3, 500, 500, false},
    };
    for (const auto &row : rows) {
        open();
        model->onTimelineData(CreateTimeLineData{&timeline});
        // The events are indexed newest first, so index 3 is $m7 and leaves $m8 to $m10, three
        // events, in the bottom part.
        if (row.bottom)
            open(timeline.events()[row.bottom].eventId());
        ASSERT_EQ(model->data().bottomList.size(), row.bottom);
        live = false; // keep the bottom part from folding back
        scroll.p = row.pixels;
        scroll.max = row.max;
        model->onScrollChanged();
        EXPECT_EQ(model->btnResetState(), row.shown) << row.bottom << " " << row.pixels << " " << row.max;
        // The next round has to open on a live timeline again.
        live = true;
    }
    // The last row left the button hidden, so the true below comes from the missing position.
    scroll.positioned = false;
    model->onScrollChanged();
    EXPECT_TRUE(model->btnResetState()) << "a failed check shows the button";
}

TEST_F(ListViewModel, ReachingTheEndOfTheBottomPartOfALiveTimelineFoldsItIntoTheTop)
{
    open(QStringLiteral("$m7"));
    ASSERT_EQ(model->data().bottomList.size(), 3);
    // Position and maximum are equal, so the list stands at the very end of the bottom part.
    scroll.max = 300;
    scroll.p = 300;
    model->onScrollChanged();
    EXPECT_TRUE(model->data().bottomList.isEmpty());
    // The newest event heads the top part again, as if the list had been opened at the live end.
    EXPECT_EQ(model->data().topList.first().eventId(), "$m10");
    EXPECT_EQ(scroll.animations.last(), (std::pair{0.0, std::chrono::milliseconds(100)}));
}

// Checks the target offset of a jump over measured items, then the fallback when a height is
// missing.
TEST_F(ListViewModel, JumpScrollsToAMeasuredEventOrReloadsAroundIt)
{
    struct Row {
        const char *name;
        // Worked out: 50 px gives 300 - 275 = 25, so the list moves to -25; 450 px gives 300 + 450
        // - 600 = 150, so it moves to -150.
        double targetHeight;
        double expectedTarget; // pixels animated to; top part at negative offsets
    };
    // Items $m10 .. $m8 below the target are 100 px each: distance 300,
    // area 600.
    const Row rows[] = {
        {"a short target is centred: d - (H - b) / 2", 50, -(300 - (600 - 50) / 2.0)},
        {"a tall target is aligned by its far edge: d + b - H", 450, -(300 + 450 - 600)},
    };
    for (const auto &row : rows) {
        open();
        // These three lie between the centre and $m7. Each of their heights goes into the
        // distance, so none may be missing.
        for (const char *id : {"$m10", "$m9", "$m8"})
            model->heights().setElementHeight(id, 100);
        model->heights().setElementHeight("$m7", row.targetHeight);
        scroll.animations.clear();
        model->goToEvent("$m7");
        settle();
        ASSERT_EQ(scroll.animations.size(), 1) << row.name;
        EXPECT_DOUBLE_EQ(scroll.animations.first().first, row.expectedTarget) << row.name;
        EXPECT_TRUE(resets.isEmpty()) << row.name;
    }

    // An unmeasured item on the way reloads around the event.
    model->heights().removeData("$m9");
    model->goToEvent("$m7");
    // No settle() is needed here: the handler has been called by the time goToEvent returns.
    ASSERT_EQ(resets.size(), 1);
    EXPECT_EQ(resets.first(), QStringLiteral("$m7"));
    // The list counts as loading until it is reopened, which open() below does in the screen's
    // place.
    EXPECT_EQ(model->loadState(), LoadState::all);
    EXPECT_TRUE(model->btnResetState());
    open(QStringLiteral("$m7"));
    EXPECT_EQ(itemEventId(model->uiModelsState()->topItems.first()), "$m7");
}

TEST_F(ListViewModel, RemovalOutsideTheLoadedEventsLeavesTheDataAsItWas)
{
    open();
    // Gives the newest event a height so that the end of the test can see it being forgotten.
    model->heights().setElementHeight("$m10", 80);
    // The timeline has ten events, so index 42 matches none of them and nothing may change.
    model->onTimelineData(TimeLineRemoveData{42});
    EXPECT_EQ(model->data().topList.size(), 10);
    // Index 0 is the newest event, $m10, which makes $m9 the first.
    model->onTimelineData(TimeLineRemoveData{0});
    EXPECT_EQ(model->data().topList.first().eventId(), "$m9");
    // The height goes with the event; an unknown id reads as 0.
    EXPECT_EQ(model->heights().getElementHeight("$m10"), 0);
}

} // namespace

#include "ListViewModelTest.moc"

namespace {

// The measured heights are a hand-made hash table: checked against a plain
// map through growth, overwrites and removals from the middle of probe runs
// (each removal pulls later keys back; a wrong pull loses keys).
TEST(ItemHeights, FollowAPlainMapThroughGrowthOverwritesAndRemovals)
{
    ChatRenderParametersManager heights;
    std::map<QString, double> expected;
    // Compares the size and then 3000 ids. The first fill uses 2000 of them, so ids that were not
    // stored are looked up as well.
    auto check = [&](const char *step) {
        // Inside the lambda a fatal failure leaves the lambda alone; the test goes on with its
        // next step.
        ASSERT_EQ(heights.size(), expected.size()) << step;
        for (int i = 0; i < 3000; ++i) {
            const QString id = QStringLiteral("$e%1").arg(i);
            const auto it = expected.find(id);
            // An absent id must read as 0. No height stored in this test is 0, so a lost key
            // cannot pass for a stored one.
            EXPECT_EQ(heights.getElementHeight(id), it == expected.end() ? 0.0 : it->second)
                << step << " " << id.toStdString();
        }
    };
    check("empty");
    // Grows from its first size many times over.
    for (int i = 0; i < 2000; ++i) {
        const QString id = QStringLiteral("$e%1").arg(i);
        // i + 1 and not i, or the first id would get height 0 and look absent.
        heights.setElementHeight(id, i + 1);
        expected[id] = i + 1;
    }
    check("filled");
    // Overwrites every seventh key. The size must stay at 2000, so a key entered twice would be
    // noticed.
    for (int i = 0; i < 2000; i += 7) {
        const QString id = QStringLiteral("$e%1").arg(i);
        heights.setElementHeight(id, 0.5);
        expected[id] = 0.5;
    }
    check("overwritten");
    // Runs past the 2000 stored ids: 667 are removed, and from 2001 on the calls hit ids that are
    // not there and must leave the size alone.
    for (int i = 0; i < 3000; i += 3) {
        const QString id = QStringLiteral("$e%1").arg(i);
        heights.removeData(id); // some were never there
        expected.erase(id);
    }
    check("removed");
    // Mixes three cases: even ids still stored are overwritten, those just removed (multiples of
    // 6) come back, and those from 2000 on are new. The table then holds 2167 keys.
    for (int i = 0; i < 3000; i += 2) {
        const QString id = QStringLiteral("$e%1").arg(i);
        heights.setElementHeight(id, 2.5);
        expected[id] = 2.5;
    }
    check("refilled");
    heights.clear();
    expected.clear();
    check("cleared");
    // A cleared table must take new keys again.
    heights.setElementHeight("$again", 7);
    EXPECT_EQ(heights.getElementHeight("$again"), 7);
}

} // namespace
