/*
 * Carries out the transfers of in-page calls by passing each one to the service that does the
 * work. Wallet operations go to the wallet repository of the fee service's hub, fee texts and
 * message building to the fee service itself, and operations on a page's contracts to the contract
 * repository. Sending exists in two forms: one call that completes with the transaction, or an
 * unawaited send whose pending transaction is then given to the matching wait method. Apart from
 * the check for a page contract, failures of these services pass through to the caller.
 */
#include "InpageTransfers.h"

#include <GenericContractRepositoryImpl.h>
#include <transfer/WalletFeeService.h>


namespace quelt::kestrom {

// The wallet repository is not a parameter: each wallet method reaches it through the fee service,
// so wallets and fees work on the same hub.
HubInpageTransfers::HubInpageTransfers(WalletFeeService &fees, GenericContractRepositoryImpl &contracts)
    : m_fees(fees), m_contracts(contracts)
{
}

// Looks only in the map of wallets the repository holds now and does not subscribe anything; an
// address not in it gives false.
bool HubInpageTransfers::hasWallet(const walletcore::Address &address) const
{
    // One reference serves both find and end, so the two iterators compared belong to the same
    // map.
    const TonWalletsMap &wallets = m_fees.hub().tonWallets.walletsMap();
    return wallets.find(address) != wallets.end();
}

// The address is taken by value, as in the other coroutines here, because a reference could dangle
// once the coroutine is suspended.
QCoro::Task<void> HubInpageTransfers::subscribeWallet(walletcore::Address address)
{
    TonWalletRepositoryImpl &wallets = m_fees.hub().tonWallets;
    co_await wallets.subscribeByAddress(std::move(address));
}

QCoro::Task<void> HubInpageTransfers::unsubscribeWallet(walletcore::Address address)
{
    TonWalletRepositoryImpl &wallets = m_fees.hub().tonWallets;
    co_await wallets.unsubscribe(std::move(address));
}

// The signed message is moved along the whole way, so the caller gives it up with this call.
QCoro::Task<walletcore::Transaction> HubInpageTransfers::send(walletcore::Address sender, walletcore::BigInt amount,
                                                              walletcore::Address destination, SignedMessage message)
{
    TonWalletRepositoryImpl &wallets = m_fees.hub().tonWallets;
    co_return co_await wallets.send(std::move(sender), std::move(amount), std::move(destination), std::move(message));
}

// Completes with the pending transaction rather than the final one. Keep it together with the
// sender, since waitSending needs both.
QCoro::Task<walletcore::PendingTransaction> HubInpageTransfers::sendUnawaited(walletcore::Address sender,
                                                                              walletcore::BigInt amount,
                                                                              walletcore::Address destination,
                                                                              SignedMessage message)
{
    TonWalletRepositoryImpl &wallets = m_fees.hub().tonWallets;
    co_return co_await wallets.sendUnawaited(std::move(sender), std::move(amount), std::move(destination),
                                             std::move(message));
}

// Expects the pending transaction that sendUnawaited returned for this same sender.
QCoro::Task<walletcore::Transaction> HubInpageTransfers::waitSending(walletcore::Address sender,
                                                                     walletcore::PendingTransaction pending)
{
    TonWalletRepositoryImpl &wallets = m_fees.hub().tonWallets;
    co_return co_await wallets.waitSending(std::move(sender), std::move(pending));
}

// Unlike the other arguments, the message is a reference to the caller's object and is not moved.
// It has to stay alive until the task has finished, and the caller still owns it afterwards.
QCoro::Task<walletcore::BigInt> HubInpageTransfers::estimateFees(walletcore::Address sender, UnsignedMessage &message)
{
    TonWalletRepositoryImpl &wallets = m_fees.hub().tonWallets;
    co_return co_await wallets.estimateFees(std::move(sender), message);
}

// An empty result is passed on as it is, so the caller has to handle an address for which no token
// is returned.
QCoro::Task<std::optional<TransferToken>> HubInpageTransfers::tokenOfTokenWallet(walletcore::Address tokenWallet)
{
    co_return co_await m_fees.tokenContractAssetByTokenWalletAddress(std::move(tokenWallet));
}

// Needs only the amount and returns at once, whereas the token variant below has to be awaited.
std::string HubInpageTransfers::nativeFeeMessage(const walletcore::BigInt &amount)
{
    return m_fees.queltFeeEverMessage(amount);
}

// Sender and public key may both be absent; they are forwarded without a check.
QCoro::Task<std::string> HubInpageTransfers::tokenFeeMessage(TransferToken token, walletcore::BigInt tokens,
                                                             walletcore::Address tokenWallet,
                                                             std::optional<walletcore::Address> sender,
                                                             std::optional<walletcore::PublicKey> publicKey)
{
    co_return co_await m_fees.queltFeeTokenMessage(std::move(token), std::move(tokens), std::move(tokenWallet),
                                                   std::move(sender), std::move(publicKey));
}

// The fee message comes first and the main message second. Both are plain strings, so exchanging
// them would compile unnoticed.
QCoro::Task<UnsignedMessage> HubInpageTransfers::createMessage(std::string feeMessage, std::string message,
                                                               std::optional<walletcore::Address> sender,
                                                               std::optional<walletcore::PublicKey> publicKey)
{
    co_return co_await m_fees.createMessage(std::move(feeMessage), std::move(message), std::move(sender),
                                            std::move(publicKey));
}

// A page contract is identified by address, origin and tab together, so the same address opened
// from another tab is a separate question.
bool HubInpageTransfers::hasPageContract(const walletcore::Address &address, const QString &origin,
                                         const QString &tabId) const
{
    // A null result and ContractNotFoundException both count as "no contract" and give false. Any
    // other exception goes on to the caller, so a different failure is not mistaken for absence.
    try {
        return m_contracts.getContractByAddress(address, origin, tabId) != nullptr;
    } catch (const ContractNotFoundException &) {
        return false;
    }
}

QCoro::Task<void> HubInpageTransfers::subscribePageContract(walletcore::Address address, QString origin, QString tabId)
{
    // The subscription settings are passed default-constructed; the page's own choice of updates
    // is not a parameter here.
    co_await m_contracts.subscribeContract(std::move(address), walletcore::ContractUpdatesSubscription{},
                                           std::move(origin), std::move(tabId));
}

// An ordinary function, not a coroutine, so plain references are enough. Pass the same address,
// origin and tab that were used to subscribe.
void HubInpageTransfers::unsubscribePageContract(const walletcore::Address &address, const QString &origin,
                                                 const QString &tabId)
{
    m_contracts.unsubscribeContract(address, origin, tabId);
}

// Origin and tab travel with the address in each contract call, because the repository looks
// contracts up by all three.
QCoro::Task<walletcore::Transaction> HubInpageTransfers::sendContract(walletcore::Address address, QString origin,
                                                                      QString tabId, SignedMessage message)
{
    co_return co_await m_contracts.sendContract(std::move(address), std::move(origin), std::move(tabId),
                                                std::move(message));
}

// The result belongs with waitContractSending, which must be given the same address, origin and
// tab.
QCoro::Task<walletcore::PendingTransaction> HubInpageTransfers::sendContractUnawaited(walletcore::Address address,
                                                                                      QString origin, QString tabId,
                                                                                      SignedMessage message)
{
    co_return co_await m_contracts.sendContractUnawaited(std::move(address), std::move(origin), std::move(tabId),
                                                         std::move(message));
}

// Completes with the transaction that the pending one turned into, or passes on the repository's
// failure.
QCoro::Task<walletcore::Transaction> HubInpageTransfers::waitContractSending(walletcore::Address address,
                                                                             QString origin, QString tabId,
                                                                             walletcore::PendingTransaction pending)
{
    co_return co_await m_contracts.waitContractSending(std::move(address), std::move(origin), std::move(tabId),
                                                       std::move(pending));
}

QCoro::Task<walletcore::Transaction> HubInpageTransfers::executeLocally(walletcore::Address address, QString origin,
                                                                        QString tabId, bool disableSignatureCheck,
                                                                        SignedMessage message)
{
    // Only the signature check is taken from the caller; the other options keep their defaults.
    TransactionExecutionOptions options;
    options.disableSignatureCheck = disableSignatureCheck;
    co_return co_await m_contracts.executeTransactionLocally(std::move(address), std::move(origin), std::move(tabId),
                                                             options, std::move(message));
}

} // namespace quelt::kestrom
