// The send popup of an Everscale/Venom account offscreen, over the real
// flow with a fake repository, clicked and typed into as a user would on a
// fake clock. Screenshots of the form, the details and the NFT grid go to
// the build folder.

#include "CopyableDetailsRow.h"
#include "SendEverFixtures.h"

#include <WalletAuthRequestModel.h>
#include <WalletSendEverPageModel.h>

#include <PopupsQmlFixture.h>

#include <DiContainer.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>
#include <biometry/IBiometryService.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>

using namespace quelt;
using namespace quelt::wallet;

namespace quelt::test {
namespace {

using namespace sendever;

// Biometry is reported off and empty, which leaves the password sheet as the way to confirm.
class NoBiometry : public kestrom::IBiometryService {
public:
    bool isEnabled() const override { return false; }
    bool isAvailable() const override { return false; }
    QCoro::Task<QList<kestrom::BiometricKind>> getAvailableBiometry() override { co_return {}; }
    QCoro::Task<QString> getKeyPassword(QString, QString) override { co_return QString(); }
};

// openSend hands back the route and also notes how it ends: undefined gives "nothing", a value
// gives "result". The list grows with each popup closed, so a test can tell from C++ both how
// often and how the opener was answered. The opener is set when the home page completes, so
// openSend must wait for that.
const char *kScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Ui.Popups
import Quelt.Features.Wallet.Send.Ever
SnackBarScope {
    id: root
    property var results: []
    function openSend(model) {
        const route = WalletSendEver.open(opener, model)
        route.then(value => root.results = root.results.concat([value === undefined ? "nothing" : "result"]))
        return route
    }
    property Item opener: null
    Navigator {
        objectName: "appNavigator"
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null) : null
    }
    Component {
        id: homeRoute
        Route { page: Component { Rectangle { objectName: "home"; color: "#DDE3EA"; Component.onCompleted: root.opener = this } } }
    }
}
)";

// Puts the real page model and QML over the two fakes. A test sets the fakes, calls open(), then
// works the popup by object name through helpers that settle after their clicks, so that the next
// check sees the new screen. Time in the flow is the fixture's fake clock; the fake send waits on
// the system clock and ends with release().
class SendEverPage : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        auto factories = std::make_shared<ViewModelFactories>();
        factories->add(WalletAuthRequestModel::factoryName, [](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<WalletAuthRequestModel>([] { return std::optional<QString>(); },
                                                            std::make_shared<NoBiometry>());
        });
        container.registerSingleton<ViewModelFactories>(factories);
        // The password sheet's model comes from these factories, so they are provided before a
        // screen is loaded.
        ResolverScope::provide(helper->engine().rootContext(), container);
        repository = std::make_shared<FakeSendRepository>();
        sources = std::make_shared<FakeSources>();
    }

    // Opens the popup for a recipient named `name` (the fallback title
    // without one).
    bool open(bool nftAllowed = true, const QString &name = QStringLiteral("Alice"))
    {
        WalletSendEverPageModel::Options options;
        options.recipientName = name;
        options.titleFallback = QStringLiteral("@alice:example.org");
        options.nftAllowed = nftAllowed;
        options.clock = &clock;
        // Each call makes a new model over the same fakes and a new spy on its session, so a test
        // may open the popup several times and count from zero.
        model = std::make_unique<WalletSendEverPageModel>(repository, sources, options);
        results = std::make_unique<QSignalSpy>(model->session(), &WalletSendSession::finished);
        if (!helper->load(QString::fromUtf8(kScreen), {}, QSize(1000, 760)))
            return false;
        // The theme's animation time is cut to nothing once the screen is loaded and before the
        // popup opens, so that screens change without a wait.
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        // The home page must have set the opener before openSend runs.
        settle();
        QVariant route;
        QMetaObject::invokeMethod(helper->rootObject(), "openSend", Q_RETURN_ARG(QVariant, route),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(model.get())));
        settle();
        // True only if the popup came up on the form, which is where the tests start.
        return shownScreen() == QLatin1String("init");
    }

    QString shownScreen() const { return model ? model->screen() : QString(); }
    bool popupOpen() { return item(QStringLiteral("walletSendEverPage")) != nullptr; }
    QString textOf(const QString &name)
    {
        // An absent item gives "<missing>", which a failed check can tell from an item with empty
        // text.
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const QString &name)
    {
        // Existing isn't enough here: an item may be loaded and hidden.
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // Needed for names that repeat: tileName occurs in more than one tile, and detailsRow3 may
    // belong to the coin details or the NFT details.
    QQuickItem *below(const QString &parent, const QString &name) { return findIn(item(parent), name); }
    QStringList rowValues()
    {
        // Collects "title: value" from row 0 up to the first missing number, so comparing the
        // whole list also checks the order and that there is no extra row.
        QStringList out;
        for (int i = 0;; ++i) {
            QQuickItem *row = item(QStringLiteral("detailsRow%1").arg(i));
            if (!row)
                return out;
            out << row->property("title").toString() + QStringLiteral(": ") + row->property("value").toString();
        }
    }
    bool clickButton(const QString &name)
    {
        const bool clicked = helper->click(item(name));
        settle();
        return clicked;
    }
    void typeAmount(const QString &text)
    {
        // A failed ASSERT here leaves this helper only; the test that called it goes on, already
        // marked as failed.
        ASSERT_TRUE(helper->click(item(QStringLiteral("amountInput"))));
        helper->typeText(text);
        settle();
    }
    void confirmWith(const QString &password)
    {
        ASSERT_TRUE(clickButton(QStringLiteral("walletSendConfirm")));
        ASSERT_TRUE(shown(QStringLiteral("walletAuthPasswordField")));
        helper->typeText(password);
        // Return submits the sheet. The send then begins but hangs on the fake's gate, so the
        // process screen stays until release().
        helper->pressKey(Qt::Key_Return);
        settle();
    }
    // The NFT tab, then the first NFT of the first collection.
    void chooseFirstNft()
    {
        // On a loaded machine a tap can land before the tabs take input, and
        // the tab's form comes in on its own time: tap again until it shows.
        bool nftForm = false;
        for (int attempt = 0; attempt < 5 && !nftForm; ++attempt) {
            QQuickItem *tabs = item(QStringLiteral("walletSendTabs"));
            ASSERT_NE(tabs, nullptr);
            // Three quarters across is the middle of the right half: in a switch 200 wide, x =
            // 150.
            clickAt(tabs->mapToScene(QPointF(tabs->width() * 0.75, tabs->height() / 2)));
            settle();
            // Waits in real time, up to two seconds a try, so about ten seconds at worst.
            nftForm = QmlTestHelper::waitFor([&] { return shown(QStringLiteral("walletSendNftField")); },
                                             std::chrono::seconds(2));
        }
        ASSERT_TRUE(nftForm);
        ASSERT_TRUE(clickButton(QStringLiteral("walletSendNftField")));
        // Both grids name their tiles alike: the first tap opens collection 0 and the second picks
        // its NFT 0, which leads back to the form.
        ASSERT_TRUE(clickButton(QStringLiteral("nftTile0")));
        ASSERT_TRUE(clickButton(QStringLiteral("nftTile0")));
        ASSERT_EQ(shownScreen(), QStringLiteral("init"));
    }
    QStringList routeResults() const { return helper->rootObject()->property("results").toStringList(); }
    // Waits for the popup's fade-in so that a screenshot shows it.
    void shoot(const QString &name)
    {
        settle();
        QTest::qWait(250);
        helper->saveScreenshot(name);
    }

    DiContainer container;
    std::shared_ptr<FakeSendRepository> repository;
    std::shared_ptr<FakeSources> sources;
    std::unique_ptr<WalletSendEverPageModel> model;
    std::unique_ptr<QSignalSpy> results;
};

// The full path of a coin: form, details, back, password, process, success, closing. The fake's
// fixed fees and the fake clock make the texts and the moment of closing exact.
TEST_F(SendEverPage, ACoinTransferGoesFromFormToDetailsToSuccessAndClosesHalfASecondLater)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("Alice"));
    EXPECT_EQ(textOf(QStringLiteral("networkName")), QStringLiteral("Everscale"));
    EXPECT_EQ(textOf(QStringLiteral("walletSendAvailable")), QStringLiteral("Available 2.5 EVER"));
    // Typed with a decimal comma, while the fake parses a comma as a group separator; the 1.5 EVER
    // in the details proves that the comma was turned into a point on the way.
    typeAmount(QStringLiteral("1,5"));
    ASSERT_TRUE(helper->click(below(QStringLiteral("walletSendComment"), QStringLiteral("fieldBox"))));
    // Tags in the comment have to come out as typed, in the details as well as back in the form.
    helper->typeText(QStringLiteral("<b>lunch</b>"));
    settle();
    shoot(QStringLiteral("wallet_send_ever_form"));
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendButton")));

    ASSERT_EQ(shownScreen(), QStringLiteral("details"));
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("Alice"));
    // Worked out from the fake: 1'500'000'000, 12'345'678 and 100'000'000 minor units at nine
    // decimals.
    EXPECT_EQ(rowValues(), (QStringList{QStringLiteral("Amount: 1.5 EVER"), QStringLiteral("Blockchain fee: ~0.012345678 EVER"),
                                        QStringLiteral("Service charge: ~0.1 EVER"),
                                        QStringLiteral("Recipient: ") + address('1').address(),
                                        QStringLiteral("Comment: <b>lunch</b>")}));
    shoot(QStringLiteral("wallet_send_ever_details"));

    // Back: the form again, with the amount as the details showed it.
    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    ASSERT_EQ(shownScreen(), QStringLiteral("init"));
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QStringLiteral("1.5"));
    EXPECT_EQ(item(QStringLiteral("walletSendComment"))->property("text").toString(), QStringLiteral("<b>lunch</b>"));

    // Dismissing the password sheet leaves the details as they were.
    typeAmount(QString()); // the restored amount needs an edit to enable Send
    ASSERT_TRUE(helper->click(item(QStringLiteral("amountInput"))));
    // End and then "0" turn 1.5 into 1.50: an edit that keeps the value.
    helper->pressKey(Qt::Key_End);
    helper->typeText(QStringLiteral("0"));
    settle();
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendButton")));
    ASSERT_EQ(shownScreen(), QStringLiteral("details"));
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendConfirm")));
    ASSERT_TRUE(clickButton(QStringLiteral("walletAuthClose")));
    EXPECT_EQ(shownScreen(), QStringLiteral("details"));
    // Nothing is sent until a password has been given.
    EXPECT_EQ(repository->sends, 0);

    confirmWith(QStringLiteral("s3cret"));
    ASSERT_EQ(shownScreen(), QStringLiteral("process"));
    EXPECT_TRUE(shown(QStringLiteral("walletSendProcessScreen")));
    // A second confirmation while the first is sent puts nothing more on the wire.
    model->confirm(QStringLiteral("s3cret"));
    settle();
    EXPECT_EQ(repository->sends, 1);
    EXPECT_EQ(repository->lastPassword, QStringLiteral("s3cret"));

    repository->release();
    settle();
    ASSERT_EQ(shownScreen(), QStringLiteral("success"));
    EXPECT_TRUE(shown(QStringLiteral("walletSendSuccessScreen")));
    clock.advance(std::chrono::milliseconds(499 - 400)); // settle() already moved 400 ms
    QCoreApplication::processEvents();
    EXPECT_TRUE(popupOpen()) << "the success screen stays for 500 ms";
    EXPECT_EQ(results->count(), 0);
    // 400 + 99 + 1 makes the 500 ms at which the popup closes by itself.
    clock.advance(std::chrono::milliseconds(1));
    settle();
    settle(); // the popup's fade-out
    EXPECT_FALSE(popupOpen());
    ASSERT_EQ(results->count(), 1);
    const auto result = results->at(0).at(0).value<SharedWalletSendResult>();
    ASSERT_TRUE(result);
    EXPECT_TRUE(dynamic_cast<const WalletSendResultEver *>(result.get()));
    // The opener is answered twice over: by the session's signal with the typed result, and by the
    // route with a value.
    EXPECT_EQ(routeResults(), QStringList{QStringLiteral("result")});
}

// The recipient comes from the wallet registry: before signing a coin or an
// NFT the user can read the whole address, select it and copy it to compare.
TEST_F(SendEverPage, TheRecipientIsShownWholeToSelectAndCopyBeforeSigning)
{
    const QString recipient = address('1').address();
    ASSERT_TRUE(open());
    typeAmount(QStringLiteral("1,5"));
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendButton")));
    ASSERT_EQ(shownScreen(), QStringLiteral("details"));
    const QString coin = QStringLiteral("walletSendEverDetailsScreen");
    // Row 3 of a coin transfer is the recipient; the amount, fee, service charge and comment
    // around it must offer no copying.
    expectWholeCopyableAddress(*helper, below(coin, QStringLiteral("detailsRow3")), recipient);
    for (const int row : {0, 1, 2, 4})
        expectPlainRow(below(coin, QStringLiteral("detailsRow%1").arg(row)));

    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    // The same popup goes on to the NFT tab, so this also covers returning from the coin details.
    chooseFirstNft();
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendNftContinue")));
    ASSERT_EQ(shownScreen(), QStringLiteral("nftDetails"));
    const QString nft = QStringLiteral("walletSendEverNftDetailsScreen");
    // The NFT details have one more row ahead of the recipient, which moves it to row 4.
    expectWholeCopyableAddress(*helper, below(nft, QStringLiteral("detailsRow4")), recipient);
    for (const int row : {0, 1, 2, 3})
        expectPlainRow(below(nft, QStringLiteral("detailsRow%1").arg(row)));
}

// Closing the popup doesn't cancel the send. The route has already ended with "nothing", so the
// late result can come through the session's signal alone; this works while something keeps the
// model, here the fixture.
TEST_F(SendEverPage, ClosingThePopupWhileSendingStillHandsTheResultToTheOpener)
{
    ASSERT_TRUE(open());
    typeAmount(QStringLiteral("1"));
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendButton")));
    confirmWith(QStringLiteral("pw"));
    ASSERT_EQ(shownScreen(), QStringLiteral("process"));
    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(routeResults(), QStringList{QStringLiteral("nothing")});
    EXPECT_EQ(results->count(), 0);

    repository->release();
    settle();
    ASSERT_EQ(results->count(), 1) << "the money moved: the opener must hear of it";
    EXPECT_TRUE(results->at(0).at(0).value<SharedWalletSendResult>());
    EXPECT_EQ(repository->sends, 1);
}

// A failed send (a wrong password here) ends on the error screen, which says
// why and has no button: the user closes the popup and the opener receives
// nothing.
TEST_F(SendEverPage, AFailedSendEndsOnTheErrorScreenAndGivesNothing)
{
    ASSERT_TRUE(open());
    // Attached after open(), since the session belongs to the model made there.
    QSignalSpy released(model->session(), &WalletSendSession::released);
    typeAmount(QStringLiteral("1"));
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendButton")));
    confirmWith(QStringLiteral("wrong"));
    // The fake judges the password after its gate, so even a wrong one needs the release.
    repository->release();
    settle();
    ASSERT_EQ(shownScreen(), QStringLiteral("error"));
    EXPECT_TRUE(shown(QStringLiteral("walletSendErrorScreen")));
    EXPECT_TRUE(shown(QStringLiteral("processDescription")));
    EXPECT_EQ(textOf(QStringLiteral("processDescription")), QStringLiteral("Invalid password"));
    EXPECT_EQ(item(QStringLiteral("walletSendConfirm")), nullptr);
    EXPECT_EQ(item(QStringLiteral("walletSendButton")), nullptr);
    // Four times the 500 ms after which a success would close.
    clock.advance(std::chrono::seconds(2));
    settle();
    EXPECT_TRUE(popupOpen()) << "only a success closes the popup by itself";

    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(routeResults(), QStringList{QStringLiteral("nothing")});
    EXPECT_EQ(results->count(), 0);
    EXPECT_EQ(released.count(), 1) << "the opener may let the popup's model go";
}

// A refusal keeps the user on the form with the amount as typed, names the reason and blocks Send
// until the amount changes.
TEST_F(SendEverPage, ARefusedPreparationShowsUnderTheAmountUntilEdited)
{
    repository->refusal = std::make_exception_ptr(WalletSendException(WalletSendExceptionType::insufficientFunds));
    ASSERT_TRUE(open());
    typeAmount(QStringLiteral("2"));
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendButton")));
    ASSERT_EQ(shownScreen(), QStringLiteral("init"));
    EXPECT_EQ(textOf(QStringLiteral("amountError")), QStringLiteral("Insufficient funds"));
    EXPECT_TRUE(item(QStringLiteral("walletSendButton"))->property("isDisabled").toBool());
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QStringLiteral("2"));

    // The fake would still refuse: the edit alone clears the message and enables Send, without a
    // new preparation.
    typeAmount(QStringLiteral("1"));
    EXPECT_FALSE(shown(QStringLiteral("amountError")));
    EXPECT_FALSE(item(QStringLiteral("walletSendButton"))->property("isDisabled").toBool());
}

// A check that could not run, or a simulation that lists errors, stops
// before the details: the reason shows where the user started, and there
// is no Confirm to press.
TEST_F(SendEverPage, FailedChecksStopBeforeConfirmAndSayWhy)
{
    using executor::TxTreeSimulationErrorItem;
    // Two errors in a fixed order, to see that the text lists both codes: "37, 60".
    TxTreeSimulationErrorItem first;
    first.address = address('8');
    first.error.code = 37;
    TxTreeSimulationErrorItem second;
    second.address = address('9');
    second.error.code = 60;
    struct Case {
        const char *name;
        std::exception_ptr refusal;
        bool nft;
        const char *shown;
    };
    // One case for the coin form and two for the NFT tab, as their reasons appear in different
    // places: amountError and walletSendNftError.
    const Case cases[] = {
        {"fee estimate", std::make_exception_ptr(WalletSendCheckFailed(WalletSendCheckFailed::Check::feeEstimate,
                                                                       QStringLiteral("no account state"))),
         false, "Blockchain fee estimate failed: no account state"},
        {"simulation errors",
         std::make_exception_ptr(WalletSendException(WalletSendExceptionType::simulateTransactionError,
                                                     std::vector<TxTreeSimulationErrorItem>{first, second})),
         true, "Transaction simulation error: 37, 60"},
        {"simulation that cannot run",
         std::make_exception_ptr(WalletSendCheckFailed(WalletSendCheckFailed::Check::simulation,
                                                       QStringLiteral("executor unavailable"))),
         true, "Transaction simulation failed: executor unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced on the shared fake before the popup opens, so that the case meets its own
        // refusal.
        repository->refusal = c.refusal;
        ASSERT_TRUE(open());
        if (c.nft) {
            chooseFirstNft();
            ASSERT_TRUE(clickButton(QStringLiteral("walletSendNftContinue")));
            ASSERT_EQ(shownScreen(), QStringLiteral("init"));
            EXPECT_EQ(textOf(QStringLiteral("walletSendNftError")), QString::fromLatin1(c.shown));
            // Unlike an amount, a chosen NFT has nothing to correct, so its button stays enabled
            // after the failure.
            EXPECT_FALSE(item(QStringLiteral("walletSendNftContinue"))->property("isDisabled").toBool())
                << "the user may try again";
        } else {
            typeAmount(QStringLiteral("1"));
            ASSERT_TRUE(clickButton(QStringLiteral("walletSendButton")));
            ASSERT_EQ(shownScreen(), QStringLiteral("init"));
            EXPECT_EQ(textOf(QStringLiteral("amountError")), QString::fromLatin1(c.shown));
        }
        EXPECT_EQ(item(QStringLiteral("walletSendConfirm")), nullptr);
        EXPECT_EQ(repository->sends, 0);
        ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    }
}

// Choosing a token replaces the form's asset but not what was typed; going back from the chooser
// changes nothing. The amount is a whole number, so it is valid with nine decimals and with six.
TEST_F(SendEverPage, TheTokenChooserKeepsTheFormAndBackKeepsThePreviousChoice)
{
    // An empty name brings up titleFallback.
    ASSERT_TRUE(open(true, QString()));
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("@alice:example.org"));
    typeAmount(QStringLiteral("1"));
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendCoinSelectorField")));
    ASSERT_EQ(shownScreen(), QStringLiteral("selectToken"));
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("Select a token"));
    EXPECT_TRUE(item(QStringLiteral("tokenRow_native"))->property("selected").toBool());
    // Token rows are named after the token's address, here that of qubeToken().
    ASSERT_TRUE(clickButton(QStringLiteral("tokenRow_asset_") + address('7').address()));

    ASSERT_EQ(shownScreen(), QStringLiteral("init"));
    EXPECT_EQ(textOf(QStringLiteral("coinTitle")), QStringLiteral("Qube"));
    // 3'000'000 minor units at the token's six decimals.
    EXPECT_EQ(textOf(QStringLiteral("walletSendAvailable")), QStringLiteral("Available 3 QUBE"));
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QStringLiteral("1"));

    ASSERT_TRUE(clickButton(QStringLiteral("walletSendCoinSelectorField")));
    EXPECT_TRUE(item(QStringLiteral("tokenRow_asset_") + address('7').address())->property("selected").toBool());
    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    ASSERT_EQ(shownScreen(), QStringLiteral("init"));
    EXPECT_EQ(textOf(QStringLiteral("coinTitle")), QStringLiteral("Qube"));

    // Choosing the native row clears the token.
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendCoinSelectorField")));
    ASSERT_TRUE(clickButton(QStringLiteral("tokenRow_native")));
    EXPECT_EQ(textOf(QStringLiteral("coinTitle")), QStringLiteral("EVER"));
}

// The tabs need both permission and at least one collection. Each case swaps the collections for
// the opposite while a reload is under way, to see that the answer counts when loading ends and
// not before.
TEST_F(SendEverPage, NftTabsShowOnlyWhenNftsCanBeSentAndExist)
{
    struct Case {
        const char *name;
        bool allowed;
        bool hasCollections;
        bool tabs;
    };
    // The flags are, in order: NFTs allowed, collections at first, tabs expected at first.
    const Case cases[] = {
        {"sending money with NFTs", true, true, true},
        {"sending money without NFTs", true, false, false},
        {"donating", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sources->nftCollections = c.hasCollections ? collections() : NftCollections{};
        ASSERT_TRUE(open(c.allowed));
        EXPECT_EQ(shown(QStringLiteral("walletSendTabs")), c.tabs);
        EXPECT_TRUE(shown(QStringLiteral("walletSendEverToken")));
        // A reload keeps what was shown until it ends; then it counts.
        sources->loading = true;
        // Sets the opposite of the start: a case with NFTs loses them, one without gains them.
        // With loading still true, the tabs must stay as they were.
        sources->nftCollections = c.hasCollections ? NftCollections{} : collections();
        emit sources->changed();
        settle();
        EXPECT_EQ(shown(QStringLiteral("walletSendTabs")), c.tabs);
        sources->loading = false;
        emit sources->changed();
        settle();
        // Now the swapped collections count: the first case loses its tabs, the second gains them,
        // and donating still has none.
        EXPECT_EQ(shown(QStringLiteral("walletSendTabs")), c.allowed && !c.hasCollections);
        sources->loading = false;
        ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    }
}

// Steps through collection and NFT and back at both levels, then sends a nameless NFT. Back goes
// up one level at a time: from the NFTs to the collections, and from there to the NFT tab, not to
// the coin form.
TEST_F(SendEverPage, NftChoiceWalksCollectionsAndItsBackStepsThenConfirms)
{
    ASSERT_TRUE(open());
    // The NFT half of the switch.
    QQuickItem *tabs = item(QStringLiteral("walletSendTabs"));
    ASSERT_NE(tabs, nullptr);
    clickAt(tabs->mapToScene(QPointF(tabs->width() * 0.75, tabs->height() / 2)));
    settle();
    ASSERT_EQ(model->activeTab(), QStringLiteral("nft"));
    ASSERT_TRUE(shown(QStringLiteral("walletSendEverNft")));
    EXPECT_TRUE(item(QStringLiteral("walletSendNftContinue"))->property("isDisabled").toBool()) << "no NFT chosen";

    ASSERT_TRUE(clickButton(QStringLiteral("walletSendNftField")));
    ASSERT_EQ(shownScreen(), QStringLiteral("selectNftCollection"));
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("NFT collection"));
    QQuickItem *tile = item(QStringLiteral("nftTile0"));
    ASSERT_NE(tile, nullptr);
    // The shape is checked, not the size: 156 / 176 is about 0.886, and one hundredth is allowed
    // either way.
    EXPECT_NEAR(tile->width() / tile->height(), 156.0 / 176.0, 0.01);
    EXPECT_EQ(below(QStringLiteral("nftTile0"), QStringLiteral("tileName"))->property("text").toString(),
              QStringLiteral("Punks <b>"));
    EXPECT_TRUE(below(QStringLiteral("nftTile0"), QStringLiteral("tileNoImage"))->isVisible());
    EXPECT_GT(item(QStringLiteral("nftTile1"))->mapToScene({0, 0}).x(), tile->mapToScene({0, 0}).x()) << "two columns";
    shoot(QStringLiteral("wallet_send_ever_nft_grid"));

    // Into a collection and back out to the collections.
    ASSERT_TRUE(clickButton(QStringLiteral("nftTile0")));
    ASSERT_EQ(shownScreen(), QStringLiteral("selectNft"));
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("Select NFT"));
    // Tile 1 is the NFT built with std::nullopt: its name stays empty in the grid.
    EXPECT_EQ(below(QStringLiteral("nftTile1"), QStringLiteral("tileName"))->property("text").toString(), QString());
    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    ASSERT_EQ(shownScreen(), QStringLiteral("selectNftCollection"));

    // Back from the collections: the NFT tab with nothing chosen. (A
    // pause first, so that two clicks on the same spot are not a double
    // click.)
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    ASSERT_EQ(shownScreen(), QStringLiteral("init"));
    EXPECT_EQ(model->activeTab(), QStringLiteral("nft"));
    EXPECT_TRUE(shown(QStringLiteral("nftPlaceholder")));

    // Choose the nameless NFT of the first collection, then confirm it.
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendNftField")));
    ASSERT_TRUE(clickButton(QStringLiteral("nftTile0")));
    ASSERT_TRUE(clickButton(QStringLiteral("nftTile1")));
    ASSERT_EQ(shownScreen(), QStringLiteral("init"));
    // Without a name the caption falls back on the NFT's whole address; the details further on use
    // the shortened form.
    EXPECT_EQ(textOf(QStringLiteral("nftCaption")), address('c').address());
    ASSERT_FALSE(item(QStringLiteral("walletSendNftContinue"))->property("isDisabled").toBool());
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendNftContinue")));
    ASSERT_EQ(shownScreen(), QStringLiteral("nftDetails"));
    EXPECT_EQ(rowValues().value(0), QStringLiteral("Network: EVER"));
    EXPECT_EQ(textOf(QStringLiteral("detailsNftName")), address('c').toEllipseString());
    shoot(QStringLiteral("wallet_send_ever_nft_details"));

    // Back keeps the NFT; confirming sends it once.
    ASSERT_TRUE(clickButton(QStringLiteral("popupBack")));
    EXPECT_EQ(textOf(QStringLiteral("nftCaption")), address('c').address());
    ASSERT_TRUE(clickButton(QStringLiteral("walletSendNftContinue")));
    confirmWith(QStringLiteral("pw"));
    repository->release();
    settle();
    EXPECT_EQ(shownScreen(), QStringLiteral("success"));
    // Looking at the details twice has sent nothing; the single confirmation did.
    EXPECT_EQ(repository->sends, 1);
}

} // namespace
} // namespace quelt::test
