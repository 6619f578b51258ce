#pragma once

#include "TonConnectRecords.h"
#include "browser/Completer.h"

#include <ValueStream.h>
#include <abi/Messages.h>

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>

#include <optional>
#include <variant>

namespace quelt::kestrom {
class TonConnectStorageService;
}

namespace quelt::kestrom::tonconnect {

using walletcore::abi::SignedMessage;

// What the request checks read of the wallet layer.
class ITonConnectWallet {
public:
    struct Network {
        // The current network is of the TON kind.
        bool isTon = false;
        int networkId = 0;
    };
    virtual ~ITonConnectWallet() = default;
    // None while no network is selected.
    virtual std::optional<Network> currentNetwork() const = 0;
    // The public key of the wallet at `address` as the wallet repository
    // has it; none when there is no such wallet. A failure of the
    // repository is thrown.
    virtual QCoro::Task<std::optional<PublicKey>> walletPublicKey(Address address) = 0;
    // The network-corrected clock.
    virtual QDateTime now() const = 0;

    // What a connect reply needs of the wallet at an address.
    struct Identity {
        PublicKey publicKey;
        // The wallet-type tag ("walletV4R2", ...).
        QString walletType;
        int workchain = 0;
    };
    // None when there is no such wallet; failures are thrown.
    virtual QCoro::Task<std::optional<Identity>> walletIdentity(Address address)
    {
        Q_UNUSED(address);
        co_return std::nullopt;
    }
};

// What a screen that signs a data request would give back. Nothing in the
// program produces one yet.
struct SignDataResult {
    QString signature;
    qint64 timestamp = 0;
    bool operator==(const SignDataResult &) const = default;
};

// A transaction a dApp asks the user to sign; complete with the signed
// external message, or with none when the user declines.
struct TonConnectSendTransactionUiEvent {
    TonAppConnectionRemote connection;
    TransactionPayload payload;
    Completer<std::optional<SignedMessage>> completer;
    bool operator==(const TonConnectSendTransactionUiEvent &other) const
    {
        return connection == other.connection && payload == other.payload && completer == other.completer;
    }
};
// Data a dApp asks the user to sign; none when the user declines.
struct TonConnectSignDataUiEvent {
    TonAppConnectionRemote connection;
    SignDataPayload payload;
    Completer<std::optional<SignDataResult>> completer;
    bool operator==(const TonConnectSignDataUiEvent &other) const
    {
        return connection == other.connection && payload == other.payload && completer == other.completer;
    }
};
// A refused request the screens may show. The message is a key for the
// screens ("invalidNetworkError", "accountNotFound: <address>",
// "operationTimeout", "invalidPublicKeyError"), not a text for the user.
struct TonConnectErrorUiEvent {
    QString message;
    bool operator==(const TonConnectErrorUiEvent &) const = default;
};
using TonConnectUiEvent =
    std::variant<TonConnectSendTransactionUiEvent, TonConnectSignDataUiEvent, TonConnectErrorUiEvent>;

// Decides what to answer a connected dApp's request: checks it against the
// connection and the current network, reports problems and the requests
// that need the user as UI events, and waits for the user. Every refusal is
// an answer; only failures of the wallet repository are thrown.
//
// A request waits for its screen without a time limit, so a connection may
// have at most kMaxWaitingPerConnection requests waiting; more are refused
// at once. UI thread only.
class TonConnectService final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWaitingPerConnection = 10;

    TonConnectService(TonConnectStorageService &store, ITonConnectWallet &wallet, QObject *parent = nullptr);
    ~TonConnectService() override;

    // Holds the latest event; none before the first.
    ValueStream<std::optional<TonConnectUiEvent>> &uiEvents() { return m_events; }

    QCoro::Task<SendTransactionResponse> sendTransaction(TonAppConnectionRemote connection, TransactionPayload payload,
                                                         QString id);
    QCoro::Task<SignDataResponse> signData(TonAppConnectionRemote connection, SignDataPayload payload, QString id);
    QCoro::Task<void> disconnect(TonAppConnectionRemote connection);

    // Requests of `connection` waiting for the user.
    int waitingCount(const TonAppConnectionRemote &connection) const;

private:
    static QString keyOf(const TonAppConnectionRemote &connection);
    void publishError(const QString &message);

    TonConnectStorageService &m_store;
    ITonConnectWallet &m_wallet;
    ValueStream<std::optional<TonConnectUiEvent>> m_events{std::nullopt};
    QHash<QString, int> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::kestrom::tonconnect
