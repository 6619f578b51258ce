#include "TreeSimulation.h"

#include <WalletCoreError.h>

#include <algorithm>
#include <deque>
#include <map>

namespace quelt::executor {

using walletcore::CellRef;
using walletcore::CellSlice;

walletcore::StdAddress messageDestination(const CellRef &message)
{
    CellSlice s(message);
    if (!s.loadBit()) {
        s.skipBits(3);
        loadStdAddress(s); // source
        return loadStdAddress(s);
    }
    if (s.loadBit()) {
        throw walletcore::WalletCoreError("An outbound external message has no account to run on");
    }
    const unsigned tag = unsigned(s.loadUint(2));
    if (tag == 1) {
        s.skipBits(unsigned(s.loadUint(9)));
    } else if (tag != 0) {
        throw walletcore::WalletCoreError("Malformed external address");
    }
    return loadStdAddress(s);
}

TreeResult simulateTransactionTree(IAccountStates &states, const CellRef &message, const NetworkConfig &config,
                                   const ExecutionParams &params, std::span<const int> ignoredComputeCodes,
                                   std::span<const int> ignoredActionCodes, const TreeLimits &limits)
{
    const auto ignored = [](std::span<const int> list, int code) {
        return std::find(list.begin(), list.end(), code) != list.end();
    };
    const auto key = [](const walletcore::StdAddress &a) { return std::make_pair(a.workchain, a.id); };
    std::map<std::pair<std::int32_t, std::array<std::uint8_t, 32>>, Account> known;
    std::deque<std::pair<CellRef, std::size_t>> queue{{message, 0}};
    TreeResult result;
    while (!queue.empty()) {
        if (result.transactions >= limits.maxTransactions) {
            result.truncated = true;
            break;
        }
        auto [cell, depth] = queue.front();
        queue.pop_front();
        walletcore::StdAddress dest;
        try {
            dest = messageDestination(cell);
        } catch (const walletcore::WalletCoreError &e) {
            throw ExecutionError(e.what());
        }
        auto it = known.find(key(dest));
        if (it == known.end()) {
            it = known.emplace(key(dest), states.account(dest)).first;
        }
        ExecutionParams p = params;
        p.lt = std::max(params.lt, it->second.lastTransLt + 1);
        TransactionResult r;
        try {
            r = executeOrdinary(it->second, cell, config, p);
        } catch (const ExecutionError &) {
            if (result.transactions == 0) {
                throw;
            }
            // An internal message that cannot run at all is the sender's fault
            // as much as the receiver's: record it against the receiver.
            result.errors.push_back({dest, TreeError::Type::ComputePhase, std::nullopt});
            ++result.transactions;
            continue;
        }
        ++result.transactions;
        it->second = r.account;
        if (!r.compute.skipped && !ignored(ignoredComputeCodes, r.compute.exitCode)) {
            result.errors.push_back({dest, TreeError::Type::ComputePhase, r.compute.exitCode});
        }
        if (r.action.present && !ignored(ignoredActionCodes, r.action.resultCode)) {
            result.errors.push_back({dest, TreeError::Type::ActionPhase, r.action.resultCode});
        }
        if (r.endStatus == AccountStatus::Frozen) {
            result.errors.push_back({dest, TreeError::Type::Frozen, std::nullopt});
        } else if (r.destroyed || r.storageStatusChange == 3) {
            result.errors.push_back({dest, TreeError::Type::Deleted, std::nullopt});
        }
        for (const CellRef &out : r.outMessages) {
            if (out->bitLength() > 0 && out->bit(0)) {
                continue; // outbound external messages leave the tree
            }
            if (depth + 1 > limits.maxDepth) {
                result.truncated = true;
                continue;
            }
            queue.emplace_back(out, depth + 1);
        }
    }
    if (!queue.empty()) {
        result.truncated = true;
    }
    return result;
}

std::optional<Coins> smallestWorkingAmount(IAccountStates &states, const std::function<CellRef(Coins)> &messageFor,
                                           const NetworkConfig &config, const ExecutionParams &params,
                                           std::span<const int> ignoredComputeCodes,
                                           std::span<const int> ignoredActionCodes, Coins low, Coins high,
                                           int maxSteps, const TreeLimits &limits)
{
    // Accounts are read once and shared by every trial; each trial starts
    // from the same states.
    struct Cached : IAccountStates {
        IAccountStates &source;
        std::map<std::pair<std::int32_t, std::array<std::uint8_t, 32>>, Account> seen;
        explicit Cached(IAccountStates &s) : source(s) {}
        Account account(const walletcore::StdAddress &address) override
        {
            const auto k = std::make_pair(address.workchain, address.id);
            auto it = seen.find(k);
            if (it == seen.end()) {
                it = seen.emplace(k, source.account(address)).first;
            }
            return it->second;
        }
    } cached(states);
    const auto works = [&](Coins amount) {
        try {
            const TreeResult r = simulateTransactionTree(cached, messageFor(amount), config, params,
                                                         ignoredComputeCodes, ignoredActionCodes, limits);
            return r.errors.empty() && !r.truncated;
        } catch (const ExecutionError &) {
            return false;
        }
    };
    if (low > high || maxSteps <= 0 || !works(high)) {
        return std::nullopt;
    }
    int steps = 1;
    while (low < high && steps < maxSteps) {
        const Coins mid = low + (high - low) / 2;
        if (works(mid)) {
            high = mid;
        } else {
            low = mid + 1;
        }
        ++steps;
    }
    return high;
}

} // namespace quelt::executor
