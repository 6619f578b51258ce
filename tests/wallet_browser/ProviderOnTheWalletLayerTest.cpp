// The provider over the program's own wallet layer: the started helper's
// permissions and approvals, the hub's current transport on an in-memory
// network, and stored connections and page networks on loopback HTTP
// networks that count what reaches them.
#include "LoopbackNetwork.h"

#include <Await.h>
#include <InMemorySecureStorage.h>
#include <IEncryptedKeyValueStore.h>
#include <KestromHelper.h>
#include <KestromCore.h>
#include <KestromRepository.h>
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

class FixedNtpClient final : public INtpClient {
public:
    QCoro::Task<qint64> getNtpOffset() override { co_return 0; }
};

QCoro::Task<void> nothing() { co_return; }

QCoro::Task<QJsonValue> callAndKeep(InpageProvider &provider, QString method, QJsonValue params, QUrl page)
{
    co_return co_await provider.call(std::move(method), std::move(params), std::move(page));
}

class ProviderOnTheWalletLayerTest : public ::testing::Test {
protected:
    ProviderOnTheWalletLayerTest()
    {
        KestromHelperOptions o;
        o.locator = &locator;
        o.storageFolder = folder.path();
        o.secureStorage = std::make_shared<InMemorySecureStorage>();
        o.encryptedStore = std::make_shared<MemoryKeyValueStore>();
        o.lifecycle = std::make_shared<ManualAppLifecycleService>();
        o.ntpClient = std::make_shared<FixedNtpClient>();
        o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
        o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return nothing(); };
        o.stepOverrides[QStringLiteral("configureConnectionService")] = [] { return nothing(); };
        helper = std::make_unique<KestromHelper>(std::move(o));
        await(helper->init());

        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        auto transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            await(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(current.client(), "mainnet", "Main", settings),
                walletcore::abi::MessageClock::shared())));
        TransportStrategy strategy;
        strategy.transport = transport;
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        await(helper->kestrom().transports().updateTransport(strategy));
        networkId = await(transport->getNetworkId());

        wallet = std::make_unique<HubInpageWallet>(helper->kestrom(), helper->connectionsStorageService(),
                                                   *locator.resolve<ConnectionService>(), helper->assetsService(),
                                                   *locator.resolve<KestromCore>());
        provider = std::make_unique<InpageProvider>(
            InpageProvider::Services{*locator.resolve<BrowserApprovalsService>(), helper->permissionsService(),
                                     *wallet},
            QStringLiteral("tab"));
        await(helper->permissionsService().setPermissions(Permissions{true, std::nullopt}, page));
    }

    QJsonValue call(const char *method, QJsonValue params = {})
    {
        return await(callAndKeep(*provider, QString::fromLatin1(method), std::move(params), page),
                     std::chrono::seconds(20));
    }
    QString failure(const char *method, QJsonValue params = {})
    {
        try {
            call(method, std::move(params));
        } catch (...) {
            return pageErrorText(std::current_exception());
        }
        return {};
    }
    QJsonObject addNetworkParams(int id, const QString &endpoint)
    {
        return QJsonObject{
            {"network", QJsonObject{{"name", "Mine"},
                                    {"networkId", id},
                                    {"connection", QJsonObject{{"type", "jrpc"}, {"data", QJsonObject{{"endpoint", endpoint}}}}}}},
            {"switchNetwork", false}};
    }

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
    EXPECT_EQ(await(provider->computeSignatureId(QJsonValue(true))), fromNetwork);
    EXPECT_EQ(await(provider->computeSignatureId(QJsonValue(5))), std::optional<std::int32_t>(5));
}

// The page's endpoint is reached only after the user added the network.
TEST_F(ProviderOnTheWalletLayerTest, AddNetworkForANewIdSendsNothingToThePagesEndpointUntilItIsAdded)
{
    quelt::test::LoopbackNetwork pages{Clock::system()};
    ASSERT_NE(pages.serve(0), 0);
    const QJsonObject params = addNetworkParams(networkId + 1, pages.url());
    EXPECT_EQ(call("addNetwork", params).toObject(), QJsonObject({{"network", QJsonValue::Null}}));
    EXPECT_EQ(pages.totalRequests(), 0);

    auto &approvals = *locator.resolve<BrowserApprovalsService>();
    const int listener = approvals.listen([](ApprovalRequest &request) {
        std::get<ApprovalRequestAddNetwork>(request).completer.complete(QJsonObject{{"name", "Mine"}});
    });
    // Added, then found to serve another network.
    EXPECT_EQ(failure("addNetwork", params), QStringLiteral("Add network error"));
    EXPECT_GT(pages.totalRequests(), 0);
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
    connections.addConnection(dead);
    connections.addConnection(reachable);

    // The stored network is the current one: its form, without a sheet.
    const QJsonObject answer = call("changeNetwork", QJsonObject{{"networkId", networkId}}).toObject();
    EXPECT_EQ(answer.value("network").toObject().value("name").toString(), QStringLiteral("Main"));
    EXPECT_EQ(connections.networksIds().value(reachable.common().id), networkId);
    EXPECT_FALSE(connections.networksIds().contains(dead.common().id));
    const int requests = stored.totalRequests();
    EXPECT_GT(requests, 0);
    EXPECT_EQ(call("changeNetwork", QJsonObject{{"networkId", networkId + 5}}).toObject(),
              QJsonObject({{"network", QJsonValue::Null}}));
    EXPECT_EQ(stored.totalRequests(), requests);
}

} // namespace
} // namespace quelt::kestrom
