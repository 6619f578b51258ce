#pragma once

// The records in which local execution and transaction-tree simulation
// answer the wallet layer, with their JSON forms and display texts.

#include <JsonRecord.h>

#include <optional>

namespace quelt::executor {

using walletcore::Json;

// Options of one local execution. Written only: {"disableSignatureCheck":
// bool, "overrideBalance": decimal text or null}.
struct TransactionExecutionOptions : walletcore::JsonRecord<TransactionExecutionOptions> {
    static constexpr const char *kName = "TransactionExecutionOptions";
    // Every signature check succeeds (messages signed with a placeholder).
    bool disableSignatureCheck = false;
    // The balance the account is given before the transaction.
    std::optional<walletcore::BigInt> overrideBalance;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(
            field("disableSignatureCheck", "disableSignatureCheck", &TransactionExecutionOptions::disableSignatureCheck),
            field("overrideBalance", "overrideBalance", &TransactionExecutionOptions::overrideBalance, Absent::WriteNull));
    }
    bool operator==(const TransactionExecutionOptions &) const = default;
};

// The phase or account change a simulated transaction failed with; written
// and printed as "compute_phase", "action_phase", "frozen" and "deleted".
enum class TxTreeSimulationErrorType { computePhase, actionPhase, frozen, deleted };
QString txTreeSimulationErrorTypeText(TxTreeSimulationErrorType type);

} // namespace quelt::executor

namespace quelt::walletcore::json {
template <>
struct Codec<executor::TxTreeSimulationErrorType> {
    // Any text but the four fails the read.
    template <typename V>
    static executor::TxTreeSimulationErrorType read(const V &j, const Where &w)
    {
        return fromName(Codec<QString>::read(j, w), w);
    }
    static executor::TxTreeSimulationErrorType fromName(const QString &text, const Where &w);
    static Json write(executor::TxTreeSimulationErrorType v)
    {
        return executor::txTreeSimulationErrorTypeText(v).toStdString();
    }
    static QString display(executor::TxTreeSimulationErrorType v) { return executor::txTreeSimulationErrorTypeText(v); }
};
} // namespace quelt::walletcore::json

namespace quelt::executor {

struct TxTreeSimulationError : walletcore::JsonRecord<TxTreeSimulationError> {
    static constexpr const char *kName = "TxTreeSimulationError";
    TxTreeSimulationErrorType type = TxTreeSimulationErrorType::computePhase;
    // The exit code of the compute phase or the result code of the action
    // phase; none for the account changes and for a message that could not
    // run at all.
    std::optional<std::int64_t> code;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("type", "type", &TxTreeSimulationError::type),
                               field("code", "code", &TxTreeSimulationError::code, Absent::WriteNull));
    }
    bool operator==(const TxTreeSimulationError &) const = default;
};

// One failing transaction of a simulated tree: the account it ran on and
// what failed.
struct TxTreeSimulationErrorItem : walletcore::JsonRecord<TxTreeSimulationErrorItem> {
    static constexpr const char *kName = "TxTreeSimulationErrorItem";
    walletcore::Address address;
    TxTreeSimulationError error;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("address", "address", &TxTreeSimulationErrorItem::address),
                               field("error", "error", &TxTreeSimulationErrorItem::error));
    }
    bool operator==(const TxTreeSimulationErrorItem &) const = default;
};

} // namespace quelt::executor
