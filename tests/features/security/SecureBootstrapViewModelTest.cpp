// The security screen's view model over the real bootstrap repository on
// the test homeserver (or the server named by QUELT_TEST_HOMESERVER): the
// pages a user goes through to set up a first key and to replace a lost one,
// and what the buttons accept.

#include "HomeserverEnv.h"
#include "InMemorySecureStorage.h"
#include "MatrixClient.h"
#include "SecureBootstrapBLoC.h"
#include "SecureBootstrapInvalidStateException.h"
#include "UiaRequest.h"
#include "SecureBootstrapLocalStorage.h"
#include "SecureBootstrapRepository.h"
#include "SecureBootstrapViewModel.h"
#include "ISecureBootstrapRemoteStorage.h"
#include "IWalletPasswordPrompt.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"

#include "Await.h"
#include "FakeClock.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::matrix;
using quelt::test::await;
using quelt::tesths::HomeserverEnv;

namespace {

// Wraps a key that is already at hand in a task, because the pickleKey callback has to return one.
// The parameter is taken by value, so the bytes live in the coroutine's own frame and do not
// depend on the caller's variable.
QCoro::Task<QByteArray> storedKey(QByteArray key) { co_return key; }

// Fixture for the tests that drive the view model directly, and the base of the one that adds a
// window. A test registers a user, signs in a device, opens the view model over it and then waits
// for one state after another. The clients and view models are locals of the test, while the
// stores and the clock belong to the fixture and outlive them.
class SecureBootstrapViewModelTest : public ::testing::Test {
protected:
    // Signs a device in with its own store file and store key, both derived from the name, so two
    // devices in one test need different names. The client comes back after one complete sync.
    std::unique_ptr<MatrixClient> signIn(const QString &name, const tesths::TestUser &user)
    {
        MatrixClientConfig config;
        config.clientName = name;
        config.startSyncAfterLogin = false;
        // Made once per sign-in and captured by value, so each call of the callback yields the
        // same bytes. Creating the UUID inside the lambda would give a different key at each call.
        const QByteArray key = QUuid::createUuid().toByteArray();
        config.pickleKey = [key](QString) { return storedKey(key); };
        auto client = tesths::signIn(user, m_transport, config,
                                     MatrixStore::open(m_dir.filePath(name + ".db"), "key-" + name), name);
        // With startSyncAfterLogin off, nothing syncs by itself. This single awaited sync brings
        // in the account's state before a test looks at it.
        await(client->oneShotSync());
        return client;
    }

    // While the result lives, the test homeserver asks for the password at
    // the first cross-signing upload too; nothing against another server.
    static std::shared_ptr<tesths::TestHomeserver> askPasswordForCrossSigning()
    {
        tesths::TestHomeserver *local = HomeserverEnv::instance().local();
        if (!local)
            return nullptr;
        local->setFirstCrossSigningUploadWithoutAuth(false);
        // The shared_ptr serves as a scope guard: its deleter frees nothing and sets the server's
        // flag back to true, so later tests find the usual behaviour. The caller has to keep the
        // result in a variable, since a discarded one would undo the setting at once.
        return std::shared_ptr<tesths::TestHomeserver>(
            local, [](tesths::TestHomeserver *server) { server->setFirstCrossSigningUploadWithoutAuth(true); });
    }

    // The account gets a first key that this device does not keep.
    void createForgottenKey(MatrixClient &client, const tesths::TestUser &user)
    {
        // The repository is built over this storage, so the storage is declared first and
        // destroyed last.
        SecureBootstrapLocalStorage none([] { return QString(); }, m_secureStore);
        SecureBootstrapRepository repo(client, none);
        repo.createBootstrap();
        const auto created = await(repo.createRecoveryKey(false));
        // Two outcomes are possible. If the server took the upload without authentication, the key
        // is already there; otherwise the result carries a pending request, and answering it with
        // the password finishes the job. The ASSERTs leave just this helper, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        if (!created.recoveryKey) {
            ASSERT_TRUE(created.request);
            ASSERT_TRUE(await(repo.createRecoveryKeyPassword(user.password, created.request)).has_value());
        }
    }

    // The screen as it opens for a client: a fresh repository whose
    // bootstrap is opened at once, then the view model, which checks.
    std::unique_ptr<SecureBootstrapViewModel> open(MatrixClient &client)
    {
        // The repository gets the storage by reference, so the fixture keeps it alive for as long
        // as the test runs. Holding it through a unique_ptr keeps its address stable when a later
        // open() makes the vector grow. The lambda refers to the client, which therefore has to
        // outlive the view model.
        m_stores.push_back(std::make_unique<SecureBootstrapLocalStorage>(
            [&client] { return client.userId(); }, m_secureStore));
        auto repository = std::make_shared<SecureBootstrapRepository>(client, *m_stores.back());
        repository->createBootstrap();
        return std::make_unique<SecureBootstrapViewModel>(repository, m_clock);
    }

    // Polls for up to 30 seconds of real time while Qt's event loop runs, which lets network
    // replies and coroutines make progress; the fake clock does not move meanwhile. A state that
    // comes and goes between two polls can be missed, so wait for states that stay. On a timeout
    // the test is marked failed but continues.
    static void waitFor(SecureBootstrapViewModel &vm, const char *state)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm.state() == QLatin1String(state); }, 30000))
            << "waiting for " << state << ", at " << qPrintable(vm.state());
    }

    // Holds the store files of the signed-in devices, and later the screen's settings file. As the
    // first member declared here it is destroyed after the others.
    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    InMemorySecureStorage m_secureStore;
    // Declared after m_secureStore, over which these storages are built, so they are destroyed
    // before it.
    std::vector<std::unique_ptr<SecureBootstrapLocalStorage>> m_stores;
    // Time here moves when a test or helper advances it. The delay before the screen closes runs
    // on this clock, so tests can check it to the millisecond without real waiting.
    FakeClock m_clock;
};

} // namespace

// Walks the view model through the first-key flow without any QML: create, a refused password, the
// right one, saving, done. The guard in "asking" has to live to the end of the test, because
// without it the server could accept the first upload with no password page at all.
TEST_F(SecureBootstrapViewModelTest, FreshAccountSetsUpAKeyWithThePassword)
{
    const auto asking = askPasswordForCrossSigning();
    if (!asking)
        GTEST_SKIP() << "needs the test homeserver to ask for the password";

    const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("screen"));
    auto client = signIn(QStringLiteral("device"), user);
    auto vm = open(*client);
    waitFor(*vm, "recoveryKeyNotExists");
    EXPECT_EQ(vm->page(), QStringLiteral("create"));

    vm->create();
    waitFor(*vm, "createRequestPassword");
    EXPECT_EQ(vm->page(), QStringLiteral("password"));
    EXPECT_FALSE(vm->invalidPassword());

    // A wrong password stays on the same page and request.
    vm->submitPassword(QStringLiteral("not the password"));
    waitFor(*vm, "createInvalidPasswordError");
    EXPECT_EQ(vm->page(), QStringLiteral("password"));
    EXPECT_TRUE(vm->invalidPassword());

    vm->submitPassword(user.password);
    waitFor(*vm, "createSuccess");
    EXPECT_EQ(vm->page(), QStringLiteral("createComplete"));
    const QString key = vm->recoveryKey();
    EXPECT_TRUE(isValidRecoveryKey(key));
    // Creating the key does not store it on the device; until saveToStorage() the view model just
    // shows it.
    EXPECT_FALSE(vm->savedToStorage());

    // Saving twice shows the notice twice.
    QSignalSpy notices(vm.get(), &SecureBootstrapViewModel::savedNotice);
    // The spy keeps counting over both rounds, so the second one needs a second signal. A view
    // model that skipped the notice because the key was already saved would time out at "save 2".
    for (int round = 1; round <= 2; ++round) {
        vm->saveToStorage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return notices.size() == round; }, 10000)) << "save " << round;
        EXPECT_TRUE(vm->savedToStorage());
        EXPECT_EQ(vm->recoveryKey(), key);
    }
    // A separate storage object over the same secure store, asked with the same user id. It shows
    // that the key really was written there and is not merely remembered by the view model. A
    // missing key becomes an empty string and fails the comparison instead of throwing.
    SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
    EXPECT_EQ(await(store.recoveryKey()).value_or(QString()), key);

    // Done: the success page, and the screen closes 2 seconds later.
    QSignalSpy closes(vm.get(), &SecureBootstrapViewModel::closeRequested);
    vm->done();
    waitFor(*vm, "createCompleteSuccess");
    EXPECT_EQ(vm->processStatus(), QStringLiteral("success"));
    // Pins the delay from both sides: at 1999 ms nothing may have closed, and 1 ms more makes the
    // full 2000. Events are processed before the check so that a close signal sent too early would
    // already be counted.
    m_clock.advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes.size(), 0);
    m_clock.advance(1ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes.size() == 1; }, 1000));
}

// Covers an account whose key is lost: the first device replaces it after a refused and then an
// accepted password, and a second device of the same user proves that the new key works.
TEST_F(SecureBootstrapViewModelTest, ALostKeyIsReplacedAndTheNewOneUnlocksASecondDevice)
{
    const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("lost"));
    auto first = signIn(QStringLiteral("first"), user);

    // A first key, then forgotten: the screen opens on the key page.
    ASSERT_NO_FATAL_FAILURE(createForgottenKey(*first, user));
    auto vm = open(*first);
    waitFor(*vm, "recoveryKeyExists");
    EXPECT_EQ(vm->page(), QStringLiteral("exists"));
    EXPECT_FALSE(vm->hasRecoveryKey()) << "nothing kept on this device";

    // Invalid texts are not sent.
    vm->unlock(QStringLiteral("abcd efgh"));
    // There is no signal to wait for when nothing should happen, so the event loop gets 50 ms in
    // which a wrongly sent unlock could change the state. The text has two groups where a key has
    // twelve.
    QTest::qWait(50);
    EXPECT_EQ(vm->state(), QStringLiteral("recoveryKeyExists"));

    vm->recover();
    waitFor(*vm, "recoverRequestPassword");
    EXPECT_EQ(vm->page(), QStringLiteral("password"));
    vm->submitPassword(QStringLiteral("wrong"));
    waitFor(*vm, "recoverInvalidPasswordError");
    vm->submitPassword(user.password);
    waitFor(*vm, "recoverSuccess");
    EXPECT_EQ(vm->page(), QStringLiteral("recoverComplete"));
    const QString key = vm->recoveryKey();
    // A fatal check, because the rest of the test edits this key and unlocks with it.
    ASSERT_TRUE(isValidRecoveryKey(key));
    vm->done();
    waitFor(*vm, "recoverCompleteSuccess");
    vm.reset();

    // A second device of the user unlocks with the new key; a mistyped one
    // first leaves the key page with the error.
    auto second = signIn(QStringLiteral("second"), user);
    auto other = open(*second);
    waitFor(*other, "recoveryKeyExists");
    EXPECT_FALSE(other->deviceUnlocked()) << "a device that never had the key";
    QString wrong = key;
    // Changes one character and keeps the shape, so the text passes the pattern check and is
    // really tried. E becomes F and anything else becomes E, which guarantees a difference: a key
    // starting with "EsTq" would be tried as "FsTq". A text of the wrong shape would stay on the
    // key page without an error, as "abcd efgh" did above.
    wrong[0] = wrong[0] == QLatin1Char('E') ? QLatin1Char('F') : QLatin1Char('E');
    other->unlock(wrong);
    waitFor(*other, "unlockError");
    EXPECT_TRUE(other->keyError());
    EXPECT_EQ(other->recoveryKey(), wrong) << "the typed key stays in the field";
    EXPECT_FALSE(other->keyErrorText().isEmpty());
    // Unlocking again works straight from the error state; nothing has to be reset in between.
    other->unlock(key);
    waitFor(*other, "unlockComplete");
    EXPECT_EQ(other->processStatus(), QStringLiteral("success"));
    other.reset();
    // Opened again, the screen knows this device is unlocked.
    auto again = open(*second);
    waitFor(*again, "recoveryKeyExists");
    EXPECT_TRUE(again->deviceUnlocked());
}

// ---- The screen itself, clicked as a user would, offscreen.

#include "AnimationClock.h"
#include "AppThemeProvider.h"
#include "QmlTestHelper.h"
#include "S.h"
#include "ThemeController.h"

#include <QQuickItem>
#include <QSettings>

namespace {

// The smallest window that hosts the screen inside a Navigator. The route factory ignores the name
// and arguments and creates the same page for any route, and the view model enters through the
// root's vm property, which show() fills in.
const char *kSecureScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Security
Item {
    id: root
    property QtObject vm
    Navigator {
        anchors.fill: parent
        initialRoute: "secure_screen"
        routeFactory: function (name, args) { return page.createObject(null) }
    }
    Component { id: page; Route { page: Component { SecureBootstrapScreen { viewModel: root.vm } } } }
}
)";

// Adds a real QML window to the fixture, driven by mouse and keyboard. A test calls show() once,
// then alternates clicks with reach() when the view model's state should change, or settle() when
// just the page does. Items are found by their object names, and the fake clock drives the
// animations as well as the view model's delay.
class SecureBootstrapScreenTest : public SecureBootstrapViewModelTest {
protected:
    // Builds a new engine and window for the view model. It may be called again within a test: the
    // new window starts with no dialog or alert open, while the view model keeps its state. Its
    // ASSERT returns from this helper and does not end the test.
    void show(SecureBootstrapViewModel &vm)
    {
        // The tests compare the texts on screen with English wording, so the language is fixed
        // here and not taken from the system.
        S::load(QStringLiteral("en"));
        preferences = std::make_shared<QSettings>(m_dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        // The provider gets a plain pointer to the settings, which is why the fixture keeps them
        // in a member of their own.
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        theme->setThemeMode(ThemeMode::Light);
        helper = std::make_unique<test::QmlTestHelper>();
        // The theme and the animation clock are handed to the engine before load(), which creates
        // the screen's items; those items then find both from the start.
        ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &m_clock, 5ms);
        ASSERT_TRUE(helper->load(QString::fromUtf8(kSecureScreen),
                                 {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(&vm)}}, QSize(600, 800)));
        settle();
    }
    // Moves the fake clock by 4 times 100 ms, processing events after each step so that work
    // started by one step can go on in the next, and then waits for a drawn frame. These 400 ms
    // also count towards the view model's delay, so a test that measures the delay has to include
    // them.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            m_clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        nextFrame();
    }
    // Waits for the state, letting animations run on the fake clock.
    void reach(SecureBootstrapViewModel &vm, const char *state)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                return vm.state() == QLatin1String(state);
            },
            30000))
            << "waiting for " << state << ", at " << qPrintable(vm.state());
        // The clock stands still while the state is polled and moves 400 ms here, once the state
        // has been seen. After reach() on a success state, 1600 ms of the 2-second delay are
        // therefore left.
        settle();
    }
    // A page that has just appeared is laid out when the window polishes it
    // for its next frame: a click before that lands where the page's items
    // used to be. Waits for that frame (when a view is shown at all).
    void nextFrame()
    {
        // A test may use reach() without having called show(); there is no helper then, and
        // nothing to wait for.
        QQuickWindow *window = helper ? helper->window() : nullptr;
        if (!window)
            return;
        // The spy is connected before update() asks for a frame, so the signal cannot slip past
        // it. The request itself is needed because an idle window draws nothing.
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        EXPECT_TRUE(swapped.wait(10000)) << "the window drew no frame";
    }
    // Clicks into the field and types over its text, as a user does; the
    // field must hold the focus first, and hold the typed text after.
    void replaceText(const QString &field, const QString &value)
    {
        QQuickItem *item = helper->find(field);
        ASSERT_TRUE(item);
        // The named item is a wrapper around the actual text input. The click and the focus check
        // go to the inner input, while the text is read back from the wrapper.
        auto *input = item->property("input").value<QQuickItem *>();
        ASSERT_TRUE(helper->click(input));
        ASSERT_TRUE(input->hasActiveFocus()) << qPrintable(field) << " took no focus from the click";
        // Selecting everything and deleting it first makes the typed text replace the old one;
        // otherwise it would be inserted into what the field already holds.
        helper->pressKey(Qt::Key_A, Qt::ControlModifier);
        helper->pressKey(Qt::Key_Delete);
        helper->typeText(value);
        settle();
        ASSERT_EQ(text(field), value) << qPrintable(field) << " does not hold what was typed";
    }
    // Uses the found item without a null check, as text() does, so call it for items that exist on
    // the current page. For an item that may be absent, ask shown().
    bool disabled(const QString &name) { return helper->find(name)->property("isDisabled").toBool(); }
    // False both for an item that does not exist and for one that is hidden, so it can also be
    // asked about the buttons of other pages. Visibility in Qt Quick includes the parents: an item
    // in a hidden page counts as hidden.
    bool shown(const QString &name)
    {
        QQuickItem *item = helper->find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name) { return helper->find(name)->property("text").toString(); }
    // Any visible text item showing exactly this text.
    bool showsText(const QString &wanted)
    {
        // Walks the item tree breadth first from the window's content item. An item without a text
        // property reads as an empty string, so the wanted text must not be empty. The comparison
        // is exact: part of a longer text does not match.
        QList<QQuickItem *> queue{helper->window()->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item->isVisible() && item->property("text").toString() == wanted)
                return true;
            queue << item->childItems();
        }
        return false;
    }

    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    // Declared last and so destroyed first: the window and its engine go before the theme and
    // settings they use.
    std::unique_ptr<test::QmlTestHelper> helper;
};

} // namespace

// The same flow as the view model's first test, this time with the user's actions made through
// clicks and typing. The view model is asked for its state, its key and its signals, while the
// checks look at what the page shows.
TEST_F(SecureBootstrapScreenTest, AFreshAccountCreatesItsKeyThroughThePages)
{
    const auto asking = askPasswordForCrossSigning();
    if (!asking)
        GTEST_SKIP() << "needs the test homeserver to ask for the password";

    const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("pages"));
    auto client = signIn(QStringLiteral("device"), user);
    auto vm = open(*client);
    show(*vm);
    reach(*vm, "recoveryKeyNotExists");
    EXPECT_TRUE(shown(QStringLiteral("secureCreateButton")));
    EXPECT_TRUE(showsText(QStringLiteral("Set up a recovery key")));
    helper->saveScreenshot(QStringLiteral("secure_create"));

    ASSERT_TRUE(helper->click(QStringLiteral("secureCreateButton")));
    reach(*vm, "createRequestPassword");
    EXPECT_TRUE(shown(QStringLiteral("securePasswordField")));
    replaceText(QStringLiteral("securePasswordField"), QStringLiteral("not the password"));
    ASSERT_TRUE(helper->click(QStringLiteral("securePasswordNextButton")));
    reach(*vm, "createInvalidPasswordError");
    EXPECT_EQ(helper->find(QStringLiteral("securePasswordField"))->property("currentErrorText").toString(),
              QStringLiteral("Invalid password"));
    helper->saveScreenshot(QStringLiteral("secure_password_invalid"));

    replaceText(QStringLiteral("securePasswordField"), user.password);
    ASSERT_TRUE(helper->click(QStringLiteral("securePasswordNextButton")));
    reach(*vm, "createSuccess");
    const QString key = vm->recoveryKey();
    EXPECT_EQ(text(QStringLiteral("secureCompleteKeyField")), key);
    EXPECT_FALSE(disabled(QStringLiteral("secureSaveToStorageButton")));
    helper->saveScreenshot(QStringLiteral("secure_create_complete"));

    // Texts that break the key pattern disable saving; a lower-case key does not.
    const struct {
        const char *what;
        QString text;
        bool valid;
    } table[] = {
        {"lower case", key.toLower(), true},
        {"trailing blank", key + QLatin1Char(' '), false},
        {"double blank", QString(key).replace(4, 1, QStringLiteral("  ")), false},
        {"eleven groups", key.left(54), false},
        {"a group of five", key.left(4) + QLatin1Char('x') + key.mid(4), false},
        {"the key again", key, true},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        replaceText(QStringLiteral("secureCompleteKeyField"), row.text);
        EXPECT_EQ(disabled(QStringLiteral("secureSaveToStorageButton")), !row.valid);
    }

    QSignalSpy notices(vm.get(), &SecureBootstrapViewModel::savedNotice);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(helper->click(QStringLiteral("secureSaveToStorageButton")));
        // The signal count tells the two saves apart. The text alone could not, since the notice
        // of the first save might still be on screen during the second.
        EXPECT_TRUE(QTest::qWaitFor([&] { return notices.size() == round; }, 10000)) << "save " << round;
        settle();
        EXPECT_TRUE(showsText(QStringLiteral("Saved to local storage!")));
    }

    QSignalSpy closes(vm.get(), &SecureBootstrapViewModel::closeRequested);
    ASSERT_TRUE(helper->click(QStringLiteral("secureDoneButton")));
    reach(*vm, "createCompleteSuccess");
    EXPECT_TRUE(showsText(QStringLiteral("Done! Your key is on.")));
    helper->saveScreenshot(QStringLiteral("secure_create_done"));
    EXPECT_EQ(closes.size(), 0);
    // reach() has already used 400 ms of the 2 seconds, which is why no close was expected just
    // above. Another 2 seconds carry the clock past the end.
    m_clock.advance(2s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes.size() == 1; }, 1000));
}

TEST_F(SecureBootstrapScreenTest, TheKeyPageRefusesMalformedKeysAndReplacesALostOne)
{
    const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("keypage"));
    auto client = signIn(QStringLiteral("device"), user);
    // An ASSERT that fails inside the helper returns from the helper alone. This macro ends the
    // test in that case, since the key page would not come up for an account without a key.
    ASSERT_NO_FATAL_FAILURE(createForgottenKey(*client, user));
    auto vm = open(*client);
    show(*vm);
    reach(*vm, "recoveryKeyExists");
    EXPECT_FALSE(shown(QStringLiteral("secureCreateButton"))) << "an account with a key is never offered a new one";
    EXPECT_FALSE(shown(QStringLiteral("secureCopyKeyButton"))) << "a Copy button beside an empty key field";
    helper->saveScreenshot(QStringLiteral("secure_key_page"));
    // Well formed but not this account's key. The Unlock button looks at the shape alone and
    // accepts it, so the same text serves the table and, further down, an unlock that has to fail.
    const QString valid = QStringLiteral("abcd efgh ijkl mnop qrst uvwx yz01 2345 6789 abcd efgh ijkl");
    const struct {
        const char *what;
        QString text;
        bool valid;
    } table[] = {
        {"lower-case groups", valid, true},
        {"trailing blank", valid + QLatin1Char(' '), false},
        {"double blank", QString(valid).replace(4, 1, QStringLiteral("  ")), false},
        {"eleven groups", valid.left(54), false},
        {"a group of five", valid.left(4) + QLatin1Char('x') + valid.mid(4), false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        replaceText(QStringLiteral("secureKeyField"), row.text);
        EXPECT_EQ(disabled(QStringLiteral("secureUnlockButton")), !row.valid);
        // The Copy button depends on the field holding some text and not on its shape, so it shows
        // for the malformed rows too.
        EXPECT_TRUE(shown(QStringLiteral("secureCopyKeyButton"))) << "a typed key can be copied";
        EXPECT_EQ(helper->find(QStringLiteral("secureKeyField"))->property("currentErrorText").toString(),
                  row.valid ? QString() : QStringLiteral("Invalid key"));
    }

    // A wrong key: the error under the field, and the typed key stays.
    replaceText(QStringLiteral("secureKeyField"), valid);
    ASSERT_TRUE(helper->click(QStringLiteral("secureUnlockButton")));
    reach(*vm, "unlockError");
    EXPECT_EQ(text(QStringLiteral("secureKeyField")), valid);
    // Checks that there is an error and leaves its wording open, unlike the "Invalid key" that the
    // field shows for a malformed text.
    EXPECT_FALSE(helper->find(QStringLiteral("secureKeyField"))->property("currentErrorText").toString().isEmpty());
    helper->saveScreenshot(QStringLiteral("secure_key_error"));

    // Lost: only "Continue" on the confirmation sends recover.
    ASSERT_TRUE(helper->click(QStringLiteral("secureKeyLostButton")));
    // Opening or closing a question does not change the view model's state, so reach() would have
    // nothing to wait for. settle() gives the dialog 400 ms and a drawn frame before the next
    // click.
    settle();
    EXPECT_TRUE(shown(QStringLiteral("secureRecoverConfirmation")));
    helper->saveScreenshot(QStringLiteral("secure_recover_confirmation"));
    ASSERT_TRUE(helper->click(QStringLiteral("secureRecoverCloseButton")));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("secureRecoverConfirmation")));
    EXPECT_EQ(vm->state(), QStringLiteral("unlockError")) << "dismissing sends nothing";
    // Asked twice: the second question says what is lost, and its prominent
    // answer keeps the key.
    ASSERT_TRUE(helper->click(QStringLiteral("secureKeyLostButton")));
    settle();
    ASSERT_TRUE(helper->click(QStringLiteral("secureRecoverContinueButton")));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("secureRecoverSecondConfirmation")));
    EXPECT_TRUE(text(QStringLiteral("secureRecoverSecondText")).contains(QStringLiteral("no longer open on new devices")));
    helper->saveScreenshot(QStringLiteral("secure_recover_second_confirmation"));
    ASSERT_TRUE(helper->click(QStringLiteral("secureRecoverSecondCloseButton")));
    settle();
    EXPECT_EQ(vm->state(), QStringLiteral("unlockError")) << "keeping the key at the second question sends nothing";
    // The dialog was closed at the second question, so the path starts again from the first one.
    // This time Replace is chosen, the one answer that moves the view model on to the password
    // page.
    ASSERT_TRUE(helper->click(QStringLiteral("secureKeyLostButton")));
    settle();
    ASSERT_TRUE(helper->click(QStringLiteral("secureRecoverContinueButton")));
    settle();
    ASSERT_TRUE(helper->click(QStringLiteral("secureRecoverReplaceButton")));
    reach(*vm, "recoverRequestPassword");
    replaceText(QStringLiteral("securePasswordField"), user.password);
    ASSERT_TRUE(helper->click(QStringLiteral("securePasswordNextButton")));
    reach(*vm, "recoverSuccess");
    // Read from the field and not from the view model, so it covers what the user would copy.
    EXPECT_TRUE(isValidRecoveryKey(text(QStringLiteral("secureCompleteKeyField"))));
    helper->saveScreenshot(QStringLiteral("secure_recover_complete"));
    ASSERT_TRUE(helper->click(QStringLiteral("secureDoneButton")));
    reach(*vm, "recoverCompleteSuccess");
    EXPECT_TRUE(showsText(QStringLiteral("Your new key is all set")));
}

namespace {

// A server that guards the key upload with single sign-on: the fallback page
// is "opened" into a list, and the stage counts as done once the test says so.
class SsoRepository final : public ISecureBootstrapRepository {
public:
    SsoRepository()
    {
        // The body of a 401 in which the Matrix server lists the ways to authenticate. Single
        // sign-on is the sole flow offered, so a password cannot complete this request.
        const QJsonObject body = QJsonDocument::fromJson(
                                     R"({"session": "s", "flows": [{"stages": ["m.login.sso"]}], "params": {}})")
                                     .object();
        request.setWaiting(MatrixException(401, body));
    }
    void createBootstrap() override {}
    BootstrapStep initBootstrapState() const override { return step; }
    QCoro::Task<BootstrapStep> initExists() override { co_return BootstrapStep::OpenExistingSecretStorage; }
    QCoro::Task<> unlock(QString) override { co_return; }
    QCoro::Task<SecureBootstrapCreateRecoveryKeyResult> createRecoveryKey(bool) override
    {
        // No key yet, just the pending request: this is what sends the view model into
        // authentication. The pointer refers to a member, so it is valid as long as the repository
        // lives.
        co_return SecureBootstrapCreateRecoveryKeyResult{std::nullopt, &request};
    }
    QCoro::Task<std::optional<QString>> createRecoveryKeyPassword(QString, QPointer<UiaRequest>) override
    {
        // Without a co_return or co_await this function is not a coroutine, so the exception
        // leaves the call itself and not the returned task. To a caller that awaits the call
        // directly, both look the same.
        throw SecureBootstrapInvalidPasswordException();
    }
    QCoro::Task<std::optional<QString>> createRecoveryKeySso(QPointer<UiaRequest> answered) override
    {
        // Recorded before the check, so refused attempts are counted too.
        submitted << answered.data();
        if (!finishedInBrowser)
            throw SecureBootstrapInvalidPasswordException();
        co_return QStringLiteral("abcd efgh ijkl mnop qrst uvwx yz01 2345 6789 abcd efgh ijkl");
    }
    QCoro::Task<QPointer<UiaRequest>> recoverKeys() override { co_return &request; }
    QCoro::Task<std::optional<QString>> recoverPassword(QString, QPointer<UiaRequest>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> recoverSso(QPointer<UiaRequest>) override { co_return std::nullopt; }
    QCoro::Task<> recoverRequestSso(QPointer<UiaRequest> opened) override
    {
        browser << opened.data();
        co_return;
    }
    QCoro::Task<std::optional<QString>> recoveryKey() override { co_return std::nullopt; }
    QCoro::Task<> storeRecoveryKey(QString) override { co_return; }

    // Decides which page the view model opens on: AskNewSecretStorage leads to the create page,
    // AskWipeSecretStorage to the key page. Set it before the view model is constructed, because
    // the check starts there.
    BootstrapStep step = BootstrapStep::AskNewSecretStorage;
    UiaRequest request;
    QList<UiaRequest *> browser;
    QList<UiaRequest *> submitted;
    bool finishedInBrowser = false;
};

} // namespace

TEST_F(SecureBootstrapScreenTest, SingleSignOnOpensTheBrowserAndNextWaitsForIt)
{
    auto repository = std::make_shared<SsoRepository>();
    SecureBootstrapViewModel vm(repository, m_clock);
    // The submission below is refused with an exception on purpose. This handler takes what the
    // bloc reports as uncaught and drops it, and it is set before the first click.
    vm.bloc()->setUncaughtErrorHandler([](std::exception_ptr) {});
    show(vm);
    reach(vm, "recoveryKeyNotExists");
    ASSERT_TRUE(helper->click(QStringLiteral("secureCreateButton")));
    reach(vm, "createRequestSso");
    // No extra click was needed: asking for the key opened the fallback page, with the very
    // request the repository handed out.
    EXPECT_EQ(repository->browser, QList<UiaRequest *>{&repository->request}) << "the fallback page opened once";
    EXPECT_TRUE(shown(QStringLiteral("secureSsoText")));
    helper->saveScreenshot(QStringLiteral("secure_sso"));

    // Next before finishing in the browser: the password page says so.
    ASSERT_TRUE(helper->click(QStringLiteral("secureSsoNextButton")));
    // A refused single sign-on ends in the same state as a wrong password, so the message appears
    // under the password field although no password was typed.
    reach(vm, "createInvalidPasswordError");
    EXPECT_EQ(helper->find(QStringLiteral("securePasswordField"))->property("currentErrorText").toString(),
              QStringLiteral("Invalid password"));
    EXPECT_EQ(repository->submitted, QList<UiaRequest *>{&repository->request});
    EXPECT_EQ(repository->browser.size(), 1) << "the browser is not opened again";
}

namespace {

// Stands in for the wallet password dialog. Each call takes the next answer from the front of the
// list; an empty optional means the user closed the prompt, and so does a list that has run out.
class ScriptedPrompt final : public IWalletPasswordPrompt {
public:
    QCoro::Task<std::optional<QString>> askWalletPassword() override
    {
        ++asked;
        co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<QString>> answers;
    int asked = 0;
};

// Stands in for the server's key storage, with "wallet pw" as the right password. Reading gives
// the same empty answer for a wrong password as for no key held, so the caller cannot tell them
// apart. Storing records the key before the password is checked, so "stored" lists attempts, and
// the returned bool says whether one was accepted.
class ServerKeys final : public ISecureBootstrapRemoteStorage {
public:
    QCoro::Task<std::optional<QString>> getRecoveryKey(QString walletPassword) override
    {
        if (walletPassword != QLatin1String("wallet pw"))
            co_return std::nullopt;
        co_return held;
    }
    QCoro::Task<bool> storeRecoveryKey(QString walletPassword, QString key) override
    {
        stored << key;
        co_return walletPassword == QLatin1String("wallet pw");
    }
    std::optional<QString> held;
    QStringList stored;
};

} // namespace

TEST_F(SecureBootstrapScreenTest, ServerKeyButtonsAskForTheWalletPasswordAndTakeOnlyWellFormedKeys)
{
    const QString serverKey = QStringLiteral("EsTq GRUQ EMKe MrCe WEoE dyZM 7nv3 hHz5 HHb3 wsgA CUvr SLU2");
    auto repository = std::make_shared<SsoRepository>();
    repository->step = BootstrapStep::AskWipeSecretStorage;
    auto prompt = std::make_shared<ScriptedPrompt>();
    auto remote = std::make_shared<ServerKeys>();
    SecureBootstrapViewModel vm(repository, m_clock, remote, prompt);
    show(vm);
    reach(vm, "recoveryKeyExists");
    ASSERT_TRUE(shown(QStringLiteral("secureReceiveFromServerButton")));
    EXPECT_TRUE(disabled(QStringLiteral("secureSaveKeyToServerButton"))) << "an empty field is no key";

    // Closing the prompt is the user's own choice and brings no message. A wrong password, no key
    // and a malformed key all end in "Key not found", and the malformed text must not reach the
    // field. The row with the good key comes last because it is the one that fills the field.
    const struct {
        const char *what;
        std::optional<QString> password;
        std::optional<QString> held;
        QString field;
        bool notFound;
    } table[] = {
        {"prompt closed", std::nullopt, serverKey, QString(), false},
        {"wrong wallet password", QStringLiteral("nope"), serverKey, QString(), true},
        {"server holds no key", QStringLiteral("wallet pw"), std::nullopt, QString(), true},
        {"server holds a malformed key", QStringLiteral("wallet pw"), QStringLiteral("abcd efgh\n<b>x</b>"),
         QString(), true},
        {"server holds the key", QStringLiteral("wallet pw"), serverKey, serverKey, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        prompt->answers = {row.password};
        remote->held = row.held;
        ASSERT_TRUE(helper->click(QStringLiteral("secureReceiveFromServerButton")));
        settle();
        EXPECT_EQ(text(QStringLiteral("secureKeyField")), row.field);
        EXPECT_EQ(showsText(QStringLiteral("Key not found")), row.notFound);
        EXPECT_FALSE(disabled(QStringLiteral("secureReceiveFromServerButton"))) << "running ends";
        // Close any alert before the next row.
        show(vm);
    }
    // One prompt for each of the five rows: the password is asked for again each time and not
    // remembered.
    EXPECT_EQ(prompt->asked, 5);

    // The received key can be saved back with the wallet password.
    prompt->answers = {QStringLiteral("wallet pw"), QStringLiteral("wallet pw")};
    remote->held = serverKey;
    ASSERT_TRUE(helper->click(QStringLiteral("secureReceiveFromServerButton")));
    settle();
    ASSERT_FALSE(disabled(QStringLiteral("secureSaveKeyToServerButton")));
    ASSERT_TRUE(helper->click(QStringLiteral("secureSaveKeyToServerButton")));
    settle();
    EXPECT_EQ(remote->stored, QStringList{serverKey});
    EXPECT_TRUE(showsText(QStringLiteral("Your key successfully saved")));
    helper->saveScreenshot(QStringLiteral("secure_server_key_saved"));
}

TEST_F(SecureBootstrapScreenTest, AScreenClosedByHandBeforeTheSuccessHoldEndsHearsNothingLater)
{
    auto repository = std::make_shared<SsoRepository>();
    repository->step = BootstrapStep::AskWipeSecretStorage;
    auto vm = std::make_unique<SecureBootstrapViewModel>(repository, m_clock);
    // No window is shown in this test; reach() then just polls the state and moves the clock by
    // 400 ms.
    reach(*vm, "recoveryKeyExists");
    vm->unlock(QStringLiteral("abcd efgh ijkl mnop qrst uvwx yz01 2345 6789 abcd efgh ijkl"));
    reach(*vm, "unlockComplete");
    int closes = 0;
    QObject::connect(vm.get(), &SecureBootstrapViewModel::closeRequested, [&closes] { ++closes; });
    // 400 ms from reach() and this second make 1.4 s, so the view model is destroyed inside its
    // 2-second delay. The next 2 s take the clock to 3.4 s, past the point where the close would
    // have come. The counter is a local declared after the view model, and is read once that is
    // gone.
    m_clock.advance(1s);
    vm.reset();
    m_clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
}

namespace {

// An unlock whose restore the test moves on by hand.
class RestoringRepository final : public ISecureBootstrapRepository {
public:
    void createBootstrap() override {}
    BootstrapStep initBootstrapState() const override { return BootstrapStep::AskWipeSecretStorage; }
    QCoro::Task<BootstrapStep> initExists() override { co_return BootstrapStep::OpenExistingSecretStorage; }
    QCoro::Task<> unlock(QString) override
    {
        // The unlock itself returns at once with the restore still in its first stage; the test
        // carries it on through move(). The status is set before the listener is called, because
        // the listener gets no argument and has to read it from restoreStatus(). It must be
        // registered by now, since calling an empty std::function throws.
        status.stage = SecureBootstrapRestoreStatus::Stage::Downloading;
        changed();
        co_return;
    }
    QCoro::Task<SecureBootstrapCreateRecoveryKeyResult> createRecoveryKey(bool) override { co_return {}; }
    QCoro::Task<std::optional<QString>> createRecoveryKeyPassword(QString, QPointer<UiaRequest>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> createRecoveryKeySso(QPointer<UiaRequest>) override { co_return std::nullopt; }
    QCoro::Task<QPointer<UiaRequest>> recoverKeys() override { co_return QPointer<UiaRequest>(); }
    QCoro::Task<std::optional<QString>> recoverPassword(QString, QPointer<UiaRequest>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> recoverSso(QPointer<UiaRequest>) override { co_return std::nullopt; }
    QCoro::Task<> recoverRequestSso(QPointer<UiaRequest>) override { co_return; }
    QCoro::Task<std::optional<QString>> recoveryKey() override { co_return std::nullopt; }
    QCoro::Task<> storeRecoveryKey(QString) override { co_return; }
    SecureBootstrapRestoreStatus restoreStatus() const override { return status; }
    void setRestoreListener(std::function<void()> listener) override { changed = std::move(listener); }

    // Plays one step of the restore: stores the new status first, then tells the listener, if
    // there is one.
    void move(SecureBootstrapRestoreStatus next)
    {
        status = std::move(next);
        if (changed)
            changed();
    }

    SecureBootstrapRestoreStatus status;
    std::function<void()> changed;
};

} // namespace

TEST_F(SecureBootstrapScreenTest, AnUnlockShowsTheRestoreAndWhatStaysLocked)
{
    using Status = SecureBootstrapRestoreStatus;
    const QString key = QStringLiteral("abcd efgh ijkl mnop qrst uvwx yz01 2345 6789 abcd efgh ijkl");
    // Each row is one way for the restore to end. The middle one finishes as Done without a
    // problem of its own, yet it names a room with locked messages, and that alone must keep the
    // screen open so the user can read it.
    const struct {
        const char *what;
        QList<Status::Room> rooms;
        Status::Stage end;
        Status::Problem problem;
        QString shownText;
        bool closes;
    } table[] = {
        {"every message opened", {}, Status::Stage::Done, Status::Problem::None,
         QStringLiteral("Your old messages are unlocked."), true},
        {"a room the backup lacks",
         {Status::Room{QStringLiteral("Team chat"), Status::RoomProblem::NotInBackup}},
         Status::Stage::Done, Status::Problem::None, QStringLiteral("Some old messages stay locked"), false},
        {"a backup of another key", {}, Status::Stage::Failed, Status::Problem::OtherKey,
         QStringLiteral("The backup on the server was made with another recovery key: the messages it holds do not "
                        "open with this one."),
         false},
    };
    bool first = true;
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        // A new repository and view model for each row, so no restore status carries over from the
        // row before.
        auto repository = std::make_shared<RestoringRepository>();
        SecureBootstrapViewModel vm(repository, m_clock);
        QSignalSpy closes(&vm, &SecureBootstrapViewModel::closeRequested);
        show(vm);
        reach(vm, "recoveryKeyExists");
        replaceText(QStringLiteral("secureKeyField"), key);
        ASSERT_TRUE(helper->click(QStringLiteral("secureUnlockButton")));
        reach(vm, "unlockComplete");
        EXPECT_TRUE(showsText(QStringLiteral("Downloading the keys of your old messages...")));

        // 4200 of 10000 messages: the two counts appear in the progress text exactly as given
        // here.
        repository->move(Status{Status::Stage::Restoring, 4200, 10000, Status::Problem::None, {}});
        settle();
        EXPECT_TRUE(showsText(QStringLiteral("Unlocking old messages: 4200 of 10000")));
        EXPECT_TRUE(shown(QStringLiteral("secureRestoreBar")));
        if (first)
            helper->saveScreenshot(QStringLiteral("secure_restore_progress"));
        // More than the 2-second delay, although the state is already unlockComplete. The delay
        // must not start with the unlock but when the restore has ended.
        m_clock.advance(3s);
        QCoreApplication::processEvents();
        EXPECT_TRUE(closes.isEmpty()) << "the screen stays while the restore runs";

        repository->move(Status{row.end, 10000, 10000, row.problem, row.rooms});
        settle();
        EXPECT_TRUE(showsText(row.shownText));
        if (!row.rooms.isEmpty()) {
            EXPECT_TRUE(showsText(QStringLiteral("Team chat: the backup does not hold the keys of some messages. They "
                                                 "open here once one of your devices that reads them is online.")));
            helper->saveScreenshot(QStringLiteral("secure_restore_locked_rooms"));
        }
        // Together with the 400 ms of settle() this makes 2.4 s since the end of the restore,
        // enough for the delay to run out in the row that closes.
        m_clock.advance(2s);
        QCoreApplication::processEvents();
        EXPECT_EQ(closes.size(), row.closes ? 1 : 0)
            << "the screen closes by itself only when every old message opened";
        first = false;
        // Takes the window down while this row's view model still exists; the next row's show()
        // would do so after the view model is gone.
        helper.reset();
    }
}
