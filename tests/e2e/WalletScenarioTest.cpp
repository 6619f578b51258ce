// The wallet as a new user meets it: adding a wallet from the wallet tab,
// with the scenario's TVM network up or unreachable, and what its home then
// shows of the network. The network is the loopback peer of
// tests/peers/tvm_network, which the program reaches through its presets
// setting; every balance checked here is the peer's.

#include "Scenario.h"
#include "TvmNetwork.h"

#include <QGuiApplication>
#include <QClipboard>

#include <functional>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

const QString Phrase = QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
const QString NorasPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

class Wallet : public Scenario {
public:
    // Before the fixture: its program reads the presets address when it is
    // made.
    static void SetUpTestSuite()
    {
        if (!E2eServer::isTestHomeserver())
            return;
        s_network = new TvmNetwork;
        s_unavailable = s_network->start();
        AppSession::setPreference(QStringLiteral("wallet/presets_base_url"), s_network->presetsBaseUrl());
        // Nothing beyond this machine: the clock check goes nowhere.
        AppSession::setPreference(QStringLiteral("wallet/ntp_host"), QStringLiteral("127.0.0.1"));
    }
    static void TearDownTestSuite()
    {
        delete s_network;
        s_network = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!E2eServer::isTestHomeserver())
            GTEST_SKIP() << kWalletNeedsTheExtension;
        ASSERT_TRUE(s_unavailable.isEmpty()) << s_unavailable.toStdString();
        // Whatever an earlier scenario left the network doing, also when it
        // stopped midway.
        ASSERT_TRUE(network().setReachable(true));
        ASSERT_GE(network().refuseMessages(QString()), 0);
        Scenario::SetUp();
    }
    TvmNetwork &network() { return *s_network; }

    // The wallet tab through the drawer and the profile, as a user finds it.
    ::testing::AssertionResult openWalletTab()
    {
        if (!app.click(QStringLiteral("chatMainMenu")))
            return app.failure(QStringLiteral("no menu button"));
        if (!app.waitShown(QStringLiteral("drawerProfile")) || !app.click(QStringLiteral("drawerProfile")))
            return app.failure(QStringLiteral("no profile entry in the drawer"));
        if (!app.waitShown(QStringLiteral("profileWallet")) || !app.click(QStringLiteral("profileWallet")))
            return app.failure(QStringLiteral("no wallet entry on the profile"));
        if (!app.waitShown(QStringLiteral("walletOnboarding"), 60s))
            return app.failure(QStringLiteral("the wallet tab shows no onboarding"));
        return ::testing::AssertionSuccess();
    }

    // The password step: the chat account's password, then Continue.
    ::testing::AssertionResult submitPassword(const QString &password)
    {
        QQuickItem *field = app.waitShown(QStringLiteral("walletPasswordField"));
        if (!field || !app.click(field))
            return app.failure(QStringLiteral("no password field"));
        app.press(Qt::Key_A, Qt::ControlModifier);
        app.press(Qt::Key_Backspace);
        app.type(password);
        if (!app.click(QStringLiteral("walletPasswordContinue")))
            return app.failure(QStringLiteral("no Continue under the password"));
        return ::testing::AssertionSuccess();
    }

    // Create: the twelve words the popup shows, read as the user writes them
    // down; empty when it showed none.
    QStringList createShowsWords()
    {
        if (!app.click(QStringLiteral("walletOnboardingCreate")))
            return {};
        QStringList words;
        const auto shown = app.waitUntil([&] {
            words.clear();
            for (int i = 1; i <= 12; ++i) {
                QQuickItem *word = app.find(QStringLiteral("seedWord%1").arg(i));
                const QString text = word ? word->property("text").toString() : QString();
                if (!text.isEmpty())
                    words << text;
            }
            return words.size() == 12;
        }, QStringLiteral("twelve words"));
        return shown ? words : QStringList();
    }

    // Import: the phrase pasted, then the password.
    ::testing::AssertionResult importPhrase(const QString &phrase)
    {
        if (!app.click(QStringLiteral("walletOnboardingImport")))
            return app.failure(QStringLiteral("no Import on the onboarding"));
        if (!app.waitShown(QStringLiteral("walletAddSeedPaste")))
            return app.failure(QStringLiteral("the import popup shows no Paste"));
        QGuiApplication::clipboard()->setText(phrase);
        if (!app.click(QStringLiteral("walletAddSeedPaste")) || !app.click(QStringLiteral("walletAddSeedContinue")))
            return app.failure(QStringLiteral("the phrase could not be entered"));
        return submitPassword(me.password);
    }

    // Until the home shows the wallet's coin with `amount` in its row.
    ::testing::AssertionResult homeShowsCoin(const QString &amount, AppSession::Deadline deadline = 60s)
    {
        if (!app.waitShown(QStringLiteral("walletEverCoins"), deadline))
            return app.failure(QStringLiteral("no wallet home"));
        // The home fills in behind the add popup, which closes after it.
        if (!app.waitUntil([&] {
                return app.shownItems(QStringLiteral("walletAddPage")).isEmpty()
                       && app.shownItems(QStringLiteral("walletCreatePage")).isEmpty();
            }, QStringLiteral("the add popup to close"), deadline))
            return app.failure(QStringLiteral("the add popup stays"));
        return app.waitUntil([&] {
            const QStringList texts = app.shownTexts(app.find(QStringLiteral("walletEverCoins")));
            return texts.join(u' ').contains(amount);
        }, QStringLiteral("the coin row to read ") + amount, deadline);
    }

    // Nora's other client links the wallet of her words to her chat
    // account, as the homeserver's extension takes it: her address.
    QString noraLinksHerWallet()
    {
        const QJsonObject proof = network().control(
            {{QStringLiteral("op"), QStringLiteral("bindingProof")}, {QStringLiteral("phrase"), NorasPhrase}});
        if (!proof.value(QStringLiteral("ok")).toBool())
            return {};
        const QJsonObject posted = nio.call("ever_request", {{"method", "POST"},
                                                             {"path", "/_ever/user-wallet?blockchain=everscale"},
                                                             {"body", proof.value(QStringLiteral("body")).toString()}});
        if (posted.value("status").toInt() != 200) {
            ADD_FAILURE() << "the binding was refused: " << posted.value("body").toString().toStdString()
                          << posted.value("error").toString().toStdString();
            return {};
        }
        return proof.value(QStringLiteral("address")).toString();
    }

    // A direct chat nora starts with us, open in the program.
    ::testing::AssertionResult noraStartsADirectChat()
    {
        const QJsonObject created =
            nio.call("create_room", {{"invite", QJsonArray{me.userId}}, {"encrypted", false}, {"direct", true}});
        if (!created.value("ok").toBool())
            return ::testing::AssertionFailure() << created.value("error").toString().toStdString();
        roomId = created.value("room_id").toString();
        if (!app.openChat(roomId))
            return app.failure(QStringLiteral("the direct chat did not open"));
        const QJsonObject joined =
            nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}});
        if (!joined.value("ok").toBool())
            return ::testing::AssertionFailure() << "we never joined the direct chat";
        return ::testing::AssertionSuccess();
    }

    // The coin send popup: the amount typed over whatever the field held.
    ::testing::AssertionResult typeAmount(const QString &amount)
    {
        QQuickItem *input = app.waitShown(QStringLiteral("amountInput"), 60s);
        if (!input || !app.click(input))
            return app.failure(QStringLiteral("the send popup shows no amount field"));
        app.press(Qt::Key_A, Qt::ControlModifier);
        app.press(Qt::Key_Backspace);
        app.type(amount);
        return ::testing::AssertionSuccess();
    }

    // Send under the amount, once it takes a tap.
    ::testing::AssertionResult pressSend()
    {
        QQuickItem *send = app.waitShown(QStringLiteral("walletSendButton"));
        if (!send || !app.waitUntil([&] { return send->isEnabled() && !send->property("isDisabled").toBool(); },
                                    QStringLiteral("Send to be enabled"))
            || !app.click(send))
            return app.failure(QStringLiteral("no Send under the amount"));
        return ::testing::AssertionSuccess();
    }

    // The details' Confirm and the password on the sheet it slides in.
    ::testing::AssertionResult confirmWith(const QString &password)
    {
        QQuickItem *confirm = app.waitShown(QStringLiteral("walletSendConfirm"), 60s);
        if (!confirm || !app.waitUntil([&] { return confirm->isEnabled(); }, QStringLiteral("Confirm to be enabled"))
            || !app.click(confirm))
            return app.failure(QStringLiteral("the details show no Confirm"));
        // The sheet slides in from below: typed into once it is all there.
        QQuickItem *field = app.waitShown(QStringLiteral("walletAuthPasswordField"));
        QQuickItem *ok = app.waitShown(QStringLiteral("walletAuthConfirm"));
        if (!field || !ok || !app.waitUntil([&] { return app.isOnScreen(ok) && ok->isEnabled(); }, "the sheet in place")
            || !app.click(field))
            return app.failure(QStringLiteral("Confirm asked for no password"));
        app.type(password);
        if (!app.click(ok))
            return app.failure(QStringLiteral("the password sheet has no Confirm"));
        return ::testing::AssertionSuccess();
    }

    // A picture of the send popup once the wallet home it opened over has
    // faded out and the popup itself has faded in.
    void shotOfSendPopup(const QString &name)
    {
        const auto opaque = [&] {
            const QList<QQuickItem *> pages = app.shownItems(QStringLiteral("walletSendEverPage"));
            if (pages.isEmpty())
                return false;
            for (const QQuickItem *at = pages.first(); at; at = at->parentItem())
                if (at->opacity() < 1.0)
                    return false;
            return true;
        };
        EXPECT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("walletHome")).isEmpty() && opaque(); },
                                  QStringLiteral("the send popup alone in full view")));
        app.screenshot(name);
    }

    // The coin send popup: the amount, Send, the details, Confirm and the
    // password; until the popup said it went out.
    ::testing::AssertionResult sendCoins(const QString &amount, const QString &shotOfForm = {})
    {
        if (auto typed = typeAmount(amount); !typed)
            return typed;
        if (!shotOfForm.isEmpty())
            shotOfSendPopup(shotOfForm);
        if (auto sent = pressSend(); !sent)
            return sent;
        if (auto confirmed = confirmWith(me.password); !confirmed)
            return confirmed;
        if (!app.waitShown(QStringLiteral("walletSendSuccessScreen"), 90s))
            return app.failure(QStringLiteral("the send never succeeded"));
        return ::testing::AssertionSuccess();
    }

    // Until a text on screen reads exactly `text`.
    ::testing::AssertionResult showsExactly(const QString &text, AppSession::Deadline deadline = 60s)
    {
        return app.waitUntil([&] { return app.shownTexts().contains(text); }, QStringLiteral("\"%1\" to show").arg(text),
                             deadline);
    }

    // "Send tokens" in the open chat, until its form shows.
    ::testing::AssertionResult openSendTokens()
    {
        if (!app.click(app.waitShown(QStringLiteral("messageInputAttachButton")))
            || !app.click(app.waitShown(QStringLiteral("attachEntry_sendTokens"))))
            return app.failure(QStringLiteral("no Send tokens in the attach menu"));
        if (!app.waitShown(QStringLiteral("amountInput"), 60s))
            return app.failure(QStringLiteral("the send popup shows no amount field"));
        return ::testing::AssertionSuccess();
    }

    // An entry of the wallet home's menu.
    ::testing::AssertionResult openMenuEntry(const QString &entry)
    {
        QQuickItem *more = app.waitShown(QStringLiteral("walletHomeMore"));
        if (!more || !app.click(more) || !app.waitText(entry, 10s) || !app.clickText(entry))
            return app.failure(QStringLiteral("no menu entry ") + entry);
        return ::testing::AssertionSuccess();
    }

    // The wallet password on the sheet that slides in.
    ::testing::AssertionResult givePassword()
    {
        QQuickItem *field = app.waitShown(QStringLiteral("walletAuthPasswordField"));
        QQuickItem *ok = app.waitShown(QStringLiteral("walletAuthConfirm"));
        if (!field || !ok || !app.waitUntil([&] { return app.isOnScreen(ok); }, QStringLiteral("the sheet in place"))
            || !app.click(field))
            return app.failure(QStringLiteral("the wallet password was not asked for"));
        app.type(me.password);
        if (!app.click(ok))
            return app.failure(QStringLiteral("the password sheet has no Confirm"));
        return ::testing::AssertionSuccess();
    }

    // The export page's own close: until the page and its words are gone.
    ::testing::AssertionResult closeExportPage()
    {
        QQuickItem *page = app.waitShown(QStringLiteral("walletHomeExportSeedPage"));
        QQuickItem *close = page ? AppSession::findBelow(page, QStringLiteral("popupClose")) : nullptr;
        if (!close || !app.waitUntil([&] { return app.isOnScreen(close); }, QStringLiteral("the page in place"))
            || !app.click(close))
            return app.failure(QStringLiteral("the export page has no close"));
        return app.waitUntil([&] {
            return app.shownItems(QStringLiteral("walletHomeExportSeedPage")).isEmpty()
                   && app.shownItems(QStringLiteral("seedWord1")).isEmpty();
        }, QStringLiteral("the export page to close"));
    }

    // Until the message's bubble is whole in the timeline with its texts:
    // the transfer as a user reads it.
    ::testing::AssertionResult bubbleInView(const QJsonObject &posted)
    {
        const QString name = QStringLiteral("message_") + posted.value("event_id").toString();
        return app.waitUntil([&] {
            QQuickItem *bubble = app.find(name);
            if (!bubble || !app.isOnScreen(bubble) || app.shownTexts(bubble).isEmpty())
                return false;
            const QRectF own = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
            for (QQuickItem *at = bubble->parentItem(); at; at = at->parentItem())
                if (at->clip() && !at->mapRectToScene(QRectF(0, 0, at->width(), at->height())).adjusted(-1, -1, 1, 1).contains(own))
                    return false;
            return true;
        }, QStringLiteral("the transfer's bubble in view"), 60s);
    }

    // The chains the homeserver holds an address of for us, as
    // "<chain>=<address>".
    QStringList linkedOnServer()
    {
        QStringList chains;
        const QJsonObject listed = readOnServer(me, QStringLiteral("/_ever/user-wallet/list"));
        for (const QJsonValue &wallet : listed.value("result").toArray())
            chains << wallet.toObject().value("blockchain").toString() + u'=' + wallet.toObject().value("address").toString();
        return chains;
    }

    static inline TvmNetwork *s_network = nullptr;
    static inline QString s_unavailable;
};

// The phrase's wallet holds 12.5 coins on the network before the user
// imports it: the home shows its address and exactly that balance, which
// then follows the network.
TEST_F(Wallet, ImportedWalletShowsWhatTheNetworkHolds)
{
    const QString address = network().seedWallet(Phrase, QStringLiteral("12500000000"));
    ASSERT_FALSE(address.isEmpty()) << network().diagnostics().toStdString();
    startSignedIn();
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("12.5")));
    QQuickItem *shown = app.find(QStringLiteral("walletEverAddress"));
    ASSERT_NE(shown, nullptr);
    const QString shortAddress = app.shownTexts(shown).join(u' ');
    EXPECT_TRUE(shortAddress.contains(address.mid(2, 4))) << shortAddress.toStdString() << " for " << address.toStdString();
    app.screenshot(QStringLiteral("wallet-home-imported"));

    ASSERT_TRUE(network().setBalance(address, QStringLiteral("7250000000")));
    EXPECT_TRUE(homeShowsCoin(QStringLiteral("7.25")));
}

// A new wallet: its twelve words, the password, and the home of an address
// the network derives from the same words.
TEST_F(Wallet, CreatedWalletIsTheNetworksWalletOfItsWords)
{
    startSignedIn();
    ASSERT_TRUE(openWalletTab());
    const QStringList words = createShowsWords();
    ASSERT_EQ(words.size(), 12);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletCreateSeedContinue"))));
    ASSERT_TRUE(submitPassword(me.password));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("0")));
    const QString address = network().seedWallet(words.join(u' '), QStringLiteral("3000000000"));
    ASSERT_FALSE(address.isEmpty());
    EXPECT_TRUE(homeShowsCoin(QStringLiteral("3")));
}

// No network when the program starts: Create says, in words and well before
// a minute, that the network cannot be reached, and keeps no key; once the
// network answers, the words the user wrote down during that try import.
TEST_F(Wallet, CreateWithoutTheNetworkSaysSoAndALaterTrySucceeds)
{
    ASSERT_TRUE(network().setReachable(false));
    startSignedIn();
    ASSERT_TRUE(openWalletTab());
    const QStringList words = createShowsWords();
    ASSERT_EQ(words.size(), 12);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletCreateSeedContinue"))));
    ASSERT_TRUE(submitPassword(me.password));
    ASSERT_TRUE(app.waitText(QStringLiteral("Everscale: No connection to the network"), 30s));
    app.screenshot(QStringLiteral("wallet-create-offline"));

    ASSERT_TRUE(network().setReachable(true));
    ASSERT_TRUE(app.click(QStringLiteral("popupClose")));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletOnboardingImport")));
    ASSERT_TRUE(importPhrase(words.join(u' ')));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("0")));
    const QString address = network().walletOf(words.join(u' ')).value(QStringLiteral("address")).toString();
    ASSERT_TRUE(network().setBalance(address, QStringLiteral("2000000000")));
    EXPECT_TRUE(homeShowsCoin(QStringLiteral("2")));
}

// "Send tokens" in a direct chat with a member whose wallet is linked on the
// homeserver: the popup sends the coins, the network runs the signed
// message and the money arrives, and the transfer message is in the chat.
TEST_F(Wallet, SendTokensFromADirectChatReachesTheMembersWallet)
{
    const QString mine = network().seedWallet(Phrase, QStringLiteral("20000000000"));
    ASSERT_FALSE(mine.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startNora());
    const QString hers = noraLinksHerWallet();
    ASSERT_FALSE(hers.isEmpty());
    startSignedIn();
    ASSERT_TRUE(noraStartsADirectChat());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("20")));
    app.screenshot(QStringLiteral("wallet-home"));

    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("attachEntry_sendTokens"))));
    ASSERT_TRUE(sendCoins(QStringLiteral("1.5"), QStringLiteral("wallet-send-form")));

    const QJsonArray sent = network().waitSent(1);
    ASSERT_EQ(sent.size(), 1) << network().diagnostics().toStdString();
    const QJsonObject message = sent.first().toObject();
    EXPECT_TRUE(message.value("signatureValid").toBool()) << message.value("error").toString().toStdString();
    EXPECT_TRUE(message.value("accepted").toBool()) << message.value("error").toString().toStdString();
    EXPECT_EQ(network().waitBalance(hers, QStringLiteral("1500000000")), QStringLiteral("1500000000"));

    const QJsonObject posted = nio.call(
        "wait_event", {{"room_id", roomId}, {"type", "m.room.message"}, {"msgtype", "m.quelt.wallet.send"},
                       {"timeout_ms", 60000}}, 70'000);
    ASSERT_PEER(posted);
    ASSERT_TRUE(app.waitText(QStringLiteral("sent to"), 60s));
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("walletSendEverPage")).isEmpty(); },
                              QStringLiteral("the send popup to close")));
    EXPECT_TRUE(bubbleInView(posted));
    app.screenshot(QStringLiteral("wallet-transfer-message"));
}

// What stops a coin transfer is said in words on the way: more than the
// wallet holds, an amount the fees then push over the balance, a network
// that cannot be reached, a wrong password, and a network that refuses the
// signed message each time it goes again, until the message expires.
// Nothing reaches the member, and the form takes the transfer once the way
// is clear.
TEST_F(Wallet, WhatStopsACoinTransferIsToldInWords)
{
    ASSERT_FALSE(network().seedWallet(Phrase, QStringLiteral("20000000000")).isEmpty());
    ASSERT_NO_FATAL_FAILURE(startNora());
    const QString hers = noraLinksHerWallet();
    ASSERT_FALSE(hers.isEmpty());
    startSignedIn();
    ASSERT_TRUE(noraStartsADirectChat());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("20")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_TRUE(openSendTokens());

    ASSERT_TRUE(typeAmount(QStringLiteral("50")));
    EXPECT_TRUE(showsExactly(QStringLiteral("Insufficient funds")));
    EXPECT_TRUE(app.find(QStringLiteral("walletSendButton"))->property("isDisabled").toBool())
        << "more than the balance can be sent on";
    shotOfSendPopup(QStringLiteral("wallet-send-insufficient"));
    // Within the balance, but not with the fees on top.
    ASSERT_TRUE(typeAmount(QStringLiteral("19.9999")));
    ASSERT_TRUE(pressSend());
    EXPECT_TRUE(showsExactly(QStringLiteral("Insufficient funds")));
    EXPECT_EQ(app.find(QStringLiteral("walletSendConfirm")), nullptr) << "the fees were left out";

    ASSERT_TRUE(typeAmount(QStringLiteral("1")));
    ASSERT_TRUE(network().setReachable(false));
    ASSERT_TRUE(pressSend());
    EXPECT_TRUE(showsExactly(QStringLiteral("The Everscale network cannot be reached. Check your connection and try again.")));
    app.screenshot(QStringLiteral("wallet-send-unreachable"));

    ASSERT_TRUE(network().setReachable(true));
    ASSERT_TRUE(typeAmount(QStringLiteral("1")));
    ASSERT_TRUE(pressSend());
    ASSERT_TRUE(confirmWith(QStringLiteral("not the password")));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendErrorScreen"), 60s));
    EXPECT_TRUE(showsExactly(QStringLiteral("Invalid password")));
    app.screenshot(QStringLiteral("wallet-send-wrong-password"));

    // The popup closed by its back arrow and opened again: the network now
    // refuses every message it is sent.
    ASSERT_TRUE(app.click(QStringLiteral("popupBack")));
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("walletSendEverPage")).isEmpty(); },
                              QStringLiteral("the send popup to close")));
    ASSERT_TRUE(openSendTokens());
    ASSERT_TRUE(typeAmount(QStringLiteral("1")));
    ASSERT_TRUE(pressSend());
    ASSERT_GE(network().refuseMessages(QStringLiteral("message rejected by the validator")), 0);
    ASSERT_TRUE(confirmWith(me.password));
    // The same message goes again until it expires, a minute after signing.
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendErrorScreen"), 120s));
    EXPECT_TRUE(
        showsExactly(QStringLiteral("The Everscale network refused the transaction: message rejected by the validator")));
    app.screenshot(QStringLiteral("wallet-send-refused"));
    EXPECT_GE(network().refuseMessages(QString()), 1);
    EXPECT_NE(network().account(hers).value("balance").toString(), QStringLiteral("1000000000"))
        << "a refused transfer arrived";
    EXPECT_EQ(app.find(QStringLiteral("walletSendSuccessScreen")), nullptr);
}

// A token the network holds for the wallet: the home lists it with its
// balance beside the coin, and "Send tokens" in a direct chat sends part of
// it to the member. The network reads the token wallet's transfer call as
// the TIP-3 wallet lays it out, from our wallet, and moves the tokens.
TEST_F(Wallet, TokensTheNetworkHoldsShowOnTheHomeAndGoToAChatMember)
{
    const QString root = network().seedToken(QStringLiteral("Loop Token"), QStringLiteral("LOOP"), 6);
    ASSERT_FALSE(root.isEmpty()) << network().diagnostics().toStdString();
    const QString mine = network().seedWallet(Phrase, QStringLiteral("20000000000"));
    ASSERT_FALSE(mine.isEmpty());
    ASSERT_TRUE(network().setTokenBalance(root, mine, QStringLiteral("2500000")));
    ASSERT_NO_FATAL_FAILURE(startNora());
    const QString hers = noraLinksHerWallet();
    ASSERT_FALSE(hers.isEmpty());
    startSignedIn();
    ASSERT_TRUE(noraStartsADirectChat());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("20")));
    ASSERT_TRUE(app.waitUntil([&] {
        const QString texts = app.shownTexts(app.find(QStringLiteral("walletEverCoins"))).join(u' ');
        return texts.contains(QStringLiteral("LOOP")) && texts.contains(QStringLiteral("2.5"));
    }, QStringLiteral("the token's row with 2.5 LOOP"), 60s))
        << app.shownTexts(app.find(QStringLiteral("walletEverCoins"))).join(u' ').toStdString();
    app.screenshot(QStringLiteral("wallet-home-with-tokens"));

    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("attachEntry_sendTokens"))));
    ASSERT_TRUE(app.waitShown(QStringLiteral("amountInput"), 60s));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendCoinSelectorField"))));
    QQuickItem *list = app.waitShown(QStringLiteral("walletSendTokenList"), 30s);
    ASSERT_NE(list, nullptr);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(app.waitUntil([&] {
        const std::function<QQuickItem *(QQuickItem *)> rowOf = [&](QQuickItem *at) -> QQuickItem * {
            if (at->objectName().startsWith(QStringLiteral("tokenRow_"))
                && app.shownTexts(at).join(u' ').contains(QStringLiteral("LOOP")))
                return at;
            for (QQuickItem *child : at->childItems())
                if (QQuickItem *found = rowOf(child))
                    return found;
            return nullptr;
        };
        row = rowOf(list);
        return row && app.isOnScreen(row);
    }, QStringLiteral("the token's row in the list"), 30s)) << app.shownTexts(list).join(u' ').toStdString();
    ASSERT_TRUE(app.click(row));
    ASSERT_TRUE(app.waitUntil([&] {
        QQuickItem *field = app.find(QStringLiteral("walletSendCoinSelectorField"));
        return field && app.isOnScreen(field) && app.shownTexts(field).join(u' ').contains(QStringLiteral("Loop Token"));
    }, QStringLiteral("the form to send the token"), 30s));
    ASSERT_TRUE(sendCoins(QStringLiteral("1"), QStringLiteral("wallet-send-token-form")));

    EXPECT_EQ(network().waitTokenBalance(root, hers, QStringLiteral("1000000")), QStringLiteral("1000000"));
    const QJsonArray transfers = network().tokenTransfers();
    ASSERT_EQ(transfers.size(), 1) << network().diagnostics().toStdString();
    const QJsonObject transfer = transfers.first().toObject();
    EXPECT_TRUE(transfer.value("accepted").toBool()) << transfer.value("reason").toString().toStdString();
    EXPECT_EQ(transfer.value("from").toString(), mine);
    EXPECT_EQ(transfer.value("recipient").toString(), hers);
    EXPECT_EQ(transfer.value("amount").toString(), QStringLiteral("1000000"));

    const QJsonObject posted = nio.call(
        "wait_event", {{"room_id", roomId}, {"type", "m.room.message"}, {"msgtype", "m.quelt.wallet.send"},
                       {"timeout_ms", 60000}}, 70'000);
    ASSERT_PEER(posted);
    ASSERT_TRUE(app.waitText(QStringLiteral("sent to"), 60s));
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("walletSendEverPage")).isEmpty(); },
                              QStringLiteral("the send popup to close")));
    EXPECT_TRUE(bubbleInView(posted));
    app.screenshot(QStringLiteral("wallet-token-transfer-message"));
}

// NFTs the network holds for the wallet (an index of our wallet names
// each): the home's NFT tab lists their collection, and "Send tokens" in a
// direct chat sends one of them to the member. The network reads the NFT's
// transfer call as the TIP-4 NFT lays it out, from our wallet, and moves
// the item's index to the member.
TEST_F(Wallet, NftsTheNetworkHoldsShowOnTheHomeAndOneGoesToAChatMember)
{
    const QString mine = network().seedWallet(Phrase, QStringLiteral("20000000000"));
    ASSERT_FALSE(mine.isEmpty());
    const QString collection = network().seedNftCollection(QStringLiteral("Garden Birds"));
    ASSERT_FALSE(collection.isEmpty()) << network().diagnostics().toStdString();
    const QString robin = network().seedNft(collection, mine, QStringLiteral("Robin"));
    ASSERT_FALSE(robin.isEmpty());
    ASSERT_FALSE(network().seedNft(collection, mine, QStringLiteral("Wren")).isEmpty());
    ASSERT_NO_FATAL_FAILURE(startNora());
    const QString hers = noraLinksHerWallet();
    ASSERT_FALSE(hers.isEmpty());
    startSignedIn();
    ASSERT_TRUE(noraStartsADirectChat());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("20")));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletInfoTab_nft"))));
    ASSERT_TRUE(app.waitUntil([&] {
        QQuickItem *row = app.find(QStringLiteral("walletEverNftRow_0"));
        return row && app.isOnScreen(row) && app.shownTexts(row).join(u' ').contains(QStringLiteral("Garden Birds"));
    }, QStringLiteral("the collection on the NFT tab"), 60s));
    app.screenshot(QStringLiteral("wallet-home-with-nfts"));

    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("attachEntry_sendTokens"))));
    QQuickItem *tabs = app.waitShown(QStringLiteral("walletSendTabs"), 60s);
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(app.clickText(QStringLiteral("NFT"), tabs));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletSendNftField"), 30s)));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendNftCollectionsScreen"), 30s));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("nftTile0"))));
    QQuickItem *items = app.waitShown(QStringLiteral("walletSendNftCollectionItemScreen"), 30s);
    ASSERT_NE(items, nullptr);
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(app.waitUntil([&] {
        for (int i = 0; i < 2 && !tile; ++i) {
            QQuickItem *candidate = AppSession::findBelow(items, QStringLiteral("nftTile%1").arg(i));
            if (candidate && app.shownTexts(candidate).join(u' ').contains(QStringLiteral("Robin")))
                tile = candidate;
        }
        return tile != nullptr;
    }, QStringLiteral("Robin's tile"), 30s));
    ASSERT_TRUE(app.click(tile));
    QQuickItem *next = app.waitShown(QStringLiteral("walletSendNftContinue"), 30s);
    ASSERT_TRUE(next && app.waitUntil([&] { return next->isEnabled() && !next->property("isDisabled").toBool(); },
                                      QStringLiteral("Continue to take the NFT")));
    shotOfSendPopup(QStringLiteral("wallet-send-nft-form"));
    ASSERT_TRUE(app.click(next));
    QQuickItem *confirm = app.waitShown(QStringLiteral("walletSendConfirm"), 60s);
    ASSERT_TRUE(confirm && app.waitUntil([&] { return confirm->isEnabled(); }, QStringLiteral("Confirm to be enabled")));
    ASSERT_TRUE(app.click(confirm));
    ASSERT_TRUE(givePassword());
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletSendSuccessScreen"), 90s));

    EXPECT_TRUE(network().waitNftOwner(robin, hers)) << network().diagnostics().toStdString();
    const QJsonArray transfers = network().nftTransfers();
    ASSERT_EQ(transfers.size(), 1);
    const QJsonObject transfer = transfers.first().toObject();
    EXPECT_TRUE(transfer.value("accepted").toBool()) << transfer.value("reason").toString().toStdString();
    EXPECT_EQ(transfer.value("from").toString(), mine);
    EXPECT_EQ(transfer.value("to").toString(), hers);

    const QJsonObject posted = nio.call(
        "wait_event", {{"room_id", roomId}, {"type", "m.room.message"}, {"msgtype", "m.quelt.wallet.nft"},
                       {"timeout_ms", 60000}}, 70'000);
    ASSERT_PEER(posted);
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("walletSendEverPage")).isEmpty(); },
                              QStringLiteral("the send popup to close")));
    EXPECT_TRUE(bubbleInView(posted));
    app.screenshot(QStringLiteral("wallet-nft-transfer-message"));
}

// Without a wallet of our own, "Send tokens" asks to connect one, and
// "Connect" opens the wallet tab where one is imported or created.
TEST_F(Wallet, SendTokensWithoutAWalletLeadsToAddingOne)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_FALSE(noraLinksHerWallet().isEmpty());
    startSignedIn();
    ASSERT_TRUE(noraStartsADirectChat());
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("attachEntry_sendTokens"))));
    QQuickItem *connect = app.waitShown(QStringLiteral("connectWallet"), 60s);
    ASSERT_NE(connect, nullptr);
    ASSERT_TRUE(app.waitUntil([&] { return app.isOnScreen(connect); }, QStringLiteral("the alert in place")));
    ASSERT_TRUE(app.click(connect));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletOnboardingImport"), 30s));
}

// The home's menu: the seed phrase shows only after the wallet password and
// is the phrase imported.
TEST_F(Wallet, SeedExportAsksThePasswordAndShowsTheImportedWords)
{
    ASSERT_FALSE(network().seedWallet(Phrase, QStringLiteral("1000000000")).isEmpty());
    startSignedIn();
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("1")));
    ASSERT_TRUE(openMenuEntry(QStringLiteral("Export seed phrase")));
    QQuickItem *field = app.waitShown(QStringLiteral("walletAuthPasswordField"));
    QQuickItem *ok = app.waitShown(QStringLiteral("walletAuthConfirm"));
    ASSERT_TRUE(field && ok);
    ASSERT_TRUE(app.waitUntil([&] { return app.isOnScreen(ok); }, QStringLiteral("the sheet in place")));
    EXPECT_EQ(app.find(QStringLiteral("walletHomeExportSeed")), nullptr) << "the words showed before the password";
    ASSERT_TRUE(app.click(field));
    app.type(me.password);
    ASSERT_TRUE(app.click(ok));
    ASSERT_TRUE(app.waitShown(QStringLiteral("walletHomeExportSeed")));
    QStringList words;
    ASSERT_TRUE(app.waitUntil([&] {
        words.clear();
        for (int i = 1; i <= 12; ++i)
            if (QQuickItem *word = app.find(QStringLiteral("seedWord%1").arg(i)))
                words << word->property("text").toString();
        return words.join(u' ') == Phrase;
    }, QStringLiteral("the imported words")));
    app.screenshot(QStringLiteral("wallet-seed-export"));

    // The page's close takes the words away and leaves the home as it was.
    ASSERT_TRUE(closeExportPage());
    EXPECT_TRUE(homeShowsCoin(QStringLiteral("1")));
}

// "Disconnect" on the home: the dialog's export shows the words after the
// password and closes back to the dialog; confirming takes the wallet away
// from this computer and from the homeserver, and the tab offers to add one
// again. Importing the same words then brings the wallet back.
TEST_F(Wallet, DisconnectingTheWalletLeavesTheOnboardingAndTheWordsBringItBack)
{
    const QString address = network().seedWallet(Phrase, QStringLiteral("4000000000"));
    ASSERT_FALSE(address.isEmpty());
    startSignedIn();
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("4")));
    ASSERT_TRUE(linkedOnServer().contains(QStringLiteral("everscale=") + address)) << linkedOnServer().join(u',').toStdString();

    ASSERT_TRUE(openMenuEntry(QStringLiteral("Disconnect")));
    QQuickItem *dialog = app.waitShown(QStringLiteral("walletRemoveAlert"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(app.waitText(QStringLiteral("Disconnect?"), 10s));
    app.screenshot(QStringLiteral("wallet-disconnect-dialog"));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("walletRemoveExport"))));
    ASSERT_TRUE(givePassword());
    ASSERT_TRUE(app.waitUntil([&] {
        QQuickItem *word = app.find(QStringLiteral("seedWord1"));
        return word && word->property("text").toString() == Phrase.section(u' ', 0, 0);
    }, QStringLiteral("the words of the export")));
    ASSERT_TRUE(closeExportPage());
    QQuickItem *confirm = app.waitShown(QStringLiteral("walletRemoveConfirm"));
    ASSERT_NE(confirm, nullptr) << "the dialog is gone after the export";
    ASSERT_TRUE(app.waitUntil([&] { return app.isOnScreen(confirm); }, QStringLiteral("the dialog back in place")));
    ASSERT_TRUE(app.click(confirm));

    ASSERT_TRUE(app.waitShown(QStringLiteral("walletOnboardingImport"), 60s)) << "no onboarding after the disconnect";
    EXPECT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("walletEverCoins")).isEmpty(); },
                              QStringLiteral("the home to go")));
    EXPECT_TRUE(app.waitUntil([&] { return !linkedOnServer().join(u',').contains(QStringLiteral("everscale=")); },
                              QStringLiteral("the homeserver to drop the address")))
        << linkedOnServer().join(u',').toStdString();
    app.screenshot(QStringLiteral("wallet-disconnected"));

    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("4")));
    EXPECT_TRUE(app.waitUntil([&] { return linkedOnServer().contains(QStringLiteral("everscale=") + address); },
                              QStringLiteral("the address linked again")));
}

// "Donate" on a member's message: the coins go to the author's linked
// wallet and the message carries the donation chip.
TEST_F(Wallet, DonateFromTheMessageMenuShowsTheDonationChip)
{
    ASSERT_FALSE(network().seedWallet(Phrase, QStringLiteral("20000000000")).isEmpty());
    ASSERT_NO_FATAL_FAILURE(startNora());
    const QString hers = noraLinksHerWallet();
    ASSERT_FALSE(hers.isEmpty());
    startSignedIn();
    ASSERT_TRUE(noraStartsADirectChat());
    ASSERT_TRUE(openWalletTab());
    ASSERT_TRUE(importPhrase(Phrase));
    ASSERT_TRUE(homeShowsCoin(QStringLiteral("20")));
    ASSERT_TRUE(app.openChat(roomId));
    const QJsonObject said = nio.call("send_text", {{"room_id", roomId}, {"body", "Worth a coffee"}});
    ASSERT_PEER(said);
    QQuickItem *bubble = app.waitShown(QStringLiteral("message_") + said.value("event_id").toString(), 60s);
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(app.rightClick(bubble));
    ASSERT_TRUE(app.clickText(QStringLiteral("Donate"), app.waitShown(QStringLiteral("overlayMenu"))));
    ASSERT_TRUE(sendCoins(QStringLiteral("2")));
    EXPECT_EQ(network().waitBalance(hers, QStringLiteral("2000000000")), QStringLiteral("2000000000"));
    ASSERT_TRUE(app.waitUntil([&] {
        for (QQuickItem *item : app.shownItems(QStringLiteral("donationSum")))
            if (AppSession::plainText(item).contains(QStringLiteral("2")))
                return true;
        return false;
    }, QStringLiteral("the donation chip"), 60s));
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("walletSendEverPage")).isEmpty(); },
                              QStringLiteral("the send popup to close")));
    app.screenshot(QStringLiteral("wallet-donation-chip"));
}

} // namespace
} // namespace quelt::test
