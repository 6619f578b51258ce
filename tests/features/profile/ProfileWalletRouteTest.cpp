// From the program's own start through the profile with a wallet on the
// device: "Blockchain ID" reaches the wallet home, where the seed export and
// the disconnect run; the account-security pages carry the wallet along. The wallet layer runs as the application
// starts it (a loopback network in memory), on the test homeserver with its
// loopback blockchain extension.

#include "LoopbackEverExtension.h"
#include "LoopbackNetwork.h"
#include "Navigator.h"
#include "SignedInRoute.h"
#include "VisibleItems.h"
#include "WalletLayerOnHomeserver.h"

#include <AuthManager.h>
#include <IMatrixCredentialsRepository.h>
#include <startup/BiometryService.h>
#include <DiContainer.h>
#include <KestromRepository.h>
#include <WalletLayerStart.h>
#include <current/AccountProvider.h>
#include <current/CurrentServices.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

namespace {

// Twelve words; the export page is checked against the first and the last of them.
const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');
const QString WalletPassword = QStringLiteral("wallet-pw-1");

bool visibleNow(QmlTestHelper &helper, const QString &name)
{
    // A missing item skips the loop and yields false at the end. The negated waits in the tests
    // therefore pass both when an item is hidden and when it has been destroyed.
    QQuickItem *item = helper.find(name);
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (!up->isVisible())
            return false;
    return item != nullptr;
}

void settle(QmlTestHelper &helper)
{
    // Grabbing the window forces a frame to be rendered. The condition after it can't become true,
    // so the wait is a pause of the full 400 ms that lets the page come to rest before the next
    // click.
    helper.window()->grabWindow();
    QmlTestHelper::waitFor([] { return false; }, 400ms);
}

bool chooseFromMenu(QmlTestHelper &helper, const QString &title)
{
    if (!helper.click(QStringLiteral("walletHomeMore")))
        return false;
    if (!QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("walletHomeMenu")) != nullptr; }))
        return false;
    settle(helper);
    // The menu entries share one object name, so the wanted one is picked by the title in its
    // data. If no entry has that title the result is false, which the callers assert on.
    for (QQuickItem *item : visibleItemsBelow(helper.find(QStringLiteral("walletHomeMenu")), QStringLiteral("contextMenuItem")))
        if (item->property("data_").toMap().value("title").toString() == title)
            return helper.click(item);
    return false;
}

void enterWalletPassword(QmlTestHelper &helper, const QString &password)
{
    // A failed ASSERT leaves just this function. Callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // so that the test itself stops too.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletAuthPasswordField")); }));
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("walletAuthPasswordField")));
    helper.typeText(password);
    helper.pressKey(Qt::Key_Return);
}

// The wallet layer as the application starts it, over a loopback network
// and the given biometric check.
std::function<void(InitializationRepository::Options &, Matrix &)>
walletStart(SignedInWindow &window, DiContainer &walletLocator, LoopbackNetwork &network,
            std::shared_ptr<matrix::QtHttpTransport> http, std::shared_ptr<kestrom::ILocalAuthentication> biometrics)
{
    // This runs later, when the window builds the application, not when walletStart is called. The
    // window, the locator and the network are held by reference and must still be alive then; the
    // transport and the biometric check are shared pointers copied into the function.
    return [&window, &walletLocator, &network, http, biometrics](InitializationRepository::Options &options,
                                                                  Matrix &matrix) {
        kestrom::KestromHelperOptions o;
        o.locator = &walletLocator;
        o.storageFolder = window.dir.filePath(QStringLiteral("wallet"));
        // The secure and the encrypted store live in memory, while the wallet's files go below the
        // window's own folder, so a run finds no wallet left by another.
        o.secureStorage = std::make_shared<InMemorySecureStorage>();
        o.encryptedStore = std::make_shared<kestrom::MemoryKeyValueStore>();
        o.lifecycle = std::make_shared<kestrom::ManualAppLifecycleService>();
        o.ntpClient = std::make_shared<FixedNtp>();
        o.localAuthentication = biometrics;
        // The cheapest key derivation keeps the many password checks of these tests quick.
        o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
        // These two overrides replace the connection steps by name: one uses nothing in place of a
        // list, the other supplies the loopback network.
        o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return WalletLayerOnHomeserver::useNothing(); };
        // Pointers are captured by value because this step can run after the enclosing function
        // has returned; they point at the test's own objects.
        o.stepOverrides[QStringLiteral("configureConnectionService")] = [locator = &walletLocator, net = &network] {
            return useLoopbackNetwork(locator, net, std::nullopt);
        };
        // The options are moved away here, so they have to be complete before this line.
        options.web3Start = walletLayerStart(std::move(o), matrix, http);
    };
}

// Waits for the wallet layer, then adds the device's wallet: its key under
// `password` and its account, the current one.
void addCurrentWallet(SignedInWindow &window, DiContainer &walletLocator, const QString &password)
{
    auto auth = window.container.resolve<AuthManager>();
    // Services are taken from the wallet locator after this wait, since the wallet layer that
    // fills it starts along with the application.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return auth->isEver() && auth->web3Ready(); }, 30s));
    auto hub = walletLocator.resolve<kestrom::KestromRepository>();
    // The phrase is stored under the given password, and the public key that comes back identifies
    // it in later calls.
    const walletcore::PublicKey key = await(hub->seedKeys().addSeed(QStringLiteral("Main"), password, Phrase));
    walletLocator.resolve<kestrom::CurrentKeyService>()->changeCurrentKey(key);
    // No account is added by hand: after the key becomes current, the test waits for its account
    // to appear. The list can be null before that, hence the check ahead of empty().
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto &list = hub->accountsStorage().accounts();
        return list && !list->empty();
    }, 20s));
    auto provider = window.container.resolve<kestrom::AccountProvider>();
    // The provider comes from the window's container, not the wallet locator. Making the first
    // account current here is what lets a test read currentAccount() right after this helper.
    await(provider->setCurrentActiveAccount(hub->accountsStorage().accounts()->front().address()));
}

} // namespace

// Walks one wallet through its whole stay on the device. The export runs before the disconnect
// because it needs the key that the disconnect removes.
TEST(ProfileWalletRoute, BlockchainIdLeadsAUserWithAWalletToTheHomeItsSeedExportAndDisconnect)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "the blockchain extension is only on the test homeserver";
    LoopbackEverExtension extension;
    extension.mountOn(*server);
    // The guard clears the extension even when an ASSERT returns early. Being declared after the
    // extension, it is destroyed first, so the server lets go of the extension while that still
    // exists; the window, declared later, is gone by then.
    struct Unmount {
        tesths::TestHomeserver *server;
        ~Unmount() { server->setExtension({}); }
    } unmount{server};

    SignedInWindow window;
    DiContainer walletLocator;
    LoopbackNetwork network{Clock::system()};
    auto http = std::make_shared<matrix::QtHttpTransport>();
    // The start function has to be in place before open(), which launches the application with it.
    window.configure = walletStart(window, walletLocator, network, http, std::make_shared<FakeLocalAuthentication>());
    ASSERT_TRUE(window.open(QStringLiteral("p3wallet")));
    QmlTestHelper &helper = window.helper;
    // Here the wallet has a password of its own, apart from the account's; the account-security
    // test uses the account password instead.
    ASSERT_NO_FATAL_FAILURE(addCurrentWallet(window, walletLocator, WalletPassword));
    auto hub = walletLocator.resolve<kestrom::KestromRepository>();

    // The drawer's profile entry, then "Blockchain ID".
    ASSERT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("drawerProfile")); }));
    helper.window()->grabWindow();
    ASSERT_TRUE(helper.click(QStringLiteral("drawerProfile")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("profileWallet")); }, 20s));
    settle(helper);
    // The click goes to the action area inside the row, the part that reacts to it.
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("profileWallet"), QStringLiteral("propertyActionArea"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletHome")); }, 30s));
    auto *main = helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->currentRoute()->name(), QStringLiteral("wallet_screen"));
    // Depth 2 is the home page plus the wallet. Had the wallet been pushed on top of the profile,
    // the depth would be 3.
    EXPECT_EQ(main->depth(), 2) << "the wallet took the profile's place";
    settle(helper);
    helper.saveScreenshot(QStringLiteral("profile-wallet-home"));

    // The seed export after the wallet password.
    ASSERT_TRUE(chooseFromMenu(helper, QStringLiteral("Export seed phrase")));
    ASSERT_NO_FATAL_FAILURE(enterWalletPassword(helper, WalletPassword));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletHomeExportSeed")); }, 30s));
    // The word items count from 1, so seedWord12 holds the last entry of the twelve-word phrase.
    EXPECT_EQ(text(helper, QStringLiteral("seedWord1")), Phrase.first());
    EXPECT_EQ(text(helper, QStringLiteral("seedWord12")), Phrase.last());
    // Popping the export page brings the wallet home back, whose menu the next step needs.
    ASSERT_TRUE(main->pop());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !visibleNow(helper, QStringLiteral("walletHomeExportSeed")); }));
    settle(helper);

    // The disconnect: the wallet leaves the device, the tab shows onboarding.
    ASSERT_TRUE(chooseFromMenu(helper, QStringLiteral("Disconnect")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("walletRemoveConfirm")); }));
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("walletRemoveConfirm")));
    // Null and empty both count as no account left.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto &list = hub->accountsStorage().accounts();
        return !list || list->empty();
    }, 30s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !visibleNow(helper, QStringLiteral("walletHome")); }, 20s));
}

// Account security with a wallet on the device whose key is protected by the
// account password, all from the drawer's profile entry: on Confidentiality
// the biometry row ("Touch ID", no biometrics on this desktop) asks for the
// wallet password, refuses a wrong one and stays off; the password change
// carries the key, the address binding and the seed-phrase sign-in over to
// the new password, and a step that fails is named in a warning; Delete
// Account with a wrong password keeps the wallet,
// with the right one removes it from the device once the server confirmed.
TEST(ProfileWalletRoute, AccountSecurityCarriesTheWalletAlong)
{
    auto *server = tesths::HomeserverEnv::instance().local();
    if (!server)
        GTEST_SKIP() << "the blockchain extension is only on the test homeserver";
    LoopbackEverExtension extension;
    extension.mountOn(*server);
    struct Unmount {
        tesths::TestHomeserver *server;
        ~Unmount() { server->setExtension({}); }
    } unmount{server};

    SignedInWindow window;
    DiContainer walletLocator;
    LoopbackNetwork network{Clock::system()};
    auto http = std::make_shared<matrix::QtHttpTransport>();
    // What this desktop offers: no biometrics.
    window.configure =
        walletStart(window, walletLocator, network, http, std::make_shared<kestrom::NoLocalAuthentication>());
    ASSERT_TRUE(window.open(QStringLiteral("p1security")));
    QmlTestHelper &helper = window.helper;
    // Kept aside because the password changes below need the original to show that it stops
    // opening the key.
    const QString oldPassword = window.user.password;
    ASSERT_NO_FATAL_FAILURE(addCurrentWallet(window, walletLocator, oldPassword));
    auto hub = walletLocator.resolve<kestrom::KestromRepository>();
    auto provider = window.container.resolve<kestrom::AccountProvider>();
    const QString me = window.user.userId;
    const QString address = provider->currentAccount()->address().address();
    const walletcore::PublicKey key = provider->currentAccount()->publicKey;
    // Bound by an earlier session, without a proof of this key.
    extension.bind(me, address);

    // Scrolls the profile so that an item of its body is in view.
    const auto reveal = [&](QQuickItem *item) {
        // Items outside the profile's scroll area are left alone. That lets openPage serve the
        // rows of the Confidentiality page with the same code.
        auto *scroll = helper.find(QStringLiteral("profileScroll"));
        bool inside = false;
        for (QQuickItem *up = item; up && !inside; up = up->parentItem())
            inside = up == scroll;
        if (!inside)
            return;
        auto *content = qvariant_cast<QQuickItem *>(scroll->property("contentItem"));
        // The position is taken relative to the content, so it doesn't depend on how far the page
        // is already scrolled.
        const qreal y = item->mapToItem(content, QPointF()).y();
        // The furthest scroll position, kept at zero or more because std::clamp needs its upper
        // bound not below its lower one. Content of 900 in a view of 600 gives 300; content of 400
        // gives 0.
        const qreal last = std::max<qreal>(0, scroll->property("contentHeight").toReal() - scroll->height());
        // Places the item a third of the way down where the range allows. In a view of 600, an
        // item at 450 scrolls to 250, while one at 100 gives -100 and stays at 0.
        scroll->setProperty("contentY", std::clamp<qreal>(y - scroll->height() / 3, 0, last));
        settle(helper);
    };
    const auto openPage = [&](const QString &entry, const QString &page) {
        QQuickItem *row = below(helper, entry, QStringLiteral("propertyActionArea"));
        if (!row)
            return false;
        reveal(row);
        return helper.click(row) && QmlTestHelper::waitFor([&] { return visibleNow(helper, page); });
    };
    ASSERT_TRUE(helper.click(QStringLiteral("chatMainMenu")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("drawerProfile")); }));
    helper.window()->grabWindow();
    ASSERT_TRUE(helper.click(QStringLiteral("drawerProfile")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("profileConfidentiality")); }, 20s));
    settle(helper);
    // The spy is attached before a page is opened and stays for both password changes, so its
    // count tells them apart: none after the first, one after the second. The signal is named as a
    // string and looked up at run time.
    QSignalSpy warnings(helper.find(QStringLiteral("profile")), SIGNAL(errorRaised(QString)));

    // The biometry row, "Touch ID" with no biometrics on this desktop.
    ASSERT_TRUE(openPage(QStringLiteral("profileConfidentiality"), QStringLiteral("confidentialityScreen")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("confidentialityBiometry")); }));
    settle(helper);
    EXPECT_EQ(helper.find(QStringLiteral("confidentialityBiometry"))->property("title").toString(), "Touch ID");
    helper.saveScreenshot(QStringLiteral("confidentiality-wallet"));
    auto *biometry = helper.find(QStringLiteral("confidentialityBiometrySwitch"));
    ASSERT_NE(biometry, nullptr);
    EXPECT_FALSE(biometry->property("value").toBool());
    // A wrong wallet password is refused and nothing is kept.
    ASSERT_TRUE(helper.click(biometry));
    ASSERT_NO_FATAL_FAILURE(enterWalletPassword(helper, QStringLiteral("not the key's")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("alertErrorMessage")); }, 20s));
    EXPECT_EQ(text(helper, QStringLiteral("alertErrorMessage")), "Invalid password");
    settle(helper);
    helper.saveScreenshot(QStringLiteral("confidentiality-wallet-password-refused"));
    EXPECT_FALSE(biometry->property("value").toBool());
    ASSERT_TRUE(helper.click(QStringLiteral("alertCancel")));
    // The alert has to be gone before the switch is clicked again, or the click could land on the
    // alert.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("alertErrorMessage")) == nullptr; }));
    settle(helper);
    // The right one: the biometric check fails here, so the switch stays off.
    ASSERT_TRUE(helper.click(biometry));
    ASSERT_NO_FATAL_FAILURE(enterWalletPassword(helper, oldPassword));
    auto *page = helper.find(QStringLiteral("confidentialityScreen"));
    // The switch also reads false while the check is still running. Waiting until the password
    // field is gone and the model is no longer busy makes the false below a final result.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return !visibleNow(helper, QStringLiteral("walletAuthPasswordField")) && page->property("model").value<QObject *>() &&
               !page->property("model").value<QObject *>()->property("biometryBusy").toBool();
    }, 20s));
    EXPECT_FALSE(biometry->property("value").toBool());
    // Looks past the switch into the store: no password may have been kept for the key after the
    // failed check.
    EXPECT_FALSE(await(walletLocator.resolve<kestrom::BiometryService>()->hasKeyPassword(key)));

    // The password change; the wallet follows it.
    ASSERT_TRUE(openPage(QStringLiteral("confidentialityPassword"), QStringLiteral("changePassword")));
    settle(helper);
    // A field is a wrapper around its input, so the inner input is clicked to give it the focus
    // before typing.
    const auto typeInto = [&](const QString &field, const QString &value) {
        QQuickItem *input = below(helper, field, QStringLiteral("fieldInput"));
        if (!input || !helper.click(input))
            return false;
        helper.typeText(value);
        return true;
    };
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordOld"), oldPassword));
    ASSERT_TRUE(helper.click(QStringLiteral("changePasswordOldNext")));
    // The page asks for the old password first and shows the new fields after that step has gone
    // through, which can take a while.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("changePasswordNew")); }, 15s));
    settle(helper);
    // The umlaut, the spaces and the quotes would expose a step that encodes or escapes the
    // password differently from the others.
    const QString newPassword = QStringLiteral("w\u00e4llet follows \"me\"");
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordNew"), newPassword));
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordRepeat"), newPassword));
    ASSERT_TRUE(helper.click(QStringLiteral("changePasswordNewNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("changePassword")) == nullptr; }, 30s));
    // The page can close before the binding arrives, so this waits for it. The binding made at the
    // start of the test doesn't satisfy the condition, as it lacks the key's proof.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto bound = extension.binding(me);
        return bound && bound->publicKey == key.publicKey();
    }, 20s)) << "the address was bound again with a proof of the key";
    // The key opens with the new password only.
    EXPECT_EQ(await(hub->seedKeys().exportSeed(false, key, newPassword)), Phrase);
    EXPECT_THROW(await(hub->seedKeys().exportSeed(false, key, oldPassword)), std::exception);
    // The seed phrase signs in with the new password.
    auto credentials = window.container.resolve<IMatrixCredentialsRepository>();
    // Looks the credentials up by seed phrase and homeserver, the way a sign-in with the phrase
    // finds them.
    const MatrixCredentials kept = await(credentials->getMatrixCredentials(
        Phrase, tesths::HomeserverEnv::instance().baseUrl().toString()));
    EXPECT_EQ(kept.userId, me);
    EXPECT_EQ(kept.userPassword, newPassword);
    EXPECT_EQ(warnings.size(), 0) << "every wallet step went through";
    EXPECT_EQ(extension.rejectedProofs(), 0);

    // Once more while the homeserver refuses bindings: the change stands,
    // the other steps follow, and the warning names the binding.
    extension.refuseBindings(true);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("confidentialityPassword")); }));
    settle(helper);
    ASSERT_TRUE(openPage(QStringLiteral("confidentialityPassword"), QStringLiteral("changePassword")));
    settle(helper);
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordOld"), newPassword));
    ASSERT_TRUE(helper.click(QStringLiteral("changePasswordOldNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("changePasswordNew")); }, 15s));
    settle(helper);
    const QString third = QStringLiteral("third one");
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordNew"), third));
    ASSERT_TRUE(typeInto(QStringLiteral("changePasswordRepeat"), third));
    ASSERT_TRUE(helper.click(QStringLiteral("changePasswordNewNext")));
    // The spy was empty after the first change, so the single warning belongs to this one.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return warnings.size() == 1; }, 30s));
    const QString warning = warnings.first().first().toString();
    EXPECT_TRUE(warning.contains(QStringLiteral("the wallet address binding"))) << warning.toStdString();
    // The warning names just the step that failed; the key password was changed and must not be
    // listed.
    EXPECT_FALSE(warning.contains(QStringLiteral("key password"))) << warning.toStdString();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("warningTitle")); }, 10s));
    settle(helper);
    helper.saveScreenshot(QStringLiteral("change-password-wallet-warning"));
    // A refused binding neither stops nor undoes the other steps: the key opens with the third
    // password, and the sign-in credentials hold it too.
    EXPECT_EQ(await(hub->seedKeys().exportSeed(false, key, third)), Phrase);
    EXPECT_EQ(await(credentials->getMatrixCredentials(Phrase, tesths::HomeserverEnv::instance().baseUrl().toString()))
                  .userPassword,
              third);
    ASSERT_TRUE(helper.click(QStringLiteral("alertCancel")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningTitle")) == nullptr; }));
    settle(helper);
    extension.refuseBindings(false);

    // Delete Account: a wrong password keeps everything.
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find(QStringLiteral("confidentialityScreen")),
                                                      QStringLiteral("innerBack"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("profileDeleteAccount")); }));
    settle(helper);
    QQuickItem *deleteAccount = helper.find(QStringLiteral("profileDeleteAccount"));
    ASSERT_NE(deleteAccount, nullptr);
    reveal(deleteAccount);
    ASSERT_TRUE(helper.click(deleteAccount));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("deactivateUserScreen")); }));
    settle(helper);
    // Goes through the whole prompt again for each try and reports whether it could be filled in
    // and sent. Whether the password was accepted is left to the caller.
    const auto enter = [&](const QString &typed) {
        if (!helper.click(QStringLiteral("deactivateUserButton")))
            return false;
        if (!QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("deactivateUserPassword")); }))
            return false;
        settle(helper);
        QQuickItem *input = below(helper, QStringLiteral("deactivateUserPasswordField"), QStringLiteral("fieldInput"));
        if (!input || !helper.click(input))
            return false;
        helper.typeText(typed);
        return helper.click(QStringLiteral("deactivateUserPasswordNext"));
    };
    ASSERT_TRUE(enter(QStringLiteral("not my password")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visibleNow(helper, QStringLiteral("appSnackBarText")); }, 15s));
    // The screen must have finished its work before the checks below; otherwise a removal still
    // under way could be missed.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return !helper.find(QStringLiteral("deactivateUserScreen"))->property("running").toBool();
    }));
    // Three things survive the refusal: the account on the device, the key under its current
    // password, and the binding on the server.
    EXPECT_FALSE(hub->accountsStorage().accounts()->empty());
    EXPECT_EQ(await(hub->seedKeys().exportSeed(false, key, third)), Phrase);
    EXPECT_TRUE(extension.binding(me).has_value());
    settle(helper);
    // The right one: the account goes, and with it the wallet on this device.
    ASSERT_TRUE(enter(third));
    // The home screen disappears once the user is signed out, which the wallet's removal is then
    // waited for separately.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("homeScreen")) == nullptr; }, 30s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto &list = hub->accountsStorage().accounts();
        return !list || list->empty();
    }, 20s));
    // The same call with the same password returned the phrase before the deletion, so the
    // exception shows that the key itself is gone, not just the account entry.
    EXPECT_THROW(await(hub->seedKeys().exportSeed(false, key, third)), std::exception);
}
