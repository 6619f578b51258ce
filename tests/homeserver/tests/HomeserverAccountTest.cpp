// Accounts: interactive registration stages, sign-in methods, password
// changes, deactivation, devices and profiles.
#include "ClientAddressRelay.h"
#include "HomeserverEnv.h"
#include "HomeserverFixture.h"

#include <QNetworkReply>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace quelt::tesths;
using namespace quelt::tesths::test;

namespace {

QJsonObject withAuth(QJsonObject body, const QJsonObject &auth)
{
    body.insert(QStringLiteral("auth"), auth);
    return body;
}

QJsonObject passwordAuth(const QString &user, const QString &password, const QString &session = {})
{
    QJsonObject auth{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                     {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), user}}},
                     {QStringLiteral("password"), password}};
    if (!session.isEmpty())
        auth.insert(QStringLiteral("session"), session);
    return auth;
}

} // namespace

class HomeserverAccountTest : public HomeserverFixture
{
};

TEST_F(HomeserverAccountTest, RegistrationStagesRejectWrongProofAndKeepTheSession)
{
    server.setRegistrationFlows({{QStringLiteral("m.login.recaptcha"), QStringLiteral("m.login.email.identity")}});
    server.setRecaptcha(QStringLiteral("site-key"), QStringLiteral("good-captcha"));
    auto http = anonymous();
    const QString path = HsTestClient::client(QStringLiteral("/register"));
    const QJsonObject signup{{QStringLiteral("username"), QStringLiteral("dora")}, {QStringLiteral("password"), QStringLiteral("pw")}};

    HsReply r = http->post(path, signup);
    ASSERT_EQ(r.status, 401);
    const QString session = r.str("session");
    EXPECT_EQ(r.json[QStringLiteral("params")][QStringLiteral("m.login.recaptcha")][QStringLiteral("public_key")], QStringLiteral("site-key"));
    EXPECT_EQ(r.json[QStringLiteral("flows")][0][QStringLiteral("stages")].toArray(),
              (QJsonArray{QStringLiteral("m.login.recaptcha"), QStringLiteral("m.login.email.identity")}));

    struct Step
    {
        const char *name;
        QJsonObject auth;
        int status;
        const char *errcode;
        QJsonArray completed;
    };
    const QString email = QStringLiteral("dora@example.org");
    const HsReply token = http->post(HsTestClient::client(QStringLiteral("/register/email/requestToken")),
                                     QJsonObject{{QStringLiteral("client_secret"), QStringLiteral("cs1")},
                                                 {QStringLiteral("email"), email},
                                                 {QStringLiteral("send_attempt"), 1}});
    ASSERT_EQ(token.status, 200);
    const QString sid = token.str("sid");
    const QJsonObject emailAuth{{QStringLiteral("type"), QStringLiteral("m.login.email.identity")},
                                {QStringLiteral("session"), session},
                                {QStringLiteral("threepid_creds"), QJsonObject{{QStringLiteral("sid"), sid}, {QStringLiteral("client_secret"), QStringLiteral("cs1")}}}};
    const Step steps[] = {
        {"wrong captcha", QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.recaptcha")}, {QStringLiteral("session"), session}, {QStringLiteral("response"), QStringLiteral("bad")}},
         401, "M_UNAUTHORIZED", {}},
        {"right captcha", QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.recaptcha")}, {QStringLiteral("session"), session}, {QStringLiteral("response"), QStringLiteral("good-captcha")}},
         401, "", QJsonArray{QStringLiteral("m.login.recaptcha")}},
        {"email not yet validated", emailAuth, 401, "M_UNAUTHORIZED", QJsonArray{QStringLiteral("m.login.recaptcha")}},
        {"unknown session", QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.recaptcha")}, {QStringLiteral("session"), QStringLiteral("nope")}}, 400, "M_UNKNOWN", {}},
    };
    for (const Step &step : steps) {
        r = http->post(path, withAuth(signup, step.auth));
        EXPECT_EQ(r.status, step.status) << step.name << ": " << r.raw.constData();
        EXPECT_EQ(r.errcode(), QLatin1String(step.errcode)) << step.name;
        if (step.status == 401) {
            EXPECT_EQ(r.str("session"), session) << step.name;
            EXPECT_EQ(r.json.value(QStringLiteral("completed")).toArray(), step.completed) << step.name;
        }
    }

    ASSERT_TRUE(server.validateEmailSession(sid));
    r = http->post(path, withAuth(signup, emailAuth));
    ASSERT_EQ(r.status, 200) << r.raw.constData();
    HsTestClient dora(server.baseUrl(), r.str("access_token"));
    const QJsonArray threepids = dora.get(HsTestClient::client(QStringLiteral("/account/3pid"))).json.value(QStringLiteral("threepids")).toArray();
    ASSERT_EQ(threepids.size(), 1);
    EXPECT_EQ(threepids[0][QStringLiteral("address")], email);
    EXPECT_EQ(threepids[0][QStringLiteral("medium")], QStringLiteral("email"));

    const HsReply again = http->post(HsTestClient::client(QStringLiteral("/register/email/requestToken")),
                                     QJsonObject{{QStringLiteral("client_secret"), QStringLiteral("cs2")}, {QStringLiteral("email"), email}, {QStringLiteral("send_attempt"), 1}});
    EXPECT_EQ(again.errcode(), QStringLiteral("M_THREEPID_IN_USE"));
    EXPECT_EQ(dora.post(HsTestClient::client(QStringLiteral("/account/3pid/delete")),
                        QJsonObject{{QStringLiteral("medium"), QStringLiteral("email")}, {QStringLiteral("address"), email}}).status, 200);
    EXPECT_TRUE(dora.get(HsTestClient::client(QStringLiteral("/account/3pid"))).json.value(QStringLiteral("threepids")).toArray().isEmpty());
}

TEST_F(HomeserverAccountTest, PasswordChangeKeepsOrDropsOtherDevices)
{
    for (const bool logoutDevices : {false, true}) {
        const QString name = logoutDevices ? QStringLiteral("erin") : QStringLiteral("fred");
        const User laptop = registerUser(name, QStringLiteral("old-pw"));
        const User phone = login(name, QStringLiteral("old-pw"));
        const QString path = HsTestClient::client(QStringLiteral("/account/password"));
        QJsonObject body{{QStringLiteral("new_password"), QStringLiteral("new-pw")}};
        if (!logoutDevices)
            body.insert(QStringLiteral("logout_devices"), false);

        HsReply r = laptop->post(path, body);
        ASSERT_EQ(r.status, 401);
        EXPECT_EQ(r.json[QStringLiteral("flows")][0][QStringLiteral("stages")].toArray(), QJsonArray{QStringLiteral("m.login.password")});
        const QString session = r.str("session");
        r = laptop->post(path, withAuth(body, passwordAuth(laptop.userId, QStringLiteral("wrong"), session)));
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.errcode(), QStringLiteral("M_FORBIDDEN"));
        r = laptop->post(path, withAuth(body, passwordAuth(laptop.userId, QStringLiteral("old-pw"), session)));
        ASSERT_EQ(r.status, 200) << r.raw.constData();

        EXPECT_EQ(laptop->get(HsTestClient::client(QStringLiteral("/account/whoami"))).status, 200) << "the changing device stays";
        const HsReply other = phone->get(HsTestClient::client(QStringLiteral("/account/whoami")));
        EXPECT_EQ(other.status, logoutDevices ? 401 : 200);
        if (logoutDevices) {
            EXPECT_EQ(other.errcode(), QStringLiteral("M_UNKNOWN_TOKEN"));
        }
        login(name, QStringLiteral("new-pw"));
    }
}

TEST_F(HomeserverAccountTest, ForgottenPasswordIsResetThroughTheBoundEmail)
{
    const User laptop = registerUser(QStringLiteral("jane"), QStringLiteral("forgotten"));
    ASSERT_TRUE(server.addThreepid(laptop.userId, QStringLiteral("email"), QStringLiteral("jane@example.org")));
    auto http = anonymous();
    const QString requestToken = HsTestClient::client(QStringLiteral("/account/password/email/requestToken"));
    EXPECT_EQ(http->post(requestToken, QJsonObject{{QStringLiteral("client_secret"), QStringLiteral("s")},
                                                   {QStringLiteral("email"), QStringLiteral("nobody@example.org")},
                                                   {QStringLiteral("send_attempt"), 1}}).errcode(),
              QStringLiteral("M_THREEPID_NOT_FOUND"));
    const HsReply token = http->post(requestToken, QJsonObject{{QStringLiteral("client_secret"), QStringLiteral("s")},
                                                               {QStringLiteral("email"), QStringLiteral("jane@example.org")},
                                                               {QStringLiteral("send_attempt"), 1}});
    ASSERT_EQ(token.status, 200);

    const QJsonObject body{{QStringLiteral("new_password"), QStringLiteral("remembered")},
                           {QStringLiteral("auth"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.email.identity")},
                                                                {QStringLiteral("threepid_creds"), QJsonObject{{QStringLiteral("sid"), token.str("sid")}, {QStringLiteral("client_secret"), QStringLiteral("s")}}}}}};
    const HsReply early = http->post(HsTestClient::client(QStringLiteral("/account/password")), body);
    EXPECT_EQ(early.status, 401);
    EXPECT_EQ(early.errcode(), QStringLiteral("M_UNAUTHORIZED")) << "the mail link was not followed yet";
    ASSERT_TRUE(server.validateEmail(QStringLiteral("jane@example.org")));
    QJsonObject retry = body;
    QJsonObject auth = body.value(QStringLiteral("auth")).toObject();
    auth.insert(QStringLiteral("session"), early.str("session"));
    retry.insert(QStringLiteral("auth"), auth);
    ASSERT_EQ(http->post(HsTestClient::client(QStringLiteral("/account/password")), retry).status, 200);
    EXPECT_EQ(laptop->get(HsTestClient::client(QStringLiteral("/account/whoami"))).status, 401) << "a reset signs every device out";
    login(QStringLiteral("jane"), QStringLiteral("remembered"));
}

TEST_F(HomeserverAccountTest, LogoutDeactivationAndDevices)
{
    const User a = registerUser(QStringLiteral("gina"));
    const User b = login(QStringLiteral("gina"));
    const User c = login(QStringLiteral("gina"));
    const QJsonArray devices = a->get(HsTestClient::client(QStringLiteral("/devices"))).json.value(QStringLiteral("devices")).toArray();
    EXPECT_EQ(devices.size(), 3);

    ASSERT_EQ(b->post(HsTestClient::client(QStringLiteral("/logout"))).status, 200);
    EXPECT_EQ(b->get(HsTestClient::client(QStringLiteral("/account/whoami"))).errcode(), QStringLiteral("M_UNKNOWN_TOKEN"));
    EXPECT_EQ(a->get(HsTestClient::client(QStringLiteral("/devices/") + b.deviceId)).status, 404);

    // Deleting a device needs the password.
    const QString deletePath = HsTestClient::client(QStringLiteral("/devices/") + c.deviceId);
    HsReply r = a->del(deletePath);
    ASSERT_EQ(r.status, 401);
    r = a->del(deletePath, QJsonObject{{QStringLiteral("auth"), passwordAuth(QStringLiteral("gina"), QStringLiteral("secret-pw"), r.str("session"))}});
    EXPECT_EQ(r.status, 200) << r.raw.constData();
    EXPECT_EQ(c->get(HsTestClient::client(QStringLiteral("/account/whoami"))).status, 401);

    const QString roomId = createRoom(a, QJsonObject{{QStringLiteral("preset"), QStringLiteral("public_chat")}});
    const User kim = registerUser(QStringLiteral("kim"));
    ASSERT_EQ(kim->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(roomId))).status, 200);
    r = a->post(HsTestClient::client(QStringLiteral("/account/deactivate")),
                QJsonObject{{QStringLiteral("auth"), passwordAuth(a.userId, QStringLiteral("secret-pw"))}});
    ASSERT_EQ(r.status, 200) << r.raw.constData();
    EXPECT_EQ(r.str("id_server_unbind_result"), QStringLiteral("no-support"));
    EXPECT_EQ(a->get(HsTestClient::client(QStringLiteral("/account/whoami"))).status, 401);
    const HsReply again = anonymous()->post(HsTestClient::client(QStringLiteral("/login")),
                                            QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                                                        {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), QStringLiteral("gina")}}},
                                                        {QStringLiteral("password"), QStringLiteral("secret-pw")}});
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.errcode(), QStringLiteral("M_USER_DEACTIVATED"));
    EXPECT_EQ(kim->get(HsTestClient::client(QStringLiteral("/profile/") + HsTestClient::seg(a.userId))).errcode(),
              QStringLiteral("M_NOT_FOUND")) << "a deactivated account has no profile";
    EXPECT_EQ(kim->get(HsTestClient::client(QStringLiteral("/rooms/%1/state/m.room.member/%2").arg(HsTestClient::seg(roomId), HsTestClient::seg(a.userId))))
                  .str("membership"),
              QStringLiteral("leave")) << "deactivation leaves every room";

    const User h = registerUser(QStringLiteral("hank"));
    const User h2 = login(QStringLiteral("hank"));
    ASSERT_EQ(h->post(HsTestClient::client(QStringLiteral("/logout/all"))).status, 200);
    EXPECT_EQ(h2->get(HsTestClient::client(QStringLiteral("/account/whoami"))).errcode(), QStringLiteral("M_UNKNOWN_TOKEN"));
}

TEST_F(HomeserverAccountTest, SingleSignOnHandsOutALoginToken)
{
    server.setSsoProviders({{QStringLiteral("oidc-test"), QStringLiteral("Test IdP")}}, QStringLiteral("@ivy:localhost"));
    auto http = anonymous();
    const HsReply flows = http->get(HsTestClient::client(QStringLiteral("/login")));
    QJsonArray providers;
    QStringList types;
    for (const QJsonValue &f : flows.json.value(QStringLiteral("flows")).toArray()) {
        types.append(f[QStringLiteral("type")].toString());
        if (f[QStringLiteral("type")] == QStringLiteral("m.login.sso"))
            providers = f[QStringLiteral("identity_providers")].toArray();
    }
    EXPECT_TRUE(types.contains(QStringLiteral("m.login.password")));
    EXPECT_TRUE(types.contains(QStringLiteral("m.login.token")));
    ASSERT_EQ(providers.size(), 1);
    EXPECT_EQ(providers[0][QStringLiteral("id")], QStringLiteral("oidc-test"));

    const HsReply redirect = http->get(HsTestClient::client(QStringLiteral("/login/sso/redirect/oidc-test")),
                                       {{"redirectUrl", QStringLiteral("http://127.0.0.1:1/done?x=1")}});
    ASSERT_EQ(redirect.status, 302);
    QByteArray location;
    for (const auto &[name, value] : redirect.headers)
        if (name.compare("Location", Qt::CaseInsensitive) == 0)
            location = value;
    const QString loginToken = QUrlQuery(QUrl::fromEncoded(location)).queryItemValue(QStringLiteral("loginToken"));
    ASSERT_FALSE(loginToken.isEmpty()) << location.constData();

    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.token")}, {QStringLiteral("token"), loginToken}};
    const HsReply signedIn = http->post(HsTestClient::client(QStringLiteral("/login")), body);
    ASSERT_EQ(signedIn.status, 200);
    EXPECT_EQ(signedIn.str("user_id"), QStringLiteral("@ivy:localhost"));
    EXPECT_EQ(http->post(HsTestClient::client(QStringLiteral("/login")), body).status, 403) << "a login token works once";
}

TEST_F(HomeserverAccountTest, ProfileChangesReachRoomMembers)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const QString roomId = createRoom(alice);
    const QString since = sync(alice).str("next_batch");
    const QString profile = HsTestClient::client(QStringLiteral("/profile/") + HsTestClient::seg(alice.userId));
    ASSERT_EQ(alice->put(profile + QStringLiteral("/displayname"), QJsonObject{{QStringLiteral("displayname"), QStringLiteral("Alice A.")}}).status, 200);
    EXPECT_EQ(anonymous()->get(profile).str("displayname"), QStringLiteral("Alice A."));
    EXPECT_EQ(alice->get(profile + QStringLiteral("/avatar_url")).status, 404);
    EXPECT_EQ(registerUser(QStringLiteral("bob"))->put(profile + QStringLiteral("/displayname"), QJsonObject{{QStringLiteral("displayname"), QStringLiteral("x")}}).status, 403);

    const QJsonArray events = timeline(sync(alice, since), roomId);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0][QStringLiteral("content")][QStringLiteral("displayname")], QStringLiteral("Alice A."));
    EXPECT_EQ(events[0][QStringLiteral("unsigned")][QStringLiteral("prev_content")][QStringLiteral("displayname")], QStringLiteral("alice"));
    const QJsonArray found = alice->post(HsTestClient::client(QStringLiteral("/user_directory/search")),
                                         QJsonObject{{QStringLiteral("search_term"), QStringLiteral("alice a")}}).json.value(QStringLiteral("results")).toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][QStringLiteral("display_name")], QStringLiteral("Alice A."));
}

// A server with ordinary rate limits lets a few registrations through at
// once and answers the rest with 429 and a wait: the environment waits as
// asked and every registration ends with a user.
TEST(HomeserverEnvTest, RegistrationsPastTheServersBurstWaitAndSucceed)
{
    HomeserverEnv &env = HomeserverEnv::instance();
    ASSERT_TRUE(env.baseUrl().isValid());
    if (!env.isExternal()) {
        // Two refusals, the first with the wait in the body, as Synapse
        // sends it, the second without any hint.
        env.local()->failNext(QStringLiteral("POST"), QStringLiteral("/register"), 429,
                              QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_LIMIT_EXCEEDED")},
                                          {QStringLiteral("retry_after_ms"), 300}});
        env.local()->failNext(QStringLiteral("POST"), QStringLiteral("/register"), 429,
                              QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_LIMIT_EXCEEDED")}});
    }
    QSet<QString> ids;
    // Synapse's own limits let three through before the first wait.
    for (int i = 0; i < 5; ++i) {
        const TestUser user = env.registerUser(QStringLiteral("Burst"));
        ASSERT_FALSE(user.userId.isEmpty()) << "registration " << i;
        ids.insert(user.userId);
    }
    EXPECT_EQ(ids.size(), 5);
}

TEST(HomeserverEnvTest, RegistersFreshUsersThroughThePublicApi)
{
    HomeserverEnv &env = HomeserverEnv::instance();
    ASSERT_TRUE(env.baseUrl().isValid());
    const QString external = qEnvironmentVariable("QUELT_TEST_HOMESERVER");
    EXPECT_EQ(env.isExternal(), !external.isEmpty());
    EXPECT_EQ(env.local() == nullptr, env.isExternal());
    if (env.isExternal()) {
        // A server on this host's loopback is reached through a relay of
        // the process's own, any other directly.
        EXPECT_EQ(env.baseUrl() == QUrl(external), !ClientAddressRelay::canRelay(QUrl(external)));
    }
    const TestUser first = env.registerUser(QStringLiteral("Env"));
    const TestUser second = env.registerUser(QStringLiteral("Env"));
    ASSERT_FALSE(first.userId.isEmpty());
    EXPECT_NE(first.userId, second.userId);
    HsTestClient http(env.baseUrl(), first.accessToken);
    const HsReply who = http.get(HsTestClient::client(QStringLiteral("/account/whoami")));
    EXPECT_EQ(who.str("user_id"), first.userId);
    EXPECT_EQ(who.str("device_id"), first.deviceId);
    if (!env.isExternal()) {
        // Works even when the local server asks for the terms as well.
        env.local()->setRegistrationFlows({{QStringLiteral("m.login.terms"), QStringLiteral("m.login.dummy")}});
        EXPECT_FALSE(env.registerUser(QStringLiteral("Env")).userId.isEmpty());
        env.local()->setRegistrationFlows({{QStringLiteral("m.login.dummy")}});
    }
}

// The relay passes requests and answers through byte for byte from its own
// address, one after another on a kept connection, and answers server
// discovery itself.
TEST(ClientAddressRelayTest, PassesExchangesFromItsOwnAddressAndAnswersDiscovery)
{
    QTcpServer upstream;
    ASSERT_TRUE(upstream.listen(QHostAddress::LocalHost, 0));
    QList<QHostAddress> peers;
    QByteArray received;
    QObject::connect(&upstream, &QTcpServer::newConnection, &upstream, [&] {
        while (QTcpSocket *socket = upstream.nextPendingConnection()) {
            peers << socket->peerAddress();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] {
                received += socket->readAll();
                // One answer per complete request seen so far.
                while (received.count("\r\n\r\n") > socket->property("answered").toInt()) {
                    socket->setProperty("answered", socket->property("answered").toInt() + 1);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                }
            });
        }
    });
    ClientAddressRelay relay(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(upstream.serverPort())));
    ASSERT_TRUE(relay.start().isEmpty());
    EXPECT_NE(relay.clientAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(relay.clientAddress().isLoopback());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(relay.address().port()));
    ASSERT_TRUE(client.waitForConnected(5000));
    const QByteArray body = QByteArray(100'000, 'x') + "\r\n\r\n";
    client.write("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    client.write("GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
    QByteArray answers;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        answers += client.readAll();
        return answers.count("ok") >= 2;
    }, 10'000)) << answers.toStdString();
    EXPECT_TRUE(received.contains(body));
    EXPECT_TRUE(received.contains("GET /b HTTP/1.1"));
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers[0], relay.clientAddress());

    QTcpSocket discovery;
    discovery.connectToHost(QHostAddress::LocalHost, quint16(relay.address().port()));
    ASSERT_TRUE(discovery.waitForConnected(5000));
    discovery.write("GET /.well-known/matrix/client HTTP/1.1\r\nHost: h\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        answer += discovery.readAll();
        return answer.contains("}}") || discovery.state() == QAbstractSocket::UnconnectedState;
    }, 10'000));
    answer += discovery.readAll();
    // The client document names the relay, so a program following it stays
    // behind it.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"base_url\":\"" + relay.address().toString(QUrl::StripTrailingSlash).toUtf8() + "\""))
        << answer.toStdString();
    EXPECT_FALSE(received.contains("well-known"));
}
