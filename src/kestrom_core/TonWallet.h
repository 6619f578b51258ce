#pragma once

// A native-coin wallet the core keeps subscribed on one transport: its
// latest state, polling hint, custodians and capabilities, the core's
// events as five streams, and the transfer road (prepare, estimate, send).
//
// Held by a shared pointer (subscribe makes it); the owner disposes it once.
// Callbacks from the core and the updates they start hold only a weak or
// shared reference, so a late callback after dispose() changes nothing.

#include "IKestromCore.h"
#include "SubscribedAccount.h"
#include "Subscription.h"
#include "UnsignedMessage.h"

#include <ChainRecords.h>
#include <ContractRecords.h>
#include <PayloadRecords.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quelt::kestrom {

using walletcore::ContractState;
using walletcore::PendingTransaction;
using walletcore::Transaction;
using walletcore::TransactionAdditionalInfo;
using walletcore::TransactionsBatchInfo;
using walletcore::TransactionWithData;

struct TonWalletDetails : walletcore::JsonRecord<TonWalletDetails> {
    static constexpr const char *kName = "TonWalletDetails";
    bool requiresSeparateDeploy = false;
    BigInt minAmount;
    bool supportsPayload = false;
    bool supportsMultipleOwners = false;
    std::int64_t expirationTime = 0;
    std::optional<std::int64_t> requiredConfirmations;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = TonWalletDetails;
        return std::make_tuple(field("requiresSeparateDeploy", "requires_separate_deploy", &R::requiresSeparateDeploy),
                               field("minAmount", "min_amount", &R::minAmount),
                               field("supportsPayload", "supports_payload", &R::supportsPayload),
                               field("supportsMultipleOwners", "supports_multiple_owners", &R::supportsMultipleOwners),
                               field("expirationTime", "expiration_time", &R::expirationTime),
                               field("requiredConfirmations", "required_confirmations", &R::requiredConfirmations,
                                     Absent::WriteNull));
    }
    bool operator==(const TonWalletDetails &) const = default;
};

// One unconfirmed transaction of a multisig wallet.
struct MultisigPendingTransaction : walletcore::JsonRecord<MultisigPendingTransaction> {
    static constexpr const char *kName = "MultisigPendingTransaction";
    QString id;
    std::vector<PublicKey> confirmations;
    std::int64_t signsRequired = 0;
    std::int64_t signsReceived = 0;
    PublicKey creator;
    std::int64_t index = 0;
    Address dest;
    BigInt value;
    std::int64_t sendFlags = 0;
    QString payload;
    bool bounce = false;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = MultisigPendingTransaction;
        return std::make_tuple(field("id", "id", &R::id), field("confirmations", "confirmations", &R::confirmations),
                               field("signsRequired", "signs_required", &R::signsRequired),
                               field("signsReceived", "signs_received", &R::signsReceived),
                               field("creator", "creator", &R::creator), field("index", "index", &R::index),
                               field("dest", "dest", &R::dest), field("value", "value", &R::value),
                               field("sendFlags", "send_flags", &R::sendFlags),
                               field("payload", "payload", &R::payload), field("bounce", "bounce", &R::bounce));
    }
    bool operator==(const MultisigPendingTransaction &) const = default;
};

// One transfer inside a wallet message; written only.
struct TonWalletTransferParams : walletcore::JsonRecord<TonWalletTransferParams> {
    static constexpr const char *kName = "TonWalletTransferParams";
    Address destination;
    BigInt amount;
    bool bounce = false;
    std::optional<QString> body;
    std::optional<QString> stateInit;
    static auto fields()
    {
        using namespace walletcore::json;
        using R = TonWalletTransferParams;
        return std::make_tuple(field("destination", "destination", &R::destination),
                               field("amount", "amount", &R::amount), field("bounce", "bounce", &R::bounce),
                               field("body", "body", &R::body, Absent::WriteNull),
                               field("stateInit", "stateInit", &R::stateInit, Absent::WriteNull));
    }
    bool operator==(const TonWalletTransferParams &) const = default;
};

using SentEvent = std::pair<PendingTransaction, std::optional<Transaction>>;
using FoundTonTransactions =
    std::pair<std::vector<TransactionWithData<TransactionAdditionalInfo>>, TransactionsBatchInfo>;

// The expiry every prepared transfer carries: a 60-second timeout.
walletcore::Json transferExpirationJson();

class TonWallet : public SubscribedAccount<TonWallet> {
public:
    ~TonWallet();

    static QCoro::Task<std::shared_ptr<TonWallet>> subscribe(IKestromCore &core, PublicKey publicKey,
                                                             std::shared_ptr<CoreTransport> transport,
                                                             WalletType walletType, int workchain);
    static QCoro::Task<std::shared_ptr<TonWallet>> subscribeByAddress(IKestromCore &core, Address address,
                                                                      std::shared_ptr<CoreTransport> transport);
    // Custodians of any wallet address, read under the transport's read lock.
    static QCoro::Task<std::vector<PublicKey>> getWalletCustodians(IKestromCore &core, Address address,
                                                                   std::shared_ptr<CoreTransport> transport);

    // --- Reading (each asks the core once) -----------------------------
    QCoro::Task<ContractState> getContractState();
    QCoro::Task<std::vector<PendingTransaction>> getPendingTransactions();
    QCoro::Task<std::vector<MultisigPendingTransaction>> getUnconfirmedTransactions();
    QCoro::Task<PollingMethod> getPollingMethod();
    QCoro::Task<std::optional<std::vector<PublicKey>>> getCustodians();

    // --- Transfers (each holds the transport's read side) ----------------
    // `contractState` is the raw state as the transport returned it.
    QCoro::Task<UnsignedMessage> prepareTransfer(walletcore::Json contractState,
                                                 std::vector<TonWalletTransferParams> params, PublicKey publicKey);
    QCoro::Task<BigInt> estimateFees(SignedMessage signedMessage);
    using SubscribedAccount::send;

    // --- Polling ---------------------------------------------------------
    QString refreshDescription() const;
    using SubscribedAccount::handleBlock;

    // --- Streams and fields ---------------------------------------------
    Subject<SentEvent> &onMessageSentStream() { return sent_; }
    Subject<PendingTransaction> &onMessageExpiredStream() { return expired_; }
    Subject<ContractState> &onStateChangedStream() { return stateChanged_; }
    Subject<FoundTonTransactions> &onTransactionsFoundStream() { return found_; }
    Subject<Tick> &fieldUpdatesStream() { return fieldUpdates_; }

    const ContractState &contractState() const { return requireSet(contractState_, "contractState"); }
    PollingMethod pollingMethod() const { return requireSet(pollingMethod_, "pollingMethod"); }
    const std::optional<std::vector<PublicKey>> &custodians() const
    {
        return requireSet(custodians_, "custodians");
    }
    const TonWalletDetails &details() const { return requireSet(details_, "details"); }
    const Address &address() const { return requireSet(address_, "address"); }
    const PublicKey &publicKey() const { return requireSet(publicKey_, "publicKey"); }
    const WalletType &walletType() const { return requireSet(walletType_, "walletType"); }
    int workchain() const { return requireSet(workchain_, "workchain"); }

private:
    friend class SubscribedAccount<TonWallet>;

    TonWallet(IKestromCore &core, std::shared_ptr<CoreTransport> transport);

    static TonWalletCallbacks bind(const std::shared_ptr<TonWallet> &wallet);
    QCoro::Task<void> initFields();
    QCoro::Task<void> updateData();
    void closeStreams();
    QCoro::Task<std::string> query(TonWalletQuery query);

    void onStateChanged(const std::string &json);
    void onMessageSent(const std::string &json);
    void onMessageExpired(const std::string &json);
    void onDetailsChanged(const std::string &json);
    void onTransactionsFound(const std::string &json);
    void onUnconfirmedTransactionsChanged(const std::string &json);
    void onCustodiansChanged(const std::string &json);

    std::optional<WalletType> walletType_;
    std::optional<int> workchain_;
    std::optional<PublicKey> publicKey_;
    std::optional<Address> address_;
    std::optional<ContractState> contractState_;
    std::optional<PollingMethod> pollingMethod_;
    std::optional<std::optional<std::vector<PublicKey>>> custodians_;
    std::optional<TonWalletDetails> details_;

    Subject<SentEvent> sent_;
    Subject<PendingTransaction> expired_;
    Subject<ContractState> stateChanged_;
    Subject<FoundTonTransactions> found_;
    Subject<Tick> fieldUpdates_;
};

// Readers of the core's JSON answers shared with the contract wrapper.
std::vector<PendingTransaction> readPendingTransactions(const std::string &json);
SentEvent readSentEvent(const std::string &json);
std::vector<PublicKey> readPublicKeys(const walletcore::Json &json, const char *record);

} // namespace quelt::kestrom
