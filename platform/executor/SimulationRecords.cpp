#include "SimulationRecords.h"

namespace quelt::executor {

namespace {
constexpr std::pair<TxTreeSimulationErrorType, const char *> kTypeTexts[] = {
    {TxTreeSimulationErrorType::computePhase, "compute_phase"},
    {TxTreeSimulationErrorType::actionPhase, "action_phase"},
    {TxTreeSimulationErrorType::frozen, "frozen"},
    {TxTreeSimulationErrorType::deleted, "deleted"},
};
} // namespace

QString txTreeSimulationErrorTypeText(TxTreeSimulationErrorType type)
{
    for (const auto &[member, text] : kTypeTexts) {
        if (member == type) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

} // namespace quelt::executor

namespace quelt::walletcore::json {

executor::TxTreeSimulationErrorType Codec<executor::TxTreeSimulationErrorType>::fromName(const QString &text,
                                                                                      const Where &w)
{
    for (const auto &[member, name] : executor::kTypeTexts) {
        if (text == QLatin1String(name)) {
            return member;
        }
    }
    throw JsonReadError(JsonReadError::Kind::Type, w.record, w.key,
                        "unknown simulation error type \"" + text.toStdString() + "\"");
}

} // namespace quelt::walletcore::json
