/*
 * Implements the IKestromCore interface on top of walletcore, keeping long-lived objects in maps
 * and giving callers numeric handles to them. Calls on cells, addresses and ABI data work from
 * their arguments alone, while transports, subscriptions and unsigned messages are reached through
 * a handle that stays in use until release. A transport has to be added before anything can be
 * subscribed on it. An ordinary transfer is prepared as an unsigned message, signed with a
 * signature made over its hash, and then sent through the subscription. Slow work is returned as a
 * QCoro::Task and has to be awaited.
 */
#pragma once

#include "CoreUnsignedMessage.h"
#include "IKestromCore.h"

#include <abi/Messages.h>
#include <transport/ChainReader.h>

#include <functional>

#include <memory>
#include <unordered_map>

namespace quelt::kestrom {

namespace subscriptions {
// A forward declaration is enough because this header holds the type only through std::shared_ptr,
// which accepts an incomplete type. The full definition is needed where objects are created or
// used.
struct CoreSubscription;
}
struct TokenFacts;

// The wallet core of the program, over platform/walletcore: address, cell
// and ABI utilities, external messages, and contract execution on the
// virtual machine and the transaction executor (on a worker thread).
//
// Transports are added by the wallet layer (addTransport). Native-coin
// wallets and contracts are subscribed on one (CoreSubscriptions.h follows
// them); a wallet kind whose code the program does not carry is refused
// first, with NotSupported naming it. Transfers are prepared for every
// carried kind (CoreWallets.h); fees and local runs execute the message on
// the account's current state and the network's configuration. Token
// wallets (TIP-3 and jettons) are followed the same way at the token
// wallet's address, their facts read by running the token contracts' own
// code (TokenContracts.h); token transfers are prepared as the internal
// message the owner's wallet carries, and the smallest value to attach is
// found by running the transfer's transaction tree.
//
// Lives on the UI thread; its handles are not shared between threads.
class KestromCore final : public IKestromCore {
public:
    // Only a reference to the clock is kept, so a clock passed here must outlive the core.
    explicit KestromCore(walletcore::abi::MessageClock &clock = walletcore::abi::MessageClock::shared());
    ~KestromCore() override;

    // Whether the program carries the code of the wallet kind (and can so
    // compute its address, build and sign its transfers).
    static bool carriesWalletType(const WalletType &walletType);
    // Throws NotSupported naming the kind when it is not carried.
    static void requireCarriedWalletType(const WalletType &walletType);

    // Adds up three of the four maps. With two transports, three subscriptions and one unsigned
    // message the result is 6. Entries of tokens_ are not counted, so a token wallet present in
    // both subscriptions_ and tokens_ counts once.
    std::size_t liveHandles() const
    {
        return unsignedMessages_.size() + transports_.size() + subscriptions_.size();
    }

    // Takes a network transport into the core. `reader` answers the
    // transport's reader and throws once the transport released it; the
    // handle names the transport in the calls below until it is released.
    CoreHandle addTransport(std::function<walletcore::transport::ChainReader &()> reader);

    // Because of noexcept, an exception leaving this method would end the program. An unknown
    // handle therefore cannot be reported here by throwing, as noSuchObject does for lookups.
    void release(CoreHandle handle) noexcept override;

    bool checkAddress(const std::string &address) override;
    std::string repackAddress(const std::string &address) override;
    bool checkPublicKey(const std::string &publicKey) override;
    // Needs neither a transport nor a handle. The wallet's code takes part in the address, so one
    // public key has different addresses under different wallet kinds.
    Address computeTonWalletAddress(const PublicKey &publicKey, const WalletType &walletType, int workchain) override;
    std::array<std::string, 3> getExpectedAddress(const std::string &tvc, const std::string &abi, int workchain,
                                                  const std::optional<PublicKey> &publicKey,
                                                  const std::string &initData) override;
    std::string getBocHash(const std::string &boc) override;
    std::pair<std::string, std::string> packIntoCell(const std::string &params, const std::string &tokens,
                                                     const std::optional<std::string> &abiVersion) override;
    std::string unpackFromCell(const std::string &params, const std::string &boc, bool allowPartial,
                               const std::optional<std::string> &abiVersion) override;
    std::pair<std::string, std::string> mergeTvc(const std::string &code, const std::string &data) override;
    std::pair<std::string, std::string> codeToTvc(const std::string &code) override;
    // Either half can be absent, because a state init may lack code or data. mergeTvc, the
    // opposite direction, requires both, and codeToTvc covers the case of code alone.
    std::pair<std::optional<std::string>, std::optional<std::string>> splitTvc(const std::string &tvc) override;
    std::string extractPublicKey(const std::string &account) override;
    std::optional<std::string> parseFullAccountBoc(const std::string &account) override;
    std::pair<std::string, std::string> setCodeSalt(const std::string &code, const std::string &salt) override;
    std::optional<std::string> getCodeSalt(const std::string &code) override;
    std::pair<std::optional<std::string>, std::string> unpackInitData(const std::string &abi,
                                                                      const std::string &data) override;
    std::optional<std::string> unpackContractFields(const std::string &abi, const std::string &account) override;
    // The offset is signed and counted in milliseconds, unlike the message timeouts below, which
    // are in seconds: 2.5 seconds is 2500 here.
    void updateClockOffset(std::int64_t offsetMs) override;

    // Takes the hash of the data, not the data itself. The signature id is 32 bits wide here but
    // 64 bits in runLocal and runGetter, so an id used for both must fit the narrower type;
    // 2147483648 already does not.
    bool verifySignature(const PublicKey &publicKey, const std::string &dataHash, const std::string &signature,
                         std::optional<std::int32_t> signatureId) override;
    QStringList getHints(const QString &prefix) override;
    QCoro::Task<Mnemonic::GeneratedKey> generateKey(MnemonicType type) override;
    // The phrase is taken by value, as are the parameters of the other Task methods. A coroutine
    // can outlive the caller's arguments once it suspends, and a const reference would then
    // dangle.
    QCoro::Task<Keypair> deriveFromPhrase(QString phrase, MnemonicType type) override;

    std::string encodeInternalInput(const std::string &abi, const std::string &method, const std::string &input) override;
    // An unset bounced is a different input from false, so the two should not be merged by
    // callers.
    std::string encodeInternalMessage(const std::optional<Address> &source, const Address &destination, bool bounce, std::optional<bool> bounced,
                                      const std::optional<std::string> &stateInit,
                                      const std::optional<std::string> &body, const BigInt &amount) override;
    std::optional<std::string> decodeInput(const std::string &body, const std::string &abi, const std::string &method,
                                           bool internal) override;
    std::optional<std::string> decodeOutput(const std::string &body, const std::string &abi,
                                            const std::string &method) override;
    std::optional<std::string> decodeEvent(const std::string &body, const std::string &abi,
                                           const std::string &event) override;
    std::optional<std::string> decodeTransaction(const std::string &transaction, const std::string &abi,
                                                 const std::optional<std::string> &method) override;
    std::string decodeTransactionEvents(const std::string &transaction, const std::string &abi) override;
    std::optional<std::string> parseKnownPayload(const std::string &body) override;
    // Returns a handle instead of a message because the signature is still to come. The caller
    // reads unsignedMessageHash, has it signed, passes the signature to signUnsignedMessage and
    // finally releases the handle.
    CoreHandle createExternalMessage(const Address &destination, const std::string &abi, const std::string &method,
                                     const std::optional<std::string> &stateInit, const std::string &input,
                                     const PublicKey &publicKey, std::int64_t timeoutSeconds) override;
    // Takes no public key and returns the finished message at once, so there is no handle to
    // release.
    SignedMessage createExternalMessageWithoutSignature(const Address &destination, const std::string &abi,
                                                        const std::string &method,
                                                        const std::optional<std::string> &stateInit,
                                                        const std::string &input, std::int64_t timeoutSeconds) override;
    SignedMessage createRawExternalMessage(const Address &destination, const std::optional<std::string> &stateInit,
                                           const std::optional<std::string> &body,
                                           std::int64_t timeoutSeconds) override;

    std::string unsignedMessageHash(CoreHandle message) override;
    std::uint32_t unsignedMessageExpireAt(CoreHandle message) override;
    // Callers should go on with the returned handle and read the hash again from it, since a
    // signature is valid for one exact hash only.
    CoreHandle refreshUnsignedMessage(CoreHandle message) override;
    SignedMessage signUnsignedMessage(CoreHandle message, const std::string &signature) override;
    // No key is needed, and the result has the same type that estimateFees takes.
    SignedMessage signUnsignedMessageFake(CoreHandle message) override;

    QCoro::Task<std::string> runLocal(std::string account, std::string abi, std::string method, std::string input,
                                      bool responsible, std::optional<std::int64_t> signatureId) override;
    QCoro::Task<std::string> runGetter(std::string account, std::string abi, std::string getter, std::string params,
                                       std::optional<std::int64_t> signatureId) override;
    // Configuration, account and time all come from the caller, so no subscription is needed. An
    // unset overrideBalance differs from a balance of zero.
    QCoro::Task<std::pair<std::string, std::string>> executeLocal(std::string config, std::string account,
                                                                  std::string message, std::uint32_t unixTime,
                                                                  bool disableSignatureCheck, std::int64_t globalId,
                                                                  std::optional<BigInt> overrideBalance) override;
    QCoro::Task<std::string> computeStorageFee(std::string config, std::string account, std::uint32_t unixTime,
                                               std::optional<bool> masterchain) override;

    QCoro::Task<CoreHandle> subscribeTonWallet(CoreHandle transport, PublicKey publicKey, WalletType walletType,
                                               int workchain, TonWalletCallbacks callbacks) override;
    QCoro::Task<CoreHandle> subscribeTonWalletByAddress(CoreHandle transport, Address address,
                                                        TonWalletCallbacks callbacks) override;
    QCoro::Task<std::string> tonWalletQuery(CoreHandle wallet, TonWalletQuery query) override;
    // The returned handle names an unsigned message, not a subscription. It goes through the
    // signing calls above, and the signed result is then given to send together with the wallet's
    // handle.
    QCoro::Task<CoreHandle> prepareTonWalletTransfer(CoreHandle wallet, std::string contractState, PublicKey publicKey,
                                                     std::string params, std::string expiration) override;
    QCoro::Task<std::string> estimateFees(CoreHandle wallet, SignedMessage message) override;
    QCoro::Task<std::string> getWalletCustodians(CoreHandle transport, Address address) override;

    QCoro::Task<CoreHandle> subscribeTokenWallet(TokenWalletKind kind, CoreHandle transport, Address owner,
                                                 Address rootTokenContract, TokenWalletCallbacks callbacks) override;
    QCoro::Task<std::string> tokenWalletQuery(CoreHandle wallet, TokenWalletQuery query) override;
    // Returns a string and not a handle, because a token transfer is not signed itself: the
    // owner's wallet transfer that carries it is.
    QCoro::Task<std::string> prepareTokenTransfer(CoreHandle wallet, TokenTransfer transfer) override;
    QCoro::Task<std::string> prepareJettonTransfer(CoreHandle wallet, JettonTransfer transfer) override;
    QCoro::Task<std::string> estimateMinAttachedAmount(CoreHandle wallet, std::optional<BigInt> amount,
                                                       Address destination) override;
    // Takes a transport and an address, so a token contract can be asked without subscribing to it
    // first.
    QCoro::Task<std::string> tokenContractQuery(CoreHandle transport, TokenContractQuery query,
                                                Address address) override;

    QCoro::Task<CoreHandle> subscribeContract(CoreHandle transport, Address address,
                                              ContractCallbacks callbacks) override;
    QCoro::Task<std::string> contractQuery(CoreHandle contract, ContractQuery query) override;
    QCoro::Task<std::string> executeTransactionLocally(CoreHandle contract, SignedMessage message,
                                                       std::string options) override;

    QCoro::Task<std::string> send(CoreHandle subscription, SignedMessage message) override;
    QCoro::Task<void> refresh(CoreHandle subscription) override;
    QCoro::Task<void> handleBlock(CoreHandle subscription, std::string block) override;

private:
    // The reference points at an object owned by unsignedMessages_. Growth of the map does not
    // move it, but erasing the entry destroys it, so the reference must not be kept past a
    // release.
    CoreUnsignedMessage &unsignedMessage(CoreHandle handle);
    // Takes ownership. The map stores CoreUnsignedMessage, so a bare walletcore message has to be
    // wrapped in one before it can be stored.
    CoreHandle keep(std::unique_ptr<walletcore::abi::UnsignedMessage> message);
    CoreHandle keep(std::unique_ptr<CoreUnsignedMessage> message);
    // The reader should be fetched again after each suspension and not cached, since the transport
    // may be released meanwhile; the stored function then throws, where an old reference would
    // dangle.
    walletcore::transport::ChainReader &readerOf(std::uint64_t transport) const;
    // Returning a shared_ptr lets a coroutine keep the subscription alive while it waits, even if
    // the handle is released in between. The kinds are those the calling method accepts.
    std::shared_ptr<subscriptions::CoreSubscription> subscription(CoreHandle handle,
                                                                  std::initializer_list<HandleKind> kinds) const;
    CoreHandle keepSubscription(std::shared_ptr<subscriptions::CoreSubscription> subscription);
    // Holds its own share of the subscription for the whole run, so a release during the wait does
    // not destroy it.
    QCoro::Task<std::pair<std::string, walletcore::Transaction>>
    executeOnAccount(std::shared_ptr<subscriptions::CoreSubscription> subscription, SignedMessage message,
                     bool disableSignatureCheck, std::optional<BigInt> overrideBalance);
    // Must leave by throwing, because returning from a noreturn function is undefined behaviour.
    // Lookups can end with this call without a return value after it.
    [[noreturn]] static void noSuchObject(CoreHandle handle);
    std::shared_ptr<TokenFacts> tokenFacts(CoreHandle handle) const;
    QCoro::Task<walletcore::CellRef> readActiveAccount(std::uint64_t transport, walletcore::StdAddress address);
    QCoro::Task<walletcore::CellRef> tokenTransferBody(std::shared_ptr<TokenFacts> facts, TokenTransfer transfer);

    walletcore::abi::MessageClock &clock_;
    // Starts at 1, so 0 is not given out as the first id. It is the only counter here: a transport
    // may take 1 and the next subscription 2.
    std::uint64_t nextId_ = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<CoreUnsignedMessage>> unsignedMessages_;
    std::unordered_map<std::uint64_t, std::shared_ptr<subscriptions::CoreSubscription>> subscriptions_;
    // Holds functions that answer a reader, not the readers, so the core does not own the
    // transports.
    std::unordered_map<std::uint64_t, std::function<walletcore::transport::ChainReader &()>> transports_;
    // Since liveHandles leaves this map out, an entry that stayed here after its wallet was
    // released would not show in that count.
    std::unordered_map<std::uint64_t, std::shared_ptr<TokenFacts>> tokens_;
};

} // namespace quelt::kestrom
