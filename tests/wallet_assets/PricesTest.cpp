// Token prices: the two price APIs as a loopback server sees them, what is
// stored, and when polling asks (a fake clock drives the 60-second queue and
// a hand-driven lifecycle plays the window going to the background).
#include "WalletAssetsFixture.h"

#include <CurrenciesService.h>

#include <HttpTransport.h>
#include <WalletHttpClients.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quelt::kestrom::test {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;

// Real HTTP requests go to a loopback server while time comes from a fake clock. A test publishes
// a network, accounts and perhaps a lifecycle state, then either awaits refresh() directly or
// calls init() and moves the clock, and finally looks at server.seen and the stored prices.
class PricesTest : public ::testing::Test {
protected:
    PricesTest()
    {
        // The handler reads reply when a request is answered, so assigning reply between two
        // refreshes is enough to change the next answer. settleRequests() replaces this handler
        // for the rest of a test, after which reply no longer has any effect.
        server.answer = [this](const LoopbackHttp::Seen &) { return json(reply); };
    }

    // Lets the queue's zero-length waits and the loopback answers run until
    // `done` holds (or a generous real-time limit passes).
    void settle(const std::function<bool()> &done)
    {
        // Each turn first releases the waits already due on the fake clock, then gives the sockets
        // up to 10 ms of event processing. The condition is tested after a turn, so at least one
        // always runs. Reaching the 5-second limit does not fail by itself; the expectation that
        // follows has to.
        QElapsedTimer waited;
        waited.start();
        do {
            clock.advance(0ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (!done() && waited.elapsed() < 5000);
    }
    // A few turns of the fake clock's zero-length waits and of the event
    // loop: enough for a request the queue starts to reach the server.
    void settle()
    {
        // Used where the expected outcome is that nothing happens. There is no condition to wait
        // for then, so a fixed number of turns gives an unwanted request the chance to show up.
        for (int turn = 0; turn < 30; ++turn) {
            clock.advance(0ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // Until the server has answered `count` requests and the last answer is
    // saved: each answer prices the native coin at the number of requests.
    void settleRequests(std::size_t count)
    {
        // The request being answered is already in server.seen, so the first answer carries price
        // 1, the second price 2, and so on. Seeing price n in the store thus proves that the nth
        // request was sent, answered, parsed and saved. The lambda captures only this, not count,
        // because it stays installed after the function returns.
        server.answer = [this](const LoopbackHttp::Seen &) {
            return json(QByteArray(R"({"currencies": [{"address": ")") + rawAddress('e').toRaw().toUtf8()
                        + R"(", "price": ")" + QByteArray::number(qulonglong(server.seen.size())) + R"("}]})");
        };
        settle([&] {
            // Equality is deliberate: if one request too many were answered, the price would move
            // past count and the wait would run to its limit.
            return service().priceOf(QStringLiteral("mainnet"), rawAddress('e')) == FixedDecimal(MinorUnits(count), 0);
        });
    }

    // Built on first use, so a test can publish networks, accounts and lifecycle states before the
    // service exists. Later calls return the same instance.
    CurrenciesService &service()
    {
        if (!m_service)
            m_service = std::make_unique<CurrenciesService>(CurrenciesService::Dependencies{
                transports, accounts, stored.store, lifecycle, defaultStrategy, tonStrategy, clock});
        return *m_service;
    }
    QString priceApi() const { return server.base() + QStringLiteral("/prices"); }

    LoopbackHttp server{{QStringLiteral("/prices"), QStringLiteral("/rates")}};
    // Until a test assigns its own, answers name no currency.
    QByteArray reply = R"({"currencies": []})";
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC)};
    // The chain is built bottom up: transport, client, then the two strategies that share the
    // client.
    matrix::QtHttpTransport transport;
    WalletHttpClient http{transport};
    DefaultCurrenciesFetchStrategy defaultStrategy{http};
    TonCurrenciesFetchStrategy tonStrategy{http};
    Subject<SharedStrategy> transports;
    FakeAccounts accounts;
    ManualAppLifecycleService lifecycle;
    StoreInFolder stored;
    // Declared last so that it is destroyed first, while the subjects, stores and strategies
    // handed to it are still alive.
    std::unique_ptr<CurrenciesService> m_service;
};

TEST_F(PricesTest, DefaultApiAsksForEveryShownAccountsTokensAndTheNativeCoinLast)
{
    const Address r1 = rawAddress('1'), r2 = rawAddress('2'), r3 = rawAddress('3');
    const Address native = rawAddress('e');
    transports.add(network({.priceApi = priceApi(), .nativeTokenAddress = native}));
    // r1 belongs to two shown accounts, r3 only to a hidden one and to one in another group. What
    // remains is r1, r2, r1, followed by the native coin.
    accounts.publish({account('a', QStringLiteral("mainnet"), {r1, r2}),
                      account('b', QStringLiteral("mainnet"), {r3}, /*hidden*/ true),
                      account('c', QStringLiteral("mainnet"), {r1}),
                      account('d', QStringLiteral("venom_mainnet"), {r3})});
    reply = QByteArray(R"({"currencies": [{"address": ")") + r1.toRaw().toUtf8()
            + R"(", "price": "1.5"}, {"address": ")" + native.toRaw().toUtf8() + R"(", "price": "0.25"}]})";
    await(service().refresh());

    ASSERT_EQ(server.seen.size(), 1u);
    const auto &request = server.seen.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/prices")) << "no path added to the base";
    EXPECT_EQ(request.contentType, "application/json");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("currencyAddresses")).toArray(),
              (QJsonArray{r1.toRaw(), r2.toRaw(), r1.toRaw(), native.toRaw()}))
        << "hidden accounts and other groups left out, duplicates kept, the native coin last";
    // The limit equals the length of the address list, with the duplicate and the native coin
    // counted: 3 + 1 = 4.
    EXPECT_EQ(body.value(QStringLiteral("limit")).toInt(), 4);
    // The fallback of -1 tells a missing offset apart from a real 0.
    EXPECT_EQ(body.value(QStringLiteral("offset")).toInt(-1), 0);
    EXPECT_EQ(service().currencies(QStringLiteral("mainnet")),
              (QList<CustomCurrency>{{r1, QStringLiteral("1.5"), QStringLiteral("ever"), QStringLiteral("mainnet")},
                                     {native, QStringLiteral("0.25"), QStringLiteral("ever"), QStringLiteral("mainnet")}}));
    EXPECT_EQ(service().priceOf(QStringLiteral("mainnet"), native), FixedDecimal(25, 2));
    // Both streams are taken after the save and already hold a value. The second one is there to
    // show that saves for "mainnet" do not leak into another group.
    auto stream = service().currenciesStream(QStringLiteral("mainnet"));
    auto other = service().currenciesStream(QStringLiteral("venom_mainnet"));
    EXPECT_EQ(stream->value().size(), 2);
    EXPECT_TRUE(other->value().isEmpty());

    // A later answer that names only r2 keeps r1's price.
    reply = QByteArray(R"({"currencies": [{"address": ")") + r2.toRaw().toUtf8() + R"(", "price": "3"}]})";
    // Answers are merged by address: the two stored entries plus r2 make three, and r1 keeps its
    // 1.5 although this answer leaves it out.
    await(service().refresh());
    EXPECT_EQ(service().priceOf(QStringLiteral("mainnet"), r1), FixedDecimal(15, 1));
    EXPECT_EQ(service().priceOf(QStringLiteral("mainnet"), r2), FixedDecimal(3, 0));
    EXPECT_EQ(stream->value(), service().currencies(QStringLiteral("mainnet"))) << "re-emitted on every save";
    EXPECT_EQ(stream->value().size(), 3);
    EXPECT_TRUE(other->value().isEmpty());

    // An account without tokens still asks for the native coin alone.
    accounts.publish({account('f', QStringLiteral("mainnet"), {})});
    await(service().refresh());
    const QJsonObject alone = QJsonDocument::fromJson(server.seen.back().body).object();
    EXPECT_EQ(alone.value(QStringLiteral("currencyAddresses")).toArray(), QJsonArray{native.toRaw()});
    EXPECT_EQ(alone.value(QStringLiteral("limit")).toInt(), 1);
}

// The rates API knows the native coin by the ticker TON, whereas prices are stored by address. The
// test follows that translation both ways: TON goes out in the query, and its rate is saved under
// the network's native token address.
TEST_F(PricesTest, TonRatesEndWithTheNativeCoinWhosePriceIsKeptUnderItsAddress)
{
    const Address jetton(QStringLiteral("EQBynBO23ywHy_CgarY9NK9FTz0yDsG82PtcbSTQgGoXwiuA"));
    const Address native = rawAddress('0');
    // The base ends in a slash here, and the request must still arrive at "/rates" with a single
    // one.
    transports.add(network({.group = QStringLiteral("ton"), .type = QStringLiteral("ton"),
                            .priceApi = server.base() + QStringLiteral("/"), .nativeTokenAddress = native}));
    accounts.publish({account('a', QStringLiteral("ton"), {jetton})});
    // The jetton is present but has no USD entry. It is stored with price 0, unlike a missing TON,
    // which fails the whole answer below.
    reply = QByteArray(R"({"rates": {"TON": {"prices": {"USD": 2.5}}, ")") + jetton.address().toUtf8()
            + R"(": {"prices": {}}}})";
    await(service().refresh());

    ASSERT_EQ(server.seen.size(), 1u);
    EXPECT_EQ(server.seen[0].method, "GET");
    EXPECT_EQ(server.seen[0].path, QStringLiteral("/rates"));
    EXPECT_EQ(server.seen[0].query, QStringLiteral("tokens=") + jetton.address() + QStringLiteral(",TON&currencies=USD"))
        << "the address as held, then TON";
    const QList<CustomCurrency> stored = service().currencies(QStringLiteral("ton"));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(service().priceOf(QStringLiteral("ton"), native), FixedDecimal(25, 1));
    EXPECT_EQ(service().priceOf(QStringLiteral("ton"), jetton), FixedDecimal(0, 0)) << "a rate without USD is 0";
    for (const CustomCurrency &currency : stored)
        EXPECT_TRUE(currency.address.isValid()) << "nothing stored under the ticker";

    // Bad answers fail the refresh and keep what is stored.
    const QList<QByteArray> bad = {R"({"rates": {"EQx": {"prices": {"USD": 1}}}})", // no TON
                                   R"({"rates": {"TON": 5}})",                      // member no object
                                   R"({"other": {}})",                               // no rates
                                   "",                                              // empty body: no rates
                                   "[1,2]"};
    // The complete list is compared after each failure, so an answer that was saved in part before
    // the error would be noticed.
    for (const QByteArray &answer : bad) {
        reply = answer;
        EXPECT_ANY_THROW(await(service().refresh())) << answer.toStdString();
        EXPECT_EQ(service().currencies(QStringLiteral("ton")), stored) << answer.toStdString();
    }
}

TEST_F(PricesTest, DefaultApiAnswersThatCannotBeReadFailWithoutTouchingStoredPrices)
{
    const Address r1 = rawAddress('1');
    transports.add(network({.priceApi = priceApi()}));
    accounts.publish({account('a', QStringLiteral("mainnet"), {r1})});
    reply = QByteArray(R"({"currencies": [{"address": ")") + r1.toRaw().toUtf8() + R"(", "price": "7"}]})";
    await(service().refresh());
    const auto stored = service().currencies(QStringLiteral("mainnet"));
    // The cases run from an empty body through a missing list, a list of the wrong kind and an
    // entry that is no object, to an address that is malformed, not a string or absent, and text
    // that is not JSON. A missing list counts as an error, not as an answer without prices.
    const QList<QByteArray> bad = {"", "{}", R"({"currencies": {}})", R"({"currencies": [1]})",
                                   R"({"currencies": [{"address": "0:11", "price": "1"}]})",
                                   R"({"currencies": [{"address": 5, "price": "1"}]})",
                                   R"({"currencies": [{"price": "1"}]})", "not json"};
    for (const QByteArray &answer : bad) {
        reply = answer;
        EXPECT_ANY_THROW(await(service().refresh())) << answer.toStdString();
        EXPECT_EQ(service().currencies(QStringLiteral("mainnet")), stored) << answer.toStdString();
    }
}

// Goes through three reasons not to ask: no price API, one made only of spaces, and no accounts.
// The server is checked once at the end, so that single expectation covers all the refreshes and
// the request for one token.
TEST_F(PricesTest, NothingIsAskedWithoutAccountsOrPriceApi)
{
    transports.add(network({.priceApi = std::nullopt}));
    accounts.publish({account('a', QStringLiteral("mainnet"), {rawAddress('1')})});
    await(service().refresh());
    // Fetching a single token takes the network as an argument and has to respect the missing API
    // too, with an empty result instead of an exception.
    EXPECT_EQ(await(service().fetchCurrencyForContract(transports.latest().value(), rawAddress('1'))), std::nullopt);

    transports.add(network({.priceApi = QStringLiteral("   ")}));
    await(service().refresh());

    transports.add(network({.priceApi = priceApi()}));
    // An absent account list, as opposed to an empty one. The network has a working API by now, so
    // only the accounts can hold the request back.
    accounts.current.add(std::nullopt);
    await(service().refresh());
    EXPECT_TRUE(server.seen.empty());
}

TEST_F(PricesTest, OneTokenOnDemandIsSavedUnderItsGroup)
{
    const Address r1 = rawAddress('1');
    const SharedStrategy mainnet = network({.priceApi = priceApi()});
    transports.add(mainnet);
    // The comma groups thousands and is dropped when the price is read: "1,234.5" becomes 12345 at
    // scale 1.
    reply = QByteArray(R"({"address": ")") + r1.toRaw().toUtf8() + R"(", "price": "1,234.5"})";
    const auto fetched = await(service().fetchCurrencyForContract(mainnet, r1));
    ASSERT_TRUE(fetched);
    // The raw address contains a colon, which has to be escaped as %3A within the path segment.
    EXPECT_EQ(server.seen.back().path, QStringLiteral("/prices/") + QString(r1.toRaw()).replace(u':', QStringLiteral("%3A")));
    // The reply names no group, so this value can only come from the network passed in.
    EXPECT_EQ(fetched->networkGroup, QStringLiteral("mainnet"));
    EXPECT_EQ(service().priceOf(QStringLiteral("mainnet"), r1), FixedDecimal(12345, 1));

    // The same kind of unreadable answer makes refresh() throw, but here it yields an empty
    // result, and the price saved before stays.
    reply = "{}";
    EXPECT_EQ(await(service().fetchCurrencyForContract(mainnet, r1)), std::nullopt) << "a failure gives none";
    EXPECT_EQ(service().priceOf(QStringLiteral("mainnet"), r1), FixedDecimal(12345, 1));
}

// The request count is followed through one long sequence, so each step relies on the state left
// by the previous one. settle() backs the claims that nothing was sent, settleRequests() those
// that a request was completed.
TEST_F(PricesTest, PollsEveryMinuteOnlyWhileTheWindowIsInFront)
{
    transports.add(network({.priceApi = priceApi()}));
    accounts.publish({account('a', QStringLiteral("mainnet"), {rawAddress('1')})});
    lifecycle.publish(AppLifecycleState::resumed);
    service().init();
    settleRequests(1);
    EXPECT_EQ(server.seen.size(), 1u) << "the first refresh comes at once";

    // Stopping one second short and then adding it pins the interval to 60 seconds: an early
    // request would show at 59, a late one would miss the next check.
    clock.advance(59s);
    settle();
    EXPECT_EQ(server.seen.size(), 1u);
    clock.advance(1s);
    settleRequests(2);
    EXPECT_EQ(server.seen.size(), 2u);

    lifecycle.publish(AppLifecycleState::paused);
    EXPECT_FALSE(service().isPolling());
    // Three whole intervals pass, so requests that were merely delayed or queued up would appear
    // now or right after the resume.
    clock.advance(180s);
    settle();
    EXPECT_EQ(server.seen.size(), 2u) << "no request while paused";

    lifecycle.publish(AppLifecycleState::resumed);
    settle();
    EXPECT_EQ(server.seen.size(), 2u) << "resuming asks nothing at once";
    // The interval starts afresh at the resume. The 180 seconds spent paused do not count towards
    // it.
    clock.advance(59s);
    settle();
    EXPECT_EQ(server.seen.size(), 2u);
    clock.advance(1s);
    settleRequests(3);
    EXPECT_EQ(server.seen.size(), 3u) << "the first request 60 s after the resume";

    // A change of network or accounts in the background asks nothing; the
    // refresh it puts off comes with the next resume.
    lifecycle.publish(AppLifecycleState::inactive);
    // This time a network and account change falls into the background period. That is what
    // separates the coming resume, which asks at once, from the earlier one, which waited a
    // minute.
    transports.add(network({.priceApi = priceApi()}));
    accounts.publish({account('a', QStringLiteral("mainnet"), {rawAddress('2')})});
    clock.advance(120s);
    settle();
    EXPECT_EQ(server.seen.size(), 3u);
    lifecycle.publish(AppLifecycleState::resumed);
    settleRequests(4);
    EXPECT_EQ(server.seen.size(), 4u);

    // A new network in front restarts polling at once.
    transports.add(network({.priceApi = priceApi()}));
    // The clock has only been advanced by zero since the last request, so this one cannot come
    // from the 60-second interval.
    settleRequests(5);
    EXPECT_EQ(server.seen.size(), 5u);

    // Sign-out's stop.
    static_cast<IPricePolling &>(service()).stopPolling();
    // The window is still in front and five intervals pass, so only the stop can explain the
    // silence.
    clock.advance(300s);
    settle();
    EXPECT_EQ(server.seen.size(), 5u);
}

// init() is called with the window already in the background. The first refresh must be neither
// sent nor lost: two intervals pass without a request, then the resume brings it at once, with no
// further 60 seconds to wait.
TEST_F(PricesTest, StartedInTheBackgroundTheFirstRefreshWaitsForTheWindow)
{
    transports.add(network({.priceApi = priceApi()}));
    accounts.publish({account('a', QStringLiteral("mainnet"), {})});
    lifecycle.publish(AppLifecycleState::inactive);
    service().init();
    clock.advance(120s);
    settle();
    EXPECT_TRUE(server.seen.empty());
    lifecycle.publish(AppLifecycleState::resumed);
    settleRequests(1);
    EXPECT_EQ(server.seen.size(), 1u) << "the start's refresh, put off until the window came to the front";
}

// No lifecycle state is published before init(), and the missing state must count as the window
// being in front; otherwise prices would not load until the first lifecycle change.
TEST_F(PricesTest, PollingStartedBeforeAnyLifecycleNewsRuns)
{
    transports.add(network({.priceApi = priceApi()}));
    accounts.publish({account('a', QStringLiteral("mainnet"), {})});
    service().init();
    settleRequests(1);
    EXPECT_EQ(server.seen.size(), 1u);
    // Hidden stops the requests just as paused and inactive do in the other tests.
    lifecycle.publish(AppLifecycleState::hidden);
    clock.advance(120s);
    settle();
    EXPECT_EQ(server.seen.size(), 1u);
}

TEST(PriceTextTest, ReadsDecimalTextsOnly)
{
    struct Case {
        const char *text;
        std::optional<FixedDecimal> value;
    };
    // Commas are accepted only between digits of the integer part, and a point needs a digit on at
    // least one side: ".5" and "3." read, "." does not. Signs, exponents, spaces and digits
    // outside ASCII are refused, as the last entry shows.
    const Case cases[] = {
        {"2.5", FixedDecimal(25, 1)},
        {"0.000005", FixedDecimal(5, 6)},
        {"1,234.50", FixedDecimal(123450, 2)},
        {"42", FixedDecimal(42, 0)},
        {".5", FixedDecimal(5, 1)},
        {"3.", FixedDecimal(3, 0)},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-1", std::nullopt},
        {"1e-7", std::nullopt},
        {"1,,2", std::nullopt},
        {",1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2,3", std::nullopt},
        {"NaN", std::nullopt},
        {" 1", std::nullopt},
        {"١", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto parsed = parsePrice(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        // Whether a value is present is compared first, so a mismatch there is reported without
        // dereferencing an empty optional.
        if (parsed && c.value) {
            EXPECT_EQ(*parsed, *c.value) << c.text;
        }
    }
    EXPECT_EQ(parsePrice(u"0.000005")->scale(), 6) << "the scale is the digits after the point";
    // 300 digits after the point would mean a scale of 300. The text is well formed, so it is the
    // size alone that is rejected.
    EXPECT_EQ(parsePrice(QStringLiteral("1.") + QString(300, u'1')), std::nullopt) << "absurd scales are refused";
}

} // namespace
} // namespace quelt::kestrom::test
