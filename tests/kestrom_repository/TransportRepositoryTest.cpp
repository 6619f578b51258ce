// The current network as the repositories see it: published synchronously
// and replayed to late listeners, its native coin registered in the money
// library, and the replaced transport disposed - never the one just
// published.
#include "FakeKestromCore.h"
#include "ChainFixture.h"
#include "LoopbackNetwork.h"
#include "Running.h"

#include <TransportRepositoryImpl.h>

#include <CurrencyRegistry.h>
#include <FakeClock.h>
#include <Money.h>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using test::FakeKestromCore;

// Fixture that gives each test a repository with nothing published yet. Transports come from the
// real creation path over a loopback network, while the core side is a fake whose handles can be
// checked for being live.
class TransportRepositoryTest : public ::testing::Test {
protected:
    // Runs the static factory to its end and hands back the transport. The check is an EXPECT
    // because gtest's ASSERT macros return void and cannot be used in a function that returns a
    // value, so a failed creation is recorded and execution still goes on to value().
    std::shared_ptr<walletcore::transport::JrpcTransport> newTransport()
    {
        Running<std::shared_ptr<walletcore::transport::JrpcTransport>> created(
            TransportRepositoryImpl::createJrpcTransport(network.client(), QStringLiteral("http://127.0.0.1/jrpc"),
                                                         QStringLiteral("mainnet"), QStringLiteral("Main")));
        EXPECT_TRUE(created.done() && !created.failed()) << created.errorText();
        return created.value();
    }
    // Sets the transport and the two native coin fields; anything else in the strategy keeps its
    // default.
    TransportStrategy strategyOf(std::shared_ptr<walletcore::transport::Transport> transport, const QString &ticker,
                                 int decimals)
    {
        TransportStrategy strategy;
        strategy.transport = std::move(transport);
        strategy.nativeTokenTicker = ticker;
        strategy.nativeTokenDecimals = decimals;
        return strategy;
    }

    // Declaration order matters: network is built from clock and repository from core, and members
    // are built top to bottom and destroyed in reverse, so what is referred to outlives what
    // refers to it.
    FakeClock clock;
    LoopbackNetwork network{clock};
    FakeKestromCore core;
    // The lambda ignores its argument and takes core handles from the fake, which lets isLive be
    // asked about them later. The second hook is the real registration, so the tests see its
    // effect in CurrencyRegistry.
    TransportRepositoryImpl repository{core, [this](auto) { return core.makeTransport(); },
                                       &CurrencyRegistry::registerNativeCoin};
};

TEST_F(TransportRepositoryTest, EachNetworkIsPublishedRegisteredAndTheOneItReplacesDisposed)
{
    EXPECT_FALSE(repository.hasTransport());
    EXPECT_THROW(repository.currentTransport(), std::logic_error);
    // Holding the shared strategies keeps a replaced one readable, so its core can still be
    // inspected after the switch.
    std::vector<SharedStrategy> heard;
    repository.currentTransportStream().listen([&heard](const SharedStrategy &s) { heard.push_back(s); });

    const auto first = newTransport();
    EXPECT_EQ(first->networkId(), quelt::test::ChainFixture::get().globalId) << "creation reads the network id";
    Running<void> one(repository.updateTransport(strategyOf(first, QStringLiteral("NINE"), 9)));
    ASSERT_TRUE(one.done() && !one.failed()) << one.errorText();
    // ASSERT, since heard[0] is indexed below. A count of exactly one also shows that listening
    // before the first publication delivered nothing.
    ASSERT_EQ(heard.size(), 1u) << "published inside the call";
    EXPECT_FALSE(first->disposed());
    EXPECT_EQ(heard[0]->core->transportBox().kind, HandleKind::transport);

    // The same network published again is published again, and its
    // transport stays.
    Running<void> same(repository.updateTransport(strategyOf(first, QStringLiteral("NINE"), 9)));
    ASSERT_TRUE(same.done() && !same.failed());
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_FALSE(first->disposed());
    EXPECT_TRUE(core.isLive(heard[1]->core->transportBox()));
    // Republishing the same transport carries the existing core over instead of putting a new one
    // in its place.
    EXPECT_EQ(heard[1]->core, heard[0]->core);

    const auto second = newTransport();
    Running<void> two(repository.updateTransport(strategyOf(second, QStringLiteral("WHOLE"), 0)));
    ASSERT_TRUE(two.done() && !two.failed());
    // The test still holds first, and heard[0] still holds its strategy, so disposal here must be
    // an explicit act and not the result of a last reference going away.
    EXPECT_TRUE(first->disposed());
    EXPECT_FALSE(core.isLive(heard[0]->core->transportBox()));
    EXPECT_TRUE(heard[0]->core->disposed());
    EXPECT_FALSE(second->disposed());

    // A late listener hears the current network at once.
    SharedStrategy late;
    repository.currentTransportStream().listen([&late](const SharedStrategy &s) { late = s; });
    EXPECT_EQ(late, repository.currentTransport());
    EXPECT_EQ(late->transport, second);

    struct Case {
        const char *code;
        int decimals;
        const char *pattern;
        const char *minor;
        const char *shown;
    };
    // NINE must still be found although WHOLE has replaced it as the current network. With 9
    // decimals, 1500000000 minor units are 1.5, the optional # places dropping the trailing zeros;
    // with 0 decimals, 42 stays 42 and no point is shown.
    for (const Case &c : {Case{"NINE", 9, "0.#########", "1500000000", "1.5"}, Case{"WHOLE", 0, "0", "42", "42"}}) {
        SCOPED_TRACE(c.code);
        const auto currency = CurrencyRegistry::instance().find(QString::fromLatin1(c.code));
        // Stops the test here if the code is not registered, because the lines below dereference
        // the result.
        ASSERT_TRUE(currency);
        EXPECT_EQ(currency->decimalDigits, c.decimals);
        EXPECT_EQ(currency->symbol, QString::fromLatin1(c.code));
        EXPECT_EQ(currency->pattern, QString::fromLatin1(c.pattern));
        EXPECT_EQ(Money::ofRegistered(MinorUnits(c.minor), QString::fromLatin1(c.code)).format(),
                  QString::fromLatin1(c.shown));
    }
}

TEST_F(TransportRepositoryTest, GraphQlSettingsTakeTheirDefaultsWhenNotGiven)
{
    const auto defaults = TransportRepositoryImpl::gqlSettings({QStringLiteral("https://a/graphql")}, true,
                                                               std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(defaults.latencyDetectionInterval, 60000);
    EXPECT_EQ(defaults.maxLatency, 60000);
    EXPECT_EQ(defaults.endpointSelectionRetryCount, 5);
    EXPECT_TRUE(defaults.local);
    // Three different values, so that two settings swapped on the way through would show up.
    const auto given = TransportRepositoryImpl::gqlSettings({}, false, 1000, 2000, 3);
    EXPECT_EQ(given.latencyDetectionInterval, 1000);
    EXPECT_EQ(given.maxLatency, 2000);
    EXPECT_EQ(given.endpointSelectionRetryCount, 3);
}

TEST_F(TransportRepositoryTest, ATransportThatCannotReadItsNetworkIsNotCreatedNorPublished)
{
    // Installed before creation, because creation is what reads the network id. The reply is
    // well-formed JSON, but its globalId is the text "x" where a number is needed.
    network.intercept = [](const walletcore::Json &) -> std::optional<QString> {
        return QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":{"globalId":"x"}})");
    };
    Running<std::shared_ptr<walletcore::transport::JrpcTransport>> created(
        TransportRepositoryImpl::createJrpcTransport(network.client(), QStringLiteral("http://127.0.0.1/jrpc"),
                                                     QStringLiteral("mainnet"), QStringLiteral("Main")));
    EXPECT_TRUE(created.failed());
    EXPECT_FALSE(repository.hasTransport());
}

} // namespace
} // namespace quelt::kestrom
