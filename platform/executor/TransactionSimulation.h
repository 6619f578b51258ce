#pragma once

#include "SimulationRecords.h"
#include "TreeSimulation.h"

#include <ChainRecords.h>
#include <Messages.h>

#include <array>
#include <span>
#include <vector>

namespace quelt::executor {

// The compute exit codes and action result codes a wallet's own check of a
// transfer tolerates anywhere in its tree: success, and the codes contracts
// commonly end with when they decline a message on purpose.
inline constexpr std::array<int, 4> kWalletIgnoredComputeCodes{0, 1, 60, 100};
inline constexpr std::array<int, 2> kWalletIgnoredActionCodes{0, 1};

// What the wallet layer asks of local execution, answered on a network's
// configuration and on account states read through `IAccountStates`: the
// fee of a signed message, its transaction run without sending it, the
// errors of the transaction tree it starts, and the smallest value a token
// transfer must carry. The wallet, token-wallet and contract classes of the
// wallet layer forward to it.
//
// Everything runs on the calling thread and may read several accounts and
// run many transactions: call it off the user-interface thread. `states`
// must outlive the object; each call reads the accounts it needs afresh
// and changes nothing outside the call. Failures throw ExecutionError with
// a message the caller may show, except where a method says otherwise;
// failures of `states` reach the caller unchanged.
class TransactionSimulation {
public:
    TransactionSimulation(IAccountStates &states, NetworkConfig config,
                          const walletcore::abi::MessageClock &clock = walletcore::abi::MessageClock::shared(),
                          TreeLimits limits = {});

    const NetworkConfig &config() const { return config_; }

    // The total fees of the message's transaction on its destination's
    // current state: import, storage, gas, action and bounce fees, in the
    // network's minor units. Signature checks are skipped, so a message
    // signed with a placeholder costs what the signed one will. Throws when
    // the account refuses the message (not accepted, cannot pay the import).
    walletcore::BigInt estimateFees(const walletcore::abi::SignedMessage &message);

    // The message's transaction on its destination's current state, with
    // the options' signature check and balance; nothing is sent.
    walletcore::Transaction executeTransactionLocally(const TransactionExecutionOptions &options,
                                                      const walletcore::abi::SignedMessage &message);

    // Runs the message's transaction, then every internal message it sends
    // against its destination's state, breadth first (bounded as the limits
    // say), and answers one item per failing transaction: a compute exit code
    // or an action result code outside the ignored lists, or a destination
    // left frozen or deleted. Signature checks are skipped. Throws when the
    // first message is refused.
    std::vector<TxTreeSimulationErrorItem> simulateTransactionTree(const walletcore::abi::SignedMessage &message,
                                                                   std::span<const int> ignoredComputePhaseCodes,
                                                                   std::span<const int> ignoredActionPhaseCodes);

    // A wallet's check of its own transfer before it is signed: the tree of
    // the message signed with a placeholder, under the wallet's ignored code
    // lists, with repeated items answered once (first occurrence, in order).
    // Never throws: a simulation that cannot run is logged and answers an
    // empty list, as a transfer that nothing is known against.
    std::vector<TxTreeSimulationErrorItem> simulateWalletTransfer(const walletcore::abi::UnsignedMessage &message);

    // The smallest value an internal message from `sender` to `receiver`
    // with `body` must carry for its whole tree to complete without an error
    // outside the wallet's ignored code lists, found by bisection between 0
    // and `maxAmount`. A TIP-3 transfer is the owner's message to its token
    // wallet with the wallet's transfer call as the body; a jetton transfer
    // likewise with the jetton transfer body. Throws when even `maxAmount`
    // does not let the tree complete.
    walletcore::BigInt estimateMinAttachedAmount(const walletcore::Address &sender,
                                                 const walletcore::Address &receiver,
                                                 const walletcore::CellRef &body, bool bounce = true,
                                                 const walletcore::BigInt &maxAmount = kDefaultMaxAttachedAmount);

    // 100 coins of 10^9 minor units.
    static const walletcore::BigInt kDefaultMaxAttachedAmount;

private:
    walletcore::CellRef parse(const walletcore::abi::SignedMessage &message) const;
    ExecutionParams params() const;

    IAccountStates &states_;
    NetworkConfig config_;
    const walletcore::abi::MessageClock *clock_;
    TreeLimits limits_;
};

} // namespace quelt::executor
