// The registration screens driven as a user would, over a real
// registration on the tests' homeserver: the sign-up screen's choice, the
// password page's fields, the e-mail confirmation and the account details.
// Screenshots of every page go to the test output.

#include "AuthScreenTest.h"
#include "AuthServerBLoC.h"
#include "AuthServerRepository.h"
#include "FifoWithoutWriter.h"
#include "ICheckEverRepository.h"
#include "IMediaPicker.h"
#include "OneFileGallery.h"
#include "IMediaManager.h"
#include "IUrlOpener.h"
#include "InMemorySecureStorage.h"
#include "MatrixClient.h"
#include "MediaManager.h"
#include "RecentServersManager.h"
#include "SecureBootstrapLocalStorage.h"
#include "ServiceErrorHandler.h"
#include "SignupPasswordBLoC.h"
#include "SignupPasswordRepository.h"
#include "SignupPasswordViewModel.h"
#include "SignupScreenViewModel.h"
#include "TestHomeserver.h"

#include "AnimationClock.h"
#include "AppThemeProvider.h"
#include "Await.h"
#include "Clock.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"
#include "S.h"
#include "ThemeController.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

// Both checks answer no at once and send no request, so the probe's result rests on what the test
// homeserver offers.
class NoExtension final : public ICheckEverRepository {
public:
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return false; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return false; }
};

// A gallery that hands over one small picture.
class OnePictureGallery final : public IMediaManager {
public:
    // The picture is made in memory, so no file dialog or file is needed. The buffer writes
    // straight into photo.bytes, and the size is therefore read only after the save.
    QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions) override
    {
        ++picks;
        Photo photo;
        photo.name = QStringLiteral("me.png");
        photo.mimeType = QStringLiteral("image/png");
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer(&photo.bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        photo.size = photo.bytes.size();
        co_return photo;
    }
    // The remaining calls finish at once with an empty result, as if the user had picked nothing.
    QCoro::Task<QList<Photo>> pickImages() override { co_return {}; }
    QCoro::Task<QList<AttachmentFile>> pickFiles() override { co_return {}; }
    QCoro::Task<std::optional<AttachmentFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo) override { co_return std::nullopt; }
    int picks = 0;
};

// Addresses are kept in the order they were opened and no browser starts. Answering true tells the
// caller that the link was opened.
class RecordingOpener final : public IUrlOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// The navigator starts on a plain marker page, so the depth is 1 before a test opens anything.
// Only "signup_screen" builds the sign-up route and any other name gives the marker. openHost
// pushes the password page directly, while openSignup goes through the sign-up screen, which
// receives the same page as a component. The C++ side calls these functions by name.
const char *kScreens = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Auth
Item {
    id: root
    property QtObject signupVm
    property QtObject vm
    Navigator {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        initialRoute: "onboarding"
        routeFactory: function (name, args) {
            if (name === "signup_screen")
                return signupRoute.createObject(null, { pageProperties: { routeArguments: args } })
            return marker.createObject(null, {})
        }
    }
    function openSignup(server) { navigator.pushNamed("signup_screen", { server: server }) }
    function openHost(server) {
        navigator.push(hostRoute.createObject(null, { pageProperties: { server: server, discovery: ({}) } }))
    }
    function depth() { return navigator.depth }
    function back() { navigator.maybePop() }
    Component { id: signupRoute; Route { page: Component { SignupScreen { viewModel: root.signupVm; passwordScreen: hostPage; ssoScreen: ssoPage } } } }
    Component { id: hostPage; SignupPasswordScreen { viewModel: root.vm } }
    Component { id: hostRoute; Route { page: hostPage } }
    Component { id: marker; Route { page: Component { Rectangle { objectName: "onboardingPage"; color: "white" } } } }
    Component { id: ssoPage; Rectangle { objectName: "ssoPage"; property var provider; property string title; property string description } }
}
)";

// The eight added characters are lower-case hexadecimal digits, so a name made from a lower-case
// prefix passes the user name check.
QString unique(const QString &prefix) { return prefix + QUuid::createUuid().toString(QUuid::Id128).left(8); }

// The first two tests enter through the sign-up screen, the later ones push the password page with
// openHost. The order in a test is to set up the server, then load, then open: load builds the
// view models, and opening a page starts the requests.
class SignupScreensQmlTest : public test::AuthScreenTest {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        // The server runs before its address is given to the client and placed in the server
        // records.
        ASSERT_TRUE(server.start());
        useLightTheme();
        recent = std::make_unique<RecentServersManager>(preferences);
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("signup");
        // End-to-end encryption on, so the first recovery key can be made.
        config.pickleKey = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(32, 'k'); };
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
        client->setHomeserver(server.baseUrl());
        // These policies show nothing by themselves: the terms row appears only when a flow lists
        // the terms stage, as the field test checks with the default flow.
        server.setTermsPolicies(QJsonObject{
            {"privacy_policy",
             QJsonObject{{"version", "1.0"},
                         {"en", QJsonObject{{"name", "Privacy Policy"}, {"url", "https://example.org/privacy"}}}}}});
    }

    QVariantMap serverRecord(const QString &title = QStringLiteral("Test server")) const
    {
        // The trailing slash is removed so that the record has the same form as the address later
        // compared with the recent servers.
        return QVariantMap{{"title", title}, {"url", server.baseUrl().toString(QUrl::StripTrailingSlash)}};
    }

    // Runs on each load, so a test that loads twice gets new view models over the same server,
    // client and recent list. The media member is read here, which means a test must set it before
    // load.
    void makeViewModels()
    {
        matrix::MatrixClient *current = client.get();
        // One probe repository is shared by all the objects the factory below makes, since the
        // lambda keeps the shared pointer.
        auto probeRepository = std::make_shared<AuthServerRepository>([current] { return current; }, checkEver, clock);
        signupVm = std::make_unique<SignupScreenViewModel>(
            *recent, [probeRepository] { return std::make_unique<AuthServerBLoC>(probeRepository); },
            [](const QString &) { return QString(); });
        SignupPasswordViewModel::Services services;
        QPointer<matrix::MatrixClient> registering = client.get();
        ISecureBootstrapLocalStorage *keys = &localKeys;
        // Each call builds a new repository with its own error handler, but the client and the key
        // storage belong to the fixture. The tests can therefore look for the recovery key in
        // localKeys afterwards.
        services.makeRepository = [registering, keys]() -> std::shared_ptr<ISignupPasswordRepository> {
            SignupPasswordRepository::Services steps;
            steps.client = registering;
            steps.localKeys = keys;
            steps.errorHandler = std::make_shared<ServiceErrorHandler>();
            steps.deviceDisplayName = [] { return QStringLiteral("Quelt test"); };
            return std::make_shared<SignupPasswordRepository>(std::move(steps));
        };
        // A media manager set by the test wins; otherwise the gallery with its one small picture
        // is used.
        services.media = media ? media : std::shared_ptr<IMediaManager>(gallery);
        services.urlOpener = opener;
        vm = std::make_unique<SignupPasswordViewModel>(std::move(services));
    }

    QQuickItem *load()
    {
        // The view models come first because their addresses are passed as the root item's initial
        // properties. The map's keys must match the property names in kScreens.
        makeViewModels();
        makeHelper();
        QQuickItem *root = helper->load(QString::fromUtf8(kScreens),
                                        {{"signupVm", QVariant::fromValue<QObject *>(signupVm.get())},
                                         {"vm", QVariant::fromValue<QObject *>(vm.get())}},
                                        QSize(800, 900));
        settle();
        return root;
    }

    // Returns as soon as the state has left "init", whether the start succeeded or not, so a test
    // of a refused start can use it too. Its ASSERT leaves only this method and does not stop the
    // calling test.
    void openHost(const QString &title = QStringLiteral("Test server"))
    {
        QMetaObject::invokeMethod(helper->rootObject(), "openHost", Q_ARG(QVariant, serverRecord(title)));
        ASSERT_TRUE(waitForState([](const QString &s) { return s != "init"; }));
        settle();
    }

    // Gives false after 15 seconds without the wanted state, so the caller has to assert the
    // result. The predicate sees the state anew on each poll.
    bool waitForState(const std::function<bool(const QString &)> &done)
    {
        return test::QmlTestHelper::waitFor([&] { return done(vm->state()); }, 15s);
    }

    // Clicks into a field, empties it and types the text.
    void type(const QString &field, const QString &text)
    {
        QQuickItem *found = item(field);
        ASSERT_TRUE(found) << field.toStdString();
        // Focus is set first because the keys go to the focused item. Ctrl+A and Backspace then
        // remove the old text, and an empty text stops there, which is how the tests reach
        // "Required field".
        QMetaObject::invokeMethod(found, "forceFocus");
        QCoreApplication::processEvents();
        helper->pressKey(Qt::Key_A, Qt::ControlModifier);
        helper->pressKey(Qt::Key_Backspace);
        if (!text.isEmpty())
            helper->typeText(text);
        settle();
    }
    // The user name, and the password typed twice.
    void fillPasswordPage(const QString &name, const QString &password)
    {
        // On a server without e-mail or terms stages these three fields are enough to enable the
        // continue button.
        type("signupUsername", name);
        type("signupPassword", password);
        type("signupPasswordRepeat", password);
    }
    // Moves the focus by a call and not by a key, so no character or shortcut reaches the field
    // being left.
    void tab(const QString &field)
    {
        QMetaObject::invokeMethod(item(field), "forceFocus");
        settle();
    }

    // The client is declared after the server and the transport it uses, and the view models after
    // everything they point to, so they are destroyed first.
    tesths::TestHomeserver server;
    matrix::QtHttpTransport transport;
    NoExtension checkEver;
    std::unique_ptr<RecentServersManager> recent;
    std::unique_ptr<matrix::MatrixClient> client;
    InMemorySecureStorage keyStore;
    // The user ID is asked for through a function because there is none yet when this member is
    // made: the client is created in SetUp and signs in only during a test.
    SecureBootstrapLocalStorage localKeys{[this] { return client->userId(); }, keyStore};
    std::shared_ptr<OnePictureGallery> gallery = std::make_shared<OnePictureGallery>();
    // The program's own media manager instead of the gallery, when set.
    std::shared_ptr<IMediaManager> media;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<SignupScreenViewModel> signupVm;
    std::unique_ptr<SignupPasswordViewModel> vm;
};

TEST_F(SignupScreensQmlTest, ThePasswordOnlyServerGoesStraightToThePasswordPage)
{
    ASSERT_TRUE(load());
    QMetaObject::invokeMethod(helper->rootObject(), "openSignup", Q_ARG(QVariant, serverRecord()));
    // Nothing is clicked in between: the sign-up screen probes the server, finds that only the
    // password way is open and moves on by itself.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return shown("signupPasswordPassword"); }, 15s));
    settle();
    // The marker page and the password page make 2. Had the password page been pushed on top of
    // the sign-up screen, the depth would be 3.
    QVariant depth;
    QMetaObject::invokeMethod(helper->rootObject(), "depth", Q_RETURN_ARG(QVariant, depth));
    EXPECT_EQ(depth.toInt(), 2) << "the sign-up screen was replaced";
    EXPECT_FALSE(item("signupScreen"));
    // The page says which server the account is made on.
    const QUrl base = server.baseUrl();
    // The record's title is "Test server", yet the line has to name the host and port of its
    // address.
    EXPECT_EQ(item("signupServerName")->property("text").toString(),
              QStringLiteral("Server: %1:%2").arg(base.host()).arg(base.port()));
    EXPECT_TRUE(item("signupServerName")->isVisible());
    // The server is recorded on this way too, although the user chose nothing on the sign-up
    // screen.
    ASSERT_EQ(recent->recentServers().size(), 1);
    EXPECT_EQ(recent->recentServers().front().url, server.baseUrl().toString(QUrl::StripTrailingSlash));
}

TEST_F(SignupScreensQmlTest, StagesThePasswordPageCannotAnswerLeaveSingleSignOnOrNothing)
{
    // The only flow asks for a captcha and there is no single sign-on provider yet, so the screen
    // has no way to offer.
    server.setRegistrationFlows({{"m.login.recaptcha"}});
    server.setRecaptcha("key", "ok");
    ASSERT_TRUE(load());
    QMetaObject::invokeMethod(helper->rootObject(), "openSignup", Q_ARG(QVariant, serverRecord()));
    // The view stays "process" while the server is probed, so any other value means that the probe
    // has ended.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return signupVm->view() != "process"; }, 15s));
    settle();
    EXPECT_EQ(signupVm->view(), "empty");
    EXPECT_EQ(text("processTitle"), "Sorry, we cannot register you on this server");
    helper->saveScreenshot("signup_screen_empty");

    // The flows stay as they were and only a provider is added. The second load starts a new
    // probe, which now leads to the form without a password button.
    server.setSsoProviders({{"oidc-github", "GitHub"}});
    ASSERT_TRUE(load());
    QMetaObject::invokeMethod(helper->rootObject(), "openSignup", Q_ARG(QVariant, serverRecord()));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return signupVm->view() != "process"; }, 15s));
    settle();
    EXPECT_EQ(signupVm->view(), "form");
    EXPECT_FALSE(shown("signupFormPassword"));
    EXPECT_TRUE(shown("signupFormSsoTitle"));
    EXPECT_TRUE(shown("authSsoProvider_oidc-github"));
    helper->saveScreenshot("signup_screen_sso");
    // The object name ends with the provider's id, while the title of the page that opens uses its
    // display name, "GitHub".
    ASSERT_TRUE(helper->click("authSsoProvider_oidc-github"));
    settle();
    QQuickItem *sso = item("ssoPage");
    ASSERT_TRUE(sso);
    EXPECT_EQ(sso->property("title").toString(), "Sign Up with GitHub");
    EXPECT_EQ(recent->recentServers().size(), 1) << "choosing a provider records the server";
}

TEST_F(SignupScreensQmlTest, TheFieldsCheckWhatIsTyped)
{
    ASSERT_TRUE(load());
    // The limit depends on the server name: a Matrix user ID may have 255 characters, and 255 less
    // the 20 of this title gives the 235 expected below.
    openHost(QStringLiteral("abcdefghij.klmnopqrs")); // 20 characters
    ASSERT_TRUE(shown("signupPasswordPassword"));
    EXPECT_FALSE(shown("signupEmail")) << "no e-mail stage, no field";
    EXPECT_FALSE(shown("signupTerms"));
    // The button is disabled from the start, before any field shows an error.
    EXPECT_TRUE(disabled("signupPasswordContinue"));

    struct Case {
        QString typed;
        QString message;
    };
    // The first two rows stand on both sides of the limit, 235 accepted and 236 refused. Then come
    // an upper-case letter, a space and a backslash, which are refused, and "+" and "/", which are
    // allowed. The last row empties a field that had text.
    const Case names[] = {
        {QString(235, 'a'), ""},
        {QString(236, 'a'), "Username is too long. Max length 235"},
        {"Dora", "Only a-z, 0-9, ., _, =, -, / and + allowed"},
        {"do ra", "Only a-z, 0-9, ., _, =, -, / and + allowed"},
        {"do\\ra", "Only a-z, 0-9, ., _, =, -, / and + allowed"},
        {"do+ra/x", ""},
        {"", "Required field"},
    };
    for (const Case &c : names) {
        type("signupUsername", c.typed);
        EXPECT_EQ(fieldError("signupUsername"), c.message) << c.typed.left(12).toStdString();
    }

    // A valid name is put back first, since the table ended with an empty field.
    type("signupUsername", "dora");
    helper->pressKey(Qt::Key_Return);
    settle();
    EXPECT_EQ(text("signupUsername"), "dora") << "Enter moves on, it types nothing";
    EXPECT_TRUE(item("signupPassword")->property("hasFocus").toBool());
    type("signupPassword", "one");
    // The focus leaves the first password field before the second is filled, as it would when a
    // user moves on.
    tab("signupPasswordRepeat");
    type("signupPasswordRepeat", "two");
    // The mismatch is reported under both fields, and correcting the second alone has to enable
    // the button again.
    EXPECT_EQ(fieldError("signupPasswordRepeat"), "Passwords don't match");
    EXPECT_EQ(fieldError("signupPassword"), "Passwords don't match");
    EXPECT_TRUE(disabled("signupPasswordContinue"));
    type("signupPasswordRepeat", "one");
    EXPECT_EQ(fieldError("signupPasswordRepeat"), "");
    EXPECT_FALSE(disabled("signupPasswordContinue"));
    helper->saveScreenshot("signup_password_page");
}

TEST_F(SignupScreensQmlTest, ATakenNameShowsUnderItsFieldUntilTheChecksChange)
{
    // The name exists before the page asks, so the refusal comes from the server and not from the
    // field's own checks.
    ASSERT_TRUE(server.createUser("taken", "pw"));
    ASSERT_TRUE(load());
    openHost();
    fillPasswordPage("taken", "pw-1");
    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "passwordError"; }));
    settle();
    EXPECT_EQ(fieldError("signupUsername"), "That username is taken. Try another.");
    // The alert item may be missing or merely hidden, and both count as no alert.
    EXPECT_FALSE(item("alertBottom") && item("alertBottom")->isVisible()) << "a taken name raises no alert";
    helper->saveScreenshot("signup_password_taken");

    QMetaObject::invokeMethod(item("signupUsername"), "forceFocus");
    // End puts the cursor behind the last letter, so the field becomes "takenx". That text passes
    // the same local checks as "taken", and the server's message therefore stays.
    helper->pressKey(Qt::Key_End);
    helper->typeText("x");
    settle();
    EXPECT_EQ(fieldError("signupUsername"), "That username is taken. Try another.") << "still the same checks";
    // Emptying the field changes the result of the local checks, and their message takes the place
    // of the server's.
    type("signupUsername", "");
    EXPECT_EQ(fieldError("signupUsername"), "Required field");

    // The server's own words are shown as they are, never as markup.
    const QString markup = QStringLiteral("<b>No</b><img src=\"http://127.0.0.1:9/x.png\">");
    // The prepared failure answers the next availability request, so it has to be set before the
    // click. Its error text holds tags and an image address to show how the page treats them.
    server.failNext("GET", "/register/available", 400, {{"errcode", "M_EXCLUSIVE"}, {"error", markup}});
    type("signupUsername", "someone");
    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "passwordError"; }));
    settle();
    EXPECT_EQ(fieldError("signupUsername"), markup);
    QQuickItem *line = test::QmlTestHelper::findBelow(item("signupUsername"), "fieldError");
    ASSERT_TRUE(line);
    // A Qt Quick text item left to detect the format itself could take this message for rich text,
    // so the item must ask for plain text.
    EXPECT_EQ(line->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(SignupScreensQmlTest, EmailAndTermsThenTheLinkThenTheAccountDetails)
{
    // Both stages belong to one flow, so the page asks for the address and the terms together and
    // both have to be completed.
    server.setRegistrationFlows({{"m.login.terms", "m.login.email.identity"}});
    ASSERT_TRUE(load());
    openHost();
    ASSERT_TRUE(shown("signupEmail"));
    ASSERT_TRUE(shown("signupTerms"));
    EXPECT_EQ(text("signupTermsName"), "Privacy Policy");
    const QString name = unique("reg");
    const QString email = name + "@mail.example.org";
    fillPasswordPage(name, "pass-word-9");
    // The address with upper-case letters is reported as badly formed, while the lower-case one
    // typed next is accepted.
    type("signupEmail", "Dora@Example.org");
    EXPECT_EQ(fieldError("signupEmail"), "Invalid email format");
    type("signupEmail", email);
    EXPECT_EQ(fieldError("signupEmail"), "");
    EXPECT_TRUE(disabled("signupPasswordContinue")) << "the terms are not ticked yet";
    // A click on the policy's name opens its link and nothing more; the terms are accepted only by
    // the checkbox clicked next.
    ASSERT_TRUE(helper->click("signupTermsName"));
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl("https://example.org/privacy")});
    ASSERT_TRUE(helper->click("signupTermsCheckbox"));
    settle();
    EXPECT_FALSE(disabled("signupPasswordContinue"));
    helper->saveScreenshot("signup_password_email_terms");

    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "confirmEmail"; })) << vm->state().toStdString();
    settle();
    EXPECT_EQ(text("signupEmailConfirmDescription"),
              "We just sent an email to " + email + ".\nPlease click on the link it contains to continue the account creation.");
    EXPECT_FALSE(shown("signupEmailNotConfirmed"));

    // The link has not been followed yet, so the server still refuses the stage. The page stays
    // open with its note, and the user can try again.
    ASSERT_TRUE(helper->click("signupEmailConfirmNext"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "confirmEmailError"; }));
    settle();
    EXPECT_TRUE(shown("signupEmailNotConfirmed"));
    EXPECT_EQ(text("signupEmailNotConfirmed"), "Email not confirmed");
    helper->saveScreenshot("signup_email_not_confirmed");

    // Back returns to the password page with everything filled in.
    QMetaObject::invokeMethod(helper->rootObject(), "back");
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "password"; }));
    settle();
    EXPECT_EQ(text("signupUsername"), name);
    EXPECT_EQ(text("signupEmail"), email);
    EXPECT_EQ(item("signupTerms")->property("checked").toBool(), true);
    EXPECT_FALSE(disabled("signupPasswordContinue"));
    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "confirmEmail"; }));
    settle();

    // Takes the place of the user following the link in the message, after which the same button
    // leads on.
    ASSERT_TRUE(server.validateEmail(email));
    ASSERT_TRUE(helper->click("signupEmailConfirmNext"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "accountDetails"; })) << vm->state().toStdString();
    settle();
    EXPECT_EQ(text("signupDisplayName"), name) << "the name starts as the user name";
    // Skipping is offered only after the details have failed, as the test of the failed avatar
    // shows.
    EXPECT_FALSE(shown("signupAccountDetailsSkip"));
    helper->saveScreenshot("signup_account_details");

    // A picture from the gallery goes through the crop editor.
    ASSERT_TRUE(helper->click("signupPhotoPicker"));
    // The button can be on the page before it can be used, so the wait asks for both; a click on a
    // disabled button would do nothing.
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [this] { return shown("avatarEditorDone") && helper->find("avatarEditorDone")->isEnabled(); }, 5s));
    settle();
    ASSERT_TRUE(helper->click("avatarEditorDone"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return shown("signupPhoto"); }, 5s));
    settle();
    helper->saveScreenshot("signup_account_details_photo");

    type("signupDisplayName", "Dora K");
    ASSERT_TRUE(helper->click("signupAccountDetailsNext"));
    // The recovery key is made after the details have been sent, so its arrival is the sign that
    // the profile can be read from the server.
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [this] { return test::await(localKeys.recoveryKey()).has_value(); }, 20s))
        << "the first recovery key is kept";
    const matrix::Profile profile = test::await(client->getProfile(client->userId(), 0ms));
    EXPECT_EQ(profile.displayName, "Dora K");
    // An mxc address is what a Matrix server gives for uploaded content, so the cropped picture
    // was really sent.
    EXPECT_TRUE(profile.avatarUrl.startsWith("mxc://"));
}

// Through the program's own media manager, a picture the crop editor cannot
// open is refused in words and the page keeps no picture: one over the size
// limit and one whose few bytes describe more pixels than fit in memory, both
// before any pixel is unpacked; a file that is no picture; a named pipe nobody
// writes to, never read, so the window goes on. A picture that opens is still
// cropped and becomes the new account's avatar.
TEST_F(SignupScreensQmlTest, APictureTooLargeOrUnreadableIsRefusedInWords)
{
    QTemporaryDir files;
    auto dialog = std::make_shared<quelt::test::OneFileGallery>();
    // This has to come before load, which hands the media manager to the view model. The dialog is
    // still the test's own, so each case chooses a file just by setting its path.
    media = std::make_shared<MediaManager>(dialog, files.filePath(QStringLiteral("photos")));
    ASSERT_TRUE(load());
    openHost();
    fillPasswordPage(unique("pic"), "pw-4");
    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "accountDetails"; })) << vm->state().toStdString();
    settle();
    // The pipe carries the name used by the last case and lies in the same directory, so that case
    // finds it without writing a file.
    test::FifoWithoutWriter pipe(files.filePath(QStringLiteral("pipe.png")));
    ASSERT_TRUE(pipe.made());

    struct Case {
        const char *what;
        QString name;
        QByteArray content;
        qint64 length; // grown (sparse) to this length when above zero; below zero: the pipe
        QString words;
    };
    // The big file has 4 bytes of content and is grown to 67,108,864, well over 10 MB. The wide
    // one is a 19-byte header and 64 bytes of data, yet it announces 30000 by 30000, or 900
    // million pixels, so the file size alone cannot show the problem.
    const std::vector<Case> cases{
        {"over the size limit", "big.png", QByteArray("\x89PNG"), 64ll * 1024 * 1024,
         "Please upload one smaller than 10 MB"},
        {"more pixels than fit in memory", "wide.pgm", QByteArray("P5\n30000 30000\n255\n") + QByteArray(64, '\x7f'),
         0, "This picture has too many pixels to open. Please choose a smaller one."},
        {"no picture", "notes.png", QByteArray("just some notes"), 0, "Something went wrong. Please try again."},
        {"a named pipe", "pipe.png", QByteArray(), -1, "Something went wrong. Please try again."},
    };
    // Gives an empty text while there is no editor, so the wait below covers both the editor's
    // opening and the arrival of its message.
    const auto editorText = [this] {
        QQuickItem *editor = item("avatarEditor");
        return editor ? editor->property("errorText").toString() : QString();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialog->path = files.filePath(c.name);
        // The pipe's length is -1 and nothing is written for it, since opening a pipe for writing
        // would wait for a reader.
        if (c.length >= 0) {
            ASSERT_TRUE(quelt::test::writePickedFile(dialog->path, c.content, c.length));
        }
        // The words come while the window goes on: a picker reading the
        // pipe on the window's thread would hold it until the pipe's end.
        QElapsedTimer taken;
        // The clock starts before the click because the limit given to waitFor does not cover time
        // spent inside the click itself.
        taken.start();
        ASSERT_TRUE(helper->click("signupPhotoPicker"));
        ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return !editorText().isEmpty(); }, 10s));
        EXPECT_LT(taken.elapsed(), 10'000) << "the window waited on the pipe";
        EXPECT_EQ(editorText(), c.words);
        settle();
        EXPECT_TRUE(disabled("avatarEditorDone") || !item("avatarEditorDone")->isEnabled());
        // Escape closes the alert over the editor, then the editor.
        for (const char *alert : {"warningAlert", "alertError"}) {
            // Which of the two alerts appears can differ between the cases, so both names are
            // tried and one that is not shown is passed over.
            if (shown(alert)) {
                helper->pressKey(Qt::Key_Escape);
                // The page's animations run on the test's clock.
                ASSERT_TRUE(test::QmlTestHelper::waitFor([&] {
                    settle();
                    return !shown(alert);
                }, 5s));
            }
        }
        helper->pressKey(Qt::Key_Escape);
        // The next case clicks the picker on the page below, so the editor must be gone and not
        // just closing.
        ASSERT_TRUE(test::QmlTestHelper::waitFor([this] {
            settle();
            return item("avatarEditor") == nullptr;
        }, 5s));
        EXPECT_FALSE(shown("signupPhoto"));
    }
    // Four cases make four requests to the dialog: a refused picture does not open it again by
    // itself.
    EXPECT_EQ(dialog->asked, int(cases.size()));

    // A picture wider than the editor unpacks goes through it and is sent.
    dialog->path = files.filePath(QStringLiteral("wide.png"));
    {
        // The picture has 6000 by 300 pixels, 1.8 million in all, and one colour, so its PNG file
        // stays small. Only its width is unusual, which separates it from the refused cases. The
        // block frees the image before the page opens the file.
        QImage picture(6000, 300, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 200));
        ASSERT_TRUE(picture.save(dialog->path));
    }
    ASSERT_TRUE(helper->click("signupPhotoPicker"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [this] { return shown("avatarEditorDone") && helper->find("avatarEditorDone")->isEnabled(); }, 10s));
    settle();
    ASSERT_TRUE(helper->click("avatarEditorDone"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return shown("signupPhoto"); }, 10s));
    ASSERT_TRUE(helper->click("signupAccountDetailsNext"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [this] { return test::await(localKeys.recoveryKey()).has_value(); }, 20s));
    const matrix::Profile profile = test::await(client->getProfile(client->userId(), 0ms));
    EXPECT_TRUE(profile.avatarUrl.startsWith("mxc://"));
}

TEST_F(SignupScreensQmlTest, TheTermsRowStaysWithoutParametersAndOnlyWebLinksOpen)
{
    server.setRegistrationFlows({{"m.login.terms"}});
    // Replaces the policies from SetUp with one whose link is no web address. The name is still
    // shown, but without an underline, and a click on it opens nothing.
    server.setTermsPolicies(QJsonObject{
        {"privacy_policy", QJsonObject{{"en", QJsonObject{{"name", "Rules"}, {"url", "javascript:alert(1)"}}}}}});
    ASSERT_TRUE(load());
    openHost();
    ASSERT_TRUE(shown("signupTerms"));
    EXPECT_EQ(text("signupTermsName"), "Rules");
    EXPECT_FALSE(item("signupTermsName")->property("font").value<QFont>().underline());
    ASSERT_TRUE(helper->click("signupTermsName"));
    EXPECT_TRUE(opener->opened.isEmpty());

    // With no policies at all, the stage is still part of the flow and must be accepted, so the
    // row takes a general name. The new load makes the page ask the server again.
    server.setTermsPolicies(QJsonObject{});
    ASSERT_TRUE(load());
    openHost();
    ASSERT_TRUE(shown("signupTerms")) << "the stage is listed: the row is there to accept it";
    EXPECT_EQ(text("signupTermsName"), "Terms and Conditions");
    // Completing the registration shows that the stage is really answered and that the row is more
    // than a display.
    fillPasswordPage(unique("terms"), "pw");
    ASSERT_TRUE(helper->click("signupTermsCheckbox"));
    settle();
    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "accountDetails"; })) << vm->state().toStdString();
}

TEST_F(SignupScreensQmlTest, AFailedAvatarOffersSkipWhichSignsIn)
{
    ASSERT_TRUE(load());
    openHost();
    fillPasswordPage(unique("skip"), "pw-2");
    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "accountDetails"; }));
    settle();
    ASSERT_TRUE(helper->click("signupPhotoPicker"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [this] { return shown("avatarEditorDone") && helper->find("avatarEditorDone")->isEnabled(); }, 5s));
    settle();
    ASSERT_TRUE(helper->click("avatarEditorDone"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return shown("signupPhoto"); }, 5s));
    // Set after the registration and before the details are sent, so that it hits the avatar. The
    // "$" ties the pattern to the end of the path.
    server.failNext("POST", "/media/v3/upload$", 500, {{"errcode", "M_UNKNOWN"}, {"error", "disk full"}});
    ASSERT_TRUE(helper->click("signupAccountDetailsNext"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "accountDetailsError"; }));
    settle();
    // The page shows the name of the exception here, not the server's "disk full".
    EXPECT_EQ(text("signupAccountDetailsError"), "SignupPasswordAccountDetailsAvatarException");
    EXPECT_TRUE(shown("signupAccountDetailsSkip"));
    helper->saveScreenshot("signup_account_details_error");
    // Skipping goes on without the picture, which is why the profile read below has no avatar
    // although the recovery key has been made.
    ASSERT_TRUE(helper->click("signupAccountDetailsSkip"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [this] { return test::await(localKeys.recoveryKey()).has_value(); }, 20s));
    const matrix::Profile profile = test::await(client->getProfile(client->userId(), 0ms));
    EXPECT_TRUE(profile.avatarUrl.isEmpty());
}

TEST_F(SignupScreensQmlTest, BackOnTheAccountDetailsSkipsThemWithoutLeaving)
{
    ASSERT_TRUE(load());
    openHost();
    fillPasswordPage(unique("back"), "pw-3");
    ASSERT_TRUE(helper->click("signupPasswordContinue"));
    ASSERT_TRUE(waitForState([](const QString &s) { return s == "accountDetails"; }));
    settle();
    // The account already exists at this point, so back does not return to the password page; it
    // does the same as skipping the details.
    QMetaObject::invokeMethod(helper->rootObject(), "back");
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [this] { return test::await(localKeys.recoveryKey()).has_value(); }, 20s))
        << "skipping still makes the first recovery key";
    settle();
    EXPECT_TRUE(shown("signupAccountDetailsScreen")) << "the page stays until the signed-in scope replaces it";
    QVariant depth;
    QMetaObject::invokeMethod(helper->rootObject(), "depth", Q_RETURN_ARG(QVariant, depth));
    // The marker and the host's route are both still there, so back has removed no page.
    EXPECT_EQ(depth.toInt(), 2);
}

TEST_F(SignupScreensQmlTest, ARefusedStartShowsTheFailurePage)
{
    // Synapse answers so when registration is switched off.
    server.failNext("POST", "/register$", 403, {{"errcode", "M_FORBIDDEN"}, {"error", "Registration has been disabled"}});
    ASSERT_TRUE(load());
    openHost();
    // openHost has already waited for the state to leave "init", so the result can be compared
    // without another wait.
    EXPECT_EQ(vm->state(), "initError");
    EXPECT_TRUE(shown("signupPasswordError"));
    // The lookup starts at the error page because "processTitle" is also the name of the title on
    // the sign-up screen.
    QQuickItem *title = test::QmlTestHelper::findBelow(item("signupPasswordError"), "processTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "That didn't work");
    EXPECT_FALSE(shown("signupPasswordPassword"));
    helper->saveScreenshot("signup_password_init_error");
}

// The host's alerts: only the errors no page shows itself raise one.
class ScriptedSignup final : public ISignupPasswordRepository {
public:
    // Empty means success. It is read when a step runs, so a test can let the registration pass
    // and then set the failure for the next step.
    std::exception_ptr failure;
    QCoro::Task<std::optional<SignupAuthData>> authenticationFlows() override
    {
        // This is the shape of a Matrix server's first answer to a registration without auth data:
        // status 401 with a session and the flows. The dummy stage needs nothing from the user.
        co_return SignupAuthData(401, QJsonObject{{"session", "S"}, {"flows", QJsonArray{QJsonObject{{"stages", QJsonArray{"m.login.dummy"}}}}}});
    }
    QCoro::Task<QString> registration(SignupAuthData, std::optional<matrix::DiscoveryInformation>, std::optional<QString>,
                                      QString, std::optional<bool>, QString) override
    {
        return fail();
    }
    QCoro::Task<QString> checkEmailConfirmed(SignupAuthData, SignupPasswordEmailCredentials, QString, QString) override
    {
        return fail();
    }
    QCoro::Task<QString> submitRecaptcha(SignupAuthData, QString, std::optional<matrix::DiscoveryInformation>,
                                         std::optional<QString>, QString, std::optional<bool>, QString) override
    {
        return fail();
    }
    QCoro::Task<QString> submitEmail(QString, QString, QString, QString, QString, std::optional<QString>) override
    {
        return fail();
    }
    QCoro::Task<QString> submitTerms(QString, QString, QString) override { return fail(); }
    QCoro::Task<> setAccountDetails(std::optional<QString>, std::optional<Photo>) override
    {
        // Awaiting the helper passes its exception on to the caller and drops the user ID, since
        // this step returns nothing.
        co_await fail();
    }
    // The last two steps always succeed, so an error on the details page can only come from
    // setAccountDetails.
    QCoro::Task<> createRecoveryKey(QString) override { co_return; }
    QCoro::Task<> completeRegistration() override { co_return; }

private:
    // As a coroutine it does not throw at the call: the exception is kept in the task and comes
    // out where the task is awaited. Without a failure it answers with a fixed user ID.
    QCoro::Task<QString> fail()
    {
        if (failure)
            std::rethrow_exception(failure);
        co_return QStringLiteral("@x:example.org");
    }
};

TEST(SignupPasswordAlerts, OnlyErrorsNoPageShowsRaiseAnAlert)
{
    const SignupPasswordEmailCredentials creds{"d@example.org", "sid", "secret"};
    const SignupAuthData auth(401, QJsonObject{{"session", "S"}});
    struct Case {
        const char *what;
        std::function<void(SignupPasswordViewModel &)> reach; // brings the model to the page
        std::function<void(SignupPasswordViewModel &)> act;
        std::exception_ptr failure;
        QString alert; // "" none, "common", or the text
    };
    // Each case already starts on the password page, so nothing needs to be done to reach it.
    auto toPassword = [](SignupPasswordViewModel &) {};
    auto submit = [](SignupPasswordViewModel &vm) { vm.submitPassword("dora", "pw", QVariant(), QVariant()); };
    // The same call as submit, but made while no failure is set, so it succeeds and brings the
    // model to the account details.
    auto toDetails = [](SignupPasswordViewModel &vm) { vm.submitPassword("dora", "pw", QVariant(), QVariant()); };
    auto details = [](SignupPasswordViewModel &vm) { vm.submitAccountDetails("Dora", QVariant()); };
    const std::exception_ptr general = std::make_exception_ptr(std::runtime_error("socket closed"));
    // Errors that a page shows beside its own fields raise no alert. The same "socket closed"
    // error gives "common" when it is wrapped in SignupPasswordException during registration, and
    // its own text when it comes bare from the details step.
    const Case cases[] = {
        {"a taken name", toPassword, submit, std::make_exception_ptr(SignupPasswordUsernameTakenException()), ""},
        {"an address in use", toPassword, submit, std::make_exception_ptr(SignupPasswordEmailAlreadyIsUsed("in use")), ""},
        {"unaccepted terms", toPassword, submit, std::make_exception_ptr(SignupPasswordTermsException(auth)), ""},
        {"a general failure", toPassword, submit, std::make_exception_ptr(SignupPasswordException(general)), "common"},
        {"a failed avatar", toDetails, details,
         std::make_exception_ptr(SignupPasswordAccountDetailsAvatarException(general)), ""},
        {"a failed name", toDetails, details,
         std::make_exception_ptr(SignupPasswordAccountDetailsDisplayNameException(general)), ""},
        {"another failure of the details", toDetails, details, general, "socket closed"},
    };
    for (const Case &c : cases) {
        // A new repository for each case starts without a failure, so the previous case cannot
        // disturb the way to the page.
        auto repository = std::make_shared<ScriptedSignup>();
        SignupPasswordViewModel::Services services;
        services.makeRepository = [repository] { return repository; };
        SignupPasswordViewModel vm(services);
        QStringList alerts;
        // A common alert is recorded by its kind and the others by their text, the same form as
        // the table's last column. The connection is made before open so that no alert is missed.
        QObject::connect(&vm, &SignupPasswordViewModel::alert,
                         [&alerts](const QString &kind, const QString &text) { alerts << (kind == "common" ? kind : text); });
        // The address is only a value in the record; the scripted repository answers without a
        // request to it.
        vm.open(QVariantMap{{"title", "T"}, {"url", "http://127.0.0.1:9"}}, {});
        ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm.state() == "password"; })) << c.what;
        c.reach(vm);
        // Lets the work started by reach finish first. The failure set on the next line would
        // otherwise strike the registration and not the details step.
        QCoreApplication::processEvents();
        repository->failure = c.failure;
        c.act(vm);
        // Both "passwordError" and "accountDetailsError" end this way, so one wait serves all the
        // cases.
        ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm.state().endsWith("Error"); })) << c.what;
        // Comparing the whole list also catches an alert raised twice or an extra one beside the
        // expected text.
        EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert}) << c.what;
    }
}

} // namespace
