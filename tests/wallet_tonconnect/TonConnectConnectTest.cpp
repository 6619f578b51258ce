// The connect step: connect links read, manifests fetched from a loopback
// server, and the answers boxed to the dApp over the loopback bridge.
#include "LoopbackTonConnectBridge.h"
#include "TonConnectConnect.h"
#include "TonConnectFixtures.h"
#include "TonConnectHttpBridge.h"
#include "IEncryptedKeyValueStore.h"
#include "storage/TonConnectStorageService.h"

#include "Await.h"
#include "JsonContainer.h"

#include <Boc.h>
#include <FakeClock.h>
#include <HttpTransport.h>
#include <WalletHttpClients.h>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

using quelt::test::await;
using test::rawAddress;
using test::waitUntil;

// JSON on one line. QJsonObject keeps its keys sorted, so the result doesn't depend on the order
// of insertion and can be compared with a fixed text, as the checks of the connect event do.
QString compact(const QJsonObject &json) { return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)); }

// 64 hex digits in lower case, the form in which the connect event must give the key even when it
// was supplied in upper case.
const QString kWalletKey = QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca");

// The name makes a claim the wallet can't verify, which the prompt test needs. The icon can be
// replaced because one case wants a manifest whose only flaw is an http icon.
QByteArray manifestBody(const QString &icon = QStringLiteral("https://dapp.example/icon.png"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://dapp.example")},
                                     {QStringLiteral("name"), QStringLiteral("Totally Official Wallet")},
                                     {QStringLiteral("iconUrl"), icon}})
        .toJson(QJsonDocument::Compact);
}

// Manifests by path; a path not set answers 404.
struct ManifestServer {
    QHttpServer server;
    quint16 port = 0;
    // Status and body for each name. The route looks them up when a request comes in, so a test
    // can fill the map after the server has started.
    std::map<QString, std::pair<int, QByteArray>> answers;

    ManifestServer()
    {
        // The handler keeps a pointer to this object, so a ManifestServer must stay where it was
        // built.
        server.route(QStringLiteral("/<arg>"), [this](const QString &name) {
            const auto found = answers.find(name);
            if (found == answers.end())
                return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
            QHttpServerResponse response("application/json", found->second.second,
                                         QHttpServerResponder::StatusCode(found->second.first));
            // Gives the redirect a target, so that the client has somewhere to go if it follows
            // redirects. The case for 302 expects the status itself to count as a missing
            // manifest.
            if (found->second.first == 302)
                response.setHeader("Location", "http://127.0.0.1:1/elsewhere.json");
            return response;
        });
        // Port 0 lets the system pick a free one. The port it chose goes into every manifest
        // address.
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString &name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(name); }
};

// The dApp's side of the session, with a new key pair for each fixture.
struct Dapp {
    SessionCrypto session = SessionCrypto::generate();
    QString id() const { return session.sessionId(); }
};

// Everything the connect step touches, declared so that each part follows those it refers to.
// There is no start(): the bridge is built at once but stays closed, and only an approved
// connection opens its stream.
struct ConnectFixture {
    QTemporaryDir folder;
    MemoryKeyValueStore encrypted;
    json::JsonContainerStore containers{folder.path()};
    TonConnectStorageService store{containers, encrypted};
    test::FakeTonConnectWallet wallet;
    TonConnectService service{store, wallet};
    ManualAppLifecycleService lifecycle;
    quelt::test::LoopbackTonConnectBridge bridgeServer;
    ManifestServer manifests;
    matrix::QtHttpTransport http;
    FakeClock clock;
    WalletHttpClient client{http, clock};
    // Manifests have a client of their own because they come from a host the link names: 15 s at
    // most and no more than kMaxManifestBytes. The bridge's client doesn't have this size limit
    // set here.
    WalletHttpClient manifestClient{http, clock,
                                    WalletHttpOptions{std::chrono::seconds(15), TonConnectConnector::kMaxManifestBytes}};
    TonConnectHttpBridge bridge{{service, lifecycle, store, client, clock, TonConnectBridgeSettings{bridgeServer.endpoint()}}};
    TonConnectConnector connector{{store, bridge, manifestClient, QStringLiteral("Quelt"), QStringLiteral("1.2.3")}};
    Dapp dapp;
    // The result is optional and is dereferenced at once, so the key and the wallet kind given
    // here must be ones connectAccountOf accepts.
    ConnectAccount account = *connectAccountOf(Address(rawAddress('a')), TonNetwork::mainnet, kWalletKey,
                                               QStringLiteral("walletV4R2"), 0);

    // A connect link as it looks after parsing. The items are passed as raw JSON, so a test can
    // also put in what the protocol doesn't define.
    ConnectQuery query(const QString &manifestName, const QString &items = QStringLiteral(R"([{"name":"ton_addr"}])"))
    {
        // Both texts are put in by one call of arg, so a percent sign in the address isn't taken
        // for a placeholder.
        return ConnectQuery{QStringLiteral("2"),
                            QStringLiteral(R"({"manifestUrl":"%1","items":%2})").arg(manifests.url(manifestName), items),
                            dapp.id(), QStringLiteral("none")};
    }
    // What the wallet posted to the dApp, opened with the dApp's key.
    QJsonObject posted(int index)
    {
        // Here the wallet makes its session key itself, so the fixture can't know it beforehand.
        // The sender's id in the post is the key that opens the box.
        const auto &message = bridgeServer.posted().at(index);
        EXPECT_EQ(message.to, dapp.id());
        return QJsonDocument::fromJson(dapp.session.decrypt(message.body.toLatin1(), message.from).toUtf8()).object();
    }
};

TEST(TonConnectConnectTest, ConnectRequestsReadOnlyWhatTheProtocolDefines)
{
    // One request text and what is read from it; an empty optional means the whole text is
    // refused.
    struct Case {
        const char *what;
        QString text;
        std::optional<ConnectRequest> read;
    };
    const QUrl manifest(QStringLiteral("https://dapp.example/m.json"));
    // The flag in an accepted request says whether ton_proof was among the items. An unknown or
    // repeated item isn't skipped but refuses the request, and so does a proof without the
    // address. Plain http passes only for a loopback host.
    const std::vector<Case> cases{
        {"the address item", R"({"manifestUrl":"https://dapp.example/m.json","items":[{"name":"ton_addr"}]})",
         ConnectRequest{manifest, false}},
        {"with a proof", R"({"manifestUrl":"https://dapp.example/m.json","items":[{"name":"ton_addr"},{"name":"ton_proof","payload":"p"}]})",
         ConnectRequest{manifest, true}},
        {"a loopback manifest", R"({"manifestUrl":"http://127.0.0.1:8/m.json","items":[{"name":"ton_addr"}]})",
         ConnectRequest{QUrl(QStringLiteral("http://127.0.0.1:8/m.json")), false}},
        {"no JSON", "manifestUrl=https://dapp.example", std::nullopt},
        {"a JSON list", "[]", std::nullopt},
        {"no items", R"({"manifestUrl":"https://dapp.example/m.json"})", std::nullopt},
        {"only a proof", R"({"manifestUrl":"https://dapp.example/m.json","items":[{"name":"ton_proof"}]})", std::nullopt},
        {"an unknown item", R"({"manifestUrl":"https://dapp.example/m.json","items":[{"name":"ton_addr"},{"name":"ton_keys"}]})",
         std::nullopt},
        {"a repeated item", R"({"manifestUrl":"https://dapp.example/m.json","items":[{"name":"ton_addr"},{"name":"ton_addr"}]})",
         std::nullopt},
        {"an http manifest elsewhere", R"({"manifestUrl":"http://dapp.example/m.json","items":[{"name":"ton_addr"}]})",
         std::nullopt},
        {"a manifest address with credentials",
         R"({"manifestUrl":"https://u:p@dapp.example/m.json","items":[{"name":"ton_addr"}]})", std::nullopt},
        {"a manifest address that is a number", R"({"manifestUrl":5,"items":[{"name":"ton_addr"}]})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConnectRequest::fromText(c.text), c.read) << c.what;
}

TEST(TonConnectConnectTest, TheReplyNamesTheWalletKindsStateInitAndMessageLimit)
{
    // The key is given in upper case here; it must still equal the lower-case one below.
    const auto v4 = connectAccountOf(Address(rawAddress('a')), TonNetwork::testnet, kWalletKey.toUpper(),
                                     QStringLiteral("walletV4R2"), 0);
    ASSERT_TRUE(v4);
    // The limit depends on the wallet kind: 4 messages for walletV4R2 and 255 for walletV5R1. The
    // dApp is told this number among the wallet's features.
    EXPECT_EQ(v4->maxMessages, 4);
    EXPECT_EQ(v4->publicKey, PublicKey(kWalletKey));
    // Shows that the state init is a readable bag of cells in base64; its contents aren't
    // compared.
    const walletcore::CellRef init = walletcore::Boc::fromBase64(v4->stateInit.toStdString());
    ASSERT_TRUE(init);
    const auto v5 = connectAccountOf(Address(rawAddress('a')), TonNetwork::mainnet, kWalletKey,
                                     QStringLiteral("walletV5R1"), 0);
    ASSERT_TRUE(v5);
    EXPECT_EQ(v5->maxMessages, 255);
    // Same key, different wallet code: a dApp can tell the kinds apart by the state init.
    EXPECT_NE(v5->stateInit, v4->stateInit);
    // A kind without a known state init and a key of two digits instead of 64 both give an empty
    // result, not a half-filled account.
    EXPECT_FALSE(connectAccountOf(Address(rawAddress('a')), TonNetwork::mainnet, kWalletKey,
                                  QStringLiteral("everWallet"), 0));
    EXPECT_FALSE(connectAccountOf(Address(rawAddress('a')), TonNetwork::mainnet, QStringLiteral("12"),
                                  QStringLiteral("walletV4R2"), 0));
}

TEST(TonConnectConnectTest, ABadLinkOrManifestGivesNoSheetAndTheDappHearsWhy)
{
    struct Case {
        const char *what;
        int status;
        QByteArray body;
        ConnectLinkFailure failure;
        int code; // told to the dApp; 0: nothing posted
    };
    // The oversized body is 70 * 1024 = 71680 bytes, above the 65536 of 64 KiB. It is reported as
    // not found and not as bad content, because reading stops at the size before the JSON is
    // looked at.
    const std::vector<Case> cases{
        {"a missing manifest", 404, {}, ConnectLinkFailure::manifestNotFound, 2},
        {"a redirect", 302, {}, ConnectLinkFailure::manifestNotFound, 2},
        {"a manifest over 64 KiB", 200,
         QByteArray("{\"name\":\"") + QByteArray(70 * 1024, 'n') + "\"}", ConnectLinkFailure::manifestNotFound, 2},
        {"no JSON", 200, "<html>", ConnectLinkFailure::manifestContentError, 3},
        {"an http icon", 200, manifestBody(QStringLiteral("http://dapp.example/icon.png")),
         ConnectLinkFailure::manifestContentError, 3},
        {"no name", 200, R"({"url":"https://dapp.example","iconUrl":"https://dapp.example/i.png"})",
         ConnectLinkFailure::manifestContentError, 3},
    };
    for (const Case &c : cases) {
        // A new fixture for each row, so the single post and the empty store below belong to this
        // row alone.
        ConnectFixture f;
        f.manifests.answers[QStringLiteral("m.json")] = {c.status, c.body};
        const ConnectPreparation prepared = await(f.connector.prepare(f.query(QStringLiteral("m.json"))));
        // Must hold before std::get, which throws on the other alternative.
        ASSERT_TRUE(std::holds_alternative<ConnectLinkFailure>(prepared)) << c.what;
        EXPECT_EQ(std::get<ConnectLinkFailure>(prepared), c.failure) << c.what;
        // The error has already been posted when prepare() completes, so no wait is needed.
        ASSERT_EQ(f.bridgeServer.posted().size(), 1) << c.what;
        const QJsonObject error = f.posted(0);
        EXPECT_EQ(error.value(QStringLiteral("event")).toString(), QStringLiteral("connect_error")) << c.what;
        // Code 2 stands for a manifest that couldn't be fetched, code 3 for one that was fetched
        // but can't be used.
        EXPECT_EQ(error.value(QStringLiteral("payload")).toObject().value(QStringLiteral("code")).toInt(), c.code)
            << c.what;
        EXPECT_TRUE(await(f.store.readConnections()).empty()) << c.what;
    }

    ConnectFixture f;
    // The manifest is a good one this time, so each refusal below can only come from the link.
    f.manifests.answers[QStringLiteral("m.json")] = {200, manifestBody()};
    ConnectQuery version = f.query(QStringLiteral("m.json"));
    version.v = QStringLiteral("1");
    ConnectQuery client = f.query(QStringLiteral("m.json"));
    client.id = QStringLiteral("not-a-key");
    ConnectQuery unknown = f.query(QStringLiteral("m.json"), QStringLiteral(R"([{"name":"ton_addr"},{"name":"x"}])"));
    // A wrong protocol version, a client id that is no key, and an item the protocol doesn't
    // define each end as a bad link.
    for (const ConnectQuery &q : {version, client, unknown})
        EXPECT_EQ(await(f.connector.prepare(q)), ConnectPreparation(ConnectLinkFailure::badLink));
    EXPECT_TRUE(f.bridgeServer.posted().isEmpty()) << "a link we cannot read names no dApp to tell";
}

TEST(TonConnectConnectTest, AllowStoresTheConnectionSendsTheConnectEventAndListensOnTheNewSession)
{
    ConnectFixture f;
    f.manifests.answers[QStringLiteral("m.json")] = {200, manifestBody()};
    // Asks for a proof as well, which the wallet doesn't offer. The connection must still come
    // about.
    const ConnectPreparation prepared = await(f.connector.prepare(
        f.query(QStringLiteral("m.json"), QStringLiteral(R"([{"name":"ton_addr"},{"name":"ton_proof","payload":"p"}])"))));
    // Points into prepared, which therefore has to stay alive and unchanged until approve() has
    // taken the prompt.
    const auto *prompt = std::get_if<ConnectPrompt>(&prepared);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->manifestHost, QStringLiteral("127.0.0.1")) << "the host the manifest came from, not its claims";
    EXPECT_EQ(prompt->manifest.name, QStringLiteral("Totally Official Wallet"));
    EXPECT_TRUE(prompt->request.proofAsked);

    // Completes with the connection that was stored. By then the connect event has been posted and
    // the stream opened, so the checks below don't wait.
    const TonAppConnectionRemote connection = await(f.connector.approve(*prompt, f.account));
    const auto stored = await(f.store.readConnections());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<TonAppConnectionRemote>(stored.front()), connection);
    EXPECT_EQ(connection.clientId, f.dapp.id());

    ASSERT_EQ(f.bridgeServer.posted().size(), 1);
    // The event is sent from the session made for this connection, the same one that is stored and
    // listened on.
    EXPECT_EQ(f.bridgeServer.posted().at(0).from, connection.sessionCrypto.sessionId());
    const QJsonObject event = f.posted(0);
    EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("connect"));
    // Events of the wallet carry a number as id, while answers to requests repeat the dApp's id as
    // text.
    EXPECT_TRUE(event.value(QStringLiteral("id")).isDouble());
    const QJsonObject payload = event.value(QStringLiteral("payload")).toObject();
    const QJsonArray items = payload.value(QStringLiteral("items")).toArray();
    // One reply for each item asked for, in the order of the request.
    ASSERT_EQ(items.size(), 2);
    const QJsonObject address = items.at(0).toObject();
    EXPECT_EQ(address.value(QStringLiteral("name")).toString(), QStringLiteral("ton_addr"));
    EXPECT_EQ(address.value(QStringLiteral("address")).toString(), rawAddress('a'));
    // The chain is given as text; -239 belongs to the mainnet account of the fixture.
    EXPECT_EQ(address.value(QStringLiteral("network")).toString(), QStringLiteral("-239"));
    EXPECT_EQ(address.value(QStringLiteral("publicKey")).toString(), kWalletKey);
    EXPECT_EQ(address.value(QStringLiteral("walletStateInit")).toString(), f.account.stateInit);
    // The proof is refused inside its own item, with code 400, and the address item beside it
    // stays valid.
    EXPECT_EQ(compact(items.at(1).toObject()),
              QStringLiteral(R"({"error":{"code":400,"message":"Method not supported"},"name":"ton_proof"})"));
    const QJsonObject device = payload.value(QStringLiteral("device")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("appName")).toString(), QStringLiteral("Quelt"));
    EXPECT_EQ(device.value(QStringLiteral("appVersion")).toString(), QStringLiteral("1.2.3"));
    EXPECT_EQ(device.value(QStringLiteral("maxProtocolVersion")).toInt(), 2);
    // The list is wrapped in an object because compact() takes one. SendTransaction appears twice,
    // as a plain name and as an object with the limit, which is 4 for the fixture's walletV4R2.
    EXPECT_EQ(compact(QJsonObject{{QStringLiteral("f"), device.value(QStringLiteral("features"))}}),
              QStringLiteral(R"({"f":["SendTransaction",{"maxMessages":4,"name":"SendTransaction"}]})"));

    ASSERT_TRUE(f.bridge.isOpen());
    // Only the new session is listened on. No event has been read yet, so the address has no
    // last_event_id.
    EXPECT_EQ(f.bridgeServer.eventRequests().last(),
              QStringLiteral("/bridge/events?client_id=%1").arg(connection.sessionCrypto.sessionId()));
}

TEST(TonConnectConnectTest, RejectTellsTheDappTheUserDeclinedAndStoresNothing)
{
    ConnectFixture f;
    f.manifests.answers[QStringLiteral("m.json")] = {200, manifestBody()};
    const ConnectPreparation prepared = await(f.connector.prepare(f.query(QStringLiteral("m.json"))));
    // Nothing has been stored or posted for a prompt alone; the one post checked below comes from
    // reject().
    ASSERT_TRUE(std::holds_alternative<ConnectPrompt>(prepared));
    await(f.connector.reject(std::get<ConnectPrompt>(prepared)));
    ASSERT_EQ(f.bridgeServer.posted().size(), 1);
    const QJsonObject error = f.posted(0);
    EXPECT_EQ(error.value(QStringLiteral("event")).toString(), QStringLiteral("connect_error"));
    // The same code the dApp gets when the user declines a transaction.
    EXPECT_EQ(error.value(QStringLiteral("payload")).toObject().value(QStringLiteral("code")).toInt(), 300);
    EXPECT_TRUE(await(f.store.readConnections()).empty());
    // With no session stored there is nothing to listen for, so the stream stays closed.
    EXPECT_FALSE(f.bridge.isOpen());
}

} // namespace
} // namespace quelt::kestrom::tonconnect
