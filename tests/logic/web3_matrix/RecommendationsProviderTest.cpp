#include "RecommendationsProvider.h"

#include "Await.h"
#include "QtGTestPrinters.h"
#include "EverFakeServer.h"
#include "FakeClock.h"
#include "FakeHomeserverSession.h"
#include "FakeNftCollectionReader.h"
#include "FakeRecommendationChatList.h"
#include "HttpTransport.h"
#include "NftRoomRepository.h"
#include "RecordingEverErrorHandler.h"
#include "SynapseEverRepository.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using test::EverFakeResponse;
using Row = test::FakeRecommendationChatList::Row;

QString describe(const Recommendation &record)
{
    static const char *const kinds[] = {"dapp", "nft", "token", "room", "ai", "site"};
    const RecommendationFields &f = fieldsOf(record);
    QString text = QString::fromLatin1(kinds[record.index()]) + QLatin1Char(':') + f.id + QLatin1Char('@')
                   + f.roomId.value_or(QStringLiteral("-"));
    if (const auto *nft = std::get_if<RecommendationNftRoom>(&record)) {
        QStringList collections;
        for (const auto &c : nft->collections)
            collections << c.address + QLatin1Char('/') + c.name.value_or(QStringLiteral("-")) + QLatin1Char('/')
                               + c.joinHint.value_or(QStringLiteral("-"));
        text += QLatin1Char('[') + collections.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return text;
}

QString describe(const QList<Recommendation> &records)
{
    QStringList items;
    for (const auto &record : records)
        items << describe(record);
    return items.join(QLatin1Char(','));
}

QByteArray item(const char *id, const char *tag, const char *extra = "")
{
    return QByteArray(R"({"id":")") + id + R"(","title":"T )" + id + R"(","tag":")" + tag + '"' + extra + '}';
}

EverFakeResponse answer(std::initializer_list<QByteArray> items)
{
    QByteArrayList list(items);
    return EverFakeResponse::text('[' + list.join(',') + ']');
}

class RecommendationsProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        session.set(server.baseUrl(), QStringLiteral("syt_token"));
    }

    std::unique_ptr<RecommendationsProvider> make()
    {
        return std::make_unique<RecommendationsProvider>(
            chats, [this] { return nftRooms; }, [this] { return api; });
    }
    // Waits until the provider's load has ended.
    static void settle(RecommendationsProvider &provider)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.isLoadRunning(); }, 5000));
    }
    int requests() const
    {
        int count = 0;
        for (const auto &request : server.fake().requestLog())
            count += request.path.endsWith(QLatin1String("_ever/recommendations"));
        return count;
    }

    mutable test::EverFakeServer server;
    matrix::QtHttpTransport transport;
    FakeClock clock;
    test::FakeHomeserverSession session;
    std::shared_ptr<test::RecordingEverErrorHandler> errors = std::make_shared<test::RecordingEverErrorHandler>();
    std::shared_ptr<ISynapseEverRepository> api = std::make_shared<SynapseEverRepository>(session, transport, clock, errors);
    std::shared_ptr<test::FakeNftCollectionReader> reader = std::make_shared<test::FakeNftCollectionReader>();
    std::shared_ptr<INftRoomRepository> nftRooms = std::make_shared<NftRoomRepository>(reader);
    std::shared_ptr<test::FakeRecommendationChatList> chats = std::make_shared<test::FakeRecommendationChatList>();
};

TEST_F(RecommendationsProviderTest, RecordsFollowTheServersItemsAndFindTheirRooms)
{
    chats->rows = {
        // Not flagged direct, though the bot is in it: never the dApp's room.
        {QStringLiteral("!group-with-bot:x"), false, QStringLiteral("@dapp:x")},
        {QStringLiteral("!room:x"), false, QString()},
        {QStringLiteral("!dm-dapp:x"), true, QStringLiteral("@dapp:x")},
        {QStringLiteral("!dm-dapp-later:x"), true, QStringLiteral("@dapp:x")},
        {QStringLiteral("!dm-ai:x"), true, QStringLiteral("@ai:x")},
        {QStringLiteral("!token:x"), false, QString()},
        {QStringLiteral("https://site.example"), false, QString()},
    };
    server.fake().script("GET", "_ever/recommendations",
                         answer({item("@dapp:x", "dapp"), item("@lonely-dapp:x", "dapp"), item("!room:x", "room"),
                                 item("!missing:x", "room"), item("!token:x", "token-room"),
                                 item("@ai:x", "ai-assistant"), item("@ai2:x", "ai-assistant"),
                                 item("https://site.example", "url"), item("!room:x", "dapp"),
                                 item("!nft:x", "nft-room",
                                      R"(,"collections":[{"nft_address":"0:a","join_hint":"Mint"},{"nft_address":"0:b"}])"),
                                 item("!nft2:x", "nft-room"), item("x", "site")}));
    auto provider = make();
    EXPECT_TRUE(provider->recommendationsLoading());
    test::await(provider->awaitInitRecommendations());
    EXPECT_FALSE(provider->recommendationsLoading());

    EXPECT_EQ(describe(provider->recommendations()),
              QStringLiteral("dapp:@dapp:x@!dm-dapp:x,"
                             "dapp:@lonely-dapp:x@-,"
                             "room:!room:x@!room:x,"
                             "room:!missing:x@-,"
                             "token:!token:x@!token:x,"
                             "ai:@ai:x@!dm-ai:x,"
                             "ai:@ai2:x@-,"
                             "site:https://site.example@-,"
                             "dapp:!room:x@-,"
                             "nft:!nft:x@-[0:a/-/Mint 0:b/-/],"
                             "nft:!nft2:x@-[]"));
    EXPECT_EQ(describe(*provider->getRecommendationById(QStringLiteral("!room:x"))), QStringLiteral("room:!room:x@!room:x"))
        << "the first of two items with one id";
    EXPECT_EQ(describe(*provider->getRecommendationByRoom(QStringLiteral("!dm-ai:x"))), QStringLiteral("ai:@ai:x@!dm-ai:x"));
    EXPECT_FALSE(provider->getRecommendationByRoom(QStringLiteral("!group-with-bot:x")));
    EXPECT_FALSE(provider->getRecommendationById(QStringLiteral("x")));
    ASSERT_EQ(provider->aiAssistants().size(), 2);
    EXPECT_EQ(provider->aiAssistants().at(1).id, QStringLiteral("@ai2:x"));
}

TEST_F(RecommendationsProviderTest, WithoutTheExtensionClientTheFirstLoadEndsAtOnce)
{
    api = nullptr;
    auto provider = make();
    EXPECT_FALSE(provider->recommendationsLoading());
    EXPECT_TRUE(provider->recommendations().isEmpty());
    test::await(provider->awaitInitRecommendations(), std::chrono::milliseconds(100));
    EXPECT_EQ(requests(), 0);
}

TEST_F(RecommendationsProviderTest, AFailedLoadKeepsTheListAndStillEndsTheFirstLoad)
{
    server.fake().script("GET", "_ever/recommendations", EverFakeResponse::error(500), 1);
    auto provider = make();
    test::await(provider->awaitInitRecommendations());
    EXPECT_TRUE(provider->recommendations().isEmpty());

    server.fake().script("GET", "_ever/recommendations", answer({item("!room:x", "room")}));
    test::await(provider->loadRecommendations());
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("room:!room:x@-"));

    for (const auto &broken : {EverFakeResponse::error(502), EverFakeResponse::text("{\"not\":\"a list\"}"),
                               answer({item("!a:x", "room"), R"({"id":"!b:x","tag":"room"})"})}) {
        server.fake().script("GET", "_ever/recommendations", broken, 1);
        QSignalSpy changed(provider.get(), &RecommendationsProvider::changed);
        test::await(provider->loadRecommendations());
        EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("room:!room:x@-"));
        EXPECT_EQ(changed.size(), 1) << "listeners hear that the load ended";
    }
}

TEST_F(RecommendationsProviderTest, ResumesWhileALoadRunsAreDropped)
{
    server.fake().hold("GET", "_ever/recommendations", 1);
    auto provider = make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.fake().heldCount() == 1; }, 5000));
    provider->didChangeAppLifecycleState(AppLifecycleState::resumed);
    provider->didChangeAppLifecycleState(AppLifecycleState::resumed);
    // The application's own notice counts as a resume too.
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    QTest::qWait(50);
    EXPECT_EQ(requests(), 1);

    server.fake().script("GET", "_ever/recommendations", answer({item("!room:x", "room")}));
    server.fake().releaseHeld(answer({}));
    settle(*provider);
    EXPECT_TRUE(provider->recommendations().isEmpty());

    for (auto ignored : {AppLifecycleState::inactive, AppLifecycleState::paused, AppLifecycleState::detached})
        provider->didChangeAppLifecycleState(ignored);
    EXPECT_FALSE(provider->isLoadRunning());
    provider->didChangeAppLifecycleState(AppLifecycleState::resumed);
    settle(*provider);
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("room:!room:x@-"));
}

TEST_F(RecommendationsProviderTest, AChatListChangeLinksRoomsWithoutARequest)
{
    server.fake().script("GET", "_ever/recommendations",
                         answer({item("!room:x", "room"), item("@ai:x", "ai-assistant")}));
    auto provider = make();
    test::await(provider->awaitInitRecommendations());
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("room:!room:x@-,ai:@ai:x@-"));

    QSignalSpy changed(provider.get(), &RecommendationsProvider::changed);
    chats->change({{QStringLiteral("!room:x"), false, QString()}, {QStringLiteral("!dm:x"), true, QStringLiteral("@ai:x")}});
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("room:!room:x@!room:x,ai:@ai:x@!dm:x"));
    EXPECT_EQ(changed.size(), 1);

    chats->change({});
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("room:!room:x@-,ai:@ai:x@-")) << "left rooms unlink";
    EXPECT_EQ(requests(), 1);
}

TEST_F(RecommendationsProviderTest, NftCollectionsAreFilledAndSurviveARebuild)
{
    reader->metadata.insert(QStringLiteral("0:a"), QJsonDocument::fromJson(R"({"name":"Apes"})").object());
    server.fake().script("GET", "_ever/recommendations",
                         answer({item("!nft:x", "nft-room",
                                      R"(,"collections":[{"nft_address":"0:a","join_hint":"Mint"},{"nft_address":"0:b"}])")}));
    auto provider = make();
    test::await(provider->awaitInitRecommendations());
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("nft:!nft:x@-[0:a/Apes/Mint 0:b/-/]"));

    chats->change({{QStringLiteral("!nft:x"), false, QString()}});
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("nft:!nft:x@!nft:x[0:a/Apes/Mint 0:b/-/]"));
    EXPECT_EQ(reader->reads, (QStringList{QStringLiteral("0:a"), QStringLiteral("0:b")}))
        << "the rebuild takes names from the cache without reading the contracts again";
}

TEST_F(RecommendationsProviderTest, MalformedCollectionMetadataEndsTheFillButNotTheLoad)
{
    reader->metadata.insert(QStringLiteral("0:a"), QJsonDocument::fromJson(R"({"name":"Apes"})").object());
    reader->metadata.insert(QStringLiteral("0:bad"), QJsonDocument::fromJson(R"({"name":{"en":"x"}})").object());
    server.fake().script("GET", "_ever/recommendations",
                         answer({item("!1:x", "nft-room", R"(,"collections":[{"nft_address":"0:a"}])"),
                                 item("!2:x", "nft-room", R"(,"collections":[{"nft_address":"0:bad"}])"),
                                 item("!3:x", "nft-room", R"(,"collections":[{"nft_address":"0:a"}])")}));
    auto provider = make();
    test::await(provider->awaitInitRecommendations());
    EXPECT_EQ(describe(provider->recommendations()),
              QStringLiteral("nft:!1:x@-[0:a/Apes/],nft:!2:x@-[0:bad/-/],nft:!3:x@-[0:a/-/]"));
    EXPECT_FALSE(provider->isLoadRunning());
}

TEST_F(RecommendationsProviderTest, AWalletLayerStartedLaterIsUsedAtTheNextResume)
{
    std::shared_ptr<ISynapseEverRepository> started = api;
    api = nullptr;
    server.fake().script("GET", "_ever/recommendations", answer({item("@ai:x", "ai-assistant")}));
    auto provider = make();
    EXPECT_TRUE(provider->recommendations().isEmpty());
    api = started;
    provider->didChangeAppLifecycleState(AppLifecycleState::resumed);
    settle(*provider);
    EXPECT_EQ(describe(provider->recommendations()), QStringLiteral("ai:@ai:x@-"));
}

TEST_F(RecommendationsProviderTest, ADisposedProviderReleasesWaitersAndNotifiesNoOne)
{
    server.fake().hold("GET", "_ever/recommendations", 1);
    auto provider = make();
    bool released = false;
    auto waiter = [](RecommendationsProvider *p, bool *flag) -> QCoro::Task<> {
        co_await p->awaitInitRecommendations();
        *flag = true;
    }(provider.get(), &released);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.fake().heldCount() == 1; }, 5000));
    EXPECT_FALSE(released);

    QSignalSpy changed(provider.get(), &RecommendationsProvider::changed);
    provider->dispose();
    EXPECT_TRUE(QTest::qWaitFor([&] { return released; }, 1000));
    chats->change({{QStringLiteral("!room:x"), false, QString()}});
    provider->didChangeAppLifecycleState(AppLifecycleState::resumed);
    server.fake().releaseHeld(answer({item("!room:x", "room")}));
    settle(*provider);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(requests(), 1);

    // Gone altogether while a load waits: the answer finds nobody.
    server.fake().hold("GET", "_ever/recommendations", 1);
    auto gone = make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.fake().heldCount() == 1; }, 5000));
    gone.reset();
    server.fake().releaseHeld(answer({item("!room:x", "room")}));
    QTest::qWait(50);
}

} // namespace
} // namespace quelt
