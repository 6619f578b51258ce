// The Ethereum and Tron accounts of a wallet, from the program's start: both
// linked from the wallet's phrase on the wallet home, their balances as the
// chains hold them, and ether sent to a chat member. The Ethereum chain is
// ganache (tests/peers/ethereum/e2e_chain.js) behind the program's Ethereum
// setting, which mines the transfer and checks its signer; the Tron node is a
// stand-in of its HTTP API (tests/peers/tron/e2e_node.js) that reads what it
// is sent with tronweb; TRX goes to a chat member as well. The wallet itself
// lives on the scenario's TVM network (tests/peers/tvm_network).

#include "NodePeer.h"
#include "Scenario.h"
#include "TvmNetwork.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSettings>

#include <cmath>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

const QString Phrase = QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
// What the chains hold for the phrase's accounts.
constexpr char EtherBalanceWei[] = "3250000000000000000"; // 3.25 ETH
constexpr char TronBalanceSun[] = "7500000";              // 7.5 TRX

// Shown with nothing around it still fading in or out.
bool settled(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (at->opacity() < 1.0)
            return false;
    return item != nullptr;
}

QString peerScript(const char *peer, const char *name)
{
    return QStringLiteral(QUELT_PEERS_DIR "/") + QLatin1String(peer) + u'/' + QLatin1String(name);
}

class WalletChains : public Scenario {
public:
    // Before the fixture: its program reads the chains' addresses when it
    // is made. Every chain address is a setting: the program reaches the TVM
    // network, ganache and the Tron stand-in, and no logo host outside this
    // machine.
    static void SetUpTestSuite()
    {
        if (!E2eServer::isTestHomeserver())
            return;
        s_network = new TvmNetwork;
        s_unavailable = s_network->start();
        s_ethereum = new NodeService(peerScript("ethereum", "e2e_chain.js"),
                                     QStringList{Phrase, QString::fromLatin1(EtherBalanceWei)});
        if (s_ethereum->ready().isEmpty())
            s_unavailable += QStringLiteral("ganache: ") + s_ethereum->error();
        s_tron = new NodeService(peerScript("tron", "e2e_node.js"), QStringList{Phrase, QString::fromLatin1(TronBalanceSun)});
        if (s_tron->ready().isEmpty())
            s_unavailable += QStringLiteral("Tron node: ") + s_tron->error();
        AppSession::setPreference(QStringLiteral("wallet/presets_base_url"), s_network->presetsBaseUrl());
        AppSession::setPreference(QStringLiteral("wallet/ntp_host"), QStringLiteral("127.0.0.1"));
        AppSession::setPreference(QStringLiteral("ethereum_host"), s_ethereum->ready().value("url").toString());
        AppSession::setPreference(QStringLiteral("ethereum_project_id"), QStringLiteral("e2e"));
        AppSession::setPreference(QStringLiteral("tron_host"), s_tron->ready().value("url").toString());
        AppSession::setPreference(QStringLiteral("token_logo_base"), QStringLiteral("http://127.0.0.1:9/"));
        AppSession::setPreference(QStringLiteral("trx_logo_url"), QStringLiteral("http://127.0.0.1:9/trx.png"));
    }
    static void TearDownTestSuite()
    {
        delete s_tron;
        s_tron = nullptr;
        delete s_ethereum;
        s_ethereum = nullptr;
        delete s_network;
        s_network = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!E2eServer::isTestHomeserver())
            GTEST_SKIP() << kWalletNeedsTheExtension;
        ASSERT_TRUE(s_unavailable.isEmpty()) << s_unavailable.toStdString();
        ASSERT_NO_FATAL_FAILURE(Scenario::SetUp());
    }

    // The wallet tab through the drawer and the profile, as a user finds it.
    ::testing::AssertionResult openWalletTab()
    {
        if (!app.click(QStringLiteral("chatMainMenu")))
            return app.failure(QStringLiteral("no menu button"));
        if (!app.waitShown(QStringLiteral("drawerProfile")) || !app.click(QStringLiteral("drawerProfile")))
            return app.failure(QStringLiteral("no profile entry in the drawer"));
        if (!app.waitShown(QStringLiteral("profileWallet")) || !app.click(QStringLiteral("profileWallet")))
            return app.failure(QStringLiteral("no wallet entry on the profile"));
        if (!app.waitShown(QStringLiteral("walletScreen"), 60s))
            return app.failure(QStringLiteral("the wallet tab did not open"));
        return ::testing::AssertionSuccess();
    }

    // Import from the onboarding: the phrase pasted, the chat password, until
    // the home shows the wallet.
    ::testing::AssertionResult importWallet()
    {
        return app.importWalletPhrase(Phrase, me.password, 90s);
    }

    // The wallet password where the wallet asks for it.
    ::testing::AssertionResult giveWalletPassword()
    {
        if (!app.click(app.waitShown(QStringLiteral("walletAuthPasswordField"), 30s)))
            return app.failure(QStringLiteral("the wallet password was not asked for"));
        app.type(me.password);
        if (!app.click(app.waitShown(QStringLiteral("walletAuthConfirm"))))
            return app.failure(QStringLiteral("no confirm on the password sheet"));
        return ::testing::AssertionSuccess();
    }

    // "+" on the home, the chain menu, the password: the chain's tab once
    // its account is linked.
    ::testing::AssertionResult linkChain(const QString &chain)
    {
        if (!app.click(app.waitShown(QStringLiteral("walletHomeTabAdd"), 30s)))
            return app.failure(QStringLiteral("no \"+\" tab on the wallet home"));
        if (!app.waitShown(QStringLiteral("walletAddMenu")))
            return app.failure(QStringLiteral("the chain menu did not open"));
        // The two-chain form asks for a choice; the one-chain form names it.
        const QString row = chain == QLatin1String("ethereum") ? QStringLiteral("walletAddEthereum")
                                                              : QStringLiteral("walletAddTron");
        if (QQuickItem *choice = app.find(row); choice && app.isOnScreen(choice) && !app.click(choice))
            return app.failure(QStringLiteral("the chain row cannot be clicked"));
        if (!app.click(app.waitShown(QStringLiteral("walletAddConnect"))))
            return app.failure(QStringLiteral("no Connect in the chain menu"));
        if (const auto given = giveWalletPassword(); !given)
            return given;
        if (!app.waitShown(QStringLiteral("walletHomeTab_") + chain, 60s))
            return app.failure(QStringLiteral("no tab of the linked chain"));
        // The overlay covers the window until the account is read.
        return app.waitUntil(
            [&] {
                QQuickItem *overlay = app.find(QStringLiteral("appLoadingOverlay"));
                return !overlay || !app.isOnScreen(overlay);
            },
            QStringLiteral("the linking overlay to go"), 60s);
    }

    // The coin row of the selected chain's view reads `amount`.
    ::testing::AssertionResult coinRowReads(const QString &chain, const QString &amount)
    {
        return app.waitUntil(
            [&] {
                QQuickItem *view = app.find(QStringLiteral("walletHomeView_") + chain);
                QQuickItem *row = view ? AppSession::findBelow(view, QStringLiteral("walletCoinRow")) : nullptr;
                return row && app.isOnScreen(row) && app.shownTexts(row).join(u' ').contains(amount);
            },
            QStringLiteral("the %1 coin row to read %2").arg(chain, amount), 60s);
    }

    // Nora links her own Ethereum account (ganache's other account) and
    // starts a direct chat, which the program opens once the wallet closed:
    // her address.
    QString noraLinksEthereumAndStartsAChat()
    {
        const QJsonObject proof = ethereumCall({{"cmd", "bindingProof"}});
        if (proof.contains("error")) {
            ADD_FAILURE() << proof.value("error").toString().toStdString();
            return {};
        }
        const QJsonObject linked = nio.call("ever_request", {{"method", "POST"},
                                                             {"path", "/_ever/user-wallet?blockchain=ethereum"},
                                                             {"body", proof.value("body")}});
        if (linked.value("status").toInt() != 200) {
            ADD_FAILURE() << "the binding was refused: " << linked.value("body").toString().toStdString();
            return {};
        }
        const QJsonObject created = nio.call("create_room", {{"invite", QJsonArray{me.userId}}, {"encrypted", false},
                                                             {"direct", true}, {"name", "Ether"}});
        if (!created.value("ok").toBool()) {
            ADD_FAILURE() << created.value("error").toString().toStdString();
            return {};
        }
        roomId = created.value("room_id").toString();
        // Back to the chats: the wallet's popup closed.
        app.press(Qt::Key_Escape);
        const bool closed = app.waitUntil(
            [&] {
                QQuickItem *wallet = app.find(QStringLiteral("walletScreen"));
                return !wallet || !app.isOnScreen(wallet);
            },
            "the wallet to close");
        if (!closed || !app.openChat(roomId))
            return {};
        const QJsonObject joined =
            nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}});
        if (!joined.value("ok").toBool()) {
            ADD_FAILURE() << "we never joined the direct chat";
            return {};
        }
        return proof.value("address").toString();
    }

    // "Send tokens" in the open chat: nora holds only Ethereum, so its form
    // opens at once.
    ::testing::AssertionResult openEtherForm()
    {
        if (!app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))))
            return app.failure(QStringLiteral("no attach button"));
        if (!app.click(app.waitShown(QStringLiteral("attachEntry_sendTokens"))))
            return app.failure(QStringLiteral("no \"Send tokens\" in the attach menu"));
        if (!app.waitShown(QStringLiteral("walletSendEthereumForm"), 30s))
            return app.failure(QStringLiteral("the Ethereum send form did not open"));
        return ::testing::AssertionSuccess();
    }

    // The form's amount field emptied and given `amount`.
    ::testing::AssertionResult typeAmount(const QString &amount)
    {
        if (!app.click(app.waitShown(QStringLiteral("walletSendAmount"))))
            return app.failure(QStringLiteral("no amount field"));
        app.press(Qt::Key_A, Qt::ControlModifier);
        app.press(Qt::Key_Backspace);
        app.type(amount);
        return ::testing::AssertionSuccess();
    }

    // Until a text on screen reads exactly `text`.
    ::testing::AssertionResult showsExactly(const QString &text)
    {
        return app.waitUntil([&] { return app.shownTexts().contains(text); }, QStringLiteral("\"%1\" to show").arg(text),
                             60s);
    }

    QJsonObject ethereumCall(const QJsonObject &command) { return s_ethereum->call(command); }
    const QJsonObject &ethereumReady() const { return s_ethereum->ready(); }
    const QJsonObject &tronReady() const { return s_tron->ready(); }

    static inline TvmNetwork *s_network = nullptr;
    static inline NodeService *s_ethereum = nullptr;
    static inline NodeService *s_tron = nullptr;
    static inline QString s_unavailable;
};

// Without the mend the wallet home offers no "+" tab and the Ethereum
// account cannot be linked; its balance is then never read from ganache.
TEST_F(WalletChains, EthereumAndTronLinkedFromThePhraseShowWhatTheChainsHoldAndEtherGoesToAChatMember)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importWallet());

    // Both chains from the phrase: the balances are the chains' own.
    ASSERT_TRUE(linkChain(QStringLiteral("ethereum")));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletHomeTab_ethereum"))));
    ASSERT_TRUE(coinRowReads(QStringLiteral("ethereum"), QStringLiteral("3.25")));
    const QString ownEthereum = ethereumReady().value("address").toString();
    EXPECT_TRUE(app.waitText(ownEthereum.left(6))) << "the Ethereum address card";
    ASSERT_TRUE(app.waitUntil([&] { return settled(app.find(QStringLiteral("walletHomeView_ethereum"))); },
                              "the Ethereum view to fade in"));
    app.screenshot(QStringLiteral("e2e-ethereum-account-balance"));

    ASSERT_TRUE(linkChain(QStringLiteral("tron")));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletHomeTab_tron"))));
    ASSERT_TRUE(coinRowReads(QStringLiteral("tron"), QStringLiteral("7.5")));
    EXPECT_FALSE(app.find(QStringLiteral("walletHomeTabAdd")) && app.isOnScreen(app.find(QStringLiteral("walletHomeTabAdd"))))
        << "both chains are linked, none is left to add";
    // The homeserver's registry took both addresses.
    const QJsonObject listed = readOnServer(me, QStringLiteral("/_ever/user-wallet/list"));
    QStringList chains;
    for (const QJsonValue &wallet : listed.value("result").toArray())
        chains << wallet.toObject().value("blockchain").toString() + u'=' + wallet.toObject().value("address").toString();
    EXPECT_TRUE(chains.contains(QStringLiteral("ethereum=") + ownEthereum)) << chains.join(", ").toStdString();
    EXPECT_TRUE(chains.contains(QStringLiteral("tron=") + tronReady().value("address").toString()))
        << chains.join(", ").toStdString();

    // Nora links her own Ethereum account and asks us into a direct chat.
    const QString recipient = noraLinksEthereumAndStartsAChat();
    ASSERT_FALSE(recipient.isEmpty());
    ASSERT_TRUE(openEtherForm());
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendAmount"))));
    app.type(QStringLiteral("0.5"));
    ASSERT_TRUE(app.waitUntil(
        [&] {
            QQuickItem *send = app.find(QStringLiteral("walletSendButton"));
            return settled(send) && send->isEnabled() && !send->property("isDisabled").toBool();
        },
        "the filled form to take Continue"));
    app.screenshot(QStringLiteral("e2e-ethereum-send-form-filled"));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendButton"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendEthereumDetails"), 30s));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendConfirm"))));
    ASSERT_TRUE(giveWalletPassword());
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendSuccessScreen"), 90s))
        << app.failure(QStringLiteral("the transfer never succeeded")).message();

    // ganache mined it: our signature, the amount, to nora, status 1.
    const QJsonObject mined = ethereumCall({{"cmd", "transfers"}});
    const QJsonArray transfers = mined.value("transfers").toArray();
    ASSERT_EQ(transfers.size(), 1) << QJsonDocument(mined).toJson().toStdString();
    const QJsonObject transfer = transfers.first().toObject();
    EXPECT_EQ(transfer.value("status").toInt(), 1);
    EXPECT_EQ(transfer.value("from").toString(), ownEthereum);
    EXPECT_EQ(transfer.value("signer").toString(), ownEthereum);
    EXPECT_EQ(transfer.value("to").toString(), recipient);
    EXPECT_EQ(transfer.value("value").toString(), QStringLiteral("500000000000000000"));

    // The transfer message reaches nora with the transaction's hash.
    const QJsonObject message = nio.call("wait_event", {{"room_id", roomId}, {"type", "m.room.message"},
                                                        {"msgtype", "m.quelt.wallet.send"}, {"timeout_ms", 60000}});
    ASSERT_PEER(message);
    EXPECT_EQ(message.value("content").toObject().value("transaction").toString().toLower(),
              transfer.value("hash").toString().toLower());

    // The wallet home, opened again, reads the balance ganache holds now:
    // less the amount and the gas.
    const QJsonObject after = ethereumCall({{"cmd", "balance"}, {"address", ownEthereum}});
    const double ether = after.value("wei").toString().toDouble() / 1e18;
    ASSERT_GT(ether, 2.7);
    ASSERT_LT(ether, 2.75);
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletHomeTab_ethereum"), 60s)));
    QString shown;
    EXPECT_TRUE(app.waitUntil(
        [&] {
            QQuickItem *view = app.find(QStringLiteral("walletHomeView_ethereum"));
            QQuickItem *amount = view ? AppSession::findBelow(view, QStringLiteral("walletCoinAmount")) : nullptr;
            shown = amount ? amount->property("text").toString() : QString();
            bool read = false;
            const double value = shown.toDouble(&read);
            return read && std::abs(value - ether) < 1e-9;
        },
        QStringLiteral("the Ethereum balance to read ganache's"), 60s))
        << "it reads " << shown.toStdString() << ", ganache holds " << after.value("wei").toString().toStdString() << " wei";

    // Its token list: the built-in Ethereum tokens, none followed yet.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletTokenListButton"))));
    QQuickItem *list = app.waitShown(QStringLiteral("tokenListView"), 30s);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(app.waitUntil([&] { return list->property("count").toInt() == 69; }, "the 69 built-in tokens"))
        << "the list holds " << list->property("count").toInt();
    // In the list's own order: Aragon first.
    QQuickItem *first = app.waitShown(QStringLiteral("tokenRow_0x960b236A07cf122663c4303350609A66A7B288C0"));
    ASSERT_NE(first, nullptr) << "Aragon's row";
    EXPECT_TRUE(app.shownText(QStringLiteral("ANT"), first));
    EXPECT_FALSE(first->property("selected").toBool());
    EXPECT_TRUE(app.waitUntil([&] { return settled(first); }, "the token list to fade in"));
    app.screenshot(QStringLiteral("e2e-ethereum-token-list"));
}

// What stands in the way of a transfer is said in words: more ether than
// the account holds, a node that cannot be reached, a transaction the node
// refuses (with its reason). Nothing is mined, and the form takes the
// transfer once the way is clear.
TEST_F(WalletChains, WhatStopsAnEtherTransferIsToldInWords)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importWallet());
    ASSERT_TRUE(linkChain(QStringLiteral("ethereum")));
    ASSERT_FALSE(noraLinksEthereumAndStartsAChat().isEmpty());
    ASSERT_TRUE(openEtherForm());
    const int minedBefore = int(ethereumCall({{"cmd", "transfers"}}).value("transfers").toArray().size());

    ASSERT_TRUE(typeAmount(QStringLiteral("5")));
    EXPECT_TRUE(showsExactly(QStringLiteral("Insufficient funds")));
    EXPECT_TRUE(app.find(QStringLiteral("walletSendButton"))->property("isDisabled").toBool())
        << "more than the balance can be sent on";

    ASSERT_TRUE(typeAmount(QStringLiteral("0.1")));
    ethereumCall({{"cmd", "reachable"}, {"value", false}});
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendButton"))));
    EXPECT_TRUE(showsExactly(QStringLiteral("The Ethereum network cannot be reached. Check your connection and try again.")));
    app.screenshot(QStringLiteral("e2e-ethereum-send-unreachable"));

    ethereumCall({{"cmd", "reachable"}, {"value", true}});
    ethereumCall({{"cmd", "refuseNext"}, {"message", "transaction underpriced"}});
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendButton"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendEthereumDetails"), 30s));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendConfirm"))));
    ASSERT_TRUE(giveWalletPassword());
    EXPECT_TRUE(showsExactly(QStringLiteral("The Ethereum network refused the transaction: transaction underpriced")));
    app.screenshot(QStringLiteral("e2e-ethereum-send-refused"));
    EXPECT_EQ(ethereumCall({{"cmd", "transfers"}}).value("transfers").toArray().size(), minedBefore)
        << "a refused transfer was mined";
}

// TRX to a chat member who holds only Tron: the node stand-in reads the
// broadcast with tronweb (its id, the signature recovering to our address,
// the recipient, the amount) and moves the money; the Tron tab then shows
// what it holds.
TEST_F(WalletChains, TronGoesToAChatMemberSignedByThePhrasesTronKey)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importWallet());
    ASSERT_TRUE(linkChain(QStringLiteral("tron")));
    const QString ownTron = tronReady().value("address").toString();

    const QJsonObject proof = s_tron->call({{"cmd", "bindingProof"}});
    ASSERT_FALSE(proof.contains("error")) << proof.value("error").toString().toStdString();
    const QJsonObject linked = nio.call("ever_request", {{"method", "POST"},
                                                         {"path", "/_ever/user-wallet?blockchain=tron"},
                                                         {"body", proof.value("body")}});
    ASSERT_EQ(linked.value("status").toInt(), 200) << linked.value("body").toString().toStdString();
    const QString recipient = proof.value("address").toString();
    const QJsonObject created = nio.call("create_room", {{"invite", QJsonArray{me.userId}}, {"encrypted", false},
                                                         {"direct", true}, {"name", "Tron"}});
    ASSERT_PEER(created);
    roomId = created.value("room_id").toString();
    app.press(Qt::Key_Escape);
    ASSERT_TRUE(app.waitUntil(
        [&] {
            QQuickItem *wallet = app.find(QStringLiteral("walletScreen"));
            return !wallet || !app.isOnScreen(wallet);
        },
        "the wallet to close"));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("attachEntry_sendTokens"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendTronInitScreen"), 30s));
    ASSERT_TRUE(typeAmount(QStringLiteral("1.5")));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendButton"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendTronDetailsScreen"), 30s));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendConfirm"))));
    ASSERT_TRUE(giveWalletPassword());
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendSuccessScreen"), 90s))
        << app.failure(QStringLiteral("the transfer never succeeded")).message();

    const QJsonArray transfers = s_tron->call({{"cmd", "transfers"}}).value("transfers").toArray();
    ASSERT_EQ(transfers.size(), 1);
    const QJsonObject transfer = transfers.first().toObject();
    EXPECT_TRUE(transfer.value("accepted").toBool()) << transfer.value("reason").toString().toStdString();
    EXPECT_EQ(transfer.value("owner").toString(), ownTron);
    EXPECT_EQ(transfer.value("signer").toString(), ownTron);
    EXPECT_EQ(transfer.value("to").toString(), recipient);
    EXPECT_EQ(transfer.value("amount").toString(), QStringLiteral("1500000"));
    const QJsonObject message = nio.call("wait_event", {{"room_id", roomId}, {"type", "m.room.message"},
                                                        {"msgtype", "m.quelt.wallet.send"}, {"timeout_ms", 60000}});
    ASSERT_PEER(message);
    EXPECT_EQ(message.value("content").toObject().value("transaction").toString(), transfer.value("txID").toString());

    // What the node holds now, on the Tron tab opened again.
    EXPECT_EQ(s_tron->call({{"cmd", "balance"}, {"address", ownTron}}).value("sun").toString(), QStringLiteral("6000000"));
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletHomeTab_tron"), 60s)));
    EXPECT_TRUE(coinRowReads(QStringLiteral("tron"), QStringLiteral("6")));
}

} // namespace
