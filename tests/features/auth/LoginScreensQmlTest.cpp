// The sign-in screens driven as a user would: the method choice over a
// real probe of the test homeserver, and the password form over a
// scripted sign-in.

#include "AuthScreenTest.h"
#include "AuthServerBLoC.h"
#include "AuthServerRepository.h"
#include "ICheckEverRepository.h"
#include "ILoginPasswordRepository.h"
#include "LoginPasswordViewModel.h"
#include "LoginScreenViewModel.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "RecentServersManager.h"
#include "ServerChoice.h"
#include "TestHomeserver.h"

#include "AnimationClock.h"
#include "AppThemeProvider.h"
#include "Clock.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"
#include "S.h"
#include "ThemeController.h"

#include <QJsonDocument>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace quelt;
using namespace std::chrono_literals;
using matrix::MatrixException;

namespace {

// Keyboard walk: the named stop holding the focus (the focused item or its
// nearest named ancestor among `stops`), and whether it shows that it has it.
QString focusStop(QQuickWindow *window, const QStringList &stops)
{
    // The focus often sits on an unnamed inner item, such as the input inside a field, so the walk
    // goes up the visual parents until a listed name turns up. With no focus at all the loop does
    // not run and the answer is "(none)".
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem())
        if (stops.contains(item->objectName()))
            return item->objectName();
    return QStringLiteral("(none)");
}

// Tries three signs of focus in turn: a caret, an ink highlight, a focus ring. The first of the
// two named items that exists decides alone, so a highlight without its border means no focus even
// if a ring is there too. The item must not be null.
bool showsFocus(QQuickItem *focused)
{
    // An item without this property yields an invalid variant, which reads as false, so buttons
    // fall through to the next checks.
    if (focused->property("cursorVisible").toBool())
        return true; // a text field's caret
    // `border.width` is a grouped property, which QObject::property() cannot reach by its dotted
    // name; QQmlProperty can.
    if (QQuickItem *ink = test::QmlTestHelper::findBelow(focused, QStringLiteral("inkHighlight")))
        return QQmlProperty::read(ink, QStringLiteral("border.width")).toInt() == 2;
    if (QQuickItem *ring = test::QmlTestHelper::findBelow(focused, QStringLiteral("focusRing")))
        return ring->isVisible();
    return false;
}

// Returns one entry per key press, so the expected walk can be written as a list of stops. The
// focus is read only after `settle`, since the highlight may still be changing right after the
// key. A stop that does not show its focus gets "(no ring)" added and thereby breaks the
// comparison.
QStringList walkWithTab(test::QmlTestHelper &helper, const QStringList &stops, int steps,
                        const std::function<void()> &settle)
{
    QStringList walked;
    for (int i = 0; i < steps; ++i) {
        helper.pressKey(Qt::Key_Tab);
        settle();
        QQuickItem *focused = helper.window()->activeFocusItem();
        walked << focusStop(helper.window(), stops);

        // The null check comes first because showsFocus() dereferences the item.
        if (!focused || !showsFocus(focused))
            walked.last() += QStringLiteral("(no ring)");
    }
    return walked;
}


// Gives one answer to both questions, whatever server is asked about. The answer is read when the
// question is asked, so a test sets it before openLogin().
class FixedCheckEver final : public ICheckEverRepository {
public:
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return answer; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return answer; }
    bool answer = false;
};

// The route table of the signed-out navigator, with the login screen and
// marker pages for where it leads.
const char *kNavigator = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Auth
Item {
    id: root
    property QtObject vm
    property var pushed: []
    Navigator {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        initialRoute: "onboarding"
        routeFactory: function (name, args) {
            root.pushed = root.pushed.concat([{ name: name, server: args ? args.server : null }])
            if (name === "login")
                return login.createObject(null, { pageProperties: { routeArguments: args } })
            return marker.createObject(null, { pageProperties: { objectName: "page_" + name } })
        }
    }
    function open(server) { navigator.pushNamed("login", { server: server }) }
    function depth() { return navigator.depth }
    function back() { navigator.pop() }
    Component { id: login; Route { page: Component { LoginScreen { viewModel: root.vm; ssoScreen: ssoPage } } } }
    Component { id: marker; Route { page: Component { Rectangle { color: "white" } } } }
    Component { id: ssoPage; Rectangle { objectName: "ssoPage"; property var provider; property string title; property string description } }
}
)";

class LoginScreenQmlTest : public test::AuthScreenTest {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        ASSERT_TRUE(server.start());
        useLightTheme();
        // Uses the settings object that useLightTheme() creates, so that call has to come first.
        recent = std::make_unique<RecentServersManager>(preferences);
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("login");
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
        // The repository asks for the client through a raw pointer. That holds because `client` is
        // declared before `repository` and so outlives it.
        auto *current = client.get();
        repository = std::make_shared<AuthServerRepository>([current] { return current; }, checkEver, clock);
    }

    // Builds the view model before the helper, since the QML root is handed a plain pointer to it.
    // The root starts on the onboarding marker page; nothing is probed until openLogin() is
    // called.
    QQuickItem *load()
    {
        auto probeRepository = repository;
        vm = std::make_unique<LoginScreenViewModel>(
            *recent, [probeRepository] { return std::make_unique<AuthServerBLoC>(probeRepository); },
            [](const QString &mxc) { return QStringLiteral("http://media.invalid/") + mxc.mid(6); });
        makeHelper();
        QQuickItem *root = helper->load(QString::fromUtf8(kNavigator),
                                        {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(vm.get())}},
                                        QSize(800, 800));
        settle();
        return root;
    }

    // Passes the server as the map its JSON form gives, the shape the route arguments have in QML.
    // The probe uses real requests, so the end is awaited in real time: either the view is no
    // longer "process", or the screen has already moved on by itself.
    void openLogin()
    {
        ServerModel model;
        model.title = QStringLiteral("Test server");
        model.url = server.baseUrl().toString(QUrl::StripTrailingSlash);
        QMetaObject::invokeMethod(helper->rootObject(), "open", Q_ARG(QVariant, model.toJson().toVariantMap()));
        ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return vm->view() != QStringLiteral("process") || left(); }));
        settle();
    }

    // The factory notes each route it builds: "onboarding" is the first entry and "login" the
    // second, so a third means the login screen led somewhere. The list only grows; going back
    // does not make this false again.
    bool left() const
    {
        const QVariantList pushed = helper->rootObject()->property("pushed").toList();
        return pushed.size() > 2;
    }
    // Relies on load() having run, as the initial route is then already in the list; last() must
    // not be called on an empty one.
    QVariantMap lastPushed() const { return helper->rootObject()->property("pushed").toList().last().toMap(); }
    // An untyped QML function returns a QVariant, so the return argument has to be one as well.
    int depth() const
    {
        QVariant value;
        QMetaObject::invokeMethod(helper->rootObject(), "depth", Q_RETURN_ARG(QVariant, value));
        return value.toInt();
    }

    // Gives an empty string when the button or its icon is missing, and also when the item around
    // the icon is hidden, which is how a provider without a picture shows up here.
    QString iconOf(const QString &provider)
    {
        QQuickItem *button = item(QStringLiteral("authSsoProvider_") + provider);
        QQuickItem *icon = button ? test::QmlTestHelper::findBelow(button, QStringLiteral("authSsoProviderIcon")) : nullptr;
        return icon && icon->parentItem()->isVisible() ? icon->property("source").toString() : QString();
    }
    // Without the trailing slash, the same form in which openLogin() passes the address, so the
    // two can be compared as strings.
    QString url() const { return server.baseUrl().toString(QUrl::StripTrailingSlash); }
    QStringList recentUrls() const
    {
        QStringList urls;
        for (const ServerModel &model : recent->recentServers())
            urls << model.url;
        return urls;
    }

    // Members are destroyed from the bottom up: the view model goes before the repository, that
    // before the client, and the client before its transport and the server. TearDown() has
    // removed the views by then. Keep this order when adding members.
    tesths::TestHomeserver server;
    matrix::QtHttpTransport transport;
    FixedCheckEver checkEver;
    std::unique_ptr<RecentServersManager> recent;
    std::unique_ptr<matrix::MatrixClient> client;
    std::shared_ptr<AuthServerRepository> repository;
    std::unique_ptr<LoginScreenViewModel> vm;
};

// Nothing is scripted here: no providers are set and the extension check says no, which leaves the
// password as the one way in.
TEST_F(LoginScreenQmlTest, APasswordOnlyServerReplacesTheLoginScreenWithThePasswordScreen)
{
    ASSERT_TRUE(load());
    openLogin();
    // openLogin() may return as soon as the view changes, so leaving the screen is awaited
    // separately.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return left(); }));
    settle();
    EXPECT_EQ(lastPushed().value(QStringLiteral("name")).toString(), QStringLiteral("login_password"));
    // The password route gets the bare address as a string, while the login route was given the
    // whole server map.
    EXPECT_EQ(lastPushed().value(QStringLiteral("server")).toString(), url());
    // Replaced: back from the password screen leads to the screen before the login screen.
    EXPECT_EQ(depth(), 2);
    EXPECT_TRUE(shown(QStringLiteral("page_login_password")));
    EXPECT_FALSE(helper->find(QStringLiteral("loginScreen")));
    EXPECT_EQ(recentUrls(), QStringList{url()}) << "leaving on its own still remembers the server";
}

TEST_F(LoginScreenQmlTest, TheFormOffersWhatTheServerHas)
{
    // With this answer the seed phrase button joins the form. As the server also offers a
    // password, the button takes the secondary place; the next test shows it in the primary one.
    checkEver.answer = true;
    server.setSsoProviders({{QStringLiteral("oidc-github"), QStringLiteral("GitHub")},
                            {QStringLiteral("oidc-company"), QStringLiteral("Company")}});
    ASSERT_TRUE(load());
    openLogin();
    ASSERT_EQ(vm->view(), QStringLiteral("form"));
    EXPECT_TRUE(shown(QStringLiteral("loginFormPassword")));
    EXPECT_TRUE(shown(QStringLiteral("loginFormWalletSecondary")));
    EXPECT_FALSE(shown(QStringLiteral("loginFormWalletPrimary")));
    // With other ways in above them, the providers come under the "or" line and not under a title
    // of their own.
    EXPECT_TRUE(shown(QStringLiteral("loginFormSsoOr")));
    EXPECT_EQ(text(QStringLiteral("loginFormSsoOr")), QStringLiteral("Or sign in with"));
    EXPECT_FALSE(shown(QStringLiteral("loginFormSsoTitle")));
    EXPECT_TRUE(shown(QStringLiteral("authSsoProvider_oidc-github")));
    EXPECT_TRUE(shown(QStringLiteral("authSsoProvider_oidc-company")));
    EXPECT_EQ(text(QStringLiteral("loginFormServerTitle")), QStringLiteral("Test server"));
    // The bundled picture follows the theme: the light file here, the dark one after the switch
    // below, with the form still open. Checking both shows that the icon is not fixed when the
    // form is built.
    EXPECT_TRUE(iconOf(QStringLiteral("oidc-github")).endsWith(QStringLiteral("github_light.png")));
    EXPECT_EQ(iconOf(QStringLiteral("oidc-company")), QString()) << "no bundled icon and no picture of its own";
    helper->saveScreenshot(QStringLiteral("login_form_light"));
    theme->setThemeMode(ThemeMode::Dark);
    settle();
    // The theme cross-fades in real time.
    QTest::qWait(600);
    EXPECT_TRUE(iconOf(QStringLiteral("oidc-github")).endsWith(QStringLiteral("github_dark.png")));
    helper->saveScreenshot(QStringLiteral("login_form_dark"));
    theme->setThemeMode(ThemeMode::Light);
    settle();

    // A button pushes on top: back returns to the form without a new probe.
    server.clearRequestLog();
    // The request log has just been emptied and is read after both trips back, so one check covers
    // the return from the wallet page and from the password page.
    ASSERT_TRUE(helper->click(QStringLiteral("loginFormWalletSecondary")));
    settle();
    EXPECT_EQ(lastPushed().value(QStringLiteral("name")).toString(), QStringLiteral("login_wallet"));
    // Onboarding, login and wallet page make three; a replaced login screen would give two, as in
    // the test before.
    EXPECT_EQ(depth(), 3);
    QMetaObject::invokeMethod(helper->rootObject(), "back");
    settle();
    EXPECT_TRUE(shown(QStringLiteral("loginForm")));
    ASSERT_TRUE(helper->click(QStringLiteral("loginFormPassword")));
    settle();
    EXPECT_EQ(lastPushed().value(QStringLiteral("name")).toString(), QStringLiteral("login_password"));
    QMetaObject::invokeMethod(helper->rootObject(), "back");
    settle();
    EXPECT_TRUE(server.requestLog().isEmpty()) << "the server is not probed again";

    ASSERT_TRUE(helper->click(item(QStringLiteral("authSsoProvider_oidc-company"))));
    settle();
    // The page is the plain item passed in as `ssoScreen`. Its declared properties receive what
    // the login screen hands to a real sign-on screen, so they can be read back here.
    QQuickItem *sso = helper->find(QStringLiteral("ssoPage"));
    ASSERT_TRUE(sso);
    EXPECT_EQ(sso->property("title").toString(), QStringLiteral("Sign Up with Company"));
    EXPECT_EQ(sso->property("provider").toMap().value(QStringLiteral("id")).toString(), QStringLiteral("oidc-company"));
    // Three ways in were taken, yet the server is listed once.
    EXPECT_EQ(recentUrls(), QStringList{url()});
}

TEST_F(LoginScreenQmlTest, ExtensionAndSignOnOnlyShowTheSeedButtonAndProviders)
{
    checkEver.answer = true;
    server.setSsoProviders({{QStringLiteral("oidc-github"), QStringLiteral("GitHub")}});
    // Despite its name, the call here scripts a successful answer: status 200 with flows that
    // leave out the password. The pattern ends in `$`, so longer paths below `/login` do not
    // match.
    server.failNext(QStringLiteral("GET"), QStringLiteral("/login$"), 200,
                    QJsonDocument::fromJson(R"({"flows": [{"type": "m.login.sso", "identity_providers":
                        [{"id": "oidc-github", "name": "GitHub"}]}, {"type": "m.login.token"}]})")
                        .object(),
                    2);
    ASSERT_TRUE(load());
    openLogin();
    ASSERT_EQ(vm->view(), QStringLiteral("form"));
    EXPECT_FALSE(shown(QStringLiteral("loginFormPassword")));
    // Without a password button the seed phrase becomes the main way in and moves from the
    // secondary to the primary button.
    EXPECT_TRUE(shown(QStringLiteral("loginFormWalletPrimary")));
    EXPECT_TRUE(shown(QStringLiteral("loginFormSsoOr")));
    EXPECT_TRUE(shown(QStringLiteral("authSsoProvider_oidc-github")));
}

TEST_F(LoginScreenQmlTest, AServerWithNoUsableWayShowsTheEmptyFlowsError)
{
    // Sign-on without a list of providers and a bare token flow give the form nothing to show, and
    // the extension check keeps its default of no. The probe itself succeeds, so the view is
    // "empty" and not "error".
    server.failNext(QStringLiteral("GET"), QStringLiteral("/login$"), 200,
                    QJsonDocument::fromJson(R"({"flows": [{"type": "m.login.sso"}, {"type": "m.login.token"}]})").object(),
                    2);
    ASSERT_TRUE(load());
    openLogin();
    EXPECT_EQ(vm->view(), QStringLiteral("empty"));
    EXPECT_TRUE(shown(QStringLiteral("loginProcess")));
    EXPECT_EQ(text(QStringLiteral("processTitle")), QStringLiteral("Sorry, we cannot register you on this server"));
    EXPECT_FALSE(shown(QStringLiteral("loginForm")));
    // With no way in there is no page to go on to, so the message stays on the login screen.
    EXPECT_FALSE(left());
}

TEST_F(LoginScreenQmlTest, AFailedProbeShowsTheErrorView)
{
    // A single failing request is enough: the version query answers 502, and the probe ends in the
    // error view.
    server.failNext(QStringLiteral("GET"), QStringLiteral("/versions$"), 502, QJsonObject{});
    ASSERT_TRUE(load());
    openLogin();
    EXPECT_EQ(vm->view(), QStringLiteral("error"));
    EXPECT_EQ(text(QStringLiteral("processTitle")), QStringLiteral("That didn't work"));
    // A server whose probe failed is not remembered, unlike one that was left for the password
    // screen.
    EXPECT_TRUE(recentUrls().isEmpty());
}

// ---------------------------------------------------------------------------

class ScriptedPasswordRepository final : public ILoginPasswordRepository {
public:
    // Notes the attempt before it fails, so refused sign-ins are counted too. Name and password
    // are joined with a bar, which keeps spaces at either end visible in the comparison.
    QCoro::Task<LoginPasswordResult> login(QString userName, QString password) override
    {
        logins << userName + QLatin1Char('|') + password;
        // Thrown inside the coroutine, the error reaches the caller when it awaits the task.
        // `failure` is not reset, so further attempts fail alike until a test clears it.
        if (failure)
            std::rethrow_exception(failure);
        co_return LoginPasswordResult{false, QStringLiteral("@alice:example.org")};
    }
    QCoro::Task<bool> initWeb3() override { co_return false; }
    QCoro::Task<std::optional<QString>> checkWalletAddress(QString) override { co_return std::nullopt; }
    QCoro::Task<> addWallet(QString, QString) override { co_return; }
    QCoro::Task<> unlock(QString, bool) override { co_return; }
    void cleanWalletAccount() override {}
    // Counted apart from the sign-ins, because the form signs in first and switches the program
    // over only after the success page.
    void updateLoginStatus() override { ++switches; }

    QStringList logins;
    std::exception_ptr failure;
    int switches = 0;
};

// The factory ignores the route name, so each route leads to the password screen. The server
// address is given to the page directly, as the login screen would pass it on.
const char *kPasswordScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Auth
Item {
    id: root
    property QtObject vm
    Navigator {
        anchors.fill: parent
        initialRoute: "login_password"
        routeFactory: function (name, args) { return page.createObject(null) }
    }
    Component { id: page; Route { page: Component {
        LoginPassword { viewModel: root.vm; routeArguments: ({ server: "https://hs.example" }) } } } }
}
)";

// Puts the real view model and form over a scripted repository. The repository is shared with the
// fixture, so a test can set its failure and read what it was asked while the form is open.
class LoginPasswordQmlTest : public test::AuthScreenTest {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        useLightTheme();
        repository = std::make_shared<ScriptedPasswordRepository>();
        auto shared = repository;
        // The factory notes each address it is asked for, which lets a test check that the route's
        // server reaches the repository.
        vm = std::make_unique<LoginPasswordViewModel>(
            [this, shared](const QString &serverText) {
                servers << serverText;
                return std::shared_ptr<ILoginPasswordRepository>(shared);
            },
            clock);
        makeHelper();
        ASSERT_TRUE(helper->load(QString::fromUtf8(kPasswordScreen),
                                 {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(vm.get())}}, QSize(800, 800)));
        settle();
    }
    // Makes the error a server reply with this status and JSON body stands for. It is kept as an
    // exception_ptr so that it can be stored now and thrown later from within login().
    static std::exception_ptr serverError(int status, const char *body)
    {
        return std::make_exception_ptr(MatrixException(status, QJsonDocument::fromJson(body).object()));
    }

    std::shared_ptr<ScriptedPasswordRepository> repository;
    std::unique_ptr<LoginPasswordViewModel> vm;
    QStringList servers;
};

TEST_F(LoginPasswordQmlTest, SignsInWithTheTrimmedNameAndSwitchesAfterTheSuccessPage)
{
    // One entry: the repository was requested once, with the address from the route arguments.
    EXPECT_EQ(servers, QStringList{QStringLiteral("https://hs.example")});
    // The form says which server it signs in to.
    EXPECT_EQ(helper->find(QStringLiteral("loginServerName"))->property("text").toString(),
              QStringLiteral("Server: hs.example"));
    // disabled() also answers true for a missing button, so it is the later EXPECT_FALSE that
    // proves the button exists.
    EXPECT_TRUE(disabled(QStringLiteral("loginAction")));
    // The name is trimmed and the password is not: "  alice " and " pw " are sent as "alice" and "
    // pw ". Spaces can be part of a password.
    typeInto(QStringLiteral("loginUserName"), QStringLiteral("  alice "));
    EXPECT_TRUE(disabled(QStringLiteral("loginAction"))) << "no password yet";
    typeInto(QStringLiteral("loginPassword"), QStringLiteral(" pw "));
    EXPECT_FALSE(disabled(QStringLiteral("loginAction")));
    helper->saveScreenshot(QStringLiteral("login_password_filled"));
    ASSERT_TRUE(helper->click(QStringLiteral("loginAction")));
    settle();
    EXPECT_EQ(repository->logins, QStringList{QStringLiteral("alice| pw ")});
    // The trimmed name is also written back into the field, so the user sees what was sent.
    EXPECT_EQ(helper->find(QStringLiteral("loginUserName"))->property("text").toString(), QStringLiteral("alice"));
    EXPECT_EQ(vm->page(), QStringLiteral("success"));
    EXPECT_TRUE(helper->find(QStringLiteral("loginPasswordProcess"))->isVisible());
    // The settle() after the click moved the fake clock by 6 x 100 ms = 600 ms, too little for the
    // switch. The two seconds below bring it about.
    EXPECT_EQ(repository->switches, 0);
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(repository->switches, 1);
}

// The name field has the focus from the start; Tab goes on to the password,
// the sign-in button and round to the back button, as the form reads (the
// password's show switch is a click away, not a stop); Enter in the
// password field signs in.
TEST_F(LoginPasswordQmlTest, TabWalksTheFormInOrderAndEnterSignsIn)
{
    // Key focus needs an active window; without one there would be no focus item to follow.
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    settle();
    // The show switch is listed although it must not be reached. If Tab did stop there, the walk
    // would name it instead of crediting the stop to an item around it.
    const QStringList stops = {"formBack", "loginUserName", "loginPassword", "passwordToggle", "loginAction"};
    ASSERT_EQ(focusStop(helper->window(), stops).toStdString(), "loginUserName");
    helper->typeText(QStringLiteral("alice"));
    settle();
    // The sign-in button takes the focus only once it can sign in.
    auto walked = walkWithTab(*helper, stops, 4, [this] { settle(); });
    // The password is still empty, so the button is passed over and the round has three stops; the
    // fourth Tab lands on the password field again. The text typed next goes there.
    EXPECT_EQ(walked.join(' ').toStdString(), "loginPassword formBack loginUserName loginPassword");
    helper->typeText(QStringLiteral("pw"));
    settle();
    walked = walkWithTab(*helper, stops, 4, [this] { settle(); });
    // With both fields filled the button joins in and the round has four stops. Four presses
    // therefore end where they began, in the password field, from which Return signs in.
    EXPECT_EQ(walked.join(' ').toStdString(), "loginAction formBack loginUserName loginPassword");
    helper->saveScreenshot(QStringLiteral("login_password_focus_name"));

    ASSERT_EQ(focusStop(helper->window(), stops).toStdString(), "loginPassword");
    helper->pressKey(Qt::Key_Return);
    settle();
    EXPECT_EQ(repository->logins, QStringList{QStringLiteral("alice|pw")});
}

TEST_F(LoginPasswordQmlTest, RefusedCredentialsMarkBothFieldsUntilTheUserTypes)
{
    // The form shows its own wording, not the server's "Invalid password", and puts it on both
    // fields, so it does not tell which of the two was wrong.
    repository->failure = serverError(403, R"({"errcode": "M_FORBIDDEN", "error": "Invalid password"})");
    typeInto(QStringLiteral("loginUserName"), QStringLiteral("alice"));
    typeInto(QStringLiteral("loginPassword"), QStringLiteral("wrong"));
    // typeInto() leaves the focus in the password field, so Return submits the form from there.
    helper->pressKey(Qt::Key_Return);
    settle();
    ASSERT_EQ(repository->logins.size(), 1);
    EXPECT_EQ(fieldError(QStringLiteral("loginUserName")), QStringLiteral("Invalid username or password"));
    EXPECT_EQ(fieldError(QStringLiteral("loginPassword")), QStringLiteral("Invalid username or password"));
    helper->saveScreenshot(QStringLiteral("login_password_refused"));
    // One more character in the password field clears the error on the name field as well, because
    // the refusal concerned the pair.
    helper->typeText(QStringLiteral("x"));
    settle();
    EXPECT_EQ(fieldError(QStringLiteral("loginUserName")), QString());
    EXPECT_EQ(fieldError(QStringLiteral("loginPassword")), QString());
}

TEST_F(LoginPasswordQmlTest, AlertsForRateLimitsAndUnreachableServers)
{
    // Rate limits name the wait in whole seconds, cut and not rounded: 1500 ms becomes 1 second. A
    // reply that gives no wait is reported as 200 seconds. An unreachable server and a status of
    // 500 share one general message.
    const struct {
        const char *what;
        std::exception_ptr failure;
        QString alert;
    } table[] = {
        {"limit without a wait", serverError(429, R"({"errcode": "M_LIMIT_EXCEEDED"})"),
         QStringLiteral("Too many requests. Retry after 200 seconds.")},
        {"limit of 1500 ms", serverError(429, R"({"errcode": "M_LIMIT_EXCEEDED", "retry_after_ms": 1500})"),
         QStringLiteral("Too many requests. Retry after 1 seconds.")},
        {"unreachable", std::make_exception_ptr(MatrixException(MatrixException::Kind::Network, "refused")),
         QStringLiteral("Something went wrong. We're on it and will be back in a flash.")},
        {"server failure", serverError(500, R"({"errcode": "M_UNKNOWN"})"),
         QStringLiteral("Something went wrong. We're on it and will be back in a flash.")},
    };
    bool first = true;
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        // The test runner has already called SetUp() for the first row; the later rows need a new
        // form with empty fields.
        if (!first)
            SetUp();
        first = false;
        repository->failure = row.failure;
        typeInto(QStringLiteral("loginUserName"), QStringLiteral("alice"));
        typeInto(QStringLiteral("loginPassword"), QStringLiteral("pw"));
        ASSERT_TRUE(helper->click(QStringLiteral("loginAction")));
        settle();
        // alertText() is empty while the alert is hidden, so a match also proves that the alert
        // can be seen.
        EXPECT_EQ(alertText(), row.alert);
        EXPECT_EQ(fieldError(QStringLiteral("loginPassword")), QString()) << "the fields stay unmarked";
        // A failed attempt leads back to the form, where the user can try again.
        EXPECT_EQ(vm->page(), QStringLiteral("form"));
    }
}

// The ways in, in reading order after the back button; each shows its ring.
TEST_F(LoginScreenQmlTest, TabWalksTheBackButtonThenTheWaysInInOrder)
{
    // Together with the provider below this puts three ways in on the form, which with the back
    // button makes four stops.
    checkEver.answer = true;
    server.setSsoProviders({{QStringLiteral("oidc-github"), QStringLiteral("GitHub")}});
    ASSERT_TRUE(load());
    openLogin();
    ASSERT_EQ(vm->view(), QStringLiteral("form"));
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    const QStringList stops = {"formBack", "loginFormPassword", "loginFormWalletSecondary",
                               "authSsoProvider_oidc-github"};
    // One press more than there are stops, so the walk also proves that Tab goes round to the back
    // button. The expected text has no "(no ring)" in it, so each stop must show its focus.
    const auto walked = walkWithTab(*helper, stops, 5, [this] { settle(); });
    EXPECT_EQ(walked.join(' ').toStdString(),
              "formBack loginFormPassword loginFormWalletSecondary authSsoProvider_oidc-github formBack");
    // Enter on a focused way in takes it.
    helper->pressKey(Qt::Key_Tab);
    settle();
    // The walk ended on the back button, so the one Tab since then has moved to the password
    // button, and Return opens its route.
    helper->pressKey(Qt::Key_Return);
    settle();
    EXPECT_EQ(lastPushed().value(QStringLiteral("name")).toString().toStdString(), "login_password");
}

} // namespace

// ---------------------------------------------------------------------------

#include "AuthSsoViewModel.h"
#include "IAuthSsoRepository.h"

namespace {

// Plays the sign-on flow from a queue of tokens, which a test can refill between attempts while
// the screen stays open.
class ScriptedSsoRepository final : public IAuthSsoRepository {
public:
    // Takes the first token from the queue. With an empty queue it returns no value, the answer
    // for a flow that ended without a token.
    QCoro::Task<std::optional<QString>> requestToken(IdentityProviderSSO provider) override
    {
        requested << provider.id;
        co_return tokens.isEmpty() ? std::nullopt : std::optional<QString>(tokens.takeFirst());
    }
    QCoro::Task<QString> login(QString) override { co_return QStringLiteral("@sso:example.org"); }
    QCoro::Task<> complete() override
    {
        ++completed;
        co_return;
    }
    QStringList requested;
    QStringList tokens;
    int completed = 0;
};

// Needs no navigator: provider, title and description are set directly, the same three properties
// the login screen fills on its sign-on page.
const char *kSsoScreen = R"(
import QtQuick
import Quelt.Features.Auth
Item {
    id: root
    property QtObject vm
    AuthSsoScreen {
        anchors.fill: parent
        viewModel: root.vm
        provider: ({ id: "oidc-github", name: "GitHub" })
        title: "Sign Up with GitHub"
        description: "Please follow the instructions on the website"
    }
}
)";

// Uses no fixture and no fake clock, so state changes are awaited in real time. The view model is
// declared before the helper and so outlives the views that point to it.
TEST(AuthSsoScreenQmlTest, AFlowWithoutTokenOffersRetryWhichSignsIn)
{
    S::load(QStringLiteral("en"));
    auto repository = std::make_shared<ScriptedSsoRepository>();
    AuthSsoViewModel vm([repository] { return std::shared_ptr<IAuthSsoRepository>(repository); });
    test::QmlTestHelper helper;
    ASSERT_TRUE(helper.load(QString::fromUtf8(kSsoScreen), {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(&vm)}},
                            QSize(600, 700)));
    // No token is queued, so the first flow ends in the error state. Nothing was clicked until
    // then: showing the screen is what starts the flow.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm.state() == QStringLiteral("error"); }));
    EXPECT_EQ(repository->requested, QStringList{QStringLiteral("oidc-github")}) << "the flow starts at once";
    QQuickItem *error = helper.find(QStringLiteral("authSsoError"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("That didn't work"));
    helper.saveScreenshot(QStringLiteral("auth_sso_error"));

    // Queued before the click, because the retry asks for a token again and takes this one.
    repository->tokens << QStringLiteral("lt_secret");
    ASSERT_TRUE(helper.click(QStringLiteral("authSsoRetry")));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm.state() == QStringLiteral("success"); }));
    EXPECT_EQ(repository->completed, 1);
    // The button is still found after success and only hidden, so this checks its visibility and
    // not its absence.
    EXPECT_FALSE(helper.find(QStringLiteral("authSsoRetry"))->isVisible());
}

} // namespace

// ---------------------------------------------------------------------------

#include "LoginWalletBLoC.h"
#include "LoginWalletViewModel.h"

namespace {

// Stands in for the wallet layer with fixed credentials. It records what the screen sends at each
// step: the phrase, the new password and the final switch.
class ScriptedWalletRepository final : public ILoginWalletRepository {
public:
    // The start can be made to fail by clearing `starts`, which has to happen before the screen
    // opens.
    QCoro::Task<> init() override
    {
        if (!starts)
            throw LoginWalletException(LoginWalletExceptionType::web3Error);
        co_return;
    }
    // The word list is joined with single spaces, so a test can compare it with the phrase as
    // written. The credentials are the same for any phrase.
    QCoro::Task<MatrixCredentials> fetchMatrixCredentials(QStringList phrase) override
    {
        phrases << phrase.join(QLatin1Char(' '));
        co_return MatrixCredentials{QStringLiteral("@u:host:8448"), QStringLiteral("stored")};
    }
    // Notes the new password and leaves out the stored one, since the new one is what the user
    // chose in the form.
    QCoro::Task<> login(MatrixCredentials credentials, QString newPassword, QStringList) override
    {
        logins << credentials.userId + QLatin1Char('|') + newPassword;
        co_return;
    }
    void updateAuthStatus() override { ++switches; }
    bool starts = true;
    QStringList phrases;
    QStringList logins;
    int switches = 0;
};

const char *kWalletScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Auth
Item {
    id: root
    property QtObject vm
    Navigator {
        anchors.fill: parent
        initialRoute: "login_wallet"
        routeFactory: function (name, args) { return page.createObject(null) }
    }
    Component { id: page; Route { page: Component {
        LoginWallet { viewModel: root.vm; routeArguments: ({ server: "https://hs.example" }) } } } }
}
)";

// Twelve words in lower case with single spaces, the form in which the repository must receive
// them. The phrase has to pass the screen's check, so its words cannot be exchanged freely.
const QString kWords = QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");

// Drives the wallet sign-in from the seed page over the password page to the success page. The
// repository belongs to the fixture and not to open(), so its records last when a test opens the
// screen again.
class LoginWalletQmlTest : public test::AuthScreenTest {
protected:
    // Called by the tests themselves and not by SetUp(), because each chooses first whether the
    // wallet layer starts. No theme is created here, so makeHelper() leaves out the theme
    // provider.
    void open(bool starts = true)
    {
        S::load(QStringLiteral("en"));
        repository->starts = starts;
        auto shared = repository;
        vm = std::make_unique<LoginWalletViewModel>(
            [shared](const QString &) { return std::shared_ptr<ILoginWalletRepository>(shared); }, clock);
        makeHelper();
        ASSERT_TRUE(helper->load(QString::fromUtf8(kWalletScreen),
                                 {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(vm.get())}}, QSize(800, 900)));
        settle();
    }
    void clearField(const QString &field)
    {
        helper->find(field)->setProperty("text", QString());
        settle();
    }

    std::shared_ptr<ScriptedWalletRepository> repository = std::make_shared<ScriptedWalletRepository>();
    std::unique_ptr<LoginWalletViewModel> vm;
};

TEST_F(LoginWalletQmlTest, ThePhraseThenANewPasswordSignIn)
{
    open();
    ASSERT_EQ(vm->page(), QStringLiteral("seed"));
    // Three words are no complete phrase. The screen finds this out by itself, so the alert
    // appears and the repository sees nothing.
    typeInto(QStringLiteral("loginWalletSeedInput"), QStringLiteral("draw motion powder"));
    ASSERT_TRUE(helper->click(QStringLiteral("loginWalletContinue")));
    settle();
    EXPECT_EQ(alertText(), QStringLiteral("Invalid seed phrase. Please check again and retype."));
    EXPECT_TRUE(repository->phrases.isEmpty()) << "an invalid phrase is refused before any request";

    // Opens the screen anew to get an empty field, as typeInto() adds to the text that is already
    // there.
    open();
    // Capitals and outer spaces are accepted and removed: the repository gets exactly `kWords`.
    typeInto(QStringLiteral("loginWalletSeedInput"), QStringLiteral("  ") + kWords.toUpper() + QStringLiteral(" "));
    ASSERT_TRUE(helper->click(QStringLiteral("loginWalletContinue")));
    settle();
    EXPECT_EQ(repository->phrases, QStringList{kWords});
    ASSERT_EQ(vm->page(), QStringLiteral("password"));
    helper->saveScreenshot(QStringLiteral("login_wallet_password"));

    typeInto(QStringLiteral("loginWalletPassword"), QStringLiteral("secret"));
    // The trailing space makes the two differ, and the error appears while typing, before the
    // button is pressed. The comparison therefore does not trim.
    typeInto(QStringLiteral("loginWalletConfirm"), QStringLiteral("secret "));
    EXPECT_EQ(fieldError(QStringLiteral("loginWalletConfirm")), QStringLiteral("Passwords don't match"));
    // The focus is still at the end of the confirmation, so this removes the extra space and
    // leaves "secret" in both fields.
    helper->pressKey(Qt::Key_Backspace);
    settle();
    EXPECT_EQ(fieldError(QStringLiteral("loginWalletConfirm")), QString()) << "cleared as soon as they match";
    ASSERT_TRUE(helper->click(QStringLiteral("loginWalletNext")));
    settle();
    // The user comes from the credentials fetched with the phrase, port included, and the password
    // is the one just typed.
    EXPECT_EQ(repository->logins, QStringList{QStringLiteral("@u:host:8448|secret")});
    EXPECT_EQ(vm->page(), QStringLiteral("success"));
    // As with the password form, the 600 ms that settle() adds after the click do not reach the
    // switch, so the success page shows first.
    EXPECT_EQ(repository->switches, 0);
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(repository->switches, 1);
}

TEST_F(LoginWalletQmlTest, BlankPasswordsAreRefusedAsEmpty)
{
    open();
    typeInto(QStringLiteral("loginWalletSeedInput"), kWords);
    ASSERT_TRUE(helper->click(QStringLiteral("loginWalletContinue")));
    settle();
    ASSERT_EQ(vm->page(), QStringLiteral("password"));
    // Three spaces in both fields match each other, so the mismatch error does not apply. They
    // still count as empty: the error is put on the password field and no sign-in is tried.
    typeInto(QStringLiteral("loginWalletPassword"), QStringLiteral("   "));
    typeInto(QStringLiteral("loginWalletConfirm"), QStringLiteral("   "));
    ASSERT_TRUE(helper->click(QStringLiteral("loginWalletNext")));
    settle();
    EXPECT_EQ(fieldError(QStringLiteral("loginWalletPassword")), QStringLiteral("Please fill in all fields"));
    EXPECT_TRUE(repository->logins.isEmpty());
}

TEST_F(LoginWalletQmlTest, AWalletLayerThatDoesNotStartEndsOnTheErrorPage)
{
    // The failing start alone leads to the error page, without any input from the user.
    open(false);
    EXPECT_EQ(vm->page(), QStringLiteral("error"));
    QQuickItem *title = helper->find(QStringLiteral("processTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(),
              QStringLiteral("Something went wrong. We're on it and will be back in a flash."));
}

} // namespace

// How the forms name the server they sign in to or up on.
TEST(ServerChoice, TheFormsNameTheServerByItsHost)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://matrix.example.org", "matrix.example.org"},
        {"https://matrix.example.org/", "matrix.example.org"},
        {"http://127.0.0.1:8008", "127.0.0.1:8008"},
        {"matrix.example.org:8448", "matrix.example.org:8448"},
        {"  matrix.example.org ", "matrix.example.org"},
        {"", ""},
    };
    for (const auto &[address, name] : cases)
        EXPECT_EQ(quelt::serverNameOf(QString::fromUtf8(address)), QString::fromUtf8(name)) << address;
}
