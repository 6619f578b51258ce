// The wallet's manage actions offscreen as a user meets them: the chain
// menu and the password before a chain is linked, the seed export page and
// its Copy, and the disconnect dialogs, all on a fake clock.

#include "ManageFakes.h"
#include "WalletAuthRequestModel.h"
#include "WalletManageModel.h"
#include "WalletScreenModel.h"

#include <PopupsQmlFixture.h>
#include <SinglePageQml.h>

#include <DiContainer.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlContext>
#include <QQuickItem>

using namespace quelt;
using namespace quelt::wallet;

namespace quelt::test {
namespace {

// The wallet tab as the home holds the actions: a page of the window's
// navigator with the actions inside it.
const QString kManageScreen = test::singlePageQml({
    .imports = R"(
import Quelt.Core.Theme
import Quelt.Features.Wallet.Manage
import Quelt.Ui.Popups
)",
    .root = "SnackBarScope",
    .rootBody = R"(
    property var disconnected: []
    property var available: ["ever", "ethereum", "tron"]
    property bool actionsShown: true
)",
    .navigatorBody = R"(
        id: nav
        objectName: "appNavigator"
)",
    .page = R"(
                Rectangle {
                    objectName: "home"
                    color: "#DDE3EA"
                    Loader {
                        active: root.actionsShown
                        sourceComponent: WalletManageActions {
                            objectName: "manage"
                            availableChains: root.available
                            onChainDisconnected: chain => root.disconnected = root.disconnected.concat([chain])
                        }
                    }
                }
)",
});

// Loads a QML scene over the fakes in setup: tests act through object names and check both the
// screen and what the fakes recorded. Two clocks are in use: setup.clock drives the waits of
// linking and removing, the inherited clock the minute a copied phrase lives. Advancing one says
// nothing about the other.
class WalletManageScreens : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        // The clipboard belongs to the whole process, so text from an earlier test could pass for
        // the copied phrase.
        QGuiApplication::clipboard()->clear();
        auto factories = std::make_shared<ViewModelFactories>();
        // The scene owns the model it asks for; the fixture keeps only a raw pointer to look
        // inside. Each creation overwrites that pointer, so after a reload it refers to the newest
        // model.
        factories->add(WalletManageModel::factoryName, [this](Resolver &) -> std::unique_ptr<QObject> {
            auto model = std::make_unique<WalletManageModel>(setup.sources());
            manageModel = model.get();
            return model;
        });
        // The callback yields no value, so nothing is supplied in place of typing and every test
        // enters its password by hand.
        factories->add(WalletAuthRequestModel::factoryName, [](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<WalletAuthRequestModel>([]() -> std::optional<QString> { return std::nullopt; },
                                                            nullptr);
        });
        container.registerSingleton<ViewModelFactories>(factories);
        // Has to happen before a test loads its scene, because the QML side looks its models up
        // through the root context while it is being created.
        ResolverScope::provide(helper->engine().rootContext(), container);
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // Returns null when the scene fails to load, so callers assert on the result before they touch
    // any item.
    QQuickItem *open(QSize size = QSize(1000, 760))
    {
        QQuickItem *root = helper->load(kManageScreen, {}, size);
        // With durations at zero a popup is fully open or fully gone after settle(), and the
        // visibility checks need no waiting for transitions.
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        settle();
        return root;
    }

    // Calls a function of the actions by name, as the home would. Functions written in QML take
    // their parameters as QVariant, hence the wrapping; an invalid argument, the default, means
    // the function takes none. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void call(const char *function, const QVariant &argument = {})
    {
        QObject *actions = item(QStringLiteral("manage"));
        ASSERT_NE(actions, nullptr);
        if (argument.isValid())
            QMetaObject::invokeMethod(actions, function, Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(actions, function);
        settle();
    }

    // Types the password into the open request and confirms it.
    void enterPassword(const QString &password)
    {
        // The click gives the field the focus; without it the typed keys and the Return would go
        // elsewhere.
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletAuthPasswordField"))));
        helper->typeText(password);
        helper->pressKey(Qt::Key_Return);
        settle();
    }

    // False both for an item that does not exist and for one that is hidden. Tests that need to
    // know an item was not created at all compare item() with nullptr instead.
    bool shown(const QString &name)
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // The placeholder makes a failed comparison tell an absent item from one whose text is empty.
    QString textOf(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Pops whatever page lies on top, so it serves alerts, the password request and the phrase
    // page alike. The caller has to know what is on top at that moment.
    void closeTop()
    {
        ASSERT_TRUE(navigator() && navigator()->pop());
        settle();
    }
    // Looked up anew on each call, since loading another scene brings another navigator; both
    // scenes give theirs the same object name.
    nav::Navigator *navigator() { return helper->findAs<nav::Navigator>(QStringLiteral("appNavigator")); }
    // Reads the list that kManageScreen's root fills from the chainDisconnected signal. kWalletTab
    // has no such property, so there the list would be empty.
    QStringList disconnected() const { return helper->rootObject()->property("disconnected").toStringList(); }

    DiContainer container;
    ManageSetup setup;
    // Null until a scene has asked for the model, and not owned here: it is only good while the
    // scene that created it keeps the model.
    WalletManageModel *manageModel = nullptr;
};

// The wallet tab with the actions beside the part that switches between
// onboarding and the wallet, or inside it.
const QString kWalletTab = test::singlePageQml({
    .imports = R"(
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.Manage
import Quelt.Ui.Popups
)",
    .root = "SnackBarScope",
    .rootBody = R"(
    // Inside: the actions go with the wallet, as the home's own would.
    property bool actionsInside: false
)",
    .navigatorBody = R"(
        objectName: "appNavigator"
)",
    .page = R"(
                Item {
                    WalletScreen { id: screen; anchors.fill: parent }
                    Loader {
                        active: !root.actionsInside || screen.hasAccount
                        sourceComponent: WalletManageActions {
                            objectName: "manage"
                            availableChains: ["ever", "ethereum", "tron"]
                        }
                    }
                }
)",
});

// The wallet tab going away while an account is being linked takes the
// loading overlay with it; the link itself still ends.
TEST_F(WalletManageScreens, TheOverlayGoesWithTheActions)
{
    ASSERT_NE(open(), nullptr);
    call("addAccount");
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddTron"))));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddConnect"))));
    settle();
    enterPassword(RightPassword);
    // The password has been accepted, but setup.clock has not moved, so the link is still waiting
    // for overlayLead to pass and the overlay covers the tab.
    ASSERT_TRUE(shown(QStringLiteral("appLoadingOverlay")));
    // Turns the Loader inactive, which destroys the actions in the middle of the link.
    helper->rootObject()->setProperty("actionsShown", false);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("appLoadingOverlay")));
    // Lets the wait run out after the actions are gone: the account must still be added exactly
    // once, and its end must not bring the overlay back.
    setup.clock->advance(WalletManageModel::overlayLead);
    settle();
    ASSERT_EQ(setup.tron->added.size(), 1);
    EXPECT_FALSE(shown(QStringLiteral("appLoadingOverlay")));
}

// A removal ends with the onboarding on the wallet tab and the failed server
// step named over it, also when the actions went with the wallet before the
// removal ended.
TEST_F(WalletManageScreens, AfterTheWalletIsRemovedTheTabShowsOnboarding)
{
    // Stands in for the wallet's account notifications: a plain QObject already has a change
    // signal in objectNameChanged, so no signal class of its own is needed.
    QObject accountNotifier;
    // Adds to the same factories that SetUp registered, as the container hands out one shared
    // instance. Only this test's scene holds a WalletScreen and needs this model.
    container.resolve<ViewModelFactories>()->add(WalletScreenModel::factoryName,
                                                 [this, &accountNotifier](Resolver &) -> std::unique_ptr<QObject> {
        WalletScreenModel::Sources sources;
        // Captured by value, so the source shares ownership of the fake wallet and reads its flag
        // afresh on every call.
        auto wallet = setup.wallet;
        sources.hasAccount = [wallet] { return wallet->hasAccount; };
        sources.isVenom = [] { return false; };
        // Passing the context to connect ties the listener to it: Qt drops the connection when the
        // context is destroyed, so the first pass's scene is not called during the second.
        sources.onAccountChange = [&accountNotifier](QObject *context, std::function<void()> listener) {
            return QObject::connect(&accountNotifier, &QObject::objectNameChanged, context, std::move(listener));
        };
        return std::make_unique<WalletScreenModel>(std::move(sources));
    });
    // setObjectName signals only when the name really changes, so each call appends a dot: the
    // empty name becomes ".", then "..", and every account change is heard.
    setup.wallet->changed = [&accountNotifier] { accountNotifier.setObjectName(accountNotifier.objectName() + u'.'); };
    // One step has to fail, or the removal would have nothing to report and no alert would appear.
    setup.registry->secrets = RemovalRegistry::Answer::refused;

    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "actions inside the wallet" : "actions beside it");
        // Both passes share the same fakes, so their state is put back first. Without this the
        // second pass would start with no account, and the removal counts would reach 2 instead of
        // 1.
        setup.wallet->hasAccount = true;
        setup.wallet->accountRemovals = 0;
        setup.tron->linked = true;
        setup.tron->removed = 0;
        // The device step, which takes the wallet away, comes after a wait.
        setup.tron->removeTakes = 1s;
        ASSERT_NE(helper->load(kWalletTab, {{"actionsInside", inside}}, QSize(1000, 760)), nullptr);
        settle();
        EXPECT_FALSE(shown(QStringLiteral("walletOnboarding")));

        // Disconnecting "ever" means removing the whole wallet, which is why Tron's removal is
        // counted below too.
        call("disconnect", QStringLiteral("ever"));
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletRemoveConfirm"))));
        settle();
        // The alert belongs to the end of the removal; while Tron's step is still waiting, the
        // refused server step must not be announced yet.
        EXPECT_FALSE(shown(QStringLiteral("warningAlert")));
        setup.clock->advance(1s);
        settle();
        EXPECT_EQ(setup.tron->removed, 1);
        EXPECT_EQ(setup.wallet->accountRemovals, 1);
        EXPECT_TRUE(shown(QStringLiteral("walletOnboarding")));
        // Inside the wallet the Loader follows hasAccount, so the actions are gone by now; beside
        // it they remain. The alert checked next must appear in both cases, so it cannot depend on
        // the actions still being there.
        EXPECT_EQ(item(QStringLiteral("manage")) != nullptr, !inside);
        ASSERT_TRUE(shown(QStringLiteral("warningAlert")));
        EXPECT_TRUE(textOf(QStringLiteral("warningDescription"))
                        .contains(WalletRemoveRepository::describe(WalletRemoveRepository::Step::serverSecrets)));
        if (inside)
            helper->saveScreenshot(QStringLiteral("wallet_removed_onboarding"));
    }
}

TEST_F(WalletManageScreens, ExportShowsThePhraseAfterThePasswordAndCopiesItForAMinute)
{
    ASSERT_NE(open(), nullptr);
    call("exportSeed");
    // The request comes before anything is exported, so the phrase cannot flash up ahead of the
    // password.
    ASSERT_TRUE(shown(QStringLiteral("walletAuthPassword")));
    // A wrong password shows the error alert and no phrase.
    enterPassword(QStringLiteral("wrong"));
    EXPECT_TRUE(shown(QStringLiteral("warningAlert")));
    EXPECT_FALSE(shown(QStringLiteral("walletHomeExportSeed")));
    // Takes the alert off the navigator, so that the second attempt starts from the home page
    // again.
    closeTop();

    call("exportSeed");
    enterPassword(RightPassword);
    ASSERT_TRUE(shown(QStringLiteral("walletHomeExportSeed")));
    // The word items count from 1: seedWord1 holds the first word and seedWord12 the last of the
    // twelve.
    EXPECT_EQ(textOf(QStringLiteral("seedWord1")), TestPhrase.first());
    EXPECT_EQ(textOf(QStringLiteral("seedWord12")), TestPhrase.last());
    helper->saveScreenshot(QStringLiteral("wallet_export_seed"));

    ASSERT_TRUE(helper->click(item(QStringLiteral("walletExportSeedCopy"))));
    settle();
    // Twelve words, single blanks, none at the ends; a secret for managers.
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, TestPhrase.join(QLatin1Char(' ')));
    EXPECT_EQ(copied.split(QLatin1Char(' ')).size(), 12);
    // Clipboard managers that know this KDE hint keep such an entry out of their history.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
              QByteArrayLiteral("secret"));
    // The two steps pin the limit from both sides: at 59,000 ms the phrase must still be there, at
    // 60,000 ms it must be gone.
    clock.advance(59'000ms);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    clock.advance(1'000ms);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    // Closing the page forgets the words.
    ASSERT_NE(manageModel, nullptr);
    // The words live in the model as long as the page is open, so closing the page has to clear
    // them there and not merely hide them.
    EXPECT_EQ(manageModel->exportedWords(), TestPhrase);
    closeTop();
    EXPECT_FALSE(shown(QStringLiteral("walletHomeExportSeed")));
    EXPECT_TRUE(manageModel->exportedWords().isEmpty());
}

TEST_F(WalletManageScreens, AnAccountOfADerivedKeyExportsNothing)
{
    // Without a seed the request stops before the password is asked, and the wallet's export
    // counter shows it was never approached.
    setup.wallet->hasSeed = false;
    ASSERT_NE(open(), nullptr);
    call("exportSeed");
    EXPECT_FALSE(shown(QStringLiteral("walletAuthPassword")));
    EXPECT_EQ(setup.wallet->exports, 0);
}

TEST_F(WalletManageScreens, AddingAChainAsksTheNetworkThenThePassword)
{
    ASSERT_NE(open(), nullptr);
    // Both chains offered: picking nothing and pressing Connect adds nothing.
    call("addAccount");
    ASSERT_TRUE(shown(QStringLiteral("walletAddMenu")));
    EXPECT_TRUE(shown(QStringLiteral("walletAddEthereum")));
    helper->saveScreenshot(QStringLiteral("wallet_add_menu_two_chains"));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddConnect"))));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("walletAddMenu")));
    EXPECT_FALSE(shown(QStringLiteral("walletAuthPassword")));

    // Cancelling the password adds nothing and shows nothing.
    call("addAccount");
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddEthereum"))));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddConnect"))));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletAuthPassword")));
    EXPECT_EQ(textOf(QStringLiteral("walletAuthPasswordTitle")), QStringLiteral("Confirmation"));
    // Popping the password page is the way a user cancels: the request ends without a password,
    // which must not be treated as a wrong one.
    closeTop();
    EXPECT_FALSE(shown(QStringLiteral("warningAlert")));
    EXPECT_TRUE(setup.ethereum->added.isEmpty());

    // A wrong password: "Invalid password".
    call("addAccount");
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddEthereum"))));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddConnect"))));
    settle();
    enterPassword(QStringLiteral("wrong"));
    // Linking reports a wrong password in alertError, while the export above uses warningAlert, so
    // the two checks are not interchangeable.
    ASSERT_TRUE(shown(QStringLiteral("alertError")));
    EXPECT_EQ(textOf(QStringLiteral("alertErrorMessage")), QStringLiteral("Invalid password"));
    EXPECT_TRUE(setup.ethereum->added.isEmpty());
    closeTop();

    // The right one links the account behind the overlay, which then closes.
    call("addAccount");
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddEthereum"))));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddConnect"))));
    settle();
    enterPassword(RightPassword);
    // Shown before setup.clock moves: the overlay comes first, and the account is added only after
    // overlayLead.
    EXPECT_TRUE(shown(QStringLiteral("appLoadingOverlay")));
    setup.clock->advance(WalletManageModel::overlayLead);
    settle();
    ASSERT_EQ(setup.ethereum->added.size(), 1);
    // The fake records the words it was given, which shows that the new account comes from the
    // wallet's own phrase.
    EXPECT_EQ(setup.ethereum->added.at(0), TestPhrase);
    EXPECT_FALSE(shown(QStringLiteral("appLoadingOverlay")));

    // With Ethereum linked only Tron is offered, in the one-chain form.
    call("addAccount");
    ASSERT_TRUE(shown(QStringLiteral("walletAddMenu")));
    // Of "ever", "ethereum" and "tron", the first is never on offer and the second is linked by
    // now, which leaves Tron alone.
    EXPECT_FALSE(shown(QStringLiteral("walletAddEthereum")));
    EXPECT_EQ(textOf(QStringLiteral("walletAddHeading")), QStringLiteral("Connect Tron"));
}

TEST_F(WalletManageScreens, DisconnectDialogsFitTheirChain)
{
    setup.ethereum->linked = true;
    setup.tron->linked = true;
    ASSERT_NE(open(), nullptr);

    // Tron: only the question; confirming forgets Tron and keeps Ethereum.
    call("disconnect", QStringLiteral("tron"));
    ASSERT_TRUE(shown(QStringLiteral("walletRemoveTron")));
    // Compared with nullptr rather than through shown(): for Tron the export button and the
    // warning must not exist, not just be hidden.
    EXPECT_EQ(item(QStringLiteral("walletRemoveExport")), nullptr);
    EXPECT_EQ(item(QStringLiteral("walletRemoveDescription")), nullptr);
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletRemoveConfirm"))));
    settle();
    // Exactly one entry, so the signal for Tron came once and none came for Ethereum.
    EXPECT_EQ(disconnected(), QStringList{QStringLiteral("tron")});
    EXPECT_FALSE(setup.tron->linked);
    EXPECT_TRUE(setup.ethereum->linked);
    // Without an account there is no dialog.
    call("disconnect", QStringLiteral("tron"));
    EXPECT_FALSE(shown(QStringLiteral("walletRemoveAlert")));

    // Everscale/Venom: the warning and the export, which opens over the
    // dialog and leaves it there.
    call("disconnect", QStringLiteral("ever"));
    ASSERT_TRUE(shown(QStringLiteral("walletRemoveEver")));
    EXPECT_TRUE(shown(QStringLiteral("walletRemoveDescription")));
    helper->saveScreenshot(QStringLiteral("wallet_disconnect_ever"));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletRemoveExport"))));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletAuthPassword")));
    closeTop();
    ASSERT_TRUE(shown(QStringLiteral("walletRemoveEver")));

    // Confirmed twice quickly: one removal; the refused server step is named
    // once the removal has ended.
    setup.registry->address = RemovalRegistry::Answer::refused;
    // Keeps the removal in progress for a second, so that the second click lands while it is still
    // running.
    setup.ethereum->removeTakes = 1s;
    QQuickItem *confirm = item(QStringLiteral("walletRemoveConfirm"));
    ASSERT_TRUE(helper->click(confirm));
    // The result of this click is not asserted; what counts is that the counters below stay at 1.
    helper->click(confirm);
    settle();
    // The flag stays set until the last step has ended, and the alert waits for that moment as
    // well.
    EXPECT_TRUE(manageModel->removing());
    EXPECT_FALSE(shown(QStringLiteral("warningAlert")));
    setup.clock->advance(1s);
    settle();
    EXPECT_EQ(setup.wallet->accountRemovals, 1);
    EXPECT_EQ(setup.ethereum->removed, 1);
    EXPECT_FALSE(setup.wallet->hasAccount);
    ASSERT_TRUE(shown(QStringLiteral("warningAlert")));
    EXPECT_TRUE(textOf(QStringLiteral("warningDescription"))
                    .contains(WalletRemoveRepository::describe(WalletRemoveRepository::Step::serverAddress)));
    EXPECT_FALSE(manageModel->removing());
}

} // namespace
} // namespace quelt::test
