// Single sign-on: the redirect address, what a callback may carry, and the
// whole flow on the test homeserver with a browser that follows the
// server's redirect back to this program.

#include "AuthSsoBLoC.h"
#include "AuthSsoRepository.h"
#include "IWebAuthFlow.h"
#include "MatrixClient.h"
#include "TestHomeserver.h"

#include "Clock.h"
#include "LogCapture.h"
#include "Logger.h"
#include "QtGTestPrinters.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

TEST(AuthSsoRepositoryTest, TheRedirectCarriesTheProviderAsOneSegmentAndOnlyTheCallback)
{
    const struct {
        const char *what;
        QString homeserver;
        QString provider;
        QString path;
    } table[] = {
        {"plain", "https://hs.example", "oidc-github", "/_matrix/client/v3/login/sso/redirect/oidc-github"},
        {"trailing slash", "https://hs.example/", "oidc-github", "/_matrix/client/v3/login/sso/redirect/oidc-github"},
        {"path prefix", "https://hs.example/matrix", "saml", "/matrix/_matrix/client/v3/login/sso/redirect/saml"},
        {"slash and dots", "https://hs.example", "../../admin/x", "/_matrix/client/v3/login/sso/redirect/..%2F..%2Fadmin%2Fx"},
        {"query and fragment", "https://hs.example", "a?b=c#d", "/_matrix/client/v3/login/sso/redirect/a%3Fb%3Dc%23d"},
        {"spaces", "https://hs.example", "my idp", "/_matrix/client/v3/login/sso/redirect/my%20idp"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        const QUrl url = AuthSsoRepository::redirectUrl(QUrl(row.homeserver), row.provider, QStringLiteral("quelt"));
        EXPECT_EQ(url.host(), QStringLiteral("hs.example"));
        EXPECT_EQ(url.path(QUrl::FullyEncoded), row.path);
        const QUrlQuery query(url);
        ASSERT_EQ(query.queryItems().size(), 1);
        EXPECT_EQ(query.queryItems().first().first, QStringLiteral("redirectUrl"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("redirectUrl"), QUrl::FullyDecoded), QStringLiteral("quelt://login"));
        EXPECT_TRUE(url.fragment().isEmpty());
    }
}

TEST(AuthSsoRepositoryTest, OnlyACallbackOfOurSchemeAndPathGivesAToken)
{
    const struct {
        const char *what;
        QString callback;
        std::optional<QString> token;
    } table[] = {
        {"ours", "quelt://login?loginToken=lt_abc", QStringLiteral("lt_abc")},
        {"scheme case", "QUELT://login?loginToken=lt_abc", QStringLiteral("lt_abc")},
        {"slash path", "quelt://login/?loginToken=lt_abc", QStringLiteral("lt_abc")},
        {"no token", "quelt://login", std::nullopt},
        {"empty token", "quelt://login?loginToken=", std::nullopt},
        {"two tokens", "quelt://login?loginToken=a&loginToken=b", std::nullopt},
        {"other scheme", "https://login?loginToken=lt_abc", std::nullopt},
        {"other path", "quelt://logout?loginToken=lt_abc", std::nullopt},
        {"deeper path", "quelt://login/x?loginToken=lt_abc", std::nullopt},
        {"user info", "quelt://evil@login?loginToken=lt_abc", std::nullopt},
        {"port", "quelt://login:80?loginToken=lt_abc", std::nullopt},
        {"control characters", "quelt://login?loginToken=a%0Ab", std::nullopt},
        {"over long", "quelt://login?loginToken=" + QString(5000, QLatin1Char('a')), std::nullopt},
        {"not an address", "::::", std::nullopt},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AuthSsoRepository::loginTokenFrom(QUrl(row.callback), QStringLiteral("quelt")), row.token);
    }
}

// A browser that opens the redirect and comes back with whatever address
// the homeserver sends it to (or a scripted one).
class FollowingBrowser final : public IWebAuthFlow {
public:
    QCoro::Task<std::optional<QUrl>> authenticate(QUrl url, QString callbackScheme) override
    {
        opened << url;
        schemes << callbackScheme;
        if (closesWindow)
            co_return std::nullopt;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        co_await reply.get();
        const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        if (dropToken) {
            QUrl stripped = location;
            stripped.setQuery(QString());
            co_return stripped;
        }
        co_return location;
    }
    QList<QUrl> opened;
    QStringList schemes;
    bool closesWindow = false;
    bool dropToken = false;

private:
    QNetworkAccessManager m_network;
};

// The real token steps; the scope switch only counted.
class CountingComplete final : public IAuthSsoRepository {
public:
    explicit CountingComplete(AuthSsoRepository &real) : m_real(real) {}
    QCoro::Task<std::optional<QString>> requestToken(IdentityProviderSSO provider) override
    {
        return m_real.requestToken(std::move(provider));
    }
    QCoro::Task<QString> login(QString token) override { return m_real.login(std::move(token)); }
    QCoro::Task<> complete() override
    {
        ++completed;
        co_return;
    }
    int completed = 0;

private:
    AuthSsoRepository &m_real;
};

class AuthSsoFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setSsoProviders({{QStringLiteral("oidc-github"), QStringLiteral("GitHub")}},
                               QStringLiteral("@sso-user:localhost"));
        ASSERT_TRUE(server.start());
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("sso");
        config.startSyncAfterLogin = false;
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
        ASSERT_NO_THROW(QCoro::waitFor(client->checkHomeserver(server.baseUrl())));
        AuthSsoRepository::Services services;
        services.client = client.get();
        services.webAuthFlow = &browser;
        services.callbackScheme = QStringLiteral("quelt");
        services.initialDeviceDisplayName = QStringLiteral("Quelt: linux v(test)");
        real = std::make_unique<AuthSsoRepository>(std::move(services));
        repository = std::make_shared<CountingComplete>(*real);
        bloc = std::make_unique<AuthSsoBLoC>(repository);
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states << bloc->stateText(); });
    }

    void login()
    {
        bloc->add(AuthSsoLoginEvent{github});
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !std::holds_alternative<AuthSsoProcess>(bloc->state()); }, 10000));
    }

    const IdentityProviderSSO github{QStringLiteral("oidc-github"), QStringLiteral("GitHub"), {}, {}, {}};
    tesths::TestHomeserver server;
    matrix::QtHttpTransport transport;
    FollowingBrowser browser;
    std::unique_ptr<matrix::MatrixClient> client;
    std::unique_ptr<AuthSsoRepository> real;
    std::shared_ptr<CountingComplete> repository;
    std::unique_ptr<AuthSsoBLoC> bloc;
    QStringList states;
};

TEST_F(AuthSsoFlowTest, AValidTokenSignsInAndNeitherStatesNorLogsShowIt)
{
    QStringList logged;
    auto log = std::make_unique<test::LogCapture>();
    login();
    logged << log->texts();
    log.reset();
    ASSERT_TRUE(std::holds_alternative<AuthSsoSuccess>(bloc->state())) << bloc->stateText().toStdString();
    const auto &success = std::get<AuthSsoSuccess>(bloc->state());
    EXPECT_EQ(success.userId, QStringLiteral("@sso-user:localhost"));
    EXPECT_TRUE(success.token.startsWith(QStringLiteral("lt_")));
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(repository->completed, 1);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(QUrlQuery(browser.opened.first()).queryItems().size(), 1);
    EXPECT_EQ(browser.schemes, QStringList{QStringLiteral("quelt")});
    EXPECT_EQ(states, QStringList({"AuthSsoState.process(identityProvider: oidc-github)",
                                   "AuthSsoState.success(identityProvider: oidc-github, userId: @sso-user:localhost)"}));
    for (const QString &text : states + logged)
        EXPECT_FALSE(text.contains(success.token)) << text.toStdString();
}

TEST_F(AuthSsoFlowTest, NoTokenIsAnErrorWithoutFailureThatCanBeRetried)
{
    browser.dropToken = true;
    login();
    ASSERT_TRUE(std::holds_alternative<AuthSsoError>(bloc->state())) << bloc->stateText().toStdString();
    EXPECT_FALSE(std::get<AuthSsoError>(bloc->state()).error);
    EXPECT_FALSE(client->isLoggedIn());

    browser.closesWindow = true;
    login();
    EXPECT_TRUE(std::holds_alternative<AuthSsoError>(bloc->state()));

    browser.closesWindow = false;
    browser.dropToken = false;
    login();
    EXPECT_TRUE(std::holds_alternative<AuthSsoSuccess>(bloc->state())) << bloc->stateText().toStdString();
    EXPECT_EQ(repository->completed, 1);
}

TEST_F(AuthSsoFlowTest, ARefusedTokenShowsTheServersReason)
{
    server.failNext(QStringLiteral("POST"), QStringLiteral("/login$"), 403,
                    QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "Token expired"}});
    login();
    ASSERT_TRUE(std::holds_alternative<AuthSsoError>(bloc->state())) << bloc->stateText().toStdString();
    EXPECT_EQ(std::get<AuthSsoError>(bloc->state()).message(), QStringLiteral("Token expired"));
    EXPECT_EQ(repository->completed, 0);
}

} // namespace
