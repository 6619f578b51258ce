// The quest service against a loopback quest API: the requests it sends
// (paths below every form of homeserver address, the bearer token, the text
// body), what each answer does to the tasks, and overlapping loads.

#include "OrvaneService.h"

#include "Await.h"
#include "FakeClock.h"
#include "QuestFakeServer.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::orvane;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// Runs the quest service over real loopback sockets and checks both ends: what reaches the
// scripted server and what the service then shows as tasks, flags and printed lines. The fixture's
// make() builds a service that loads only on request, so a test can script or hold the answers
// before the first request goes out. Answers arrive in real time, which is why the tests wait with
// await() or until(). Time limits run on the fake clock and pass only when a test advances it.
// Holding an answer back gives a test control over which of two loads ends first.
const QByteArray kToken = "syt_quest_token";

// One record is enough for a good load. The service still shows five tasks for it, so their number
// does not follow the number of records.
QByteArray passedWallet()
{
    return "{\"quests\":[{\"type\":\"wallet\",\"passed\":true,\"started_at\":1700000000}]}";
}

// The address is spliced in without escaping, so it must hold no quotes or backslashes. It marks
// the answer: a test reads it back from the second task to learn which load was applied.
QByteArray withParticipant(const char *address)
{
    return QByteArray("{\"quests\":[{\"type\":\"wallet\",\"passed\":true,\"started_at\":1},"
                      "{\"type\":\"participant\",\"passed\":false,\"started_at\":2,\"address\":\"") +
           address + "\"}]}";
}

// Processes events until `done` holds or ten seconds pass; the loads answer
// over loopback sockets.
template <typename F>
bool until(F done)
{
    // The deadline uses the real steady clock, because the fake clock stands still while sockets
    // work and would let a stuck test wait for ever.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The service's continuations run from the event loop. Without this call the condition
        // could not come true, however long the loop turned.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A service made here uses the fixture's clock and writes to its list of printed lines. The tests
// keep it in a local variable, so it is gone before these members are destroyed.
class OrvaneServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<OrvaneService> make(const QUrl &homeserver)
    {
        OrvaneService::Options options;
        // With the automatic load left on, a request could go out before the test has scripted its
        // answer, and counts of requests would be off by one.
        options.loadAtStart = false;
        options.print = [this](const QString &line) { printed << line; };
        return std::make_unique<OrvaneService>(matrix::SessionAuthorizer::forCredentials(homeserver, kToken),
                                               transport, clock, options);
    }

    std::shared_ptr<matrix::IHttpTransport> transport = std::make_shared<matrix::QtHttpTransport>();
    // Passed to the service by the tests, so a request's time limit runs out only through
    // advance().
    FakeClock clock;
    QStringList printed;
};

} // namespace

// Each mount gets its own server and service, so the request log starts empty and can be checked
// by index. A trailing slash must not double: "/matrix" and "/matrix/" both lead to
// "/matrix/_venom/quests", and "/" and "" both lead to "/_venom/quests".
TEST_F(OrvaneServiceTest, RequestsGoBelowTheHomeserverWithTheTokenWhateverItsPathLooksLike)
{
    const struct {
        const char *mount;
        const char *questsPath;
    } cases[] = {
        {"/", "/_venom/quests"},
        {"", "/_venom/quests"},
        {"/matrix", "/matrix/_venom/quests"},
        {"/matrix/", "/matrix/_venom/quests"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mount);
        QuestFakeServer server(QString::fromLatin1(c.mount));
        ASSERT_TRUE(server.start());
        server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(passedWallet()));
        server.script("POST", QStringLiteral("_venom/participant_address"), QuestFakeResponse::json("{}"));
        // The address has the port; the mount as the user wrote it.
        const QUrl base = server.baseUrl();
        // QUrl reports -1 when no port is given. Requests would then go to the scheme's default
        // port and miss the loopback server.
        ASSERT_NE(base.port(), -1);
        auto service = make(base);
        await(service->loadQuests());
        EXPECT_EQ(service->tasks().size(), 5);
        await(service->confirmWallet(QStringLiteral("0:abc")));
        // The reload is a further request after the POST. Counting requests alone could stop while
        // its answer is still on the way, so loading must have ended too.
        ASSERT_TRUE(until([&] { return !service->isLoading() && server.requestLog().size() >= 3; }));
        const auto log = server.requestLog();
        // Fatal on a mismatch, because the lines below index into the log.
        ASSERT_EQ(log.size(), 3);
        EXPECT_EQ(log[0].method, "GET");
        EXPECT_EQ(log[0].path, QString::fromLatin1(c.questsPath));
        EXPECT_EQ(log[0].header("authorization").value_or(""), "Bearer " + kToken);
        EXPECT_EQ(log[1].method, "POST");
        // The expected path comes from the list's path by swapping its last part:
        // "/matrix/_venom/quests" becomes "/matrix/_venom/participant_address".
        EXPECT_EQ(log[1].path, QString::fromLatin1(c.questsPath).replace("quests", "participant_address"));
        EXPECT_EQ(log[1].header("authorization").value_or(""), "Bearer " + kToken);
        EXPECT_EQ(log[1].header("content-type").value_or(""), "text/plain; charset=utf-8");
        // Compared byte for byte: the body is compact JSON although the content type calls it
        // plain text.
        EXPECT_EQ(log[1].body, "{\"address\":\"0:abc\"}");
        // The accepted address starts a reload.
        EXPECT_EQ(log[2].path, QString::fromLatin1(c.questsPath));
    }
}

// One good load sets the tasks. Each bad answer after it must leave them equal to that state,
// print exactly one line and set lastLoadFailed().
TEST_F(OrvaneServiceTest, EachAnswerOfTheListEitherReplacesTheTasksOrKeepsThemAndSaysWhy)
{
    QuestFakeServer server;
    ASSERT_TRUE(server.start());
    auto service = make(server.baseUrl());
    EXPECT_TRUE(service->tasks().isEmpty());
    server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(withParticipant("0:first")), 1);
    await(service->loadQuests());
    ASSERT_EQ(service->tasks().size(), 5);
    // A copy taken before the failures, so later changes in the service cannot alter what the
    // cases compare with.
    const QList<OrvaneTask> good = service->tasks();
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_FALSE(service->lastLoadFailed());

    // The body decides the printed text. JSON whose "quests" is no array gives "Invalid quests
    // format: " with what stood there, so an error object without that key prints null. A body
    // that is no JSON, or a record that cannot be read, gives "Quests error: ". The status decides
    // apiMissing: 404 sets it for both body shapes, while 401 and 500 do not.
    const struct {
        const char *name;
        QuestFakeResponse answer;
        const char *printedStart;
        // Only an unknown path means the server has no quests at all.
        bool apiMissing = false;
    } cases[] = {
        {"a JSON error", QuestFakeResponse::error(401, QStringLiteral("M_UNKNOWN_TOKEN")), "Invalid quests format: null"},
        {"an unknown path as Synapse answers it",
         QuestFakeResponse{404, "<html><title>404 - No Such Resource</title></html>", "text/html"}, "Quests error: ",
         true},
        {"an unknown path as the test homeserver answers it", QuestFakeResponse::error(404, QStringLiteral("M_UNRECOGNIZED")),
         "Invalid quests format: null", true},
        {"passed null", QuestFakeResponse::json("{\"quests\":[{\"type\":\"wallet\",\"passed\":null,\"started_at\":1}]}"),
         "Quests error: "},
        {"missing started_at", QuestFakeResponse::json("{\"quests\":[{\"type\":\"wallet\",\"passed\":true}]}"),
         "Quests error: "},
        {"a float started_at",
         QuestFakeResponse::json("{\"quests\":[{\"type\":\"wallet\",\"passed\":true,\"started_at\":1.7e9}]}"),
         "Quests error: "},
        {"an element that is no object", QuestFakeResponse::json("{\"quests\":[1]}"), "Quests error: "},
        {"a list that is no array", QuestFakeResponse::json("{\"quests\":{}}"), "Invalid quests format: {}"},
        {"the server error", QuestFakeResponse{500, "Internal Server Error", "text/plain"}, "Quests error: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        server.script("GET", QStringLiteral("_venom/quests"), c.answer, 1);
        await(service->loadQuests());
        EXPECT_EQ(service->tasks(), good);
        EXPECT_FALSE(service->isLoading());
        ASSERT_EQ(printed.size(), 1);
        EXPECT_TRUE(printed[0].startsWith(QLatin1String(c.printedStart))) << printed[0].toStdString();
        EXPECT_TRUE(service->lastLoadFailed());
        // The cases share one service, so the flag must also fall again: the 404 answers set it,
        // and the later failures with another status must find it false.
        EXPECT_EQ(service->questApiMissing(), c.apiMissing);
    }

    // A huge answer of unknown records is read and changes nothing known.
    QByteArray huge = "{\"quests\":[";
    // Each unknown record ends in a comma, so the wallet record added after the loop closes the
    // array without one. It is the last of 20001 records and still has to be found.
    for (int i = 0; i < 20000; ++i)
        huge += "{\"type\":\"x" + QByteArray::number(i) + "\",\"passed\":true,\"started_at\":1},";
    huge += "{\"type\":\"wallet\",\"passed\":false,\"started_at\":1}]}";
    server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(huge), 1);
    await(service->loadQuests());
    EXPECT_EQ(service->tasks()[0].status, OrvaneTaskStatus::open);
    // The second task had a participant record in the first load. The new list has none, so a good
    // answer replaces the old state and does not merge with it.
    EXPECT_EQ(service->tasks()[1].status, OrvaneTaskStatus::disabled);
}

// Status 400 means a rejected address and has its own exception. Each other status tried here is a
// plain failure, even 201, which is a success code in HTTP but not the expected answer.
TEST_F(OrvaneServiceTest, TheAddressAnswerDecidesBetweenReloadRejectionAndPlainFailure)
{
    QuestFakeServer server;
    ASSERT_TRUE(server.start());
    // The list is scripted although no load is expected. A reload started by mistake would fill
    // the tasks and show up in the checks below.
    server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(passedWallet()));
    auto service = make(server.baseUrl());

    server.script("POST", QStringLiteral("_venom/participant_address"), QuestFakeResponse::json("{}", 400), 1);
    EXPECT_THROW(await(service->confirmWallet(QStringLiteral("bad"))), ConfirmWalletInvalidAddressException);
    for (int status : {403, 404, 500, 201}) {
        SCOPED_TRACE(status);
        server.script("POST", QStringLiteral("_venom/participant_address"),
                      QuestFakeResponse::json("{\"errcode\":\"M_FORBIDDEN\"}", status), 1);
        // The rejected-address type is caught first, so a wrong classification is reported even if
        // the two exception types are related.
        try {
            await(service->confirmWallet(QStringLiteral("0:abc")));
            ADD_FAILURE() << "no failure";
        } catch (const ConfirmWalletInvalidAddressException &) {
            ADD_FAILURE() << "taken for a rejected address";
        } catch (const ConfirmWalletFailedException &) {
        }
    }
    // None of the refusals reloaded.
    for (const auto &request : server.requestLog())
        EXPECT_EQ(request.method, "POST");
    EXPECT_FALSE(service->isLoading());
    EXPECT_TRUE(service->tasks().isEmpty());

    // A server that does not answer: the clock's limit ends the wait.
    server.hold("POST", QStringLiteral("_venom/participant_address"));
    auto pending = service->confirmWallet(QStringLiteral("0:abc"));
    // Time may move only once the request has reached the server. Advanced earlier, the clock
    // might pass before the request's limit is running, and the last await could hang.
    ASSERT_TRUE(until([&] { return server.heldCount() == 1; }));
    clock.advance(36s);
    EXPECT_ANY_THROW(await(std::move(pending)));
}

// Two loads overlap, and the one started first is answered last. The tasks must keep the newer
// answer, and isLoading() must stay true until both loads have ended.
TEST_F(OrvaneServiceTest, ASlowOlderLoadAnsweringLastChangesNothingAndLoadingEndsWithTheLastLoad)
{
    QuestFakeServer server;
    ASSERT_TRUE(server.start());
    auto service = make(server.baseUrl());
    server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(withParticipant("0:newer")));
    // The hold catches one GET and the script answers the other. The older load must therefore
    // reach the server before the newer one starts, which the wait below makes sure of.
    server.hold("GET", QStringLiteral("_venom/quests"), 1);

    auto older = service->loadQuests();
    ASSERT_TRUE(until([&] { return server.heldCount() == 1; }));
    EXPECT_TRUE(service->isLoading());
    await(service->loadQuests());
    ASSERT_EQ(service->tasks().size(), 5);
    EXPECT_EQ(service->tasks()[1].address, QStringLiteral("0:newer"));
    // The older load still runs.
    EXPECT_TRUE(service->isLoading());

    // Created after the newer load, so it counts only what the end of the older one emits.
    QSignalSpy changes(service.get(), &OrvaneService::changed);
    ASSERT_EQ(server.releaseHeld(QuestFakeResponse::json(withParticipant("0:older"))), 1);
    await(std::move(older));
    EXPECT_EQ(service->tasks()[1].address, QStringLiteral("0:newer"));
    EXPECT_FALSE(service->isLoading());
    // The tasks stay the same, but loading has ended, and a listener learns of that through this
    // signal.
    EXPECT_GE(changes.size(), 1);
}

// The first service is disposed during its load, the second is destroyed during one. In both cases
// the task returned by loadQuests() must still finish, because the caller may be waiting for it.
TEST_F(OrvaneServiceTest, ADisposedServiceIgnoresALateAnswer)
{
    QuestFakeServer server;
    ASSERT_TRUE(server.start());
    server.hold("GET", QStringLiteral("_venom/quests"), 1);
    auto service = make(server.baseUrl());
    auto running = service->loadQuests();
    ASSERT_TRUE(until([&] { return server.heldCount() == 1; }));
    service->dispose();
    // Created after dispose(), so a signal sent by the disposal itself would not count against the
    // late answer.
    QSignalSpy changes(service.get(), &OrvaneService::changed);
    server.releaseHeld(QuestFakeResponse::json(passedWallet()));
    await(std::move(running));
    EXPECT_TRUE(service->tasks().isEmpty());
    EXPECT_EQ(changes.size(), 0);
    // Gone before its load ends: nothing is touched.
    server.hold("GET", QStringLiteral("_venom/quests"), 1);
    auto second = make(server.baseUrl());
    auto orphan = second->loadQuests();
    ASSERT_TRUE(until([&] { return server.heldCount() == 1; }));
    // The task is held apart from the service, so it outlives it and resumes with no service left.
    second.reset();
    server.releaseHeld(QuestFakeResponse::json(passedWallet()));
    await(std::move(orphan));
}

// Built by hand, because make() switches the automatic load off. The answer is scripted first,
// since the request belongs to the construction.
TEST_F(OrvaneServiceTest, MakingTheServiceStartsItsFirstLoad)
{
    QuestFakeServer server;
    ASSERT_TRUE(server.start());
    server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(passedWallet()));
    OrvaneService::Options options;
    options.print = [this](const QString &line) { printed << line; };
    OrvaneService service(matrix::SessionAuthorizer::forCredentials(server.baseUrl(), kToken), transport, clock,
                          options);
    // Checked before the event loop runs: the load counts as started as soon as the constructor
    // returns.
    EXPECT_TRUE(service.isLoading());
    EXPECT_TRUE(service.tasks().isEmpty());
    ASSERT_TRUE(until([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.tasks().size(), 5);
}
