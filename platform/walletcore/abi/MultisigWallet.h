#pragma once

#include "EverWallet.h"
#include "WalletType.h"

#include <array>
#include <memory>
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
    static std::unique_ptr<UnsignedMessage> prepareTransfer(MultisigType type, const PublicKeyBytes &publicKey,
                                                            std::int32_t workchain, const Transfer &transfer,
                                                            bool submit,
                                                            std::int64_t timeoutMs = kDefaultMessageTimeoutMs,
                                                            const MessageClock &clock = MessageClock::shared());
};

} // namespace quelt::walletcore::abi
