#include "ContractRecords.h"

#include <QTimeZone>

namespace quelt::walletcore {

namespace json {

TransactionsBatchType Codec<TransactionsBatchType>::fromName(const QString &text, const Where &w)
{
    if (text == QLatin1String("old"))
        return TransactionsBatchType::oldTransactions;
    if (text == QLatin1String("new"))
        return TransactionsBatchType::newTransactions;
    throw JsonReadError(JsonReadError::Kind::Type, w.record, w.key, "unknown batch type \"" + text.toStdString() + "\"");
}

Json Codec<IsoInstant>::write(const IsoInstant &v)
{
    // Milliseconds are the finest unit of QDateTime, so the three digits of
    // microseconds never appear.
    QString text = v.value.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    const bool utc = v.value.timeSpec() == Qt::UTC
                     || (v.value.timeSpec() == Qt::TimeZone && v.value.timeZone() == QTimeZone::utc());
    if (utc)
        text += QLatin1Char('Z');
    return text.toStdString();
}

} // namespace json

QString genericTokenTypeName(GenericTokenType type)
{
    return type == GenericTokenType::tip3 ? QStringLiteral("GenericTokenType.tip3")
                                          : QStringLiteral("GenericTokenType.jetton");
}

namespace {
QString display(const char *name, std::initializer_list<std::pair<const char *, QString>> fields)
{
    QStringList parts;
    for (const auto &[field, value] : fields)
        parts << QString::fromLatin1(field) + QStringLiteral(": ") + value;
    return QString::fromLatin1(name) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
using json::displayValue;
} // namespace

Json ContractUpdatesSubscription::toJson() const
{
    Json out = Json::object();
    if (contractState)
        out["state"] = *contractState;
    if (transactions)
        out["transactions"] = *transactions;
    return out;
}
QString ContractUpdatesSubscription::toString() const
{
    return display("ContractUpdatesSubscription",
                   {{"contractState", displayValue(contractState)}, {"transactions", displayValue(transactions)}});
}

Json ContractStateChangedEvent::toJson() const
{
    Json out = Json::object();
    out["address"] = json::Codec<Address>::write(address);
    out["state"] = state.toJson();
    return out;
}
QString ContractStateChangedEvent::toString() const
{
    return display("ContractStateChangedEvent", {{"address", displayValue(address)}, {"state", state.toString()}});
}

Json ContractFoundTransactionEvent::toJson() const
{
    Json out = Json::object();
    out["address"] = json::Codec<Address>::write(address);
    out["transactions"] = json::Codec<std::vector<Transaction>>::write(transactions);
    out["info"] = info.toJson();
    return out;
}
QString ContractFoundTransactionEvent::toString() const
{
    return display("ContractFoundTransactionEvent", {{"address", displayValue(address)},
                                                     {"transactions", displayValue(transactions)},
                                                     {"info", info.toString()}});
}

Json PendingTransactionWithData::toJson() const
{
    Json out = Json::object();
    out["transaction"] = transaction.toJson();
    out["destination"] = json::Codec<Address>::write(destination);
    out["amount"] = amount.toString();
    out["createdAt"] = json::Codec<json::IsoInstant>::write({createdAt});
    return out;
}
QString PendingTransactionWithData::toString() const
{
    return display("PendingTransactionWithData", {{"transaction", transaction.toString()},
                                                  {"destination", displayValue(destination)},
                                                  {"amount", displayValue(amount)},
                                                  {"createdAt", json::Codec<json::IsoInstant>::display({createdAt})}});
}

Json IgnoreTransactionTreeSimulationError::toJson() const
{
    Json out = Json::object();
    out["code"] = code;
    out["address"] = address ? json::Codec<Address>::write(*address) : Json(nullptr);
    return out;
}
QString IgnoreTransactionTreeSimulationError::toString() const
{
    return display("IgnoreTransactionTreeSimulationError",
                   {{"code", displayValue(code)}, {"address", displayValue(address)}});
}

Json NftCallbackPayload::toJson() const
{
    Json out = Json::object();
    out["value"] = value.toString();
    out["payload"] = payload.toStdString();
    return out;
}
QString NftCallbackPayload::toString() const
{
    return display("NftCallbackPayload", {{"value", displayValue(value)}, {"payload", payload}});
}

namespace {
template <typename... T>
std::size_t hashFields(const char *name, const T &...fields)
{
    std::size_t seed = std::hash<std::string_view>()(name);
    (json::hashCombine(seed, json::hashOf(fields)), ...);
    return seed;
}
} // namespace

std::size_t ContractUpdatesSubscription::hash() const
{
    return hashFields("ContractUpdatesSubscription", contractState, transactions);
}
std::size_t ContractStateChangedEvent::hash() const { return hashFields("ContractStateChangedEvent", address, state); }
std::size_t ContractFoundTransactionEvent::hash() const
{
    return hashFields("ContractFoundTransactionEvent", address, transactions, info);
}
std::size_t PendingTransactionWithData::hash() const
{
    // QDateTime equality compares instants, so the hash takes the instant.
    return hashFields("PendingTransactionWithData", transaction, destination, amount, createdAt.toMSecsSinceEpoch());
}
std::size_t IgnoreTransactionTreeSimulationError::hash() const
{
    return hashFields("IgnoreTransactionTreeSimulationError", code, address);
}
std::size_t NftCallbackPayload::hash() const { return hashFields("NftCallbackPayload", value, payload); }

} // namespace quelt::walletcore
