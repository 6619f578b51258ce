// The Tron send page offscreen, typed into and clicked as a user would: the
// start screen, the token list, the details with the password sheet, and
// the result handed back after the success screen. The flow runs over a
// scripted send repository; screenshots go to the build folder.

#include "AccountFakes.h"
#include "ChainKeys.h"
#include "CopyableDetailsRow.h"
#include "InMemorySecureStorage.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "TronSendTestSupport.h"
#include "TronStorage.h"
#include "WalletAuthRequestModel.h"
#include "WalletSendSession.h"
#include "WalletSendTronPageModel.h"
#include "WalletSendTronPages.h"
#include "WalletSendTronRepository.h"

#include <PopupsQmlFixture.h>

#include <DiContainer.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>
#include <biometry/IBiometryService.h>

#include <QQmlContext>
#include <QSignalSpy>

using namespace quelt;
using chains::UInt256;
using wallet::WalletAuthRequestModel;

namespace quelt::test {
namespace {

// Runs the production page model and its QML in a popup window, while the chain, the send
// repository, biometry and the clock are fakes that the tests control. SetUp registers the
// services and loads the account before it builds the model, since the model is made from them;
// open() then loads the window and pushes the page. Tests type and click through the fixture's
// helpers, let the page settle, and read items by object name. Scripted balances can still be
// changed until open(), because the model shares the repository with the fixture. The last test
// needs no window and builds a page from a container instead.
class NoBiometry : public kestrom::IBiometryService {
public:
    bool isEnabled() const override { return false; }
    bool isAvailable() const override { return false; }
    QCoro::Task<QList<kestrom::BiometricKind>> getAvailableBiometry() override { co_return {}; }
    QCoro::Task<QString> getKeyPassword(QString, QString) override { co_return QString(); }
};

// Answers at once: the fee, the balances and the password are the test's.
class ScriptedSendRepository final : public IWalletSendTronRepository {
public:
    // Amounts are in the smallest unit, with six decimals for TRX and USDT alike: a fee of 0.1
    // TRX, 1.6 TRX and 3 USDT. Sending 1.5 TRX takes 1'500'000 + 100'000 = 1'600'000, exactly the
    // balance, so raising the fee or lowering trx by one unit makes that send fail.
    qint64 fee = 100'000;
    UInt256 trx = 1'600'000;
    UInt256 tokens = 3'000'000;
    // signTransaction compares with this value and the confirming test reads it from here, so the
    // two cannot drift apart.
    QString password = QStringLiteral("right horse");
    QStringList sentAmounts;

    std::optional<UInt256> parseAmount(const QString &text, const std::optional<TronToken> &token) const override
    {
        // Parsing goes to the production repository, so the tests see its real rules, such as a
        // comma as decimal sign and the cut after the sixth digit. The null collaborators are
        // enough only as long as parsing uses none of them.
        return WalletSendTronRepository(nullptr, nullptr, nullptr).parseAmount(text, token);
    }
    QCoro::Task<TronTransactionRaw> transactionRaw(UInt256 amount, QString to, QString own,
                                                  std::optional<TronToken>) override
    {
        // A fixed block reference lets a transfer be prepared without asking a node.
        const chains::TronBlockReference block{60'000'123, QByteArray(32, '\x07'), 1'705'320'000'000};
        // The token is ignored, so a USDT send gets a plain TRX transfer here too; the tests read
        // the token from the screens, not from the transaction. Both addresses are dereferenced
        // without a check and must parse, and the amount must fit a qint64.
        co_return std::make_shared<const chains::TronTransaction>(chains::TronTransaction::transfer(
            *chains::TronAddress::parse(own), *chains::TronAddress::parse(to), qint64(amount), block));
    }
    QCoro::Task<TronTransferFee> transactionFee(QString, QString, TronTransactionRaw, std::optional<TronToken>) override
    {
        // Both parts of the fee get the same number, so a test has a single value to set.
        co_return TronTransferFee{fee, fee};
    }
    QCoro::Task<UInt256> trxBalance(QString) override { co_return trx; }
    QCoro::Task<UInt256> trc20Balance(QString, QString) override { co_return tokens; }
    QCoro::Task<chains::TronTransaction> signTransaction(qint64, QString, QString given, TronTransactionRaw raw) override
    {
        // This error is what the details screen turns into "Invalid password". Inside a coroutine
        // it reaches the caller when the task is awaited.
        if (given != password)
            throw WalletSendTronException(WalletSendTronError::of(WalletSendTronError::Kind::InvalidPassword));
        // The prepared transaction is shared as const, so the signature goes onto a copy and the
        // prepared one stays unsigned.
        chains::TronTransaction signedTx = *raw;
        // The key comes from the phrase whose account is TronOwn, so the signature belongs to the
        // sender the tests use.
        signedTx.sign(chains::ChainKeys::tronPrivateKey(TronTestPhrase).view());
        co_return signedTx;
    }
    QCoro::Task<TronBroadcastResult> broadcast(chains::TronTransaction tx) override
    {
        // The id is taken from the signed transaction itself, so it follows the amount and the
        // addresses instead of being a constant.
        co_return TronBroadcastResult{true, QString::fromLatin1(tx.id().toHex()), {}, {}};
    }
    // The receipt is there at once, so the flow reaches the success screen without polling.
    QCoro::Task<TronReceipt> waitForReceipt(QString id, qint64) override { co_return TronReceipt{id, {}}; }
};

const QString Usdt = TronUsdt;

// Members that open() inserts into the window's root object; they rely on the names root and nav
// being known in that source.
const char *kOpener = R"(
    property var tronPage: Component { WalletSendTronPage {} }
    function openTron(model) {
        return root.remember(Popups.pushPopup(nav.currentItem, tronPage, { properties: { model: model } }))
    }
)";

class TronSendPage : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        auto factories = std::make_shared<ViewModelFactories>();
        // The factory is registered under the model's own factory name. With biometry neither
        // enabled nor available, the sheet is left with the password field that confirmWith()
        // types into.
        factories->add(WalletAuthRequestModel::factoryName, [](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<WalletAuthRequestModel>([] { return std::optional<QString>(); },
                                                            std::make_shared<NoBiometry>());
        });
        container.registerSingleton<ViewModelFactories>(factories);
        // This has to happen before open() loads any QML, so that the objects created there find
        // the container through the root context.
        ResolverScope::provide(helper->engine().rootContext(), container);

        // The balances are held twice, here for the account and in the scripted repository for
        // preparing the send. Both start at 1.6 TRX and 3 USDT; a test that wants them to disagree
        // changes one side only.
        chain = std::make_shared<FakeTronRepository>();
        chain->accounts.insert(TronOwn, QJsonObject{{"balance", 1'600'000}});
        chain->details.insert(Usdt, TronToken{Usdt, "Tether USD", "USDT", 6, std::nullopt});
        chain->tokenBalances.insert(Usdt, UInt256(3'000'000));
        auto storage = std::make_shared<TronStorage>(std::make_shared<InMemorySecureStorage>());
        // The address is stored under the same user id the account is built with, and before
        // load(), so that loading finds it.
        await(storage->setAddress(QStringLiteral("@alice:example.org"), *chains::TronAddress::parse(TronOwn)));
        account = std::make_unique<TronAccountProvider>(QStringLiteral("@alice:example.org"), chain, storage, nullptr,
                                                        QStringLiteral("https://logos.invalid/"),
                                                        QStringLiteral("https://static.invalid/trx.png"));
        await(account->load());
        await(account->addToken(Usdt));
        // The model gets the fake clock, so the wait on the success screen ends when a test
        // advances it, not after real time.
        model = std::make_unique<WalletSendTronPageModel>(
            WalletSendTronPageModel::Params{TronOwn, TronRecipient, QStringLiteral("@bob:example.org"),
                                            QStringLiteral("Bob")},
            send, account.get(),
            WalletSendTronPageModel::Links{QStringLiteral("https://tronscan.invalid"),
                                           QStringLiteral("https://static.invalid/trx.png"), {}},
            clock);
    }

    void open()
    {
        // The window's root with the page's module and a way to open the page.
        QString source = QString::fromUtf8(kPopupScreenQml);
        // The match needs this exact import line with its line break; replace() changes nothing
        // when the text is not found.
        source.replace(QStringLiteral("import QtQuick\n"),
                       QStringLiteral("import QtQuick\nimport Quelt.Features.Wallet.SendTron\n"));
        // The last closing brace belongs to the root object, so inserting in front of it makes the
        // opener's members part of the root.
        source.insert(source.lastIndexOf(QLatin1Char('}')), QString::fromUtf8(kOpener));
        ASSERT_NE(helper->load(source, {}, QSize(1000, 760)), nullptr);
        navigator = helper->findAs<nav::Navigator>(QStringLiteral("appNavigator"));
        // With animations of zero length a pushed popup or a changed screen is in its final place
        // at once, so clicks and visibility checks do not depend on timing.
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        call("openTron", static_cast<QObject *>(model.get()));
        settle();
    }

    QString textOf(const QString &name)
    {
        // The marker for an absent item lets a failed comparison tell it from an item whose text
        // is empty.
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const QString &name)
    {
        // False covers both an item that does not exist and one that is hidden.
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // The details screen must be open, so callers assert that it is shown before they read a row.
    QString detailsValue(const QString &row) { return findIn(item(row), QStringLiteral("detailsValue"))->property("text").toString(); }
    QQuickItem *sendButton() { return item(QStringLiteral("walletSendButton")); }
    bool sendEnabled() { return !sendButton()->property("isDisabled").toBool(); }

    void typeAmount(const QString &text)
    {
        QQuickItem *input = item(QStringLiteral("amountInput"));
        ASSERT_TRUE(helper->click(input));
        // Typing adds to what is there, so the old amount is removed first: without this, "1.6"
        // typed after "1,5" would not stand alone in the field.
        input->setProperty("text", QString());
        helper->typeText(text);
        settle();
    }
    void typeComment(const QString &text)
    {
        // Nothing is cleared here, unlike in typeAmount(), so the field has to be empty. The token
        // list test can call this twice because Back empties the form in between.
        ASSERT_TRUE(helper->click(findIn(item(QStringLiteral("walletSendComment")), QStringLiteral("fieldBox"))));
        helper->typeText(text);
        settle();
    }
    // Serves right and wrong passwords alike: it stops once the answer has had time to arrive, and
    // the caller checks which screen came up.
    void confirmWith(const QString &password)
    {
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletSendConfirm"))));
        settle();
        ASSERT_TRUE(shown(QStringLiteral("walletAuthPasswordField")));
        helper->typeText(password);
        helper->pressKey(Qt::Key_Return);
        // Short of the 500 ms a success screen stays.
        for (int i = 0; i < 4; ++i) {
            // Events are handled after each step so that signing, sending and the receipt can
            // follow one another. The four steps add up to 200 ms, which leaves a success screen
            // standing.
            clock.advance(std::chrono::milliseconds(50));
            QCoreApplication::processEvents();
        }
    }

    // Members are destroyed in reverse order, so the model goes before the repository and the
    // account it was given. Keep it declared after them.
    DiContainer container;
    std::shared_ptr<FakeTronRepository> chain;
    std::unique_ptr<TronAccountProvider> account;
    std::shared_ptr<ScriptedSendRepository> send = std::make_shared<ScriptedSendRepository>();
    std::unique_ptr<WalletSendTronPageModel> model;
};

TEST_F(TronSendPage, TheStartScreenChecksTheAmountOnlyOnceTypedAndCutsExtraDigits)
{
    open();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronInitScreen")));
    EXPECT_EQ(textOf(QStringLiteral("networkName")), QStringLiteral("Tron"));
    // Status 1 is Image.Ready: the picture has really loaded, not just been given a source.
    EXPECT_EQ(item(QStringLiteral("networkImage"))->property("status").toInt(), 1) << "the Tron picture is shown";
    EXPECT_EQ(textOf(QStringLiteral("coinTitle")), QStringLiteral("Tron"));
    EXPECT_EQ(textOf(QStringLiteral("walletSendAvailable")), QStringLiteral("Available 1.6 TRX"));
    // An empty amount is not called out before the user types.
    EXPECT_FALSE(shown(QStringLiteral("amountError")));
    EXPECT_FALSE(sendEnabled());
    helper->saveScreenshot(QStringLiteral("wallet_send_tron_start"));

    // The balance is 1'600'000 units. "1.6000009" is cut to 1'600'000 and just fits, while
    // "1.600001" is 1'600'001 and does not. The fee plays no part at this stage: the whole 1.6 is
    // accepted although 0.1 more would be needed, and that is found only when the transfer is
    // prepared.
    struct Case {
        const char *typed;
        const char *error; // empty: accepted
    } cases[] = {
        {"1,5", ""},
        {"1.6", ""},                       // all of it
        {"1.6000009", ""},                 // the seventh digit is dropped, as in the transfer
        {"1.600001", "Insufficient funds"}, // one sun more
    };
    for (const Case &c : cases) {
        // Names the typed amount in a failure, since all cases run through the same checks.
        SCOPED_TRACE(c.typed);
        typeAmount(QString::fromLatin1(c.typed));
        if (*c.error) {
            EXPECT_EQ(textOf(QStringLiteral("amountError")), QString::fromLatin1(c.error));
            EXPECT_FALSE(sendEnabled());
        } else {
            EXPECT_FALSE(shown(QStringLiteral("amountError"))) << textOf(QStringLiteral("amountError")).toStdString();
            EXPECT_TRUE(sendEnabled());
        }
    }
}

// The recipient comes from the wallet registry: before signing the user can
// read the whole address, select it and copy it to compare.
TEST_F(TronSendPage, TheRecipientIsShownWholeToSelectAndCopyBeforeSigning)
{
    open();
    typeAmount(QStringLiteral("1,5"));
    ASSERT_TRUE(helper->click(sendButton()));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronDetailsScreen"))) << model->bloc().stateText().toStdString();
    expectWholeCopyableAddress(*helper, item(QStringLiteral("tronDetailsRecipient")), TronRecipient);
    // The other rows are checked too, so that the select and copy treatment stays with the
    // address.
    for (const char *row : {"tronDetailsAmount", "tronDetailsFee", "tronDetailsComment"})
        expectPlainRow(item(QString::fromLatin1(row)));
}

TEST_F(TronSendPage, ConfirmingWithAWrongPasswordShowsWhyAndTheRightOneHandsTheTransferBack)
{
    open();
    // The spy is attached before anything is confirmed, so the later counts of 0 and 1 cover the
    // whole flow.
    QSignalSpy finished(model->session(), &WalletSendSession::finished);
    typeAmount(QStringLiteral("1,5"));
    // The markup is deliberate: the details must show it as typed, and the HTML message must carry
    // it escaped.
    typeComment(QStringLiteral("for <b>lunch</b>"));
    ASSERT_TRUE(helper->click(sendButton()));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronDetailsScreen"))) << model->bloc().stateText().toStdString();
    // The amount keeps the comma the user typed, while the fee is formatted from 100'000 units and
    // gets a dot.
    EXPECT_EQ(detailsValue(QStringLiteral("tronDetailsAmount")), QStringLiteral("1,5 TRX"));
    EXPECT_EQ(detailsValue(QStringLiteral("tronDetailsFee")), QStringLiteral("0.1 TRX"));
    // The recipient's text sits in a selectable item with another name, so detailsValue() does not
    // reach it.
    EXPECT_EQ(findIn(item(QStringLiteral("tronDetailsRecipient")), QStringLiteral("detailsSelectableValue"))
                  ->property("text")
                  .toString(),
              TronRecipient);
    EXPECT_EQ(detailsValue(QStringLiteral("tronDetailsComment")), QStringLiteral("for <b>lunch</b>"));
    EXPECT_FALSE(shown(QStringLiteral("walletSendDetailsError")));
    helper->saveScreenshot(QStringLiteral("wallet_send_tron_details"));

    // A wrong password leads back to the details with the transfer kept, so the second attempt
    // below needs no retyping.
    confirmWith(QStringLiteral("wrong"));
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronDetailsScreen")));
    EXPECT_EQ(textOf(QStringLiteral("walletSendDetailsError")), QStringLiteral("Invalid password"));
    EXPECT_EQ(detailsValue(QStringLiteral("tronDetailsAmount")), QStringLiteral("1,5 TRX"));
    helper->saveScreenshot(QStringLiteral("wallet_send_tron_details_error"));

    confirmWith(send->password);
    ASSERT_TRUE(shown(QStringLiteral("walletSendSuccessScreen"))) << model->bloc().stateText().toStdString();
    EXPECT_EQ(finished.count(), 0) << "the success screen stays a moment";
    // With the 200 ms already spent in confirmWith(), this goes past the 500 ms for certain.
    clock.advance(std::chrono::milliseconds(500));
    settle();
    ASSERT_EQ(finished.count(), 1);
    const QVariantMap result = finished.first().first().toMap();
    EXPECT_EQ(result.value("amount").toString(), QStringLiteral("1,5"));
    EXPECT_EQ(result.value("symbol").toString(), QStringLiteral("TRX"));
    EXPECT_EQ(result.value("tokenImageUrl").toString(), QStringLiteral("https://static.invalid/trx.png"));
    EXPECT_TRUE(result.value("text").toString().contains(QStringLiteral("<h3>1,5 TRX</h3>")));
    EXPECT_TRUE(result.value("text").toString().contains(QStringLiteral("Comment: for &lt;b&gt;lunch&lt;/b&gt;")));
    EXPECT_FALSE(item(QStringLiteral("walletSendTronPage"))) << "the popup closed itself";
}

TEST_F(TronSendPage, TheTokenListForgetsTheTextsOnBackAndTheDetailsKeepThem)
{
    open();
    // 2 is more than the 1.6 TRX available but within the 3 USDT, so this amount can be sent only
    // after the token is chosen.
    typeAmount(QStringLiteral("2"));
    typeComment(QStringLiteral("rent"));
    ASSERT_TRUE(helper->click(findIn(item(QStringLiteral("walletSendCoinSelectorField")), QStringLiteral("sendFieldBox"))));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronSelectTokenScreen")));
    EXPECT_TRUE(item(QStringLiteral("tronTokenRow_TRX"))->property("selected").toBool());
    EXPECT_EQ(item(QStringLiteral("tronTokenRow_TRX"))->property("balanceText").toString(), QStringLiteral("1.6"));
    // Token rows are named by contract address, the TRX row by its symbol.
    QQuickItem *usdtRow = item(QStringLiteral("tronTokenRow_") + Usdt);
    ASSERT_TRUE(usdtRow);
    EXPECT_EQ(usdtRow->property("symbol").toString(), QStringLiteral("USDT"));
    EXPECT_EQ(usdtRow->property("balanceText").toString(), QStringLiteral("3.0"));
    helper->saveScreenshot(QStringLiteral("wallet_send_tron_tokens"));

    // Back: the form again, with nothing typed.
    ASSERT_TRUE(helper->click(QStringLiteral("popupBack")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronInitScreen")));
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QString());

    // A token chosen: its coin and balance, the texts kept.
    typeAmount(QStringLiteral("2"));
    typeComment(QStringLiteral("rent"));
    ASSERT_TRUE(helper->click(findIn(item(QStringLiteral("walletSendCoinSelectorField")), QStringLiteral("sendFieldBox"))));
    settle();
    // Choosing a row returns to the form as Back does, but this way the amount and the comment
    // survive.
    ASSERT_TRUE(helper->click(item(QStringLiteral("tronTokenRow_") + Usdt)));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronInitScreen")));
    EXPECT_EQ(textOf(QStringLiteral("walletSendAvailable")), QStringLiteral("Available 3.0 USDT"));
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QStringLiteral("2"));
    EXPECT_EQ(textOf(QStringLiteral("walletSendComment")), QStringLiteral("rent"));

    // Details and back: the form keeps amount, comment and token.
    ASSERT_TRUE(helper->click(sendButton()));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronDetailsScreen")));
    EXPECT_EQ(detailsValue(QStringLiteral("tronDetailsAmount")), QStringLiteral("2 USDT"));
    ASSERT_TRUE(helper->click(QStringLiteral("popupBack")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronInitScreen")));
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QStringLiteral("2"));
    EXPECT_EQ(textOf(QStringLiteral("walletSendComment")), QStringLiteral("rent"));
    // The coin title shows that the token, too, survived the way back and did not fall back to
    // Tron.
    EXPECT_EQ(textOf(QStringLiteral("coinTitle")), QStringLiteral("Tether USD"));
}

TEST_F(TronSendPage, APreparationFailureShowsOnTheFormAboveTheButton)
{
    // Only the repository's balance is lowered. The account still reports 1'600'000, so the form
    // accepts 1.5 and the shortage appears after the click, when 1'500'000 + 100'000 is held
    // against 1'599'999.
    send->trx = 1'599'999; // one sun short of 1.5 TRX and the fee
    open();
    typeAmount(QStringLiteral("1.5"));
    ASSERT_TRUE(helper->click(sendButton()));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletSendTronInitScreen")));
    EXPECT_EQ(textOf(QStringLiteral("walletSendErrorLine")), QStringLiteral("Insufficient funds"));
    // The typed amount stays, so the user can correct it instead of starting over.
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QStringLiteral("1.5"));
}

// What an opener gets from the signed-in scope's services: a page over the
// user's Tron account, or a refusal naming what is missing.
TEST_F(TronSendPage, TheOpenerMakesThePageFromTheScopesServices)
{
    DiContainer scope;
    auto keys = std::make_shared<FakeTronSeeds>();
    // The fixture's unique_ptr remains the owner; the empty deleter keeps the container from
    // deleting the account a second time.
    scope.registerSingleton<TronAccountProvider>(std::shared_ptr<TronAccountProvider>(account.get(), [](auto *) {}));
    scope.registerSingleton<IWalletCurrentAccount>(keys);
    // The account and the current-account service are registered by now, so the seed source is the
    // one left to cause the refusal.
    EXPECT_THROW(createWalletSendTronPage(scope, {TronOwn, TronRecipient, QStringLiteral("@bob:example.org"), {}}),
                 NotRegisteredError);
    scope.registerSingleton<IWalletSeedSource>(keys);
    // The name is left empty this time, so the title falls back to the user id.
    const auto page = createWalletSendTronPage(scope, {TronOwn, TronRecipient, QStringLiteral("@bob:example.org"), {}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), QStringLiteral("@bob:example.org"));
    EXPECT_EQ(page->screen(), QStringLiteral("form"));
    EXPECT_EQ(page->availableText(), QStringLiteral("1.6 TRX"));
    // The largest amount is given in the smallest unit, while the text above it is in TRX.
    EXPECT_EQ(page->maxValue(), QStringLiteral("1600000"));
    // One row for TRX and one for the USDT added in SetUp.
    EXPECT_EQ(page->tokenRows().size(), 2);
}

} // namespace
} // namespace quelt::test
