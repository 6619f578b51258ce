// The captcha page in a real web view: the page built around the server's
// site key loads the captcha script (a loopback stub here, as the setting
// allows), whose answer reaches the registration through the "Captcha"
// channel and completes it. A site key that tries to end the script stays
// plain data.

#include "LoopbackServer.h"
#include "MatrixClient.h"
#include "ServiceErrorHandler.h"
#include "SignupPasswordRepository.h"
#include "SignupPasswordViewModel.h"
#include "SignupRecaptchaPage.h"
#include "TestHomeserver.h"

#include "AppThemeProvider.h"
#include "Clock.h"
#include "QmlTestHelper.h"
#include "S.h"
#include "ThemeController.h"

#include <QJsonDocument>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

// Stands in for the captcha service's script: renders at once and answers
// with the response the test homeserver accepts, telling the page which
// site key it was given.
const QByteArray kStubScript = R"(
window.grecaptcha = {
  render: function (id, options) {
    document.getElementById(id).textContent = "stub captcha";
    document.title = "sitekey=" + options.sitekey;
    setTimeout(function () { options.callback("solved"); }, 50);
  }
};
onloadCallback();
)";

// Both root properties are filled by openPasswordPage through load, so the map's keys there must
// stay "vm" and "server". The factory ignores the route name and answers any with the home route.
const char *kHost = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Auth
Item {
    id: root
    property QtObject vm
    property var server
    Navigator {
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => home.createObject(null)
    }
    Component { id: home; Route { page: Component { SignupPasswordScreen { viewModel: root.vm; server: root.server } } } }
}
)";

TEST(SignupRecaptchaPageText, TheSiteKeyCannotLeaveItsString)
{
    // The key holds each character that could end its place in the page: a closing script tag,
    // both quotes, a backslash, an ampersand and U+2028, which older JavaScript reads as a line
    // break inside a string.
    const QString hostile = QStringLiteral("</script><script>alert(1)</script>\"'\\\u2028&");
    const QString page = SignupRecaptchaPage::html(hostile, QUrl("https://captcha.example/api.js"));
    EXPECT_FALSE(page.contains("</script><script>alert")) << "no markup of the key reaches the page";
    // Finding this exact literal in the page ties html to scriptString, so the character checks on
    // the literal below hold for the page's assignment too.
    const QString literal = SignupRecaptchaPage::scriptString(hostile);
    EXPECT_TRUE(page.contains("var captchaSiteKey = " + literal + ";"));
    for (const char *raw : {"<", ">", "&", "\u2028"})
        EXPECT_FALSE(literal.contains(QString::fromUtf8(raw))) << raw;
    // Read back as JSON, the literal is the key again.
    EXPECT_EQ(QJsonDocument::fromJson(("[" + literal + "]").toUtf8()).array().first().toString(), hostile);
    // Inside an HTML attribute the ampersand is written as &amp; and the browser turns it back,
    // which is why the fixture's stub is registered under a path with a plain "&".
    EXPECT_TRUE(page.contains(R"(src="https://captcha.example/api.js?onload=onloadCallback&amp;render=explicit")"));

    struct Case {
        const char *setting;
        const char *used;
    };
    // A loopback http address is used unchanged, which lets the web tests put the stub in the
    // service's place. An empty setting and the javascript and file schemes fall back to the
    // default script.
    const Case settings[] = {
        {"http://127.0.0.1:9/api.js", "http://127.0.0.1:9/api.js"},
        {"", "https://www.google.com/recaptcha/api.js"},
        {"javascript:alert(1)", "https://www.google.com/recaptcha/api.js"},
        {"file:///etc/passwd", "https://www.google.com/recaptcha/api.js"},
    };
    for (const Case &c : settings)
        EXPECT_EQ(SignupRecaptchaPage::scriptUrl(c.setting).toString(), c.used) << c.setting;
}

// The parameter is the site key. The server, the client and the stub are made in SetUp, while the
// view model and the window wait for openPasswordPage, because a test must set the server's flows
// before the page asks for them.
class SignupRecaptchaWebTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // The skip comes before anything is started, so the smart pointers below are still empty
        // then. Either display variable alone is enough to go on.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "the web view needs a display (run under xvfb-run)";
        // The refused-answer test compares an English sentence, so the language is fixed here.
        S::load(QStringLiteral("en"));
        ASSERT_TRUE(server.start());
        // Settings go to a file in the temporary directory, which keeps the user's own preferences
        // out of the test. The theme provider gets a raw pointer, so this object has to outlive
        // it.
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        theme->setThemeMode(ThemeMode::Light);
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("captcha");
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
        client->setHomeserver(server.baseUrl());
        // The answer is registered for the path together with its query, the same text
        // requestedPaths is compared with at the end of the test.
        stub.answer("/api.js?onload=onloadCallback&render=explicit", 200, kStubScript, "application/javascript");
    }

    // The registration host for the test server, shown on its password page,
    // its captcha script from the stub.
    void openPasswordPage()
    {
        // The ASSERT macros leave only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
        // otherwise a test would go on with a page that never opened.
        SignupPasswordViewModel::Services services;
        // A QPointer turns null when the client is destroyed, so the factory, which the view model
        // keeps, does not hold a dangling address.
        QPointer<matrix::MatrixClient> registering = client.get();
        services.makeRepository = [registering]() -> std::shared_ptr<ISignupPasswordRepository> {
            SignupPasswordRepository::Services steps;
            steps.client = registering;
            steps.errorHandler = std::make_shared<ServiceErrorHandler>();
            return std::make_shared<SignupPasswordRepository>(std::move(steps));
        };
        // The stub's address passes through scriptUrl like a setting would, and is kept because it
        // is a loopback http address.
        services.recaptchaScriptUrl = SignupRecaptchaPage::scriptUrl(stub.baseUrl().toString() + "/api.js");
        vm = std::make_unique<SignupPasswordViewModel>(std::move(services));
        helper = std::make_unique<test::QmlTestHelper>();
        // The provider is set on the engine before load, so the page is built with the light theme
        // from the start.
        ThemeController::useProvider(helper->engine(), theme.get());
        const QVariantMap record{{"title", "Test server"},
                                 {"url", server.baseUrl().toString(QUrl::StripTrailingSlash)}};
        ASSERT_TRUE(helper->load(QString::fromUtf8(kHost),
                                 {{"vm", QVariant::fromValue<QObject *>(vm.get())}, {"server", record}},
                                 QSize(800, 800)));
        ASSERT_TRUE(test::QmlTestHelper::waitFor([this] { return vm->state() == "password"; }, 15s));
    }

    // Members are destroyed from the last to the first: the window goes before its view model,
    // then the client, the theme and its settings, and the servers and the directory last. Keep
    // that order when adding one.
    QTemporaryDir dir;
    tesths::TestHomeserver server;
    matrix::QtHttpTransport transport;
    test::LoopbackServer stub;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<matrix::MatrixClient> client;
    std::unique_ptr<SignupPasswordViewModel> vm;
    std::unique_ptr<test::QmlTestHelper> helper;
};

TEST_P(SignupRecaptchaWebTest, TheStubsResponseCompletesTheRegistration)
{
    const QString siteKey = QString::fromUtf8(GetParam());
    // The only flow has a single captcha stage, so the registration cannot complete without the
    // stub's "solved", the response set on the next line.
    server.setRegistrationFlows({{"m.login.recaptcha"}});
    server.setRecaptcha(siteKey, "solved");
    ASSERT_NO_FATAL_FAILURE(openPasswordPage());

    // Id128 gives lower-case hexadecimal digits without dashes, so the name looks like
    // "human3f2a91c0" and is new on each run.
    const QString name = "human" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    vm->submitPassword(name, "pass-word", QVariant(), QVariant());
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm->state() == "recaptcha"; }, 15s)) << vm->state().toStdString();
    QQuickItem *web = helper->find("signupRecaptchaWeb");
    ASSERT_TRUE(web);
    // The stub writes the key it was given into the document's title. Waiting for the prefix alone
    // lets a changed key fail in the comparison below, where both texts are printed, and not as a
    // timeout.
    ASSERT_TRUE(test::QmlTestHelper::waitFor(
        [&] { return web->property("title").toString().startsWith("sitekey="); }, 30s))
        << "the stub never rendered: " << web->property("title").toString().toStdString();
    EXPECT_EQ(web->property("title").toString(), "sitekey=" + siteKey) << "the key arrives whole, as data";
    helper->saveScreenshot(QStringLiteral("signup_recaptcha_") + (siteKey.contains('<') ? "hostile" : "plain"));

    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm->state() == "accountDetails"; }, 30s))
        << vm->state().toStdString();
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(stub.requestedPaths(), QList<QByteArray>{"/api.js?onload=onloadCallback&render=explicit"});
    // Requests without a JSON body or without an auth object give an empty type here and are
    // passed over, so only captcha answers are counted.
    int captchaAnswers = 0;
    for (const tesths::RecordedRequest &request : server.requestLog()) {
        const QJsonObject auth = QJsonDocument::fromJson(request.body).object()["auth"].toObject();
        if (auth["type"].toString() == "m.login.recaptcha") {
            ++captchaAnswers;
            EXPECT_EQ(auth["response"].toString(), "solved");
        }
    }
    EXPECT_EQ(captchaAnswers, 1) << "only the captcha's own answer was sent";
}

// This test runs once, outside the list of site keys, so it must not call GetParam.
TEST_F(SignupRecaptchaWebTest, ARefusedAnswerShowsTheErrorAndReloadAsksAgain)
{
    if (::testing::Test::IsSkipped())
        return;
    server.setRegistrationFlows({{"m.login.recaptcha"}});
    // The stub still answers "solved", so expecting another response makes the server refuse it.
    server.setRecaptcha("site-key", "not what the stub says");
    ASSERT_NO_FATAL_FAILURE(openPasswordPage());
    vm->submitPassword("again" + QUuid::createUuid().toString(QUuid::Id128).left(8), "pw", QVariant(), QVariant());

    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm->state() == "recaptchaError"; }, 30s)) << vm->state().toStdString();
    // The state can change before the page has made its error item, so the lookup is repeated
    // until the item exists and is visible.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] {
        QQuickItem *error = helper->find("signupRecaptchaError");
        return error && error->isVisible();
    }));
    EXPECT_EQ(helper->find("signupRecaptchaError")->property("text").toString(), "Captcha not passed. Please try again.");
    helper->saveScreenshot(QStringLiteral("signup_recaptcha_refused"));

    // The expectation changes before the reload, so the same "solved" that was refused is now
    // accepted.
    server.setRecaptcha("site-key", "solved");
    ASSERT_TRUE(helper->click("signupRecaptchaReload"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return vm->state() == "accountDetails"; }, 30s)) << vm->state().toStdString();
    EXPECT_EQ(stub.requestedPaths().size(), 2) << "the captcha was loaded again";
}

// If the second key were run as markup it would post "injected" as an answer of its own, which the
// check of each response and the count of one would both show.
INSTANTIATE_TEST_SUITE_P(SiteKeys, SignupRecaptchaWebTest,
                         ::testing::Values("6LeIxAcTAAAAAJcZVRqyHh71UMIEGNQ_MXjiZKhI",
                                           "</script><script>Captcha.postMessage('injected')</script>"));

} // namespace
