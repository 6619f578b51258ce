// The connection service on the program's own core and HTTP client: a
// network in memory served on a free loopback port answers the
// JSON-RPC connections, a port with no server (port 1) refuses them.
#include <ConnectionService.h>
#include <ConnectionsStorageService.h>
#include <KestromStorageService.h>
#include <PresetsConfigReader.h>
#include <PresetsConnectionService.h>
#include <WalletApis.h>

#include "Await.h"
#include "LogCapture.h"
#include "LoopbackNetwork.h"

#include <IEncryptedKeyValueStore.h>
#include <JsonContainer.h>
#include <KestromCore.h>
#include <TransportRepositoryImpl.h>

#include <HttpTransport.h>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::kestrom {
namespace {

using quelt::test::await;
using quelt::test::LoopbackNetwork;
using walletcore::transport::Transport;
namespace Member = walletcore::WalletTypeMember;

// Nothing listens there; the address carries an access key and
// credentials, which no log line may show.
const QString kRefused = QStringLiteral("http://user:hunter2@127.0.0.1:1/rpc?apiKey=SECRETKEY");

QString presetsText(const QString &live)
{
    return QStringLiteral(R"({"defaultConnectionId": "a", "networks": [
        {"type": "jrpc", "id": "a", "name": "Alpha", "group": "mainnet", "networkType": "ever", "sortingOrder": 1,
         "blockExplorerUrl": "", "endpoints": ["%1"]},
        {"type": "jrpc", "id": "b", "name": "Beta", "group": "mainnet", "networkType": "ever", "sortingOrder": 2,
         "blockExplorerUrl": "", "endpoints": ["%1"]},
        {"type": "jrpc", "id": "dead", "name": "Dead", "group": "mainnet", "networkType": "ever", "sortingOrder": 3,
         "blockExplorerUrl": "", "endpoints": ["%2"]}],
      "transports": [{"networkGroup": "mainnet", "networkType": "ever", "networkName": "Everscale",
        "defaultWalletType": {"type": "walletV3"}, "genericTokenType": "tip3", "accountExplorerLinkType": "accounts",
        "availableWalletTypes": [{"type": "walletV3"}, {"type": "everWallet"}],
        "nativeTokenTickerOption": {"type": "byName", "name": "EVER"}, "manifestOption": {"type": "fromConnection"},
        "defaultNativeCurrencyDecimal": 9, "tokenApiBaseUrl": "https://tokens.example",
        "pollingConfig": {"tonWalletRefreshInterval": 20}}]})")
        .arg(live, kRefused);
}

class ConnectionServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A port the system picks: tests run side by side.
        port = network.serve(0);
        ASSERT_NE(port, 0) << "no loopback port";
        assetText = presetsText(network.url());
        reader = std::make_unique<PresetsConfigReader>(
            nullptr, secure, builtIn, [this](QString) -> QCoro::Task<std::optional<QString>> { return give(assetText); });
        presets = std::make_unique<PresetsConnectionService>(*reader, builtIn);
        await(presets->fetchConnectionsList());
        containers = std::make_unique<json::JsonContainerStore>(folder.path());
        store = std::make_unique<ConnectionsStorageService>(*containers, *presets);
        await(store->init());
        service = std::make_unique<ConnectionService>(*store, transports, *presets, http);
        service->transportsBuilt().listen([this](const std::shared_ptr<Transport> &t) { built.push_back(t); });
        transports.currentTransportStream().listen([this](const SharedStrategy &s) { published.push_back(s); });
    }
    static QCoro::Task<std::optional<QString>> give(std::optional<QString> text) { co_return text; }
    QString currentId() const { return transports.currentTransport()->network->connection().common().id; }
    void settle() { await(service->settled()); }

    LoopbackNetwork network{Clock::system()};
    quint16 port = 0;
    QTemporaryDir folder;
    MemoryKeyValueStore keyValues;
    SecureStorageService secure{keyValues};
    ConnectionData builtIn = ConnectionData::defaultPresetNetwork(
        {QStringLiteral("https://b.example/proto"), QStringLiteral("https://b.example"), QString()});
    std::optional<QString> assetText;
    std::unique_ptr<PresetsConfigReader> reader;
    std::unique_ptr<PresetsConnectionService> presets;
    std::unique_ptr<json::JsonContainerStore> containers;
    std::unique_ptr<ConnectionsStorageService> store;
    KestromCore core;
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core), {}};
    matrix::QtHttpTransport httpTransport;
    WalletHttpClient http{httpTransport, Clock::system(), WalletHttpOptions{std::chrono::seconds(10), 1 << 20}};
    std::unique_ptr<ConnectionService> service;
    std::vector<std::shared_ptr<Transport>> built;
    std::vector<SharedStrategy> published;
};

TEST_F(ConnectionServiceTest, SetUpPublishesTheCurrentConnectionAndEveryStoredChangeRebuilds)
{
    test::LogCapture log;
    await(service->setUp());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(currentId(), QStringLiteral("a"));
    const SharedStrategy first = published.back();
    EXPECT_EQ(first->nativeTokenTicker, QStringLiteral("EVER"));
    EXPECT_EQ(first->pollingConfig.tonWalletRefreshInterval, std::chrono::seconds(20));
    EXPECT_EQ(first->network->networkName(), QStringLiteral("Everscale"));
    EXPECT_EQ(first->network->tokenApiBaseUrl(), QStringLiteral("https://tokens.example"));
    EXPECT_TRUE(store->networksIds().contains(QStringLiteral("a")));
    EXPECT_FALSE(log.texts().filter(QStringLiteral("setUp: starting with Alpha")).isEmpty());

    store->saveCurrentConnectionId(QStringLiteral("b"));
    settle();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(currentId(), QStringLiteral("b"));
    EXPECT_TRUE(first->transport->disposed()) << "the hub disposes the replaced transport";

    // The same connection again, and a list change that leaves the current
    // connection as it is, each rebuild it.
    store->saveCurrentConnectionId(QStringLiteral("b"));
    settle();
    store->addConnection(ConnectionData::jrpcCustom(NtpTime(), QStringLiteral("Mine"), QStringLiteral("custom-Mine"),
                                                    network.url(), {}, {}, QStringLiteral("MINE")));
    settle();
    ASSERT_EQ(published.size(), 4u);
    EXPECT_NE(published[2]->transport, published[3]->transport);
    EXPECT_EQ(log.texts().filter(QStringLiteral("setUp: switching to Beta")).size(), 3);
    for (std::size_t i = 0; i + 1 < published.size(); ++i)
        EXPECT_TRUE(published[i]->transport->disposed()) << i;
    EXPECT_FALSE(published.back()->transport->disposed());
}

TEST_F(ConnectionServiceTest, ARefusedEndpointFallsBackToTheBaseConnection)
{
    await(service->setUp());
    store->saveCurrentConnectionId(QStringLiteral("b"));
    settle();
    const SharedStrategy before = transports.currentTransport();

    test::LogCapture log;
    store->saveCurrentConnectionId(QStringLiteral("dead"));
    settle();
    EXPECT_EQ(store->currentConnectionId(), QStringLiteral("a")) << "the base connection became current";
    EXPECT_FALSE(log.texts().filter(QStringLiteral("updateTransportByConnection failed for Dead")).isEmpty());
    for (const QString &line : log.texts()) {
        EXPECT_FALSE(line.contains(QStringLiteral("SECRETKEY"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
    }
    EXPECT_EQ(currentId(), QStringLiteral("a")) << "and was published";
    EXPECT_TRUE(before->transport->disposed());
    EXPECT_FALSE(transports.currentTransport()->transport->disposed());
}

// At start-up the stored current connection refuses: set-up still ends
// with a published transport, the base connection's, and follows the store.
TEST_F(ConnectionServiceTest, SetUpFallsBackToTheBaseConnectionWhenTheCurrentOneFails)
{
    store->saveCurrentConnectionId(QStringLiteral("dead"));
    await(service->setUp());
    EXPECT_EQ(store->currentConnectionId(), QStringLiteral("a"));
    EXPECT_EQ(currentId(), QStringLiteral("a"));
    store->saveCurrentConnectionId(QStringLiteral("b"));
    settle();
    EXPECT_EQ(currentId(), QStringLiteral("b")) << "and the store is followed";
}

TEST_F(ConnectionServiceTest, QuickSwitchesPublishOnlyTheLastAndDisposeTheRest)
{
    await(service->setUp());
    const std::size_t publishedBefore = published.size();
    const std::size_t builtBefore = built.size();
    store->saveCurrentConnectionId(QStringLiteral("b"));
    store->saveCurrentConnectionId(QStringLiteral("a"));
    store->saveCurrentConnectionId(QStringLiteral("b"));
    EXPECT_TRUE(service->isSwitching());
    settle();
    ASSERT_EQ(published.size(), publishedBefore + 1) << "only the newest request is published";
    EXPECT_EQ(currentId(), QStringLiteral("b"));
    ASSERT_GT(built.size(), builtBefore + 1) << "the first request was already being built";
    for (std::size_t i = builtBefore; i < built.size(); ++i) {
        if (built[i] == transports.currentTransport()->transport)
            continue;
        EXPECT_TRUE(built[i]->disposed()) << "an overtaken transport is disposed, never published";
    }
}

TEST_F(ConnectionServiceTest, SetUpFailsWithoutAnotherConnectionAndFollowsNothing)
{
    // Only the refusing connection exists.
    assetText = QStringLiteral(R"({"defaultConnectionId": "dead", "networks": [
        {"type": "jrpc", "id": "dead", "name": "Dead", "group": "g", "networkType": "ever",
         "blockExplorerUrl": "", "endpoints": ["%1"]}], "transports": []})")
                    .arg(kRefused);
    await(presets->fetchConnectionsList());
    await(store->init());
    EXPECT_THROW(await(service->setUp()), std::exception);
    EXPECT_FALSE(transports.hasTransport());
    store->saveCurrentConnectionId(QStringLiteral("dead"));
    EXPECT_FALSE(service->isSwitching()) << "no switching after a failed set-up";
}

TEST_F(ConnectionServiceTest, StrategiesReadTheirGroupsSettingsOrTheCustomOnes)
{
    const ConnectionData custom = ConnectionData::jrpcCustom(NtpTime(), QStringLiteral("Local node"),
                                                             QStringLiteral("custom-Local node"), network.url(), {}, {},
                                                             QStringLiteral("LOC"));
    const TransportStrategy strategy = service->createStrategyByConnection(nullptr, custom);
    ASSERT_TRUE(strategy.network);
    EXPECT_EQ(strategy.network->networkName(), QStringLiteral("Local node"));
    EXPECT_EQ(strategy.network->networkGroup(), QStringLiteral("custom-Local node"));
    EXPECT_EQ(strategy.network->genericTokenType(), walletcore::GenericTokenType::tip3);
    EXPECT_EQ(strategy.pollingConfig, PollingConfig{});
    EXPECT_EQ(strategy.nativeTokenTicker, QStringLiteral("LOC")) << "custom settings take the connection's ticker";
    EXPECT_EQ(strategy.network->defaultWalletType(), walletcore::walletTypeOf(Member::everWallet));
    EXPECT_EQ(strategy.network->defaultAccountName(walletcore::walletTypeOf(Member::walletV3)), QStringLiteral("Wallet V3"));

    // A preset group whose default wallet kind this program cannot deploy
    // is still served.
    const TransportStrategy preset = service->createStrategyByConnection(nullptr, presets->networks().first());
    EXPECT_EQ(preset.network->defaultWalletType(), walletcore::walletTypeOf(Member::walletV3));
    EXPECT_EQ(preset.network->defaultAccountName(walletcore::walletTypeOf(Member::walletV3)), QStringLiteral("WalletV3"));

    // Names missing from a group's map read empty; a preset connection has
    // no ticker of its own.
    ConnectionTransportData bare = ConnectionTransportData::custom(QStringLiteral("N"), QStringLiteral("ever"));
    bare.walletDefaultAccountNames.multisig.clear();
    const TransportStrategy fromBare = CommonTransportStrategy::fromData(presets->networks().first(), nullptr, bare, {});
    EXPECT_EQ(fromBare.network->defaultAccountName(walletcore::multisigWalletType(walletcore::MultisigType::multisig2)),
              QString());
    EXPECT_EQ(fromBare.nativeTokenTicker, QString());
    EXPECT_THROW(await(fromBare.network->subscribeToken(walletcore::Address(), walletcore::Address(), nullptr)),
                 NoTokenSubscriberError);
}

// Stands in for the token layer's subscribers: answers nothing, counts.
class CountingSubscriber final : public GenericTokenSubscriber {
public:
    QCoro::Task<std::shared_ptr<GenericTokenWallet>> subscribeToken(walletcore::Address, walletcore::Address,
                                                                    std::shared_ptr<CoreTransport>) override
    {
        ++calls;
        co_return std::shared_ptr<GenericTokenWallet>();
    }
    int calls = 0;
};

TEST_F(ConnectionServiceTest, TokensAreSubscribedByTheNetworksStandardThroughOneSubscriber)
{
    ConnectionTransportData jettons = ConnectionTransportData::custom(QStringLiteral("TON"), QStringLiteral("ton"));
    jettons.genericTokenType = walletcore::GenericTokenType::jetton;
    std::vector<walletcore::GenericTokenType> asked;
    auto subscriber = std::make_shared<CountingSubscriber>();
    const TransportStrategy strategy = CommonTransportStrategy::fromData(
        presets->networks().first(), nullptr, jettons, [&](walletcore::GenericTokenType standard) {
            asked.push_back(standard);
            return subscriber;
        });
    EXPECT_EQ(strategy.tokenType, walletcore::GenericTokenType::jetton);
    await(strategy.network->subscribeToken(walletcore::Address(), walletcore::Address(), nullptr));
    await(strategy.network->subscribeToken(walletcore::Address(), walletcore::Address(), nullptr));
    EXPECT_EQ(subscriber->calls, 2);
    EXPECT_EQ(asked, (std::vector<walletcore::GenericTokenType>{walletcore::GenericTokenType::jetton}))
        << "one subscriber for the strategy's life";
}

TEST_F(ConnectionServiceTest, TheCurrentNetworkFollowsThePublishedStrategy)
{
    await(service->setUp());
    TransportCurrentNetwork current(transports);
    EXPECT_EQ(current.networkGroup(), QStringLiteral("mainnet"));
    EXPECT_EQ(current.defaultWalletType(), walletcore::walletTypeOf(Member::walletV3));
    EXPECT_FALSE(current.isTransportDisposed());
}

// The GraphQL latency probe the transport sends, parsed by an independent
// GraphQL parser.
TEST_F(ConnectionServiceTest, TheGraphQlProbeQueryParses)
{
    QHttpServer server;
    QStringList probes;
    // With two endpoints the transport probes them to choose one.
    server.route(QStringLiteral("/graphql/<arg>"), [&probes](const QString &, const QHttpServerRequest &request) {
        if (request.method() == QHttpServerRequest::Method::Get) {
            probes << request.url().toString(QUrl::FullyEncoded);
            return QHttpServerResponse("application/json",
                                       QByteArray(R"({"data":{"info":{"version":"0.1","time":1,"latency":40}}})"));
        }
        return QHttpServerResponse("application/json", QByteArray(R"({"errors":[{"message":"not served"}]})"));
    });
    const quint16 gqlPort = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(gqlPort, 0);
    ConnectionData gql = ConnectionData::gqlCustom(NtpTime(), QStringLiteral("G"), QStringLiteral("custom-G"),
                                                   {QStringLiteral("http://127.0.0.1:%1/graphql/a").arg(gqlPort),
                                                    QStringLiteral("http://127.0.0.1:%1/graphql/b").arg(gqlPort)},
                                                   {}, {}, {},
                                                   false, std::nullopt, std::nullopt);
    try {
        await(service->createTransportByConnection(gql));
    } catch (const std::exception &) {
        // The fake answers no chain queries; the probe is what counts.
    }
    ASSERT_FALSE(probes.isEmpty());
    const QString query = QUrlQuery(QUrl(probes.first())).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    EXPECT_EQ(query, QStringLiteral("{info{version time latency}}"));

    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("input.json")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(QJsonDocument(QJsonObject{
                                  {QStringLiteral("proto"), QStringLiteral(QUELT_WALLET_RPC_PROTO)},
                                  {QStringLiteral("graphql"),
                                   QJsonArray{QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("query"), query}})
                                                                    .toJson(QJsonDocument::Compact))}},
                              })
                    .toJson());
    input.close();
    QProcess node;
    node.setWorkingDirectory(QStringLiteral(QUELT_TRANSPORT_PEER));
    node.start(QStringLiteral("node"), {QStringLiteral("check-requests.js"), input.fileName()});
    ASSERT_TRUE(node.waitForFinished(60000));
    const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    ASSERT_EQ(result.value(QStringLiteral("graphql")).toArray().size(), 1) << node.readAllStandardError().constData();
    const QJsonObject verdict = result.value(QStringLiteral("graphql")).toArray().first().toObject();
    EXPECT_TRUE(verdict.value(QStringLiteral("ok")).toBool()) << verdict.value(QStringLiteral("error")).toString().toStdString();
}

TEST_F(ConnectionServiceTest, NetworkApiClientsFollowTheCurrentTransport)
{
    TokenRepository tokens(http);
    GaslessRepository gasless(http);
    tokens.init(transports);
    gasless.init(transports);

    const auto publish = [&](std::optional<QString> tokenApi, std::optional<QString> gaslessApi) {
        ConnectionTransportData settings = ConnectionTransportData::custom(QStringLiteral("N"), QStringLiteral("ever"));
        settings.tokenApiBaseUrl = std::move(tokenApi);
        settings.gaslessApiBaseUrl = std::move(gaslessApi);
        const ConnectionData connection = ConnectionData::protoPreset(
            QStringLiteral("id"), QStringLiteral("N"), QStringLiteral("g"), QStringLiteral("https://n.example/proto"),
            QStringLiteral("ever"), {}, 1);
        std::shared_ptr<Transport> made = await(TransportRepositoryImpl::createJrpcTransport(
            network.client(), network.url(), QStringLiteral("g"), QStringLiteral("N")));
        await(transports.updateTransport(CommonTransportStrategy::fromData(connection, made, settings, {})));
    };
    publish(QStringLiteral("https://t1.example"), std::nullopt);
    const auto firstTokens = tokens.client();
    ASSERT_TRUE(firstTokens);
    EXPECT_EQ(firstTokens->baseUrl(), QUrl(QStringLiteral("https://t1.example")));
    EXPECT_FALSE(gasless.client()) << "no gasless API named yet";

    publish(QStringLiteral("https://t1.example"), QStringLiteral("https://g.example"));
    EXPECT_EQ(tokens.client(), firstTokens) << "the same address keeps its client";
    ASSERT_TRUE(gasless.client());
    const auto firstGasless = gasless.client();

    publish(QStringLiteral("https://t2.example"), std::nullopt);
    EXPECT_EQ(tokens.client()->baseUrl(), QUrl(QStringLiteral("https://t2.example")));
    EXPECT_EQ(gasless.client(), firstGasless) << "a network without a gasless API leaves the last one";
    publish(QStringLiteral("https://t2.example"), QStringLiteral("https://g.example"));
    EXPECT_EQ(gasless.client(), firstGasless);
}

} // namespace
} // namespace quelt::kestrom
