// ApprovalsListenerWidget on a small host page, offscreen, driven as a user
// would: requests from the real approvals service open their sheet, the
// buttons, the close button and a click outside answer them, and the send
// sheet shows its fees as the preparation reports them.
#include "UiQmlFixture.h"

#include <ApprovalsListenerModel.h>

#include <Await.h>
#include <JsonContainer.h>

#include <QQuickItem>

namespace quelt::browser {
namespace {

using namespace kestrom;
using walletcore::BigInt;

template <typename T>
struct Outcome {
    // Tests wait on this with waitFor, since here a request is finished by clicks and the event
    // loop and not by a direct call.
    bool done = false;
    std::optional<T> value;
    QString error;
};
template <typename T>
std::shared_ptr<Outcome<T>> follow(Completer<T> completer)
{
    // The coroutine holds its own reference, so a request that ends late still has somewhere to
    // write.
    auto outcome = std::make_shared<Outcome<T>>();
    // Nothing is captured: the parameters live in the coroutine's frame, whereas the lambda itself
    // is gone after this statement.
    [](Completer<T> c, std::shared_ptr<Outcome<T>> into) -> QCoro::Task<> {
        try {
            into->value = co_await c.future();
        } catch (const ApprovalsHandleException &refusal) {
            // A refusal leaves value empty, so tests print this text when they expected an answer.
            into->error = refusal.message();
        }
        into->done = true;
    }(completer, outcome);
    return outcome;
}

// Stands in for the authentication and finishes without waiting. Nullopt plays a cancelled one.
// The password is taken by value, so a later change of nextPassword does not reach a task already
// made.
QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> password) { co_return password; }

// Runs the widget against the real approvals and permissions services, while keys, fees,
// authentication and token amounts come from callbacks the test controls. Those callbacks store
// what the sheet hands them in the fields below, and the tests then report results through them.
class ApprovalsWidgetQmlTest : public quelt::test::UiQmlFixture {
protected:
    // The order matters: the store is ready and the account filled in before the factory is set,
    // and the factory is set before the page that contains the widget is loaded.
    void SetUp() override
    {
        UiQmlFixture::SetUp();
        quelt::test::await(store.init());
        me.account.name = QStringLiteral("Main");
        me.account.tonWallet.address = sender;
        me.account.tonWallet.publicKey = walletcore::PublicKey(QString(64, QLatin1Char('a')));
        me.account.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        me.publicKey = me.account.tonWallet.publicKey;
        // The factory and the callbacks it returns refer to this fixture, so TearDown has to clear
        // it before the fixture goes.
        ApprovalsListenerModel::setWiringFactory([this]() -> std::optional<ApprovalsListenerModel::Wiring> {
            return ApprovalsListenerModel::Wiring{
                ApprovalsListener::Sources{approvals, permissions,
                                           [this]() -> std::optional<std::vector<KeyAccount>> {
                                               return std::vector<KeyAccount>{me};
                                           },
                                           [this]() -> std::optional<KeyAccount> { return me; }},
                [this](walletcore::Address address,
                       std::function<void(std::optional<SenderKeys>)> update) -> std::shared_ptr<void> {
                    // Copied and not moved, because the same callback may be called just below and
                    // again later by the test.
                    keysUpdate = update;
                    // Answers during the call itself, or leaves it to the test when the flag is
                    // off. Only the sender has keys; another address gets nullopt.
                    if (answerKeysAtOnce)
                        update(address == sender ? std::optional(SenderKeys{me.publicKey, {me.publicKey}})
                                                 : std::nullopt);
                    // The number means nothing; the pointer's lifetime does. The sheet holds the
                    // returned handle and the fixture a weak one, so a failing lock() shows that
                    // the sheet has let the lookup go.
                    auto lookup = std::make_shared<int>(0);
                    keysLookup = lookup;
                    return lookup;
                },
                [this](SendMessageSheetInput, std::function<void(SendFees)> update) -> std::shared_ptr<void> {
                    // Nothing is reported here, so fees stay pending until a test calls feeUpdate.
                    // Each new calculation replaces the callback of the one before.
                    feeUpdate = std::move(update);
                    ++feeCalculations;
                    // The same kind of handle as for the key lookup: the fixture's weak pointer
                    // expires once the sheet drops the calculation.
                    auto calculation = std::make_shared<int>(0);
                    feeCalculation = calculation;
                    return calculation;
                },
                [this](QQuickItem *) {
                    // Counted even when the answer is a cancellation, so a test can tell a
                    // cancelled authentication from one that was never asked for.
                    ++authentications;
                    return answerWith(nextPassword);
                },
                [](const BigInt &amount) { return QString::fromStdString(amount.toString()) + QStringLiteral(" EVER"); },
                [this](BigInt tokens, walletcore::Address callback) {
                    // Written as amount, space, address, for example "2500000 0:cc…cc".
                    asked.append(QString::fromStdString(tokens.toString()) + u' ' + callback.address());
                    // The future belongs to whichever completer is in place when the sheet asks;
                    // replacing tokensAnswer later does not affect a sheet that has already asked.
                    return tokensAnswer.future();
                }};
        });
        // A null result means that the page did not load, and the assertion stops the set-up
        // before the widget is looked up.
        ASSERT_NE(helper->load(QStringLiteral(R"(
import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Browser.Approvals
Rectangle {
    color: Theme.colors.slot1
    Text { text: "The page"; anchors.centerIn: parent }
    ApprovalsListenerWidget { anchors.fill: parent }
}
)"), {}, QSize(480, 720)), nullptr);
        // Confirms that the widget took the wiring; without a listener no request in these tests
        // would open a sheet.
        ASSERT_TRUE(widget()->property("listening").toBool());
        theme(); // switches without animation
    }
    // The helper belongs to the base class, whose members outlive those declared here. Left to the
    // destructors, the page would still exist after the services and the account had gone, so it
    // is destroyed by hand.
    void TearDown() override
    {
        // The page (and its listener) goes before the services it listens to.
        helper.reset();
        // The factory is static and would otherwise outlast this fixture with a pointer to it.
        ApprovalsListenerModel::setWiringFactory({});
    }

    QQuickItem *widget() const { return helper->find(QStringLiteral("approvalsListenerWidget")); }
    bool sheetShown() const
    {
        // The scrim may not exist while nothing is shown, so a missing item counts as no sheet.
        QQuickItem *scrim = helper->find(QStringLiteral("approvalsScrim"));
        return scrim && scrim->isVisible();
    }
    // Needs an open sheet, since the item is not checked for null; tests call it after waiting for
    // sheetShown().
    QString title() const { return helper->find(QStringLiteral("sheetTitle"))->property("text").toString(); }
    // Looks for an item named after the label, so "Origin" finds "row_Origin". The text for a
    // missing row keeps it apart from a row with an empty value.
    QString row(const QString &label) const
    {
        QQuickItem *item = helper->find(QStringLiteral("row_") + label);
        return item ? item->property("value").toString() : QStringLiteral("(no row)");
    }
    bool click(const char *name) { return helper->click(QString::fromLatin1(name)); }
    // Four pixels in from the top left corner, where the scrim takes the click and not the sheet.
    void clickOutsideTheSheet() { QTest::mouseClick(helper->window(), Qt::LeftButton, {}, QPoint(4, 4)); }
    // Settles first, so that the picture shows the state after the latest change and not one on
    // the way to it.
    void shoot(const QString &name)
    {
        settle();
        helper->saveScreenshot(QStringLiteral("browser-approvals-") + name);
    }

    // Each of these is built from the ones above it: the store from the containers, the
    // permissions from the store. Keep that order.
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    KeyAccount me;
    const walletcore::Address sender{QStringLiteral("0:") + QString(64, QLatin1Char('5'))};
    const QString origin = QStringLiteral("https://dapp.ever:8443");
    // Empty until the first sheet starts a calculation. Calling an empty std::function throws, so
    // tests wait for it to be set before they report fees.
    std::function<void(SendFees)> feeUpdate;
    int feeCalculations = 0;
    std::weak_ptr<int> feeCalculation;
    // Read when a sheet starts its lookup, so a test that wants to deliver the keys itself must
    // clear it before making the request.
    bool answerKeysAtOnce = true;
    std::function<void(std::optional<SenderKeys>)> keysUpdate;
    std::weak_ptr<int> keysLookup;
    // Starts out empty, so authentication counts as cancelled until a test sets a password.
    std::optional<QString> nextPassword;
    int authentications = 0;
    QStringList asked;
    Completer<QString> tokensAnswer;
};

TEST_F(ApprovalsWidgetQmlTest, ThePasswordSheetAsksAgainAfterACancelledAuthenticationAndGivesThePassword)
{
    const walletcore::PublicKey key(QString(64, QLatin1Char('1')));
    // Raw signing with signature id 42, which gives the sheet the two extra rows checked below.
    auto signing = follow(approvals.signData(sender, "ZGF0YQ==", origin, key, true, 42));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    EXPECT_EQ(title(), QStringLiteral("Sign data"));
    EXPECT_EQ(row("Origin"), origin);
    EXPECT_EQ(row("Data type"), QStringLiteral("raw bytes"));
    EXPECT_EQ(row("Signature id"), QStringLiteral("42"));
    shoot(QStringLiteral("password-light"));
    provider->setThemeMode(ThemeMode::Dark);
    shoot(QStringLiteral("password-dark"));

    ASSERT_TRUE(click("submitButton"));
    // Waits for the authentication to be asked for; the settling afterwards gives the sheet time
    // to close if it wrongly took the cancellation for an answer.
    ASSERT_TRUE(helper->waitFor([&] { return authentications == 1; }));
    settle();
    EXPECT_TRUE(sheetShown()) << "a cancelled authentication keeps the sheet";
    EXPECT_FALSE(signing->done);

    nextPassword = QStringLiteral("correct horse");
    // The same sheet and the same request as before: a second press asks again, this time with a
    // password to give.
    ASSERT_TRUE(click("submitButton"));
    ASSERT_TRUE(helper->waitFor([&] { return signing->done; }));
    EXPECT_EQ(std::get<walletcore::keystore::SignInputAuthPassword>(*signing->value).password,
              QStringLiteral("correct horse"));
    EXPECT_FALSE(sheetShown());

    // Dismissed by the close button or a click outside: no password.
    auto again = follow(approvals.encryptData(sender, "ZGF0YQ==", origin, key));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    ASSERT_TRUE(click("sheetClose"));
    ASSERT_TRUE(helper->waitFor([&] { return again->done; }));
    EXPECT_EQ(again->error, QStringLiteral("No password"));
    // A new request for the second way out, as the one before ended with the close button.
    auto outside = follow(approvals.decryptData(sender, origin, key, key));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    clickOutsideTheSheet();
    ASSERT_TRUE(helper->waitFor([&] { return outside->done; }));
    EXPECT_EQ(outside->error, QStringLiteral("No password"));
}

TEST_F(ApprovalsWidgetQmlTest, AllowStoresTheGrantAndTheTokenSheetDismissedRefuses)
{
    auto asking = follow(approvals.requestPermissions(origin, {Permission::basic, Permission::accountInteraction}));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    EXPECT_EQ(title(), QStringLiteral("Grant permissions"));
    EXPECT_EQ(row("Requested permissions"), QStringLiteral("basic, accountInteraction"));
    // The account offered is the current one from the wiring, whose address is the sender's.
    EXPECT_EQ(row("Account address"), sender.address());
    shoot(QStringLiteral("grant-light"));
    provider->setThemeMode(ThemeMode::Dark);
    shoot(QStringLiteral("grant-dark"));
    ASSERT_TRUE(click("submitButton"));
    ASSERT_TRUE(helper->waitFor([&] { return asking->done; }));
    EXPECT_TRUE(asking->error.isEmpty()) << asking->error.toStdString();
    // The store and the answer must agree once the request is done, so what the page was told is
    // what later checks will find.
    EXPECT_EQ(permissions.getPermissionsForOrigin(origin), asking->value);
    EXPECT_EQ(asking->value->basic, std::optional<bool>(true));

    TokenContractAsset token;
    // Markup in a token's name must reach the row as plain characters, as the check below shows.
    token.name = QStringLiteral("<b>Free</b> money");
    token.symbol = QStringLiteral("QLT");
    token.decimals = 9;
    token.version = TokenWalletVersion::tip3;
    auto adding = follow(approvals.addTip3Token(sender, token, origin));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    EXPECT_EQ(title(), QStringLiteral("Add asset"));
    EXPECT_EQ(row("Version"), QStringLiteral("TokenWalletVersion.tip3"));
    EXPECT_EQ(row("Name"), QStringLiteral("<b>Free</b> money"));
    clickOutsideTheSheet();
    ASSERT_TRUE(helper->waitFor([&] { return adding->done; }));
    // A dismissed token sheet refuses with the words of a grant, not with the "No password" of the
    // password sheets.
    EXPECT_EQ(adding->error, QStringLiteral("Not granted"));
}

// Fees pending, ready, and a balance that does not cover the message,
// which disables Submit; Submit then gives the sender's key and password.
TEST_F(ApprovalsWidgetQmlTest, TheSendSheetShowsItsFeesAndCannotSubmitWhatTheBalanceDoesNotCover)
{
    helper->resizeWindow(QSize(480, 1100));
    FunctionCall call;
    call.method = QStringLiteral("buy");
    const walletcore::Address recipient(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    auto sending = follow(approvals.sendMessage(BigInt(1500000000), true, std::nullopt, std::nullopt, std::nullopt,
                                                origin, call, recipient, sender));
    // Waits for the calculation as well as for the sheet, because the loop below calls feeUpdate
    // directly.
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown() && feeUpdate; }));
    EXPECT_EQ(title(), QStringLiteral("Send message"));
    EXPECT_EQ(row("Bounce"), QStringLiteral("No")) << "what is sent, though the page asked for bounce";
    EXPECT_EQ(row("Amount"), QStringLiteral("1500000000 EVER"));
    EXPECT_EQ(row("Public key"), me.publicKey.publicKey());
    EXPECT_EQ(row("Type"), QStringLiteral("Contract call"));
    EXPECT_EQ(row("Method"), QStringLiteral("buy"));
    QQuickItem *submit = helper->find(QStringLiteral("submitButton"));
    // No fees have been reported yet, so the block shows that they are pending.
    EXPECT_TRUE(helper->find(QStringLiteral("spinner"))->isVisible());
    // Runs through pending, ready and insufficient once per theme. It ends on insufficient, and
    // the checks after the loop rely on that state.
    for (const char *theme : {"light", "dark"}) {
        provider->setThemeMode(QLatin1String(theme) == QLatin1String("dark") ? ThemeMode::Dark : ThemeMode::Light);
        // Empty fees mean pending. In the second round this also takes the sheet back from the
        // insufficient state the first one left.
        feeUpdate(SendFees{});
        shoot(QStringLiteral("send-pending-") + QLatin1String(theme));
        feeUpdate(SendFees{QStringLiteral("0.012 EVER"), QStringLiteral("0.01 EVER"), QString(), false});
        shoot(QStringLiteral("send-ready-") + QLatin1String(theme));
        EXPECT_FALSE(submit->property("isDisabled").toBool());
        // The error text is what the sheet displays; the flag after it goes with a disabled
        // Submit, as the check below shows.
        feeUpdate(SendFees{QStringLiteral("0.012 EVER"), std::nullopt, QStringLiteral("Insufficient fund"), true});
        shoot(QStringLiteral("send-insufficient-") + QLatin1String(theme));
        EXPECT_TRUE(submit->property("isDisabled").toBool());
    }
    EXPECT_EQ(helper->find(QStringLiteral("feeError"))->property("text").toString(), QStringLiteral("Insufficient fund"));
    // Set before the click on purpose: if the disabled button did react, the request would go
    // through and the count below would be 1.
    nextPassword = QStringLiteral("pw");
    ASSERT_TRUE(click("submitButton"));
    settle();
    EXPECT_EQ(authentications, 0) << "a disabled Submit asks nothing";

    // Fees that the balance covers make Submit usable again on the same sheet, without a new
    // request.
    feeUpdate(SendFees{QStringLiteral("0.012 EVER"), QStringLiteral("0.01 EVER"), QString(), false});
    settle();
    ASSERT_TRUE(click("submitButton"));
    ASSERT_TRUE(helper->waitFor([&] { return sending->done; }));
    ASSERT_TRUE(sending->value) << sending->error.toStdString();
    EXPECT_EQ(sending->value->first, me.publicKey);
}

// The keys come from the transfer preparation after the sheet opens: until
// then there is no key to sign with, no fee block and no Submit; two keys
// of this keystore among the custodians show no single "Public key" row
// yet sign with the selected one; another selected key means other fees.
TEST_F(ApprovalsWidgetQmlTest, TheSendSheetSignsWithTheKeyThePreparationSelects)
{
    helper->resizeWindow(QSize(480, 1100));
    // Must come before the request, since the lookup reads it as soon as the sheet opens.
    answerKeysAtOnce = false;
    const walletcore::Address recipient(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    const walletcore::PublicKey second(QString(64, QLatin1Char('b')));
    auto sending = follow(approvals.sendMessage(BigInt(1500000000), false, std::nullopt, std::nullopt, std::nullopt,
                                                origin, std::nullopt, recipient, sender));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown() && keysUpdate; }));
    QQuickItem *submit = helper->find(QStringLiteral("submitButton"));
    EXPECT_TRUE(submit->property("isDisabled").toBool()) << "no key to sign with yet";
    EXPECT_EQ(row("Public key"), QStringLiteral("(no row)"));
    EXPECT_EQ(feeCalculations, 0) << "fees are worked out for a key";
    EXPECT_FALSE(helper->find(QStringLiteral("feeBlock"))->isVisible());

    // The first key is the selected one, the list holds those of this keystore that may sign. With
    // a single key in the list, its row appears and the first calculation starts.
    keysUpdate(SenderKeys{me.publicKey, {me.publicKey}});
    settle();
    EXPECT_EQ(row("Public key"), me.publicKey.publicKey());
    EXPECT_EQ(feeCalculations, 1);
    EXPECT_TRUE(helper->find(QStringLiteral("feeBlock"))->isVisible());

    // The custodians' answer: a second key of this keystore, the same key
    // selected; the fees already worked out stay.
    keysUpdate(SenderKeys{me.publicKey, {me.publicKey, second}});
    settle();
    EXPECT_EQ(row("Public key"), QStringLiteral("(no row)")) << "two keys: no single one to show";
    EXPECT_EQ(row("Recipient address"), recipient.address());
    // The selected key has not changed, so the longer list must not start the calculation again.
    EXPECT_EQ(feeCalculations, 1);
    feeUpdate(SendFees{QStringLiteral("0.012 EVER"), QStringLiteral("0.01 EVER"), QString(), false});
    settle();
    EXPECT_FALSE(submit->property("isDisabled").toBool());

    // Same list, other selection: now the fees have to be worked out anew, and feeUpdate belongs
    // to the second calculation.
    keysUpdate(SenderKeys{second, {me.publicKey, second}});
    settle();
    EXPECT_EQ(feeCalculations, 2) << "another key, another calculation";
    EXPECT_TRUE(feeCalculation.lock()) << "the new calculation lives with the sheet";
    EXPECT_TRUE(helper->find(QStringLiteral("spinner"))->isVisible()) << "the old key's fees are gone";

    nextPassword = QStringLiteral("pw");
    // No fees have been reported for the second key, yet Submit works: pending fees do not block
    // it, a missing key does.
    ASSERT_TRUE(click("submitButton"));
    ASSERT_TRUE(helper->waitFor([&] { return sending->done; }));
    ASSERT_TRUE(sending->value) << sending->error.toStdString();
    EXPECT_EQ(sending->value->first, second);
    EXPECT_EQ(std::get<walletcore::keystore::SignInputAuthPassword>(sending->value->second).password,
              QStringLiteral("pw"));
    EXPECT_FALSE(keysLookup.lock()) << "the lookup ends with its sheet";
    EXPECT_FALSE(feeCalculation.lock());

    // Keys lost (the wallet's subscription failed): nothing to sign with.
    auto again = follow(approvals.sendMessage(BigInt(1), false, std::nullopt, std::nullopt, std::nullopt, origin,
                                              std::nullopt, recipient, sender));
    // Waits on the weak lookup handle and not on keysUpdate, which still holds the first sheet's
    // callback and would be true at once. A live handle shows that the new sheet has started its
    // own lookup.
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown() && keysLookup.lock(); }));
    keysUpdate(SenderKeys{me.publicKey, {me.publicKey}});
    settle();
    EXPECT_FALSE(helper->find(QStringLiteral("submitButton"))->property("isDisabled").toBool());
    // Nullopt takes back a key that was already usable; Submit goes off again and the calculation
    // for that key is released while the sheet stays open.
    keysUpdate(std::nullopt);
    settle();
    EXPECT_TRUE(helper->find(QStringLiteral("submitButton"))->property("isDisabled").toBool());
    EXPECT_FALSE(feeCalculation.lock());
    ASSERT_TRUE(click("rejectButton"));
    ASSERT_TRUE(helper->waitFor([&] { return again->done; }));
    // Rejecting gives no key and no password, although the sheet had a key for a while.
    EXPECT_FALSE(again->value);
}

// A swap back's rows come once its token amount is worked out, and only to
// the sheet that asked for it.
TEST_F(ApprovalsWidgetQmlTest, ASwapBackShowsItsTokensInTheirCurrencyOnceKnown)
{
    helper->resizeWindow(QSize(480, 1100));
    const walletcore::Address recipient(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    const walletcore::Address callback(QStringLiteral("0:") + QString(64, QLatin1Char('c')));
    // Carries 2500000 tokens in their smallest unit and a callback address; the sheet passes both
    // on to learn how to show the amount.
    const auto swapBack = walletcore::KnownPayload::make<walletcore::KnownPayloadMember::tokenSwapBack>(
        walletcore::TokenSwapBack{{}, BigInt(2500000), callback, QStringLiteral("te6cc")});
    auto sending = follow(approvals.sendMessage(BigInt(100), false, std::nullopt, std::nullopt, swapBack, origin,
                                                std::nullopt, recipient, sender));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("2500000 ") + callback.address()});
    EXPECT_EQ(row("Tokens"), QStringLiteral("(no row)")) << "nothing is shown before the amount is known";
    // The test supplies the converted text itself, so "2.5" checks that the row shows the answer
    // as given, not how it is calculated.
    tokensAnswer.complete(QStringLiteral("2.5"));
    ASSERT_TRUE(helper->waitFor([&] { return row("Tokens") == QLatin1String("2.5"); }));
    EXPECT_EQ(row("Type"), QStringLiteral("Token swap back"));
    EXPECT_EQ(row("Callback address"), callback.address());
    EXPECT_EQ(row("Callback payload"), QStringLiteral("te6cc"));
    // The amount of the message itself, which is separate from the tokens being swapped.
    EXPECT_EQ(row("Amount"), QStringLiteral("100 EVER"));
    ASSERT_TRUE(click("rejectButton"));
    ASSERT_TRUE(helper->waitFor([&] { return sending->done; }));

    // An amount that comes after its sheet closed adds nothing to the next one.
    tokensAnswer = Completer<QString>();
    auto again = follow(approvals.sendMessage(BigInt(100), false, std::nullopt, std::nullopt, swapBack, origin,
                                              std::nullopt, recipient, sender));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    // Copies of a completer share one result, so this one still reaches the closed sheet's
    // question after tokensAnswer has been replaced.
    Completer<QString> late = tokensAnswer;
    ASSERT_TRUE(click("rejectButton"));
    ASSERT_TRUE(helper->waitFor([&] { return again->done; }));
    tokensAnswer = Completer<QString>();
    // A sheet of another kind, which has no "Tokens" row of its own; one that turned up could only
    // come from the late answer.
    auto password = follow(approvals.encryptData(sender, "ZGF0YQ==", origin, me.publicKey));
    ASSERT_TRUE(helper->waitFor([&] { return sheetShown(); }));
    late.complete(QStringLiteral("9"));
    // Gives the late amount time to arrive; checking straight away could pass before it had any
    // effect.
    settle();
    EXPECT_EQ(row("Tokens"), QStringLiteral("(no row)"));
    ASSERT_TRUE(click("rejectButton"));
    ASSERT_TRUE(helper->waitFor([&] { return password->done; }));
}

} // namespace
} // namespace quelt::browser
