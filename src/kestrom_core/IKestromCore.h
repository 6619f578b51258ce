#pragma once

// The one door to the wallet core. Everything above it (wallet wrappers,
// repositories, wallet services, screens and the browser's provider) calls
// the core through this interface; tests put a FakeKestromCore in its place.
//
// Rules of every call:
// - Records cross as JSON text (walletcore's JsonRecord/JsonUnion read and
//   write them): unions as {"type": tag, "data": payload}, amounts as
//   decimal text, instants as whole seconds, addresses in raw form. Typed
//   values (Address, PublicKey, WalletType) are passed as themselves.
// - Address, cell, state-image and key utilities answer at once; everything
//   else is a coroutine that completes later without blocking the UI
//   thread (contract execution runs on a worker).
// - A failing call throws walletcore::WalletCoreError carrying the core's
//   message. What the core does not do at all (a wallet kind whose code the
//   program does not carry) throws its subclass walletcore::NotSupported,
//   so callers tell it apart by type. A call with a released handle throws
//   CoreReleasedError.
// - Each object the core makes is named by a CoreHandle; exactly one
//   wrapper owns it (OwnedCoreHandle) and releases it. The core calls a
//   subscribed object's callbacks on the thread that subscribed it, one
//   JSON text per call (a pair as a two-element array), and never after the
//   object was released.

#include "CoreHandle.h"

#include <Address.h>
#include <BigInt.h>
#include <WalletType.h>
#include <abi/Messages.h>
#include <keystore/Mnemonic.h>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quelt::kestrom {

using walletcore::Address;
using walletcore::BigInt;
using walletcore::PublicKey;
using walletcore::WalletType;
using walletcore::abi::SignedMessage;
using walletcore::keystore::Keypair;
using walletcore::keystore::Mnemonic;
using walletcore::keystore::MnemonicType;

using CoreCallback = std::function<void(const std::string &json)>;

struct TonWalletCallbacks {
    CoreCallback onCustodiansChanged;
    CoreCallback onDetailsChanged;
    CoreCallback onMessageExpired;
    CoreCallback onMessageSent; // [pending transaction, transaction or null]
    CoreCallback onStateChanged;
    CoreCallback onTransactionsFound; // [transactions with data, batch info]
    CoreCallback onUnconfirmedTransactionsChanged;
};

struct TokenWalletCallbacks {
    CoreCallback onBalanceChanged; // decimal text, not JSON
    CoreCallback onTransactionsFound; // [transactions with data, batch info]
};

struct ContractCallbacks {
    CoreCallback onMessageExpired;
    CoreCallback onMessageSent;
    CoreCallback onStateChanged;
    CoreCallback onTransactionsFound;
};

// What a subscribed native-coin wallet reports about itself; each answer is
// JSON text.
enum class TonWalletQuery {
    contractState,           // ContractState
    pendingTransactions,     // [PendingTransaction]
    unconfirmedTransactions, // [MultisigPendingTransaction]
    pollingMethod,           // 0 manual, 1 reliable
    custodians,              // [public key] or null
    details,                 // TonWalletDetails
    address,                 // address text
    publicKey,               // public key text
    workchain,               // number
    walletType,              // WalletType
};

// The same for a subscribed TIP-3 or jetton wallet.
enum class TokenWalletQuery {
    contractState, // ContractState
    balance,       // decimal text
    address,       // the token wallet's address text
    owner,         // the owner's address text
    symbol,        // Symbol (TIP-3 only)
    version,       // "OldTip3v4" or "Tip3" (TIP-3 only)
};

// The same for a subscribed generic contract.
enum class ContractQuery {
    contractState,       // ContractState
    pendingTransactions, // [PendingTransaction]
    pollingMethod,       // 0 manual, 1 reliable
    address,             // address text
};

// Token contracts read without a subscription; each answer is JSON text.
enum class TokenContractQuery {
    tip3RootDetails,                // RootTokenContractDetails of a root contract
    tip3RootDetailsFromTokenWallet, // [root address, RootTokenContractDetails] of a token wallet
    tip3WalletDetails,              // [TokenWalletDetails, RootTokenContractDetails] of a token wallet
    jettonRootDetails,              // JettonRootData of a root contract
    jettonWalletDetails,            // JettonWalletData of a jetton wallet
};

enum class TokenWalletKind { tip3, jetton };

struct TokenTransfer {
    Address destination;
    BigInt amount;
    bool notifyReceiver = false;
    std::optional<BigInt> attachedAmount;
    std::optional<std::string> payload;
    std::optional<Address> remainingGasTo;
};

struct JettonTransfer {
    BigInt amount;
    Address destination;
    Address responseDestination;
    std::optional<std::string> customPayload;
    BigInt forwardAmount;
    std::optional<std::string> forwardPayload;
    std::optional<BigInt> attachedAmount;
};

class IKestromCore {
public:
    virtual ~IKestromCore() = default;

    // --- Objects -------------------------------------------------------
    // Gives one object back to the core. Releasing a handle twice, or one
    // the core never made, does nothing.
    virtual void release(CoreHandle handle) noexcept = 0;

    // --- Address, key and cell utilities (answer at once) ---------------
    virtual bool checkAddress(const std::string &address) = 0;
    virtual std::string repackAddress(const std::string &address) = 0;
    virtual bool checkPublicKey(const std::string &publicKey) = 0;
    virtual Address computeTonWalletAddress(const PublicKey &publicKey, const WalletType &walletType, int workchain) = 0;
    // (address, state init, state init hash)
    virtual std::array<std::string, 3> getExpectedAddress(const std::string &tvc, const std::string &abi, int workchain,
                                                          const std::optional<PublicKey> &publicKey,
                                                          const std::string &initData) = 0;
    virtual std::string getBocHash(const std::string &boc) = 0;
    // (bag of cells, hash)
    virtual std::pair<std::string, std::string> packIntoCell(const std::string &params, const std::string &tokens,
                                                             const std::optional<std::string> &abiVersion) = 0;
    virtual std::string unpackFromCell(const std::string &params, const std::string &boc, bool allowPartial,
                                       const std::optional<std::string> &abiVersion) = 0;
    // (state init, its hash) from code and data, or from code alone.
    virtual std::pair<std::string, std::string> mergeTvc(const std::string &code, const std::string &data) = 0;
    virtual std::pair<std::string, std::string> codeToTvc(const std::string &code) = 0;
    // (data, code) of a state init, each absent when it has none.
    virtual std::pair<std::optional<std::string>, std::optional<std::string>> splitTvc(const std::string &tvc) = 0;
    virtual std::string extractPublicKey(const std::string &account) = 0;
    // FullContractState JSON of a full account bag of cells; none for an
    // account that does not exist.
    virtual std::optional<std::string> parseFullAccountBoc(const std::string &account) = 0;
    virtual std::pair<std::string, std::string> setCodeSalt(const std::string &code, const std::string &salt) = 0;
    virtual std::optional<std::string> getCodeSalt(const std::string &code) = 0;
    // (public key or none, data map)
    virtual std::pair<std::optional<std::string>, std::string> unpackInitData(const std::string &abi,
                                                                              const std::string &data) = 0;
    virtual std::optional<std::string> unpackContractFields(const std::string &abi, const std::string &account) = 0;
    // The clock offset the core adds to message times, in milliseconds.
    virtual void updateClockOffset(std::int64_t offsetMs) = 0;

    // --- Keys and phrases ------------------------------------------------
    // Whether `signature` (base64 or hex) of `dataHash` verifies with the key
    // under the network's signature id; malformed input is not valid.
    virtual bool verifySignature(const PublicKey &publicKey, const std::string &dataHash, const std::string &signature,
                                 std::optional<std::int32_t> signatureId) = 0;
    // Words of the phrase lists that begin with `prefix`.
    virtual QStringList getHints(const QString &prefix) = 0;
    // A new phrase and its key pair; phrase hashing runs on a worker.
    virtual QCoro::Task<Mnemonic::GeneratedKey> generateKey(MnemonicType type) = 0;
    virtual QCoro::Task<Keypair> deriveFromPhrase(QString phrase, MnemonicType type) = 0;

    // --- ABI encoding, decoding and messages (answer at once) -----------
    virtual std::string encodeInternalInput(const std::string &abi, const std::string &method,
                                            const std::string &input) = 0;
    virtual std::string encodeInternalMessage(const std::optional<Address> &source, const Address &destination,
                                              bool bounce, std::optional<bool> bounced, const std::optional<std::string> &stateInit,
                                              const std::optional<std::string> &body, const BigInt &amount) = 0;
    virtual std::optional<std::string> decodeInput(const std::string &body, const std::string &abi,
                                                   const std::string &method, bool internal) = 0;
    virtual std::optional<std::string> decodeOutput(const std::string &body, const std::string &abi,
                                                    const std::string &method) = 0;
    virtual std::optional<std::string> decodeEvent(const std::string &body, const std::string &abi,
                                                   const std::string &event) = 0;
    virtual std::optional<std::string> decodeTransaction(const std::string &transaction, const std::string &abi,
                                                         const std::optional<std::string> &method) = 0;
    virtual std::string decodeTransactionEvents(const std::string &transaction, const std::string &abi) = 0;
    // KnownPayload JSON, none when the body is nothing the core knows.
    virtual std::optional<std::string> parseKnownPayload(const std::string &body) = 0;
    // An external call waiting for its signature: an unsignedMessage handle.
    virtual CoreHandle createExternalMessage(const Address &destination, const std::string &abi,
                                             const std::string &method, const std::optional<std::string> &stateInit,
                                             const std::string &input, const PublicKey &publicKey,
                                             std::int64_t timeoutSeconds) = 0;
    virtual SignedMessage createExternalMessageWithoutSignature(const Address &destination, const std::string &abi,
                                                                const std::string &method,
                                                                const std::optional<std::string> &stateInit,
                                                                const std::string &input,
                                                                std::int64_t timeoutSeconds) = 0;
    virtual SignedMessage createRawExternalMessage(const Address &destination,
                                                   const std::optional<std::string> &stateInit,
                                                   const std::optional<std::string> &body,
                                                   std::int64_t timeoutSeconds) = 0;

    // --- Unsigned messages ----------------------------------------------
    virtual std::string unsignedMessageHash(CoreHandle message) = 0;
    virtual std::uint32_t unsignedMessageExpireAt(CoreHandle message) = 0;
    // A copy with a fresh expiry; the caller releases the old one.
    virtual CoreHandle refreshUnsignedMessage(CoreHandle message) = 0;
    // `signature` is the base64 signature of the message's hash.
    virtual SignedMessage signUnsignedMessage(CoreHandle message, const std::string &signature) = 0;
    // Signed with the core's placeholder signature, for fee estimates.
    virtual SignedMessage signUnsignedMessageFake(CoreHandle message) = 0;

    // --- Contract execution (on a worker) -------------------------------
    // Runs a function of the contract in `account` (a full account bag of
    // cells); ExecutionOutput JSON {"output", "code"}.
    virtual QCoro::Task<std::string> runLocal(std::string account, std::string abi, std::string method,
                                              std::string input, bool responsible,
                                              std::optional<std::int64_t> signatureId) = 0;
    // Runs a TON-style get method; ExecutionOutput JSON.
    virtual QCoro::Task<std::string> runGetter(std::string account, std::string abi, std::string getter,
                                               std::string params, std::optional<std::int64_t> signatureId) = 0;
    // One ordinary transaction of `account` on `message`: (the account's new
    // bag of cells, Transaction JSON). Throws abi::ExecuteLocalException
    // when the account refuses the message.
    virtual QCoro::Task<std::pair<std::string, std::string>>
    executeLocal(std::string config, std::string account, std::string message, std::uint32_t unixTime,
                 bool disableSignatureCheck, std::int64_t globalId, std::optional<BigInt> overrideBalance) = 0;
    // StorageFeeInfo JSON.
    virtual QCoro::Task<std::string> computeStorageFee(std::string config, std::string account, std::uint32_t unixTime,
                                                       std::optional<bool> masterchain) = 0;

    // --- Native-coin wallets --------------------------------------------
    virtual QCoro::Task<CoreHandle> subscribeTonWallet(CoreHandle transport, PublicKey publicKey, WalletType walletType,
                                                       int workchain, TonWalletCallbacks callbacks) = 0;
    virtual QCoro::Task<CoreHandle> subscribeTonWalletByAddress(CoreHandle transport, Address address,
                                                                TonWalletCallbacks callbacks) = 0;
    virtual QCoro::Task<std::string> tonWalletQuery(CoreHandle wallet, TonWalletQuery query) = 0;
    // An unsignedMessage handle. `contractState` is RawContractState JSON,
    // `params` a JSON array of transfer params, `expiration` Expiration JSON.
    virtual QCoro::Task<CoreHandle> prepareTonWalletTransfer(CoreHandle wallet, std::string contractState,
                                                             PublicKey publicKey, std::string params,
                                                             std::string expiration) = 0;
    // The fee in the network's minor units, decimal text.
    virtual QCoro::Task<std::string> estimateFees(CoreHandle wallet, SignedMessage message) = 0;
    // [public key] of any wallet address.
    virtual QCoro::Task<std::string> getWalletCustodians(CoreHandle transport, Address address) = 0;

    // --- Token and jetton wallets ---------------------------------------
    virtual QCoro::Task<CoreHandle> subscribeTokenWallet(TokenWalletKind kind, CoreHandle transport, Address owner,
                                                         Address rootTokenContract, TokenWalletCallbacks callbacks) = 0;
    virtual QCoro::Task<std::string> tokenWalletQuery(CoreHandle wallet, TokenWalletQuery query) = 0;
    // InternalMessage JSON.
    virtual QCoro::Task<std::string> prepareTokenTransfer(CoreHandle wallet, TokenTransfer transfer) = 0;
    virtual QCoro::Task<std::string> prepareJettonTransfer(CoreHandle wallet, JettonTransfer transfer) = 0;
    // Decimal text; `amount` is left out for jettons.
    virtual QCoro::Task<std::string> estimateMinAttachedAmount(CoreHandle wallet, std::optional<BigInt> amount,
                                                               Address destination) = 0;
    virtual QCoro::Task<std::string> tokenContractQuery(CoreHandle transport, TokenContractQuery query,
                                                        Address address) = 0;

    // --- Generic contracts ----------------------------------------------
    virtual QCoro::Task<CoreHandle> subscribeContract(CoreHandle transport, Address address,
                                                      ContractCallbacks callbacks) = 0;
    virtual QCoro::Task<std::string> contractQuery(CoreHandle contract, ContractQuery query) = 0;
    // Transaction JSON; `options` is the local-execution options JSON.
    virtual QCoro::Task<std::string> executeTransactionLocally(CoreHandle contract, SignedMessage message,
                                                               std::string options) = 0;

    // --- Any subscribed object ------------------------------------------
    // PendingTransaction JSON (native-coin wallets and contracts).
    virtual QCoro::Task<std::string> send(CoreHandle subscription, SignedMessage message) = 0;
    virtual QCoro::Task<void> refresh(CoreHandle subscription) = 0;
    // `block` is one block as a GraphQL transport returned it.
    virtual QCoro::Task<void> handleBlock(CoreHandle subscription, std::string block) = 0;
};

} // namespace quelt::kestrom
