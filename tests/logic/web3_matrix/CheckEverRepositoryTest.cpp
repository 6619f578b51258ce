#include "CheckEverRepository.h"

#include "Await.h"
#include "EverFakeServer.h"
#include "FakeClock.h"
#include "FakeHomeserverSession.h"
#include "InMemorySecureStorage.h"
#include "ObservedTransport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using test::EverFakeResponse;
using test::EverFakeServer;

class CheckEverRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        session.set(server.baseUrl(), QStringLiteral("token"));
        options.typedServerScheme = QStringLiteral("http");
    }

    QString key() const { return QStringLiteral("ever_enabled_127.0.0.1:%1").arg(server.port()); }
    std::unique_ptr<CheckEverRepository> makeRepository()
    {
        return std::make_unique<CheckEverRepository>(session, storage, transport, clock, options);
    }
    bool checkHome() { return test::await(repository->checkHomeServerEverEnabled()); }
    // Waits until the reply in flight has been handled, background work included.
    void waitForReply()
    {
        QSignalSpy done(&transport, &test::ObservedTransport::replyDone);
        ASSERT_TRUE(done.wait(5000));
    }
    void waitForRequest()
    {
        QSignalSpy received(&server.fake(), &test::EverExtensionFake::requestReceived);
        ASSERT_TRUE(received.wait(5000));
    }

    EverFakeServer server;
    test::ObservedTransport transport;
    FakeClock clock;
    test::FakeHomeserverSession session;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    CheckEverRepository::Options options;
    std::unique_ptr<CheckEverRepository> repository = nullptr;
};

TEST_F(CheckEverRepositoryTest, ProbeStatusDecidesAndIsRemembered)
{
    const struct {
        int status;
        bool answer;
        std::optional<QString> stored;
    } cases[] = {
        {200, true, QStringLiteral("true")},
        {404, false, QStringLiteral("false")},
        {500, false, std::nullopt},
        {403, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        storage = std::make_shared<InMemorySecureStorage>();
        repository = makeRepository();
        server.fake().clearScripts();
        server.fake().clearRequestLog();
        server.fake().script("GET", QStringLiteral("_ever/enabled"), EverFakeResponse::json(QJsonObject{}, c.status));

        EXPECT_EQ(checkHome(), c.answer);
        const auto log = server.fake().requestLog();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].path, QStringLiteral("/_ever/enabled"));
        EXPECT_FALSE(log[0].authorization());
        EXPECT_TRUE(log[0].body.isEmpty());
        if (c.stored)
            EXPECT_EQ(storage->entries().value(key()), *c.stored);
        else
            EXPECT_TRUE(storage->entries().isEmpty());

        // A definite answer holds for the process: no second request. An
        // undecided one is asked again.
        EXPECT_EQ(checkHome(), c.answer);
        EXPECT_EQ(server.fake().requestLog().size(), c.stored ? 1 : 2);
    }
}

TEST_F(CheckEverRepositoryTest, StoredYesAnswersAtOnceAndABackground404FlipsIt)
{
    test::await(storage->write(key(), QStringLiteral("true")));
    server.fake().hold("GET", QStringLiteral("_ever/enabled"));
    repository = makeRepository();

    // The probe is held by the server, yet the answer is there.
    QSignalSpy received(&server.fake(), &test::EverExtensionFake::requestReceived);
    EXPECT_TRUE(checkHome());
    if (received.isEmpty()) {
        ASSERT_TRUE(received.wait(5000));
    }
    EXPECT_EQ(server.fake().heldCount(), 1);

    server.fake().releaseHeld(EverFakeResponse::error(404, QStringLiteral("M_UNRECOGNIZED")));
    waitForReply();
    EXPECT_EQ(storage->entries().value(key()), QStringLiteral("false"));
    EXPECT_FALSE(checkHome());
    EXPECT_EQ(server.fake().requestLog().size(), 1);

    // The next run starts from the stored answer.
    repository = makeRepository();
    EXPECT_FALSE(checkHome());
    waitForReply();
}

TEST_F(CheckEverRepositoryTest, UndecidedProbeKeepsTheStoredAnswer)
{
    const struct {
        const char *name;
        QString stored;
        bool answer;
    } cases[] = {
        {"stored false", QStringLiteral("false"), false},
        {"stored true", QStringLiteral("true"), true},
        {"capital letters", QStringLiteral("TRUE"), true},
        {"not the word true", QStringLiteral("yes"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storage = std::make_shared<InMemorySecureStorage>();
        test::await(storage->write(key(), c.stored));
        server.fake().clearScripts();
        server.fake().script("GET", QStringLiteral("_ever/enabled"), EverFakeResponse::error(500));
        repository = makeRepository();

        EXPECT_EQ(checkHome(), c.answer);
        waitForReply();
        EXPECT_EQ(checkHome(), c.answer);
        EXPECT_EQ(storage->entries().value(key()), c.stored); // not rewritten
    }
}

TEST_F(CheckEverRepositoryTest, UnreachableServerStoresNothingAndIsAskedAgain)
{
    session.set(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("token"));
    repository = makeRepository();
    EXPECT_FALSE(checkHome());
    EXPECT_FALSE(checkHome());
    EXPECT_EQ(transport.sent, 2);
    EXPECT_TRUE(storage->entries().isEmpty());
}

TEST_F(CheckEverRepositoryTest, SilentServerTimesOutForTheCallerWhileTheProbeGoesOn)
{
    server.fake().hold("GET", QStringLiteral("_ever/enabled"));
    repository = makeRepository();

    auto check = repository->checkHomeServerEverEnabled();
    waitForRequest();
    clock.advance(options.callerLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(check.isReady());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(test::await(std::move(check)));
    EXPECT_TRUE(storage->entries().isEmpty());

    // A late yes still counts, for this run and the next.
    clock.advance(std::chrono::seconds(3));
    server.fake().releaseHeld(EverFakeResponse::json(QJsonObject{}));
    waitForReply();
    EXPECT_EQ(storage->entries().value(key()), QStringLiteral("true"));
    EXPECT_TRUE(checkHome());
    EXPECT_EQ(transport.sent, 1);
}

TEST_F(CheckEverRepositoryTest, ProbeGivesUpAtTheAnswerLimitAndStoresNothing)
{
    server.fake().hold("GET", QStringLiteral("_ever/enabled"));
    repository = makeRepository();

    auto check = repository->checkHomeServerEverEnabled();
    waitForRequest();
    clock.advance(options.callerLimit);
    EXPECT_FALSE(test::await(std::move(check)));

    // The limit ends the probe on the spot; nothing is left to wait for.
    clock.advance(options.probeLimit);
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_TRUE(storage->entries().isEmpty());

    // Nothing was learnt, so the next check asks again.
    server.fake().clearScripts();
    EXPECT_TRUE(checkHome());
    EXPECT_EQ(transport.sent, 2);
}

TEST_F(CheckEverRepositoryTest, NoHomeserverAnswersNoWithoutARequest)
{
    repository = makeRepository();
    for (const auto &s : {std::optional<matrix::SessionAuthorizer>{},
                          std::optional<matrix::SessionAuthorizer>{matrix::SessionAuthorizer{}}}) {
        session.session = s;
        EXPECT_FALSE(checkHome());
    }
    EXPECT_EQ(transport.sent, 0);
}

TEST_F(CheckEverRepositoryTest, TypedServerIsProbedAtItsHostAndPort)
{
    repository = makeRepository();
    for (const QString &text : {QString(), QStringLiteral("matrix.example.org"), QStringLiteral("not a url at all"),
                                QStringLiteral("https://")})
        EXPECT_FALSE(test::await(repository->checkServerEverEnabled(text))) << text.toStdString();
    EXPECT_EQ(transport.sent, 0);

    const QString typed = QStringLiteral("https://127.0.0.1:%1/some/path?q=1").arg(server.port());
    EXPECT_TRUE(test::await(repository->checkServerEverEnabled(typed)));
    const auto log = server.fake().requestLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].path, QStringLiteral("/_ever/enabled"));
    EXPECT_TRUE(log[0].query.isEmpty());
    EXPECT_EQ(storage->entries().value(key()), QStringLiteral("true"));

    // The same server as a homeserver is already known.
    EXPECT_TRUE(checkHome());
    EXPECT_EQ(transport.sent, 1);
}

TEST_F(CheckEverRepositoryTest, ServersOnOneHostAreTellApartByPort)
{
    EverFakeServer plain;
    ASSERT_TRUE(plain.start());
    plain.fake().setEnabled(false);
    repository = makeRepository();

    EXPECT_TRUE(checkHome());
    session.set(plain.baseUrl(), QStringLiteral("token"));
    EXPECT_FALSE(checkHome());
    EXPECT_EQ(storage->entries().value(key()), QStringLiteral("true"));
    EXPECT_EQ(storage->entries().value(QStringLiteral("ever_enabled_127.0.0.1:%1").arg(plain.port())),
              QStringLiteral("false"));

    EXPECT_EQ(CheckEverRepository::serverKey(QUrl(QStringLiteral("https://matrix.example.org"))),
              QStringLiteral("matrix.example.org"));
    EXPECT_EQ(CheckEverRepository::serverKey(QUrl(QStringLiteral("https://matrix.example.org:443/x"))),
              QStringLiteral("matrix.example.org"));
    EXPECT_EQ(CheckEverRepository::serverKey(QUrl(QStringLiteral("https://matrix.example.org:8448"))),
              QStringLiteral("matrix.example.org:8448"));
}

TEST_F(CheckEverRepositoryTest, SecureStoreFailuresDoNotDecide)
{
    // Unreadable: the probe decides, and its answer holds for this run.
    storage->failAll(true);
    repository = makeRepository();
    EXPECT_TRUE(checkHome());
    EXPECT_TRUE(checkHome());
    EXPECT_EQ(transport.sent, 1);

    // Unwritable after a definite answer: the answer still stands.
    storage = std::make_shared<InMemorySecureStorage>();
    storage->failKey(key());
    server.fake().setEnabled(false);
    repository = makeRepository();
    EXPECT_FALSE(checkHome());
    EXPECT_FALSE(checkHome());
    EXPECT_EQ(transport.sent, 2);
}

// Start-up asks from two places at once: one request answers both, with or
// without an answer stored from an earlier run.
TEST_F(CheckEverRepositoryTest, ConcurrentChecksShareOneProbe)
{
    for (const bool storedBefore : {false, true}) {
        SCOPED_TRACE(storedBefore);
        storage = std::make_shared<InMemorySecureStorage>();
        if (storedBefore)
            test::await(storage->write(key(), QStringLiteral("false")));
        server.fake().clearScripts();
        server.fake().clearRequestLog();
        server.fake().hold("GET", QStringLiteral("_ever/enabled"));
        repository = makeRepository();
        auto first = repository->checkHomeServerEverEnabled();
        auto second = repository->checkHomeServerEverEnabled();
        QSignalSpy received(&server.fake(), &test::EverExtensionFake::requestReceived);
        while (server.fake().heldCount() < 1)
            ASSERT_TRUE(received.wait(5000));
        server.fake().releaseHeld(EverFakeResponse::json(QJsonObject{}));
        waitForReply();
        EXPECT_EQ(test::await(std::move(first)), !storedBefore);
        EXPECT_EQ(test::await(std::move(second)), !storedBefore);
        EXPECT_EQ(storage->entries().value(key()), QStringLiteral("true"));
        EXPECT_EQ(server.fake().requestLog().size(), 1);
    }
}

} // namespace
} // namespace quelt
