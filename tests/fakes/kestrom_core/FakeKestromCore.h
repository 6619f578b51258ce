#pragma once

// A scriptable stand-in for the wallet core: every call is logged with its
// arguments and answered from a script (answers, failures, not-supported);
// subscriptions make handles whose callbacks the test fires; released
// handles refuse later calls as the core does.
//
// Like a native library, the fake frees a subscription's object only when
// it is released: an object a wrapper forgets to release stays allocated
// and shows as a leak in a sanitizer build, besides liveHandles().

#include <IKestromCore.h>
#include <transport/OneShot.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quelt::kestrom::test {

class FakeKestromCore final : public IKestromCore {
public:
    using Json = nlohmann::ordered_json;

    struct Call {
        std::string method;
        Json args;
    };

    FakeKestromCore() = default;
    ~FakeKestromCore() override;

    // --- Script ----------------------------------------------------------
    // The next answer of `method`. Answers are used in order; the last one
    // is kept for every later call. A JSON answer is handed over as its
    // text; answerText hands over the text as it is.
    void answer(const std::string &method, const Json &value);
    void answerText(const std::string &method, std::string text);
    // The same, dropping the answers still queued for `method`.
    void answerInstead(const std::string &method, const Json &value);
    void answerTextInstead(const std::string &method, std::string text);
    // The next call of `method` fails with WalletCoreError(message),
    // whatever answers are scripted; several failures are used in order.
    void fail(const std::string &method, std::string message);
    // The next call of `method` fails with NotSupported(subject).
    void failNotSupported(const std::string &method, std::string subject);
    // Runs `action` once, at the next call of `method`, after the call is
    // logged and before it answers: what happens while the core works
    // (a callback arriving, the caller disposing).
    void whenCalled(const std::string &method, std::function<void()> action);

    // --- Log ---------------------------------------------------------------
    const std::vector<Call> &calls() const { return calls_; }
    std::vector<std::string> callNames() const;
    std::size_t count(const std::string &method) const;
    const Call *lastCall(const std::string &method) const;

    // --- Objects -----------------------------------------------------------
    // A transport as the transports of the core would make one.
    CoreHandle makeTransport();

    // --- Wallets of their own ------------------------------------------------
    // A native-coin wallet answers its address query with the address it was
    // subscribed by (or the one given for its key here) unless an answer
    // for "tonWallet.address" is scripted, so many wallets can live at once.
    // A generic contract answers with the raw form of the address it was
    // subscribed by unless "contract.address" is scripted.
    void walletKeyAddress(const PublicKey &publicKey, const Address &address);
    // A token or jetton wallet answers its owner query with the owner it
    // was subscribed for unless an answer for "tokenWallet.owner" is
    // scripted.
    // While held, wallet and token-wallet subscriptions wait (after they are
    // logged) until releaseSubscriptions(); heldSubscriptions() counts them.
    void holdSubscriptions(bool hold);
    void releaseSubscriptions();
    std::size_t heldSubscriptions() const { return held_.size(); }
    std::size_t liveHandles() const { return objects_.size(); }
    bool isLive(CoreHandle handle) const;
    std::size_t releases() const { return releases_; }

    // Fires a callback of a subscribed object as the core would, by its name
    // ("onStateChanged", …). Firing on a released object is a test error.
    void fire(CoreHandle subscription, const std::string &callback, const std::string &json);

    // --- IKestromCore ------------------------------------------------------
    void release(CoreHandle handle) noexcept override;

    bool checkAddress(const std::string &address) override;
    std::string repackAddress(const std::string &address) override;
    bool checkPublicKey(const std::string &publicKey) override;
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
    std::pair<std::optional<std::string>, std::optional<std::string>> splitTvc(const std::string &tvc) override;
    std::string extractPublicKey(const std::string &account) override;
    std::optional<std::string> parseFullAccountBoc(const std::string &account) override;
    std::pair<std::string, std::string> setCodeSalt(const std::string &code, const std::string &salt) override;
    std::optional<std::string> getCodeSalt(const std::string &code) override;
    std::pair<std::optional<std::string>, std::string> unpackInitData(const std::string &abi,
                                                                      const std::string &data) override;
    std::optional<std::string> unpackContractFields(const std::string &abi, const std::string &account) override;
    void updateClockOffset(std::int64_t offsetMs) override;

    bool verifySignature(const PublicKey &publicKey, const std::string &dataHash, const std::string &signature,
                         std::optional<std::int32_t> signatureId) override;
    QStringList getHints(const QString &prefix) override;
    QCoro::Task<Mnemonic::GeneratedKey> generateKey(MnemonicType type) override;
    QCoro::Task<Keypair> deriveFromPhrase(QString phrase, MnemonicType type) override;

    std::string encodeInternalInput(const std::string &abi, const std::string &method, const std::string &input) override;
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
    CoreHandle createExternalMessage(const Address &destination, const std::string &abi, const std::string &method,
                                     const std::optional<std::string> &stateInit, const std::string &input,
                                     const PublicKey &publicKey, std::int64_t timeoutSeconds) override;
    SignedMessage createExternalMessageWithoutSignature(const Address &destination, const std::string &abi,
                                                        const std::string &method,
                                                        const std::optional<std::string> &stateInit,
                                                        const std::string &input, std::int64_t timeoutSeconds) override;
    SignedMessage createRawExternalMessage(const Address &destination, const std::optional<std::string> &stateInit,
                                           const std::optional<std::string> &body,
                                           std::int64_t timeoutSeconds) override;

    std::string unsignedMessageHash(CoreHandle message) override;
    std::uint32_t unsignedMessageExpireAt(CoreHandle message) override;
    CoreHandle refreshUnsignedMessage(CoreHandle message) override;
    SignedMessage signUnsignedMessage(CoreHandle message, const std::string &signature) override;
    SignedMessage signUnsignedMessageFake(CoreHandle message) override;

    QCoro::Task<std::string> runLocal(std::string account, std::string abi, std::string method, std::string input,
                                      bool responsible, std::optional<std::int64_t> signatureId) override;
    QCoro::Task<std::string> runGetter(std::string account, std::string abi, std::string getter, std::string params,
                                       std::optional<std::int64_t> signatureId) override;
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
    QCoro::Task<CoreHandle> prepareTonWalletTransfer(CoreHandle wallet, std::string contractState, PublicKey publicKey,
                                                     std::string params, std::string expiration) override;
    QCoro::Task<std::string> estimateFees(CoreHandle wallet, SignedMessage message) override;
    QCoro::Task<std::string> getWalletCustodians(CoreHandle transport, Address address) override;

    QCoro::Task<CoreHandle> subscribeTokenWallet(TokenWalletKind kind, CoreHandle transport, Address owner,
                                                 Address rootTokenContract, TokenWalletCallbacks callbacks) override;
    QCoro::Task<std::string> tokenWalletQuery(CoreHandle wallet, TokenWalletQuery query) override;
    QCoro::Task<std::string> prepareTokenTransfer(CoreHandle wallet, TokenTransfer transfer) override;
    QCoro::Task<std::string> prepareJettonTransfer(CoreHandle wallet, JettonTransfer transfer) override;
    QCoro::Task<std::string> estimateMinAttachedAmount(CoreHandle wallet, std::optional<BigInt> amount,
                                                       Address destination) override;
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
    struct Object {
        HandleKind kind;
        std::optional<std::string> address;
        TonWalletCallbacks tonWallet;
        TokenWalletCallbacks tokenWallet;
        ContractCallbacks contract;
    };
    struct Step {
        enum class Kind { Answer, Fail, NotSupported } kind = Kind::Answer;
        std::string text;
    };

    // Logs the call, checks that each handle is live and of one of the
    // kinds, and answers from the script.
    std::string call(const std::string &method, Json args);
    // For calls whose answer the fake makes itself (handles): a scripted
    // failure still applies.
    void callWithoutAnswer(const std::string &method, Json args);
    std::optional<std::string> step(const std::string &method);
    void requireLive(CoreHandle handle, std::initializer_list<HandleKind> kinds) const;
    CoreHandle make(HandleKind kind);
    Object &object(CoreHandle handle);

    std::vector<Call> calls_;
    std::map<std::string, std::deque<Step>> script_;   // answers
    std::map<std::string, std::deque<Step>> failures_; // used before any answer
    std::map<std::string, std::deque<std::function<void()>>> hooks_;
    std::map<std::uint64_t, Object *> objects_;
    std::uint64_t nextId_ = 1;
    std::map<std::string, std::string> keyAddresses_;
    bool holding_ = false;
    std::vector<std::shared_ptr<walletcore::transport::OneShot<bool>>> held_;
    QCoro::Task<void> waitWhileHeld();
    std::size_t releases_ = 0;
};

} // namespace quelt::kestrom::test
