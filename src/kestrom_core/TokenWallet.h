#pragma once

// Token wallets the core keeps subscribed on one transport: a TIP-3 token
// wallet (TokenWallet) or a jetton wallet (JettonWallet), each the wallet
// contract holding one owner's balance of one token. Both read their
// set-once fields at subscription, re-read state and balance on every
// update, republish the core's balance and found-transaction callbacks on
// current-value subjects and refresh single-flight (one refresh at a time;
// another returns at once). Neither sends: a
// prepared transfer is an internal message the owner's native-coin wallet
// carries.
//
// Held by a shared pointer (subscribe makes it); the owner disposes it once.
// Callbacks and the updates they start hold only a weak or shared
// reference; after dispose() callbacks are ignored, refresh and updates do
// nothing, and the other calls fail at the released handle.

#include "IKestromCore.h"
#include "SubscribedAccount.h"
#include "Subscription.h"
#include "TokenRecords.h"

#include <ChainRecords.h>
#include <ContractRecords.h>
#include <TokenWalletTransaction.h>

#include <CurrencyRegistry.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quelt::kestrom {

using walletcore::ContractState;
using walletcore::InternalMessage;
using walletcore::TokenWalletTransaction;
using walletcore::TransactionsBatchInfo;
using walletcore::TransactionWithData;

using FoundTokenTransaction = TransactionWithData<TokenWalletTransaction>;
using FoundTokenTransactions = std::pair<std::vector<FoundTokenTransaction>, TransactionsBatchInfo>;

// The currency of a token: the symbol's ticker as code and sign, its full
// name, its decimal digits and their display pattern ("0" below one digit,
// else "0." and one "#" per digit). Registered in the process-wide registry
// under the token's root contract (CurrencyKey::ofToken), never under the
// ticker: two tokens with one ticker, or a token named like the native
// coin, keep their own digits.
Currency tokenCurrency(const Symbol &symbol);
Currency registerTokenCurrency(const Symbol &symbol);

// What both kinds share.
class SubscribedTokenWallet : public SubscribedAccount<SubscribedTokenWallet> {
public:
    virtual ~SubscribedTokenWallet();

    QCoro::Task<ContractState> getContractState();

    virtual QString refreshDescription() const = 0;

    Subject<BigInt> &onBalanceChangedStream() { return balanceChanged_; }
    Subject<FoundTokenTransactions> &onTransactionsFoundStream() { return found_; }
    Subject<Tick> &fieldUpdatesStream() { return fieldUpdates_; }

    const Address &rootTokenContract() const { return rootTokenContract_; }
    const Address &tokenAddress() const { return requireSet(tokenAddress_, "tokenAddress"); }
    const Address &owner() const { return requireSet(owner_, "owner"); }
    const ContractState &contractState() const { return requireSet(contractState_, "contractState"); }
    const BigInt &balance() const { return requireSet(balance_, "balance"); }

protected:
    SubscribedTokenWallet(IKestromCore &core, std::shared_ptr<CoreTransport> transport, Address rootTokenContract);

    static TokenWalletCallbacks bind(const std::shared_ptr<SubscribedTokenWallet> &wallet);
    // Reads what only one kind has; runs before the first update.
    virtual QCoro::Task<void> initOwnFields() = 0;
    QCoro::Task<std::string> query(TokenWalletQuery query);
    QCoro::Task<InternalMessage> readPreparedMessage(QCoro::Task<std::string> prepared);

    std::optional<Address> tokenAddress_;
    std::optional<Address> owner_;

private:
    friend class SubscribedAccount<SubscribedTokenWallet>;

    QCoro::Task<void> initFields();
    QCoro::Task<void> updateData();
    void closeStreams();

    void onBalanceChanged(const std::string &text);
    void onTransactionsFound(const std::string &json);

    Address rootTokenContract_;
    std::optional<ContractState> contractState_;
    std::optional<BigInt> balance_;

    Subject<BigInt> balanceChanged_;
    Subject<FoundTokenTransactions> found_;
    Subject<Tick> fieldUpdates_;
};

// A TIP-3 token wallet.
class TokenWallet final : public SubscribedTokenWallet {
public:
    static QCoro::Task<std::shared_ptr<TokenWallet>> subscribe(IKestromCore &core, Address owner,
                                                               Address rootTokenContract,
                                                               std::shared_ptr<CoreTransport> transport);

    // Contracts read without a subscription, each under the transport's
    // read lock.
    static QCoro::Task<RootTokenContractDetails> getTokenRootDetails(IKestromCore &core, Address rootTokenContract,
                                                                     std::shared_ptr<CoreTransport> transport);
    // The root address exactly as the core wrote it, and the root's details.
    static QCoro::Task<std::pair<Address, RootTokenContractDetails>>
    getTokenRootDetailsFromTokenWallet(IKestromCore &core, Address tokenWallet,
                                       std::shared_ptr<CoreTransport> transport);
    static QCoro::Task<std::pair<TokenWalletDetails, RootTokenContractDetails>>
    getTokenWalletDetails(IKestromCore &core, Address tokenWallet, std::shared_ptr<CoreTransport> transport);

    // An absent attached amount is passed as absent, never as zero.
    QCoro::Task<InternalMessage> prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                 Address destination);
    QCoro::Task<BigInt> estimateMinAttachedAmount(BigInt amount, Address destination);

    QString refreshDescription() const override;

    const Symbol &symbol() const { return requireSet(symbol_, "symbol"); }
    TokenWalletVersion version() const { return requireSet(version_, "version"); }
    const Currency &currency() const { return requireSet(currency_, "currency"); }

private:
    using SubscribedTokenWallet::SubscribedTokenWallet;
    QCoro::Task<void> initOwnFields() override;

    std::optional<Symbol> symbol_;
    std::optional<TokenWalletVersion> version_;
    std::optional<Currency> currency_;
};

// A jetton wallet.
class JettonWallet final : public SubscribedTokenWallet {
public:
    static QCoro::Task<std::shared_ptr<JettonWallet>> subscribe(IKestromCore &core, Address owner,
                                                                Address rootTokenContract,
                                                                std::shared_ptr<CoreTransport> transport);

    static QCoro::Task<JettonRootData> getJettonRootDetails(IKestromCore &core, Address rootTokenContract,
                                                            std::shared_ptr<CoreTransport> transport);

    // The arguments of the jetton standard's transfer; `attachedAmount` is
    // the value of the internal message that carries it (absent: the
    // core's default).
    QCoro::Task<InternalMessage> prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                 BigInt forwardAmount, Address destination,
                                                 Address responseDestination);
    QCoro::Task<BigInt> estimateMinAttachedAmount(Address destination);

    QString refreshDescription() const override;

private:
    using SubscribedTokenWallet::SubscribedTokenWallet;
    QCoro::Task<void> initOwnFields() override { co_return; }
};

} // namespace quelt::kestrom
