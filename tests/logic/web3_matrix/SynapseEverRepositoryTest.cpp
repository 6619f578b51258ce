#include "SynapseEverRepository.h"

#include "Await.h"
#include "EverApiException.h"
#include "EverFakeServer.h"
#include "FakeClock.h"
#include "FakeHomeserverSession.h"
#include "HttpTransport.h"
#include "Logger.h"
#include "RecordingEverErrorHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace quelt {
namespace {

using test::EverFakeResponse;
using test::EverFakeServer;

const QString token = QStringLiteral("syt_secret_token");

QString text(const std::optional<QString> &value) { return value ? QLatin1Char('\'') + *value + QLatin1Char('\'') : QStringLiteral("none"); }

QString joined(const QList<UserWalletBlockchain> &chains)
{
    QStringList names;
    for (auto chain : chains)
        names << wireName(chain);
    return names.join(QLatin1Char(','));
}

QString joined(const QList<UserWallet> &wallets)
{
    QStringList items;
    for (const auto &w : wallets)
        items << w.address + QLatin1Char('@') + wireName(w.blockchain);
    return items.join(QLatin1Char(','));
}

QString joined(const QList<matrix::Profile> &profiles)
{
    QStringList items;
    for (const auto &p : profiles)
        items << QStringList{p.userId, p.displayName, p.avatarUrl}.join(QLatin1Char('|'));
    return items.join(QLatin1Char(','));
}

QString joined(const QList<SynapseEverRecommendation> &list)
{
    QStringList items;
    for (const auto &r : list)
        items << r.id + QLatin1Char('/') + wireName(r.tag);
    return items.join(QLatin1Char(','));
}

QString joined(const QList<SynapseEverBot> &list)
{
    QStringList items;
    for (const auto &b : list)
        items << b.name;
    return items.join(QLatin1Char(','));
}

// Runs a call that may throw and names the outcome.
template <typename F>
QString outcome(F &&call)
{
    try {
        return call();
    } catch (const EverApiException &) {
        return QStringLiteral("throws");
    }
}

class SynapseEverRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        session.set(server.baseUrl(), token);
    }

    test::EverFakeServer server;
    matrix::QtHttpTransport transport;
    FakeClock clock;
    test::FakeHomeserverSession session;
    std::shared_ptr<test::RecordingEverErrorHandler> errors = std::make_shared<test::RecordingEverErrorHandler>();
    SynapseEverRepository repository{session, transport, clock, errors,
                                     SynapseEverRepository::Options{QStringLiteral("http"), EverHttp::answerLimit}};
};

// ---- one table for every operation: status and body against result, report
// and the Authorization header ----

struct OperationCase {
    const char *name;
    QByteArray method;
    QString route;
    EverFakeResponse response;
    std::function<QString(SynapseEverRepository &)> run;
    QString expected;
    bool reported;
    bool sendsToken;
};

EverFakeResponse json(const char *body, int status = 200) { return EverFakeResponse::text(body, status, "application/json"); }

const auto blockchains = [](SynapseEverRepository &r) { return joined(test::await(r.currentServerBlockchains())); };
const auto homePage = [](SynapseEverRepository &r) { return text(test::await(r.serverHomePage())); };
const auto ownTronAddress = [](SynapseEverRepository &r) {
    return text(test::await(r.getCurrentUserAddress(UserWalletBlockchain::tron)));
};
const auto everAddressOfBob = [](SynapseEverRepository &r) {
    return text(test::await(r.getAnyUserWalletAddress(UserWalletBlockchain::everscale, QStringLiteral("@bob:example.org"))));
};
const auto walletsOfBob = [](SynapseEverRepository &r) {
    return joined(test::await(r.anyUserWallets(QStringLiteral("@bob:example.org"))));
};
const auto unbindVenom = [](SynapseEverRepository &r) {
    return QString::number(test::await(r.deleteCurrentUserWallet(UserWalletBlockchain::venom)));
};
const auto domainsOfBob = [](SynapseEverRepository &r) {
    return test::await(r.getDomainByUser(QStringLiteral("@bob:example.org"))).join(QLatin1Char(','));
};
const auto searchBob = [](SynapseEverRepository &r) {
    return joined(test::await(r.searchUserByDomain(QStringLiteral("bob.ever"))));
};
const auto storeSecrets = [](SynapseEverRepository &r) {
    return outcome([&] {
        test::await(r.setSecrets(QStringLiteral("{\"auth\":\"x\",\"auth_key\":\"y\"}")));
        return QStringLiteral("ok");
    });
};
const auto encodedSeed = [](SynapseEverRepository &r) { return outcome([&] { return test::await(r.getEncodedSeed()); }); };
const auto removeSecrets = [](SynapseEverRepository &r) {
    return outcome([&] {
        test::await(r.deleteSecrets());
        return QStringLiteral("ok");
    });
};
const auto credentials = [](SynapseEverRepository &r) {
    return outcome([&] { return test::await(r.getEncodedMatrixCredentials(QStringLiteral("key"), QStringLiteral("h"))); });
};
const auto recommendationList = [](SynapseEverRepository &r) {
    return outcome([&] { return joined(test::await(r.recommendations())); });
};
const auto botList = [](SynapseEverRepository &r) { return joined(test::await(r.bots())); };

const QString none = QStringLiteral("none");
const QString empty;

const OperationCase operationCases[] = {
    // Supported chains: status 200 only, no token; an unknown chain drops only itself.
    {"ChainsKeepOrderAndDuplicates", "GET", "_ever/blockchains", json(R"(["tron","everscale","tron"])"), blockchains,
     "tron,everscale,tron", false, false},
    {"ChainsSkipAnUnknownChain", "GET", "_ever/blockchains", json(R"(["tron","solana","venom"])"), blockchains,
     "tron,venom", false, false},
    {"ChainsOn404", "GET", "_ever/blockchains", json(R"(["tron"])", 404), blockchains, empty, false, false},
    {"ChainsWithANumber", "GET", "_ever/blockchains", json(R"(["tron",5])"), blockchains, empty, true, false},
    {"ChainsAsObject", "GET", "_ever/blockchains", json(R"({"chains":[]})"), blockchains, empty, true, false},
    // Home page: status 200 only, failures neither reported nor thrown.
    {"HomePage", "GET", "_ever/homepage", json(R"({"url":"https://home.example"})"), homePage, "'https://home.example'",
     false, true},
    {"HomePageOn404", "GET", "_ever/homepage", json(R"({"url":"https://home.example"})", 404), homePage, none, false,
     true},
    {"HomePageNull", "GET", "_ever/homepage", json("null"), homePage, none, false, true},
    {"HomePageNotJson", "GET", "_ever/homepage", json("<html>"), homePage, none, false, true},
    // Own address: "None" and absent are none, "" is the empty text, a number is none; nothing reported.
    {"OwnAddress", "GET", "_ever/user-wallet", json(R"({"result":"TXyz"})"), ownTronAddress, "'TXyz'", false, true},
    {"OwnAddressNone", "GET", "_ever/user-wallet", json(R"({"result":"None"})"), ownTronAddress, none, false, true},
    {"OwnAddressEmpty", "GET", "_ever/user-wallet", json(R"({"result":""})"), ownTronAddress, "''", false, true},
    {"OwnAddressNumber", "GET", "_ever/user-wallet", json(R"({"result":5})"), ownTronAddress, none, false, true},
    {"OwnAddressOn404", "GET", "_ever/user-wallet", json(R"({"errcode":"M_NOT_FOUND"})", 404), ownTronAddress, none,
     false, true},
    // Another user's address: only when the server confirms the chain and gives a non-empty address.
    {"AnyAddress", "GET", "_ever/user-wallet", json(R"({"result":"0:ab","blockchain":"everscale"})"),
     everAddressOfBob, "'0:ab'", false, true},
    {"AnyAddressOtherChain", "GET", "_ever/user-wallet", json(R"({"result":"0:ab","blockchain":"venom"})"),
     everAddressOfBob, none, false, true},
    {"AnyAddressEmpty", "GET", "_ever/user-wallet", json(R"({"result":"","blockchain":"everscale"})"),
     everAddressOfBob, none, false, true},
    {"AnyAddressNumber", "GET", "_ever/user-wallet", json(R"({"result":5,"blockchain":"everscale"})"),
     everAddressOfBob, none, true, true},
    // Wallet list: an unknown chain drops its entry; a broken entry empties the list and is reported.
    {"Wallets", "GET", "_ever/user-wallet/list",
     json(R"({"result":[{"address":"0:1","blockchain":"everscale"},{"address":"0x2","blockchain":"solana"},)"
          R"({"address":"T3","blockchain":"tron"}]})"),
     walletsOfBob, "0:1@everscale,T3@tron", false, true},
    {"WalletsEntryWithoutChain", "GET", "_ever/user-wallet/list", json(R"({"result":[{"address":"0:1"}]})"),
     walletsOfBob, empty, true, true},
    {"WalletsResultNotAList", "GET", "_ever/user-wallet/list", json(R"({"result":"x"})"), walletsOfBob, empty, false,
     true},
    {"WalletsOn404WithoutResult", "GET", "_ever/user-wallet/list", json(R"({"errcode":"M_NOT_FOUND"})", 404),
     walletsOfBob, empty, false, true},
    {"WalletsOn404NotJson", "GET", "_ever/user-wallet/list", json("Not Found", 404), walletsOfBob, empty, true, true},
    // Unbinding: true for 200 only; a conflict is no failure to report.
    {"Unbind", "DELETE", "_ever/user-wallet", json("{}"), unbindVenom, "1", false, true},
    {"UnbindConflict", "DELETE", "_ever/user-wallet", json(R"({"errcode":"M_UNKNOWN"})", 409), unbindVenom, "0",
     false, true},
    // Domains: every failure gives the empty list without a report.
    {"Domains", "GET", "_ever/users/domain/*", json(R"({"results":[{"domain":"bob.ever"},{"domain":"b.venom"}]})"),
     domainsOfBob, "bob.ever,b.venom", false, true},
    {"DomainsEmptyList", "GET", "_ever/users/domain/*", json(R"({"results":[]})"), domainsOfBob, empty, false, true},
    {"DomainsOn404NotJson", "GET", "_ever/users/domain/*", json("Not Found", 404), domainsOfBob, empty, false, true},
    {"DomainsEntryWithoutDomain", "GET", "_ever/users/domain/*", json(R"({"results":[{"name":"x"}]})"), domainsOfBob,
     empty, false, true},
    // Search by domain: user-directory profiles; failures reported.
    {"Search", "POST", "_ever/users/search_by_domain",
     json(R"({"results":[{"user_id":"@bob:example.org","display_name":"Bob","avatar_url":"mxc://example.org/a"},)"
          R"({"user_id":"@eve:example.org","display_name":null}]})"),
     searchBob, "@bob:example.org|Bob|mxc://example.org/a,@eve:example.org||", false, true},
    {"SearchOn404WithoutResults", "POST", "_ever/users/search_by_domain", json("{}", 404), searchBob, empty, false,
     true},
    {"SearchOn404NotJson", "POST", "_ever/users/search_by_domain", json("Not Found", 404), searchBob, empty, true, true},
    {"SearchProfileWithoutId", "POST", "_ever/users/search_by_domain", json(R"({"results":[{"display_name":"B"}]})"),
     searchBob, empty, true, true},
    // Secrets: passed on; a write the server refused is a failure.
    {"StoreSecrets", "POST", "_ever/user-secrets", json("{}"), storeSecrets, "ok", false, true},
    {"StoreSecretsConflict", "POST", "_ever/user-secrets", json(R"({"errcode":"M_UNKNOWN"})", 409), storeSecrets,
     "throws", false, true},
    {"Seed", "GET", "_ever/user-secrets/seed-phrase", json(R"({"result":"c2VlZA=="})"), encodedSeed, "c2VlZA==", false,
     true},
    {"SeedMissing", "GET", "_ever/user-secrets/seed-phrase", json(R"({"errcode":"M_NOT_FOUND"})", 404), encodedSeed,
     "throws", false, true},
    {"Credentials", "GET", "_ever/user-secrets/user-auth", json(R"({"result":"Y3JlZA=="})"), credentials, "Y3JlZA==",
     false, false},
    {"CredentialsNotAString", "GET", "_ever/user-secrets/user-auth", json(R"({"result":null})"), credentials, "throws",
     false, false},
    {"DeleteSecrets", "DELETE", "_ever/user-secrets", json("{}"), removeSecrets, "ok", false, true},
    {"DeleteSecretsRefused", "DELETE", "_ever/user-secrets", json(R"({"errcode":"M_FORBIDDEN"})", 403), removeSecrets,
     "throws", false, true},
    // Recommendations: status 200 and an array, else the call fails; an unknown tag drops its entry.
    {"Recommendations", "GET", "_ever/recommendations",
     json(R"([{"id":"!a:x","title":"A","tag":"room"},{"id":"s","title":"S","tag":"site"},)"
          R"({"id":"@bot:x","title":"B","tag":"ai-assistant"}])"),
     recommendationList, "!a:x/room,@bot:x/ai-assistant", false, true},
    {"RecommendationsOn500", "GET", "_ever/recommendations", json("[]", 500), recommendationList, "throws", false,
     true},
    {"RecommendationsAsObject", "GET", "_ever/recommendations", json("{}"), recommendationList, "throws", false, true},
    {"RecommendationWithoutTitle", "GET", "_ever/recommendations", json(R"([{"id":"a","tag":"room"}])"),
     recommendationList, "throws", false, true},
    // Bots: a bot without a required flag empties the list and is reported.
    {"Bots", "GET", "_ever/bots",
     json(R"({"bots":[{"name":"@a:x","twoWay":true,"character":false},)"
          R"({"name":"@b:x","displayName":"B","twoWay":false,"character":true}]})"),
     botList, "@a:x,@b:x", false, true},
    {"BotsAbsent", "GET", "_ever/bots", json("{}"), botList, empty, false, true},
    {"BotWithoutTwoWay", "GET", "_ever/bots", json(R"({"bots":[{"name":"@a:x","character":false}]})"), botList, empty,
     true, true},
};

class SynapseEverOperationTest : public SynapseEverRepositoryTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(SynapseEverOperationTest, AnswerGivesResultReportAndHeader)
{
    const OperationCase &c = GetParam();
    server.fake().script(c.method, c.route, c.response);

    EXPECT_EQ(c.run(repository), c.expected);
    EXPECT_EQ(errors->entries.size(), c.reported ? 1 : 0);

    const auto log = server.fake().requestLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].method, c.method);
    if (c.sendsToken)
        EXPECT_EQ(log[0].authorization(), "Bearer " + token.toUtf8());
    else
        EXPECT_FALSE(log[0].authorization().has_value());
}

INSTANTIATE_TEST_SUITE_P(Operations, SynapseEverOperationTest, ::testing::ValuesIn(operationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what the requests carry ----

TEST_F(SynapseEverRepositoryTest, QueriesNameTheChainAndUserInOrder)
{
    server.fake().script("GET", QStringLiteral("_ever/user-wallet"), json(R"({"result":"x","blockchain":"everscale"})"));
    test::await(repository.getAnyUserWalletAddress(UserWalletBlockchain::everscale, QStringLiteral("@bob:example.org")));
    test::await(repository.getCurrentUserAddress(UserWalletBlockchain::bsc));
    test::await(repository.anyUserWallets(QStringLiteral("@a b:example.org")));
    test::await(repository.deleteCurrentUserWallet(UserWalletBlockchain::arbitrum));

    const auto log = server.fake().requestLog();
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0].query, QStringLiteral("matrix_user_id=%40bob%3Aexample.org&blockchain=everscale"));
    EXPECT_EQ(log[1].query, QStringLiteral("blockchain=bsc"));
    EXPECT_EQ(log[2].path, QStringLiteral("/_ever/user-wallet/list"));
    EXPECT_EQ(log[2].query, QStringLiteral("matrix_user_id=%40a+b%3Aexample.org"));
    EXPECT_EQ(log[2].queryValue(QStringLiteral("matrix_user_id")), QStringLiteral("@a b:example.org"));
    EXPECT_EQ(log[3].query, QStringLiteral("blockchain=arbitrum"));
}

TEST_F(SynapseEverRepositoryTest, UserIdStaysOnePathSegment)
{
    const struct {
        QString userId;
        QString path;
    } cases[] = {
        {QStringLiteral("@bob:example.org"), QStringLiteral("/_ever/users/domain/@bob:example.org")},
        {QStringLiteral("@a/b:example.org"), QStringLiteral("/_ever/users/domain/@a%2Fb:example.org")},
        {QStringLiteral("@a+b=c?d#e%f:example.org"), QStringLiteral("/_ever/users/domain/@a%2Bb%3Dc%3Fd%23e%25f:example.org")},
        {QStringLiteral("@ü:example.org"), QStringLiteral("/_ever/users/domain/@%C3%BC:example.org")},
    };
    for (const auto &c : cases) {
        server.fake().clearRequestLog();
        test::await(repository.getDomainByUser(c.userId));
        const auto log = server.fake().requestLog();
        ASSERT_EQ(log.size(), 1) << c.userId.toStdString();
        EXPECT_EQ(log[0].path, c.path);
        EXPECT_TRUE(log[0].query.isEmpty());
    }
}

TEST_F(SynapseEverRepositoryTest, CredentialsLookupEncodesTheKeyAndAsksTheTypedServerWithoutHomeserver)
{
    server.fake().script("GET", QStringLiteral("_ever/user-secrets/user-auth"), json(R"({"result":"enc"})"));
    const QString key = QStringLiteral("ab+/c=d e");

    session.set(QUrl(), QString());
    // The sign-in screens name the server by its address; a bare host works too.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    for (const QString &typed : {host, QStringLiteral("http://") + host, QStringLiteral("http://") + host + "/"}) {
        SCOPED_TRACE(typed.toStdString());
        server.fake().clearRequestLog();
        EXPECT_EQ(test::await(repository.getEncodedMatrixCredentials(key, typed)), QStringLiteral("enc"));
        const auto log = server.fake().requestLog();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].path, QStringLiteral("/_ever/user-secrets/user-auth"));
        EXPECT_EQ(log[0].query, QStringLiteral("auth-key=ab%2B%2Fc%3Dd+e"));
        EXPECT_EQ(log[0].queryValue(QStringLiteral("auth-key")), key);
        EXPECT_FALSE(log[0].authorization());
    }
}

TEST_F(SynapseEverRepositoryTest, BodiesGoAsTextUnchanged)
{
    server.fake().script("POST", QStringLiteral("_ever/user-secrets"), json("{}"));
    server.fake().script("POST", QStringLiteral("_ever/users/search_by_domain"), json(R"({"results":[]})"));
    const QString secrets = QStringLiteral("{\"auth\": \"ä+/=\", \"auth_key\":\"k\"}");
    test::await(repository.setSecrets(secrets));
    test::await(repository.searchUserByDomain(QStringLiteral("bob \"ever\"")));

    const auto log = server.fake().requestLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].body, secrets.toUtf8());
    EXPECT_EQ(log[0].header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(QJsonDocument::fromJson(log[1].body).object(),
              (QJsonObject{{QStringLiteral("search_term"), QStringLiteral("bob \"ever\"")}}));
}

TEST_F(SynapseEverRepositoryTest, HomeserverPathIsADirectoryWithOrWithoutTrailingSlash)
{
    EverFakeServer below(QStringLiteral("/matrix/"));
    ASSERT_TRUE(below.start());
    below.fake().script("GET", QStringLiteral("_ever/bots"), json(R"({"bots":[]})"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/matrix").arg(below.port());
    for (const QString &homeserver : {base, base + QLatin1Char('/'), base + QStringLiteral("//"),
                                      base + QStringLiteral("?x=1#f")}) {
        below.fake().clearRequestLog();
        session.set(QUrl(homeserver), token);
        test::await(repository.bots());
        const auto log = below.fake().requestLog();
        ASSERT_EQ(log.size(), 1) << homeserver.toStdString();
        EXPECT_EQ(log[0].path, QStringLiteral("/matrix/_ever/bots"));
        EXPECT_TRUE(log[0].query.isEmpty());
    }
    EXPECT_TRUE(errors->entries.isEmpty());
}

TEST_F(SynapseEverRepositoryTest, EachCallFollowsTheActiveAccount)
{
    EverFakeServer other;
    ASSERT_TRUE(other.start());
    other.fake().script("GET", QStringLiteral("_ever/homepage"), json(R"({"url":"https://other"})"));
    server.fake().script("GET", QStringLiteral("_ever/homepage"), json(R"({"url":"https://first"})"));

    EXPECT_EQ(test::await(repository.serverHomePage()), QStringLiteral("https://first"));
    session.set(other.baseUrl(), QStringLiteral("other_token"));
    EXPECT_EQ(test::await(repository.serverHomePage()), QStringLiteral("https://other"));
    ASSERT_EQ(other.fake().requestLog().size(), 1);
    EXPECT_EQ(other.fake().requestLog()[0].authorization(), "Bearer other_token");
}

// ---- failures before and during the request ----

TEST_F(SynapseEverRepositoryTest, MissingSessionFailsEachCallItsOwnWay)
{
    const struct {
        const char *name;
        std::optional<matrix::SessionAuthorizer> session;
    } sessions[] = {
        {"no client", std::nullopt},
        {"no homeserver", matrix::SessionAuthorizer::forCredentials(QUrl(), token)},
        {"no token", matrix::SessionAuthorizer::forCredentials(server.baseUrl(), QString())},
    };
    for (const auto &s : sessions) {
        SCOPED_TRACE(s.name);
        session.session = s.session;
        errors->entries.clear();
        EXPECT_TRUE(test::await(repository.bots()).isEmpty());
        EXPECT_TRUE(test::await(repository.getDomainByUser(QStringLiteral("@a:x"))).isEmpty());
        EXPECT_FALSE(test::await(repository.deleteCurrentUserWallet(UserWalletBlockchain::tron)));
        EXPECT_EQ(encodedSeed(repository), QStringLiteral("throws"));
        EXPECT_EQ(storeSecrets(repository), QStringLiteral("throws"));
        // Reported: bots and unbinding; not reported: domains; thrown: secrets.
        ASSERT_EQ(errors->entries.size(), 2);
        EXPECT_EQ(errors->entries[0].where, QStringLiteral("SynapseEverRepository.bots"));
        EXPECT_EQ(errors->entries[0].kind, EverApiException::Kind::NoSession);
    }
    EXPECT_TRUE(server.fake().requestLog().isEmpty());

    // The token-free calls go ahead without a token.
    session.set(server.baseUrl(), QString());
    server.fake().script("GET", QStringLiteral("_ever/blockchains"), json(R"(["venom"])"));
    EXPECT_EQ(joined(test::await(repository.currentServerBlockchains())), QStringLiteral("venom"));
}

TEST_F(SynapseEverRepositoryTest, SilentServerFailsAtTheAnswerLimit)
{
    server.fake().hold("GET", QStringLiteral("_ever/bots"));
    server.fake().hold("GET", QStringLiteral("_ever/user-secrets/seed-phrase"));
    QSignalSpy received(&server.fake(), &test::EverExtensionFake::requestReceived);

    auto bots = repository.bots();
    auto seed = repository.getEncodedSeed();
    while (received.size() < 2)
        ASSERT_TRUE(received.wait(5000));

    clock.advance(EverHttp::answerLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(bots.isReady());
    clock.advance(std::chrono::milliseconds(1));

    EXPECT_TRUE(test::await(std::move(bots)).isEmpty());
    ASSERT_EQ(errors->entries.size(), 1);
    EXPECT_EQ(errors->entries[0].kind, EverApiException::Kind::Timeout);
    try {
        test::await(std::move(seed));
        FAIL() << "the seed lookup should fail";
    } catch (const EverApiException &e) {
        EXPECT_EQ(e.kind(), EverApiException::Kind::Timeout);
    }
}

TEST_F(SynapseEverRepositoryTest, CallsInFlightTogetherEachGetTheirAnswer)
{
    server.fake().hold("GET", QStringLiteral("_ever/bots"), 2);
    server.fake().hold("GET", QStringLiteral("_ever/homepage"));
    QSignalSpy received(&server.fake(), &test::EverExtensionFake::requestReceived);

    auto first = repository.bots();
    auto second = repository.bots();
    auto home = repository.serverHomePage();
    while (server.fake().heldCount() < 3)
        ASSERT_TRUE(received.wait(5000));

    server.fake().releaseHeld(json(R"({"bots":[{"name":"@a:x","twoWay":true,"character":false}],"url":"https://h"})"));
    EXPECT_EQ(joined(test::await(std::move(first))), QStringLiteral("@a:x"));
    EXPECT_EQ(joined(test::await(std::move(second))), QStringLiteral("@a:x"));
    EXPECT_EQ(test::await(std::move(home)), QStringLiteral("https://h"));
    EXPECT_TRUE(errors->entries.isEmpty());
}

TEST_F(SynapseEverRepositoryTest, UnreachableServerIsANetworkFailure)
{
    session.set(QUrl(QStringLiteral("http://127.0.0.1:1")), token);
    EXPECT_TRUE(test::await(repository.anyUserWallets(QStringLiteral("@a:x"))).isEmpty());
    ASSERT_EQ(errors->entries.size(), 1);
    EXPECT_EQ(errors->entries[0].kind, EverApiException::Kind::Network);
}

// ---- records ----

TEST_F(SynapseEverRepositoryTest, RecommendationCollectionsAbsentDifferFromEmpty)
{
    server.fake().script("GET", QStringLiteral("_ever/recommendations"),
                         json(R"([{"id":"a","title":"A","tag":"nft-room","collections":[)"
                              R"({"nft_address":"0:1","join_hint":"Buy one"},{"nft_address":"0:2","join_hint":null}]},)"
                              R"({"id":"b","title":"B","tag":"token-room","collections":[]},)"
                              R"({"id":"c","title":"C","tag":"dapp","two_way":true,"new":null,"logo":"l","description":null},)"
                              R"({"id":"d","title":"D","tag":"url","collections":"none"}])"));
    const auto list = test::await(repository.recommendations());
    ASSERT_EQ(list.size(), 4);

    ASSERT_TRUE(list[0].collections.has_value());
    EXPECT_EQ(*list[0].collections, (QList<SynapseEverNftRoomCollection>{{QStringLiteral("0:1"), QStringLiteral("Buy one")},
                                                                         {QStringLiteral("0:2"), QString()}}));
    ASSERT_TRUE(list[1].collections.has_value());
    EXPECT_TRUE(list[1].collections->isEmpty());
    EXPECT_FALSE(list[2].collections.has_value());
    EXPECT_FALSE(list[3].collections.has_value());

    EXPECT_FALSE(list[0].twoWay);
    EXPECT_FALSE(list[0].isNew);
    EXPECT_TRUE(list[2].twoWay);
    EXPECT_FALSE(list[2].isNew);
    EXPECT_EQ(list[2].logo, QStringLiteral("l"));
    EXPECT_EQ(list[2].description, std::nullopt);
    EXPECT_EQ(list[3].tag, RecommendationTag::url);
}

TEST(SynapseEverRecordsTest, BotFieldsAndTheirTypes)
{
    const QJsonObject full{{QStringLiteral("name"), QStringLiteral("@a:x")},
                           {QStringLiteral("displayName"), QStringLiteral("A")},
                           {QStringLiteral("description"), QJsonValue::Null},
                           {QStringLiteral("twoWay"), true},
                           {QStringLiteral("character"), false}};
    const auto bot = SynapseEverBot::fromJson(full);
    EXPECT_EQ(bot, (SynapseEverBot{QStringLiteral("@a:x"), QStringLiteral("A"), std::nullopt, std::nullopt, true, false}));

    const struct {
        const char *key;
        QJsonValue value;
    } broken[] = {
        {"name", QJsonValue::Null}, {"name", 5},          {"displayName", true},
        {"twoWay", QJsonValue::Null}, {"twoWay", QStringLiteral("true")}, {"character", 1},
    };
    for (const auto &b : broken) {
        QJsonObject json = full;
        json.insert(QLatin1String(b.key), b.value);
        EXPECT_THROW(SynapseEverBot::fromJson(json), EverApiException) << b.key;
    }
}

TEST(SynapseEverRecordsTest, ChainWireNamesAreExact)
{
    for (auto chain : allUserWalletBlockchains)
        EXPECT_EQ(userWalletBlockchainFromWire(wireName(chain)), chain);
    EXPECT_EQ(describe(UserWalletBlockchain::bsc), QStringLiteral("UserWalletBlockchain.bsc"));
    for (const char *name : {"Everscale", "TRON", " tron", "", "solana"})
        EXPECT_EQ(userWalletBlockchainFromWire(QLatin1String(name)), std::nullopt) << name;
}

// ---- secrets never reach a log ----

TEST_F(SynapseEverRepositoryTest, SecretAnswersNeverReachALog)
{
    QStringList lines;
    const int listener = Logger::addListener([&](const LogRecord &record) {
        lines << record.message << record.error.value_or(QString());
    });
    static QStringList *console = nullptr;
    console = &lines;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        *console << message;
    });
    QLoggingCategory::setFilterRules(QStringLiteral("quelt.web3.ever.debug=true"));

    const QByteArray secret = "SEED-PHRASE-CIPHERTEXT";
    server.fake().script("GET", QStringLiteral("_ever/user-secrets/seed-phrase"),
                         json(R"({"result":5,"hint":"SEED-PHRASE-CIPHERTEXT"})", 500));
    server.fake().script("GET", QStringLiteral("_ever/user-secrets/user-auth"),
                         json(R"({"result":"SEED-PHRASE-CIPHERTEXT"})"));
    server.fake().script("GET", QStringLiteral("_ever/bots"), json(R"({"bots":[{"name":"SEED-PHRASE-CIPHERTEXT"}]})"));
    EXPECT_EQ(encodedSeed(repository), QStringLiteral("throws"));
    EXPECT_EQ(credentials(repository), QString::fromLatin1(secret));
    test::await(repository.bots());
    LogEverErrorHandler().handleError(QStringLiteral("test"), std::make_exception_ptr(EverApiException(
                                                                  EverApiException::Kind::BadResponse, errors->entries.value(0).text)));

    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    Logger::removeListener(listener);
    ASSERT_EQ(errors->entries.size(), 1);
    EXPECT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    EXPECT_FALSE(errors->entries[0].text.contains(QLatin1String(secret)));
}

} // namespace
} // namespace quelt
