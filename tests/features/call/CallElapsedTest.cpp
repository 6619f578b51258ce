// The running time of calls: its format, the offset from a start time that
// may lie ahead of this machine's clock, the counter on a fake clock; the
// small picture's placement; the video tile's picture placement.

#include "CallElapsed.h"
#include "CallPipGeometry.h"
#include "VideoFrameItem.h"

#include <FakeClock.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::call;
using namespace std::chrono;
using namespace std::chrono_literals;

// Hours appear from one hour on and days from 24 hours on, each as a further leading field. 26 h 3
// min 4 s is one day and two hours, so "01:02:03:04". Parts of a second are cut off, not rounded,
// negative durations show as zero, and the day field may grow past two digits.
TEST(CallElapsed, FormatsEveryRange)
{
    const struct {
        microseconds duration;
        const char *text;
    } cases[] = {
        {0s, "00:00"},
        {5s, "00:05"},
        {65s, "01:05"},
        {59min + 59s, "59:59"},
        {1h, "01:00:00"},
        {1h + 5s, "01:00:05"},
        {1h + 2min + 3s, "01:02:03"},
        {24h + 2h + 3min + 4s, "01:02:03:04"},
        {25h, "01:01:00:00"},
        {24h * 100 + 1s, "100:00:00:01"},
        {999ms, "00:00"},
        {-5s, "00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatElapsed(c.duration), QString::fromLatin1(c.text)) << c.text;
}

TEST(CallElapsed, AStartAheadOfTheClockCountsFromZero)
{
    const QDateTime now(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(elapsedSince(now.addSecs(-200), now), 200000ms);
    EXPECT_EQ(elapsedSince(now.addMSecs(1500), now), 0ms);
    // An invalid start time, as before any start is known, also counts as zero.
    EXPECT_EQ(elapsedSince(QDateTime(), now), 0ms);
}

// The shown time is an offset taken when the count starts plus the stopwatch's whole seconds. The
// start lies 200 s back, so the text begins at 03:20. After 1 s it is 03:21, and 59 s later 260 s
// have passed, which gives 04:20.
TEST(CallElapsed, CountsOnceASecondFromTheOffsetAndResetsWhenStopped)
{
    FakeClock clock;
    CallElapsedCounter counter(clock);
    counter.setStartTime(clock.now().addSecs(-200));
    EXPECT_EQ(counter.text(), "03:20") << "the text before the count starts";
    counter.setRunning(true);
    EXPECT_EQ(counter.text(), "03:20");
    clock.advance(999ms);
    EXPECT_EQ(counter.text(), "03:20");
    clock.advance(1ms);
    EXPECT_EQ(counter.text(), "03:21");
    clock.advance(59s);
    EXPECT_EQ(counter.text(), "04:20");
    counter.setRunning(false);
    clock.advance(10s);
    EXPECT_EQ(counter.text(), "04:20") << "a stopped count does not move";
    // Started again, the stopwatch begins at zero and the offset is taken
    // afresh.
    counter.setRunning(true);
    // The 10 s that passed while stopped are in the new offset: 200 + 60 + 10 = 270 s, or 04:30.
    EXPECT_EQ(counter.text(), "04:30");
}

// The start lies 30 s ahead, so the offset is held at zero and the stopwatch alone moves the text.
// After 2 s it reads 00:02, although the plain difference to the start would still be -28 s.
TEST(CallElapsed, AClockSetBackBelowTheStartNeverCountsNegative)
{
    FakeClock clock;
    CallElapsedCounter counter(clock);
    counter.setStartTime(clock.now().addSecs(30));
    counter.setRunning(true);
    EXPECT_EQ(counter.text(), "00:00");
    clock.advance(2s);
    EXPECT_EQ(counter.text(), "00:02");
}

TEST(CallPip, SizeAndPlacementKeepTheFrameInsideTheWindow)
{
    // The area holds width, height and then the top, right and bottom insets; `right` and `bottom`
    // are distances from those edges. Width is half the window but at most 300, and height is half
    // the width.
    const struct {
        const char *name;
        PipArea area;
        // Empty values mean that the frame has not been placed yet: it then sits 12 px in from the
        // insets, so a right inset of 10 gives 22.
        std::optional<double> right, bottom;
        PipPlacement expected;
    } cases[] = {
        {"first placement, 1280 x 720", {1280, 720, 0, 0, 0}, {}, {}, {300, 150, 12, 12}},
        {"500 wide", {500, 720, 0, 0, 0}, {}, {}, {250, 125, 12, 12}},
        {"first placement inside insets", {1280, 720, 24, 10, 30}, {}, {}, {300, 150, 22, 42}},
        {"past the left edge", {1280, 720, 0, 0, 0}, 2000.0, 100.0, {300, 150, 980, 100}},
        {"past the right edge", {1280, 720, 0, 8, 0}, -50.0, 100.0, {300, 150, 8, 100}},
        {"below the bottom", {1280, 720, 0, 0, 16}, 100.0, -40.0, {300, 150, 100, 16}},
        {"above the top", {1280, 720, 24, 0, 0}, 100.0, 900.0, {300, 150, 100, 546}},
        {"a window lower than the frame", {400, 60, 30, 0, 0}, 10.0, 50.0, {200, 100, 10, 0}},
    };
    // Given positions are clamped to the insets. Far left, 2000 becomes 1280 - 300 = 980; above
    // the top, 900 becomes 720 - 24 - 150 = 546. When the window is lower than the frame, the
    // upper limit is 60 - 30 - 100 = -70, and the bottom inset of 0 wins over it.
    for (const auto &c : cases) {
        const PipPlacement p = placePip(c.area, c.right, c.bottom);
        EXPECT_DOUBLE_EQ(p.width, c.expected.width) << c.name;
        EXPECT_DOUBLE_EQ(p.height, c.expected.height) << c.name;
        EXPECT_DOUBLE_EQ(p.right, c.expected.right) << c.name;
        EXPECT_DOUBLE_EQ(p.bottom, c.expected.bottom) << c.name;
    }
}

TEST(CallVideoFrame, ContainShowsTheWholePictureCoverFillsTheTile)
{
    // A 16:9 picture in a 300 x 300 tile.
    const auto [containSource, containTarget] = VideoFrameItem::placement(QSizeF(1280, 720), QSizeF(300, 300), true);
    EXPECT_EQ(containSource, QRectF(0, 0, 1280, 720));
    // The full width of 300 gives a height of 300 * 720 / 1280 = 168.75, and half of the remaining
    // 131.25 lies above the picture.
    EXPECT_EQ(containTarget, QRectF(0, 65.625, 300, 168.75));
    const auto [coverSource, coverTarget] = VideoFrameItem::placement(QSizeF(1280, 720), QSizeF(300, 300), false);
    // The square tile takes the full 720 of height, so (1280 - 720) / 2 = 280 is cut from each
    // side.
    EXPECT_EQ(coverSource, QRectF(280, 0, 720, 720));
    EXPECT_EQ(coverTarget, QRectF(0, 0, 300, 300));
}
