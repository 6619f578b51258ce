// The wallet entry screens offscreen: typing, tabbing, choosing suggestions,
// pasting and clicking as a user would, with every timer on a fake clock.
// Screenshots go to the build folder for review.

#include "WalletAuthRequestModel.h"
#include "WalletAuthRequester.h"
#include "WalletCreateRepository.h"
#include "WalletCreateSeedModel.h"
#include "WalletEntryFlow.h"
#include "WalletScreenModel.h"

#include <PopupsQmlFixture.h>

#include <DiContainer.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>
#include <biometry/IBiometryService.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>

using namespace quelt;
using namespace quelt::wallet;

namespace quelt::test {
namespace {

// Fields and shown words are numbered from 1, so field n holds Phrase[n - 1] throughout these
// tests.
const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

// A known phrase lets the create step's words, clipboard text and submitted event be compared
// exactly.
class FixedCreateRepository : public IWalletCreateRepository {
public:
    QCoro::Task<QStringList> generateSeed() override { co_return Phrase; }
};

// Biometry whose answers a test changes between requests through the public fields. The fixture
// and the request models share one instance, so a change reaches the next call, even in a view
// that is already open.
class FakeBiometry : public kestrom::IBiometryService {
public:
    bool enabled = true;
    bool available = true;
    QList<kestrom::BiometricKind> kinds{kestrom::BiometricKind::fingerprint};
    // The two failures lead to different screens: notStored keeps the biometric view for another
    // try, while platformError switches to typing.
    enum class Answer { password, notStored, platformError } answer = Answer::password;
    QStringList reasons;

    bool isEnabled() const override { return enabled; }
    bool isAvailable() const override { return available; }
    QCoro::Task<QList<kestrom::BiometricKind>> getAvailableBiometry() override { co_return kinds; }
    QCoro::Task<QString> getKeyPassword(QString reason, QString publicKey) override
    {
        // Noted before any throw, so failed tries count too and an empty list proves that no check
        // was started.
        reasons << reason;
        if (answer == Answer::notStored)
            throw kestrom::BiometryPasswordNotStoredException();
        if (answer == Answer::platformError)
            throw kestrom::BiometryPlatformException("no sensor");
        // The key becomes part of the password, so a test can see which key the model passed on.
        co_return QStringLiteral("from-biometry-") + publicKey;
    }
};

// Makes real flows but keeps their events here, so they can still be read after a popup has closed
// and its flow is gone.
class RecordingFlows : public IWalletEntryFlows {
public:
    std::vector<WalletAddEvent> addEvents;
    std::vector<WalletCreateEvent> createEvents;
    std::unique_ptr<WalletEntryFlow> makeAddFlow() override
    {
        // The flow calls back through `this`, so the recorder has to outlive the flows it makes.
        // The fixture holds it for the whole test.
        return std::make_unique<WalletEntryFlow>([this](const WalletAddEvent &e) { addEvents.push_back(e); });
    }
    std::unique_ptr<WalletEntryFlow> makeCreateFlow() override
    {
        return std::make_unique<WalletEntryFlow>([this](const WalletCreateEvent &e) { createEvents.push_back(e); });
    }
};

// How one password request ended. An empty `password` means still open while `done` is false and
// closed without an answer once it is true; confirming an empty field gives an empty string
// instead.
struct AuthOutcome {
    bool done = false;
    std::optional<QString> password;
};

// Starts a request and leaves its answer in `out`. The options and the shared pointer are taken by
// value because the coroutine goes on after the call returns, when the caller's temporaries are
// gone.
QCoro::Task<> askInto(QQuickItem *context, WalletAuthOptions options, std::shared_ptr<AuthOutcome> out)
{
    out->password = co_await walletAuthRequest(context, std::move(options));
    // Set last, so a test that sees `done` can rely on the password being final.
    out->done = true;
}

// QML that loadEntry() puts inside the popup screen, so `root` is that screen's id. The loader
// builds the view named by `holder.view`; any other name, the empty one included, builds nothing.
// Confirmed words and tapped rows are kept as properties of the root, where the tests read them.
const char *kPieces = R"(
    property var confirmedWords: []
    property var tabs: []
    Item {
        id: holder
        objectName: "holder"
        x: 24; y: 24; width: 420; height: 640
        z: 1
        property string view: ""
        Rectangle { anchors.fill: parent; anchors.margins: -12; radius: 16; color: Theme.colors.slot18 }
        Loader {
            id: viewLoader
            anchors.fill: parent
            focus: true
            sourceComponent: holder.view === "seedInput" ? seedInputView
                           : holder.view === "addSeed" ? addSeedView
                           : holder.view === "pieces" ? piecesView : null
        }
        Component {
            id: seedInputView
            WalletSeedInput { objectName: "seedInput"; width: 380; onConfirmed: words => root.confirmedWords = words }
        }
        Component {
            id: addSeedView
            WalletAddSeed { objectName: "addSeedStep"; onSubmitted: words => root.confirmedWords = words }
        }
        Component {
            id: piecesView
            Column {
                spacing: 12
                WalletSelectAccountItem {
                    objectName: "accountEver"; width: 360; title: "Everscale"; selected: true
                    onTapped: root.tabs = root.tabs.concat(["ever"])
                }
                WalletSelectAccountItem {
                    objectName: "accountTron"; width: 360; title: "Tron"
                    onTapped: root.tabs = root.tabs.concat(["tron"])
                }
            }
        }
    }
)";

// Shared ground for the screen tests. SetUp() registers the view model factories, open() or
// loadEntry() then builds the QML that asks for them, and the tests steer it through the fields at
// the end of the class. The fields are read when a model needs them, so a test can set them after
// SetUp().
class WalletEntryScreens : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        // Has to come first: `helper`, used at the end of this method, is not created by this
        // class.
        PopupsQmlFixture::SetUp();
        // The clipboard is shared by the whole process, and a phrase left there by another test
        // could be pasted into a field.
        QGuiApplication::clipboard()->clear();
        biometry = std::make_shared<FakeBiometry>();
        auto factories = std::make_shared<ViewModelFactories>();
        factories->add(WalletCreateSeedModel::factoryName, [](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<WalletCreateSeedModel>(std::make_shared<FixedCreateRepository>());
        });
        factories->add(WalletAuthRequestModel::factoryName, [this](Resolver &) -> std::unique_ptr<QObject> {
            // The key is looked up through the lambda instead of being copied here, so a test that
            // sets `currentKey` later is still heard. Unset means there is no current account.
            auto key = [this]() -> std::optional<QString> { return currentKey; };
            return std::make_unique<WalletAuthRequestModel>(key, biometry);
        });
        factories->add(WalletScreenModel::factoryName, [this](Resolver &) -> std::unique_ptr<QObject> {
            WalletScreenModel::Sources sources;
            // Read on each call, like the key above, while the network is fixed to Venom. A wallet
            // tab therefore starts at the Venom onboarding unless a test sets `hasAccount`.
            sources.hasAccount = [this] { return hasAccount; };
            sources.isVenom = [] { return true; };
            sources.flows = flows;
            return std::make_unique<WalletScreenModel>(std::move(sources));
        });
        container.registerSingleton<ViewModelFactories>(factories);
        // Hung on the engine's root context so that QML loaded afterwards can reach the container.
        ResolverScope::provide(helper->engine().rootContext(), container);
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // The window's screen with the entry module imported and `extra` inside.
    QQuickItem *loadEntry(QSize size, const QString &extra)
    {
        // QML wants its imports before the root object, so the entry import goes in front of the
        // screen's source.
        QString source = QStringLiteral("import Quelt.Features.Wallet.Entry\n") + QString::fromUtf8(kPopupScreenQml);
        // The last closing brace ends the root object. Text put just before it becomes part of
        // that object and may declare properties and children.
        source.insert(source.lastIndexOf(QLatin1Char('}')), extra);
        QQuickItem *root = helper->load(source, {}, size);
        // Each load makes a new screen, so the navigator is looked up again.
        if (root)
            navigator = helper->findAs<nav::Navigator>(QStringLiteral("appNavigator"));
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        return root;
    }

    // Loads the screen with the pieces and then chooses one. An empty `view` leaves the holder
    // empty, which suits tests that just need a page to open popups from.
    QQuickItem *open(const QString &view, QSize size = QSize(1000, 760))
    {
        QString pieces = QString::fromUtf8(kPieces);
        QQuickItem *root = loadEntry(size, pieces);
        if (!root)
            return nullptr;
        helper->find(QStringLiteral("holder"))->setProperty("view", view);
        settle();
        return root;
    }

    QQuickItem *field(int number) { return item(QStringLiteral("seedField%1").arg(number)); }
    QString fieldText(int number)
    {
        QQuickItem *f = field(number);
        // The marker keeps a field that is not there from passing as an empty one.
        return f ? f->property("text").toString() : QStringLiteral("<missing>");
    }
    bool hasFocusWithin(const QString &name)
    {
        QQuickItem *field = item(name);
        // The focus usually sits on a text input inside the named item, so the search climbs from
        // the focused item through its parents. A missing item matches none of them and gives
        // false.
        for (QQuickItem *at = helper->window()->activeFocusItem(); at; at = at->parentItem())
            if (at == field)
                return true;
        return false;
    }
    // The name of the focused item itself, without a look at its parents. Empty both when nothing
    // has the focus and when the focused item has no name.
    QString focusedName() const
    {
        QQuickItem *focus = helper->window()->activeFocusItem();
        return focus ? focus->objectName() : QString();
    }
    bool visible(const QString &name)
    {
        QQuickItem *found = item(name);
        // isVisible() takes hidden parents into account but not scrolling, so an item below the
        // fold still counts as visible.
        return found && found->isVisible();
    }
    // Reads a property that kPieces declares, so it has a meaning just for screens loaded by
    // open().
    QStringList confirmedWords() const { return helper->rootObject()->property("confirmedWords").toStringList(); }

    void typeInto(int number, const QString &text)
    {
        // The click gives the field the focus that typeText() relies on. Nothing is cleared first,
        // so typing into a filled field adds to its text. A failed click leaves this helper but
        // not the calling test.
        ASSERT_TRUE(helper->click(field(number)));
        helper->typeText(text);
    }

    // A view on the window navigator's page, as the screens that ask are.
    // The popup surface fades its colour on Qt's own animation timer; a
    // screenshot waits for it to end.
    void settleColours()
    {
        settle();
        QTest::qWait(250);
    }

    // The item that password requests and popups are opened from; it belongs to the loaded popup
    // screen, not to kPieces.
    QQuickItem *opener() { return item(QStringLiteral("home")); }
    QString textOf(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    QColor borderOf(const QString &name)
    {
        QQuickItem *found = item(name);
        // A rectangle's border is a grouped property, so its colour has to be read through the
        // object behind it. A missing item gives an invalid colour.
        QObject *border = found ? found->property("border").value<QObject *>() : nullptr;
        return border ? border->property("color").value<QColor>() : QColor();
    }
    // Looked up at the time of the call, so the result belongs to the theme then in force.
    QColor named(const char *color) { return themeController()->colors()->property(color).value<QColor>(); }

    DiContainer container;
    std::shared_ptr<FakeBiometry> biometry;
    std::optional<QString> currentKey;
    bool hasAccount = false;
    std::shared_ptr<RecordingFlows> flows = std::make_shared<RecordingFlows>();
};

TEST_F(WalletEntryScreens, SeedFieldsTabInColumnsAndSuggestAfterAPause)
{
    ASSERT_NE(open(QStringLiteral("seedInput")), nullptr);
    // Tab walks 1–6 down the left column, then 7–12 down the right one.
    ASSERT_TRUE(helper->click(field(1)));
    // The click gives the first name and eleven tabs give the other eleven.
    QStringList order{focusedName()};
    for (int i = 0; i < 11; ++i) {
        helper->pressKey(Qt::Key_Tab);
        order << focusedName();
    }
    QStringList expected;
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("seedField%1").arg(i);
    EXPECT_EQ(order, expected);
    EXPECT_LT(field(6)->mapToScene({0, 0}).y(), field(2)->mapToScene({0, 0}).y() + 500);
    // Fields 1 and 7 head the two columns: the same height, with 7 further right.
    EXPECT_GT(field(7)->mapToScene({0, 0}).x(), field(1)->mapToScene({0, 0}).x());
    EXPECT_EQ(field(7)->mapToScene({0, 0}).y(), field(1)->mapToScene({0, 0}).y());

    // Suggestions come 300 ms after the last keystroke, at most 168 px wide.
    typeInto(5, QStringLiteral("sho"));
    // 299 ms and then 1 ms hold the delay from both sides; a single step of 300 ms would also pass
    // with a shorter pause.
    clock.advance(299ms);
    EXPECT_FALSE(visible(QStringLiteral("seedSuggestions")));
    clock.advance(1ms);
    ASSERT_TRUE(visible(QStringLiteral("seedSuggestions")));
    EXPECT_LE(item(QStringLiteral("seedSuggestions"))->width(), 168);
    helper->saveScreenshot(QStringLiteral("wallet_seed_input_suggestions"));
    // Choosing one fills the field and moves on to field 6.
    ASSERT_TRUE(helper->click(item(QStringLiteral("seedSuggestion_shoot"))));
    EXPECT_EQ(fieldText(5), QStringLiteral("shoot"));
    EXPECT_EQ(focusedName(), QStringLiteral("seedField6"));
    EXPECT_FALSE(visible(QStringLiteral("seedSuggestions")));
    EXPECT_TRUE(visible(QStringLiteral("seedFieldClear5")));

    // The full word as the only fit offers nothing.
    helper->typeText(QStringLiteral("fantasy"));
    clock.advance(300ms);
    EXPECT_FALSE(visible(QStringLiteral("seedSuggestions")));
    // Enter trims before moving on.
    helper->typeText(QStringLiteral("  "));
    // Enter in a field before the twelfth moves on without confirming, so the list of confirmed
    // words stays empty below.
    helper->pressKey(Qt::Key_Return);
    EXPECT_EQ(fieldText(6), QStringLiteral("fantasy"));
    EXPECT_EQ(focusedName(), QStringLiteral("seedField7"));
    EXPECT_TRUE(confirmedWords().isEmpty());

    // A suggestion chosen in field 12 confirms with the twelve words.
    for (int i = 1; i <= 11; ++i) {
        // These two were filled above, and typing again would add to their text.
        if (i == 5 || i == 6)
            continue;
        typeInto(i, Phrase[i - 1]);
    }
    // The last field is left unfinished so that choosing the suggestion both completes the word
    // and confirms, without Enter or a button.
    typeInto(12, QStringLiteral("opin"));
    clock.advance(300ms);
    ASSERT_TRUE(helper->click(item(QStringLiteral("seedSuggestion_opinion"))));
    EXPECT_EQ(confirmedWords(), Phrase);
}

TEST_F(WalletEntryScreens, PastingAPhraseFillsEveryFieldAndLeavesTheClipboardAMinuteLater)
{
    ASSERT_NE(open(QStringLiteral("seedInput")), nullptr);
    // An unusable clipboard: the long text stays in the first field.
    QGuiApplication::clipboard()->setText(QStringLiteral("not a phrase at all"));
    // Sixteen characters, none of which may be lost or replaced while the clipboard holds no
    // phrase.
    typeInto(1, QStringLiteral("sixteen-letters!"));
    EXPECT_EQ(fieldText(1), QStringLiteral("sixteen-letters!"));
    EXPECT_EQ(fieldText(2), QString());

    // The phrase in capitals, split by runs of blanks and new lines.
    const QString clip = Phrase.join(QStringLiteral("  \n ")).toUpper();
    QGuiApplication::clipboard()->setText(clip);
    // One more character, the seventeenth, now that the clipboard holds a phrase. The typed text
    // gives way to the pasted words in lower case, so neither the earlier characters nor this "x"
    // remain.
    helper->typeText(QStringLiteral("x"));
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(fieldText(i), Phrase[i - 1]) << i;
    // With every field filled, none of them may keep the focus. An empty name means that nothing,
    // or something without a name, has it.
    EXPECT_TRUE(focusedName().isEmpty() || !focusedName().startsWith(QStringLiteral("seedField")));
    EXPECT_TRUE(visible(QStringLiteral("seedFieldClear1")));

    // The minute runs from the paste: 59,999 ms leave the text in place and one more wipes it. The
    // clipboard still holds the capitals and line breaks until then, so the wipe has to work on
    // the text as it was read, not on the tidied words.
    clock.advance(59'999ms);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), clip);
    clock.advance(1ms);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    // The clear button empties its field and gives it the focus.
    ASSERT_TRUE(helper->click(item(QStringLiteral("seedFieldClear3"))));
    EXPECT_EQ(fieldText(3), QString());
    EXPECT_EQ(focusedName(), QStringLiteral("seedField3"));
}

TEST_F(WalletEntryScreens, ImportStepRefusesAWrongWordUntilItIsFixed)
{
    ASSERT_NE(open(QStringLiteral("addSeed")), nullptr);
    // Short enough that the error text starts below the fold.
    helper->find(QStringLiteral("holder"))->setHeight(420);
    settle();
    // One field left empty: refused, that field marked.
    for (int i = 1; i <= 12; ++i) {
        // Two different faults: field 4 stays empty and field 7 gets a listed word with a capital.
        // Both must be marked, not just the first.
        if (i != 4)
            typeInto(i, i == 7 ? QStringLiteral("Sunny") : Phrase[i - 1]);
    }
    // Enter in the twelfth field confirms, as Continue (below the fold) would.
    helper->pressKey(Qt::Key_Return);
    // Holds although the text is still below the fold, since visibility here ignores scrolling.
    // The scroll itself is checked further on.
    EXPECT_TRUE(visible(QStringLiteral("walletAddSeedError")));
    EXPECT_EQ(textOf(QStringLiteral("walletAddSeedError")), QStringLiteral("Invalid seed phrase. Please retry."));
    // The mark is a property of the frame around the text field, hence the step to the parent.
    EXPECT_TRUE(field(4)->parentItem()->property("invalid").toBool());
    // Capitals are tested as typed.
    EXPECT_TRUE(field(7)->parentItem()->property("invalid").toBool());
    EXPECT_FALSE(field(1)->parentItem()->property("invalid").toBool());
    EXPECT_EQ(borderOf(QStringLiteral("seedFieldFrame7")), named("strokeInputError"));
    EXPECT_NE(borderOf(QStringLiteral("seedFieldFrame1")), named("strokeInputError"));
    EXPECT_TRUE(confirmedWords().isEmpty());
    // The error is scrolled into view 200 ms later, over 200 ms (the scroll
    // itself runs on Qt's animation timer).
    auto *scroll = qobject_cast<QQuickItem *>(item(QStringLiteral("walletAddSeedScroll")));
    ASSERT_NE(scroll, nullptr);
    // Still at the top: the error shows at once, but the scroll waits for its delay on the fake
    // clock.
    EXPECT_EQ(scroll->property("contentY").toReal(), 0);
    clock.advance(200ms);
    // The furthest the view can scroll, its content height less its own. The assertion after it
    // makes sure there is something to scroll, for otherwise the wait below would pass without any
    // movement.
    const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
    ASSERT_GT(end, 0);
    // A loaded machine draws the animation's frames late: the deadline only
    // bounds a scroll that never comes.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return scroll->property("contentY").toReal() >= end - 1; }, 10s))
        << scroll->property("contentY").toReal() << " of " << end;
    // Both rectangles are in scene coordinates, so this asks whether the whole error text lies
    // inside the visible part of the scroll area.
    const QRectF errorOnScreen = sceneRect(item(QStringLiteral("walletAddSeedError")));
    EXPECT_TRUE(sceneRect(scroll).contains(errorOnScreen)) << errorOnScreen.y();
    helper->saveScreenshot(QStringLiteral("wallet_import_seed_invalid_light"));
    provider->setThemeMode(ThemeMode::Dark);
    settleColours();
    helper->saveScreenshot(QStringLiteral("wallet_import_seed_invalid_dark"));

    // The whole step in view again (a taller window).
    helper->find(QStringLiteral("holder"))->setHeight(640);
    scroll->setProperty("contentY", 0);
    settle();
    // Any edit clears a mark; fixed words confirm and hide the error.
    typeInto(4, Phrase[3]);
    EXPECT_FALSE(field(4)->parentItem()->property("invalid").toBool());
    ASSERT_TRUE(helper->click(field(7)));
    // Five backspaces for the five letters of "Sunny". Field 4 was empty and could simply be typed
    // into.
    for (int i = 0; i < 5; ++i)
        helper->pressKey(Qt::Key_Backspace);
    helper->typeText(QStringLiteral("sunny"));
    ASSERT_TRUE(helper->click(QStringLiteral("walletAddSeedContinue")));
    EXPECT_FALSE(visible(QStringLiteral("walletAddSeedError")));
    // The words are confirmed just this once; the refused try above left the list empty.
    EXPECT_EQ(confirmedWords(), Phrase);
}

TEST_F(WalletEntryScreens, CreateFlowShowsCopiesAndSubmitsTheNewPhrase)
{
    // No piece is needed, just the page that the popup opens from.
    ASSERT_NE(open(QString()), nullptr);
    std::vector<WalletCreateEvent> events;
    // The flow belongs to this test and the popup gets a pointer to it, so it has to live until
    // the popup has closed at the end.
    WalletEntryFlow flow([&events](const WalletCreateEvent &e) { events.push_back(e); });
    QVariant route;
    // Functions written in QML take and return QVariant, so both objects are wrapped as QObject
    // pointers and the route comes back in a QVariant as well.
    QMetaObject::invokeMethod(walletEntryOf(helper->engine()),
                              "showCreate", Q_RETURN_ARG(QVariant, route),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(opener())),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(&flow)), Q_ARG(QVariant, QVariant()));
    settle();
    ASSERT_TRUE(visible(QStringLiteral("walletCreateSeed")));
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("Create"));
    // Words 1–6 on the left, 7–12 on the right.
    EXPECT_EQ(textOf(QStringLiteral("seedWord1")), Phrase[0]);
    EXPECT_EQ(textOf(QStringLiteral("seedWord12")), Phrase[11]);
    EXPECT_LT(item(QStringLiteral("seedWord6"))->mapToScene({0, 0}).x(),
              item(QStringLiteral("seedWord7"))->mapToScene({0, 0}).x());
    EXPECT_EQ(item(QStringLiteral("seedWord1"))->mapToScene({0, 0}).y(),
              item(QStringLiteral("seedWord7"))->mapToScene({0, 0}).y());

    ASSERT_TRUE(helper->click(QStringLiteral("walletCreateSeedCopy")));
    // The words are copied with single blanks, a form that the import step's paste accepts.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Phrase.join(u' '));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("copySnackBarText")), QStringLiteral("Seed copied"));
    clock.advance(60'000ms);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    ASSERT_TRUE(helper->click(QStringLiteral("walletCreateSeedContinue")));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<SubmitSeedWalletCreateEvent>(events[0]));
    EXPECT_EQ(std::get<SubmitSeedWalletCreateEvent>(events[0]).seed, Phrase);

    // The password step: Enter submits at once, before any edit.
    flow.showStep({QStringLiteral("password"), Phrase});
    settle();
    ASSERT_TRUE(visible(QStringLiteral("walletCreatePassword")));
    ASSERT_TRUE(helper->click(QStringLiteral("walletPasswordField")));
    // Unlike the import step, the create step takes an untouched, empty password; the event must
    // carry an empty text.
    helper->pressKey(Qt::Key_Return);
    ASSERT_EQ(events.size(), 2u);
    // std::get throws if the event is of another kind, so this also checks that a password and not
    // a seed was sent.
    const auto &submitted = std::get<SubmitPasswordWalletCreateEvent>(events[1]);
    EXPECT_EQ(submitted.seed, Phrase);
    EXPECT_EQ(submitted.password, QString());

    // Success closes the popup.
    flow.finish();
    settle();
    // The page has to be gone, not just hidden: the lookup finds no item at all.
    EXPECT_EQ(item(QStringLiteral("walletCreatePage")), nullptr);
}

TEST_F(WalletEntryScreens, ImportPasswordStepSubmitsOnlyAfterAnEditAndShowsRefusals)
{
    ASSERT_NE(open(QString()), nullptr);
    std::vector<WalletAddEvent> events;
    WalletEntryFlow flow([&events](const WalletAddEvent &e) { events.push_back(e); });
    // The step is set before the popup opens, so the popup starts at the password without passing
    // through the seed fields.
    flow.showStep({QStringLiteral("password"), Phrase});
    QVariant route;
    QMetaObject::invokeMethod(walletEntryOf(helper->engine()),
                              "showAdd", Q_RETURN_ARG(QVariant, route),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(opener())),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(&flow)), Q_ARG(QVariant, QVariant()));
    settle();
    ASSERT_TRUE(visible(QStringLiteral("walletAddPassword")));
    EXPECT_EQ(textOf(QStringLiteral("popupTitle")), QStringLiteral("Import"));

    // Both ways of submitting, the button and Enter, are tried on the untouched field, and neither
    // may send an event.
    ASSERT_TRUE(helper->click(QStringLiteral("walletPasswordContinue")));
    ASSERT_TRUE(helper->click(QStringLiteral("walletPasswordField")));
    helper->pressKey(Qt::Key_Return);
    EXPECT_TRUE(events.empty());
    // Typed then emptied again: it submits the empty text.
    helper->typeText(QStringLiteral("p"));
    helper->pressKey(Qt::Key_Backspace);
    // The field is empty as it was at first, but it has been edited, so the same click now
    // submits.
    ASSERT_TRUE(helper->click(QStringLiteral("walletPasswordContinue")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<SubmitPasswordWalletAddEvent>(events[0]).seed, Phrase);
    EXPECT_EQ(std::get<SubmitPasswordWalletAddEvent>(events[0]).password, QString());

    // The flow's answers: checking, refused, refused for too many tries.
    WalletEntryFlow::Step checking{QStringLiteral("password"), Phrase};
    // While `checking` is set, neither new text nor another click may send a second request: the
    // count stays at 1.
    checking.checking = true;
    flow.showStep(checking);
    settle();
    EXPECT_TRUE(visible(QStringLiteral("walletPasswordSpinner")));
    ASSERT_TRUE(helper->click(QStringLiteral("walletPasswordField")));
    helper->typeText(QStringLiteral("wrong"));
    ASSERT_TRUE(helper->click(QStringLiteral("walletPasswordContinue")));
    EXPECT_EQ(events.size(), 1u);

    // The second case sets both flags, which shows that the text about too many requests wins over
    // the one about a wrong password.
    const std::vector<std::pair<bool, QString>> refusals{
        {false, QStringLiteral("Invalid password")}, {true, QStringLiteral("Too many requests. Try again later")}};
    for (const auto &[limit, text] : refusals) {
        // A new step starts with `checking` off, so showing a refusal also takes the spinner away.
        WalletEntryFlow::Step refused{QStringLiteral("password"), Phrase};
        refused.invalidPassword = true;
        refused.limitExceeded = limit;
        flow.showStep(refused);
        settle();
        EXPECT_FALSE(visible(QStringLiteral("walletPasswordSpinner")));
        EXPECT_EQ(item(QStringLiteral("walletPasswordField"))->property("currentErrorText").toString(), text);
    }
    provider->setThemeMode(ThemeMode::Light);
    // The loop ended with the text about too many requests. This shows the plain refusal again for
    // the screenshots.
    flow.showStep([] {
        WalletEntryFlow::Step refused{QStringLiteral("password"), Phrase};
        refused.invalidPassword = true;
        return refused;
    }());
    settle();
    helper->saveScreenshot(QStringLiteral("wallet_import_password_invalid_light"));
    provider->setThemeMode(ThemeMode::Dark);
    settleColours();
    helper->saveScreenshot(QStringLiteral("wallet_import_password_invalid_dark"));
}

// One look of the password request, with the name of the control that closes it: the sheet has a
// button of its own, while both popups use the one in their header.
struct AuthForm {
    const char *name;
    WalletAuthOptions options;
    const char *closeControl;
};

TEST_F(WalletEntryScreens, PasswordRequestReturnsTheTypedTextOrNothingInEveryForm)
{
    ASSERT_NE(open(QString()), nullptr);
    // Biometric unlock is on and available, but there is no current account.
    const std::vector<AuthForm> forms{
        {"sheet", {false, {}, false}, "walletAuthClose"},
        {"root popup", {true, {}, true}, "popupClose"},
        {"inner popup", {true, QStringLiteral("Export seed phrase"), false}, "popupClose"},
    };
    for (const auto &form : forms) {
        // Adds the form's name to each failure below, since the same checks run for three forms.
        SCOPED_TRACE(form.name);
        auto typed = std::make_shared<AuthOutcome>();
        // The call returns as soon as the request waits for its answer; settle() then gives the
        // view time to appear.
        askInto(opener(), form.options, typed);
        settle();
        ASSERT_TRUE(visible(QStringLiteral("walletAuthPassword")));
        EXPECT_EQ(textOf(QStringLiteral("walletAuthPasswordTitle")),
                  form.options.usePasswordTitle.isEmpty() ? QStringLiteral("Use password") : form.options.usePasswordTitle);
        // The field has the focus from the start.
        EXPECT_TRUE(hasFocusWithin(QStringLiteral("walletAuthPasswordField")));
        helper->typeText(QStringLiteral("s3cret pass"));
        helper->pressKey(Qt::Key_Return);
        settle();
        ASSERT_TRUE(typed->done);
        // The password comes back as typed, with the blank inside it.
        EXPECT_EQ(typed->password, QStringLiteral("s3cret pass"));

        auto empty = std::make_shared<AuthOutcome>();
        askInto(opener(), form.options, empty);
        settle();
        ASSERT_TRUE(helper->click(QStringLiteral("walletAuthConfirm")));
        settle();
        ASSERT_TRUE(empty->done);
        // An empty text is still an answer. The comparison fails for an unset optional, which sets
        // this case apart from closing the form.
        EXPECT_EQ(empty->password, QString());

        auto closed = std::make_shared<AuthOutcome>();
        askInto(opener(), form.options, closed);
        settle();
        // The search is limited to the request's page because `popupClose` is a name that other
        // popups use too.
        ASSERT_TRUE(helper->click(helper->findBelow(item(QStringLiteral("walletAuthPage")),
                                                    QString::fromLatin1(form.closeControl))));
        settle();
        ASSERT_TRUE(closed->done);
        EXPECT_EQ(closed->password, std::nullopt);
        EXPECT_EQ(item(QStringLiteral("walletAuthPage")), nullptr);
    }
    // Nine requests, three for each form, and none started a biometric check: without a current
    // key there is no password to fetch.
    EXPECT_TRUE(biometry->reasons.isEmpty());
}

TEST_F(WalletEntryScreens, BiometricUnlockGivesThePasswordOrFallsBackToTyping)
{
    ASSERT_NE(open(QString()), nullptr);
    // From here on there is a current account, so whether biometry is used depends on its own two
    // flags.
    currentKey = QStringLiteral("7ef364d0");

    // Switched off, or unavailable now: the password view.
    for (auto [enabled, available] : {std::pair{false, true}, std::pair{true, false}}) {
        biometry->enabled = enabled;
        biometry->available = available;
        auto outcome = std::make_shared<AuthOutcome>();
        askInto(opener(), {}, outcome);
        settle();
        EXPECT_TRUE(visible(QStringLiteral("walletAuthPassword")));
        ASSERT_TRUE(helper->click(QStringLiteral("walletAuthClose")));
        settle();
    }
    biometry->enabled = true;
    biometry->available = true;

    // No password stored: the biometric view stays for another try.
    biometry->answer = FakeBiometry::Answer::notStored;
    auto unlocked = std::make_shared<AuthOutcome>();
    askInto(opener(), {true, {}, true}, unlocked);
    settle();
    ASSERT_TRUE(visible(QStringLiteral("walletAuthBiometry")));
    EXPECT_EQ(textOf(QStringLiteral("walletAuthBiometryText")), QStringLiteral("Use Touch ID"));
    // Nothing was tapped yet: opening the view starts the first check by itself.
    EXPECT_EQ(biometry->reasons.size(), 1);
    EXPECT_EQ(biometry->reasons.value(0), QStringLiteral("Log in faster with your fingerprint — no passcode needed."));
    // A failed check does not end the request, which is why the next tap can still answer it.
    EXPECT_FALSE(unlocked->done);
    // A tap on the icon asks again, and this time the check passes.
    biometry->answer = FakeBiometry::Answer::password;
    ASSERT_TRUE(helper->click(QStringLiteral("walletAuthBiometryIcon")));
    settle();
    ASSERT_TRUE(unlocked->done);
    // The end of the text is `currentKey`, so the key reached the biometry service unchanged.
    EXPECT_EQ(unlocked->password, QStringLiteral("from-biometry-7ef364d0"));

    // With face recognition on offer, the face texts and reason.
    biometry->kinds = {kestrom::BiometricKind::fingerprint, kestrom::BiometricKind::face};
    biometry->answer = FakeBiometry::Answer::notStored;
    // Cleared so that the first entry belongs to the next request and not to the two checks above.
    biometry->reasons.clear();
    auto face = std::make_shared<AuthOutcome>();
    askInto(opener(), {}, face);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("walletAuthBiometryText")), QStringLiteral("Use Face Authentication"));
    EXPECT_EQ(biometry->reasons.value(0),
              QStringLiteral("Log in quickly with your face — no passcode or fingerprint needed."));
    ASSERT_TRUE(helper->click(QStringLiteral("walletAuthClose")));
    settle();
    EXPECT_TRUE(face->done);
    // Closing the biometric view gives no password, just as closing the password view does.
    EXPECT_EQ(face->password, std::nullopt);

    // A platform failure switches to typing in place.
    biometry->answer = FakeBiometry::Answer::platformError;
    auto typed = std::make_shared<AuthOutcome>();
    askInto(opener(), {}, typed);
    settle();
    ASSERT_TRUE(visible(QStringLiteral("walletAuthPassword")));
    // The request that began with biometry is still open and just its view has changed, so the
    // typed text below answers that same request.
    EXPECT_FALSE(typed->done);
    ASSERT_TRUE(helper->click(QStringLiteral("walletAuthPasswordField")));
    helper->typeText(QStringLiteral("typed"));
    helper->pressKey(Qt::Key_Return);
    settle();
    EXPECT_EQ(typed->password, QStringLiteral("typed"));
}

TEST_F(WalletEntryScreens, OnboardingNamesTheNetworkAndOffersImportAndCreate)
{
    // `venom` on the root drives the screen, and `chosen` collects the buttons in the order they
    // were pressed.
    const char *screen = R"(
    property bool venom: false
    property var chosen: []
    WalletOnboarding {
        x: 300; y: 80; width: 375; height: 560
        venom: root.venom
        onImportChosen: root.chosen = root.chosen.concat(["import"])
        onCreateChosen: root.chosen = root.chosen.concat(["create"])
    }
)";
    ASSERT_NE(loadEntry(QSize(1000, 700), QString::fromLatin1(screen)), nullptr);
    settle();
    // For each network: the flag, the name the text must contain, and the part it adds to the
    // screenshot's file name.
    const std::vector<std::tuple<bool, const char *, const char *>> networks{
        {false, "Everscale", "everscale"}, {true, "Venom", "venom"}};
    for (const auto &[venom, name, shot] : networks) {
        // Changed on the loaded screen, so the text has to follow the property without a new load.
        helper->rootObject()->setProperty("venom", venom);
        for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            provider->setThemeMode(mode);
            settleColours();
            const QString text = textOf(QStringLiteral("walletOnboardingDescription"));
            EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << text.toStdString();
            // Ethereum must be named for Everscale and left out for Venom, so the two sides are
            // compared instead of one being asserted.
            EXPECT_EQ(text.contains(QStringLiteral("Ethereum")), !venom);
            helper->saveScreenshot(QStringLiteral("wallet_onboarding_%1_%2")
                                       .arg(QString::fromLatin1(shot),
                                            mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    ASSERT_TRUE(helper->click(QStringLiteral("walletOnboardingImport")));
    ASSERT_TRUE(helper->click(QStringLiteral("walletOnboardingCreate")));
    EXPECT_EQ(helper->rootObject()->property("chosen").toStringList(), (QStringList{"import", "create"}));
}

TEST_F(WalletEntryScreens, AccountRowsTakeTapsAndShowTheirSelection)
{
    ASSERT_NE(open(QStringLiteral("pieces")), nullptr);
    // The rows are tapped from the bottom up, so the order of the results shows that each row
    // reported its own tap.
    ASSERT_TRUE(helper->click(QStringLiteral("accountTron")));
    ASSERT_TRUE(helper->click(QStringLiteral("accountEver")));
    EXPECT_EQ(helper->rootObject()->property("tabs").toStringList(), (QStringList{"tron", "ever"}));
    // Both rows contain a check box of the same name, so each is looked up below its own row.
    auto *selectedBox = helper->findBelow(item(QStringLiteral("accountEver")), QStringLiteral("walletSelectAccountCheck"));
    auto *plainBox = helper->findBelow(item(QStringLiteral("accountTron")), QStringLiteral("walletSelectAccountCheck"));
    ASSERT_NE(selectedBox, nullptr);
    // kPieces fixes `selected`, and the taps above do not change it: the boxes show what the
    // property says, not which row was tapped last.
    EXPECT_TRUE(selectedBox->property("value").toBool());
    EXPECT_FALSE(plainBox->property("value").toBool());
}

TEST_F(WalletEntryScreens, WalletTabOpensTheImportFlowFromOnboardingAndPopupsGoBack)
{
    // A second navigator inside the page, with the wallet tab as its first route and a bare popup
    // that can be pushed as "send". Its depth is what the back control at the end of the test
    // changes.
    const char *screen = R"(
    Navigator {
        id: walletNav
        objectName: "walletNav"
        anchors.fill: parent
        z: 2
        initialRoute: "wallet"
        routeFactory: name => name === "wallet" ? walletRoute.createObject(null)
                            : name === "send" ? sendRoute.createObject(null) : null
    }
    Component { id: walletRoute; Route { page: Component { WalletScreen { objectName: "walletTab" } } } }
    Component {
        id: sendRoute
        Route { page: Component { WalletPopup { objectName: "sendPopup"; title: "Send" } } }
    }
)";
    ASSERT_NE(loadEntry(QSize(1000, 760), QString::fromLatin1(screen)), nullptr);
    settle();
    // `hasAccount` is left false, so the wallet tab starts with the onboarding screen.
    ASSERT_TRUE(visible(QStringLiteral("walletOnboarding")));
    EXPECT_TRUE(textOf(QStringLiteral("walletOnboardingDescription")).contains(QStringLiteral("Venom")));
    // The wide popup's header reads the title; its body does not again.
    int titles = 0;
    // The lambda calls itself, which needs a std::function with a name it can capture. A hidden
    // item ends the walk there, so titles inside hidden parts are not counted.
    const std::function<void(QQuickItem *)> count = [&](QQuickItem *at) {
        if (!at->isVisible())
            return;
        if (at->property("text").toString() == QLatin1String("Blockchain ID"))
            ++titles;
        for (QQuickItem *child : at->childItems())
            count(child);
    };
    count(item(QStringLiteral("walletOnboarding")));
    EXPECT_EQ(titles, 1);

    ASSERT_TRUE(helper->click(QStringLiteral("walletOnboardingImport")));
    settle();
    ASSERT_TRUE(visible(QStringLiteral("walletAddSeed")));
    // A third separator form, this time through the Paste button instead of typing into a field.
    QGuiApplication::clipboard()->setText(Phrase.join(u';'));
    ASSERT_TRUE(helper->click(QStringLiteral("walletAddSeedPaste")));
    ASSERT_TRUE(helper->click(QStringLiteral("walletAddSeedContinue")));
    // The event arrives in the fixture's recorder, which shows that the tab made its flow through
    // `sources.flows`.
    ASSERT_EQ(flows->addEvents.size(), 1u);
    EXPECT_EQ(std::get<SubmitSeedWalletAddEvent>(flows->addEvents[0]).seed, Phrase);
    // Closing the popup empties the fields with it.
    ASSERT_TRUE(helper->click(helper->findBelow(item(QStringLiteral("walletAddPage")), QStringLiteral("popupClose"))));
    settle();
    EXPECT_EQ(item(QStringLiteral("walletAddPage")), nullptr);
    // The fields must be gone along with the page, so no word of the phrase stays in a hidden
    // view.
    EXPECT_EQ(item(QStringLiteral("seedField1")), nullptr);

    // A popup without a back action closes its own page with the back control.
    auto *nav = helper->findAs<nav::Navigator>(QStringLiteral("walletNav"));
    ASSERT_NE(nav, nullptr);
    nav->pushNamed(QStringLiteral("send"));
    settle();
    // The wallet route and the pushed popup. Back must take off just the popup and leave the tab
    // below it, for a depth of 1.
    ASSERT_EQ(nav->depth(), 2);
    ASSERT_TRUE(helper->click(helper->findBelow(item(QStringLiteral("sendPopup")), QStringLiteral("popupBack"))));
    settle();
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(WalletEntryScreens, TokensAndNftTabsReportOnlyTheOtherTab)
{
    const char *screen = R"(
    property var picks: []
    WalletTabs {
        objectName: "tabs"; x: 24; y: 24; width: 360
        current: "coins"
        onChangedTo: tab => root.picks = root.picks.concat([tab])
    }
)";
    QString source = QString::fromLatin1(screen);
    // These tabs come from a second module, whose import also has to stand before the root object.
    // loadEntry() adds just the entry import, so the page is put together here.
    QString imports = QStringLiteral("import Quelt.Features.Wallet.Accounts\n");
    QString page = imports + QStringLiteral("import Quelt.Features.Wallet.Entry\n") + QString::fromUtf8(kPopupScreenQml);
    page.insert(page.lastIndexOf(QLatin1Char('}')), source);
    ASSERT_NE(helper->load(page, {}, QSize(600, 300)), nullptr);
    settle();
    QQuickItem *tabs = item(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    // The middle of the left and of the right half: with a width of 360 these lie 90 and 270 from
    // the item's left edge. The points are mapped to the scene because clickAt() gets no item to
    // relate them to.
    const QPointF coins = tabs->mapToScene({tabs->width() * 0.25, tabs->height() / 2});
    const QPointF nft = tabs->mapToScene({tabs->width() * 0.75, tabs->height() / 2});
    // "coins" is already the current tab, so this click must report nothing.
    clickAt(coins);
    EXPECT_TRUE(helper->rootObject()->property("picks").toStringList().isEmpty());
    clickAt(nft);
    // Exactly one entry, which also shows that the first click was not reported late.
    EXPECT_EQ(helper->rootObject()->property("picks").toStringList(), QStringList{QStringLiteral("nft")});
}

} // namespace
} // namespace quelt::test
