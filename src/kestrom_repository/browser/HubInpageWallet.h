#pragma once

#include "InpageWallet.h"

namespace quelt::kestrom {

class AssetsService;
class ConnectionService;
class ConnectionsStorageService;
class KestromRepository;

// The provider's seam over the program's own wallet layer: the repository
// hub, the stored connections, the connection service that builds probing
// transports and the assets service.
class HubInpageWallet final : public IInpageWallet {
public:
    HubInpageWallet(KestromRepository &hub, ConnectionsStorageService &connections, ConnectionService &builder,
                    AssetsService &assets);

    SharedStrategy currentStrategy() const override;
    QString connectionGroup(const SharedStrategy &strategy) const override;
    QCoro::Task<std::int32_t> networkId(SharedStrategy strategy) override;
    QCoro::Task<std::optional<std::int32_t>> signatureId(SharedStrategy strategy) override;
    QCoro::Task<QJsonObject> networkPageForm(SharedStrategy strategy) override;
    std::map<walletcore::Address, walletcore::ContractUpdatesSubscription>
    tabSubscriptions(const QString &tabId) const override;
    void unsubscribeContractsTab(const QString &tabId) override;
    QList<ConnectionData> storedConnections() const override;
    QMap<QString, qint64> storedNetworkIds() const override;
    void saveNetworkIds(const QList<QPair<QString, qint64>> &pairs) override;
    QCoro::Task<std::int32_t> probeNetworkId(ConnectionData connection) override;
    ConnectionData customConnection(const AddNetworkRequest &request) const override;
    std::optional<walletcore::keystore::KeyAccount> findAccount(const walletcore::Address &address) const override;
    bool hasTokenWallet(const walletcore::keystore::KeyAccount &account,
                        const walletcore::Address &root) const override;
    QCoro::Task<std::optional<TokenContractAsset>> tokenContract(walletcore::Address root) override;
    QCoro::Task<void> addTokenWallet(walletcore::Address account, walletcore::Address root) override;

private:
    KestromRepository &m_hub;
    ConnectionsStorageService &m_connections;
    ConnectionService &m_builder;
    AssetsService &m_assets;
};

} // namespace quelt::kestrom
