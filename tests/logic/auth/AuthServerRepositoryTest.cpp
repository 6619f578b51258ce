// The pieces of the homeserver probe: provider entries and flow lists of
// arbitrary servers, the address rules, and the registration request it
// sends, on the test homeserver.

#include "AuthServerRepository.h"
#include "ICheckEverRepository.h"
#include "IdentityProviderSSO.h"
#include "MatrixClient.h"
#include "TestHomeserver.h"

#include "Await.h"
#include "Clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;

namespace {

QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }
// Text that is not a JSON array gives an empty array, and an empty flow list is valid. A broken
// sample in a refusal test would therefore show up as a missing exception.
QJsonArray arr(const char *json) { return QJsonDocument::fromJson(json).array(); }


// An entry needs an id and a name that are both texts. The network icon is optional and comes from
// the entry, while the asset icons are looked up by the id.
TEST(IdentityProviderSSOTest, EntriesAreReadOrRefused)
{
    const auto github = IdentityProviderSSO::fromJson(
        obj(R"({"id": "oidc-github", "name": "GitHub", "icon": "mxc://example.org/gh", "brand": "github"})"));
    EXPECT_EQ(github.id, QStringLiteral("oidc-github"));
    EXPECT_EQ(github.name, QStringLiteral("GitHub"));
    EXPECT_EQ(github.icon, QStringLiteral("mxc://example.org/gh"));
    EXPECT_EQ(github.lightIcon, QStringLiteral("assets/images/sso_icons/github_light.png"));
    EXPECT_EQ(github.darkIcon, QStringLiteral("assets/images/sso_icons/github_dark.png"));

    const auto unknown = IdentityProviderSSO::fromJson(obj(R"({"id": "oidc-keycloak", "name": "Company"})"));
    EXPECT_EQ(unknown.icon, std::nullopt) << "no network icon without \"icon\"";
    EXPECT_EQ(unknown.lightIcon, std::nullopt) << "no asset icon outside the table";
    EXPECT_EQ(unknown.darkIcon, std::nullopt);

    // Values of another type are refused, not converted: the id 7 does not become "7". A known id
    // such as "oidc-google" does not make up for a missing name.
    const char *refused[] = {
        R"({"name": "No id"})",
        R"({"id": "oidc-google"})",
        R"({"id": 7, "name": "Numeric id"})",
        R"({"id": "x", "name": null})",
        R"({"id": "x", "name": ["list"]})",
        R"({"id": {"nested": "x"}, "name": "n"})",
    };
    for (const char *json : refused)
        EXPECT_THROW(IdentityProviderSSO::fromJson(obj(json)), IdentityProviderFormatException) << json;
    // An entry that is no object at all, the null value included, is refused with the same
    // exception, so callers have one type to handle.
    for (const QJsonValue &notAnObject : {QJsonValue("oidc-github"), QJsonValue(3), QJsonValue(), QJsonValue(QJsonArray{})})
        EXPECT_THROW(IdentityProviderSSO::fromJson(notAnObject), IdentityProviderFormatException);
}

TEST(IdentityProviderSSOTest, IconTablesByProviderId)
{
    // GitHub and Apple have separate light and dark files. The other three use one file for both,
    // so the two lookups return the same path.
    const struct {
        const char *id;
        const char *light;
        const char *dark;
    } table[] = {
        {"oidc-github", "assets/images/sso_icons/github_light.png", "assets/images/sso_icons/github_dark.png"},
        {"oidc-google", "assets/images/sso_icons/google.png", "assets/images/sso_icons/google.png"},
        {"oidc-gitlab", "assets/images/sso_icons/gitlab.png", "assets/images/sso_icons/gitlab.png"},
        {"oidc-facebook", "assets/images/sso_icons/facebook.png", "assets/images/sso_icons/facebook.png"},
        {"oidc-apple", "assets/images/sso_icons/apple_light.png", "assets/images/sso_icons/apple_dark.png"},
    };
    for (const auto &row : table) {
        EXPECT_EQ(IdentityProviderSSO::lightIconFor(QString::fromLatin1(row.id)), QString::fromLatin1(row.light));
        EXPECT_EQ(IdentityProviderSSO::darkIconFor(QString::fromLatin1(row.id)), QString::fromLatin1(row.dark));
    }
    // The lookup is an exact match: a missing prefix, other letter case or a trailing space finds
    // nothing.
    for (const char *id : {"github", "OIDC-GITHUB", "oidc-github ", ""})
        EXPECT_EQ(IdentityProviderSSO::lightIconFor(QString::fromLatin1(id)), std::nullopt) << id;
}

TEST(AuthServerRepositoryTest, ProvidersComeOnlyFromASingleSsoFlow)
{
    // The order of the server is kept, so "b" stays before "a". With two SSO flows the result is
    // empty even though each one names a valid provider. The password flow does not count towards
    // the single SSO flow.
    const struct {
        const char *flows;
        QStringList ids;
    } table[] = {
        {R"([])", {}},
        {R"([{"type": "m.login.password"}])", {}},
        {R"([{"type": "m.login.sso"}])", {}},
        {R"([{"type": "m.login.sso", "identity_providers": []}])", {}},
        {R"([{"type": "m.login.password"}, {"type": "m.login.sso", "identity_providers": [{"id": "b", "name": "B"}, {"id": "a", "name": "A"}]}])",
         {"b", "a"}},
        {R"([{"type": "m.login.sso", "identity_providers": [{"id": "a", "name": "A"}]},
             {"type": "m.login.sso", "identity_providers": [{"id": "b", "name": "B"}]}])",
         {}},
        // Entries of other shapes are no flows at all.
        {R"([3, "m.login.sso", null, {"type": 5}, {"type": "m.login.sso", "identity_providers": [{"id": "a", "name": "A"}]}])",
         {"a"}},
    };
    for (const auto &row : table) {
        QStringList ids;
        for (const auto &provider : AuthServerRepository::providersFromFlows(arr(row.flows)))
            ids << provider.id;
        EXPECT_EQ(ids, row.ids) << row.flows;
    }
    // Leaving the providers out is allowed, but a value that is present and not a list is refused,
    // null included. One bad entry refuses the whole list: the valid "a" in the last sample is not
    // returned on its own.
    for (const char *bad : {R"([{"type": "m.login.sso", "identity_providers": {"id": "a", "name": "A"}}])",
                            R"([{"type": "m.login.sso", "identity_providers": "oidc-github"}])",
                            R"([{"type": "m.login.sso", "identity_providers": null}])",
                            R"([{"type": "m.login.sso", "identity_providers": [{"id": "a", "name": "A"}, {"id": "b"}]}])"})
        EXPECT_THROW(AuthServerRepository::providersFromFlows(arr(bad)), IdentityProviderFormatException) << bad;

    // A very long list is read whole, in order.
    QJsonArray many;
    for (int i = 0; i < 20'000; ++i)
        many.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"name", QStringLiteral("P")}});
    const auto providers = AuthServerRepository::providersFromFlows(
        QJsonArray{QJsonObject{{"type", "m.login.sso"}, {"identity_providers", many}}});
    ASSERT_EQ(providers.size(), 20'000);
    // Numbering starts at zero, so the last of 20,000 entries is p19999; a list that was cut short
    // or reordered would end differently.
    EXPECT_EQ(providers.last().id, QStringLiteral("p19999"));
}

TEST(AuthServerRepositoryTest, ServerAddresses)
{
    // Text without a scheme is trimmed and gets https. A generic URL parser could take "localhost"
    // in "localhost:8008" for the scheme, so the expected result pins it as host and port. A typed
    // scheme is kept, http included, and so is a trailing slash.
    const struct {
        const char *typed;
        const char *uri;
    } table[] = {
        {"matrix.org", "https://matrix.org"},
        {"  matrix.org  ", "https://matrix.org"},
        {"matrix.example.org:8448", "https://matrix.example.org:8448"},
        {"localhost:8008", "https://localhost:8008"},
        {"127.0.0.1:8008", "https://127.0.0.1:8008"},
        {"https://matrix.org", "https://matrix.org"},
        {"https://matrix.org/", "https://matrix.org/"},
        {"http://127.0.0.1:8008", "http://127.0.0.1:8008"},
    };
    for (const auto &row : table)
        EXPECT_EQ(AuthServerRepository::serverUri(QString::fromLatin1(row.typed)), QUrl(QString::fromLatin1(row.uri)))
            << row.typed;
    // Refused are text that is blank after trimming, a path without a scheme, a space inside the
    // host and a broken percent escape.
    for (const char *bad : {"", "   ", "matrix.org/some/path", "http://exa mple.org", "matrix .org", "%zz"})
        EXPECT_THROW(AuthServerRepository::serverUri(QString::fromLatin1(bad)), ServerAddressFormatException) << bad;
}

class NoExtension final : public ICheckEverRepository {
public:
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return false; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return false; }
};

// The registration request of the probe carries nothing but the wish for no
// session; the server's refusal is the answer, its acceptance a failure
// that leaves nobody signed in.
TEST(AuthServerRepositoryTest, RegistrationWithoutData)
{
    tesths::TestHomeserver server;
    ASSERT_TRUE(server.start());
    matrix::QtHttpTransport transport;
    matrix::MatrixClientConfig config;
    config.clientName = QStringLiteral("probe");
    matrix::MatrixClient client(config, transport, Clock::system());
    // Set by hand, because this test calls the registration step alone, without the server check
    // that runs before it in a full probe.
    client.setHomeserver(server.baseUrl());
    NoExtension ever;
    AuthServerRepository repository([&client] { return &client; }, ever, Clock::system());

    // The refusal comes back as a returned exception object and is not thrown, so its status and
    // stages can be read like any other result.
    const matrix::MatrixException flows = await(repository.authInfo());
    EXPECT_EQ(flows.httpStatus(), 401);
    EXPECT_EQ(flows.stages(), QStringList{"m.login.dummy"});
    QJsonObject sent;
    QUrlQuery query;
    for (const auto &request : server.requestLog()) {
        if (request.method == "POST" && request.path.endsWith("/register")) {
            sent = QJsonDocument::fromJson(request.body).object();
            query = request.query;
            // The request must go out without an access token.
            EXPECT_TRUE(request.authorization.isEmpty());
        }
    }
    // Compares the whole body, so an extra key fails the test. If no registration request was
    // logged, the object stays empty and fails here too.
    EXPECT_EQ(sent, obj(R"({"inhibit_login": true})"));
    // Every key is one of the registration request schema of the
    // client-server API, and none that would create or prove an account.
    const QStringList schemaKeys{"auth",     "device_id",     "inhibit_login", "initial_device_display_name",
                                 "password", "refresh_token", "username"};
    for (const QString &key : sent.keys())
        EXPECT_TRUE(schemaKeys.contains(key)) << key.toStdString();
    EXPECT_EQ(query.queryItemValue("kind"), QStringLiteral("user"));

    // Scripted for one request, so the cases below start again from the plain server.
    server.failNext("POST", "/register$", 403, obj(R"({"errcode": "M_FORBIDDEN", "error": "Registration is disabled"})"));
    const matrix::MatrixException disabled = await(repository.authInfo());
    EXPECT_EQ(disabled.httpStatus(), 403);
    EXPECT_EQ(disabled.errcode(), QStringLiteral("M_FORBIDDEN"));

    // A server that ignores the request not to sign in.
    server.failNext("POST", "/register$", 200,
                    obj(R"({"user_id": "@ghost:localhost", "access_token": "syt_ghost", "device_id": "GHOST"})"));
    // An acceptance counts as a failure even though the body looks like a finished sign-in. The
    // check after it makes sure that the token in the reply was not taken up by the client.
    EXPECT_THROW(await(repository.authInfo()), std::runtime_error);
    EXPECT_FALSE(client.isLoggedIn());

    server.failNext("POST", "/register$", 502, QJsonObject{});
    // The same exception type as for the refusals above, but here it is thrown: a 502 with an
    // empty body carries no Matrix error to use as an answer.
    EXPECT_THROW(await(repository.authInfo()), matrix::MatrixException);
}

} // namespace
