// The pages of a GIF tab against the loopback GIF service: which requests
// go out for trending images, stickers, searches and further pages, how
// typing during a request is folded into one follow-up, where paging stops,
// and what failures leave behind.
#include "FakeGifService.h"
#include "GifGridModel.h"
#include "GifProvider.h"
#include "LogCapture.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt::chat;
using quelt::test::FakeGifService;

namespace {

// Each test gets a service and a network manager of its own. A test lets answers come at once,
// holds them back with held and release(), or replaces them through script; afterwards it compares
// what service.requests recorded with what the provider shows.
class GifProviderTest : public ::testing::Test {
protected:
    std::unique_ptr<GifProvider> make(const QString &key = QStringLiteral("test-key"))
    {
        // The settings point the client at the loopback service. Each call builds a new client on
        // the shared network manager, so a test can make several providers that hold separate
        // results and paging state.
        GifServiceSettings settings;
        settings.baseUrl = QUrl(service.baseUrl());
        settings.apiKey = key;
        return std::make_unique<GifProvider>(std::make_shared<GifSearchClient>(network, settings));
    }
    // Waits until the provider has nothing loading.
    static bool settle(GifProvider &provider)
    {
        // The condition is checked before any waiting, so a search that starts no request passes
        // at once. After ten seconds the wait gives up and returns false, which is why callers
        // wrap it in ASSERT_TRUE.
        return QTest::qWaitFor([&provider] { return !provider.loading(); }, 10000);
    }
    bool requestsReach(int count)
    {
        // Asking for at least count requests lets a surplus one through here; tests that care
        // compare the exact number later, after a short quiet wait.
        return QTest::qWaitFor([this, count] { return service.requests.size() >= count; }, 10000);
    }
    QStringList ids(const GifProvider &provider) const
    {
        QStringList out;
        for (const GifResult &result : provider.results())
            out << result.id;
        return out;
    }

    // Members are destroyed in reverse order, so the fixture lets go of the network manager before
    // the service goes. Providers are locals of the test bodies and end before both.
    FakeGifService service;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
};

TEST_F(GifProviderTest, TrendingStickersAndSearchesAskExactly)
{
    auto provider = make();
    // An empty text asks for trending images, which is the "featured" endpoint in the table below.
    provider->search(QString());
    ASSERT_TRUE(settle(*provider));
    provider->setCategory(GifCategory::sticker);
    provider->search(QString());
    ASSERT_TRUE(settle(*provider));
    provider->search(QStringLiteral("cat"));
    ASSERT_TRUE(settle(*provider));
    // The further page repeats the sticker search and differs from it only by pos, as the last two
    // rows of the table show.
    provider->fetchNext();
    ASSERT_TRUE(settle(*provider));

    // Three searches and one fetchNext() make four requests, so changing the category adds none of
    // its own. The loop below indexes by this number, hence the ASSERT.
    ASSERT_EQ(service.requests.size(), 4);
    // A null q or pos means that the parameter must be missing altogether, not merely empty.
    struct Expect {
        const char *endpoint;
        const char *mediaFilter;
        bool sticker;
        const char *q;
        const char *pos;
    };
    const Expect expected[] = {
        {"featured", "tinygif,gif", false, nullptr, nullptr},
        {"featured", "tinygif_transparent,gif_transparent", true, nullptr, nullptr},
        {"search", "tinygif_transparent,gif_transparent", true, "cat", nullptr},
        {"search", "tinygif_transparent,gif_transparent", true, "cat", "50"},
    };
    for (int i = 0; i < 4; ++i) {
        const auto &request = service.requests[i];
        const Expect &e = expected[i];
        EXPECT_EQ(request.endpoint, QString::fromLatin1(e.endpoint)) << i;
        EXPECT_EQ(request.value("media_filter"), QString::fromLatin1(e.mediaFilter)) << i;
        EXPECT_EQ(request.value("searchfilter"), e.sticker ? QStringLiteral("sticker") : QString()) << i;
        // An empty value compares equal to a missing one in the line above, so only has() shows
        // that image requests leave searchfilter out.
        EXPECT_EQ(request.has("searchfilter"), e.sticker) << i;
        EXPECT_EQ(request.has("q"), e.q != nullptr) << i;
        // ar_range goes with a search text: trending requests must not carry it.
        EXPECT_EQ(request.has("ar_range"), e.q != nullptr) << i;
        if (e.q) {
            EXPECT_EQ(request.value("q"), QString::fromLatin1(e.q)) << i;
        }
        EXPECT_EQ(request.has("pos"), e.pos != nullptr) << i;
        if (e.pos) {
            EXPECT_EQ(request.value("pos"), QString::fromLatin1(e.pos)) << i;
        }
        EXPECT_EQ(request.value("key"), QStringLiteral("test-key")) << i;
        EXPECT_EQ(request.value("limit"), QStringLiteral("50")) << i;
        EXPECT_EQ(request.value("contentfilter"), QStringLiteral("off")) << i;
    }
    // The second page came after the first fifty.
    ASSERT_EQ(provider->results().size(), 100);
    EXPECT_EQ(provider->results()[49].id, QStringLiteral("cat-49"));
    EXPECT_EQ(provider->results()[50].id, QStringLiteral("cat-50"));
}

TEST_F(GifProviderTest, TypingDuringARequestLeadsToOneFollowUpWithTheLastText)
{
    auto provider = make();
    // Holding starts before the search; otherwise the first answer could arrive before the other
    // texts are typed, and they would no longer fall into a running request.
    service.held = true;
    provider->search(QStringLiteral("c"));
    // The request has to be at the service before typing goes on, so that "c" is surely the text
    // in flight.
    ASSERT_TRUE(requestsReach(1));
    for (const char *text : {"ca", "cat", "cats"})
        provider->search(QString::fromLatin1(text));
    // Cleared before release(), so that the follow-up is answered without a second release and
    // settle() can finish.
    service.held = false;
    service.release();
    // Waiting for the second request first keeps settle() from passing before the follow-up is
    // out.
    ASSERT_TRUE(requestsReach(2));
    ASSERT_TRUE(settle(*provider));
    // Gives a surplus third request time to show up. The two expected are "c" and "cats"; "ca" and
    // "cat" are never asked for.
    QTest::qWait(50);
    ASSERT_EQ(service.requests.size(), 2);
    EXPECT_EQ(service.requests[1].value("q"), QStringLiteral("cats"));
    EXPECT_EQ(provider->query(), QStringLiteral("cats"));
    EXPECT_EQ(provider->results().first().id, QStringLiteral("cats-0"));
}

TEST_F(GifProviderTest, TypingAndRestoringTheTextLeadsToNoFollowUp)
{
    auto provider = make();
    service.held = true;
    provider->search(QStringLiteral("dog"));
    ASSERT_TRUE(requestsReach(1));
    provider->search(QStringLiteral("dogs"));
    // What counts is the last text against the one in flight: "dog" was asked, "dogs" came and
    // went, and "dog" is wanted again, so the held answer already fits.
    provider->search(QStringLiteral("dog"));
    service.held = false;
    service.release();
    // No second request is expected, so the test waits only for the held answer and then watches a
    // short while for a stray one.
    ASSERT_TRUE(settle(*provider));
    QTest::qWait(50);
    EXPECT_EQ(service.requests.size(), 1);
    EXPECT_EQ(provider->results().size(), 50);
}

TEST_F(GifProviderTest, SwitchingTheCategoryDuringARequestSearchesAgain)
{
    auto provider = make();
    service.held = true;
    provider->search(QStringLiteral("cat"));
    ASSERT_TRUE(requestsReach(1));
    // The tab switched to stickers with the same text.
    provider->setCategory(GifCategory::sticker);
    // The text equals the one in flight, so only the changed category can bring about the second
    // request.
    provider->search(QStringLiteral("cat"));
    service.held = false;
    service.release();
    ASSERT_TRUE(requestsReach(2));
    ASSERT_TRUE(settle(*provider));
    EXPECT_EQ(service.requests[1].value("q"), QStringLiteral("cat"));
    EXPECT_EQ(service.requests[1].value("searchfilter"), QStringLiteral("sticker"));
}

TEST_F(GifProviderTest, SpacesOnlyShowNothingAndStopPaging)
{
    auto provider = make();
    provider->search(QString());
    ASSERT_TRUE(settle(*provider));
    ASSERT_EQ(provider->results().size(), 50);
    // Spaces are not the same as an empty text: the empty text above asked for trending images,
    // while spaces clear the list without asking anything.
    provider->search(QStringLiteral("   "));
    ASSERT_TRUE(settle(*provider));
    EXPECT_TRUE(provider->results().isEmpty());
    EXPECT_FALSE(provider->hasMore());
    provider->fetchNext();
    QTest::qWait(50);
    // The one request is the trending one from the start; neither the spaces nor fetchNext() added
    // to it.
    EXPECT_EQ(service.requests.size(), 1);
}

TEST_F(GifProviderTest, PagingStopsAtTheEndOfTheResults)
{
    struct Case {
        const char *name;
        // The answer to the second page.
        std::function<FakeGifService::Answer(const FakeGifService::Request &)> second;
    };
    const QStringList formats{QStringLiteral("tinygif"), QStringLiteral("gif")};
    // Each answer must end paging by itself. The empty page still names "99" as next, and the last
    // case hands back "50", the position just asked for, which would otherwise fetch the same page
    // over and over.
    const Case cases[] = {
        {"an empty page", [](const auto &) { return FakeGifService::Answer{200, R"({"results":[],"next":"99"})"}; }},
        {"no next position",
         [formats](const auto &) { return FakeGifService::Answer{200, FakeGifService::page("x", 50, 10, formats, "")}; }},
        {"the same position again",
         [formats](const auto &) { return FakeGifService::Answer{200, FakeGifService::page("x", 50, 10, formats, "50")}; }},
    };
    for (const Case &c : cases) {
        // The count starts afresh for each case, so the 2 expected below is the first page and the
        // second one.
        service.requests.clear();
        service.script = [&c, formats](const FakeGifService::Request &request) {
            // Only further pages carry pos, so its absence marks the first page, which is full and
            // names "50" as the next position.
            if (!request.has("pos"))
                return FakeGifService::Answer{200, FakeGifService::page("first", 0, 50, formats, "50")};
            return c.second(request);
        };
        auto provider = make();
        provider->search(QString());
        ASSERT_TRUE(settle(*provider)) << c.name;
        // Shows that paging was still open after the first page, so it is the second answer that
        // closes it.
        EXPECT_TRUE(provider->hasMore()) << c.name;
        provider->fetchNext();
        ASSERT_TRUE(settle(*provider)) << c.name;
        EXPECT_FALSE(provider->hasMore()) << c.name;
        // The grid keeps asking near its end: nothing more goes out.
        for (int i = 0; i < 3; ++i)
            provider->fetchNext();
        QTest::qWait(30);
        EXPECT_EQ(service.requests.size(), 2) << c.name;
    }
}

TEST_F(GifProviderTest, FailuresKeepWhatWasShown)
{
    auto provider = make();
    provider->search(QStringLiteral("cat"));
    ASSERT_TRUE(settle(*provider));
    ASSERT_EQ(provider->results().size(), 50);

    struct Case {
        const char *name;
        FakeGifService::Answer answer;
    };
    // Three kinds of failure: an error status with a JSON body, a success status whose body is no
    // JSON, and an error status with no body at all.
    for (const Case &c : {Case{"service error", {500, R"({"error":{"code":500,"message":"down"}})"}},
                          Case{"not json", {200, "<html>"}}, Case{"rate limited", {429, ""}}}) {
        // The case is copied into the lambda because script stays set on the service after the
        // loop, when the list of cases is gone.
        service.script = [c](const auto &) { return c.answer; };
        provider->search(QStringLiteral("dog"));
        ASSERT_TRUE(settle(*provider)) << c.name;
        // A failed new search leaves the previous query's results.
        EXPECT_EQ(provider->results().size(), 50) << c.name;
        // The count alone proves little, since a full page for "dog" would hold fifty too; the id
        // tells whose results these are.
        EXPECT_EQ(provider->results().first().id, QStringLiteral("cat-0")) << c.name;
        EXPECT_TRUE(provider->hasMore()) << c.name;
    }
}

TEST_F(GifProviderTest, TheKeyNeverReachesTheLog)
{
    // Created before the provider, so that messages are captured from its first step on.
    quelt::test::LogCapture log;
    auto provider = make(QStringLiteral("SeCrEtKeY123"));
    struct Case {
        const char *name;
        FakeGifService::Answer answer;
    };
    // A service that quotes the request back in its error.
    for (const Case &c : {Case{"error member", {400, R"({"error":{"message":"key SeCrEtKeY123 is not valid"}})"}},
                          Case{"error text", {403, R"({"error":"SeCrEtKeY123"})"}}}) {
        service.script = [c](const auto &) { return c.answer; };
        provider->search(QStringLiteral("cat"));
        ASSERT_TRUE(settle(*provider)) << c.name;
        // The empty text sends the second request to the trending endpoint, so both endpoints meet
        // the quoted key.
        provider->search(QString());
        ASSERT_TRUE(settle(*provider)) << c.name;
    }
    // A connection that fails: the error text of the network layer names
    // the address, which holds the key.
    GifServiceSettings unreachable;
    // A loopback port where no listener is expected, so the failure comes from the connection and
    // not from an answer.
    unreachable.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:1/v2/"));
    unreachable.apiKey = QStringLiteral("SeCrEtKeY123");
    GifProvider offline(std::make_shared<GifSearchClient>(network, unreachable));
    offline.search(QStringLiteral("cat"));
    ASSERT_TRUE(settle(offline));

    const QStringList texts = log.texts();
    // With an empty log the loop below would pass without checking anything, so the failures must
    // have left some message.
    EXPECT_FALSE(texts.isEmpty());
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains(QLatin1String("SeCrEtKeY123"))) << text.toStdString();
}

TEST_F(GifProviderTest, WithoutAKeyNothingIsAskedAndTheGridIsEmpty)
{
    auto provider = make(QString());
    // Neither trending nor search may go out without a key, and both must still come to rest
    // instead of staying in loading.
    provider->search(QString());
    ASSERT_TRUE(settle(*provider));
    provider->search(QStringLiteral("cat"));
    ASSERT_TRUE(settle(*provider));
    QTest::qWait(30);
    EXPECT_TRUE(service.requests.isEmpty());
    EXPECT_TRUE(provider->results().isEmpty());
    EXPECT_FALSE(provider->hasMore());
}

TEST_F(GifProviderTest, TheGridAddsAFurtherPageAndLaysOutANewSearchAgain)
{
    auto provider = make();
    GifGridModel grid;
    grid.setWidth(450);
    grid.setProvider(provider.get());
    // The spies are attached after setProvider(), so the changes made while setting up are not
    // counted.
    QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&grid, &QAbstractItemModel::modelReset);

    provider->search(QString());
    ASSERT_TRUE(settle(*provider));
    ASSERT_EQ(grid.rowCount(), 50);
    const QRectF tenth = grid.tileRect(10);
    EXPECT_EQ(grid.columns(), 4);
    const QModelIndex first = grid.index(0);
    EXPECT_EQ(grid.data(first, GifGridModel::TileUrlRole).toUrl().toString(),
              QStringLiteral("https://media.example/tinygif/featured-0.gif"));
    EXPECT_EQ(grid.data(first, GifGridModel::PreviewUrlRole).toUrl().toString(),
              QStringLiteral("https://media.example/gif/featured-0.gif"));
    EXPECT_EQ(grid.data(first, GifGridModel::TitleRole).toString(), QStringLiteral("featured 0"));

    // The second page is added below; the tiles shown keep their places.
    const auto resetsBefore = reset.count();
    provider->fetchNext();
    ASSERT_TRUE(settle(*provider));
    EXPECT_EQ(grid.rowCount(), 100);
    EXPECT_EQ(reset.count(), resetsBefore);
    ASSERT_FALSE(inserted.isEmpty());
    // The arguments of rowsInserted are parent, first and last, so rows 50 to 99 are the second
    // page.
    EXPECT_EQ(inserted.last().at(1).toInt(), 50);
    EXPECT_EQ(inserted.last().at(2).toInt(), 99);
    EXPECT_EQ(grid.tileRect(10), tenth);

    // Stickers: a new list with the transparent formats.
    provider->setCategory(GifCategory::sticker);
    provider->search(QString());
    ASSERT_TRUE(settle(*provider));
    EXPECT_GT(reset.count(), resetsBefore);
    EXPECT_EQ(grid.rowCount(), 50);
    EXPECT_EQ(grid.data(grid.index(0), GifGridModel::PreviewUrlRole).toUrl().toString(),
              QStringLiteral("https://media.example/gif_transparent/featured-0.gif"));
}

TEST_F(GifProviderTest, ADisposedProviderIgnoresLateAnswers)
{
    auto provider = make();
    QSignalSpy changed(provider.get(), &GifProvider::changed);
    service.held = true;
    provider->search(QStringLiteral("cat"));
    ASSERT_TRUE(requestsReach(1));
    // Taken once the request is out, so signals sent while starting the search are not mistaken
    // for a reaction to the late answer.
    const auto before = changed.count();
    provider->dispose();
    service.release();
    QTest::qWait(100);
    EXPECT_EQ(changed.count(), before);
    EXPECT_TRUE(provider->results().isEmpty());
    // Ending the provider while an answer is on its way is safe too.
    auto second = make();
    service.held = true;
    second->search(QStringLiteral("dog"));
    // The count goes on from the first provider's request, so the second provider's is number two.
    ASSERT_TRUE(requestsReach(2));
    // The provider is destroyed with its request still open. Nothing is left to compare
    // afterwards: the test passes if handling the answer during the wait does not touch the
    // destroyed object.
    second.reset();
    service.release();
    QTest::qWait(100);
}

} // namespace
