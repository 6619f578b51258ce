// The provider over the program's own wallet layer: the started helper's
// permissions and approvals, the hub's current transport on an in-memory
// network, and stored connections and page networks on loopback HTTP
// networks that count what reaches them.
#include "LoopbackNetwork.h"
#include "ProviderPeer.h"

#include <Await.h>
#include <InMemorySecureStorage.h>
#include <IEncryptedKeyValueStore.h>
#include <KestromHelper.h>
#include <KestromCore.h>
#include <KestromRepository.h>
#include <KeyStore.h>
#include <PasswordKdf.h>
#include <assets_service/AssetsService.h>
#include <browser/HubInpageWallet.h>
#include <browser/InpageProvider.h>
#include <network/ConnectionService.h>
#include <network/ConnectionsStorageService.h>
#include <transport/Transport.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// Reports a zero offset at once, so the helper gets its time correction without asking a time
// server.
class FixedNtpClient final : public INtpClient {
public:
    QCoro::Task<qint64> getNtpOffset() override { co_return 0; }
};

// A coroutine that finishes at once. It stands in for startup steps that must still return
// something awaitable.
QCoro::Task<void> nothing() { co_return; }

// Takes method, params and page by value so that they live in this coroutine's frame until the
// provider's call has finished. The provider itself is taken by reference and has to outlive the
// returned task.
QCoro::Task<QJsonValue> callAndKeep(InpageProvider &provider, QString method, QJsonValue params, QUrl page)
{
    co_return co_await provider.call(std::move(method), std::move(params), std::move(page));
}

class ProviderOnTheWalletLayerTest : public ::testing::Test {
protected:
    // Builds the layers from the bottom up: helper, current transport, wallet, provider, then the
    // page's first permission. Each step uses what the one before it made. All members, page
    // included, are initialised before this body runs, so their order in the class does not limit
    // what it may use.
    ProviderOnTheWalletLayerTest()
    {
        KestromHelperOptions o;
        o.locator = &locator;
        o.storageFolder = folder.path();
        o.secureStorage = std::make_shared<InMemorySecureStorage>();
        o.encryptedStore = std::make_shared<MemoryKeyValueStore>();
        o.lifecycle = std::make_shared<ManualAppLifecycleService>();
        o.ntpClient = std::make_shared<FixedNtpClient>();
        // The lowest KDF cost keeps each password step in the tests cheap.
        o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
        // Overrides are looked up by step name, so these strings have to match the names the
        // helper uses. Both steps are replaced by a coroutine that does nothing, and the
        // connection is set by hand further down instead.
        o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return nothing(); };
        o.stepOverrides[QStringLiteral("configureConnectionService")] = [] { return nothing(); };
        helper = std::make_unique<KestromHelper>(std::move(o));
        // Startup is awaited to its end before services are taken from the helper or resolved from
        // the locator below.
        await(helper->init());

        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        // The transport sends through the client of the in-memory network, and its connection is
        // given the id "mainnet" and the name "Main". The tests look for these two strings in the
        // provider's answers.
        auto transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            await(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(current.client(), "mainnet", "Main", settings),
                walletcore::abi::MessageClock::shared())));
        TransportStrategy strategy;
        strategy.transport = transport;
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        await(helper->kestrom().transports().updateTransport(strategy));
        // The id is asked of the network rather than written down, so the tests build matching and
        // foreign ids from it, such as networkId + 1.
        networkId = await(transport->getNetworkId());

        wallet = std::make_unique<HubInpageWallet>(helper->kestrom(), helper->connectionsStorageService(),
                                                   *locator.resolve<ConnectionService>(), helper->assetsService(),
                                                   *locator.resolve<KestromCore>());
        provider = std::make_unique<InpageProvider>(
            InpageProvider::Services{*locator.resolve<BrowserApprovalsService>(), helper->permissionsService(),
                                     *wallet},
            QStringLiteral("tab"));
        // The page starts with the basic permission and no account. The signing test replaces this
        // grant with one that names an account and its key.
        await(helper->permissionsService().setPermissions(Permissions{true, std::nullopt}, page));
    }

    // Runs one page request to its end and returns the answer, with a limit of twenty seconds on
    // the wait. Errors come out as exceptions, which failure() turns into text. Left out, params
    // is a JSON null.
    QJsonValue call(const char *method, QJsonValue params = {})
    {
        return await(callAndKeep(*provider, QString::fromLatin1(method), std::move(params), page),
                     std::chrono::seconds(20));
    }
    // Returns the text a page would see for a failed call, or an empty string when the call
    // succeeds. A comparison with a non-empty text therefore also fails if nothing was thrown.
    QString failure(const char *method, QJsonValue params = {})
    {
        try {
            call(method, std::move(params));
        } catch (...) {
            return pageErrorText(std::current_exception());
        }
        return {};
    }
    // The id is what the page claims for the network, and need not be the one the endpoint really
    // serves. The tests use that to build both a wrong and a right request.
    QJsonObject addNetworkParams(int id, const QString &endpoint)
    {
        return QJsonObject{
            {"network", QJsonObject{{"name", "Mine"},
                                    {"networkId", id},
                                    {"connection", QJsonObject{{"type", "jrpc"}, {"data", QJsonObject{{"endpoint", endpoint}}}}}}},
            {"switchNetwork", false}};
    }

    // Members are destroyed in reverse order, so the provider goes first, then the wallet, and
    // both are gone before the helper, the locator and the storage folder.
    QTemporaryDir folder;
    DiContainer locator;
    std::unique_ptr<KestromHelper> helper;
    quelt::test::LoopbackNetwork current{Clock::system()};
    std::int32_t networkId = 0;
    std::unique_ptr<HubInpageWallet> wallet;
    std::unique_ptr<InpageProvider> provider;
    const QUrl page{QStringLiteral("https://dapp.ever/index.html")};
};

TEST_F(ProviderOnTheWalletLayerTest, ProviderStateAndSignatureIdComeFromTheCurrentTransport)
{
    const QJsonObject state = call("getProviderState").toObject();
    EXPECT_EQ(state.value("networkId").toInt(), networkId);
    EXPECT_EQ(state.value("selectedConnection").toString(), QStringLiteral("mainnet"));
    EXPECT_EQ(state.value("permissions").toObject(), pageForm(Permissions{true, std::nullopt}));
    const auto fromNetwork = await(helper->kestrom().transports().currentTransport()->transport->getSignatureId());
    // True asks for the current network's own signature id, while a number is taken as it stands:
    // 5 gives 5, whatever the network says.
    EXPECT_EQ(await(provider->computeSignatureId(QJsonValue(true))), fromNetwork);
    EXPECT_EQ(await(provider->computeSignatureId(QJsonValue(5))), std::optional<std::int32_t>(5));
}

// The page's endpoint is reached only after the user added the network.
TEST_F(ProviderOnTheWalletLayerTest, AddNetworkForANewIdSendsNothingToThePagesEndpointUntilItIsAdded)
{
    quelt::test::LoopbackNetwork pages{Clock::system()};
    ASSERT_NE(pages.serve(0), 0);
    const QJsonObject params = addNetworkParams(networkId + 1, pages.url());
    // No approval listener is registered yet, so nobody can accept the request. The answer is a
    // null network rather than an error.
    EXPECT_EQ(call("addNetwork", params).toObject(), QJsonObject({{"network", QJsonValue::Null}}));
    EXPECT_EQ(pages.totalRequests(), 0);

    auto &approvals = *locator.resolve<BrowserApprovalsService>();
    // Accepts the request with a fixed network object. std::get throws for any other kind of
    // request, so this listener fits only the add-network calls below.
    const int listener = approvals.listen([](ApprovalRequest &request) {
        std::get<ApprovalRequestAddNetwork>(request).completer.complete(QJsonObject{{"name", "Mine"}});
    });
    // Added, then found to serve another network.
    EXPECT_EQ(failure("addNetwork", params), QStringLiteral("Add network error"));
    // The request claims networkId + 1, and the mismatch can only be learned from the endpoint
    // itself, so by now it must have been asked.
    EXPECT_GT(pages.totalRequests(), 0);
    // With the id the endpoint really serves, the same request succeeds, and the page receives the
    // object the listener completed with.
    EXPECT_EQ(call("addNetwork", addNetworkParams(networkId, pages.url())).toObject(),
              QJsonObject({{"network", QJsonObject{{"name", "Mine"}}}}));
    approvals.unlisten(listener);
}

// Stored connections without a known network id are probed once; the ids
// found are stored, and an unreachable connection is skipped.
TEST_F(ProviderOnTheWalletLayerTest, ChangeNetworkProbesStoredConnectionsOnceAndRemembersTheirIds)
{
    quelt::test::LoopbackNetwork stored{Clock::system()};
    ASSERT_NE(stored.serve(0), 0);
    auto &connections = helper->connectionsStorageService();
    NtpTime clock;
    const ConnectionData reachable =
        ConnectionData::jrpcCustom(clock, QStringLiteral("Local"), QStringLiteral("custom-local"), stored.url(), {}, {}, {});
    const ConnectionData dead = ConnectionData::jrpcCustom(clock, QStringLiteral("Dead"), QStringLiteral("custom-dead"),
                                                           QStringLiteral("http://127.0.0.1:31349/jrpc"), {}, {}, {});
    // The dead connection is stored first, so a probe that goes in stored order has to get past a
    // failure before it reaches the working one.
    connections.addConnection(dead);
    connections.addConnection(reachable);

    // The stored network is the current one: its form, without a sheet.
    const QJsonObject answer = call("changeNetwork", QJsonObject{{"networkId", networkId}}).toObject();
    // "Main" is the name of the current transport's connection. The stored connection with the
    // same network id is called "Local", so the name shows which of the two was used.
    EXPECT_EQ(answer.value("network").toObject().value("name").toString(), QStringLiteral("Main"));
    EXPECT_EQ(connections.networksIds().value(reachable.common().id), networkId);
    EXPECT_FALSE(connections.networksIds().contains(dead.common().id));
    // The count so far is kept as a baseline, because the number of requests one probe takes is
    // not fixed here. The next call asks for an id that nobody serves, and the count must stay the
    // same.
    const int requests = stored.totalRequests();
    EXPECT_GT(requests, 0);
    EXPECT_EQ(call("changeNetwork", QJsonObject{{"networkId", networkId + 5}}).toObject(),
              QJsonObject({{"network", QJsonValue::Null}}));
    EXPECT_EQ(stored.totalRequests(), requests);
}

// The page's data is signed, encrypted and decrypted by the program's own
// key store after the password; tweetnacl checks every signature, with and
// without a signature id, and signs data the provider's check accepts.
TEST_F(ProviderOnTheWalletLayerTest, PageDataIsSignedWithTheUsersKeyAsAnIndependentEd25519SeesIt)
{
    // The key goes straight into the key store, as the test network has
    // no settings for a default account; the seed list is rebuilt from it.
    walletcore::keystore::CreateKeyInput input = walletcore::keystore::DerivedKeyCreateInputImport{
        std::nullopt, QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion"),
        walletcore::keystore::explicitPassword(QStringLiteral("pw"))};
    const walletcore::PublicKey publicKey =
        await(helper->kestrom().keyStore().addKey(std::move(input)), std::chrono::seconds(20));
    helper->kestrom().updateSeedList({});
    ASSERT_TRUE(helper->kestrom().seedList().findSeedKey(publicKey))
        << helper->kestrom().seedList().seeds().size();
    // Grants the page an account whose public key is the one just added, so the data calls below
    // can name that key. The address is only well formed: arg() pads 1 to 64 hex digits, giving
    // "0:", 63 zeros and a 1.
    await(helper->permissionsService().setPermissions(
        Permissions{true, AccountInteraction{walletcore::Address(QStringLiteral("0:%1").arg(1, 64, 16, QLatin1Char('0'))),
                                             publicKey, WalletContractType::everWallet}},
        page));
    ASSERT_TRUE(helper->kestrom().seedList().findSeedKey(publicKey)) << "after grant";
    auto &approvals = *locator.resolve<BrowserApprovalsService>();
    std::vector<std::string> kinds;
    // Records the kind of every approval and answers those that ask for a signing password. The
    // lambda writes to the local kinds, so it is taken off again at the end of the test.
    const int listener = approvals.listen([&kinds](ApprovalRequest &request) {
        kinds.push_back(kindName(request).toStdString());
        const walletcore::keystore::SignInputAuth password = walletcore::keystore::SignInputAuthPassword{QStringLiteral("pw")};
        std::visit(
            [&](auto &r) {
                // The visitor is compiled for every request type, and the branch exists only where
                // the completer takes a SignInputAuth. Other kinds are recorded but left
                // unanswered, so a call waiting on one would run into the time limit of call().
                if constexpr (std::is_same_v<decltype(r.completer), Completer<walletcore::keystore::SignInputAuth>>)
                    r.completer.complete(password);
            },
            request);
    });

    const QString data = QString::fromLatin1(QByteArray("page data \x00\xff to sign").toBase64());
    using walletcore::Json;
    Json cases = Json::array();
    const std::optional<std::int32_t> networkSignatureId =
        await(helper->kestrom().transports().currentTransport()->transport->getSignatureId());
    // Pairs what the page sends as withSignatureId with the id the signature must really carry,
    // which is what the peer checks against. For true the two differ in form: the expected id is
    // the network's own.
    struct Case {
        const char *method;
        QJsonValue withSignatureId;
        std::optional<std::int32_t> signatureId;
    };
    const Case table[] = {
        {"signData", QJsonValue(), std::nullopt},
        {"signData", 777, 777},
        {"signData", true, networkSignatureId},
        {"signDataRaw", QJsonValue(), std::nullopt},
        {"signDataRaw", -5, -5},
    };
    for (const Case &c : table) {
        QJsonObject params{{"publicKey", publicKey.publicKey()}, {"data", data}};
        if (!c.withSignatureId.isUndefined())
            params.insert("withSignatureId", c.withSignatureId);
        const QJsonObject result = call(c.method, params).toObject();
        const bool raw = QLatin1String(c.method) == QLatin1String("signDataRaw");
        // signData also returns the hash it signed, while signDataRaw returns no dataHash. The
        // peer gets null in its place for the raw rows.
        EXPECT_EQ(result.contains("dataHash"), !raw);
        cases.push_back({{"publicKey", publicKey.publicKey().toStdString()},
                         {"data", data.toStdString()},
                         {"raw", raw},
                         {"signatureId", c.signatureId ? Json(*c.signatureId) : Json(nullptr)},
                         {"signature", result.value("signature").toString().toStdString()},
                         {"dataHash", raw ? Json(nullptr) : Json(result.value("dataHash").toString().toStdString())}});
    }
    // One approval per row, all of the sign-data kind, so both methods ask the user in the same
    // way. This is checked before the encryption calls, which may add entries of their own.
    EXPECT_EQ(kinds, std::vector<std::string>(std::size(table), kindName(ApprovalRequest(ApprovalRequestSignData{})).toStdString()));

    // Now the other direction: the peer signs the same data with two seeds of its own, first
    // without an id and then with 9. The ids array below has to keep this order, as the results
    // are matched by index.
    const Json sign = Json::array({{{"seed", std::string(64, '3')}, {"data", data.toStdString()}, {"signatureId", nullptr}},
                                   {{"seed", std::string(64, '4')}, {"data", data.toStdString()}, {"signatureId", 9}}});
    const Json peer =
        quelt::test::runPeer(QStringLiteral(QUELT_WALLETCORE_ABI_PEER "/check-provider.js"),
                             Json{{"signatures", cases}, {"sign", sign}});
    ASSERT_TRUE(peer.is_object());
    // The peer returns one verdict per case in the same order, and all five must be true.
    EXPECT_EQ(peer.at("signatures"), Json(std::vector<bool>(std::size(table), true)));
    const std::optional<std::int32_t> ids[] = {std::nullopt, 9};
    for (std::size_t i = 0; i < 2; ++i) {
        const Json &s = peer.at("signed")[i];
        QJsonObject params{{"publicKey", QString::fromStdString(s.at("publicKey"))},
                           {"dataHash", QString::fromStdString(s.at("dataHash"))},
                           {"signature", QString::fromStdString(s.at("signature"))}};
        // Tests whether an id is present, not its value. For the first signature the field is left
        // out altogether.
        if (ids[i])
            params.insert("withSignatureId", *ids[i]);
        EXPECT_EQ(call("verifySignature", params).toObject(), QJsonObject({{"isValid", true}}));
        // The same signature under another id does not verify.
        params.insert("withSignatureId", 12345);
        EXPECT_EQ(call("verifySignature", params).toObject(), QJsonObject({{"isValid", false}}));
    }

    // Encrypted for the user's own key, and decrypted back.
    const QJsonObject encrypted = call("encryptData", QJsonObject{{"publicKey", publicKey.publicKey()},
                                                                  {"recipientPublicKeys", QJsonArray{publicKey.publicKey()}},
                                                                  {"algorithm", "ChaCha20Poly1305"},
                                                                  {"data", data}})
                                      .toObject();
    const QJsonArray records = encrypted.value("encryptedData").toArray();
    // One recipient gives one record. The test stops here otherwise, since the lines below read
    // the first element.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toObject().value("algorithm").toString(), QStringLiteral("ChaCha20Poly1305"));
    // Without this check, an encryptData that handed the plain data back could still pass the
    // round trip below.
    EXPECT_NE(records.first().toObject().value("data").toString(), data);
    EXPECT_EQ(call("decryptData", QJsonObject{{"encryptedData", records.first()}}).toObject(),
              QJsonObject({{"data", data}}));
    approvals.unlisten(listener);
}

} // namespace
} // namespace quelt::kestrom
