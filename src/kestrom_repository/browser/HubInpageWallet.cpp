/*
 * Connects the in-page provider to the repository hub, the connection services and the assets
 * service. Chain reads take the strategy the caller holds, get its transport and await one
 * transport call, so a read stays on one network even if the selection changes meanwhile. Signing,
 * encryption and decryption go through the hub's seed list with the native key store, and
 * structured results that come back as JSON text are turned into typed records. A null strategy
 * stands for no selected network: currentStrategy() can return it, and the methods that take a
 * strategy either throw on it or need the caller to have checked.
 */
#include "HubInpageWallet.h"

#include "KestromRepository.h"
#include "KeyStore.h"
#include "assets_service/AssetsService.h"
#include "network/CommonTransportStrategy.h"
#include "network/ConnectionService.h"
#include "network/ConnectionsStorageService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quelt::kestrom {

namespace {
using walletcore::transport::NetworkConnectionInfo;
using walletcore::transport::Transport;

// Flattens a stored connection into the record that networkPageForm() hands to toNetwork(). The
// shared fields are copied first, then the variant decides the kind. A variant type added later
// needs its own branch here, or its record keeps the default kind and carries no endpoint.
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
        // A gql connection can have several endpoints and fills the list; the proto and jrpc
        // branches fill the single endpoint field instead.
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

// Turns a null strategy into an exception, so the read methods need no check of their own. The
// returned pointer shares ownership, which lets a read go on after the strategy is dropped
// elsewhere.
std::shared_ptr<Transport> transportOf(const SharedStrategy &strategy)
{
    if (!strategy)
        throw std::runtime_error("No network is selected yet");
    return strategy->transport;
}

HubInpageWallet::HubInpageWallet(KestromRepository &hub, ConnectionsStorageService &connections,
                                 ConnectionService &builder, AssetsService &assets, IKestromCore &core)
    : m_hub(hub), m_connections(connections), m_builder(builder), m_assets(assets), m_core(core)
{
}

// Hands out the hub's own stream by reference, so a subscriber sees the same changes as the rest
// of the program.
Subject<SharedStrategy> &HubInpageWallet::strategyStream() { return m_hub.transports().currentTransportStream(); }

// Prefers the name in the stored connection and falls back to the transport's own name when the
// strategy carries no network. The strategy must not be null.
QString HubInpageWallet::connectionName(const SharedStrategy &strategy) const
{
    if (strategy->network)
        return strategy->network->connection().common().name;
    return strategy->transport->name();
}

// Takes the time from the hub's NTP service rather than straight from the system clock.
QDateTime HubInpageWallet::networkTime() const { return m_hub.ntpTime().now(); }

// Each read keeps its transport alive for as long as it runs.
QCoro::Task<std::optional<walletcore::FullContractState>> HubInpageWallet::fullContractState(SharedStrategy strategy,
                                                                                            walletcore::Address address)
{
    // A null strategy throws inside the coroutine, so the caller gets the error when it awaits the
    // task, not from the call expression.
    auto transport = transportOf(strategy);
    co_return co_await transport->getFullContractState(std::move(address));
}

QCoro::Task<walletcore::BlockchainConfig> HubInpageWallet::blockchainConfig(SharedStrategy strategy)
{
    auto transport = transportOf(strategy);
    co_return co_await transport->getBlockchainConfig();
}

QCoro::Task<walletcore::AccountsList> HubInpageWallet::accountsByCodeHash(SharedStrategy strategy, QString codeHash,
                                                                         std::uint32_t limit,
                                                                         std::optional<QString> continuation)
{
    // The limit and the continuation pass through unchanged; no bound is put on the page size
    // here.
    auto transport = transportOf(strategy);
    co_return co_await transport->getAccountsByCodeHash(std::move(codeHash), limit, std::move(continuation));
}

QCoro::Task<walletcore::TransactionsList> HubInpageWallet::transactions(SharedStrategy strategy,
                                                                       walletcore::Address address,
                                                                       std::uint32_t limit,
                                                                       std::optional<QString> fromLt)
{
    // As above, the limit is not clamped, and an empty fromLt is passed on as it is.
    auto transport = transportOf(strategy);
    co_return co_await transport->getTransactions(std::move(address), limit, std::move(fromLt));
}

QCoro::Task<std::optional<walletcore::Transaction>> HubInpageWallet::transaction(SharedStrategy strategy, QString hash)
{
    auto transport = transportOf(strategy);
    co_return co_await transport->getTransaction(std::move(hash));
}

QCoro::Task<std::optional<walletcore::RawTransaction>> HubInpageWallet::dstTransaction(SharedStrategy strategy,
                                                                                      QString messageHash)
{
    auto transport = transportOf(strategy);
    co_return co_await transport->getDstTransaction(std::move(messageHash));
}

QCoro::Task<std::pair<std::optional<QString>, std::optional<walletcore::FullContractState>>>
HubInpageWallet::contractFields(SharedStrategy strategy, walletcore::Address address,
                                std::optional<walletcore::FullContractState> cachedState, QString abi)
{
    // The cached state is moved on to the transport, which returns a state next to the fields
    // text; either half of the pair can be empty.
    auto transport = transportOf(strategy);
    co_return co_await transport->getContractFields(std::move(address), std::move(cachedState), std::move(abi));
}

std::vector<GenericContractSubscriptionItem> HubInpageWallet::allContracts() const
{
    return m_hub.contracts().allContracts();
}

// Completes when the hub's contracts service has finished subscribing. The origin and tab id are
// part of the subscription, and unsubscribeContract() takes the same address, origin and tab.
QCoro::Task<void> HubInpageWallet::subscribeContract(walletcore::Address address,
                                                     walletcore::ContractUpdatesSubscription options, QString origin,
                                                     QString tabId)
{
    co_await m_hub.contracts().subscribeContract(std::move(address), options, std::move(origin), std::move(tabId));
}

void HubInpageWallet::unsubscribeContract(const walletcore::Address &address, const QString &origin,
                                          const QString &tabId)
{
    m_hub.contracts().unsubscribeContract(address, origin, tabId);
}

TabEventStream<walletcore::ContractStateChangedEvent> HubInpageWallet::tabStateChangesStream(const QString &tabId)
{
    return m_hub.contracts().tabStateChangesStream(tabId);
}

TabEventStream<walletcore::ContractFoundTransactionEvent> HubInpageWallet::tabTransactionsStream(const QString &tabId)
{
    return m_hub.contracts().tabTransactionsStream(tabId);
}

ValueStream<std::optional<bool>> &HubInpageWallet::hasAnySeeds() { return m_hub.hasAnySeeds(); }

// The arguments are taken by value so that they live in the coroutine frame: the seed list call
// can suspend, and the caller's own variables may be gone by the time it resumes.
QCoro::Task<QString> HubInpageWallet::sign(QByteArray hash, walletcore::PublicKey publicKey,
                                           walletcore::keystore::SignInputAuth auth,
                                           std::optional<std::int32_t> signatureId)
{
    const walletcore::keystore::SeedList &seeds = m_hub.seedList();
    co_return co_await seeds.sign(m_hub.keyStore().native(), hash, publicKey, auth, signatureId);
}

QCoro::Task<walletcore::keystore::SignedData> HubInpageWallet::signData(QString data, walletcore::PublicKey publicKey,
                                                                       walletcore::keystore::SignInputAuth auth,
                                                                       std::optional<std::int32_t> signatureId)
{
    // The key is looked up before the key store starts.
    const walletcore::keystore::SeedList &seeds = m_hub.seedList();
    // The seed list answers with JSON text. Text that does not parse to an object yields an empty
    // QJsonObject, so fromJson() is what decides how a malformed answer ends.
    const QString json = co_await seeds.signData(m_hub.keyStore().native(), data, publicKey, auth, signatureId);
    co_return walletcore::keystore::SignedData::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
}

QCoro::Task<walletcore::keystore::SignedDataRaw>
HubInpageWallet::signDataRaw(QString data, walletcore::PublicKey publicKey, walletcore::keystore::SignInputAuth auth,
                             std::optional<std::int32_t> signatureId)
{
    // Works like signData() but reads the answer as the raw record type; the two JSON forms are
    // not interchangeable.
    const walletcore::keystore::SeedList &seeds = m_hub.seedList();
    const QString json = co_await seeds.signDataRaw(m_hub.keyStore().native(), data, publicKey, auth, signatureId);
    co_return walletcore::keystore::SignedDataRaw::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
}

QCoro::Task<std::vector<walletcore::keystore::EncryptedData>>
HubInpageWallet::encrypt(walletcore::keystore::EncryptionAlgorithm algorithm, QString data,
                         walletcore::PublicKey publicKey, QStringList recipients,
                         walletcore::keystore::SignInputAuth auth)
{
    const walletcore::keystore::SeedList &seeds = m_hub.seedList();
    // The algorithm crosses this boundary by its JSON name, not by its enum value, so renumbering
    // the enum does not change the request.
    const QString json = co_await seeds.encrypt(m_hub.keyStore().native(), walletcore::keystore::toJsonName(algorithm),
                                                data, publicKey, recipients, auth);
    std::vector<walletcore::keystore::EncryptedData> records;
    // Each array element becomes one record, in the order of the answer. An empty array, or text
    // that is not an array, gives an empty vector rather than an error.
    for (const QJsonValue &item : QJsonDocument::fromJson(json.toUtf8()).array())
        records.push_back(walletcore::keystore::EncryptedData::fromJson(item.toObject()));
    co_return records;
}

QCoro::Task<QString> HubInpageWallet::decrypt(walletcore::keystore::EncryptedData data,
                                              walletcore::PublicKey recipientPublicKey,
                                              walletcore::keystore::SignInputAuth auth)
{
    const walletcore::keystore::SeedList &seeds = m_hub.seedList();
    // The reverse of the parsing in encrypt(): the record goes back to compact JSON text, the form
    // in which the seed list takes it.
    const QString text = QString::fromUtf8(QJsonDocument(data.toJson()).toJson(QJsonDocument::Compact));
    co_return co_await seeds.decrypt(m_hub.keyStore().native(), text, recipientPublicKey, auth);
}

// Asks hasTransport() first, so currentTransport() is read only once a transport exists. Null is a
// normal answer meaning no network is selected yet, and callers have to handle it before they
// dereference the result.
SharedStrategy HubInpageWallet::currentStrategy() const
{
    return m_hub.transports().hasTransport() ? m_hub.transports().currentTransport() : nullptr;
}

// Follows the same preference as connectionName(): the stored network first, then the transport.
// hasTokenWallet() compares this text with the group keys of an account's assets, so a change in
// its source would hide token wallets already stored. The strategy must not be null.
QString HubInpageWallet::connectionGroup(const SharedStrategy &strategy) const
{
    if (strategy->network)
        return strategy->network->networkGroup();
    return strategy->transport->group();
}

// Needs a strategy that is not null. The parameter is held by value, which keeps the transport
// alive until the answer arrives.
QCoro::Task<std::int32_t> HubInpageWallet::networkId(SharedStrategy strategy)
{
    co_return co_await strategy->transport->getNetworkId();
}

QCoro::Task<std::optional<std::int32_t>> HubInpageWallet::signatureId(SharedStrategy strategy)
{
    // signatureIdFor() passes the current strategy on without a check, so the case of no selected
    // network is caught here.
    if (!strategy)
        throw std::runtime_error("No network is selected yet");
    co_return co_await strategy->transport->getSignatureId();
}

// Builds the JSON object that describes a network to a page. A strategy with a stored network
// gives the full connection record; one without gives just what the transport and strategy know.
// The strategy must not be null.
QCoro::Task<QJsonObject> HubInpageWallet::networkPageForm(SharedStrategy strategy)
{
    NetworkConnectionInfo info;
    if (strategy->network) {
        info = connectionInfo(strategy->network->connection());
    } else {
        // No stored connection exists on this path, so the endpoints, block explorer and manifest
        // keep their defaults.
        info.kind = strategy->transport->kind();
        info.name = strategy->transport->name();
        info.nativeTokenTicker = strategy->nativeTokenTicker;
        info.nativeTokenDecimals = strategy->nativeTokenDecimals;
    }
    const walletcore::Json record = co_await walletcore::transport::toNetwork(*strategy->transport, info);
    // walletcore::Json and QJsonObject are different libraries' types, so the record crosses over
    // as serialized text.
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

// Asks a connection for its network id over a temporary transport, without touching the selected
// network. The transport is disposed of whether the question succeeds or fails. If creating it
// throws, the error leaves at once, as there is nothing to dispose of.
QCoro::Task<std::int32_t> HubInpageWallet::probeNetworkId(ConnectionData connection)
{
    std::shared_ptr<Transport> transport = co_await m_builder.createTransportByConnection(std::move(connection));
    std::optional<std::int32_t> id;
    std::exception_ptr failure;
    try {
        id = co_await transport->getNetworkId();
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is kept here and thrown
        // again after dispose() has been awaited.
        failure = std::current_exception();
    }
    co_await transport->dispose();
    if (failure)
        std::rethrow_exception(failure);
    // Reached only when no failure was caught, so the id is set.
    co_return *id;
}

// Supplies the hub's NTP time, which connectionForAddNetwork() takes along with the page's
// request.
ConnectionData HubInpageWallet::customConnection(const AddNetworkRequest &request) const
{
    return connectionForAddNetwork(m_hub.ntpTime(), request);
}

std::optional<walletcore::keystore::KeyAccount> HubInpageWallet::findAccount(const walletcore::Address &address) const
{
    // The stream's value is empty while no seed list is loaded. Testing it first makes that case
    // read as no such account, before seedList() is called.
    if (!m_hub.seedListStream().value())
        return std::nullopt;
    return m_hub.seedList().findAccountByAddress(address);
}

// Tells whether the account already holds a wallet for this token root on the selected network.
// With assets under groups "a" and "b" and "b" selected, a root found only under "a" gives false.
// With no network selected the answer is false too.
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
    // The strategy is read once, when the call is made, so a later network switch does not
    // redirect this lookup. It is null when no network is selected.
    co_return co_await m_assets.getTokenContractAsset(std::move(root), currentStrategy());
}

QCoro::Task<void> HubInpageWallet::addTokenWallet(walletcore::Address account, walletcore::Address root)
{
    co_await m_hub.accounts().addTokenWallet(std::move(account), std::move(root));
}

} // namespace quelt::kestrom
