#include "KestromLifecycle.h"
#include "SynapseEverBotsRepository.h"
#include "SynapseEverRepository.h"

#include "Await.h"
#include "QtGTestPrinters.h"
#include "EverFakeServer.h"
#include "FakeClock.h"
#include "FakeHomeserverSession.h"
#include "HttpTransport.h"
#include "RecordingEverErrorHandler.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using test::EverFakeResponse;

#define flags R"("twoWay":true,"character":false)"

class BotsRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        session.set(server.baseUrl(), QStringLiteral("syt_token"));
    }
    int botRequests() const
    {
        int count = 0;
        for (const auto &request : const_cast<test::EverFakeServer &>(server).fake().requestLog())
            count += request.path.endsWith(QLatin1String("_ever/bots"));
        return count;
    }
    static QString names(const QHash<QString, SynapseEverBot> &bots)
    {
        QStringList list;
        for (auto it = bots.cbegin(); it != bots.cend(); ++it)
            list << it.key() + QLatin1Char('=') + it->displayName.value_or(QStringLiteral("-"));
        list.sort();
        return list.join(QLatin1Char(','));
    }

    test::EverFakeServer server;
    matrix::QtHttpTransport transport;
    FakeClock clock;
    test::FakeHomeserverSession session;
    std::shared_ptr<test::RecordingEverErrorHandler> errors = std::make_shared<test::RecordingEverErrorHandler>();
    std::shared_ptr<SynapseEverRepository> api = std::make_shared<SynapseEverRepository>(session, transport, clock, errors);
};

TEST_F(BotsRepositoryTest, IndexesBotsByNameTheLaterWinning)
{
    server.fake().script("GET", "_ever/bots",
                         EverFakeResponse::text(R"({"bots":[{"name":"@a:x","displayName":"First",)" flags R"(},)"
                                                R"({"name":"@b:x",)" flags R"(},{"name":"@a:x","displayName":"Second",)" flags R"(}]})"));
    SynapseEverBotsRepository repository([api = api] { return api; }, errors);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repository.bots().isEmpty(); }, 5000));
    EXPECT_EQ(names(repository.bots()), QStringLiteral("@a:x=Second,@b:x=-"));
    EXPECT_EQ(botRequests(), 1) << "one creation, one request";
}

TEST_F(BotsRepositoryTest, WithoutTheWalletLayerNothingIsAskedUntilItStarts)
{
    std::shared_ptr<ISynapseEverRepository> current;
    SynapseEverBotsRepository repository([&current] { return current; }, errors);
    test::await(repository.reload());
    EXPECT_TRUE(repository.bots().isEmpty());
    EXPECT_EQ(botRequests(), 0);

    server.fake().script("GET", "_ever/bots", EverFakeResponse::text(R"({"bots":[{"name":"@late:x",)" flags R"(}]})"));
    current = api;
    test::await(repository.reload());
    EXPECT_EQ(names(repository.bots()), QStringLiteral("@late:x=-"));
}

TEST_F(BotsRepositoryTest, ARepositoryGoneBeforeTheAnswerIsLeftAlone)
{
    server.fake().hold("GET", "_ever/bots");
    {
        SynapseEverBotsRepository repository([api = api] { return api; }, errors);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.fake().heldCount() == 1; }, 5000));
    }
    EXPECT_EQ(server.fake().releaseHeld(EverFakeResponse::text(R"({"bots":[{"name":"@a:x",)" flags R"(}]})")), 1);
    QTest::qWait(50);
}

// ---- the wallet layer's lifecycle ----

// The application announces that it is about to quit, as QCoreApplication::quit() would.
void quit() { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection); }

class CountingKestromHelper final : public IKestromHelper {
public:
    int disposals = 0;
    void dispose() override { ++disposals; }
    void deletePermissionsForAccount(const QString &) override {}
};

TEST(KestromLifecycle, DisposesTheWalletLayerOnceWhenDetached)
{
    auto helper = std::make_shared<CountingKestromHelper>();
    KestromLifecycle lifecycle(helper);
    for (auto state : {AppLifecycleState::resumed, AppLifecycleState::inactive, AppLifecycleState::paused})
        lifecycle.didChangeAppLifecycleState(state);
    EXPECT_EQ(helper->disposals, 0);
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::detached);
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::detached);
    EXPECT_EQ(helper->disposals, 1);
}

TEST(KestromLifecycle, FollowsTheApplicationQuittingUntilTheScopeStopsIt)
{
    auto helper = std::make_shared<CountingKestromHelper>();
    KestromLifecycle observing(helper);
    quit();
    EXPECT_EQ(helper->disposals, 1);

    auto other = std::make_shared<CountingKestromHelper>();
    KestromLifecycle stopped(other);
    stopped.stopObserving();
    quit();
    EXPECT_EQ(other->disposals, 0);
    EXPECT_EQ(helper->disposals, 1);

    // Without a wallet layer, detaching does nothing at all.
    KestromLifecycle without(nullptr);
    without.didChangeAppLifecycleState(AppLifecycleState::detached);
    quit();
}

} // namespace
} // namespace quelt
