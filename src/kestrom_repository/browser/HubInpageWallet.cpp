#include "HubInpageWallet.h"

#include "KestromRepository.h"
#include "assets_service/AssetsService.h"
#include "network/CommonTransportStrategy.h"
#include "network/ConnectionService.h"
#include "network/ConnectionsStorageService.h"

#include <QJsonDocument>

namespace quelt::kestrom {

namespace {
using walletcore::transport::NetworkConnectionInfo;
using walletcore::transport::Transport;

NetworkConnectionInfo connectionInfo(const ConnectionData &connection)
{
    NetworkConnectionInfo info;
    const ConnectionCommon &common = connection.common();
    info.name = common.name;
    info.nativeTokenTicker = common.nativeTokenTicker;
    info.nativeTokenDecimals = common.nativeTokenDecimals;
    info.blockExplorerUrl = common.blockExplorerUrl;
    info.manifestUrl = common.manifestUrl;
    if (const auto *gql = std::get_if<ConnectionDataGql>(&connection.value())) {
        info.kind = Transport::Kind::gql;
        for (const QString &endpoint : gql->endpoints)
            info.endpoints.push_back(endpoint);
        info.local = gql->isLocal;
    } else if (const auto *proto = std::get_if<ConnectionDataProto>(&connection.value())) {
        info.kind = Transport::Kind::proto;
        info.endpoint = proto->endpoint;
    } else if (const auto *jrpc = std::get_if<ConnectionDataJrpc>(&connection.value())) {
        info.kind = Transport::Kind::jrpc;
        info.endpoint = jrpc->endpoint;
    }
    return info;
}
} // namespace

HubInpageWallet::HubInpageWallet(KestromRepository &hub, ConnectionsStorageService &connections,
                                 ConnectionService &builder, AssetsService &assets)
    : m_hub(hub), m_connections(connections), m_builder(builder), m_assets(assets)
{
}

SharedStrategy HubInpageWallet::currentStrategy() const
{
    return m_hub.transports().hasTransport() ? m_hub.transports().currentTransport() : nullptr;
}

QString HubInpageWallet::connectionGroup(const SharedStrategy &strategy) const
{
    if (strategy->network)
        return strategy->network->networkGroup();
    return strategy->transport->group();
}

QCoro::Task<std::int32_t> HubInpageWallet::networkId(SharedStrategy strategy)
{
    co_return co_await strategy->transport->getNetworkId();
}

QCoro::Task<std::optional<std::int32_t>> HubInpageWallet::signatureId(SharedStrategy strategy)
{
    if (!strategy)
        throw std::runtime_error("No network is selected yet");
    co_return co_await strategy->transport->getSignatureId();
}

QCoro::Task<QJsonObject> HubInpageWallet::networkPageForm(SharedStrategy strategy)
{
    NetworkConnectionInfo info;
    if (strategy->network) {
        info = connectionInfo(strategy->network->connection());
    } else {
        info.kind = strategy->transport->kind();
        info.name = strategy->transport->name();
        info.nativeTokenTicker = strategy->nativeTokenTicker;
        info.nativeTokenDecimals = strategy->nativeTokenDecimals;
    }
    const walletcore::Json record = co_await walletcore::transport::toNetwork(*strategy->transport, info);
    co_return QJsonDocument::fromJson(QByteArray::fromStdString(record.dump())).object();
}

std::map<walletcore::Address, walletcore::ContractUpdatesSubscription>
HubInpageWallet::tabSubscriptions(const QString &tabId) const
{
    return m_hub.contracts().tabSubscriptions(tabId);
}

void HubInpageWallet::unsubscribeContractsTab(const QString &tabId) { m_hub.contracts().unsubscribeContractsTab(tabId); }

QList<ConnectionData> HubInpageWallet::storedConnections() const { return m_connections.connections(); }

QMap<QString, qint64> HubInpageWallet::storedNetworkIds() const { return m_connections.networksIds(); }

void HubInpageWallet::saveNetworkIds(const QList<QPair<QString, qint64>> &pairs)
{
    m_connections.updateNetworksIds(pairs);
}

QCoro::Task<std::int32_t> HubInpageWallet::probeNetworkId(ConnectionData connection)
{
    std::shared_ptr<Transport> transport = co_await m_builder.createTransportByConnection(std::move(connection));
    std::optional<std::int32_t> id;
    std::exception_ptr failure;
    try {
        id = co_await transport->getNetworkId();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await transport->dispose();
    if (failure)
        std::rethrow_exception(failure);
    co_return *id;
}

ConnectionData HubInpageWallet::customConnection(const AddNetworkRequest &request) const
{
    return connectionForAddNetwork(m_hub.ntpTime(), request);
}

std::optional<walletcore::keystore::KeyAccount> HubInpageWallet::findAccount(const walletcore::Address &address) const
{
    if (!m_hub.seedListStream().value())
        return std::nullopt;
    return m_hub.seedList().findAccountByAddress(address);
}

bool HubInpageWallet::hasTokenWallet(const walletcore::keystore::KeyAccount &account,
                                     const walletcore::Address &root) const
{
    const SharedStrategy strategy = currentStrategy();
    if (!strategy)
        return false;
    const QString group = connectionGroup(strategy);
    for (const auto &[assetsGroup, assets] : account.additionalAssets()) {
        if (assetsGroup != group)
            continue;
        for (const auto &token : assets.tokenWallets)
            if (token.rootTokenContract == root)
                return true;
    }
    return false;
}

QCoro::Task<std::optional<TokenContractAsset>> HubInpageWallet::tokenContract(walletcore::Address root)
{
    co_return co_await m_assets.getTokenContractAsset(std::move(root), currentStrategy());
}

QCoro::Task<void> HubInpageWallet::addTokenWallet(walletcore::Address account, walletcore::Address root)
{
    co_await m_hub.accounts().addTokenWallet(std::move(account), std::move(root));
}

} // namespace quelt::kestrom
