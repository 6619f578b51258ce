#pragma once

#include "Executor.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quelt::executor {

// Where a simulation reads accounts it has not touched yet; a missing
// account answers the default (non-existing) Account.
class IAccountStates {
public:
    virtual ~IAccountStates() = default;
    virtual Account account(const walletcore::StdAddress &address) = 0;
};

struct TreeError {
    enum class Type { ComputePhase, ActionPhase, Frozen, Deleted };
    walletcore::StdAddress address;
    Type type = Type::ComputePhase;
    std::optional<int> code;

    bool operator==(const TreeError &) const = default;
};

struct TreeLimits {
    std::size_t maxTransactions = 200;
    std::size_t maxDepth = 32;
};

struct TreeResult {
    std::vector<TreeError> errors;
    std::size_t transactions = 0;
    bool truncated = false; // a bound stopped the walk with messages left
};

// Runs the message's transaction, then every internal message it sends
// against its destination, breadth first, on states read once from
// `states` and carried from transaction to transaction; records compute
// exit codes and action result codes outside the ignored lists and
// destinations left frozen or deleted. Throws ExecutionError when the first
// message is refused.
TreeResult simulateTransactionTree(IAccountStates &states, const walletcore::CellRef &message,
                                   const NetworkConfig &config, const ExecutionParams &params,
                                   std::span<const int> ignoredComputeCodes, std::span<const int> ignoredActionCodes,
                                   const TreeLimits &limits = {});

// The smallest amount in [low, high] for which the tree of the message that
// `messageFor` builds around that amount runs without an error, found by
// bisection in at most `maxSteps` simulations (amounts are assumed to fail
// below the answer and succeed above it); none when even `high` fails.
std::optional<Coins> smallestWorkingAmount(IAccountStates &states,
                                           const std::function<walletcore::CellRef(Coins)> &messageFor,
                                           const NetworkConfig &config, const ExecutionParams &params,
                                           std::span<const int> ignoredComputeCodes,
                                           std::span<const int> ignoredActionCodes, Coins low, Coins high,
                                           int maxSteps = 64, const TreeLimits &limits = {});

// The destination of an internal or inbound external message.
walletcore::StdAddress messageDestination(const walletcore::CellRef &message);

} // namespace quelt::executor
