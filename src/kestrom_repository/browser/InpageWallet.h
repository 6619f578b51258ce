#pragma once

// What the in-page provider reads and changes of the wallet layer, as one
// narrow seam: the current network and its chain reads, the tab's contract
// subscriptions and their events, the stored connections, the accounts'
// tokens, the keys (by public key, after the user's password) and the core.

#include "TransportStrategy.h"
#include "records/ConnectionRecords.h"
#include "records/TokenRecords.h"

#include "GenericContractRepositoryImpl.h"

#include <Address.h>
#include <ChainRecords.h>
#include <ContractRecords.h>
#include <IKestromCore.h>
#include <Subscription.h>
#include <ValueStream.h>
#include <keystore/EncryptedData.h>
#include <keystore/SeedList.h>
#include <keystore/SignedData.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>

#include <map>
#include <optional>
#include <vector>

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

    // The current network, first delivered on listening.
    virtual Subject<SharedStrategy> &strategyStream() = 0;
    // The name of the strategy's connection.
    virtual QString connectionName(const SharedStrategy &strategy) const = 0;
    // Now by the network-corrected clock.
    virtual QDateTime networkTime() const = 0;

    // --- Chain reads on a network's transport ----------------------------------
    virtual QCoro::Task<std::optional<walletcore::FullContractState>> fullContractState(SharedStrategy strategy,
                                                                                        walletcore::Address address) = 0;
    virtual QCoro::Task<walletcore::BlockchainConfig> blockchainConfig(SharedStrategy strategy) = 0;
    virtual QCoro::Task<walletcore::AccountsList> accountsByCodeHash(SharedStrategy strategy, QString codeHash,
                                                                     std::uint32_t limit,
                                                                     std::optional<QString> continuation) = 0;
    virtual QCoro::Task<walletcore::TransactionsList> transactions(SharedStrategy strategy, walletcore::Address address,
                                                                   std::uint32_t limit,
                                                                   std::optional<QString> fromLt) = 0;
    virtual QCoro::Task<std::optional<walletcore::Transaction>> transaction(SharedStrategy strategy, QString hash) = 0;
    // The transaction whose inbound message has the hash.
    virtual QCoro::Task<std::optional<walletcore::RawTransaction>> dstTransaction(SharedStrategy strategy,
                                                                                  QString messageHash) = 0;
    // (decoded fields as JSON text or none, the state used or none)
    virtual QCoro::Task<std::pair<std::optional<QString>, std::optional<walletcore::FullContractState>>>
    contractFields(SharedStrategy strategy, walletcore::Address address,
                   std::optional<walletcore::FullContractState> cachedState, QString abi) = 0;

    // --- The wallet core --------------------------------------------------------
    virtual IKestromCore &core() = 0;

    // --- The tab's contracts ---------------------------------------------------
    virtual std::map<walletcore::Address, walletcore::ContractUpdatesSubscription>
    tabSubscriptions(const QString &tabId) const = 0;
    virtual void unsubscribeContractsTab(const QString &tabId) = 0;
    // Every page's subscriptions, of every tab and origin.
    virtual std::vector<GenericContractSubscriptionItem> allContracts() const = 0;
    // Follows the contract on the current network for the page (tab and
    // origin).
    virtual QCoro::Task<void> subscribeContract(walletcore::Address address,
                                                walletcore::ContractUpdatesSubscription options, QString origin,
                                                QString tabId) = 0;
    // Removes the page's subscription and disposes its contract; nothing
    // when there is none.
    virtual void unsubscribeContract(const walletcore::Address &address, const QString &origin,
                                     const QString &tabId) = 0;
    virtual TabEventStream<walletcore::ContractStateChangedEvent> tabStateChangesStream(const QString &tabId) = 0;
    virtual TabEventStream<walletcore::ContractFoundTransactionEvent> tabTransactionsStream(const QString &tabId) = 0;

    // --- Keys -----------------------------------------------------------------
    // Whether any seed is stored; none before the key store is read.
    virtual ValueStream<std::optional<bool>> &hasAnySeeds() = 0;
    // The key is found by its public key; an unknown key fails before the
    // key store is asked. Data is Base64 text.
    // The Base64 signature of a message hash.
    virtual QCoro::Task<QString> sign(QByteArray hash, walletcore::PublicKey publicKey,
                                      walletcore::keystore::SignInputAuth auth,
                                      std::optional<std::int32_t> signatureId) = 0;
    virtual QCoro::Task<walletcore::keystore::SignedData> signData(QString data, walletcore::PublicKey publicKey,
                                                                   walletcore::keystore::SignInputAuth auth,
                                                                   std::optional<std::int32_t> signatureId) = 0;
    virtual QCoro::Task<walletcore::keystore::SignedDataRaw> signDataRaw(QString data, walletcore::PublicKey publicKey,
                                                                         walletcore::keystore::SignInputAuth auth,
                                                                         std::optional<std::int32_t> signatureId) = 0;
    virtual QCoro::Task<std::vector<walletcore::keystore::EncryptedData>>
    encrypt(walletcore::keystore::EncryptionAlgorithm algorithm, QString data, walletcore::PublicKey publicKey,
            QStringList recipients, walletcore::keystore::SignInputAuth auth) = 0;
    // The decrypted data as Base64 text.
    virtual QCoro::Task<QString> decrypt(walletcore::keystore::EncryptedData data,
                                         walletcore::PublicKey recipientPublicKey,
                                         walletcore::keystore::SignInputAuth auth) = 0;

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
