// Sending to a chat member from a screen, as the user meets it in the
// window: the refusals, the choice of network with only the kinds both
// people hold, and the chosen kind's send page.

#include "AccountFakes.h"
#include "Await.h"
#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "ChatWalletSend.h"
#include "EthereumAccountProvider.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"
#include "InMemorySecureStorage.h"
#include "ScriptedRegistry.h"
#include "ScriptedSendRepository.h"
#include "SendEverFixtures.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "TronStorage.h"
#include "WalletSendEthereumRepository.h"
#include "WalletSendEverPages.h"

#include <PopupsQmlFixture.h>

#include <DiContainer.h>
#include <HttpTransport.h>
#include <ResolverScope.h>

#include <QDir>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlContext>

using namespace quelt;
using namespace quelt::sendmanager;
using B = UserWalletBlockchain;

namespace quelt::test {
namespace {

// Alice is the sender and Bob the recipient throughout. The two addresses are Alice's own
// accounts.
const QString Alice = QStringLiteral("@alice:example.org");
const QString Bob = QStringLiteral("@bob:example.org");
const QString EthOwn = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
const QString TronOwn = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");

class AnAccount final : public IWalletCurrentAccount {
public:
    bool hasCurrentAccount() const override { return true; }
};
// Offers no seed phrase. The coroutine finishes without waiting for anything.
class NoSeed final : public IWalletSeedSource {
public:
    QCoro::Task<std::optional<QStringList>> currentSeedPhrase(QString) override { co_return std::nullopt; }
};

// The sender's Everscale/Venom account on a network.
class ScriptedEverAccount final : public IEverSendAccount {
public:
    // Only the name is filled in. That is enough because the factories in `withEver` ignore the
    // account they are given.
    std::optional<walletcore::keystore::KeyAccount> currentAccount() const override
    {
        walletcore::keystore::KeyAccount account;
        account.account.name = QStringLiteral("Main");
        return account;
    }
    QString networkType() const override { return QStringLiteral("ever"); }
};

// The fixture starts with no sender accounts at all. A test adds them with `withAccounts` or
// `withEver`, and sets in `registry->wallets` what the recipient holds; the overlap of the two
// decides which pages appear.
class ChatWalletSendQml : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        registry = std::make_shared<ScriptedRegistry>();
        container.registerSingleton<ISynapseEverRepository>(registry);
        container.registerSingleton<IWalletCurrentAccount>(std::make_shared<AnAccount>());
        container.registerSingleton<IWalletSeedSource>(std::make_shared<NoSeed>());
        // The container is attached to the root context before the screen is loaded, so items
        // created in that context can resolve services from it. Services registered later go into
        // the same container.
        ResolverScope::provide(helper->engine().rootContext(), container);
        ASSERT_NE(loadScreen(QSize(1000, 760)), nullptr);
    }

    // Gives Alice an Ethereum and a Tron account. Both use one secure storage under her user id.
    void withAccounts()
    {
        auto secure = std::make_shared<InMemorySecureStorage>();
        auto node = std::make_shared<ScriptedNode>();
        node->etherBalances.insert(*chains::EthereumAddress::parse(EthOwn), QStringLiteral("0xde0b6b3a7640000")); // 1 ETH
        auto ethereum = std::make_shared<EthereumAccountProvider>(
            Alice, std::make_shared<EthereumRepository>(node), std::make_shared<EthereumStorage>(secure),
            std::make_shared<FakeRegistry>(), QStringLiteral("https://logos.invalid/"));
        // The address must be in the storage before `init()`, which is where the provider starts
        // up from it. The Tron account below keeps the same order.
        await(EthereumStorage(secure).setAddress(Alice, *chains::EthereumAddress::parse(EthOwn)));
        await(ethereum->init());
        auto chain = std::make_shared<FakeTronRepository>();
        // 1,600,000 sun are 1.6 TRX.
        chain->accounts.insert(TronOwn, QJsonObject{{"balance", 1'600'000}});
        auto tronStorage = std::make_shared<TronStorage>(secure);
        await(tronStorage->setAddress(Alice, *chains::TronAddress::parse(TronOwn)));
        auto tron = std::make_shared<TronAccountProvider>(Alice, chain, tronStorage, nullptr,
                                                          QStringLiteral("https://logos.invalid/"),
                                                          QStringLiteral("https://static.invalid/trx.png"));
        await(tron->load());
        // Registered only after both have loaded, so whoever resolves them gets accounts that are
        // ready.
        container.registerSingleton<EthereumAccountProvider>(ethereum);
        container.registerSingleton<TronAccountProvider>(tron);
    }

    // The Everscale/Venom popups over a scripted send repository (whose
    // sends wait for `release`); `refusal` makes every popup refuse to start.
    void withEver(std::optional<QString> refusal = std::nullopt)
    {
        // Kept as a member so that a test can let a held send go and read how many sends were
        // made.
        everRepository = std::make_shared<test::sendever::FakeSendRepository>();
        auto pages = std::make_shared<walletsend::WalletSendEverPages>(
            [repository = everRepository, refusal](const walletcore::keystore::KeyAccount &, const QString &)
                -> std::shared_ptr<walletsend::IWalletSendEverRepository> {
                // The exception text is what the user later reads in the alert, so a test can pass
                // any wording and look for it there.
                if (refusal)
                    throw std::runtime_error(refusal->toStdString());
                return repository;
            },
            [](const walletcore::keystore::KeyAccount &) { return std::make_shared<test::sendever::FakeSources>(); },
            walletsend::WalletSendBLoC::Options{}, clock);
        // The pages run on the fixture's clock, so their timing moves when a test advances it.
        container.registerSingleton<walletsend::WalletSendEverPages>(pages);
        container.registerSingleton<IEverSendAccount>(std::make_shared<ScriptedEverAccount>());
    }

    QQuickItem *screen() const { return item(QStringLiteral("home")); }
    // Finds an item whether it is visible or not. A null result therefore proves it was not
    // created, while `shows` is the one to use for visibility.
    QQuickItem *item(const QString &name) const { return helper->find(name); }
    // Polls until the item exists and is visible. It looks the item up anew on each try, since a
    // page may be created in the meantime.
    bool shows(const QString &name) const
    {
        return QmlTestHelper::waitFor([&] {
            QQuickItem *found = helper->find(name);
            return found && found->isVisible();
        });
    }
    // Moves the test clock one second in 20 steps of 50 ms and handles events after each. The
    // small steps matter: a timer or animation started by one step can then run out in a later
    // one, which a single jump would not allow.
    void settleAll()
    {
        for (int i = 0; i < 20; ++i) {
            clock.advance(50ms);
            QCoreApplication::processEvents();
        }
    }
    // On the open Ethereum page: types the amount, goes on to the details,
    // confirms and gives the wallet password.
    void confirmEtherOnTheOpenPage(const QString &amountText)
    {
        // An assertion that fails here leaves this helper alone, so callers check
        // `HasFatalFailure()` right after the call.
        ASSERT_TRUE(shows(QStringLiteral("walletSendEthereumPage")));
        QQuickItem *amount = item(QStringLiteral("walletSendAmount"));
        ASSERT_NE(amount, nullptr);
        ASSERT_TRUE(helper->click(amount->property("input").value<QQuickItem *>()));
        helper->typeText(amountText);
        settleAll();
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendButton"))));
        settleAll();
        ASSERT_TRUE(shows(QStringLiteral("walletSendConfirm")));
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendConfirm"))));
        ASSERT_TRUE(shows(QStringLiteral("walletAuthPasswordField")));
        // The password is typed without clicking the field, so the dialog must have given it the
        // focus when it opened.
        helper->typeText(QStringLiteral("pw"));
        helper->pressKey(Qt::Key_Return);
        settleAll();
    }

    // Declared before `send`, so it is destroyed after it.
    DiContainer container;
    std::shared_ptr<ScriptedRegistry> registry;
    std::shared_ptr<test::sendever::FakeSendRepository> everRepository;
    ChatWalletSend send{std::make_shared<sendeth::UnsettledTransfers>()};
};

TEST_F(ChatWalletSendQml, WithoutAWalletOfHisOwnTheUserIsAskedToConnectOne)
{
    // Neither `withAccounts` nor `withEver` was called, so Alice has nothing to send from.
    send.sendMoney(screen(), QStringLiteral("!room:example.org"), Bob, QStringLiteral("Bob"));
    settleAll();
    EXPECT_TRUE(shows(QStringLiteral("connectWallet")));
    // Her own side is checked first: without a wallet of hers the registry is not even asked for
    // Bob's.
    EXPECT_EQ(registry->asked, 0);
}

TEST_F(ChatWalletSendQml, ARecipientWithoutACommonChainIsNamedInTheRefusal)
{
    withAccounts();
    // Alice holds Ethereum and Tron, Bob only Everscale, so the two have nothing in common.
    registry->wallets = {{"0:e", B::everscale}};
    // The display name is left empty on purpose: the refusal then names Bob by his user id.
    send.sendMoney(screen(), QStringLiteral("!room:example.org"), Bob, QString());
    settleAll();
    ASSERT_TRUE(shows(QStringLiteral("alertErrorMessage")));
    EXPECT_EQ(item(QStringLiteral("alertErrorMessage"))->property("text").toString(),
              Bob + QStringLiteral(" no wallet here yet"));
}

TEST_F(ChatWalletSendQml, TheChoiceListsTheCommonChainsAndOpensTheChosenPage)
{
    withAccounts();
    // Alice holds Ethereum and Tron. Bob's `bsc` wallet is matched by her Ethereum account and his
    // Tron wallet by her Tron account. His Everscale wallet has no counterpart, so that row must
    // not be created.
    registry->wallets = {{"0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a", B::bsc},
                         {"TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf", B::tron},
                         {"0:e", B::everscale}};
    send.sendMoney(screen(), QStringLiteral("!room:example.org"), Bob, QStringLiteral("Bob"));
    settleAll();
    ASSERT_TRUE(shows(QStringLiteral("walletSendSelectAccountPage")));
    EXPECT_EQ(item(QStringLiteral("walletSendSelectAccount_ever")), nullptr);
    ASSERT_NE(item(QStringLiteral("walletSendSelectAccount_ethereum")), nullptr);
    EXPECT_TRUE(item(QStringLiteral("walletSendSelectAccount_ethereum"))->property("selected").toBool());
    {
        // The screenshot folder comes from the environment and is created if it does not exist.
        const QString out = QString::fromLocal8Bit(qgetenv("QUELT_TEST_OUTPUT_DIR"));
        QDir().mkpath(out);
        helper->window()->grabWindow().save(out + "/wallet_send_choice_popup.png");
    }
    // Picks the row that was not preselected, so the page that opens shows the choice was followed
    // and not the default.
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendSelectAccount_tron"))));
    settleAll();
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendSelectAccountContinue"))));
    settleAll();
    EXPECT_TRUE(shows(QStringLiteral("walletSendTronPage")));
    // The choice has gone once its fade ended.
    clock.advance(400ms);
    settleAll();
    // `processEvents` does not carry out `deleteLater`, so the pending deletions are delivered by
    // hand. Without this the closed page could still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QQuickItem *choice = item(QStringLiteral("walletSendSelectAccountPage"));
    // Deleted and hidden both count as gone.
    EXPECT_TRUE(!choice || !choice->isVisible());
    const QString out = QString::fromLocal8Bit(qgetenv("QUELT_TEST_OUTPUT_DIR"));
    QDir().mkpath(out);
    helper->window()->grabWindow().save(out + "/wallet_send_chosen_tron_page.png");
}

TEST_F(ChatWalletSendQml, AFailedReportOffersARetryThatPostsTheSameEventOnce)
{
    // The refusal below can be arranged only on the local server, so a remote homeserver is not
    // enough for this test.
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "needs the loopback homeserver to refuse one send";
    // Declared before the signed-in client that uses it, so it outlives the client.
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn(QStringLiteral("y8retry"), transport);
    matrix::CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    const QString roomId = await(signedIn.client->createRoom(create));
    const WalletSendManager manager(
        {}, std::make_shared<QmlWalletSendScreens>(&container, std::make_shared<sendeth::UnsettledTransfers>(),
                                                   QString()));
    // Made by hand: no money is sent here, and the test covers just the posting of a finished
    // transfer.
    const WalletSendResult result =
        WalletSendResultTron{TronOwn, "5", std::nullopt, "tid", std::nullopt, std::nullopt};

    // The path is a regular expression, hence the escaped dots. One matching PUT is answered with
    // status 500; the retry after it reaches the server normally.
    server->failNext("PUT", "/send/m\\.room\\.message/", 500, {{"errcode", "M_UNKNOWN"}, {"error", "down"}});
    TransferPost *post = manager.sendMessage(screen(), signedIn.client.get(), roomId, result);
    ASSERT_TRUE(QmlTestHelper::waitFor([post] { return post->state() == QLatin1String("failed"); }));
    settleAll();
    ASSERT_TRUE(shows(QStringLiteral("walletSendPostFailedText")));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendPostRetry"))));
    // Any state other than "posting" ends the wait, so a second failure shows up in the next check
    // at once instead of after the full 30 seconds.
    ASSERT_TRUE(QmlTestHelper::waitFor([post] { return post->state() != QLatin1String("posting"); }, 30s));
    ASSERT_EQ(post->state(), "posted");

    // Reads the newest 50 events back from the server, so the count reflects what the room really
    // holds and not what the client believes it sent.
    const auto page = await(signedIn.client->getRoomMessages(roomId, {}, matrix::Direction::Backward, 50));
    int transfers = 0;
    for (const auto &event : page.chunk)
        if (event.content.value("msgtype").toString() == "m.quelt.wallet.send")
            ++transfers;
    EXPECT_EQ(transfers, 1);
}

TEST_F(ChatWalletSendQml, TheChoiceOffersEverscaleWhenBothHoldItAndOpensItsPopup)
{
    withAccounts();
    withEver();
    // Alice has all three kinds here, Bob has Tron and Everscale. Ethereum drops out, and the
    // other two are offered.
    registry->wallets = {{"TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf", B::tron}, {"0:e", B::everscale}};
    send.sendMoney(screen(), QStringLiteral("!room:example.org"), Bob, QStringLiteral("Bob"));
    settleAll();
    ASSERT_TRUE(shows(QStringLiteral("walletSendSelectAccountPage")));
    ASSERT_NE(item(QStringLiteral("walletSendSelectAccount_ever")), nullptr);
    // Everscale is preselected although Tron comes first in Bob's list, so the order of the
    // registry's answer does not decide.
    EXPECT_TRUE(item(QStringLiteral("walletSendSelectAccount_ever"))->property("selected").toBool());
    EXPECT_NE(item(QStringLiteral("walletSendSelectAccount_tron")), nullptr);
    EXPECT_EQ(item(QStringLiteral("walletSendSelectAccount_ethereum")), nullptr);
    // Continues without touching a row, which takes the preselected kind.
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendSelectAccountContinue"))));
    settleAll();
    EXPECT_TRUE(shows(QStringLiteral("walletSendEverPage")));
}

TEST_F(ChatWalletSendQml, AWalletThatCannotSignShowsWhyAndOpensNoForm)
{
    withEver(QStringLiteral("this wallet kind cannot sign"));
    registry->wallets = {{"0:e", B::everscale}};
    const std::shared_ptr<WalletSendManager> manager = send.managerFor(container);
    // The two levels of optional mean different things: an empty outer one says the send has not
    // returned yet, an empty inner one says it returned with nothing.
    auto outcome = std::make_shared<std::optional<std::optional<WalletSendResult>>>();
    // The lambda captures nothing and takes its values as parameters, because those are kept in
    // the coroutine's own frame while the lambda object is gone after this statement. `outcome` is
    // shared for the same reason: here the send is still waiting when the test ends.
    auto running = [](std::shared_ptr<WalletSendManager> m, QPointer<QObject> where,
                      std::shared_ptr<std::optional<std::optional<WalletSendResult>>> out) -> QCoro::Task<> {
        *out = co_await m->send(where, QString(), Bob, true);
    }(manager, screen(), outcome);
    settleAll();
    ASSERT_TRUE(shows(QStringLiteral("alertErrorMessage")));
    EXPECT_EQ(item(QStringLiteral("alertErrorMessage"))->property("text").toString(),
              QStringLiteral("this wallet kind cannot sign"));
    // The refusal comes before the page is made, so no form may be left behind the alert.
    EXPECT_EQ(item(QStringLiteral("walletSendEverPage")), nullptr);
    EXPECT_FALSE(outcome->has_value()) << "the send waits until the alert went";
}

// The user sends 1.5 EVER from the popup; the transfer finishes with the
// popup still open, or after the user closed it while it was being sent.
// Either way the room gets exactly one transfer message.
TEST_F(ChatWalletSendQml, AnEverscaleTransferIsPostedOnceEvenWhenThePopupClosedWhileSending)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    // Unlike the tests that need a refused request, this one works with any homeserver, either the
    // local one or one named in the environment.
    if (!server && qEnvironmentVariableIsEmpty("QUELT_TEST_HOMESERVER"))
        GTEST_SKIP() << "needs a homeserver";
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn(QStringLiteral("wireever"), transport);
    withEver();
    // The complete raw form, workchain 0 and 64 hex digits, since this test goes on from opening
    // the page to a transfer. It is Bob's only wallet, so the send page opens without a choice
    // first.
    registry->wallets = {{QStringLiteral("0:") + QString(64, QLatin1Char('1')), B::everscale}};
    const std::shared_ptr<WalletSendManager> manager = send.managerFor(container);
    ASSERT_NE(manager, nullptr);

    // The manager and the repository serve both passes, while each pass gets a new room, so one
    // message per room can be expected.
    for (const bool closeWhileSending : {false, true}) {
        SCOPED_TRACE(closeWhileSending ? "closed while sending" : "left open");
        matrix::CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        const QString roomId = await(signedIn.client->createRoom(create));
        auto outcome = std::make_shared<std::optional<std::optional<WalletSendResult>>>();
        auto running = [](std::shared_ptr<WalletSendManager> m, QPointer<QObject> where,
                          std::shared_ptr<std::optional<std::optional<WalletSendResult>>> out) -> QCoro::Task<> {
            *out = co_await m->send(where, QString(), Bob, true);
        }(manager, screen(), outcome);
        settleAll();
        ASSERT_TRUE(shows(QStringLiteral("walletSendEverPage")));
        ASSERT_TRUE(helper->click(item(QStringLiteral("amountInput"))));
        helper->typeText(QStringLiteral("1.5"));
        settleAll();
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendButton"))));
        settleAll();
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendConfirm"))));
        ASSERT_TRUE(shows(QStringLiteral("walletAuthPasswordField")));
        helper->typeText(QStringLiteral("pw"));
        helper->pressKey(Qt::Key_Return);
        settleAll();
        // The fake repository holds the send at this point, which makes the sending screen stay
        // until `release()`.
        ASSERT_TRUE(shows(QStringLiteral("walletSendProcessScreen")));
        if (closeWhileSending) {
            ASSERT_TRUE(helper->click(item(QStringLiteral("popupBack"))));
            settleAll();
            // Closing the popup must not be reported as a cancelled send: the money may still
            // move, and an empty result now would mean the room never hears of it.
            EXPECT_FALSE(outcome->has_value()) << "nothing before the transfer's outcome";
        }
        everRepository->release();
        settleAll();
        // Once the send is let go, both passes must end alike: the opener gets a result whether or
        // not the popup is still there to show it.
        ASSERT_TRUE(QmlTestHelper::waitFor([outcome] { return outcome->has_value(); }));
        ASSERT_TRUE(outcome->value().has_value());
        const WalletSendResult result = *outcome->value();
        ASSERT_TRUE(std::holds_alternative<WalletSendResultEver>(result));

        // Sending and posting are separate steps: `send` returns the result, and the caller hands
        // it on to be posted in the room.
        TransferPost *post = manager->sendMessage(screen(), signedIn.client.get(), roomId, result);
        ASSERT_TRUE(QmlTestHelper::waitFor([post] { return post->state() != QLatin1String("posting"); }, 30s));
        ASSERT_EQ(post->state(), "posted");
        const auto page = await(signedIn.client->getRoomMessages(roomId, {}, matrix::Direction::Backward, 50));
        std::vector<QJsonObject> transfers;
        for (const auto &event : page.chunk)
            if (event.content.value("msgtype").toString() == "m.quelt.wallet.send")
                transfers.push_back(event.content);
        ASSERT_EQ(transfers.size(), 1u);
        EXPECT_EQ(transfers[0].value("amount").toString(), "1.5");
        EXPECT_EQ(transfers[0].value("symbol").toString(), "EVER");
        // The transaction is a JSON object for Everscale, while the Ethereum test below reads a
        // plain hash string from the same key.
        EXPECT_TRUE(transfers[0].value("transaction").isObject());
        EXPECT_EQ(transfers[0].value("format").toString(), "org.matrix.custom.html");
        EXPECT_TRUE(transfers[0].value("body").toString().contains("<h3>1.5 EVER</h3>"));
        // The counter runs on over both passes: 1 after the first and 2 after the second, so each
        // pass sent once.
        EXPECT_EQ(everRepository->sends, closeWhileSending ? 2 : 1);
        // The popup is gone either way.
        clock.advance(1s);
        // The extra second and the forced deletion let the closing of the popup run to its end in
        // the pass where it was left open.
        settleAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QQuickItem *page2 = item(QStringLiteral("walletSendEverPage"));
        EXPECT_TRUE(!page2 || !page2->isVisible());
    }
}

// The user confirms an Ethereum transfer and closes the popup while it is
// being sent: the transfer still reaches the opener, which posts exactly
// one room message.
TEST_F(ChatWalletSendQml, AnEthereumTransferClosedWhileSendingIsStillPostedOnce)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server && qEnvironmentVariableIsEmpty("QUELT_TEST_HOMESERVER"))
        GTEST_SKIP() << "needs a homeserver";
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn(QStringLiteral("wireeth"), transport);
    matrix::CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    const QString roomId = await(signedIn.client->createRoom(create));
    withAccounts();
    auto ethereum = std::make_shared<ScriptedRepository>();
    // Set before the page opens, so the send is sure to stop halfway and the popup can be closed
    // during it.
    ethereum->holdSends = true;
    // Registered under the interface, so the Ethereum page sends through this scripted repository
    // and the test can see and hold its transfers.
    container.registerSingleton<sendeth::IWalletSendEthereumRepository>(ethereum);
    // Ethereum is the one kind both hold, so its page opens directly with no choice before it.
    registry->wallets = {{"0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a", B::ethereum}};
    const std::shared_ptr<WalletSendManager> manager = send.managerFor(container);
    ASSERT_NE(manager, nullptr);

    auto outcome = std::make_shared<std::optional<std::optional<WalletSendResult>>>();
    auto running = [](std::shared_ptr<WalletSendManager> m, QPointer<QObject> where,
                      std::shared_ptr<std::optional<std::optional<WalletSendResult>>> out) -> QCoro::Task<> {
        *out = co_await m->send(where, QString(), Bob, false);
    }(manager, screen(), outcome);
    settleAll();
    // 0.01 ether of the 1 ether on the scripted node.
    confirmEtherOnTheOpenPage(QStringLiteral("0.01"));
    ASSERT_FALSE(HasFatalFailure());
    // The send is recorded when it arrives and not when it completes, so a count of 1 means it is
    // under way. Closing the popup before this point would test a cancelled form instead.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return ethereum->sent.size() == 1; }));
    ASSERT_TRUE(shows(QStringLiteral("walletSendProcessScreen")));
    ASSERT_TRUE(helper->click(item(QStringLiteral("popupBack"))));
    settleAll();
    // The popup has gone once its fade ended.
    clock.advance(400ms);
    settleAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QQuickItem *page = item(QStringLiteral("walletSendEthereumPage"));
    // Checks that the popup is really gone before the send is let go, so the result cannot have
    // come through the page.
    EXPECT_TRUE(!page || !page->isVisible());
    EXPECT_FALSE(outcome->has_value()) << "nothing before the transfer's outcome";

    ethereum->release();
    ASSERT_TRUE(QmlTestHelper::waitFor([outcome] { return outcome->has_value(); }));
    ASSERT_TRUE(outcome->value().has_value()) << "the money moved: the opener must hear of it";
    const WalletSendResult result = *outcome->value();
    // The result type names the kind that was sent, and the message is built from it.
    ASSERT_TRUE(std::holds_alternative<WalletSendResultEthereum>(result));

    TransferPost *post = manager->sendMessage(screen(), signedIn.client.get(), roomId, result);
    ASSERT_TRUE(QmlTestHelper::waitFor([post] { return post->state() != QLatin1String("posting"); }, 30s));
    ASSERT_EQ(post->state(), "posted");
    const auto events = await(signedIn.client->getRoomMessages(roomId, {}, matrix::Direction::Backward, 50));
    std::vector<QJsonObject> transfers;
    for (const auto &event : events.chunk)
        if (event.content.value("msgtype").toString() == "m.quelt.wallet.send")
            transfers.push_back(event.content);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].value("amount").toString(), "0.01");
    EXPECT_EQ(transfers[0].value("symbol").toString(), "ETH");
    // The first send of this repository, hence the first hash.
    EXPECT_EQ(transfers[0].value("transaction").toString(), "0xhash1");
    // Closing the popup and posting the message must not start the transfer a second time.
    EXPECT_EQ(ethereum->sent.size(), 1u);
}

// The user sends ether from a chat and leaves the chat before the transfer
// message is posted, while the popup still sends or while the message is on
// the way; the server refuses the message. The failure is told over the
// window with its Retry, which posts the very same message once.
TEST_F(ChatWalletSendQml, AReportRefusedAfterTheChatWentIsShownOverTheWindowWithItsRetry)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "needs the loopback homeserver to refuse one send";
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn(QStringLiteral("y8leftchat"), transport);
    withAccounts();
    auto ethereum = std::make_shared<ScriptedRepository>();
    ethereum->holdSends = true;
    container.registerSingleton<sendeth::IWalletSendEthereumRepository>(ethereum);
    registry->wallets = {{"0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a", B::ethereum}};
    // A guarded pointer: it becomes null if the client is deleted, so the lambda below cannot hand
    // out a dangling one.
    const QPointer<matrix::MatrixClient> client = signedIn.client.get();
    // Built here instead of using the fixture's `send`, because this test has to supply the client
    // that posts the message.
    ChatWalletSend chat(std::make_shared<sendeth::UnsettledTransfers>(),
                        [client](Resolver &) { return client; });
    const QString sendPath = QStringLiteral("/send/m\\.room\\.message/");
    // The attempts to post a room message, in order.
    const auto posts = [server] {
        QList<tesths::RecordedRequest> out;
        for (const tesths::RecordedRequest &request : server->requestLog())
            if (request.method == QLatin1String("PUT") && request.path.contains(QLatin1String("/send/m.room.message/")))
                out << request;
        return out;
    };

    for (const bool whilePosting : {false, true}) {
        SCOPED_TRACE(whilePosting ? "left while the message was on the way" : "left while the popup sent");
        matrix::CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        const QString roomId = await(signedIn.client->createRoom(create));
        // Creates a separate item to play the chat. It gets the home screen's context, so services
        // resolve as usual, and it belongs to the test, which can delete it while the window and
        // the home screen stay.
        QQmlComponent component(&helper->engine());
        component.setData("import QtQuick\nItem { anchors.fill: parent }", QUrl());
        QPointer<QQuickItem> chatScreen = qobject_cast<QQuickItem *>(component.create(qmlContext(screen())));
        ASSERT_NE(chatScreen, nullptr);
        chatScreen->setParentItem(screen());
        // The repository is shared by both passes and its record is not cleared, so sends are
        // counted from here: 0 in the first pass, 1 in the second.
        const size_t sentBefore = ethereum->sent.size();

        chat.sendMoney(chatScreen, roomId, Bob, QStringLiteral("Bob"));
        settleAll();
        confirmEtherOnTheOpenPage(QStringLiteral("0.01"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return ethereum->sent.size() == sentBefore + 1; }));

        // Empties the log so that `posts` returns this pass's attempts alone. The refusal is set
        // up before the transfer is let go, so it is in place when the message arrives.
        server->clearRequestLog();
        server->failNext("PUT", sendPath, 500, {{"errcode", "M_UNKNOWN"}, {"error", "down"}});
        if (whilePosting) {
            // The message is held on the way until the chat went.
            server->delayNext("PUT", sendPath, 1000);
            ethereum->release();
            ASSERT_TRUE(QmlTestHelper::waitFor([&] {
                // The test clock stands still unless advanced, so the wait has to move it on each
                // try.
                settleAll();
                return !posts().isEmpty();
            }, 30s));
            delete chatScreen;
        } else {
            // Here the popup goes first, then the chat, and only then is the transfer let go. The
            // result comes back when neither is left.
            ASSERT_TRUE(helper->click(item(QStringLiteral("popupBack"))));
            settleAll();
            delete chatScreen;
            settleAll();
            ethereum->release();
        }
        ASSERT_TRUE(chatScreen.isNull());
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            settleAll();
            QQuickItem *text = item(QStringLiteral("walletSendPostFailedText"));
            return text && text->isVisible();
        }, 30s)) << "the missing message is told over the window";
        helper->saveScreenshot(whilePosting ? QStringLiteral("wallet_send_post_failed_after_chat_went")
                                            : QStringLiteral("wallet_send_post_failed_after_popup_and_chat_went"));
        // One attempt so far: the message is not sent again until the user asks for it.
        const QList<tesths::RecordedRequest> refused = posts();
        ASSERT_EQ(refused.size(), 1);

        ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendPostRetry"))));
        std::vector<matrix::MatrixEvent> transfers;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            // Every try reads the room afresh, so the list is emptied first; otherwise the same
            // event would be added again and again.
            transfers.clear();
            const auto events = await(signedIn.client->getRoomMessages(roomId, {}, matrix::Direction::Backward, 50));
            for (const auto &event : events.chunk)
                if (event.content.value("msgtype").toString() == "m.quelt.wallet.send")
                    transfers.push_back(event);
            return !transfers.empty();
        }, 30s));
        ASSERT_EQ(transfers.size(), 1u);
        // What the room finally holds is compared with the body of the refused request, so the
        // retry must repeat the message as it was and not build a new one.
        EXPECT_EQ(transfers[0].content, QJsonDocument::fromJson(refused[0].body).object());
        EXPECT_EQ(transfers[0].content.value("amount").toString(), "0.01");
        // With `sentBefore` at 0 the first pass expects 0xhash1, and with 1 the second expects
        // 0xhash2.
        EXPECT_EQ(transfers[0].content.value("transaction").toString(), QStringLiteral("0xhash%1").arg(sentBefore + 1));
        const QList<tesths::RecordedRequest> all = posts();
        ASSERT_EQ(all.size(), 2) << "Retry posts once";
        // The transaction id is the last part of the path in the Matrix send request. With the
        // same id a homeserver treats a repeat as the same message, so a retry cannot produce a
        // duplicate even if the first attempt had been stored.
        EXPECT_EQ(all[1].path, refused[0].path) << "the same transaction id";
        settleAll();
    }
}

// The screen goes (its window closed) while the choice is open: the send
// ends with nothing instead of waiting for a page that will never answer.
TEST_F(ChatWalletSendQml, ASendEndsWithNothingWhenItsScreenGoes)
{
    withAccounts();
    // Two kinds in common, Ethereum and Tron, so the send stops at the choice and waits there.
    registry->wallets = {{"0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a", B::bsc},
                         {"TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf", B::tron}};
    const std::shared_ptr<WalletSendManager> manager = send.managerFor(container);
    // A separate item serves as the screen, so it can be deleted while the window lives on.
    QQmlComponent component(&helper->engine());
    component.setData("import QtQuick\nItem { anchors.fill: parent }", QUrl());
    auto *context = qobject_cast<QQuickItem *>(component.create(qmlContext(screen())));
    ASSERT_NE(context, nullptr);
    context->setParentItem(screen());
    auto outcome = std::make_shared<std::optional<std::optional<WalletSendResult>>>();
    // The screen is passed as a guarded pointer, so the waiting coroutine is not left with a
    // dangling one when the item is deleted below.
    auto running = [](std::shared_ptr<WalletSendManager> m, QPointer<QObject> where,
                      std::shared_ptr<std::optional<std::optional<WalletSendResult>>> out) -> QCoro::Task<> {
        *out = co_await m->send(where, QString(), Bob, true);
    }(manager, context, outcome);
    settleAll();
    ASSERT_TRUE(shows(QStringLiteral("walletSendSelectAccountPage")));
    delete context;
    settleAll();
    // The send has returned, and with an empty result. That is right here because no transfer was
    // started; once one is under way, closing its page must still lead to a result.
    ASSERT_TRUE(outcome->has_value());
    EXPECT_FALSE(outcome->value().has_value());
}

} // namespace
} // namespace quelt::test
