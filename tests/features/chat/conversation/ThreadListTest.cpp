// The room's thread list over a fake server: pages of roots until a page
// without a paging token, filter changes ignored while a page loads, "My
// discussions" keeping threads whose oldest event is ours, the root's newest
// edit by its own sender shown, and server order kept while later roots are
// ready first.
#include "MatrixEvent.h"
#include "QmlTestHelper.h"
#include "ThreadListModel.h"
#include "ClientTimelineTypes.h"

#include <QCoroTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::chat;
using namespace std::chrono_literals;
using matrix::MatrixEvent;
using quelt::test::QmlTestHelper;

namespace {

// Runs a ThreadListModel against an in-memory source whose maps a test fills before start(). The
// source answers page requests by token and relation requests by root id, each with an optional
// delay, so a test chooses which answer arrives first. Loading may still be running when start(),
// loadNext(), reload() or applyFilter() returns, so the tests wait with settled() before they
// compare the items. The requested tokens are recorded too, which shows when the model asked for
// nothing.
const QString kMe = QStringLiteral("@me:hs");
const QString kRoom = QStringLiteral("!room:hs");

MatrixEvent message(const QString &id, const QString &sender, qint64 ts, QJsonObject content)
{
    MatrixEvent event;
    event.eventId = id;
    event.sender = sender;
    event.roomId = kRoom;
    event.type = QStringLiteral("m.room.message");
    event.originServerTs = ts;
    event.content = content;
    return event;
}

MatrixEvent text(const QString &id, const QString &sender, const QString &body, qint64 ts = 1000)
{
    return message(id, sender, ts, {{"msgtype", "m.text"}, {"body", body}});
}

// The two bodies differ on purpose: the outer one carries the "* " fallback and m.new_content the
// bare text. A test that expects "third words" therefore fails if the outer body is shown.
MatrixEvent edit(const QString &id, const QString &sender, const QString &of, const QString &body, qint64 ts)
{
    return message(id, sender, ts,
                   {{"msgtype", "m.text"},
                    {"body", "* " + body},
                    {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", body}}},
                    {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", of}}}});
}

// Pages of roots by token; per root its thread's events (oldest first) and
// edits; each answer after the root's own delay.
class FakeThreads final : public IThreadListSource {
public:
    struct Page {
        QList<MatrixEvent> roots;
        std::optional<QString> next;
    };
    // A token without an entry gives a default Page, with no roots and no next token, which reads
    // as an empty last page.
    QHash<QString, Page> pages; // by "from" ("" for the first)
    QHash<QString, QList<MatrixEvent>> thread;
    QHash<QString, QList<MatrixEvent>> edits;
    // Applies to both kinds of relation request for that root, edits and thread events alike. A
    // root without an entry gets 0 and is answered without suspending.
    QHash<QString, int> delayMs;
    QStringList pageRequests;
    int pageDelayMs = 0;

    QString ownUserId() const override { return kMe; }
    QCoro::Task<matrix::ThreadRoots> threads(QString roomId, int limit, QString from) override
    {
        EXPECT_EQ(roomId, kRoom);
        EXPECT_EQ(limit, 50);
        // Recorded before the delay, so a request still in flight is already counted.
        pageRequests << from;
        if (pageDelayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(pageDelayMs));
        const Page page = pages.value(from);
        co_return matrix::ThreadRoots{page.roots, page.next};
    }
    // The id and query are taken by value because the coroutine may suspend and reads them after
    // it resumes.
    QCoro::Task<matrix::RelationsChunk> relations(QString, QString eventId, matrix::RelationsQuery query) override
    {
        if (const int delay = delayMs.value(eventId); delay > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        matrix::RelationsChunk out;
        // Edits come back whole, in the order the test stored them; direction and limit are
        // ignored here.
        if (query.relType == QLatin1String("m.replace")) {
            out.chunk = edits.value(eventId);
        } else {
            // Works on a copy, so reversing it leaves the stored oldest-first order alone. The
            // reversal has to come before the cut: for $r1, $r2 and a limit of 1, Backward yields
            // $r2 and the other direction $r1.
            QList<MatrixEvent> events = thread.value(eventId);
            if (query.dir == matrix::Direction::Backward)
                std::reverse(events.begin(), events.end());
            out.chunk = events.mid(0, query.limit);
        }
        co_return out;
    }
};

QStringList ids(const ThreadListModel &model)
{
    QStringList out;
    for (const auto &thread : model.items())
        out << thread.root->eventId;
    return out;
}

// False if the model is still loading after five seconds. A model that isn't loading passes at
// once, so this also works after a call that starts no request.
bool settled(ThreadListModel &model)
{
    return QmlTestHelper::waitFor([&] { return !model.isLoading(); }, 5s);
}

} // namespace

TEST(ThreadList, PagesUntilAPageWithoutATokenThenAsksNoMore)
{
    auto source = std::make_shared<FakeThreads>();
    source->pages[""] = {{text("$a", "@x:hs", "a"), text("$b", "@x:hs", "b")}, QStringLiteral("t1")};
    source->pages["t1"] = {{text("$c", "@x:hs", "c")}, std::nullopt};
    ThreadListModel model;
    model.start(source, nullptr, kRoom);
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(ids(model), (QStringList{"$a", "$b"}));
    EXPECT_FALSE(model.allLoaded());
    model.loadNext();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(ids(model), (QStringList{"$a", "$b", "$c"}));
    EXPECT_TRUE(model.allLoaded());
    // The last page had no token, so this call must add no third entry to pageRequests.
    model.loadNext();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(source->pageRequests, (QStringList{"", "t1"}));
    // A reload starts from the first page again.
    model.reload();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(source->pageRequests, (QStringList{"", "t1", ""}));
    // $c is gone again: a reload replaces the list with the first page instead of adding to it.
    EXPECT_EQ(ids(model), (QStringList{"$a", "$b"}));
}

TEST(ThreadList, AFilterChangeWhileLoadingIsIgnoredAndMyDiscussionsKeepsThreadsWeStarted)
{
    auto source = std::make_shared<FakeThreads>();
    // Ours by its oldest thread event, not by its root.
    source->pages[""] = {{text("$theirsRoot", kMe, "root by me"), text("$mine", "@x:hs", "root by x")},
                         std::nullopt};
    // The roots' senders are the opposite of the expected result: $theirsRoot is by us but its
    // oldest event $r1 is not, while $mine is by someone else but starts with our $r3. Filtering
    // by root sender would keep the wrong thread.
    source->thread["$theirsRoot"] = {text("$r1", "@x:hs", "x first"), text("$r2", kMe, "me later")};
    source->thread["$mine"] = {text("$r3", kMe, "me first")};
    // Keeps the first page in flight long enough for applyFilter() to arrive during the load.
    source->pageDelayMs = 50;
    ThreadListModel model;
    model.start(source, nullptr, kRoom);
    ASSERT_TRUE(model.isLoading());
    model.applyFilter(QStringLiteral("selfStarted"));
    EXPECT_EQ(model.filter(), QStringLiteral("all"));
    ASSERT_TRUE(settled(model));
    // One request shows that the ignored filter neither restarted the load nor was queued for
    // later.
    EXPECT_EQ(source->pageRequests.size(), 1);
    EXPECT_EQ(ids(model), (QStringList{"$theirsRoot", "$mine"}));

    model.applyFilter(QStringLiteral("selfStarted"));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(ids(model), QStringList{"$mine"});
    // The thread count comes with each thread.
    EXPECT_EQ(model.items().at(0).count, 1);

    // The oldest event now belongs to someone else, so the reload must ask for the relations again
    // and drop the thread, with the filter still set.
    source->thread["$mine"] = {text("$r3", "@x:hs", "x first")};
    model.reload();
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(model.items().isEmpty());
    EXPECT_EQ(model.filter(), QStringLiteral("selfStarted"));
}

TEST(ThreadList, AnEditedRootShowsItsNewestEditByItsSender)
{
    const MatrixEvent root = text("$root", "@x:hs", "first words", 1000);
    // The newest edit of all, at 4000, is by another sender, so the one at 3000 has to win. Taking
    // the last edit without comparing senders would show "not theirs".
    const QList<MatrixEvent> edits{edit("$e1", "@x:hs", "$root", "second words", 2000),
                                   edit("$e3", "@x:hs", "$root", "third words", 3000),
                                   edit("$e4", "@mallory:hs", "$root", "not theirs", 4000)};
    const MatrixEvent shown = ThreadListModel::displayEvent(root, edits);
    EXPECT_EQ(shown.content.value("body").toString(), QStringLiteral("third words"));
    // The root's identity stays: its id opens the thread.
    EXPECT_EQ(shown.eventId, QStringLiteral("$root"));
    EXPECT_EQ(ThreadListModel::displayEvent(root, {}).content.value("body").toString(), QStringLiteral("first words"));
    // With only the foreign edit left, the root's own text stays.
    EXPECT_EQ(ThreadListModel::displayEvent(root, {edits.at(2)}).content.value("body").toString(),
              QStringLiteral("first words"));
}

TEST(ThreadList, LaterRootsReadyFirstStillShowInServerOrder)
{
    auto source = std::make_shared<FakeThreads>();
    FakeThreads::Page page;
    // Delays fall from 41 ms for $t0 (5 + 12 * 3) to 8 ms for $t11 (5 + 1 * 3), so answers to
    // requests made together arrive in reverse order.
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("$t%1").arg(i);
        page.roots << text(id, "@x:hs", id);
        // The first roots answer last.
        source->delayMs[id] = 5 + (12 - i) * 3;
    }
    source->pages[""] = page;
    ThreadListModel model;
    QList<QStringList> seen;
    // Connected before start() so that the earliest partial lists are captured as well.
    QObject::connect(&model, &ThreadListModel::changed, [&] { seen << ids(model); });
    model.start(source, nullptr, kRoom);
    ASSERT_TRUE(settled(model));
    ASSERT_EQ(model.items().size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(model.items().at(i).root->eventId, QStringLiteral("$t%1").arg(i));
    // Every step showed a prefix of the server's order.
    for (const QStringList &step : seen)
        for (int i = 0; i < step.size(); ++i)
            EXPECT_EQ(step.at(i), QStringLiteral("$t%1").arg(i));
}
