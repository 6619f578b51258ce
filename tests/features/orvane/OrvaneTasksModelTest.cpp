// The required-tasks screen's logic and the address and room sheets, over a
// loopback quest API: what a tap on each task does, the five-second reload,
// the room links, and the address form from typing to the server's answer.

#include "OrvaneModalsModel.h"
#include "OrvaneService.h"
#include "OrvaneTasksModel.h"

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

// Runs this thread's event loop until `done` holds, and returns false once ten seconds of real
// time have passed. The condition is checked before any events are processed, so one that already
// holds returns at once. The deadline uses `steady_clock` and not the FakeClock, so a test that
// never moves the fake clock still ends.
template <typename F>
bool until(F done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Replies and queued signals for objects on this thread arrive through its event loop, so
        // without this turn the loop could spin without the state changing. The 50 ms cap brings
        // control back to the condition and the deadline even when events keep coming.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Builds the body of a quest answer by hand, one record per pair of type and passed flag.
// `{{"wallet", true}}` gives
// `{"quests":[{"type":"wallet","passed":true,"started_at":1700000000}]}`, and an empty list gives
// `{"quests":[]}`. The type is pasted in without escaping, so it must hold no quotes or
// backslashes.
QByteArray answerWith(const QList<std::pair<QByteArray, bool>> &records)
{
    QByteArray out = "{\"quests\":[";
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"type\":\"" + records[i].first + "\",\"passed\":" + (records[i].second ? "true" : "false") +
               ",\"started_at\":1700000000}";
    }
    return out + "]}";
}

// Counts logged requests by method alone, whatever their path. A held request counts as soon as it
// is logged, before it has an answer; the reload test relies on that.
int countOf(const QuestFakeServer &server, const QByteArray &method)
{
    int n = 0;
    for (const auto &request : server.requestLog())
        n += request.method == method ? 1 : 0;
    return n;
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own server,
// clock and empty journal.
class OrvaneScreenTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a server
    // to talk to.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    std::shared_ptr<OrvaneService> service()
    {
        OrvaneService::Options options;
        // The tests choose when the first request goes out. The reload test, for one, expects no
        // GET at all before `firstFrame()`.
        options.loadAtStart = false;
        options.print = [](const QString &) {};
        return std::make_shared<OrvaneService>(
            matrix::SessionAuthorizer::forCredentials(server.baseUrl(), "token"),
            std::make_shared<matrix::QtHttpTransport>(), clock, options);
    }

    // The model over `quests`, its signals written down in `journal`.
    std::unique_ptr<OrvaneTasksModel> screen(std::shared_ptr<OrvaneService> quests)
    {
        OrvaneTasksModel::Services services;
        services.service = std::move(quests);
        services.clock = &clock;
        // These four values yield the links the tap test spells out: the second is the server of
        // the talks and stream rooms, and the last two make up
        // `!Reziv:orvane.chat?via=orvane.chat`.
        services.links = OrvaneRoomLinks::make(QStringLiteral("https://app.quelt.chat/#/"), QStringLiteral("quelt.chat"),
                                               QStringLiteral("orvane.chat"), QStringLiteral("Reziv"));
        // The launch callback writes to the same journal as the signals below, so a test can check
        // the order between them, such as "home" before "launch".
        services.launch = [this](QString link) { journal << QStringLiteral("launch ") + link; };
        auto model = std::make_unique<OrvaneTasksModel>(std::move(services));
        // An empty link adds no trailing space, so a sheet without a room is logged as just "modal
        // wallet".
        QObject::connect(model.get(), &OrvaneTasksModel::modalRequested, [this](const QString &kind, const QString &link) {
            journal << (QStringLiteral("modal ") + kind + (link.isEmpty() ? QString() : QLatin1Char(' ') + link));
        });
        QObject::connect(model.get(), &OrvaneTasksModel::replaceRequested,
                         [this](const QString &route) { journal << QStringLiteral("replace ") + route; });
        QObject::connect(model.get(), &OrvaneTasksModel::goHomeRequested, [this] { journal << QStringLiteral("home"); });
        return model;
    }

    // The models hold a pointer to the clock and callbacks that write to the journal. The tests
    // keep their models as locals, which are destroyed before these members.
    QuestFakeServer server;
    FakeClock clock;
    QStringList journal;
};

} // namespace

// Goes through five task types in three statuses, less the wallet's disabled one, so fourteen
// rounds. Each round has its own service and model, and the server reports at most the one task
// under test.
TEST_F(OrvaneScreenTest, ATapDoesWhatTheTasksTypeAndStatusCallFor)
{
    const QString talks = QStringLiteral("https://app.quelt.chat/#/%23talks:quelt.chat");
    const QString stream = QStringLiteral("https://app.quelt.chat/#/%23stream:quelt.chat");
    const QString reziv = QStringLiteral("https://app.quelt.chat/#/!Reziv:orvane.chat?via=orvane.chat");
    // `index` is the task's place on the screen, where room2 comes before room1. The three lists
    // are what the journal must hold after the tap in each status; an empty list means the tap
    // does nothing.
    const struct {
        const char *type;
        int index;
        QStringList disabled, open, completed;
    } cases[] = {
        {"wallet", 0, {}, {"modal wallet"}, {}},
        {"participant", 1, {}, {"modal participant"}, {}},
        {"room2", 2, {}, {"modal room2 " + stream}, {"home", "launch " + stream}},
        {"room1", 3, {}, {"modal room1 " + talks}, {"home", "launch " + talks}},
        {"room3", 4, {}, {"modal room3 " + reziv}, {"home", "launch " + reziv}},
    };
    for (const auto &c : cases) {
        for (const char *status : {"disabled", "open", "completed"}) {
            SCOPED_TRACE(std::string(c.type) + " " + status);
            QList<std::pair<QByteArray, bool>> records;
            if (QByteArray(status) == "disabled") {
                if (QByteArray(c.type) == "wallet")
                    continue; // the wallet step is never disabled
            } else {
                // The status follows from the record: passed gives "completed", not passed gives
                // "open", and no record at all leaves the task "disabled".
                records.append({QByteArray(c.type), QByteArray(status) == "completed"});
            }
            server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(answerWith(records)), 1);
            auto quests = service();
            // The load has to finish before the model's tasks are read, or the statuses would not
            // yet reflect the scripted answer.
            await(quests->loadQuests());
            auto model = screen(quests);
            // Five tasks are expected even though the answer has one record or none. The assert is
            // fatal because the next lines index into the list.
            ASSERT_EQ(model->tasks().size(), 5);
            EXPECT_EQ(model->tasks()[c.index].toMap().value("type").toString(), QLatin1String(c.type));
            EXPECT_EQ(model->tasks()[c.index].toMap().value("status").toString(), QLatin1String(status));
            // The journal is shared by all rounds, so entries from earlier taps must go before
            // this one is compared.
            journal.clear();
            model->tap(c.index);
            const QStringList expected = QByteArray(status) == "disabled" ? c.disabled
                                         : QByteArray(status) == "open"   ? c.open
                                                                          : c.completed;
            EXPECT_EQ(journal, expected);
        }
    }
}

// The sheet reports its result through `walletModalClosed()`. False must leave the journal empty,
// so the single entry at the end can only come from the second call.
TEST_F(OrvaneScreenTest, OnlyATrueFromTheWalletSheetReplacesTheScreenWithTheWallet)
{
    auto model = screen(service());
    model->walletModalClosed(false);
    EXPECT_TRUE(journal.isEmpty());
    model->walletModalClosed(true);
    EXPECT_EQ(journal, QStringList{"replace wallet_screen"});
}

// The requests add up to five: one from `firstFrame()`, three from the ticks that meet a failing
// server, and one that is held. The two ticks during the held load and the fifteen seconds after
// `dispose()` add none.
TEST_F(OrvaneScreenTest, TheReloadRunsEveryFiveSecondsAndSkipsATickWhileALoadRuns)
{
    server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse{500, "down", "text/plain"});
    auto quests = service();
    auto model = screen(quests);
    EXPECT_EQ(countOf(server, "GET"), 0);
    model->firstFrame();
    ASSERT_TRUE(until([&] { return countOf(server, "GET") == 1 && !quests->isLoading(); }));

    // A server that keeps failing is asked at every tick.
    for (int tick = 2; tick <= 4; ++tick) {
        clock.advance(5s);
        // Waiting for the count alone is not enough. The failed load must also have ended, because
        // a tick that finds a load still running is skipped and the next count would never be
        // reached.
        ASSERT_TRUE(until([&] { return countOf(server, "GET") == tick && !quests->isLoading(); }));
    }
    // A load that does not end: the ticks pass it by.
    server.hold("GET", QStringLiteral("_venom/quests"), 1);
    clock.advance(5s);
    ASSERT_TRUE(until([&] { return server.heldCount() == 1; }));
    EXPECT_TRUE(model->loading());
    clock.advance(5s);
    clock.advance(5s);
    // Gives a request wrongly started by the two ticks a chance to show up before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(countOf(server, "GET"), 5);
    server.releaseHeld(QuestFakeResponse::json(answerWith({{"wallet", true}})));
    ASSERT_TRUE(until([&] { return !model->loading(); }));
    EXPECT_EQ(model->tasks().size(), 5);
    // Once disposed no tick loads.
    model->dispose();
    // Fifteen seconds is three reload intervals, so a timer still running would have had ticks
    // due.
    clock.advance(15s);
    QCoreApplication::processEvents();
    EXPECT_EQ(countOf(server, "GET"), 5);
}

TEST_F(OrvaneScreenTest, PullToRefreshEndsWhenItsLoadEnds)
{
    // Holding the answer keeps the load open, so the test can see that `refreshEnded` has not come
    // yet. `firstFrame()` is not called, which leaves `refresh()` as the one that starts the load.
    server.hold("GET", QStringLiteral("_venom/quests"), 1);
    auto model = screen(service());
    QSignalSpy ended(model.get(), &OrvaneTasksModel::refreshEnded);
    model->refresh();
    ASSERT_TRUE(until([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(ended.size(), 0);
    server.releaseHeld(QuestFakeResponse::json(answerWith({})));
    ASSERT_TRUE(until([&] { return ended.size() == 1; }));
}

// The `#` of a room alias becomes `%23`, and in the room id `a b/c` the space becomes `%20` and
// the slash `%2F`, as a raw slash would read as a path separator. The leading `!`, the colons and
// the port stay as they are. A type without a room, such as the wallet, gives an empty link.
TEST(OrvaneRoomLinks, RoomLinksAreWebAppLinksWithTheirTargetsEncoded)
{
    const OrvaneRoomLinks links = OrvaneRoomLinks::make(QStringLiteral("https://app.example.org/#/"),
                                                        QStringLiteral("example.org"),
                                                        QStringLiteral("quests.example.net:8448"),
                                                        QStringLiteral("a b/c"));
    EXPECT_EQ(links.room1, QStringLiteral("https://app.example.org/#/%23talks:example.org"));
    EXPECT_EQ(links.room2, QStringLiteral("https://app.example.org/#/%23stream:example.org"));
    EXPECT_EQ(links.room3, QStringLiteral("https://app.example.org/#/!a%20b%2Fc:quests.example.net:8448"
                                          "?via=quests.example.net:8448"));
    EXPECT_TRUE(links.forType(OrvaneQuestType::wallet).isEmpty());
}

// Keeps the first six characters and the last four. Six characters or fewer stay unchanged, so
// `0:1234` is returned as it is. At seven, `0:12345` becomes `0:1234...2345`: the two ends overlap
// and the result is longer than the input.
TEST(OrvaneAddresses, LongAddressesAreShortenedForTheList)
{
    EXPECT_EQ(shortAddress(QStringLiteral("0:1234567890abcdef")), QStringLiteral("0:1234...cdef"));
    EXPECT_EQ(shortAddress(QStringLiteral("0:1234")), QStringLiteral("0:1234"));
    EXPECT_EQ(shortAddress(QStringLiteral("0:12345")), QStringLiteral("0:1234...2345"));
    EXPECT_EQ(shortAddress(QString()), QString());
}

namespace {

class OrvaneAddressFormTest : public OrvaneScreenTest {
protected:
    // `std::nullopt` stands for a user without a wallet account. The retry text given here is the
    // one the refusal test expects for 403 and 500. Each call puts a new service in `quests`.
    std::unique_ptr<OrvaneConnectWalletModel> form(std::optional<QString> wallet)
    {
        quests = service();
        OrvaneConnectWalletModel::Services services;
        services.service = quests;
        services.walletAddress = std::move(wallet);
        services.retryText = QStringLiteral("Something went wrong. Please try again.");
        return std::make_unique<OrvaneConnectWalletModel>(std::move(services));
    }
    // Returns the body of the first POST in the log, or an empty array if there was none. With
    // several POSTs logged the later ones are not seen, so a test that submits repeatedly must
    // clear the log in between.
    QByteArray sent() const
    {
        for (const auto &request : server.requestLog()) {
            if (request.method == "POST")
                return request.body;
        }
        return {};
    }
    std::shared_ptr<OrvaneService> quests;
};

} // namespace

TEST_F(OrvaneAddressFormTest, WhatTheFormSendsFollowsWhatTheUserDid)
{
    server.script("POST", QStringLiteral("_venom/participant_address"), QuestFakeResponse::json("{}"));
    server.script("GET", QStringLiteral("_venom/quests"), QuestFakeResponse::json(answerWith({})));
    // Each row plays `steps` on a new form and names the address that must be sent. Together the
    // rows show that the last action wins: an edit after a fill sends the typed text, a fill after
    // typing sends the wallet's address, and a clear drops either.
    const struct {
        const char *name;
        std::optional<QString> wallet;
        std::function<void(OrvaneConnectWalletModel &)> steps;
        const char *body; // empty: Confirm stays disabled
    } cases[] = {
        {"blank", QStringLiteral("0:wallet"), [](auto &) {}, ""},
        {"only spaces", QStringLiteral("0:wallet"), [](auto &f) { f.edit(QStringLiteral("   ")); }, ""},
        {"typed, trimmed", std::nullopt, [](auto &f) { f.edit(QStringLiteral("  0:typed \t")); }, "0:typed"},
        {"filled from the wallet", QStringLiteral("0:wallet"), [](auto &f) { f.fillFromWallet(); }, "0:wallet"},
        {"filled without a wallet account", std::nullopt, [](auto &f) { f.fillFromWallet(); }, ""},
        {"an empty wallet address is none", QString(), [](auto &f) { f.fillFromWallet(); }, ""},
        {"filled without an account, then typed", std::nullopt,
         [](auto &f) {
             // A fill without an account leaves the form empty but still usable: the text typed
             // afterwards is trimmed and sent.
             f.fillFromWallet();
             f.edit(QStringLiteral(" 0:mine "));
         },
         "0:mine"},
        {"filled, then edited", QStringLiteral("0:wallet"),
         [](auto &f) {
             f.fillFromWallet();
             f.edit(QStringLiteral("0:other"));
         },
         "0:other"},
        {"filled, cleared", QStringLiteral("0:wallet"),
         [](auto &f) {
             f.fillFromWallet();
             f.clear();
         },
         ""},
        {"filled, cleared, typed", QStringLiteral("0:wallet"),
         [](auto &f) {
             f.fillFromWallet();
             f.clear();
             f.edit(QStringLiteral("0:typed"));
         },
         "0:typed"},
        {"typed, then filled", QStringLiteral("0:wallet"),
         [](auto &f) {
             f.edit(QStringLiteral("0:typed"));
             f.fillFromWallet();
         },
         "0:wallet"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // `sent()` reads the first POST, so without this the row filled from the wallet would
        // still find "0:typed" from the row before it.
        server.clearRequestLog();
        auto model = form(c.wallet);
        QSignalSpy closed(model.get(), &OrvaneConnectWalletModel::closeRequested);
        c.steps(*model);
        const QByteArray expected = c.body;
        EXPECT_EQ(model->isValid(), !expected.isEmpty());
        // Submit is called on invalid forms too, to check that the model itself refuses and does
        // not rely on a disabled button.
        model->submit();
        if (expected.isEmpty()) {
            EXPECT_FALSE(model->isSubmitting());
            // Lets a POST that should not have been started reach the server before the log is
            // checked.
            QCoreApplication::processEvents();
            EXPECT_TRUE(sent().isEmpty());
            continue;
        }
        // The close request marks success here; the refusal test below checks that it does not
        // come when the server says no.
        ASSERT_TRUE(until([&] { return closed.size() == 1; }));
        EXPECT_EQ(sent(), "{\"address\":\"" + expected + "\"}");
    }
}

// The second half covers a fill without a wallet account: it wipes text already typed and leaves
// the form invalid.
TEST_F(OrvaneAddressFormTest, TheFillShowsTheAddressAndTakesTheFocusAway)
{
    auto model = form(QStringLiteral("0:wallet"));
    QSignalSpy focus(model.get(), &OrvaneConnectWalletModel::fieldFocusDropped);
    model->fillFromWallet();
    EXPECT_EQ(model->fieldText(), QStringLiteral("0:wallet"));
    EXPECT_TRUE(model->useWalletAddress());
    EXPECT_EQ(focus.size(), 1);
    auto without = form(std::nullopt);
    without->edit(QStringLiteral("something"));
    without->fillFromWallet();
    EXPECT_EQ(without->fieldText(), QString());
    EXPECT_FALSE(without->isValid());
}

// Status 400 has its own text about the address, while 403 and 500 show the retry text handed in
// by `form()`. After each refusal the sheet stays open with the typed address kept and valid, so
// the user can submit again.
TEST_F(OrvaneAddressFormTest, TheServersRefusalsShowTheirTextsAndLetTheUserTryAgain)
{
    const struct {
        int status;
        const char *error;
    } cases[] = {
        {400, "Something went wrong. Please check that the address you provided is correct."},
        {403, "Something went wrong. Please try again."},
        {500, "Something went wrong. Please try again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        server.script("POST", QStringLiteral("_venom/participant_address"), QuestFakeResponse::json("{}", c.status), 1);
        auto model = form(std::nullopt);
        QSignalSpy closed(model.get(), &OrvaneConnectWalletModel::closeRequested);
        model->edit(QStringLiteral("0:bad"));
        model->submit();
        // The flag must be set as soon as `submit()` returns, before any events run. Otherwise the
        // wait below could pass at once, without an answer from the server.
        EXPECT_TRUE(model->isSubmitting());
        ASSERT_TRUE(until([&] { return !model->isSubmitting(); }));
        EXPECT_EQ(model->error(), QString::fromUtf8(c.error));
        EXPECT_EQ(model->fieldText(), QStringLiteral("0:bad"));
        EXPECT_TRUE(model->isValid());
        EXPECT_EQ(closed.size(), 0);
    }
}

TEST_F(OrvaneAddressFormTest, ADoubleTapSubmitsOnce)
{
    // With the answer held, the second submit and the later edit both fall while the first POST is
    // still under way.
    server.hold("POST", QStringLiteral("_venom/participant_address"), 1);
    auto model = form(std::nullopt);
    model->edit(QStringLiteral("0:addr"));
    model->submit();
    model->submit();
    // While it is sent the field takes no edits.
    model->edit(QStringLiteral("0:changed"));
    ASSERT_TRUE(until([&] { return server.heldCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(countOf(server, "POST"), 1);
    EXPECT_EQ(model->fieldText(), QStringLiteral("0:addr"));
    server.releaseHeld(QuestFakeResponse::json("{}"));
    ASSERT_TRUE(until([&] { return !model->isSubmitting(); }));
    // Counted again after the answer, to show that the second tap was dropped and not kept back
    // until the first had ended.
    EXPECT_EQ(countOf(server, "POST"), 1);
}

// Needs no server or event loop, since the signal and the callback run directly inside `submit()`.
// Home must come before the launch. The model stays busy after the first submit, so the second
// adds nothing to the journal.
TEST(OrvaneJoinRoom, TheJoinButtonGoesHomeAndOpensTheRoomOnce)
{
    // Declared before the model, whose callbacks hold a reference to it, so that it is destroyed
    // after the model.
    QStringList journal;
    OrvaneJoinRoomModel model([&journal](QString link) { journal << "launch " + link; });
    QObject::connect(&model, &OrvaneJoinRoomModel::goHomeRequested, [&journal] { journal << "home"; });
    model.setLink(QStringLiteral("https://app.quelt.chat/#/%23talks:quelt.chat"));
    model.submit();
    model.submit();
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(journal, (QStringList{"home", "launch https://app.quelt.chat/#/%23talks:quelt.chat"}));
}
