/*
 * Declares the concrete wallet that the in-page provider works with through the IInpageWallet
 * interface. Callers usually take a strategy from currentStrategy() and pass it back into the
 * network methods, which ties a whole request to one network. Methods that return a QCoro::Task
 * can suspend and take their arguments by value, while the plain ones answer at once from what the
 * hub and the connection store already hold. The object keeps references to its collaborators and
 * little else, so their lifetime bounds its own.
 */
#pragma once

#include "InpageWallet.h"

namespace quelt::kestrom {

// These classes appear below only as references, so forward declarations are enough and the
// heavier headers stay in the source file.
class AssetsService;
class ConnectionService;
class ConnectionsStorageService;
class KestromRepository;

// The provider's seam over the program's own wallet layer: the repository
// hub, the stored connections, the connection service that builds probing
// transports, the assets service and the wallet core.
class HubInpageWallet final : public IInpageWallet {
public:
    // Stores the references and does nothing else; no network or key store work starts here.
    HubInpageWallet(KestromRepository &hub, ConnectionsStorageService &connections, ConnectionService &builder,
                    AssetsService &assets, IKestromCore &core);

    // Null when no network is selected yet.
    SharedStrategy currentStrategy() const override;
    QString connectionGroup(const SharedStrategy &strategy) const override;
    // Unlike signatureId(), this does not test for a null strategy, so pass one that is known to
    // be set.
    QCoro::Task<std::int32_t> networkId(SharedStrategy strategy) override;
    // Throws when the strategy is null. An empty result is a valid answer from the transport and
    // differs from that failure.
    QCoro::Task<std::optional<std::int32_t>> signatureId(SharedStrategy strategy) override;
    QCoro::Task<QJsonObject> networkPageForm(SharedStrategy strategy) override;
    // The reference belongs to the hub and must not be used after the hub is gone.
    Subject<SharedStrategy> &strategyStream() override;
    QString connectionName(const SharedStrategy &strategy) const override;
    QDateTime networkTime() const override;
    // This and the reads below, down to contractFields(), throw std::runtime_error through the
    // task when the strategy is null.
    QCoro::Task<std::optional<walletcore::FullContractState>> fullContractState(SharedStrategy strategy,
                                                                                walletcore::Address address) override;
    QCoro::Task<walletcore::BlockchainConfig> blockchainConfig(SharedStrategy strategy) override;
    QCoro::Task<walletcore::AccountsList> accountsByCodeHash(SharedStrategy strategy, QString codeHash,
                                                             std::uint32_t limit,
                                                             std::optional<QString> continuation) override;
    QCoro::Task<walletcore::TransactionsList> transactions(SharedStrategy strategy, walletcore::Address address,
                                                           std::uint32_t limit, std::optional<QString> fromLt) override;
    QCoro::Task<std::optional<walletcore::Transaction>> transaction(SharedStrategy strategy, QString hash) override;
    QCoro::Task<std::optional<walletcore::RawTransaction>> dstTransaction(SharedStrategy strategy,
                                                                          QString messageHash) override;
    QCoro::Task<std::pair<std::optional<QString>, std::optional<walletcore::FullContractState>>>
    contractFields(SharedStrategy strategy, walletcore::Address address,
                   std::optional<walletcore::FullContractState> cachedState, QString abi) override;
    // Gives out the core passed to the constructor, for callers that need it directly.
    IKestromCore &core() override { return m_core; }
    std::map<walletcore::Address, walletcore::ContractUpdatesSubscription>
    tabSubscriptions(const QString &tabId) const override;
    // Takes just the tab id, whereas unsubscribeContract() names a single address and origin, so
    // this one suits the end of a tab.
    void unsubscribeContractsTab(const QString &tabId) override;
    std::vector<GenericContractSubscriptionItem> allContracts() const override;
    QCoro::Task<void> subscribeContract(walletcore::Address address, walletcore::ContractUpdatesSubscription options,
                                        QString origin, QString tabId) override;
    void unsubscribeContract(const walletcore::Address &address, const QString &origin, const QString &tabId) override;
    TabEventStream<walletcore::ContractStateChangedEvent> tabStateChangesStream(const QString &tabId) override;
    TabEventStream<walletcore::ContractFoundTransactionEvent> tabTransactionsStream(const QString &tabId) override;
    // The value is optional: empty is a third state beside true and false, so test for it before
    // reading the flag.
    ValueStream<std::optional<bool>> &hasAnySeeds() override;
    // The hash arrives as raw bytes here, while signData() and signDataRaw() take their data as
    // text.
    QCoro::Task<QString> sign(QByteArray hash, walletcore::PublicKey publicKey, walletcore::keystore::SignInputAuth auth,
                              std::optional<std::int32_t> signatureId) override;
    QCoro::Task<walletcore::keystore::SignedData> signData(QString data, walletcore::PublicKey publicKey,
                                                           walletcore::keystore::SignInputAuth auth,
                                                           std::optional<std::int32_t> signatureId) override;
    QCoro::Task<walletcore::keystore::SignedDataRaw> signDataRaw(QString data, walletcore::PublicKey publicKey,
                                                                 walletcore::keystore::SignInputAuth auth,
                                                                 std::optional<std::int32_t> signatureId) override;
    // The result is a list of records, each of which can be given to decrypt() by itself.
    QCoro::Task<std::vector<walletcore::keystore::EncryptedData>>
    encrypt(walletcore::keystore::EncryptionAlgorithm algorithm, QString data, walletcore::PublicKey publicKey,
            QStringList recipients, walletcore::keystore::SignInputAuth auth) override;
    QCoro::Task<QString> decrypt(walletcore::keystore::EncryptedData data, walletcore::PublicKey recipientPublicKey,
                                 walletcore::keystore::SignInputAuth auth) override;
    QList<ConnectionData> storedConnections() const override;
    QMap<QString, qint64> storedNetworkIds() const override;
    void saveNetworkIds(const QList<QPair<QString, qint64>> &pairs) override;
    // Opens and disposes of its own transport, so it also works for a connection that has not been
    // stored or selected.
    QCoro::Task<std::int32_t> probeNetworkId(ConnectionData connection) override;
    ConnectionData customConnection(const AddNetworkRequest &request) const override;
    // Empty both when no seed list is loaded and when the address is not among its accounts.
    std::optional<walletcore::keystore::KeyAccount> findAccount(const walletcore::Address &address) const override;
    // Looks only at assets under the current network's group, so the answer can change when the
    // network does.
    bool hasTokenWallet(const walletcore::keystore::KeyAccount &account,
                        const walletcore::Address &root) const override;
    // Uses the network selected at the time of the call; there is no strategy parameter to pin
    // another one.
    QCoro::Task<std::optional<TokenContractAsset>> tokenContract(walletcore::Address root) override;
    QCoro::Task<void> addTokenWallet(walletcore::Address account, walletcore::Address root) override;

private:
    // None of these is owned. They must all outlive this object and any of its tasks still
    // running, because a suspended coroutine reaches them through this.
    KestromRepository &m_hub;
    ConnectionsStorageService &m_connections;
    ConnectionService &m_builder;
    AssetsService &m_assets;
    IKestromCore &m_core;
};

} // namespace quelt::kestrom
