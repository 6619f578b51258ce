#pragma once

#include "EverWallet.h"
#include "WalletType.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelt::walletcore::abi {

// The multisig wallet contracts. The program carries the published state
// image and ABI of SafeMultisigWallet and SetcodeMultisigWallet and checks
// each code hash before first use; the other multisig kinds (the 24-hour
// variants, the bridge and Surf multisigs, Multisig2 and 2.1) raise
// NotSupported naming the kind.
//
// A wallet's address is that of the state image with the owner's public
// key set in its initial data (the ABI's public-key slot), so one key owns
// one wallet of each kind per workchain. Deploying it calls the constructor
// with its custodians; a transfer is a custodian's external call.
class MultisigWallet {
public:
    static bool isCarried(MultisigType type);
    static const char *publishedCodeHash(MultisigType type);

    // Throws NotSupported for a kind that is not carried.
    static const std::string &abi(MultisigType type);
    static const std::string &tvc(MultisigType type);
    static const CellRef &code(MultisigType type);
    // Loads and checks every carried contract (see TonWallet::verifyCarriedCode).
    static void verifyCarriedCode();

    static CellRef stateInit(MultisigType type, const PublicKeyBytes &publicKey, std::int32_t workchain);
    static StdAddress address(MultisigType type, const PublicKeyBytes &publicKey, std::int32_t workchain);

    // The constructor call, signed by `publicKey`, with the state init.
    // `custodians` are hexadecimal public keys; `requiredConfirmations`
    // must be between 1 and their count.
    static std::unique_ptr<UnsignedMessage> prepareDeploy(MultisigType type, const PublicKeyBytes &publicKey,
                                                          std::int32_t workchain,
                                                          const std::vector<std::string> &custodians,
                                                          std::uint8_t requiredConfirmations,
                                                          std::int64_t timeoutMs = kDefaultMessageTimeoutMs,
                                                          const MessageClock &clock = MessageClock::shared());

    struct Transfer {
        std::string destination; // any address form
        BigInt value;
        bool bounce = true;
        CellRef payload; // empty cell when absent
    };
    // A single custodian sends at once (sendTransaction, paying fees apart
    // and ignoring action errors); with `submit` the transfer is proposed
    // for the other custodians to confirm (submitTransaction).
    // Runs one of the wallet's getters (getParameters, getCustodians,
    // getTransactions…) locally on `account`, a full account bag of cells,
    // and answers runLocal's ExecutionOutput JSON. The getters are called
    // like any external function, through the contract's replay protection,
    // which refuses a call not stamped later than the last call it
    // accepted. That stamp is the sender's clock: a call sent in the same
    // millisecond, or by a custodian whose clock runs ahead of ours, would
    // make every getter fail with exit code 52 until our clock passes it.
    // Nothing is sent, so the local call is stamped just after that last
    // call whenever our clock is not already later.
    static std::string runGetter(MultisigType type, const std::string &account, const std::string &method,
                                 const MessageClock &clock = MessageClock::shared());
    // The stamp (milliseconds) of the last external call the wallet
    // accepted, from its persistent data: the public key (256 bits), then
    // that stamp (64 bits). None for data too short to hold it.
    static std::optional<std::int64_t> lastCallTimeMs(const CellRef &data);

    static std::unique_ptr<UnsignedMessage> prepareTransfer(MultisigType type, const PublicKeyBytes &publicKey,
                                                            std::int32_t workchain, const Transfer &transfer,
                                                            bool submit,
                                                            std::int64_t timeoutMs = kDefaultMessageTimeoutMs,
                                                            const MessageClock &clock = MessageClock::shared());
};

} // namespace quelt::walletcore::abi
