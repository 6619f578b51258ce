// The send to a chat member before any page: refusals for either side
// without a usable wallet, the kinds and addresses a page is opened with,
// and nothing at all once the calling screen went away.

#include "ScriptedRegistry.h"

#include "Await.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::sendmanager;
using quelt::test::RecordingScreens;
using quelt::test::ScriptedRegistry;
using K = SelectWalletAccountType;
using B = UserWalletBlockchain;

namespace {

// Drives the send entry point with a scripted registry and recording screens, so a test can check
// which notice was shown and which page was opened. The fields hold the sender's side, and the
// manager gets lambdas that read them at the moment they are called. A test therefore sets fields
// and registry wallets first, awaits the send, then compares what the screens recorded. The
// lambdas capture the fixture itself, so it has to outlive the manager and a pending send.
struct Fixture {
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    std::shared_ptr<RecordingScreens> screens = std::make_shared<RecordingScreens>();
    bool ever = true;
    std::optional<QString> ethereum = QString("0xme");
    std::optional<QString> tron;
    QString network = "ever";

    WalletSendManager manager()
    {
        WalletSendManager::Sources sources;
        sources.registry = registry;
        sources.hasCurrentAccount = [this] { return ever; };
        sources.ethereumAddress = [this] { return ethereum; };
        sources.tronAddress = [this] { return tron; };
        sources.networkType = [this] { return network; };
        sources.settings.venomCommunityDomain = "venom.example";
        return WalletSendManager(std::move(sources), screens);
    }
};

TEST(WalletSendManager, RefusesWhenEitherSideHasNoUsableWallet)
{
    Fixture f;
    QObject screen;
    f.ever = false;
    f.ethereum.reset();
    EXPECT_FALSE(quelt::test::await(f.manager().send(&screen, "Bob", "@bob:example.org", true)).has_value());
    EXPECT_EQ(f.screens->shown, QStringList{"selfNoWallet"});
    // The sender's side is checked before the recipient's, so a sender without a wallet costs no
    // registry lookup.
    EXPECT_EQ(f.registry->asked, 0);

    Fixture g;
    // On Venom, the wallet core's account reaches only the community's users.
    g.network = "venom";
    // No kind is shared here: the recipient's Venom wallet does not count because the user id ends
    // in example.org, not venom.example, and the sender has no Tron address for the Tron one.
    g.registry->wallets = {{"0:v", B::venom}, {"Tbob", B::tron}};
    EXPECT_FALSE(quelt::test::await(g.manager().send(&screen, "", "@bob:example.org", true)).has_value());
    // With an empty display name the notice falls back to the user id.
    EXPECT_EQ(g.screens->shown, QStringList{"userNoWallet:@bob:example.org"});
    EXPECT_FALSE(g.screens->opened.has_value());

    Fixture h;
    EXPECT_FALSE(quelt::test::await(h.manager().send(&screen, "Bob", "@bob:example.org", false)).has_value());
    EXPECT_EQ(h.screens->shown, QStringList{"userNoWallet:Bob"});
}

TEST(WalletSendManager, OpensThePageWithTheCommonKindsAndTheRecipientsAddresses)
{
    Fixture f;
    QObject screen;
    // Arbitrum and BSC both fall under the ethereum kind, and the BSC address is the one expected
    // for it. Tron drops out because the sender has no Tron address.
    f.registry->wallets = {{"0xarb", B::arbitrum}, {"0xbsc", B::bsc}, {"0:e", B::everscale}, {"Tbob", B::tron}};
    f.screens->answer = WalletSendResult(WalletSendResultEthereum{"0xbsc", "1", std::nullopt, "0xh", std::nullopt,
                                                                  std::nullopt});
    const auto result = quelt::test::await(f.manager().send(&screen, "Bob", "@bob:example.org", true));
    ASSERT_TRUE(f.screens->opened.has_value());
    EXPECT_EQ(f.screens->opened->kinds, (std::vector<K>{K::ever, K::ethereum}));
    EXPECT_EQ(f.screens->opened->recipient.at(K::ethereum), "0xbsc");
    EXPECT_EQ(f.screens->opened->userId, "@bob:example.org");
    EXPECT_EQ(f.screens->opened->displayName, "Bob");
    EXPECT_TRUE(f.screens->opened->withNft);
    EXPECT_EQ(result, f.screens->answer);
    EXPECT_TRUE(f.screens->shown.isEmpty());
}

TEST(WalletSendManager, ShowsNothingWhenTheScreenClosedWhileTheRegistryWasAsked)
{
    Fixture f;
    quelt::test::Gate gate;
    f.registry->gate = &gate;
    f.registry->wallets = {{"0xbob", B::ethereum}};
    auto screen = std::make_unique<QObject>();
    const WalletSendManager manager = f.manager();
    // The outer optional tells that the coroutine has finished, the inner one what the send
    // returned.
    std::optional<std::optional<WalletSendResult>> outcome;
    // The lambda captures nothing because its closure dies with this statement while the coroutine
    // lives on; parameters are kept in the coroutine frame instead. The QPointer turns null when
    // the screen is deleted.
    auto task = [](const WalletSendManager &m, QPointer<QObject> where,
                   std::optional<std::optional<WalletSendResult>> &into) -> QCoro::Task<> {
        into = co_await m.send(where, "Bob", "@bob:example.org", true);
    }(manager, screen.get(), outcome);
    // Lets the send get as far as the gate before the screen is destroyed; the gate opens after
    // that, so the registry's answer finds no screen.
    QCoreApplication::processEvents();
    screen.reset();
    emit gate.opened();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(f.screens->shown.isEmpty());
    EXPECT_FALSE(f.screens->opened.has_value());
}

} // namespace
