// The wallet home's state holders: the hide-balance choices over a real
// preferences file, and the cross-chain token list over the real Ethereum
// and Tron account providers (scripted node, stand-in Tron repository and
// homeserver registry) and a stand-in Everscale/Venom account.

#include "AccountFakes.h"
#include "Await.h"
#include "EthereumAccountProvider.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "HomeFakes.h"
#include "InMemorySecureStorage.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "TronStorage.h"
#include "VenomCustomTokens.h"
#include "WalletSettingsProvider.h"
#include "WalletTokensProvider.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quelt;
using chains::UInt256;
using test::await;

namespace {

// --- Hide-balance choices ----------------------------------------------------

class HideBalance : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("prefs.ini")); }
    QTemporaryDir dir;
};

// Runs the same steps for the three chains through a member function pointer, so each toggle is
// held to the same rules.
TEST_F(HideBalance, EachToggleFlipsOnlyItsChainAndNotifiesOnce)
{
    struct Case {
        const char *chain;
        bool (WalletSettingsProvider::*toggle)();
        QString key;
    } cases[] = {
        {"ever", &WalletSettingsProvider::toggleHideEverBalance, WalletSettingsProvider::everKey},
        {"ethereum", &WalletSettingsProvider::toggleHideEtherBalance, WalletSettingsProvider::etherKey},
        {"tron", &WalletSettingsProvider::toggleHideTronBalance, WalletSettingsProvider::tronKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chain);
        // Each round needs a file without earlier choices. The previous round's provider and
        // preferences are local to the loop body, so they are gone before the file is removed.
        QFile::remove(file());
        QSettings preferences(file(), QSettings::IniFormat);
        WalletSettingsProvider settings(preferences);
        QSignalSpy notified(&settings, &WalletSettingsProvider::changed);
        // A fresh installation shows every amount.
        EXPECT_FALSE(settings.everHideBalance());
        EXPECT_FALSE(settings.etherHideBalance());
        EXPECT_FALSE(settings.tronHideBalance());

        // True means that the choice was stored. The second toggle below returns true as well,
        // although it turns the flag off.
        EXPECT_TRUE((settings.*c.toggle)());
        EXPECT_EQ(notified.count(), 1);
        const QStringList chains{"ever", "ethereum", "tron"};
        // Going through all three chains by name catches a toggle that also flips a neighbour.
        for (const QString &chain : chains)
            EXPECT_EQ(settings.hidden(chain), chain == QLatin1String(c.chain)) << chain.toStdString();
        EXPECT_EQ(preferences.value(c.key), QVariant(true));

        // Twice: back to the first value, and told twice.
        EXPECT_TRUE((settings.*c.toggle)());
        EXPECT_EQ(notified.count(), 2);
        for (const QString &chain : chains)
            EXPECT_FALSE(settings.hidden(chain));
    }
}

// Two providers in turn over one file stand for two sessions; neither is given a user, so the
// second one finds what the first one stored.
TEST_F(HideBalance, ChoicesBelongToTheInstallationNotTheUser)
{
    {
        // The inner scope matters: leaving it destroys the provider and then its QSettings, which
        // writes pending changes to the file before the second pair opens it.
        QSettings preferences(file(), QSettings::IniFormat);
        WalletSettingsProvider first(preferences);
        EXPECT_TRUE(first.toggleHidden(QStringLiteral("ethereum")));
        EXPECT_FALSE(first.toggleHidden(QStringLiteral("bitcoin"))) << "no such chain: nothing stored";
    }
    // Another user signs in: a new scope, a new provider, the same file.
    QSettings preferences(file(), QSettings::IniFormat);
    WalletSettingsProvider second(preferences);
    EXPECT_TRUE(second.etherHideBalance());
    EXPECT_FALSE(second.everHideBalance());
    // Neither reading a default nor the refused "bitcoin" toggle may leave a key behind.
    EXPECT_EQ(preferences.allKeys(), QStringList{WalletSettingsProvider::etherKey});
}

TEST_F(HideBalance, ARefusedWriteKeepsTheFlagAndTellsNobody)
{
    // No folder can be made below /proc, not even by root.
    QSettings preferences(QStringLiteral("/proc/quelt-no-such-dir/prefs.ini"), QSettings::IniFormat);
    WalletSettingsProvider settings(preferences);
    QSignalSpy notified(&settings, &WalletSettingsProvider::changed);
    // False reports the refused write. The flag must then stay as it was, or the screen would show
    // a choice that is lost at the next start.
    EXPECT_FALSE(settings.toggleHideTronBalance());
    EXPECT_FALSE(settings.tronHideBalance());
    EXPECT_EQ(notified.count(), 0);
}

// --- Cross-chain token list ---------------------------------------------------

const QString User = QStringLiteral("@alice:example.org");
const QString EthAddress = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
const QString TronAddress = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
const QString Usdt = QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7");
const QString UsdtTron = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
const QString QubeRoot = QStringLiteral("0:9f20666ce123602fd7a995508aeaa0ece4f92133503c0dfbd609b3239f3901e2");
const QString KombuttRoot = QStringLiteral("0:e6a2ced860ba3e430d9649ff8d434bd91b40a0baab53fd8c3b86ed904c5d103c");

// Expects a well-formed address, since the parse result is dereferenced unchecked. The scripted
// node's tables are keyed by these bytes and not by the text.
QByteArray bytesOf(const QString &address) { return *chains::EthereumAddress::parse(address); }

class TokenList : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_shared<test::FakeRegistry>();
        node = std::make_shared<test::ScriptedNode>();
        node->etherBalances.insert(bytesOf(EthAddress), QStringLiteral("0x16345785d8a0000")); // 0.1 ether
        test::ScriptedNode::Contract usdt{"Tether USD", "USDT", 6, {}, {}, false};
        // At 6 decimals this is 1.5 USDT.
        usdt.balances.insert(bytesOf(EthAddress), UInt256(1'500'000));
        node->contracts.insert(bytesOf(Usdt), usdt);
        tronRepository = std::make_shared<test::FakeTronRepository>();
        // The coin's balance is in its smallest unit: 2500000 at 6 decimals is the "2.5" that the
        // list shows for TRX.
        tronRepository->accounts.insert(TronAddress, QJsonObject{{"balance", 2500000}});
        // The token's details and its balance are scripted separately under the same contract
        // address; both are needed for a complete entry.
        tronRepository->details.insert(UsdtTron, TronToken{UsdtTron, "Tether USD", "USDT", 6, std::nullopt});
        tronRepository->tokenBalances.insert(UsdtTron, UInt256(3'000'000));
        // Each chain gets its own in-memory store, which the link helpers write to directly in
        // place of a user's linking steps.
        ethStorage = std::make_shared<EthereumStorage>(std::make_shared<InMemorySecureStorage>());
        tronStorage = std::make_shared<TronStorage>(std::make_shared<InMemorySecureStorage>());
        ethereum = std::make_shared<EthereumAccountProvider>(User, std::make_shared<EthereumRepository>(node),
                                                             ethStorage, registry,
                                                             QStringLiteral("https://logos.example/ethereum/"));
        tron = std::make_shared<TronAccountProvider>(User, tronRepository, tronStorage, registry,
                                                     QStringLiteral("https://logos.example/"),
                                                     QStringLiteral("https://static.example/trx.png"));
        ever = std::make_shared<test::FakeEverHoldings>();
    }

    // Stores the address under the same user the provider was built for, then lets init() pick it
    // up. The token comes last because it is added to a linked account.
    void linkEthereum()
    {
        await(ethStorage->setAddress(User, bytesOf(EthAddress)));
        await(ethereum->init());
        await(ethereum->addToken(Usdt));
    }
    // The same order as for Ethereum: address, load, token. The assertion inside needs a void
    // function, and a failure there leaves this helper without ending the calling test.
    void linkTron()
    {
        await(tronStorage->setAddress(User, chains::TronAddress::parse(TronAddress)));
        await(tron->load());
        ASSERT_TRUE(await(tron->addToken(UsdtTron)));
    }
    // Three entries that differ on purpose: the coin and QUBE have balances, while Kombutt has
    // neither a balance nor a logo and so exercises the fallbacks.
    void setEverAccount()
    {
        EverHoldings holdings;
        holdings.address = QStringLiteral("0:1111111111111111111111111111111111111111111111111111111111111111");
        holdings.native = test::nativeHolding(QStringLiteral("EVER"), QStringLiteral("12.5"), QStringLiteral("12500000000"));
        holdings.tokens = {test::tokenHolding(test::tokenContract(QubeRoot, "QUBE", "QUBE", 9,
                                                                  QStringLiteral("https://logos.example/qube.svg")),
                                              QStringLiteral("3"), QStringLiteral("3000000000")),
                           test::tokenHolding(test::tokenContract(KombuttRoot, "Kombutt", "KBUTT", 6), std::nullopt)};
        // Goes through set() so that a list made earlier is told as well.
        ever->set(holdings);
    }

    // Set the registry's chains before calling this. With no delay configured the answer is there
    // when the list is returned, and the tests read tokens() straight away.
    std::unique_ptr<WalletTokensProvider> makeList()
    {
        auto list = std::make_unique<WalletTokensProvider>(registry, ethereum, tron, ever);
        // The registry answers at once unless told to wait.
        return list;
    }

    // Keeps the list's order, so comparing the result checks the sorting along with the content.
    static QStringList idsOf(const QList<WalletToken> &tokens)
    {
        QStringList out;
        for (const WalletToken &t : tokens)
            out << t.id();
        return out;
    }

    std::shared_ptr<test::FakeRegistry> registry;
    std::shared_ptr<test::ScriptedNode> node;
    std::shared_ptr<test::FakeTronRepository> tronRepository;
    std::shared_ptr<EthereumStorage> ethStorage;
    std::shared_ptr<TronStorage> tronStorage;
    std::shared_ptr<EthereumAccountProvider> ethereum;
    std::shared_ptr<TronAccountProvider> tron;
    std::shared_ptr<test::FakeEverHoldings> ever;
};

// All accounts are in place before the cases run, so an entry that is absent is absent because of
// the server's chains and not for want of an account.
TEST_F(TokenList, OnlyTheServersChainsAreListed)
{
    linkEthereum();
    linkTron();
    setEverAccount();
    // An id is the chain's name, a dash, and then the coin's symbol or the token's contract
    // address. Two tokens with the same symbol on different chains therefore stay apart.
    const QString ever = QStringLiteral("UserWalletBlockchain.everscale-");
    const QString tronId = QStringLiteral("UserWalletBlockchain.tron-");
    const QString eth = QStringLiteral("UserWalletBlockchain.ethereum-");
    struct Case {
        const char *what;
        QList<UserWalletBlockchain> chains;
        QStringList ids; // sorted by name
    } cases[] = {
        {"no chains (or no answer)", {}, {}},
        {"everscale and tron",
         {UserWalletBlockchain::everscale, UserWalletBlockchain::tron},
         {ever + "EVER", ever + KombuttRoot, ever + QubeRoot, tronId + UsdtTron, tronId + "TRX"}},
        {"ethereum alone", {UserWalletBlockchain::ethereum}, {eth + "ETH", eth + Usdt}},
        {"bsc does not start the Ethereum list", {UserWalletBlockchain::bsc}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        registry->serverChains = c.chains;
        auto list = makeList();
        // The order is by name, not by id: EVER, Kombutt, QUBE, Tether USD, Tron. That is why the
        // Tron token precedes TRX.
        EXPECT_EQ(idsOf(list->tokens()), c.ids);
    }
}

TEST_F(TokenList, EntriesCarryTheirChainAddressBalanceAndIcon)
{
    linkTron();
    setEverAccount();
    registry->serverChains = {UserWalletBlockchain::everscale, UserWalletBlockchain::tron};
    auto list = makeList();
    // Looked up by id so that the checks do not depend on the order. A missing id yields a
    // default-made token, which then fails the comparisons on its values.
    QHash<QString, WalletToken> byId;
    for (const WalletToken &t : list->tokens())
        byId.insert(t.id(), t);

    const WalletToken coin = byId.value("UserWalletBlockchain.everscale-EVER");
    EXPECT_EQ(coin.symbol, "EVER");
    EXPECT_EQ(coin.decimals, 9);
    EXPECT_EQ(coin.balanceText, "12.5");
    // 12.5 at 9 decimals is 12500000000; the exact amount comes from the minor units and not from
    // the text.
    EXPECT_EQ(coin.balance, UInt256(12'500'000'000ULL));
    // The builder gives the coin an asset path and not a web address, and the entry has to tell
    // the two apart.
    EXPECT_TRUE(coin.localIcon());

    const WalletToken qube = byId.value("UserWalletBlockchain.everscale-" + QubeRoot);
    EXPECT_EQ(qube.balance, UInt256(3'000'000'000ULL));
    EXPECT_EQ(qube.iconUrl, QStringLiteral("https://logos.example/qube.svg"));
    // A token whose wallet is not subscribed yet reads zero; on Everscale a
    // token without a logo has no icon.
    const WalletToken kombutt = byId.value("UserWalletBlockchain.everscale-" + KombuttRoot);
    // The holding had no balance text at all; the list turns that into "0" so that the entry still
    // shows.
    EXPECT_EQ(kombutt.balanceText, "0");
    EXPECT_EQ(kombutt.balance, UInt256(0));
    EXPECT_FALSE(kombutt.iconUrl.has_value());

    const WalletToken trx = byId.value("UserWalletBlockchain.tron-TRX");
    EXPECT_EQ(trx.name, "Tron");
    EXPECT_EQ(trx.decimals, 6);
    // Here the text is derived from the raw amount: 2500000 divided by 10^6 is 2.5.
    EXPECT_EQ(trx.balanceText, "2.5");
    EXPECT_EQ(trx.balance, UInt256(2'500'000));
    EXPECT_EQ(byId.value("UserWalletBlockchain.tron-" + UsdtTron).balance, UInt256(3'000'000));
}

TEST_F(TokenList, OnVenomTokensAreVenomsAndTakeTheBuiltInLogo)
{
    // Set before the account and the list, as this field does not signal its change.
    ever->venom = true;
    setEverAccount();
    registry->serverChains = {UserWalletBlockchain::venom};
    auto list = makeList();
    ASSERT_TRUE(list->isVenom());
    QHash<QString, WalletToken> byId;
    for (const WalletToken &t : list->tokens())
        byId.insert(t.id(), t);
    // The native coin keeps the everscale family name on either network.
    EXPECT_TRUE(byId.contains("UserWalletBlockchain.everscale-EVER"));
    // The id prefix switches to venom for tokens. Kombutt came without a logo, so its icon has to
    // come from the built-in table, which must contain this root for the expected value to exist.
    const WalletToken kombutt = byId.value("UserWalletBlockchain.venom-" + KombuttRoot);
    EXPECT_EQ(kombutt.iconUrl, venomCustomToken(walletcore::Address(KombuttRoot))->logoURI);
    EXPECT_EQ(byId.value("UserWalletBlockchain.venom-" + QubeRoot).iconUrl,
              QStringLiteral("https://logos.example/qube.svg")) << "a token's own logo wins";
}

// Makes the list first and links the accounts afterwards, so each entry can only get there through
// a source's notification.
TEST_F(TokenList, FollowsEachSourceAfterTheStart)
{
    registry->serverChains = {UserWalletBlockchain::everscale, UserWalletBlockchain::tron, UserWalletBlockchain::ethereum};
    auto list = makeList();
    QSignalSpy changed(list.get(), &WalletTokensProvider::changed);
    // A Tron provider without an address gives no entries, not even TRX.
    EXPECT_TRUE(list->tokens().isEmpty());

    linkEthereum();
    EXPECT_EQ(idsOf(list->tokens()),
              QStringList({"UserWalletBlockchain.ethereum-ETH", "UserWalletBlockchain.ethereum-" + Usdt}));
    setEverAccount();
    // Two Ethereum entries plus three on Everscale. Tron is on the server's list but has no
    // address yet, so it adds none.
    EXPECT_EQ(list->tokens().size(), 5);
    // A balance arriving changes the amounts of the same entries.
    EverHoldings later = *ever->value;
    // Index 1 is Kombutt, which had no balance so far. Its 6 decimals make 7 tokens 7000000 minor
    // units.
    later.tokens[1].balanceText = QStringLiteral("7");
    later.tokens[1].balanceMinor = QStringLiteral("7000000");
    // Sends amountsChanged alone, so the list has to listen to that signal as well as to changed.
    ever->setAmounts(later);
    for (const WalletToken &t : list->tokens()) {
        if (t.symbol == QLatin1String("KBUTT")) {
            EXPECT_EQ(t.balance, UInt256(7'000'000));
        }
    }
    // At least one notification for each step: linking Ethereum, setting the Everscale account,
    // and the new balance. Linking may cause more, hence no exact count.
    EXPECT_GE(changed.count(), 3);

    // Disposed: later changes of the sources reach nobody.
    list->dispose();
    // Taken after the disposal, so a notification sent by dispose() itself would not count against
    // it.
    const int before = changed.count();
    linkTron();
    ever->set(std::nullopt);
    EXPECT_EQ(changed.count(), before);
    // The last entries stay readable: the removed Everscale account takes nothing away and the
    // linked Tron account adds nothing.
    EXPECT_EQ(list->tokens().size(), 5);
}

TEST_F(TokenList, NamesSortByCodeUnitsCapitalsFirst)
{
    EverHoldings holdings;
    holdings.native = test::nativeHolding(QStringLiteral("EVER"), QStringLiteral("1"));
    // The builder uses the ticker as both name and symbol; the name is replaced here because
    // sorting goes by name.
    holdings.native.name = QStringLiteral("everscale");
    holdings.tokens = {test::tokenHolding(test::tokenContract(QubeRoot, "alpha", "ALP", 9), std::nullopt),
                       test::tokenHolding(test::tokenContract(KombuttRoot, "Zeta", "ZET", 9), std::nullopt)};
    ever->set(holdings);
    registry->serverChains = {UserWalletBlockchain::everscale};
    auto list = makeList();
    QStringList names;
    for (const WalletToken &t : list->tokens())
        names << t.name;
    // "Z" is 0x5A, "a" 0x61 and "e" 0x65, so Zeta comes first. A sort that ignores case or follows
    // the locale would put alpha first.
    EXPECT_EQ(names, QStringList({"Zeta", "alpha", "everscale"}));
}

TEST_F(TokenList, ADisposalBeforeTheServerAnswersStopsTheStart)
{
    setEverAccount();
    registry->serverChains = {UserWalletBlockchain::everscale};
    // Holds the answer back for 20 ms, which leaves time to dispose of the list while its start is
    // still waiting.
    registry->chainsDelayMs = 20;
    auto list = makeList();
    list->dispose();
    // Runs the event loop well past the 20 ms delay, so the answer has had its chance to arrive
    // before the checks.
    QTest::qWait(80);
    // Absent is different from empty here: an empty list would mean that the server's answer had
    // been taken in after the disposal.
    EXPECT_FALSE(list->serverChains().has_value());
    EXPECT_TRUE(list->tokens().isEmpty());
}

} // namespace
