#pragma once

// The records of the ABI and cell helpers: local-run results, contract
// calls and parameters as pages give them, and decoded bodies.

#include <ContractRecords.h>

namespace quelt::kestrom {

using walletcore::Json;

// The result of a local run: the decoded output tokens (left out when the
// run failed or answered nothing) and the exit code.
struct ExecutionOutput : walletcore::JsonRecord<ExecutionOutput> {
    static constexpr const char *kName = "ExecutionOutput";
    std::optional<Json> output;
    std::int64_t code = 0;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("output", "output", &ExecutionOutput::output, Absent::OmitKey),
                               field("code", "code", &ExecutionOutput::code));
    }
    bool operator==(const ExecutionOutput &) const = default;
};

struct FunctionCall : walletcore::JsonRecord<FunctionCall> {
    static constexpr const char *kName = "FunctionCall";
    QString abi;
    QString method;
    Json params;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("abi", "abi", &FunctionCall::abi), field("method", "method", &FunctionCall::method),
                               field("params", "params", &FunctionCall::params));
    }
    bool operator==(const FunctionCall &) const = default;
};

// One ABI parameter for cell packing; a tuple lists its components.
struct AbiParam : walletcore::JsonRecord<AbiParam> {
    static constexpr const char *kName = "AbiParam";
    QString name;
    QString type;
    std::optional<std::vector<AbiParam>> components;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("name", "name", &AbiParam::name), field("type", "type", &AbiParam::type),
                               field("components", "components", &AbiParam::components, Absent::WriteNull));
    }
    bool operator==(const AbiParam &) const = default;
};

struct DecodedInput : walletcore::JsonRecord<DecodedInput> {
    static constexpr const char *kName = "DecodedInput";
    QString method;
    Json input;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("method", "method", &DecodedInput::method),
                               field("input", "input", &DecodedInput::input));
    }
    bool operator==(const DecodedInput &) const = default;
};

struct DecodedOutput : walletcore::JsonRecord<DecodedOutput> {
    static constexpr const char *kName = "DecodedOutput";
    QString method;
    Json output;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("method", "method", &DecodedOutput::method),
                               field("output", "output", &DecodedOutput::output));
    }
    bool operator==(const DecodedOutput &) const = default;
};

struct DecodedEvent : walletcore::JsonRecord<DecodedEvent> {
    static constexpr const char *kName = "DecodedEvent";
    QString event;
    Json data;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("event", "event", &DecodedEvent::event), field("data", "data", &DecodedEvent::data));
    }
    bool operator==(const DecodedEvent &) const = default;
};

struct DecodedTransaction : walletcore::JsonRecord<DecodedTransaction> {
    static constexpr const char *kName = "DecodedTransaction";
    QString method;
    Json input;
    Json output;
    static auto fields()
    {
        using namespace walletcore::json;
        return std::make_tuple(field("method", "method", &DecodedTransaction::method),
                               field("input", "input", &DecodedTransaction::input),
                               field("output", "output", &DecodedTransaction::output));
    }
    bool operator==(const DecodedTransaction &) const = default;
};

} // namespace quelt::kestrom
