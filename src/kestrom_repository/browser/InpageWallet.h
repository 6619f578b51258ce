#pragma once

// What the in-page provider reads and changes of the wallet layer, as one
// narrow seam: the current network, the tab's contract subscriptions, the
// stored connections and the accounts' tokens.

#include "TransportStrategy.h"
#include "records/ConnectionRecords.h"
#include "records/TokenRecords.h"

#include <Address.h>
#include <ContractRecords.h>
#include <keystore/SeedList.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>

#include <map>
#include <optional>

namespace quelt::kestrom {

class IInpageWallet {
public:
    virtual ~IInpageWallet() = default;

    // --- The current network -------------------------------------------------
    // None before the first network is published.
    virtual SharedStrategy currentStrategy() const = 0;
    // The network group of the strategy's connection.
    virtual QString connectionGroup(const SharedStrategy &strategy) const = 0;
    // Read under the transport's read lock; a disposed transport fails.
    virtual QCoro::Task<std::int32_t> networkId(SharedStrategy strategy) = 0;
    virtual QCoro::Task<std::optional<std::int32_t>> signatureId(SharedStrategy strategy) = 0;
    // The network as pages see it (name, description, connection, config).
    virtual QCoro::Task<QJsonObject> networkPageForm(SharedStrategy strategy) = 0;

    // --- The tab's contracts ---------------------------------------------------
    virtual std::map<walletcore::Address, walletcore::ContractUpdatesSubscription>
    tabSubscriptions(const QString &tabId) const = 0;
    virtual void unsubscribeContractsTab(const QString &tabId) = 0;

    // --- Stored connections ---------------------------------------------------
    virtual QList<ConnectionData> storedConnections() const = 0;
    // Connection id -> network id, as far as known.
    virtual QMap<QString, qint64> storedNetworkIds() const = 0;
    // Merged into the stored map in one save, not waited for.
    virtual void saveNetworkIds(const QList<QPair<QString, qint64>> &pairs) = 0;
    // Builds a transport for the connection, reads its network id and
    // disposes it, also when reading failed.
    virtual QCoro::Task<std::int32_t> probeNetworkId(ConnectionData connection) = 0;
    // A page's network as a custom connection; throws for an unknown type
    // or an endpoint that is not http(s). Contacts nothing.
    virtual ConnectionData customConnection(const AddNetworkRequest &request) const = 0;

    // --- Accounts and tokens ---------------------------------------------------
    virtual std::optional<walletcore::keystore::KeyAccount> findAccount(const walletcore::Address &address) const = 0;
    // The account already holds a token wallet of the root on the current
    // network group.
    virtual bool hasTokenWallet(const walletcore::keystore::KeyAccount &account,
                                const walletcore::Address &root) const = 0;
    virtual QCoro::Task<std::optional<TokenContractAsset>> tokenContract(walletcore::Address root) = 0;
    virtual QCoro::Task<void> addTokenWallet(walletcore::Address account, walletcore::Address root) = 0;
};

} // namespace quelt::kestrom
