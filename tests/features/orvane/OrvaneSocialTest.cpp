// The social epochs: the strict reading of the server's answer, the order
// and the automatic reload on the fake clock, the texts of countdowns and
// dates, and the Rooms Tracker's choice of epoch, its room sections and its
// way into a room. Babel, an independent formatter, checks the dates.

#include "OrvaneSocialEpoch.h"
#include "OrvaneSocialFormat.h"
#include "OrvaneSocialProvider.h"
#include "OrvaneSocialScreenModel.h"
#include "SocialEpochsFake.h"

#include "Await.h"
#include "FakeClock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::orvane;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// Follows the social epochs from the bytes of an answer to the rows on the screen: the reader
// turns JSON into epochs, the provider sorts them and sets a reload timer, the format functions
// write the texts, and the screen model joins it all with room names and navigation. The provider
// and model tests take their answers from a fake service and their time from a fake clock set to
// this instant. The helpers below write answer bodies, many with dates counted from it, so a case
// can say "ends in 30 minutes". Continuations are queued, so a test has to call settle() or
// await() before it looks at a result.
const QDateTime kStart(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
// Turns an offset from kStart into the Unix seconds the answers use; negative offsets lie in the
// past. kStart is 1710072000, so at(1h) gives 1710075600.
qint64 at(std::chrono::seconds from) { return kStart.toSecsSinceEpoch() + from.count(); }

// Writes one room. The id sets the rest: id 2 gives the room id "!r2:example.org" and 20 points.
// Without an end the key is left out, not written as null. The extra text goes in before the
// closing brace and must start with its own comma.
QByteArray room(qint64 id, bool started, bool completed, std::optional<qint64> end = std::nullopt,
                const QByteArray &extra = {})
{
    QByteArray out = "{\"id\":" + QByteArray::number(id) + ",\"roomId\":\"!r" + QByteArray::number(id) +
                     ":example.org\",\"points\":" + QByteArray::number(id * 10) +
                     ",\"started\":" + (started ? "true" : "false") + ",\"completed\":" + (completed ? "true" : "false");
    if (end)
        out += ",\"endDate\":" + QByteArray::number(*end);
    return out + extra + "}";
}

// Writes one epoch with both dates in Unix seconds and a fixed total of 7 points. As with room(),
// extra text must bring its leading comma.
QByteArray epoch(qint64 id, qint64 start, qint64 end, bool started, bool completed, const QByteArray &rooms = "[]",
                 const QByteArray &extra = {})
{
    return "{\"id\":" + QByteArray::number(id) + ",\"startDate\":" + QByteArray::number(start) +
           ",\"endDate\":" + QByteArray::number(end) + ",\"started\":" + (started ? "true" : "false") +
           ",\"completed\":" + (completed ? "true" : "false") + ",\"totalPoints\":7,\"rooms\":" + rooms + extra + "}";
}

// Joins ready JSON values into an array. No items give "[]", which the provider takes as a valid
// empty answer.
QByteArray list(std::initializer_list<QByteArray> items)
{
    QByteArray out = "[";
    for (const QByteArray &item : items) {
        // The opening bracket is one character, so a longer text means an item is already there
        // and needs a comma after it.
        if (out.size() > 1)
            out += ',';
        out += item;
    }
    return out + "]";
}

// Lets queued continuations run.
void settle()
{
    // Posted events go first, then whatever they queued. Neither call waits for new events, so
    // this finishes only work that is ready; an answer still held by the fake stays held.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Flags left out read as false, a null total reads as 0, and a missing title or room date stays
// empty. Unknown keys are passed over with all they contain, even a fraction, which a known number
// field would refuse.
TEST(OrvaneSocialReaderTest, AnEpochReadsItsFieldsAndItsDefaults)
{
    const QByteArray body =
        R"([{"id":3,"startDate":100,"endDate":200,"totalPoints":null,"description":"x","rooms":[)"
        R"({"id":9,"roomId":"any text \u00e9","points":-4,"startDate":150,"title":"Hall","extra":[1,{"a":2.5}]}]}])";
    const QList<OrvaneSocialEpoch> epochs = readSocialEpochs(body);
    ASSERT_EQ(epochs.size(), 1);
    const OrvaneSocialEpoch &e = epochs[0];
    EXPECT_EQ(e.id, 3);
    EXPECT_EQ(e.startDate, QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    // QDateTime compares instants, so the equality above would also hold for local time. The time
    // spec needs its own check, because a local one would shift the dates shown.
    EXPECT_EQ(e.startDate.timeSpec(), Qt::UTC);
    EXPECT_EQ(e.endDate.toSecsSinceEpoch(), 200);
    EXPECT_FALSE(e.started);
    EXPECT_FALSE(e.completed);
    EXPECT_EQ(e.totalPoints, 0);
    EXPECT_EQ(e.title, std::nullopt);
    ASSERT_EQ(e.rooms.size(), 1);
    const OrvaneSocialRoom &r = e.rooms[0];
    // The body is a raw string, so the escape reaches the reader unchanged and the reader has to
    // decode it. The room id is taken as text, with no check of its form.
    EXPECT_EQ(r.roomId, QStringLiteral("any text é"));
    EXPECT_EQ(r.points, -4);
    EXPECT_EQ(r.startDate->toSecsSinceEpoch(), 150);
    EXPECT_EQ(r.endDate, std::nullopt);
    EXPECT_EQ(r.title, QStringLiteral("Hall"));

    // A key written with escapes is the same key.
    const QList<OrvaneSocialEpoch> escaped = readSocialEpochs(
        R"([{"\u0069d":4,"startDate":100,"endDate":200,"rooms":[{"id":1,"r\u006fomId":"!a","points":2}]}])");
    ASSERT_EQ(escaped.size(), 1);
    // The escapes stand for "i" and "o". A comparison of the raw bytes of a key would miss both
    // and report the required fields as missing.
    EXPECT_EQ(escaped[0].id, 4);
    ASSERT_EQ(escaped[0].rooms.size(), 1);
    EXPECT_EQ(escaped[0].rooms[0].roomId, QStringLiteral("!a"));
}

// There is no partial result: one bad field in one room refuses the whole list. That is what lets
// the provider keep its old epochs instead of showing half an answer.
TEST(OrvaneSocialReaderTest, WhatBreaksTheTablesFailsTheWholeAnswer)
{
    const QByteArray good = epoch(1, 100, 200, true, false, list({room(1, true, false)}));
    // A well-formed answer must pass first; otherwise a reader that refuses everything would
    // satisfy all the cases below.
    ASSERT_NO_THROW(readSocialEpochs(list({good})));
    // Only whole-number tokens count as integers, so even 100.0 is refused. 9223372036854775808 is
    // one more than a signed 64-bit number holds. 8640000000001 seconds is one second past the
    // accepted range, and the large negative date would overflow when multiplied by 1000. A flag
    // or text of the wrong type fails even though the field may be left out. The broken string
    // ends in the first byte of a two-byte UTF-8 character.
    const struct {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"a float start date", R"([{"id":1,"startDate":1.7e9,"endDate":2,"rooms":[]}])"},
        {"a start date with a fraction", R"([{"id":1,"startDate":100.0,"endDate":2,"rooms":[]}])"},
        {"an id beyond 64 bits", R"([{"id":9223372036854775808,"startDate":1,"endDate":2,"rooms":[]}])"},
        {"a missing id", R"([{"startDate":1,"endDate":2,"rooms":[]}])"},
        {"a null end date", R"([{"id":1,"startDate":1,"endDate":null,"rooms":[]}])"},
        {"missing rooms", R"([{"id":1,"startDate":1,"endDate":2}])"},
        {"null rooms", R"([{"id":1,"startDate":1,"endDate":2,"rooms":null}])"},
        {"a start date out of range", R"([{"id":1,"startDate":8640000000001,"endDate":2,"rooms":[]}])"},
        {"a date that overflows when multiplied", R"([{"id":1,"startDate":-9223372036854775807,"endDate":2,"rooms":[]}])"},
        {"a text as a flag", R"([{"id":1,"startDate":1,"endDate":2,"started":"yes","rooms":[]}])"},
        {"a number as the title", R"([{"id":1,"startDate":1,"endDate":2,"title":5,"rooms":[]}])"},
        {"an object as the description", R"([{"id":1,"startDate":1,"endDate":2,"description":{},"rooms":[]}])"},
        {"a room without points", R"([{"id":1,"startDate":1,"endDate":2,"rooms":[{"id":1,"roomId":"!a:b"}]}])"},
        {"a room with null points", R"([{"id":1,"startDate":1,"endDate":2,"rooms":[{"id":1,"roomId":"!a:b","points":null}]}])"},
        {"a room id that is a number", R"([{"id":1,"startDate":1,"endDate":2,"rooms":[{"id":1,"roomId":5,"points":1}]}])"},
        {"a room end date as text", R"([{"id":1,"startDate":1,"endDate":2,"rooms":[{"id":1,"roomId":"!a","points":1,"endDate":"3"}]}])"},
        {"a room that is no object", R"([{"id":1,"startDate":1,"endDate":2,"rooms":[7]}])"},
        {"an epoch that is no object", R"([null])"},
        {"an error object", R"({"errcode":"M_UNRECOGNIZED","error":"Unrecognized request"})"},
        {"null", "null"},
        {"no JSON", "<html>502</html>"},
        {"trailing text", "[] x"},
        {"a broken string", "[\"\xC3\"]"},
        {"a truncated body", R"([{"id":1,"startDate":1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(readSocialEpochs(c.body), SocialEpochsFormatError);
    }
    // An answer that is no list says what it found, bounded.
    try {
        readSocialEpochs(R"({"errcode":"M_UNKNOWN_TOKEN"})");
        FAIL();
    } catch (const SocialEpochsFormatError &error) {
        // The text must match exactly: the prefix and then the answer, which is short enough here
        // to appear whole.
        EXPECT_STREQ(error.what(), R"(Invalid quests format: {"errcode":"M_UNKNOWN_TOKEN"})");
    }
    // A huge array is refused rather than read into memory.
    QByteArray many = "[";
    // Eleven epochs, with a comma before each but the first.
    for (int i = 0; i < 11; ++i)
        many += (i ? "," : "") + epoch(i, 1, 2, false, false);
    EXPECT_THROW(readSocialEpochs(many + "]", SocialEpochsLimits{10, 100}), SocialEpochsFormatError);
    // The limit is inclusive: eleven epochs pass a limit of eleven and fail a limit of ten.
    EXPECT_NO_THROW(readSocialEpochs(many + "]", SocialEpochsLimits{11, 100}));
}

// The accepted range is 8640000000000 seconds either way, which is 8640000000000000 milliseconds;
// one second more gives no value. The smallest 64-bit number shows why the check cannot look at
// the product: multiplying it by 1000 overflows, which is undefined for signed integers.
TEST(OrvaneSocialReaderTest, DatesAreCheckedAsMillisecondsBeforeConversion)
{
    EXPECT_EQ(secondsToMilliseconds(8'640'000'000'000), 8'640'000'000'000'000);
    EXPECT_EQ(secondsToMilliseconds(-8'640'000'000'000), -8'640'000'000'000'000);
    EXPECT_EQ(secondsToMilliseconds(8'640'000'000'001), std::nullopt);
    EXPECT_EQ(secondsToMilliseconds(std::numeric_limits<qint64>::min()), std::nullopt);
}

TEST(OrvaneSocialProviderTest, EpochsComeNewestStartFirstAndAFailedLoadKeepsThem)
{
    FakeClock clock(kStart);
    auto fake = std::make_shared<SocialEpochsFake>();
    // The starts are 100, 300, 200 and 300 for ids 1 to 4. Newest first puts the two 300s ahead,
    // then 3, then 1, and between the equal starts the later one in the answer, 4, comes before 2.
    fake->bodies = {list({epoch(1, 100, 150, false, true), epoch(2, 300, 350, false, true),
                          epoch(3, 200, 250, false, true), epoch(4, 300, 360, false, true)})};
    QStringList printed;
    OrvaneSocialProvider::Options options;
    options.print = [&printed](const QString &line) { printed << line; };
    OrvaneSocialProvider provider(fake, clock, options);
    // The provider starts loading when it is made, so one settle() is enough to see the first
    // result.
    settle();
    EXPECT_FALSE(provider.isLoading());
    EXPECT_FALSE(provider.hasError());
    QList<qint64> ids;
    for (const auto &e : provider.epochs())
        ids << e.id;
    // Equal starts end in the reverse of the server's order.
    EXPECT_EQ(ids, (QList<qint64>{4, 2, 3, 1}));

    fake->bodies = {R"([{"id":1,"startDate":1.7e9,"endDate":2,"rooms":[]}])"};
    QSignalSpy changed(&provider, &OrvaneSocialProvider::changed);
    await(provider.load());
    EXPECT_TRUE(provider.hasError());
    // The bad answer has a fraction as its start date. The four epochs of the first load stay, and
    // the error flag stands beside them.
    EXPECT_EQ(provider.epochs().size(), 4);
    // One load gives exactly two signals, which fits isLoading() turning on and then off.
    EXPECT_EQ(changed.size(), 2);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith(QLatin1String("Social epochs error: "))) << printed[0].toStdString();

    // The next load clears the error as it starts; an empty list empties it.
    fake->hold = true;
    auto loading = provider.load();
    EXPECT_TRUE(provider.isLoading());
    EXPECT_FALSE(provider.hasError());
    fake->release("[]");
    await(std::move(loading));
    EXPECT_TRUE(provider.epochs().isEmpty());
    EXPECT_FALSE(provider.hasError());
    // Without epochs there is no end to wait for, so a reload time left over from an earlier list
    // would be wrong.
    EXPECT_EQ(provider.reloadAt(), std::nullopt);
}

// An end counts when its epoch or room is started, not completed, and the end still lies ahead;
// the earliest one sets the reload. Rooms are looked at on their own, so a running room counts
// even inside a completed epoch. With an epoch ending in 2h, a room ending in 30min brings the
// reload at 30min, while a room ending in 3h leaves it at 2h.
TEST(OrvaneSocialProviderTest, TheReloadComesAtTheEarliestRunningEnd)
{
    // An empty "after" means that no reload may be planned at all.
    const struct {
        const char *name;
        QByteArray body;
        std::optional<std::chrono::seconds> after;
    } cases[] = {
        {"a room ending before its epoch",
         list({epoch(1, at(-1h), at(2h), true, false, list({room(1, true, false, at(30min))}))}), 30min},
        {"a room ending after its epoch",
         list({epoch(1, at(-1h), at(2h), true, false, list({room(1, true, false, at(3h))}))}), 2h},
        {"two running epochs, the newer ending first",
         list({epoch(1, at(-10h), at(5h), true, false), epoch(2, at(-1h), at(1h), true, false)}), 1h},
        {"two running epochs, the older ending first",
         list({epoch(1, at(-10h), at(1h), true, false), epoch(2, at(-1h), at(5h), true, false)}), 1h},
        {"a completed epoch and one not started",
         list({epoch(1, at(-10h), at(1h), true, true), epoch(2, at(-1h), at(1h), false, false)}), std::nullopt},
        {"rooms not started, completed or without an end",
         list({epoch(1, at(-10h), at(-1h), true, true,
                     list({room(1, false, false, at(1h)), room(2, true, true, at(1h)), room(3, true, false)}))}),
         std::nullopt},
        {"a running room in a completed epoch",
         list({epoch(1, at(-10h), at(-1h), true, true, list({room(1, true, false, at(4h))}))}), 4h},
        {"an end already past", list({epoch(1, at(-10h), at(-1s), true, false)}), std::nullopt},
        {"an end forty days ahead", list({epoch(1, at(-1h), at(std::chrono::hours(24 * 40)), true, false)}),
         std::chrono::hours(24 * 40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(kStart);
        auto fake = std::make_shared<SocialEpochsFake>();
        fake->bodies = {c.body};
        OrvaneSocialProvider provider(fake, clock);
        settle();
        // The provider's own first load. The reload below is counted from here, so the number must
        // be exact.
        ASSERT_EQ(fake->calls, 1);
        if (!c.after) {
            EXPECT_EQ(provider.reloadAt(), std::nullopt);
            // An empty reload time is not enough: a timer left running would still wake the
            // provider later.
            EXPECT_EQ(clock.activeTimers(), 0);
            continue;
        }
        EXPECT_EQ(provider.reloadAt(), kStart.addSecs(c.after->count()));
        // Stops one second short and then goes on by one, which pins the reload to its second. In
        // the forty-day case the whole wait passes through several timer pieces and must still
        // bring only one request.
        clock.advance(*c.after - 1s);
        EXPECT_EQ(fake->calls, 1);
        clock.advance(1s);
        EXPECT_EQ(fake->calls, 2);
    }
}

// Forty days are 3456000000 milliseconds, more than a signed 32-bit count can hold (2147483647).
// The provider therefore waits in pieces of at most kMaxTimerWait and looks at the clock again
// after each.
TEST(OrvaneSocialProviderTest, AFarEndIsWaitedForInPiecesThatFollowTheClock)
{
    FakeClock clock(kStart);
    auto fake = std::make_shared<SocialEpochsFake>();
    fake->bodies = {list({epoch(1, at(-1h), at(std::chrono::hours(24 * 40)), true, false)})};
    OrvaneSocialProvider provider(fake, clock);
    settle();
    // The wall clock jumps (a machine that slept): the next piece sees it.
    clock.setNow(kStart.addDays(40).addSecs(-60));
    // After the jump only 60 seconds are left, so the end has passed when the running piece is
    // over. A wait that only added up its pieces would still have days to go and would not have
    // asked again.
    clock.advance(OrvaneSocialProvider::kMaxTimerWait);
    EXPECT_EQ(fake->calls, 2);
}

// The answer is held before the provider is made, because making it already sends the request. The
// released epoch is running and ends in an hour, so a provider still in use would store it, emit a
// signal and set a timer.
TEST(OrvaneSocialProviderTest, ADisposedProviderDropsTheAnswerAndArmsNothing)
{
    FakeClock clock(kStart);
    auto fake = std::make_shared<SocialEpochsFake>();
    fake->hold = true;
    auto provider = std::make_unique<OrvaneSocialProvider>(fake, clock);
    QSignalSpy changed(provider.get(), &OrvaneSocialProvider::changed);
    provider->dispose();
    fake->release(list({epoch(1, at(-1h), at(1h), true, false)}));
    settle();
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(provider->epochs().isEmpty());
    EXPECT_EQ(provider->reloadAt(), std::nullopt);
    EXPECT_EQ(clock.activeTimers(), 0);
    auto again = provider->load();
    // A load after disposal returns a task but sends no request: the one call is the load from
    // before.
    EXPECT_EQ(fake->calls, 1);
    // The provider may go while an answer is still on its way.
    fake->hold = true;
    OrvaneSocialProvider *raw = provider.get();
    Q_UNUSED(raw);
    // Destroyed while its request is open. The fake is shared and outlives it, so the answer still
    // arrives and the continuation has to end without a provider.
    auto second = std::make_unique<OrvaneSocialProvider>(fake, clock);
    second.reset();
    fake->release("[]");
    settle();
}

TEST(OrvaneSocialProviderTest, AnOlderAnswerNeverReplacesANewerOne)
{
    FakeClock clock(kStart);
    auto fake = std::make_shared<SocialEpochsFake>();
    fake->hold = true;
    OrvaneSocialProvider provider(fake, clock);
    auto second = provider.load();
    // The load started by the constructor and the one just called are both waiting, so each
    // release below answers one of them.
    ASSERT_EQ(fake->heldCount(), 2);
    fake->release(list({epoch(1, 1, 2, false, true)}));
    settle();
    // One load still runs.
    EXPECT_TRUE(provider.isLoading());
    // The first answer shows at once; the provider does not wait for the other load before it
    // updates the epochs.
    EXPECT_EQ(provider.epochs().size(), 1);
    fake->release(list({epoch(2, 1, 2, false, true), epoch(3, 5, 6, false, true)}));
    await(std::move(second));
    EXPECT_FALSE(provider.isLoading());
    EXPECT_EQ(provider.epochs().size(), 2);

    // Now the newer of two answers comes first: the older is dropped.
    auto a = provider.load();
    auto b = provider.load();
    fake->release(list({epoch(9, 1, 2, false, true)}));
    settle();
    fake->release(R"({"errcode":"M_UNKNOWN"})");
    await(std::move(b));
    await(std::move(a));
    // Of the two answers one holds a single epoch and the other is an error object. Both leave
    // their mark: the epoch is shown and the error flag is set.
    EXPECT_EQ(provider.epochs().size(), 1);
    EXPECT_TRUE(provider.hasError());
}

// The text starts at the largest unit that is not zero, and every smaller unit follows even when
// it is zero. 90061 is 86400 + 3600 + 60 + 1, which gives "1d.1h.1m.1s'"; 7205 gives "2h.0m.5s'".
// Negative time reads as zero, so a late tick cannot show a minus sign.
TEST(OrvaneSocialFormatTest, CountdownsReadFromTheLargestUnit)
{
    const struct {
        qint64 seconds;
        const char *text;
    } cases[] = {{90061, "1d.1h.1m.1s'"}, {93784, "1d.2h.3m.4s'"}, {86400, "1d.0h.0m.0s'"}, {7205, "2h.0m.5s'"},
                 {300, "5m.0s'"},        {61, "1m.1s'"},         {59, "59s'"},          {0, "0s'"},
                 {-5, "0s'"}};
    for (const auto &c : cases)
        EXPECT_EQ(countdownText(std::chrono::seconds(c.seconds)), QString::fromUtf8(c.text)) << c.seconds;
}

// The two texts treat the year differently. A period shows it on both dates as soon as one of them
// lies outside the current year, so 28 Dec 2023 to 10 Jan 2024 carries two years although 2024 is
// the current one. A room's line decides for each date alone and writes two digits: "30 Dec. 23 -
// 2 Apr".
TEST(OrvaneSocialFormatTest, PeriodsAndRoomDatesFollowTheYearAndTheLanguage)
{
    const auto day = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(10, 0), Qt::UTC); };
    const QDateTime now = day(2024, 3, 20);
    EXPECT_EQ(epochPeriod(day(2024, 3, 5), day(2024, 4, 2), now, "en"), QStringLiteral("05 Mar - 02 Apr"));
    EXPECT_EQ(epochPeriod(day(2023, 12, 28), day(2024, 1, 10), now, "en"),
              QStringLiteral("28 Dec 2023 - 10 Jan 2024"));
    EXPECT_EQ(epochPeriod(day(2024, 12, 28), day(2025, 1, 10), now, "en"),
              QStringLiteral("28 Dec 2024 - 10 Jan 2025"));

    OrvaneSocialEpoch e;
    e.startDate = day(2024, 3, 5);
    e.endDate = day(2024, 4, 2);
    OrvaneSocialRoom done;
    done.completed = true;
    // A completed room without its own dates takes the epoch's.
    EXPECT_EQ(roomDateLine(done, e, now, "en"), QStringLiteral("5 Mar - 2 Apr"));
    done.startDate = day(2023, 12, 30);
    EXPECT_EQ(roomDateLine(done, e, now, "en"), QStringLiteral("30 Dec. 23 - 2 Apr"));
    // A running room shows only its end, and takes the epoch's end as long as it has none of its
    // own.
    OrvaneSocialRoom running;
    running.started = true;
    EXPECT_EQ(roomDateLine(running, e, now, "en"), QStringLiteral("Until 2 Apr"));
    running.endDate = day(2025, 1, 7);
    EXPECT_EQ(roomDateLine(running, e, now, "en"), QStringLiteral("Until 7 Jan. 25"));
    // Month names follow the language.
    EXPECT_EQ(epochPeriod(day(2024, 3, 5), day(2024, 5, 2), now, "de"), QStringLiteral("05 März - 02 Mai"));
}

// Completion wins: the flag, or an end that is not after now, puts a room among the completed
// ones, even if it never started. Otherwise a started room is active, and the rest appear in no
// section. An end exactly at now already counts as passed.
TEST(OrvaneSocialFormatTest, RoomsFallIntoSectionsByStartCompletionAndEnd)
{
    const QDateTime now = kStart;
    const struct {
        const char *name;
        bool started, completed;
        std::optional<qint64> endAfter;
        OrvaneRoomSection section;
    } cases[] = {
        {"running without an end", true, false, std::nullopt, OrvaneRoomSection::active},
        {"running with an end ahead", true, false, 60, OrvaneRoomSection::active},
        {"running with an end passed", true, false, -60, OrvaneRoomSection::completed},
        {"ending right now", true, false, 0, OrvaneRoomSection::completed},
        {"completed", true, true, 60, OrvaneRoomSection::completed},
        {"completed, never started", false, true, std::nullopt, OrvaneRoomSection::completed},
        {"not started", false, false, 60, OrvaneRoomSection::none},
        {"not started, end passed", false, false, -60, OrvaneRoomSection::completed},
    };
    for (const auto &c : cases) {
        OrvaneSocialRoom r;
        r.started = c.started;
        r.completed = c.completed;
        // Cases without an offset leave the end empty, which is different from an end at now,
        // written as 0.
        if (c.endAfter)
            r.endDate = now.addSecs(*c.endAfter);
        EXPECT_EQ(roomSection(r, now), c.section) << c.name;
    }
}

namespace {

class OrvaneSocialScreenModelTest : public ::testing::Test {
protected:
    // Returns a model whose first load has already finished, unless the test has told the fake to
    // hold its answers. The callbacks read the fixture's members when they are called, so a room
    // added to "known" later is found too.
    std::unique_ptr<OrvaneSocialScreenModel> make(const QByteArray &body)
    {
        fake->bodies = {body};
        OrvaneSocialScreenModel::Services services;
        services.service = fake;
        services.clock = &clock;
        services.language = [] { return QStringLiteral("en"); };
        services.print = [](const QString &) {};
        services.lookUp = [this](const QString &roomId) -> std::optional<OrvaneRoomFacts> {
            // An unknown room gives no facts. The model then has to manage without a name or
            // picture and treats the room as one the user is not in.
            if (!known.contains(roomId))
                return std::nullopt;
            return OrvaneRoomFacts{known.value(roomId), QStringLiteral("https://example.org/thumb")};
        };
        services.navigate = [this](QString roomId, bool has) -> QCoro::Task<> {
            navigations << qMakePair(roomId, has);
            // The gate is passed as a parameter, not captured. A coroutine copies its parameters
            // into its frame, but a capture would live in this temporary lambda, which is gone
            // once the statement ends, and the waiting coroutine would read freed memory. The
            // outer lambda is a plain function, so the navigation is recorded at the moment of the
            // call.
            return [](std::shared_ptr<QPromise<void>> wait) -> QCoro::Task<> {
                co_await wait->future();
            }(gate);
        };
        // Stays open until a test finishes it, which keeps a navigation running for as long as the
        // test needs. Each make() sets a fresh one.
        gate = std::make_shared<QPromise<void>>();
        gate->start();
        auto model = std::make_unique<OrvaneSocialScreenModel>(services);
        settle();
        return model;
    }
    // Keeps the order of the rows, so a comparison checks the sorting as well as the titles.
    static QStringList titles(const QVariantList &rows)
    {
        QStringList out;
        for (const QVariant &row : rows)
            out << row.toMap().value("title").toString();
        return out;
    }

    // Starts at the same instant that at() counts from; with another start the offsets in the
    // bodies would mean something else.
    FakeClock clock{kStart};
    std::shared_ptr<SocialEpochsFake> fake = std::make_shared<SocialEpochsFake>();
    // Maps a room id to the name under which the user knows the room.
    QHash<QString, QString> known;
    QList<QPair<QString, bool>> navigations;
    std::shared_ptr<QPromise<void>> gate;
};

} // namespace

// A running epoch wins over a newer one: id 3 has the latest start but has not begun, so id 2 is
// chosen. The pill counts down to the end of a running epoch and shows the period of a completed
// one.
TEST_F(OrvaneSocialScreenModelTest, TheRunningEpochIsChosenWithItsCountdownElseTheNewestWithItsPeriod)
{
    fake->hold = true;
    auto model = make({});
    // Opening: the placeholders.
    EXPECT_TRUE(model->loading());
    // The chips already show while nothing has loaded, and the empty notice does not, so the
    // screen does not claim an empty list too early.
    EXPECT_TRUE(model->showChips());
    EXPECT_FALSE(model->showEmpty());
    fake->release(list({epoch(1, at(-20h), at(-10h), true, true), epoch(3, at(1h), at(9h), false, false),
                        epoch(2, at(-2h), at(90061s), true, false, "[]", ",\"title\":\"Spring\"")}));
    settle();
    EXPECT_FALSE(model->loading());
    ASSERT_TRUE(model->hasSelection());
    EXPECT_EQ(model->selectedEpoch()->id, 2);
    EXPECT_EQ(model->pill(), QStringLiteral("1d.1h.1m.1s'"));
    EXPECT_EQ(model->points(), QStringLiteral("7"));
    QStringList labels;
    for (const QVariant &chip : model->epochs())
        labels << chip.toMap().value("label").toString();
    // Untitled chips are numbered by their place.
    EXPECT_EQ(labels, (QStringList{"1", "Spring", "3"}));
    // The chosen epoch has no rooms. The notice is about the rooms shown, not about the list of
    // epochs.
    EXPECT_TRUE(model->showEmpty());

    // The countdown keeps to the end date, also when the clock jumps.
    clock.advance(1s);
    EXPECT_EQ(model->pill(), QStringLiteral("1d.1h.1m.0s'"));
    clock.setNow(clock.now().addSecs(3600));
    clock.advance(1s);
    // 90061 seconds less 1, 3600 and 1 leave 86459, which is one day and 59 seconds. A countdown
    // that took one off at each tick would have missed the jumped hour.
    EXPECT_EQ(model->pill(), QStringLiteral("1d.0h.0m.59s'"));

    // The user chooses the completed epoch: its period shows.
    model->selectEpoch(1);
    // Written with the function the formatting tests cover, so this checks only that the pill has
    // changed to the period and stays there while the clock runs.
    const QString period = epochPeriod(model->selectedEpoch()->startDate, model->selectedEpoch()->endDate,
                                       clock.now(), QStringLiteral("en"));
    EXPECT_EQ(model->pill(), period);
    clock.advance(1s);
    EXPECT_EQ(model->pill(), period);
}

// With no running epoch the one with the latest start is chosen. A single epoch leaves nothing to
// choose between, so the chips go. An empty list gives no selection, "0" points and an empty pill.
TEST_F(OrvaneSocialScreenModelTest, AllCompletedChoosesTheNewestAndOneEpochShowsNoChips)
{
    auto model = make(list({epoch(1, at(-40h), at(-30h), true, true), epoch(2, at(-20h), at(-10h), true, true)}));
    EXPECT_EQ(model->selectedEpoch()->id, 2);
    EXPECT_TRUE(model->showChips());
    model = make(list({epoch(5, at(-40h), at(-30h), true, true)}));
    EXPECT_EQ(model->selectedEpoch()->id, 5);
    EXPECT_FALSE(model->showChips());
    model = make("[]");
    EXPECT_FALSE(model->hasSelection());
    EXPECT_EQ(model->points(), QStringLiteral("0"));
    EXPECT_EQ(model->pill(), QString());
    EXPECT_TRUE(model->showEmpty());
}

// The epoch's end drives two things at once: the countdown reaches zero and the provider reloads.
// The same answer comes back with its end now in the past, so neither may set a timer again.
TEST_F(OrvaneSocialScreenModelTest, ACountdownEndsAtZeroAndStops)
{
    auto model = make(list({epoch(1, at(-1h), at(59s), true, false)}));
    EXPECT_EQ(model->pill(), QStringLiteral("59s'"));
    clock.advance(1s);
    EXPECT_EQ(model->pill(), QStringLiteral("58s'"));
    clock.advance(58s);
    EXPECT_EQ(model->pill(), QStringLiteral("0s'"));
    // The end reloaded the epochs; nothing runs any more.
    EXPECT_EQ(fake->calls, 2);
    EXPECT_EQ(clock.activeTimers(), 0);
    model = make(list({epoch(1, at(-2h), at(-1h), true, false)}));
    EXPECT_EQ(model->pill(), QStringLiteral("0s'"));
    // This epoch had ended before the model was made although the server still calls it running.
    // The countdown starts at zero and needs no timer.
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(OrvaneSocialScreenModelTest, RoomsShowBySectionWithTheirRoomsNamesAndMoveOnWhenTheyEnd)
{
    known.insert(QStringLiteral("!r2:example.org"), QStringLiteral("Our hall"));
    // Room 1 is running with half an hour left, room 2 is running without an end, room 3 is
    // completed, room 4 has not started and appears nowhere, and room 5 counts as completed
    // because its end passed a minute ago, although its flag says otherwise.
    auto model = make(list({epoch(
        1, at(-5h), at(5h), true, false,
        list({room(1, true, false, at(30min), ",\"title\":\"First\""), room(2, true, false),
              room(3, true, true), room(4, false, false), room(5, true, false, at(-1min))}))}));
    // The title comes from the answer first, then from the name the user knows the room by, and
    // last from the room id. "First", "Our hall" and "!r3:example.org" show the three steps.
    EXPECT_EQ(titles(model->activeRooms()), (QStringList{"First", "Our hall"}));
    EXPECT_EQ(titles(model->completedRooms()), (QStringList{"!r3:example.org", "!r5:example.org"}));
    EXPECT_EQ(model->activeRooms()[1].toMap().value("avatarUrl").toString(), QStringLiteral("https://example.org/thumb"));
    EXPECT_EQ(model->activeRooms()[0].toMap().value("points").toString(), QStringLiteral("10"));
    // The room ends at 12:30 on the day of kStart, so the line shows that same day, without a
    // year.
    EXPECT_EQ(model->activeRooms()[0].toMap().value("dateLine").toString(), QStringLiteral("Until 10 Mar"));

    // The user picks nothing else; the room's end reloads the epochs and the
    // room moves to the completed rooms.
    clock.advance(30min);
    EXPECT_EQ(fake->calls, 2);
    EXPECT_EQ(titles(model->activeRooms()), (QStringList{"Our hall"}));
    // The reload brings the same body, in which room 1 is still not flagged as completed. It moves
    // only because its end is no longer ahead. It stands first because the section keeps the order
    // of the answer.
    EXPECT_EQ(titles(model->completedRooms()), (QStringList{"First", "!r3:example.org", "!r5:example.org"}));
}

// A choice made by the user lasts until the next load ends. The room's end after ten minutes comes
// before the epoch's end after two hours and starts that load, and the selection goes back to the
// running epoch.
TEST_F(OrvaneSocialScreenModelTest, AFinishedReloadChoosesTheRunningEpochAgain)
{
    const QByteArray body = list({epoch(1, at(-40h), at(-30h), true, true),
                                  epoch(2, at(-2h), at(2h), true, false, list({room(1, true, false, at(10min))}))});
    auto model = make(body);
    model->selectEpoch(1);
    EXPECT_EQ(model->selectedEpoch()->id, 1);
    clock.advance(10min);
    EXPECT_EQ(fake->calls, 2);
    EXPECT_EQ(model->selectedEpoch()->id, 2);
}

// While one navigation runs, further taps are dropped, whether on the same room or on another. One
// tap also asks only once for the way home. The flag passed along says whether the user already
// has the room: false for room 1, which "known" lacks, and true for room 2.
TEST_F(OrvaneSocialScreenModelTest, ARoomTappedTwiceOpensOnceAndARoomTheUserLacksIsJoinedById)
{
    known.insert(QStringLiteral("!r2:example.org"), QStringLiteral("Our hall"));
    auto model = make(list({epoch(1, at(-5h), at(5h), true, false, list({room(1, true, false), room(2, true, false)}))}));
    QSignalSpy home(model.get(), &OrvaneSocialScreenModel::goHomeRequested);
    model->openRoom(1);
    model->openRoom(1);
    model->openRoom(2);
    // Fatal on a mismatch, because the first entry is read below.
    ASSERT_EQ(navigations.size(), 1);
    EXPECT_EQ(home.size(), 1);
    EXPECT_EQ(navigations[0], qMakePair(QStringLiteral("!r1:example.org"), false));
    EXPECT_TRUE(model->isNavigating());
    gate->finish();
    settle();
    EXPECT_FALSE(model->isNavigating());
    // A tap works again once the navigation has ended. The gate is already finished, so this
    // second one does not block.
    model->openRoom(2);
    ASSERT_EQ(navigations.size(), 2);
    EXPECT_EQ(navigations[1], qMakePair(QStringLiteral("!r2:example.org"), true));
}

TEST_F(OrvaneSocialScreenModelTest, AFailedLoadShowsTheErrorAndTheRetryLoadsAgain)
{
    auto model = make(R"({"errcode":"M_UNRECOGNIZED"})");
    EXPECT_TRUE(model->hasError());
    // Created after the failed first load, so it counts only the refresh.
    QSignalSpy ended(model.get(), &OrvaneSocialScreenModel::refreshEnded);
    fake->bodies = {list({epoch(1, at(-40h), at(-30h), true, true)})};
    model->refresh();
    settle();
    // The answer was swapped before the refresh, so one good load is enough to clear the error and
    // bring a selection.
    EXPECT_FALSE(model->hasError());
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(model->selectedEpoch()->id, 1);
    // Disposed with the screen: nothing runs on.
    model->dispose();
    EXPECT_EQ(clock.activeTimers(), 0);
    // The model's disposal reaches its provider. Otherwise the provider could go on reloading for
    // a closed screen.
    EXPECT_TRUE(model->provider()->isDisposed());
}

// An independent formatter (Python's Babel, over its own copy of the CLDR)
// writes the same instants with the same patterns; our texts must read alike.
TEST(OrvaneSocialFormatTest, BabelWritesTheSameDatesInEnglishGermanAndRussian)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // Only a missing interpreter skips the test. With Python but without Babel the script fails on
    // its import, and the check of the exit code reports that.
    if (!QFileInfo::exists(python))
        GTEST_SKIP() << "no /usr/bin/python3";
    const QStringList patterns{"d MMM", "d MMM. yy", "dd MMM", "dd MMM yyyy"};
    const QStringList languages{"en", "de", "ru"};
    // Each month appears once, on days 2 to 24, which covers every month name and days of one and
    // two digits. The two instants added below lie a minute before and exactly at the turn of a
    // year, so a time zone applied by mistake would change the day and the year.
    QList<QDateTime> instants;
    for (int month = 1; month <= 12; ++month)
        instants << QDateTime(QDate(2024, month, month * 2), QTime(10, 30), Qt::UTC);
    instants << QDateTime(QDate(1999, 12, 31), QTime(23, 59), Qt::UTC)
             << QDateTime(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC);
    // The script writes one line for each combination, by language, then pattern, then instant.
    // The loops further down must keep this order, because the two lists are compared by position.
    // Patterns and languages each travel as one argument joined with "|", so no entry may contain
    // that character.
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("import sys, datetime\n"
                                    "from babel.dates import format_datetime\n"
                                    "utc = datetime.timezone.utc\n"
                                    "patterns = sys.argv[1].split('|')\n"
                                    "languages = sys.argv[2].split('|')\n"
                                    "for lang in languages:\n"
                                    "    for pattern in patterns:\n"
                                    "        for s in sys.argv[3:]:\n"
                                    "            at = datetime.datetime.fromtimestamp(int(s), utc)\n"
                                    "            print(format_datetime(at, pattern, tzinfo=utc, locale=lang))\n")};
    args << patterns.join(QLatin1Char('|')) << languages.join(QLatin1Char('|'));
    for (const QDateTime &at : instants)
        args << QString::number(at.toSecsSinceEpoch());
    QProcess run;
    run.start(python, args);
    ASSERT_TRUE(run.waitForFinished(30000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // The output ends with a newline, and skipping empty parts drops the empty entry that the
    // split would leave at the end.
    const QStringList theirs = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList ours;
    for (const QString &language : languages) {
        for (const QString &pattern : patterns) {
            for (const QDateTime &at : instants)
                ours << formatQuestDate(at, pattern, language);
        }
    }
    // Three languages, four patterns and fourteen instants make 168 lines on each side. The sizes
    // must agree before the loop reads both lists with one index.
    ASSERT_EQ(theirs.size(), ours.size());
    // The printed index leads back to the case: 56 entries belong to a language and 14 to a
    // pattern. Index 60, for example, is German, the first pattern, and the fifth instant, 10 May.
    for (qsizetype i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << i;
}
