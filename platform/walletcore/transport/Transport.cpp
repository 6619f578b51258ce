#include "Transport.h"

#include "GqlChainReader.h"
#include "JrpcChainReader.h"
#include "ProtoChainReader.h"

#include <AccountState.h>
#include <ChainDecoding.h>
#include <NetworkConfig.h>
#include <TransactionSimulation.h>
#include <abi/AbiUtilities.h>
#include <keystore/OffThread.h>

#include <QLoggingCategory>
#include <QMetaObject>

#include <future>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcWalletTransport, "quelt.wallet.transport", QtWarningMsg)

namespace quelt::walletcore::transport {

using Inner = Transport::Inner;

namespace {

StdAddress stdAddressOf(const Address &address)
{
    const auto parsed = StdAddress::parse(address.address().toStdString());
    if (!parsed)
        throw WalletCoreError("Invalid address");
    return *parsed;
}

void refuseDisposed(const Inner &inner)
{
    if (inner.disposed)
        throw TransportCallAfterDisposeError();
}

QCoro::Task<std::int32_t> networkIdOp(std::shared_ptr<Inner> inner)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    const ConfigRead config = co_await Transport::readerOf(*inner).readConfig();
    co_return std::int32_t(blockchainConfigOf(config).globalId);
}

QCoro::Task<std::optional<std::int32_t>> signatureIdOp(std::shared_ptr<Inner> inner)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    const ConfigRead config = co_await Transport::readerOf(*inner).readConfig();
    co_return signatureIdOf(blockchainConfigOf(config));
}

QCoro::Task<BlockchainConfig> configOp(std::shared_ptr<Inner> inner)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    const ConfigRead config = co_await Transport::readerOf(*inner).readConfig();
    co_return blockchainConfigOf(config);
}

QCoro::Task<RawContractState> contractStateOp(std::shared_ptr<Inner> inner, Address address)
{
    refuseDisposed(*inner);
    const StdAddress at = stdAddressOf(address);
    auto hold = co_await inner->lock.read();
    const AccountRead read = co_await Transport::readerOf(*inner).readAccount(at);
    co_return contractStateOf(read);
}

QCoro::Task<std::optional<FullContractState>> fullContractStateOp(std::shared_ptr<Inner> inner, Address address)
{
    refuseDisposed(*inner);
    const StdAddress at = stdAddressOf(address);
    auto hold = co_await inner->lock.read();
    const AccountRead read = co_await Transport::readerOf(*inner).readAccount(at);
    co_return fullContractStateOf(read);
}

QCoro::Task<std::pair<std::optional<QString>, std::optional<FullContractState>>>
contractFieldsOp(std::shared_ptr<Inner> inner, Address address, std::optional<FullContractState> cached, QString abi)
{
    refuseDisposed(*inner);
    const StdAddress at = stdAddressOf(address);
    auto hold = co_await inner->lock.read();
    std::optional<FullContractState> state = std::move(cached);
    if (!state) {
        const AccountRead read = co_await Transport::readerOf(*inner).readAccount(at);
        state = fullContractStateOf(read);
    }
    if (!state)
        co_return std::make_pair(std::optional<QString>(), std::optional<FullContractState>());
    const auto fields = abi::AbiUtilities::unpackContractFields(state->boc.toStdString(), abi.toStdString());
    co_return std::make_pair(fields ? std::optional(QString::fromStdString(*fields)) : std::nullopt, state);
}

QCoro::Task<std::optional<Transaction>> transactionOp(std::shared_ptr<Inner> inner, QString hash)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    const auto cell = co_await Transport::readerOf(*inner).readTransaction(hash);
    if (!cell)
        co_return std::nullopt;
    co_return decodeTransaction(*cell);
}

QCoro::Task<TransactionsList> transactionsOp(std::shared_ptr<Inner> inner, Address address, std::uint32_t count,
                                             std::optional<QString> fromLt)
{
    refuseDisposed(*inner);
    const StdAddress at = stdAddressOf(address);
    const std::optional<std::uint64_t> from = fromLt ? std::optional(parseLt(*fromLt)) : std::nullopt;
    auto hold = co_await inner->lock.read();
    const auto cells = co_await Transport::readerOf(*inner).readTransactions(at, from, count);
    co_return transactionsListOf(cells, from.has_value());
}

QCoro::Task<std::optional<RawTransaction>> dstTransactionOp(std::shared_ptr<Inner> inner, QString messageHash)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    const auto cell = co_await Transport::readerOf(*inner).readDstTransaction(messageHash);
    if (!cell)
        co_return std::nullopt;
    RawTransaction raw;
    raw.hash = QString::fromStdString((*cell)->hashHex());
    raw.data = decodeTransaction(*cell);
    co_return raw;
}

QCoro::Task<AccountsList> accountsByCodeHashOp(std::shared_ptr<Inner> inner, QString codeHash, std::uint32_t limit,
                                               std::optional<QString> continuation)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    AccountsList list;
    list.accounts = co_await Transport::readerOf(*inner).readAccountsByCodeHash(codeHash, limit, continuation);
    if (!list.accounts.empty() && list.accounts.size() >= limit)
        list.continuation = list.accounts.back();
    co_return list;
}

// Account states for a simulation running on a worker: each read is posted
// to the transport's thread and the worker waits for it.
class NetworkAccountStates final : public executor::IAccountStates {
public:
    NetworkAccountStates(QObject *context, ChainReader *reader) : context_(context), reader_(reader) {}

    executor::Account account(const StdAddress &address) override
    {
        auto promise = std::make_shared<std::promise<AccountRead>>();
        auto answer = promise->get_future();
        ChainReader *reader = reader_;
        QMetaObject::invokeMethod(
            context_, [promise, reader, address] { readInto(reader, address, promise); }, Qt::QueuedConnection);
        const AccountRead read = answer.get();
        executor::Account account;
        if (read.exists)
            account = executor::Account::fromAccount(read.account);
        account.address = address;
        if (read.lastTransactionId) {
            account.shardLastTransLt = parseLt(read.lastTransactionId->lt);
            if (read.lastTransactionId->hash) {
                const QByteArray hash = QByteArray::fromHex(read.lastTransactionId->hash->toLatin1());
                if (hash.size() == 32)
                    std::copy(hash.begin(), hash.end(), account.lastTransHash.begin());
            }
        } else {
            account.shardLastTransLt = account.lastTransLt;
        }
        return account;
    }

private:
    static QCoro::Task<void> readInto(ChainReader *reader, StdAddress address,
                                      std::shared_ptr<std::promise<AccountRead>> promise)
    {
        try {
            promise->set_value(co_await reader->readAccount(address));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }

    QObject *context_;
    ChainReader *reader_;
};

std::vector<TxTreeSimulationErrorItem> simulateOnWorker(std::shared_ptr<NetworkAccountStates> states,
                                                        CellRef configDictionary, const abi::MessageClock *clock,
                                                        abi::SignedMessage message, std::vector<int> ignoredCompute,
                                                        std::vector<int> ignoredAction)
{
    executor::TransactionSimulation simulation(*states, executor::NetworkConfig::parse(configDictionary), *clock);
    return simulation.simulateTransactionTree(message, ignoredCompute, ignoredAction);
}

// A plain function, not a coroutine: GCC 12 miscompiles a lambda that
// copies a coroutine's parameters inside the coroutine's body.
QCoro::Task<std::vector<TxTreeSimulationErrorItem>>
simulateOffThread(std::shared_ptr<NetworkAccountStates> states, CellRef dictionary, const abi::MessageClock *clock,
                  abi::SignedMessage message, std::vector<int> compute, std::vector<int> action)
{
    return keystore::offThread([states = std::move(states), dictionary = std::move(dictionary), clock,
                                message = std::move(message), compute = std::move(compute),
                                action = std::move(action)] {
        return simulateOnWorker(states, dictionary, clock, message, compute, action);
    });
}

QCoro::Task<std::vector<TxTreeSimulationErrorItem>> simulateOp(std::shared_ptr<Inner> inner,
                                                               abi::SignedMessage message,
                                                               std::vector<std::int32_t> ignoredCompute,
                                                               std::vector<std::int32_t> ignoredAction)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    ChainReader &reader = Transport::readerOf(*inner);
    const ConfigRead config = co_await reader.readConfig();
    auto states = std::make_shared<NetworkAccountStates>(inner->context.get(), &reader);
    CellRef dictionary = configDictionary(config.params);
    std::vector<int> compute(ignoredCompute.begin(), ignoredCompute.end());
    std::vector<int> action(ignoredAction.begin(), ignoredAction.end());
    co_return co_await simulateOffThread(std::move(states), std::move(dictionary), inner->clock, std::move(message),
                                         std::move(compute), std::move(action));
}

// Local execution on the network's configuration and the accounts read
// through the transport, off the user-interface thread. Plain functions, as
// above.
BigInt feesOnWorker(std::shared_ptr<NetworkAccountStates> states, CellRef configDictionary,
                    const abi::MessageClock *clock, abi::SignedMessage message)
{
    executor::TransactionSimulation simulation(*states, executor::NetworkConfig::parse(configDictionary), *clock);
    return simulation.estimateFees(message);
}

Transaction executionOnWorker(std::shared_ptr<NetworkAccountStates> states, CellRef configDictionary,
                              const abi::MessageClock *clock, executor::TransactionExecutionOptions options,
                              abi::SignedMessage message)
{
    executor::TransactionSimulation simulation(*states, executor::NetworkConfig::parse(configDictionary), *clock);
    return simulation.executeTransactionLocally(options, message);
}

QCoro::Task<BigInt> feesOffThread(std::shared_ptr<NetworkAccountStates> states, CellRef dictionary,
                                  const abi::MessageClock *clock, abi::SignedMessage message)
{
    return keystore::offThread([states = std::move(states), dictionary = std::move(dictionary), clock,
                                message = std::move(message)] {
        return feesOnWorker(states, dictionary, clock, message);
    });
}

QCoro::Task<Transaction> executionOffThread(std::shared_ptr<NetworkAccountStates> states, CellRef dictionary,
                                            const abi::MessageClock *clock,
                                            executor::TransactionExecutionOptions options, abi::SignedMessage message)
{
    return keystore::offThread([states = std::move(states), dictionary = std::move(dictionary), clock,
                                options = std::move(options), message = std::move(message)] {
        return executionOnWorker(states, dictionary, clock, options, message);
    });
}

QCoro::Task<BigInt> estimateFeesOp(std::shared_ptr<Inner> inner, abi::SignedMessage message)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    ChainReader &reader = Transport::readerOf(*inner);
    const ConfigRead config = co_await reader.readConfig();
    auto states = std::make_shared<NetworkAccountStates>(inner->context.get(), &reader);
    co_return co_await feesOffThread(std::move(states), configDictionary(config.params), inner->clock,
                                     std::move(message));
}

QCoro::Task<Transaction> executeOp(std::shared_ptr<Inner> inner, executor::TransactionExecutionOptions options,
                                   abi::SignedMessage message)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    ChainReader &reader = Transport::readerOf(*inner);
    const ConfigRead config = co_await reader.readConfig();
    auto states = std::make_shared<NetworkAccountStates>(inner->context.get(), &reader);
    co_return co_await executionOffThread(std::move(states), configDictionary(config.params), inner->clock,
                                          std::move(options), std::move(message));
}

QCoro::Task<void> sendOp(std::shared_ptr<Inner> inner, abi::SignedMessage message)
{
    refuseDisposed(*inner);
    const CellRef cell = cellFromBase64(message.boc, BocLimits::transaction());
    auto hold = co_await inner->lock.read();
    co_await Transport::readerOf(*inner).sendMessage(cell, message.expireAt);
}

QCoro::Task<void> disposeOp(std::shared_ptr<Inner> inner)
{
    auto hold = co_await inner->lock.write();
    if (inner->disposed)
        co_return;
    inner->reader.reset();
    if (inner->gql)
        inner->gql->dispose();
    if (inner->jrpc)
        inner->jrpc->dispose();
    if (inner->proto)
        inner->proto->dispose();
    inner->disposed = true;
    qCDebug(lcWalletTransport) << "transport of" << inner->name << "disposed";
}

template <typename T>
QCoro::Task<std::unique_ptr<T>> finishCreation(std::unique_ptr<T> transport, std::shared_ptr<Inner> inner)
{
    inner->networkId = co_await networkIdOp(inner);
    co_return std::move(transport);
}

std::shared_ptr<Inner> makeInner(Transport::Kind kind, const QString &name, const QString &group)
{
    auto inner = std::make_shared<Inner>();
    inner->kind = kind;
    inner->name = name;
    inner->group = group;
    inner->context = std::make_unique<QObject>();
    return inner;
}

} // namespace

Transport::Transport(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
Transport::~Transport() = default;

ChainReader &Transport::readerOf(Inner &inner)
{
    if (!inner.reader)
        throw TransportReleasedError();
    return *inner.reader;
}

Transport::Kind Transport::kind() const { return inner_->kind; }
const QString &Transport::name() const { return inner_->name; }
const QString &Transport::group() const { return inner_->group; }
std::int32_t Transport::networkId() const { return inner_->networkId; }
bool Transport::disposed() const { return inner_->disposed; }
AsyncReadWriteLock &Transport::lock() { return inner_->lock; }
ChainReader &Transport::transportBox() { return readerOf(*inner_); }

QCoro::Task<std::int32_t> Transport::getNetworkId() { return networkIdOp(inner_); }
QCoro::Task<std::optional<std::int32_t>> Transport::getSignatureId() { return signatureIdOp(inner_); }
QCoro::Task<RawContractState> Transport::getContractState(Address address)
{
    return contractStateOp(inner_, std::move(address));
}
QCoro::Task<std::optional<FullContractState>> Transport::getFullContractState(Address address)
{
    return fullContractStateOp(inner_, std::move(address));
}
QCoro::Task<std::pair<std::optional<QString>, std::optional<FullContractState>>>
Transport::getContractFields(Address address, std::optional<FullContractState> cachedState, QString abi)
{
    return contractFieldsOp(inner_, std::move(address), std::move(cachedState), std::move(abi));
}
QCoro::Task<std::optional<Transaction>> Transport::getTransaction(QString hash)
{
    return transactionOp(inner_, std::move(hash));
}
QCoro::Task<TransactionsList> Transport::getTransactions(Address address, std::uint32_t count,
                                                         std::optional<QString> fromLt)
{
    return transactionsOp(inner_, std::move(address), count, std::move(fromLt));
}
QCoro::Task<std::optional<RawTransaction>> Transport::getDstTransaction(QString messageHash)
{
    return dstTransactionOp(inner_, std::move(messageHash));
}
QCoro::Task<AccountsList> Transport::getAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                           std::optional<QString> continuation)
{
    return accountsByCodeHashOp(inner_, std::move(codeHash), limit, std::move(continuation));
}
QCoro::Task<BlockchainConfig> Transport::getBlockchainConfig() { return configOp(inner_); }
QCoro::Task<std::vector<TxTreeSimulationErrorItem>>
Transport::simulateTransactionTree(abi::SignedMessage message, std::vector<std::int32_t> ignoredComputePhaseCodes,
                                   std::vector<std::int32_t> ignoredActionPhaseCodes)
{
    return simulateOp(inner_, std::move(message), std::move(ignoredComputePhaseCodes),
                      std::move(ignoredActionPhaseCodes));
}
QCoro::Task<BigInt> Transport::estimateFees(abi::SignedMessage message)
{
    return estimateFeesOp(inner_, std::move(message));
}
QCoro::Task<Transaction> Transport::executeTransactionLocally(executor::TransactionExecutionOptions options,
                                                              abi::SignedMessage message)
{
    return executeOp(inner_, std::move(options), std::move(message));
}
QCoro::Task<void> Transport::sendMessage(abi::SignedMessage message) { return sendOp(inner_, std::move(message)); }
QCoro::Task<void> Transport::dispose() { return disposeOp(inner_); }

// --- The three kinds --------------------------------------------------------

QCoro::Task<std::unique_ptr<GqlTransport>> GqlTransport::create(std::unique_ptr<GqlConnection> connection,
                                                                      const abi::MessageClock &clock)
{
    auto inner = makeInner(Kind::gql, connection->name(), connection->group());
    inner->clock = &clock;
    inner->reader = std::make_unique<GqlChainReader>(*connection);
    inner->gql = std::move(connection);
    std::unique_ptr<GqlTransport> transport(new GqlTransport(inner));
    return finishCreation(std::move(transport), inner);
}

const GqlConnection &GqlTransport::connection() const { return *inner_->gql; }

namespace {

GqlChainReader &gqlReaderOf(Inner &inner) { return static_cast<GqlChainReader &>(Transport::readerOf(inner)); }

QCoro::Task<LatestBlock> latestBlockOp(std::shared_ptr<Inner> inner, Address address)
{
    refuseDisposed(*inner);
    const StdAddress at = stdAddressOf(address);
    auto hold = co_await inner->lock.read();
    co_return co_await gqlReaderOf(*inner).readLatestBlock(at);
}

QCoro::Task<QString> blockOp(std::shared_ptr<Inner> inner, QString id)
{
    refuseDisposed(*inner);
    auto hold = co_await inner->lock.read();
    co_return co_await gqlReaderOf(*inner).readBlock(id);
}

QCoro::Task<QString> nextBlockOp(std::shared_ptr<Inner> inner, Address address, QString currentBlockId)
{
    refuseDisposed(*inner);
    const StdAddress at = stdAddressOf(address);
    auto hold = co_await inner->lock.read();
    co_return co_await gqlReaderOf(*inner).readNextBlockId(at, currentBlockId, 30000);
}

} // namespace

QCoro::Task<LatestBlock> GqlTransport::getLatestBlock(Address address)
{
    return latestBlockOp(inner_, std::move(address));
}
QCoro::Task<QString> GqlTransport::getBlock(QString id) { return blockOp(inner_, std::move(id)); }
QCoro::Task<QString> GqlTransport::waitForNextBlock(Address address, QString currentBlockId)
{
    return nextBlockOp(inner_, std::move(address), std::move(currentBlockId));
}

QCoro::Task<std::unique_ptr<JrpcTransport>> JrpcTransport::create(std::unique_ptr<JrpcConnection> connection,
                                                                      const abi::MessageClock &clock)
{
    auto inner = makeInner(Kind::jrpc, connection->name(), connection->group());
    inner->clock = &clock;
    inner->reader = std::make_unique<JrpcChainReader>(*connection);
    inner->jrpc = std::move(connection);
    std::unique_ptr<JrpcTransport> transport(new JrpcTransport(inner));
    return finishCreation(std::move(transport), inner);
}

const JrpcConnection &JrpcTransport::connection() const { return *inner_->jrpc; }

QCoro::Task<std::unique_ptr<ProtoTransport>> ProtoTransport::create(std::unique_ptr<ProtoConnection> connection,
                                                                      const abi::MessageClock &clock)
{
    auto inner = makeInner(Kind::proto, connection->name(), connection->group());
    inner->clock = &clock;
    inner->reader = std::make_unique<ProtoChainReader>(*connection);
    inner->proto = std::move(connection);
    std::unique_ptr<ProtoTransport> transport(new ProtoTransport(inner));
    return finishCreation(std::move(transport), inner);
}

const ProtoConnection &ProtoTransport::connection() const { return *inner_->proto; }

namespace {

QCoro::Task<Json> toNetworkWith(Transport *transport, NetworkConnectionInfo connection)
{
    const BlockchainConfig config = co_await transport->getBlockchainConfig();
    const std::optional<std::int32_t> signatureId = co_await transport->getSignatureId();
    const std::string hex = "0x" + QString::number(static_cast<qulonglong>(config.capabilities), 16).toStdString();

    Json record = Json::object();
    switch (connection.kind) {
    case Transport::Kind::gql: {
        if (transport->kind() != Transport::Kind::gql)
            throw std::bad_cast();
        const auto &settings = static_cast<GqlTransport *>(transport)->connection().settings();
        Json endpoints = Json::array();
        for (const auto &endpoint : connection.endpoints)
            endpoints.push_back(endpoint.toStdString());
        record["type"] = "graphql";
        record["data"] = Json{{"endpoints", endpoints},
                              {"latencyDetectionInterval", settings.latencyDetectionInterval},
                              {"maxLatency", settings.maxLatency},
                              {"local", connection.local}};
        break;
    }
    case Transport::Kind::proto:
        record["type"] = "proto";
        record["data"] = Json{{"endpoint", connection.endpoint.toStdString()}};
        break;
    case Transport::Kind::jrpc:
        record["type"] = "jrpc";
        record["data"] = Json{{"endpoint", connection.endpoint.toStdString()}};
        break;
    }
    Json description = Json::object();
    description["globalId"] = config.globalId;
    description["capabilities"] = hex;
    description["signatureId"] = signatureId ? Json(*signatureId) : Json(nullptr);
    Json network = Json::object();
    network["name"] = connection.name.toStdString();
    network["description"] = description;
    network["connection"] = record;
    network["config"] = Json{{"symbol", connection.nativeTokenTicker.toStdString()},
                             {"decimals", connection.nativeTokenDecimals},
                             {"explorerBaseUrl", connection.blockExplorerUrl.toStdString()},
                             {"tokensManifestUrl", connection.manifestUrl.toStdString()}};
    co_return network;
}

} // namespace

QCoro::Task<Json> toNetwork(Transport &transport, NetworkConnectionInfo connection)
{
    return toNetworkWith(&transport, std::move(connection));
}

} // namespace quelt::walletcore::transport
