#pragma once

// The program's handle on one network: it owns the reader the core builds
// over a connection, knows the network's id, and answers the reads the
// wallet layer needs. Every operation first refuses a disposed transport
// (TransportCallAfterDisposeError, at once), then holds the read side of the
// transport's lock while it reads; disposal takes the write side, so it
// waits for the reads that began before it, and reads asked for after it
// fail (TransportReleasedError) once it has run.
//
// Operations run on the thread that created the transport (the user-
// interface thread). Simulation runs its transactions on a worker and reads
// the accounts it needs through this transport meanwhile.

#include "AsyncReadWriteLock.h"
#include "ChainReader.h"
#include "Connections.h"

#include <SimulationRecords.h>
#include <abi/Messages.h>

#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace quelt::walletcore::transport {

// A read that queued behind a disposal and found the reader released.
class TransportReleasedError : public WalletCoreError {
public:
    TransportReleasedError() : WalletCoreError("The transport was released") {}
};

class Transport {
public:
    enum class Kind { gql, jrpc, proto };

    virtual ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    Kind kind() const;
    const QString &name() const;
    const QString &group() const;
    std::int32_t networkId() const;
    bool disposed() const;
    AsyncReadWriteLock &lock();
    // The reader in the form wallet and contract operations hand to the
    // core; use it only inside use().
    ChainReader &transportBox();

    QCoro::Task<std::int32_t> getNetworkId();
    QCoro::Task<std::optional<std::int32_t>> getSignatureId();
    QCoro::Task<RawContractState> getContractState(Address address);
    QCoro::Task<std::optional<FullContractState>> getFullContractState(Address address);
    // (decoded fields as JSON text or none, the state used or none)
    QCoro::Task<std::pair<std::optional<QString>, std::optional<FullContractState>>>
    getContractFields(Address address, std::optional<FullContractState> cachedState, QString abi);
    QCoro::Task<std::optional<Transaction>> getTransaction(QString hash);
    QCoro::Task<TransactionsList> getTransactions(Address address, std::uint32_t count, std::optional<QString> fromLt);
    QCoro::Task<std::optional<RawTransaction>> getDstTransaction(QString messageHash);
    QCoro::Task<AccountsList> getAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                    std::optional<QString> continuation = std::nullopt);
    QCoro::Task<BlockchainConfig> getBlockchainConfig();
    // Runs the signed message and the transactions it causes locally, on
    // the network's configuration and on account states read through this
    // transport, and answers one item per failing transaction outside the
    // ignored codes (empty only when nothing failed). A simulation that
    // cannot run fails the call.
    QCoro::Task<std::vector<TxTreeSimulationErrorItem>>
    simulateTransactionTree(abi::SignedMessage message, std::vector<std::int32_t> ignoredComputePhaseCodes,
                            std::vector<std::int32_t> ignoredActionPhaseCodes);

    // The total fees of the message's transaction on its destination's
    // current state and the network's configuration, in minor units;
    // signature checks are skipped, so a placeholder signature costs what
    // the real one will. Fails when the account refuses the message.
    QCoro::Task<BigInt> estimateFees(abi::SignedMessage message);
    // The message's transaction on its destination's current state, with
    // the options' signature check and balance; nothing is sent.
    QCoro::Task<Transaction> executeTransactionLocally(executor::TransactionExecutionOptions options,
                                                       abi::SignedMessage message);
    // Hands the signed message to the network; completes once the endpoint
    // took it. A message whose bag of cells does not parse is refused
    // before anything is sent.
    QCoro::Task<void> sendMessage(abi::SignedMessage message);

    // Runs `action(transportBox())` holding the read side; the caller tests
    // disposed() first.
    template <typename R>
    QCoro::Task<R> use(std::function<QCoro::Task<R>(ChainReader &)> action);

    // Takes the write side, releases the reader, disposes the connection and
    // sets disposed. A second call changes nothing.
    QCoro::Task<void> dispose();

    struct Inner;
    template <typename R>
    static QCoro::Task<R> useWith(std::shared_ptr<Inner> inner, std::function<QCoro::Task<R>(ChainReader &)> action);
    // The reader, or TransportReleasedError.
    static ChainReader &readerOf(Inner &inner);

protected:
    explicit Transport(std::shared_ptr<Inner> inner);
    // Reads the network id; fails when the network cannot be read.
    static QCoro::Task<void> initialise(std::shared_ptr<Inner> inner);
    std::shared_ptr<Inner> inner_;
};

class GqlChainReader;

class GqlTransport final : public Transport {
public:
    // `clock` gives simulations their time.
    static QCoro::Task<std::unique_ptr<GqlTransport>>
    create(std::unique_ptr<GqlConnection> connection,
           const abi::MessageClock &clock = abi::MessageClock::shared());
    const GqlConnection &connection() const;

    QCoro::Task<LatestBlock> getLatestBlock(Address address);
    QCoro::Task<QString> getBlock(QString id);
    // Waits (30 seconds at most, on the endpoint) for the block after
    // `currentBlockId` that concerns the address; its id.
    QCoro::Task<QString> waitForNextBlock(Address address, QString currentBlockId);

private:
    using Transport::Transport;
};

class JrpcTransport final : public Transport {
public:
    // `clock` gives simulations their time.
    static QCoro::Task<std::unique_ptr<JrpcTransport>>
    create(std::unique_ptr<JrpcConnection> connection,
           const abi::MessageClock &clock = abi::MessageClock::shared());
    const JrpcConnection &connection() const;

private:
    using Transport::Transport;
};

class ProtoTransport final : public Transport {
public:
    // `clock` gives simulations their time.
    static QCoro::Task<std::unique_ptr<ProtoTransport>>
    create(std::unique_ptr<ProtoConnection> connection,
           const abi::MessageClock &clock = abi::MessageClock::shared());
    const ProtoConnection &connection() const;

private:
    using Transport::Transport;
};

// The network connection a transport serves, as the wallet services hold
// it: what pages are told about the network besides the transport's own
// answers.
struct NetworkConnectionInfo {
    Transport::Kind kind = Transport::Kind::gql;
    QString name;
    QString nativeTokenTicker;
    std::int64_t nativeTokenDecimals = 9;
    QString blockExplorerUrl;
    QString manifestUrl;
    std::vector<QString> endpoints; // GraphQL
    bool local = false;             // GraphQL
    QString endpoint;               // JSON-RPC and protobuf
};

// The network record the in-page provider gives web pages: name, the
// description (global id, capabilities as "0x" lower-case hexadecimal,
// signature id or null), the connection and the token config. Reads the
// configuration and the signature id through the transport. A GraphQL
// connection over another kind of transport fails.
QCoro::Task<Json> toNetwork(Transport &transport, NetworkConnectionInfo connection);

// --- implementation of the templates ---------------------------------------

struct Transport::Inner {
    Kind kind = Kind::jrpc;
    QString name;
    QString group;
    std::int32_t networkId = 0;
    bool disposed = false;
    AsyncReadWriteLock lock;
    std::unique_ptr<GqlConnection> gql;
    std::unique_ptr<JrpcConnection> jrpc;
    std::unique_ptr<ProtoConnection> proto;
    std::unique_ptr<ChainReader> reader;
    // Lives on the transport's thread; simulation workers post reads to it.
    std::unique_ptr<QObject> context;
    const abi::MessageClock *clock = nullptr;
};

template <typename R>
QCoro::Task<R> Transport::useWith(std::shared_ptr<Inner> inner, std::function<QCoro::Task<R>(ChainReader &)> action)
{
    auto hold = co_await inner->lock.read();
    if constexpr (std::is_void_v<R>)
        co_await action(readerOf(*inner));
    else
        co_return co_await action(readerOf(*inner));
}

template <typename R>
QCoro::Task<R> Transport::use(std::function<QCoro::Task<R>(ChainReader &)> action)
{
    return useWith<R>(inner_, std::move(action));
}

} // namespace quelt::walletcore::transport
