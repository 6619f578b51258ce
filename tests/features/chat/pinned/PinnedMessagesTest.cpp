// The pinned strip's logic: reading the pinned events (parallel, filled in
// order, the newest ids win, failures read again later), its pages, the
// count indicator, taps, and the awaited writes over the room's current
// list.

#include "Await.h"
#include "PinnedEventsReader.h"
#include "PinnedMessages.h"
#include "PinnedMessagesModel.h"

#include <QCoroTimer>
#include <QHash>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace quelt;
using namespace quelt::chat;
using namespace std::chrono_literals;
using quelt::test::await;

namespace {

const QString kRoom = QStringLiteral("!pins:hs");

matrix::MatrixEvent message(const QString &id, const QString &body, qint64 ts = 1'700'000'000'000,
                            const QJsonObject &extra = {})
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    const QJsonObject json{{"type", "m.room.message"}, {"event_id", id},  {"sender", "@bob:hs"},
                           {"origin_server_ts", ts},   {"content", content}};
    return *matrix::MatrixEvent::fromJson(json, kRoom, matrix::MatrixEvent::Shape::Room, nullptr);
}

// A room whose events answer after a delay each; unknown ids are not found,
// ids in `failing` fail as a lost connection would.
class FakeRoom final : public IPinnedRoom {
public:
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString, QString eventId) override
    {
        asked << eventId;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        co_await QCoro::sleepFor(delays.value(eventId, delay));
        --inFlight;
        if (failing.contains(eventId))
            throw std::runtime_error("no connection");
        if (!events.contains(eventId))
            co_return std::nullopt;
        co_return events.value(eventId);
    }
    QCoro::Task<QStringList> currentPinned(QString) override
    {
        if (readFails)
            throw std::runtime_error("no connection");
        co_return server;
    }
    QCoro::Task<> writePinned(QString, QStringList ids) override
    {
        if (writeFails)
            throw std::runtime_error("forbidden");
        writes << ids;
        server = ids;
        co_return;
    }
    QCoro::Task<std::optional<QString>> thumbnail(matrix::MatrixEvent event) override
    {
        thumbnailsAsked << event.eventId;
        co_await QCoro::sleepFor(5ms);
        if (!thumbnails.contains(event.eventId))
            co_return std::nullopt;
        co_return thumbnails.value(event.eventId);
    }
    QString memberName(const QString &, const QString &userId) const override { return names.value(userId); }
    QHash<QString, QString> names;
    QHash<QString, QString> thumbnails;
    QStringList thumbnailsAsked;
    QHash<QString, matrix::MatrixEvent> events;
    QHash<QString, std::chrono::milliseconds> delays;
    std::chrono::milliseconds delay = 5ms;
    QStringList failing;
    QStringList asked;
    int inFlight = 0;
    int maxInFlight = 0;
    QStringList server;
    QList<QStringList> writes;
    bool readFails = false;
    bool writeFails = false;
};

QStringList idsOf(const QList<matrix::MatrixEvent> &events)
{
    QStringList ids;
    for (const auto &event : events)
        ids << event.eventId;
    return ids;
}

struct Fixture {
    Fixture()
    {
        for (const char *id : {"$A", "$C", "$X", "$Y"})
            room->events.insert(QString::fromLatin1(id), message(QString::fromLatin1(id), QStringLiteral("body")));
    }
    bool readDone(PinnedEventsReader &reader)
    {
        return QTest::qWaitFor([&] { return !reader.isReading(); }, 5000);
    }
    std::shared_ptr<FakeRoom> room = std::make_shared<FakeRoom>();
};

TEST(PinnedEvents, ThePagesRunFromTheNewestPinWithUnreadableIdsLast)
{
    Fixture f;
    PinnedEventsReader reader(f.room, kRoom);
    reader.setPinned({"$A", "$B", "$C"});
    ASSERT_TRUE(f.readDone(reader));
    EXPECT_EQ(idsOf(reader.events()), (QStringList{"$C", "$A"}));
    EXPECT_EQ(reader.unavailableIds(), QStringList{"$B"});
    // One read asked for every event at once (a few ids).
    EXPECT_EQ(f.room->maxInFlight, 3);
}

TEST(PinnedEvents, AnyNumberOfPinnedIdsIsReadAFewAtATimeInOrder)
{
    Fixture f;
    f.room->delay = 1ms;
    QStringList stored;
    for (int i = 0; i < 300; ++i)
        stored << (i % 50 == 0 ? QStringLiteral("$A") : QStringLiteral("not an id %1 \u0000 <b>").arg(i));
    PinnedEventsReader reader(f.room, kRoom);
    reader.setPinned(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.isReading(); }, 20000));
    EXPECT_LE(f.room->maxInFlight, int(PinnedEventsReader::kParallelFetches));
    EXPECT_EQ(reader.events().size(), 6);
    EXPECT_EQ(reader.unavailableIds().size(), 294);
    // Newest first: the last stored id leads the unavailable ones.
    EXPECT_EQ(reader.unavailableIds().first(), stored.last());
}

TEST(PinnedEvents, IdsChangedDuringAReadAreReadInstead)
{
    Fixture f;
    PinnedEventsReader reader(f.room, kRoom);
    QSignalSpy updated(&reader, &PinnedEventsReader::updated);
    f.room->delay = 50ms;
    reader.setPinned({"$A", "$C"});
    QTest::qWait(10);
    ASSERT_TRUE(reader.isReading());
    reader.setPinned({"$X", "$Y"});
    ASSERT_TRUE(f.readDone(reader));
    EXPECT_EQ(idsOf(reader.events()), (QStringList{"$Y", "$X"}));
    // Only the read of the newest ids filled the lists.
    EXPECT_EQ(updated.size(), 1);
}

TEST(PinnedEvents, AFailedReadKeepsWhatWasShownAndTheNextChangeReadsAgain)
{
    Fixture f;
    PinnedEventsReader reader(f.room, kRoom);
    reader.setPinned({"$A"});
    ASSERT_TRUE(f.readDone(reader));
    f.room->failing = {"$C"};
    reader.setPinned({"$A", "$C"});
    ASSERT_TRUE(f.readDone(reader));
    EXPECT_TRUE(reader.hasFailed());
    EXPECT_EQ(idsOf(reader.events()), QStringList{"$A"});
    // The same ids again: read, since the last read did not finish.
    f.room->failing.clear();
    reader.setPinned({"$A", "$C"});
    ASSERT_TRUE(f.readDone(reader));
    EXPECT_FALSE(reader.hasFailed());
    EXPECT_EQ(idsOf(reader.events()), (QStringList{"$C", "$A"}));
}

TEST(PinnedEvents, AReaderDestroyedMidReadStopsQuietly)
{
    Fixture f;
    f.room->delay = 30ms;
    auto reader = std::make_unique<PinnedEventsReader>(f.room, kRoom);
    reader->setPinned({"$A", "$C"});
    reader.reset();
    QTest::qWait(80);
    EXPECT_EQ(f.room->inFlight, 0);
}

TEST(PinnedEvents, TheCountIndicatorKeepsTheCurrentBarInView)
{
    EXPECT_EQ(PinCountIndicator::barHeight(1), 32);
    EXPECT_EQ(PinCountIndicator::barHeight(2), 15);
    EXPECT_EQ(PinCountIndicator::barHeight(3), 9);
    EXPECT_EQ(PinCountIndicator::barHeight(40), 9);
    // Six pins: 6*9 + 5*2 = 64 pixels of column in a 44-pixel strip.
    const double expected[] = {6, 6, -2.5, -13.5, 44 - 6 - 64, 44 - 6 - 64};
    for (int c = 0; c < 6; ++c)
        EXPECT_DOUBLE_EQ(PinCountIndicator::columnBottom(6, c), expected[c]) << "c = " << c;
    for (int n = 1; n <= 3; ++n)
        for (int c = 0; c < n; ++c)
            EXPECT_DOUBLE_EQ(PinCountIndicator::columnBottom(n, c), 6) << n << " pins, c = " << c;
    // Bar c always spans 19.5 to 28.5 pixels above the bottom while sliding.
    for (int c = 2; c < 8; ++c)
        EXPECT_DOUBLE_EQ(PinCountIndicator::columnBottom(10, c) + c * 11, 19.5) << c;
}

TEST(PinnedEvents, TapsCycleThroughTheReadablePages)
{
    int current = 0;
    QList<int> seen{current};
    for (int tap = 0; tap < 3; ++tap) {
        current = nextPinnedPage(current, 3, current);
        seen << current;
    }
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 0}));
    // One readable page: the page stays; an unreadable page does nothing.
    EXPECT_EQ(nextPinnedPage(0, 1, 0), 0);
    EXPECT_EQ(nextPinnedPage(1, 1, 0), 0);
}

TEST(PinnedEvents, PageKinds)
{
    const struct {
        QJsonObject extra;
        QString body;
        PinnedPageKind kind;
    } cases[] = {
        {{}, "plain words", PinnedPageKind::text},
        {{}, "see https://example.org/a", PinnedPageKind::link},
        {{{"url", "mxc://hs/p"}, {"info", QJsonObject{{"mimetype", "IMAGE/PNG"}}}}, "p.png", PinnedPageKind::image},
        {{{"url", "mxc://hs/d"}, {"info", QJsonObject{{"mimetype", "application/pdf"}}}}, "d.pdf", PinnedPageKind::file},
        {{{"file", QJsonObject{{"url", "mxc://hs/e"}, {"mimetype", "image/jpeg"}}}}, "e.jpg", PinnedPageKind::image},
        {{{"url", 42}}, "not a url", PinnedPageKind::text},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pinnedPageKind(message("$e", c.body, 1, c.extra)), c.kind) << c.body.toStdString();
}

TEST(PinnedEvents, UnpinningRemovesOnlyTheMessagesEntry)
{
    const QStringList stored{"$A", "$B", "$C", "$X"};
    EXPECT_EQ(withoutPinOf(stored, message("$B", "b")), (QStringList{"$A", "$C", "$X"}));
    // An edit of B is pinned under B.
    const auto edit = message("$B2", "* b", 1,
                              {{"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", "$B"}}}});
    EXPECT_EQ(withoutPinOf(stored, edit), (QStringList{"$A", "$C", "$X"}));
    EXPECT_EQ(withoutPinOf(stored, message("$Z", "z")), stored);
}

TEST(PinnedEvents, DateRowsStandBetweenNeighboursOnDifferentDays)
{
    const qint64 may5 = QDateTime(QDate(2026, 5, 5), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 may3 = QDateTime(QDate(2026, 5, 3), QTime(12, 0)).toMSecsSinceEpoch();
    EXPECT_TRUE(pinnedItemsOnDifferentDays(may3, may5));
    EXPECT_FALSE(pinnedItemsOnDifferentDays(may3, may3 + 3600'000));

    // P (5 May) pinned first, Q (3 May) later: Q lowest, a "May 3" row above it.
    Fixture f;
    f.room->events.insert("$P", message("$P", "p", may5));
    f.room->events.insert("$Q", message("$Q", "q", may3));
    PinnedMessagesModel model;
    model.setRoom(f.room, kRoom);
    model.setPinnedIds({"$P", "$Q"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.count() == 2; }, 5000));
    QLocale::setDefault(QLocale(QLocale::English));
    EXPECT_EQ(model.dateAbove(0), QStringLiteral("May 3"));
    EXPECT_EQ(model.dateAbove(1), QString());
}

TEST(PinnedMessagesModel, PagesActionAndTaps)
{
    Fixture f;
    f.room->names.insert("@nobody:hs", "Nobody");
    PinnedMessagesModel model;
    model.setRoom(f.room, kRoom);
    EXPECT_EQ(model.action(), "none");
    model.setPinnedIds({"$A", "$B", "$C"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.count() == 3; }, 5000));
    const auto page = [&](int i) { return model.pages().at(i).toMap(); };
    EXPECT_EQ(page(0).value("eventId"), "$C");
    EXPECT_EQ(page(1).value("eventId"), "$A");
    EXPECT_TRUE(page(2).value("unavailable").toBool());
    EXPECT_EQ(page(2).value("number"), 3);
    // A sender without a name in the room shows by id.
    EXPECT_EQ(page(0).value("senderName"), "@bob:hs");
    // Two or more pins: the list, whatever the user may do.
    EXPECT_EQ(model.action(), "list");

    QSignalSpy jumps(&model, &PinnedMessagesModel::goToEvent);
    model.tap(0);
    model.tap(1);
    model.tap(2); // unreadable: nothing
    ASSERT_EQ(jumps.size(), 2);
    EXPECT_EQ(jumps.at(0).at(0).toString(), "$C");
    EXPECT_EQ(jumps.at(1).at(0).toString(), "$A");
    EXPECT_EQ(model.currentIndex(), 0);

    model.setPinnedIds({"$A"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.count() == 1; }, 5000));
    EXPECT_EQ(model.action(), "none");
    model.setCanModify(true);
    EXPECT_EQ(model.action(), "unpin");
}

TEST(PinnedMessagesModel, UnpinningWritesTheServersCurrentListAndReportsFailures)
{
    Fixture f;
    f.room->events.insert("$B", message("$B", "b"));
    PinnedMessagesModel model;
    model.setRoom(f.room, kRoom);
    model.setCanModify(true);
    model.setPinnedIds({"$A", "$B", "$C"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.count() == 3; }, 5000));
    QSignalSpy unpinned(&model, &PinnedMessagesModel::unpinned);
    QSignalSpy failed(&model, &PinnedMessagesModel::unpinFailed);

    // Someone pinned X meanwhile: it stays.
    f.room->server = {"$A", "$B", "$C", "$X"};
    model.unpin("$B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 5000));
    ASSERT_EQ(f.room->writes.size(), 1);
    EXPECT_EQ(f.room->writes.last(), (QStringList{"$A", "$C", "$X"}));
    EXPECT_EQ(unpinned.size(), 1);

    f.room->writeFails = true;
    model.unpin("$C");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 5000));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(unpinned.size(), 1);

    // The single unpin leaves a list that grew meanwhile.
    f.room->writeFails = false;
    model.setPinnedIds({"$A"});
    f.room->server = {"$A", "$C"};
    model.unpinSingle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 5000));
    EXPECT_EQ(f.room->writes.size(), 1);
    f.room->server = {"$A"};
    model.unpinSingle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 5000));
    EXPECT_EQ(f.room->writes.last(), QStringList());

    model.unpinAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 5000));
    EXPECT_EQ(f.room->writes.size(), 3);
}

TEST(PinnedMessagesModel, ImagePagesGetTheirThumbnailOnceFetchedAndFailuresKeepTheGlyph)
{
    Fixture f;
    f.room->names.insert("@bob:hs", "Bob");
    const QJsonObject image{{"url", "mxc://hs/p"}, {"info", QJsonObject{{"mimetype", "image/png"}}}};
    f.room->events.insert("$P", message("$P", "p.png", 1, image));
    f.room->events.insert("$Q", message("$Q", "q.png", 1, image));
    f.room->thumbnails.insert("$P", "/tmp/thumb-p.png");
    PinnedMessagesModel model;
    model.setRoom(f.room, kRoom);
    model.setPinnedIds({"$P", "$Q", "$A"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.count() == 3; }, 5000));
    const auto thumbnailOf = [&](const QString &id) {
        for (const auto &page : model.pages())
            if (page.toMap().value("eventId") == id)
                return page.toMap().value("thumbnail").toString();
        return QString("missing");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumbnailOf("$P").isEmpty(); }, 5000));
    EXPECT_EQ(thumbnailOf("$P"), QUrl::fromLocalFile("/tmp/thumb-p.png").toString());
    EXPECT_EQ(thumbnailOf("$Q"), QString());
    EXPECT_EQ(thumbnailOf("$A"), QString());
    EXPECT_EQ(model.pages().first().toMap().value("senderName"), "Bob");
    // Text pages ask for nothing; each image is asked for once, and a new
    // read of the pins keeps the thumbnail at hand.
    EXPECT_EQ(f.room->thumbnailsAsked.size(), 2);
    model.setPinnedIds({"$P", "$A"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.count() == 2; }, 5000));
    EXPECT_EQ(thumbnailOf("$P"), QUrl::fromLocalFile("/tmp/thumb-p.png").toString());
    EXPECT_EQ(f.room->thumbnailsAsked.size(), 2);
}

} // namespace
