/*
 * Answers the transaction and data-signing requests of connected dApps and removes connections
 * from the store. Both request coroutines check the request against the current network and the
 * wallet's stored key, then count it as waiting, publish an event holding a completer and suspend
 * until that completer is answered. Refusals come back as error responses that carry the request
 * id, and some also publish an error event for the screens. The service can be destroyed during
 * either suspension, so code that resumes must not touch its members before knowing it is still
 * there.
 */
#include "TonConnectService.h"

#include "storage/TonConnectStorageService.h"

#include <QPointer>

namespace quelt::kestrom::tonconnect {

namespace {

const QString kUserDeclined = QStringLiteral("User declined the transaction");

TonConnectError badRequest(const QString &message) { return TonConnectError{TonConnectErrorCode::badRequest, message}; }

TonConnectError tooMany() { return badRequest(QStringLiteral("Too many requests waiting for the user")); }

// Counts a waiting request for as long as it lives; the service may be gone
// when the user answers.
class WaitingSlot {
public:
    WaitingSlot(QHash<QString, int> &waiting, QString key, std::shared_ptr<bool> alive)
        : m_waiting(waiting), m_key(std::move(key)), m_alive(std::move(alive))
    {
        // A key seen for the first time starts at zero, so its first slot makes the count 1.
        ++m_waiting[m_key];
    }
    ~WaitingSlot()
    {
        // The map is a member of the service, so once the flag is false the reference dangles and
        // must not be used.
        if (!*m_alive)
            return;
        // The entry goes with its last slot, so the map does not keep keys of connections with
        // nothing waiting.
        if (--m_waiting[m_key] <= 0)
            m_waiting.remove(m_key);
    }
    WaitingSlot(const WaitingSlot &) = delete;
    WaitingSlot &operator=(const WaitingSlot &) = delete;

private:
    QHash<QString, int> &m_waiting;
    QString m_key;
    std::shared_ptr<bool> m_alive;
};

} // namespace

TonConnectService::TonConnectService(TonConnectStorageService &store, ITonConnectWallet &wallet, QObject *parent)
    : QObject(parent), m_store(store), m_wallet(wallet)
{
}

// Runs before the members are destroyed. Slots in suspended requests share the flag, which
// therefore outlives the service and tells them to leave the map alone.
TonConnectService::~TonConnectService() { *m_alive = false; }

QString TonConnectService::keyOf(const TonAppConnectionRemote &connection)
{
    // Client "a" with session "b" gives "a/b". The wallet address is left out, so connections
    // differing only in it share one limit.
    return connection.clientId + QLatin1Char('/') + connection.sessionCrypto.sessionId();
}

int TonConnectService::waitingCount(const TonAppConnectionRemote &connection) const
{
    // An absent key reads as 0 without being inserted.
    return m_waiting.value(keyOf(connection));
}

void TonConnectService::publishError(const QString &message) { m_events.add(TonConnectErrorUiEvent{message}); }

// The parameters are taken by value so that they live in the coroutine frame across both
// suspensions.
QCoro::Task<SendTransactionResponse> TonConnectService::sendTransaction(TonAppConnectionRemote connection,
                                                                        TransactionPayload payload, QString id)
{
    // A request without a sender is accepted; one that names a sender must name the connected
    // wallet.
    if (payload.from && !(*payload.from == connection.walletAddress))
        co_return SendTransactionResponseError{id, badRequest(QStringLiteral("Wrong \"from\" parameter"))};
    const auto network = m_wallet.currentNetwork();
    // Unlike the sender, the network is required here: a payload without one is refused.
    if (!network || !network->isTon || !payload.network || tonNetworkToInt(*payload.network) != network->networkId) {
        publishError(QStringLiteral("invalidNetworkError"));
        co_return SendTransactionResponseError{id, badRequest(QStringLiteral("Wrong network"))};
    }
    QPointer<TonConnectService> self(this);
    const auto publicKey = co_await m_wallet.walletPublicKey(connection.walletAddress);
    // Publishing an error would need the service, so only the answer is returned.
    if (!self)
        co_return SendTransactionResponseError{id, TonConnectError{TonConnectErrorCode::unknownError, {}}};
    if (!publicKey) {
        publishError(QStringLiteral("accountNotFound: ") + connection.walletAddress.address());
        co_return SendTransactionResponseError{id, badRequest(QStringLiteral("Wallet not found"))};
    }
    // Checked after the key lookup, so time spent there counts. The limit second itself still
    // passes: with 1000, a clock at 1000 is accepted and 1001 is refused.
    if (payload.validUntil && *payload.validUntil < m_wallet.now().toSecsSinceEpoch()) {
        publishError(QStringLiteral("operationTimeout"));
        co_return SendTransactionResponseError{id, badRequest(QStringLiteral("Request timed out"))};
    }
    // With ten already waiting the eleventh is refused. Nothing suspends between this check and
    // the slot below, so on the one thread no other request can slip in between.
    if (waitingCount(connection) >= kMaxWaitingPerConnection)
        co_return SendTransactionResponseError{id, tooMany()};

    // Taken before the event is published, so listeners already see this request counted, and held
    // until the coroutine ends.
    WaitingSlot slot(m_waiting, keyOf(connection), m_alive);
    Completer<std::optional<SignedMessage>> completer;
    m_events.add(TonConnectSendTransactionUiEvent{connection, payload, completer});
    // From here on only locals and parameters are used, because the service may be gone when the
    // answer arrives.
    const std::optional<SignedMessage> signedMessage = co_await completer.future();
    if (!signedMessage)
        co_return SendTransactionResponseError{id, TonConnectError{TonConnectErrorCode::userDeclined, kUserDeclined}};
    co_return SendTransactionResponseSuccess{id, QString::fromStdString(signedMessage->boc)};
}

QCoro::Task<SignDataResponse> TonConnectService::signData(TonAppConnectionRemote connection, SignDataPayload payload,
                                                          QString id)
{
    const auto network = m_wallet.currentNetwork();
    if (!network || !network->isTon) {
        publishError(QStringLiteral("invalidNetworkError"));
        co_return SignDataResponseError{id, badRequest(QStringLiteral("Wrong network"))};
    }
    QPointer<TonConnectService> self(this);
    const auto publicKey = co_await m_wallet.walletPublicKey(connection.walletAddress);
    if (!self)
        co_return SignDataResponseError{id, TonConnectError{TonConnectErrorCode::unknownError, {}}};
    if (!publicKey) {
        publishError(QStringLiteral("accountNotFound: ") + connection.walletAddress.address());
        co_return SignDataResponseError{id, badRequest(QStringLiteral("Wallet not found"))};
    }
    // The key is optional, but one that is given must match the wallet's own.
    if (payload.publicKey && !(*payload.publicKey == *publicKey)) {
        publishError(QStringLiteral("invalidPublicKeyError"));
        co_return SignDataResponseError{id, badRequest(QStringLiteral("Invalid public key"))};
    }
    if (waitingCount(connection) >= kMaxWaitingPerConnection)
        co_return SignDataResponseError{id, tooMany()};

    WaitingSlot slot(m_waiting, keyOf(connection), m_alive);
    Completer<std::optional<SignDataResult>> completer;
    m_events.add(TonConnectSignDataUiEvent{connection, payload, completer});
    const std::optional<SignDataResult> result = co_await completer.future();
    if (!result)
        co_return SignDataResponseError{id, TonConnectError{TonConnectErrorCode::userDeclined, kUserDeclined}};
    // The wallet has no success answer for signed data: it says so rather
    // than leave the dApp waiting.
    co_return SignDataResponseError{
        id, TonConnectError{TonConnectErrorCode::methodNotSupported, QStringLiteral("Method not supported")}};
}

QCoro::Task<void> TonConnectService::disconnect(TonAppConnectionRemote connection)
{
    co_await m_store.removeConnection(TonAppConnection(std::move(connection)));
}

} // namespace quelt::kestrom::tonconnect
