#pragma once

#include "AccountState.h"
#include "NetworkConfig.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace quelt::executor {

// A message the account refuses before any transaction exists (an external
// message not accepted, one that cannot pay its import fee), or input that
// does not parse. No state changes when this is thrown.
class ExecutionError : public std::runtime_error {
public:
    explicit ExecutionError(const std::string &message) : std::runtime_error(message) {}
};

struct ExecutionParams {
    std::uint32_t now = 0;
    std::uint64_t lt = 0;          // the logical time the transaction starts at (at least)
    std::array<std::uint8_t, 32> randSeed{};
    bool ignoreSignatures = false; // every signature check succeeds (fee estimates)
};

struct ComputeSummary {
    bool skipped = false;
    int skipReason = 0; // 0 no state, 1 bad state, 2 no gas
    bool success = false;
    int exitCode = 0;
    std::uint64_t gasUsed = 0;
    Coins gasFees = 0;
};

struct ActionSummary {
    bool present = false;
    bool success = false;
    int resultCode = 0;
    Coins totalFwdFees = 0;
    Coins totalActionFees = 0;
    int skipped = 0;
};

struct TransactionResult {
    walletcore::CellRef transaction;
    Account account; // the account after the transaction
    std::vector<walletcore::CellRef> outMessages;
    Coins totalFees = 0;
    Coins storageFees = 0;
    ComputeSummary compute;
    ActionSummary action;
    // The account's status as the transaction records it; an account frozen
    // in the state its address was made from is kept as uninitialised.
    AccountStatus endStatus = AccountStatus::NonExist;
    int storageStatusChange = 0; // 0 unchanged, 2 frozen, 3 deleted for its debt
    bool aborted = false;
    bool bounced = false;
    bool destroyed = false; // by its own action
    std::uint64_t endLt = 0;
};

// Runs one ordinary transaction of `account` on an inbound message (an
// internal or an inbound external message cell) under the configuration.
// Throws ExecutionError when the message is refused or malformed.
TransactionResult executeOrdinary(const Account &account, const walletcore::CellRef &message,
                                  const NetworkConfig &config, const ExecutionParams &params);

} // namespace quelt::executor
