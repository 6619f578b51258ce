#include "TronRecords.h"

#include "ChainError.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quelt::chains {

namespace {

QJsonObject fragment(const char *json) { return QJsonDocument::fromJson(json).object(); }

qint64 integer(const QJsonObject &object, const char *key) { return object.value(QLatin1String(key)).toInteger(0); }

} // namespace

TronChainParameters TronChainParameters::fromReply(const QJsonObject &reply)
{
    TronChainParameters parameters;
    for (const QJsonValue &entry : reply.value(QLatin1String("chainParameter")).toArray()) {
        const QJsonObject pair = entry.toObject();
        parameters.values.insert(pair.value(QLatin1String("key")).toString(), integer(pair, "value"));
    }
    return parameters;
}

TronAccountResources TronAccountResources::fromReply(const QJsonObject &reply)
{
    TronAccountResources resources;
    resources.freeNetLimit = integer(reply, "freeNetLimit");
    resources.freeNetUsed = integer(reply, "freeNetUsed");
    resources.netLimit = integer(reply, "NetLimit");
    resources.netUsed = integer(reply, "NetUsed");
    resources.energyLimit = integer(reply, "EnergyLimit");
    resources.energyUsed = integer(reply, "EnergyUsed");
    return resources;
}

std::optional<TronBlockReference> tronBlockReference(const QJsonObject &block)
{
    const QJsonObject raw =
        block.value(QLatin1String("block_header")).toObject().value(QLatin1String("raw_data")).toObject();
    const QByteArray hash = QByteArray::fromHex(block.value(QLatin1String("blockID")).toString().toLatin1());
    if (hash.size() != 32 || !raw.contains(QLatin1String("number")) || !raw.contains(QLatin1String("timestamp")))
        return std::nullopt;
    return TronBlockReference{integer(raw, "number"), hash, integer(raw, "timestamp")};
}

const QJsonObject &SolidityContractUtils::erc20Transfer()
{
    static const QJsonObject f = fragment(R"({"inputs":[
        {"internalType":"address","name":"to","type":"address"},
        {"internalType":"uint256","name":"value","type":"uint256"}],
        "name":"transfer","outputs":[{"internalType":"bool","name":"","type":"bool"}],
        "stateMutability":"nonpayable","type":"function"})");
    return f;
}

const QJsonObject &SolidityContractUtils::erc20Balance()
{
    static const QJsonObject f = fragment(R"({"inputs":[{"internalType":"address","name":"account","type":"address"}],
        "name":"balanceOf","outputs":[{"internalType":"uint256","name":"","type":"uint256"}],
        "stateMutability":"view","type":"function"})");
    return f;
}

const QJsonObject &SolidityContractUtils::erc20Name()
{
    static const QJsonObject f = fragment(R"({"inputs":[],"name":"name",
        "outputs":[{"internalType":"string","name":"","type":"string"}],"stateMutability":"view","type":"function"})");
    return f;
}

const QJsonObject &SolidityContractUtils::erc20Symbol()
{
    static const QJsonObject f = fragment(R"({"inputs":[],"name":"symbol",
        "outputs":[{"internalType":"string","name":"","type":"string"}],"stateMutability":"view","type":"function"})");
    return f;
}

const QJsonObject &SolidityContractUtils::erc20Decimal()
{
    static const QJsonObject f = fragment(R"({"inputs":[],"name":"decimals",
        "outputs":[{"internalType":"uint8","name":"","type":"uint8"}],"stateMutability":"view","type":"function"})");
    return f;
}

std::optional<TronSimulation> TronSimulation::fromReply(const QJsonObject &reply, const AbiFunction &function)
{
    if (!reply.value(QLatin1String("result")).toObject().value(QLatin1String("result")).toBool())
        return std::nullopt;
    const QJsonObject transaction = reply.value(QLatin1String("transaction")).toObject();
    if (!transaction.contains(QLatin1String("raw_data")))
        return std::nullopt;
    for (const QJsonValue &ret : transaction.value(QLatin1String("ret")).toArray()) {
        if (ret.isObject() && !ret.toObject().isEmpty())
            return std::nullopt;
    }
    TronSimulation simulation;
    simulation.rawData = transaction.value(QLatin1String("raw_data")).toObject();
    simulation.energyUsed = integer(reply, "energy_used");
    const QString constant = reply.value(QLatin1String("constant_result")).toArray().at(0).toString();
    try {
        const QList<AbiValue> values = Abi::decodeResult(function, QByteArray::fromHex(constant.toLatin1()));
        if (!values.isEmpty())
            simulation.result = values.first();
    } catch (const ChainError &) {
        // A result that does not decode leaves the simulation without one.
    }
    return simulation;
}

} // namespace quelt::chains
