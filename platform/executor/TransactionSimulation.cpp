#include "TransactionSimulation.h"

#include <Boc.h>
#include <ChainDecoding.h>
#include <WalletCoreError.h>

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcExecutorSimulation, "quelt.executor.simulation", QtWarningMsg)

namespace quelt::executor {

using walletcore::BigInt;
using walletcore::CellRef;

namespace {

BigInt toBigInt(Coins value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return BigInt::fromDecimal(digits);
}

Coins toCoins(const BigInt &value)
{
    if (value.isNegative()) {
        throw ExecutionError("A negative amount");
    }
    Coins out = 0;
    for (const std::uint8_t byte : value.toBigEndian()) {
        if (out >> 112) {
            throw ExecutionError("An amount too large for the network");
        }
        out = (out << 8) | byte;
    }
    return out;
}

walletcore::Address addressOf(const walletcore::StdAddress &address)
{
    return walletcore::Address(QString::fromStdString(address.toRaw()));
}

TxTreeSimulationErrorType typeOf(TreeError::Type type)
{
    switch (type) {
    case TreeError::Type::ComputePhase:
        return TxTreeSimulationErrorType::computePhase;
    case TreeError::Type::ActionPhase:
        return TxTreeSimulationErrorType::actionPhase;
    case TreeError::Type::Frozen:
        return TxTreeSimulationErrorType::frozen;
    case TreeError::Type::Deleted:
        return TxTreeSimulationErrorType::deleted;
    }
    return TxTreeSimulationErrorType::computePhase;
}

} // namespace

const BigInt TransactionSimulation::kDefaultMaxAttachedAmount = BigInt::fromDecimal("100000000000");

TransactionSimulation::TransactionSimulation(IAccountStates &states, NetworkConfig config,
                                             const walletcore::abi::MessageClock &clock, TreeLimits limits)
    : states_(states), config_(std::move(config)), clock_(&clock), limits_(limits)
{
}

CellRef TransactionSimulation::parse(const walletcore::abi::SignedMessage &message) const
{
    try {
        return walletcore::Boc::fromBase64(message.boc);
    } catch (const walletcore::WalletCoreError &e) {
        throw ExecutionError(std::string("Malformed message: ") + e.what());
    }
}

namespace {
walletcore::StdAddress destinationOf(const CellRef &message)
{
    try {
        return messageDestination(message);
    } catch (const walletcore::WalletCoreError &e) {
        throw ExecutionError(std::string("Malformed message: ") + e.what());
    }
}
} // namespace

ExecutionParams TransactionSimulation::params() const
{
    ExecutionParams p;
    const std::int64_t seconds = clock_->nowMs() / 1000;
    p.now = std::uint32_t(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX));
    // Estimates and checks never depend on a real signature.
    p.ignoreSignatures = true;
    return p;
}

BigInt TransactionSimulation::estimateFees(const walletcore::abi::SignedMessage &message)
{
    const CellRef cell = parse(message);
    const Account account = states_.account(destinationOf(cell));
    ExecutionParams p = params();
    p.lt = account.lastTransLt + 1;
    return toBigInt(executeOrdinary(account, cell, config_, p).totalFees);
}

walletcore::Transaction TransactionSimulation::executeTransactionLocally(const TransactionExecutionOptions &options,
                                                                         const walletcore::abi::SignedMessage &message)
{
    const CellRef cell = parse(message);
    Account account = states_.account(destinationOf(cell));
    if (options.overrideBalance) {
        account.balance = toCoins(*options.overrideBalance);
    }
    ExecutionParams p = params();
    p.lt = account.lastTransLt + 1;
    p.ignoreSignatures = options.disableSignatureCheck;
    const TransactionResult r = executeOrdinary(account, cell, config_, p);
    try {
        return walletcore::decodeTransaction(r.transaction);
    } catch (const std::exception &e) {
        throw ExecutionError(std::string("The transaction does not read back: ") + e.what());
    }
}

std::vector<TxTreeSimulationErrorItem>
TransactionSimulation::simulateTransactionTree(const walletcore::abi::SignedMessage &message,
                                               std::span<const int> ignoredComputePhaseCodes,
                                               std::span<const int> ignoredActionPhaseCodes)
{
    const CellRef cell = parse(message);
    const TreeResult tree = executor::simulateTransactionTree(states_, cell, config_, params(), ignoredComputePhaseCodes,
                                                              ignoredActionPhaseCodes, limits_);
    std::vector<TxTreeSimulationErrorItem> items;
    items.reserve(tree.errors.size());
    for (const TreeError &e : tree.errors) {
        TxTreeSimulationErrorItem item;
        item.address = addressOf(e.address);
        item.error.type = typeOf(e.type);
        if (e.code) {
            item.error.code = *e.code;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<TxTreeSimulationErrorItem>
TransactionSimulation::simulateWalletTransfer(const walletcore::abi::UnsignedMessage &message)
{
    try {
        const walletcore::abi::SignedMessage placeholder = message.signFake();
        const std::vector<TxTreeSimulationErrorItem> all =
            simulateTransactionTree(placeholder, kWalletIgnoredComputeCodes, kWalletIgnoredActionCodes);
        std::vector<TxTreeSimulationErrorItem> distinct;
        for (const TxTreeSimulationErrorItem &item : all) {
            if (std::find(distinct.begin(), distinct.end(), item) == distinct.end()) {
                distinct.push_back(item);
            }
        }
        return distinct;
    } catch (const std::exception &e) {
        qCCritical(lcExecutorSimulation) << "TonWallet simulateTransactionTree error:" << e.what();
        return {};
    }
}

BigInt TransactionSimulation::estimateMinAttachedAmount(const walletcore::Address &sender,
                                                        const walletcore::Address &receiver, const CellRef &body,
                                                        bool bounce, const BigInt &maxAmount)
{
    walletcore::abi::InternalMessageParams base;
    base.bounce = bounce;
    base.body = body;
    try {
        base.source = sender.toRaw().toStdString();
        base.destination = receiver.toRaw().toStdString();
    } catch (const walletcore::WalletCoreError &e) {
        throw ExecutionError(e.what());
    }
    const Coins high = toCoins(maxAmount);
    const auto messageFor = [&base](Coins amount) {
        walletcore::abi::InternalMessageParams m = base;
        m.amount = toBigInt(amount);
        return walletcore::abi::buildInternalMessage(m);
    };
    const std::optional<Coins> amount =
        smallestWorkingAmount(states_, messageFor, config_, params(), kWalletIgnoredComputeCodes,
                              kWalletIgnoredActionCodes, 0, high, 130, limits_);
    if (!amount) {
        throw ExecutionError("No attached amount up to " + maxAmount.toString()
                             + " lets the transfer complete without an error");
    }
    return toBigInt(*amount);
}

} // namespace quelt::executor
