// The whole signed-in window with a wallet on the device, as the program
// composes it: the wallet home's "+" links the Ethereum and the Tron account
// derived from the wallet's phrase, each bound on the homeserver's registry
// with a proof the loopback extension checks, and each tab shows the balance
// its chain holds: ganache for Ethereum (tests/peers/ethereum/e2e_chain.js,
// reached through the program's Ethereum settings), a stand-in of the Tron
// HTTP API for Tron (tests/peers/tron/e2e_node.js). The wallet layer runs as
// the application starts it, over a loopback wallet network in memory.

#include "LoopbackEverExtension.h"
#include "LoopbackNetwork.h"
#include "NodePeer.h"
#include "SignedInRoute.h"
#include "VisibleItems.h"
#include "WalletLayerOnHomeserver.h"

#include <AuthManager.h>
#include <DiContainer.h>
#include <KestromRepository.h>
#include <WalletLayerStart.h>
#include <current/AccountProvider.h>
#include <current/CurrentServices.h>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

namespace {

// The same words go to both peers and to addSeed, which is what lets the test compare the
// addresses the peers report with the ones the program binds.
const QStringList Phrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');
// Seals the seed in addCurrentWallet and is typed again in linkChain, so both uses must stay the
// same string.
const QString WalletPassword = QStringLiteral("wallet-pw-1");

// Joins folder, peer and script with slashes: "tron" and "e2e_node.js" give tron/e2e_node.js under
// QUELT_PEERS_DIR.
QString peerScript(const char *peer, const char *name)
{
    return QStringLiteral(QUELT_PEERS_DIR "/") + QLatin1String(peer) + u'/' + QLatin1String(name);
}

// Walks from the item up through its parents, because an item's own opacity stays 1 while a
// faded-out parent hides it. An unknown name skips the loop and gives false, so callers can poll
// before the item exists.
bool visibleNow(QmlTestHelper &helper, const QString &name)
{
    QQuickItem *item = helper.find(name);
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (!up->isVisible() || up->opacity() <= 0.0)
            return false;
    return item != nullptr;
}

// Grabbing the window forces a frame to be rendered, so pending layout is done before the next
// click is aimed at an item. The image itself is thrown away.
void settle(QmlTestHelper &helper)
{
    helper.window()->grabWindow();
}

// Collects text depth first, each piece followed by a space: a row holding "3.25" and "ETH" gives
// "3.25 ETH ". Items without a text property add nothing themselves but their children are still
// read, and a null start gives an empty string.
QString textsBelow(QQuickItem *from)
{
    if (!from)
        return {};
    QString out;
    const QVariant text = from->property("text");
    if (text.isValid() && from->isVisible())
        out += text.toString() + u' ';
    for (QQuickItem *child : from->childItems())
        out += textsBelow(child);
    return out;
}

// Holds the peers, the homeserver extension and the window for one run. The helpers build on each
// other: configure before the window opens, then addCurrentWallet, openWalletHome, and linkChain
// once per chain. They report through ASSERT macros, which only leave the helper itself, so the
// test wraps each call in ASSERT_NO_FATAL_FAILURE.
class WalletChainsRoute : public ::testing::Test {
protected:
    // Skipping or failing here keeps the test body from running, so the body can rely on both
    // peers having reported ready.
    void SetUp() override
    {
        server = tesths::HomeserverEnv::instance().local();
        if (!server)
            GTEST_SKIP() << "the blockchain extension is only on the test homeserver";
        extension.setBlockchains({QStringLiteral("everscale"), QStringLiteral("ethereum"), QStringLiteral("tron")});
        extension.mountOn(*server);
        // The balance is given in wei, 18 decimals: 3250000000000000000 is the 3.25 the Ethereum
        // tab must show.
        ethereum = std::make_unique<NodeService>(peerScript("ethereum", "e2e_chain.js"),
                                                 QStringList{Phrase.join(u' '), QStringLiteral("3250000000000000000")});
        ASSERT_FALSE(ethereum->ready().isEmpty()) << ethereum->error().toStdString();
        // The balance is given in sun, 6 decimals: 7500000 is the 7.5 the Tron tab must show.
        tron = std::make_unique<NodeService>(peerScript("tron", "e2e_node.js"),
                                             QStringList{Phrase.join(u' '), QStringLiteral("7500000")});
        ASSERT_FALSE(tron->ready().isEmpty()) << tron->error().toStdString();
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no server. Otherwise the
        // homeserver comes from the shared environment and outlives this fixture, so it must let
        // go of the extension before that member is destroyed.
        if (server)
            server->setExtension({});
    }

    // The wallet layer as the application starts it; the chains where the
    // peers serve them.
    void configure()
    {
        // Only stores the callback, so this has to happen before window.open. The peers' addresses
        // are read when it runs, and SetUp has started them by then.
        window.configure = [this](InitializationRepository::Options &options, Matrix &matrix) {
            QSettings &preferences = *options.preferences;
            preferences.setValue(QStringLiteral("ethereum_host"), ethereum->ready().value("url").toString());
            preferences.setValue(QStringLiteral("ethereum_project_id"), QStringLiteral("route"));
            preferences.setValue(QStringLiteral("tron_host"), tron->ready().value("url").toString());
            // Both logo settings point at the local machine, so showing a coin does not depend on
            // an outside host.
            preferences.setValue(QStringLiteral("token_logo_base"), QStringLiteral("http://127.0.0.1:9/"));
            preferences.setValue(QStringLiteral("trx_logo_url"), QStringLiteral("http://127.0.0.1:9/trx.png"));
            kestrom::KestromHelperOptions o;
            // The layer registers its services in this locator, and addCurrentWallet resolves the
            // repository and the key service from the same one.
            o.locator = &walletLocator;
            o.storageFolder = window.dir.filePath(QStringLiteral("wallet"));
            // The secure and encrypted stores live in memory and are made anew for each start, so
            // no key from an earlier run can be found.
            o.secureStorage = std::make_shared<InMemorySecureStorage>();
            o.encryptedStore = std::make_shared<kestrom::MemoryKeyValueStore>();
            o.lifecycle = std::make_shared<kestrom::ManualAppLifecycleService>();
            o.ntpClient = std::make_shared<FixedNtp>();
            o.localAuthentication = std::make_shared<FakeLocalAuthentication>();
            // The lowest key derivation cost keeps sealing the seed, and opening it again for each
            // linked chain, from eating into the waits.
            o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
            // Two start steps are replaced by name: fetching the connection list does nothing, and
            // the connection service is set up over the loopback network.
            o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return WalletLayerOnHomeserver::useNothing(); };
            o.stepOverrides[QStringLiteral("configureConnectionService")] = [locator = &walletLocator, net = &network] {
                return useLoopbackNetwork(locator, net, std::nullopt);
            };
            options.web3Start = walletLayerStart(std::move(o), matrix, http);
        };
    }

    // The device's wallet from the phrase, the current account.
    void addCurrentWallet()
    {
        auto auth = window.container.resolve<AuthManager>();
        // The wallet services are resolved from the locator right after this, so the layer must
        // have finished starting first.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return auth->isEver() && auth->web3Ready(); }, 30s));
        auto hub = walletLocator.resolve<kestrom::KestromRepository>();
        const walletcore::PublicKey key = await(hub->seedKeys().addSeed(QStringLiteral("Main"), WalletPassword, Phrase));
        walletLocator.resolve<kestrom::CurrentKeyService>()->changeCurrentKey(key);
        // Accounts for the new key turn up some time after the key change. The list can be unset
        // as well as empty, and front() below needs at least one entry.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            const auto &list = hub->accountsStorage().accounts();
            return list && !list->empty();
        }, 20s));
        auto provider = window.container.resolve<kestrom::AccountProvider>();
        await(provider->setCurrentActiveAccount(hub->accountsStorage().accounts()->front().address()));
    }

    void openWalletHome()
    {
        QmlTestHelper &helper = window.helper;
        ASSERT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("drawerProfile")); }));
        settle(helper);
        ASSERT_TRUE(helper.click(QStringLiteral("drawerProfile")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("profileWallet")); }, 20s));
        settle(helper);
        // The action area is looked up inside the wallet row rather than by its name alone across
        // the window.
        ASSERT_TRUE(helper.click(below(helper, QStringLiteral("profileWallet"), QStringLiteral("propertyActionArea"))));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletHome")); }, 30s));
        settle(helper);
    }

    // "+", the chain (a row of the two-chain form when it shows), Connect,
    // the wallet password: until the chain's tab is there.
    void linkChain(const QString &chain)
    {
        QmlTestHelper &helper = window.helper;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletHomeTabAdd")); }, 20s))
            << "no \"+\" tab on the wallet home";
        settle(helper);
        ASSERT_TRUE(helper.click(QStringLiteral("walletHomeTabAdd")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletAddConnect")); }));
        settle(helper);
        const QString row = chain == QLatin1String("ethereum") ? QStringLiteral("walletAddEthereum")
                                                              : QStringLiteral("walletAddTron");
        // Looked at once, without a wait, because a missing row is a normal case: with one chain
        // left the form has nothing to choose and Connect is enough.
        if (visibleNow(helper, row)) {
            ASSERT_TRUE(helper.click(row));
            settle(helper);
        }
        ASSERT_TRUE(helper.click(QStringLiteral("walletAddConnect")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletAuthPasswordField")); }));
        settle(helper);
        ASSERT_TRUE(helper.click(QStringLiteral("walletAuthPasswordField")));
        helper.typeText(WalletPassword);
        helper.pressKey(Qt::Key_Return);
        // The tab's name ends in the chain, as in walletHomeTab_tron, so the tab of a chain linked
        // earlier cannot satisfy this wait.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletHomeTab_") + chain); }, 60s))
            << "no " << chain.toStdString() << " tab after linking";
        // The overlay covers the window until the account is read.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !visibleNow(helper, QStringLiteral("appLoadingOverlay")); }, 60s));
        settle(helper);
    }

    // The selected view's coin row, once it reads `amount`.
    ::testing::AssertionResult coinRowReads(const QString &chain, const QString &amount)
    {
        QmlTestHelper &helper = window.helper;
        // Kept outside the polling lambda so the failure message can quote the last text read.
        QString seen;
        const bool read = QmlTestHelper::waitFor([&] {
            // The view is found again on every poll, so no item pointer is held across changes to
            // the home. A missing view or row reads as empty text and the poll goes on.
            QQuickItem *view = helper.find(QStringLiteral("walletHomeView_") + chain);
            seen = textsBelow(view ? visibleBelow(view, QStringLiteral("walletCoinRow")) : nullptr);
            // A match anywhere in the joined text is enough, so a coin name or symbol beside the
            // amount does no harm.
            return seen.contains(amount);
        }, 30s);
        // The views it replaced have faded out.
        const auto othersGone = [&] {
            for (const char *other : {"ever", "ethereum", "tron"})
                if (chain != QLatin1String(other)
                    && visibleNow(helper, QStringLiteral("walletHomeView_") + QLatin1String(other)))
                    return false;
            return true;
        };
        // The fade-out is waited for only once the amount has been read. On failure the selected
        // chain is reported too, which helps tell a wrong tab from a wrong balance.
        if (read && QmlTestHelper::waitFor(othersGone))
            return ::testing::AssertionSuccess();
        QQuickItem *home = helper.find(QStringLiteral("walletHome"));
        return ::testing::AssertionFailure() << "the " << chain.toStdString() << " coin row reads \""
                                             << seen.toStdString() << "\", not " << amount.toStdString()
                                             << " (the home shows "
                                             << (home ? home->property("selectedChain").toString().toStdString() : "nothing")
                                             << ")";
    }

    // Not owned, and null when the run has no local homeserver, which is what SetUp and TearDown
    // check.
    tesths::TestHomeserver *server = nullptr;
    LoopbackEverExtension extension;
    std::unique_ptr<NodeService> ethereum;
    std::unique_ptr<NodeService> tron;
    SignedInWindow window;
    DiContainer walletLocator;
    LoopbackNetwork network{Clock::system()};
    std::shared_ptr<matrix::QtHttpTransport> http = std::make_shared<matrix::QtHttpTransport>();
};

// Ethereum goes first, while both chains can still be added, and Tron second, so one run passes
// through the form in both its states.
TEST_F(WalletChainsRoute, PlusLinksEthereumAndTronFromThePhraseAndEachTabShowsWhatItsChainHolds)
{
    ASSERT_NO_FATAL_FAILURE(configure());
    ASSERT_TRUE(window.open(QStringLiteral("chains")));
    ASSERT_NO_FATAL_FAILURE(addCurrentWallet());
    ASSERT_NO_FATAL_FAILURE(openWalletHome());
    QmlTestHelper &helper = window.helper;

    ASSERT_NO_FATAL_FAILURE(linkChain(QStringLiteral("ethereum")));
    ASSERT_TRUE(helper.click(QStringLiteral("walletHomeTab_ethereum")));
    EXPECT_TRUE(coinRowReads(QStringLiteral("ethereum"), QStringLiteral("3.25")));
    const QString ownEthereum = ethereum->ready().value("address").toString();
    // Reads the address from the homeserver's side, so a tab that appeared without a binding would
    // not pass.
    const auto ethereumBinding = extension.binding(window.user.userId, QStringLiteral("ethereum"));
    ASSERT_TRUE(ethereumBinding) << "the registry holds no Ethereum address";
    EXPECT_EQ(ethereumBinding->address, ownEthereum);
    helper.saveScreenshot(QStringLiteral("wallet-chains-ethereum"));

    // Tron is the one chain left: its one-chain form.
    ASSERT_NO_FATAL_FAILURE(linkChain(QStringLiteral("tron")));
    ASSERT_TRUE(helper.click(QStringLiteral("walletHomeTab_tron")));
    EXPECT_TRUE(coinRowReads(QStringLiteral("tron"), QStringLiteral("7.5")));
    const auto tronBinding = extension.binding(window.user.userId, QStringLiteral("tron"));
    ASSERT_TRUE(tronBinding) << "the registry holds no Tron address";
    EXPECT_EQ(tronBinding->address, tron->ready().value("address").toString());
    // With nothing left to link, the wallet home must stop offering "+".
    EXPECT_FALSE(visibleNow(helper, QStringLiteral("walletHomeTabAdd"))) << "both chains are linked";
    // The bindings above show only the end result. This count also catches a proof that was
    // refused along the way before another was accepted.
    EXPECT_EQ(extension.rejectedProofs(), 0);
    helper.saveScreenshot(QStringLiteral("wallet-chains-tron"));
}

} // namespace
