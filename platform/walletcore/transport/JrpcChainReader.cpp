#include "JrpcChainReader.h"

#include <Boc.h>

namespace quelt::walletcore::transport {

namespace {

const Json &member(const Json &object, const char *key)
{
    static const Json kNull;
    if (!object.is_object())
        throw WalletCoreError(std::string("expected an object around \"") + key + "\"");
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::string text(const Json &value, const char *what)
{
    if (!value.is_string())
        throw WalletCoreError(std::string("expected text for \"") + what + "\"");
    return value.get<std::string>();
}

std::int64_t integer(const Json &value, const char *what)
{
    if (!value.is_number_integer())
        throw WalletCoreError(std::string("expected an integer for \"") + what + "\"");
    return value.get<std::int64_t>();
}

std::optional<CellRef> optionalTransaction(const Json &result)
{
    if (result.is_null())
        return std::nullopt;
    return cellFromBase64(text(result, "result"), BocLimits::transaction());
}

QCoro::Task<Json> callOn(JrpcConnection *connection, std::uint64_t id, const char *method, Json params)
{
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    request["id"] = id;
    request["method"] = method;
    request["params"] = std::move(params);
    const QString answer = co_await connection->post(QString::fromStdString(request.dump()));
    co_return JrpcChainReader::resultOf(answer);
}

} // namespace

Json JrpcChainReader::resultOf(const QString &answer)
{
    const Json parsed = answerObject(answer, "JSON-RPC");
    if (const auto error = parsed.find("error"); error != parsed.end() && !error->is_null()) {
        const Json &message = member(*error, "message");
        throw EndpointRefusal("request", boundedText(message.is_string() ? message.get<std::string>() : error->dump()));
    }
    const auto result = parsed.find("result");
    if (result == parsed.end())
        throw WalletCoreError("the endpoint's answer has no result");
    return *result;
}

AccountRead JrpcChainReader::accountFromResult(const Json &result)
{
    AccountRead read;
    const std::string type = text(member(result, "type"), "type");
    const Json &timings = member(result, "timings");
    if (timings.is_object()) {
        read.timings.genLt = QString::fromStdString(text(member(timings, "genLt"), "genLt"));
        read.timings.genUtime = integer(member(timings, "genUtime"), "genUtime");
    } else {
        read.timings.genLt = QStringLiteral("0");
    }
    if (type == "notExists")
        return read;
    if (type != "exists")
        throw WalletCoreError("unknown contract state \"" + boundedText(type, 40) + "\"");
    read.exists = true;
    read.account = accountFromBody(cellFromBase64(text(member(result, "account"), "account"), BocLimits::accountState()));
    read.lastTransactionId = LastTransactionId::fromJson(member(result, "lastTransactionId"));
    return read;
}

std::vector<CellRef> JrpcChainReader::transactionsFromResult(const Json &result)
{
    if (!result.is_array())
        throw WalletCoreError("expected a list of transactions");
    std::vector<CellRef> cells;
    cells.reserve(result.size());
    for (const Json &item : result)
        cells.push_back(cellFromBase64(text(item, "transaction"), BocLimits::transaction()));
    return cells;
}

QCoro::Task<Json> JrpcChainReader::call(const char *method, Json params)
{
    return callOn(&connection_, nextId_++, method, std::move(params));
}

QCoro::Task<AccountRead> JrpcChainReader::readAccount(StdAddress address)
{
    Json params = Json{{"address", address.toRaw()}};
    const Json result = co_await call("getContractState", std::move(params));
    co_return accountFromResult(result);
}

QCoro::Task<std::vector<CellRef>> JrpcChainReader::readTransactions(StdAddress address,
                                                                   std::optional<std::uint64_t> fromLt,
                                                                   std::uint32_t count)
{
    Json params{{"account", address.toRaw()}, {"limit", count}};
    if (fromLt)
        params["lastTransactionLt"] = std::to_string(*fromLt);
    const Json result = co_await call("getTransactionsList", std::move(params));
    co_return transactionsFromResult(result);
}

QCoro::Task<std::optional<CellRef>> JrpcChainReader::readTransaction(QString hash)
{
    Json params = Json{{"id", hash.toStdString()}};
    const Json result = co_await call("getTransaction", std::move(params));
    co_return optionalTransaction(result);
}

QCoro::Task<std::optional<CellRef>> JrpcChainReader::readDstTransaction(QString messageHash)
{
    Json params = Json{{"messageHash", messageHash.toStdString()}};
    const Json result = co_await call("getDstTransaction", std::move(params));
    co_return optionalTransaction(result);
}

QCoro::Task<std::vector<QString>> JrpcChainReader::readAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                                         std::optional<QString> continuation)
{
    Json params{{"codeHash", codeHash.toStdString()}, {"limit", limit}};
    if (continuation)
        params["continuation"] = continuation->toStdString();
    const Json result = co_await call("getAccountsByCodeHash", std::move(params));
    if (!result.is_array())
        throw WalletCoreError("expected a list of addresses");
    std::vector<QString> addresses;
    for (const Json &item : result) {
        addresses.push_back(rawAddressOf(text(item, "address")));
    }
    co_return addresses;
}

QCoro::Task<ConfigRead> JrpcChainReader::readConfig()
{
    Json params = Json::object();
    const Json result = co_await call("getBlockchainConfig", std::move(params));
    ConfigRead config;
    const auto globalId = integer(member(result, "globalId"), "globalId");
    if (globalId < INT32_MIN || globalId > INT32_MAX)
        throw WalletCoreError("global id out of range");
    config.globalId = std::int32_t(globalId);
    config.params = cellFromBase64(text(member(result, "config"), "config"), BocLimits::accountState());
    co_return config;
}

QCoro::Task<void> JrpcChainReader::sendMessage(CellRef message, std::uint32_t)
{
    if (!message)
        throw WalletCoreError("no message to send");
    Json params = Json{{"message", Boc::toBase64(message)}};
    (void)co_await call("sendMessage", std::move(params));
}

} // namespace quelt::walletcore::transport
