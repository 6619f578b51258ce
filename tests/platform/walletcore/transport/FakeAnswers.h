#pragma once

// How a network's node answers each light API, from a ChainFixture: JSON-RPC
// objects, GraphQL data and protobuf Responses, as the loopback endpoints
// and the in-memory clients of the tests send them back.

#include "ChainFixture.h"

#include <CellBuilder.h>

#include <QByteArray>
#include <QString>

namespace quelt::test {

using walletcore::Json;

inline std::string base64(const walletcore::CellRef &cell) { return walletcore::Boc::toBase64(cell); }

// The Account cell without its tag bit, as the JSON-RPC and protobuf APIs
// carry it.
inline walletcore::CellRef accountBody(const walletcore::CellRef &account)
{
    walletcore::CellSlice s(account);
    if (!s.loadBit())
        throw std::runtime_error("not an existing account");
    walletcore::CellBuilder b;
    b.storeSlice(s);
    return b.build();
}

inline walletcore::CellRef emptyCell() { return walletcore::CellBuilder().build(); }

// A masterchain key block carrying `config`.
inline walletcore::CellRef keyBlock(const walletcore::CellRef &config, std::int32_t globalId)
{
    using walletcore::CellBuilder;
    CellBuilder params;
    params.storeUint(0, 64).storeUint(0, 64).storeUint(0, 64).storeUint(0, 64).storeRef(config);
    CellBuilder mc;
    mc.storeUint(0xcca5, 16).storeBit(true).storeBit(false).storeBit(false);
    mc.storeCoins(0).storeBit(false).storeCoins(0).storeBit(false);
    mc.storeRef(emptyCell());
    mc.storeSlice(walletcore::CellSlice(params.build()));
    CellBuilder extra;
    extra.storeUint(0x4a33f6fd, 32).storeRef(emptyCell()).storeRef(emptyCell()).storeRef(emptyCell());
    for (int i = 0; i < 8; ++i)
        extra.storeUint(0, 64);
    extra.storeMaybeRef(mc.build());
    CellBuilder block;
    block.storeUint(0x11ef55aa, 32).storeInt(globalId, 32);
    block.storeRef(emptyCell()).storeRef(emptyCell()).storeRef(emptyCell()).storeRef(extra.build());
    return block.build();
}

// `overrides` replace the fixture's accounts (raw address -> Account cell)
// and, under "config", its configuration.
inline Json jrpcResult(const ChainFixture &f, const Json &request,
                       const std::map<std::string, walletcore::CellRef> &overrides = {})
{
    const std::string method = request["method"];
    const Json &params = request["params"];
    if (method == "getBlockchainConfig") {
        // The key "config" replaces the network's configuration.
        const auto config = overrides.find("config");
        return Json{{"globalId", f.globalId},
                    {"config", base64(config != overrides.end() ? config->second : f.config)},
                    {"seqno", 1}};
    }
    if (method == "getContractState") {
        const std::string address = params["address"];
        walletcore::CellRef account;
        if (const auto o = overrides.find(address); o != overrides.end())
            account = o->second;
        else if (const auto a = f.accounts.find(address); a != f.accounts.end())
            account = a->second;
        if (!account)
            return Json{{"type", "notExists"}, {"timings", {{"genLt", "0"}, {"genUtime", 0}}}};
        return Json{{"type", "exists"},
                    {"account", base64(accountBody(account))},
                    {"lastTransactionId", {{"isExact", true}, {"lt", "0"}}},
                    {"timings", {{"genLt", "100"}, {"genUtime", 1765000000}}}};
    }
    if (method == "getTransactionsList") {
        std::optional<std::uint64_t> from;
        if (params.contains("lastTransactionLt"))
            from = std::stoull(params["lastTransactionLt"].get<std::string>());
        Json list = Json::array();
        for (const auto &cell : f.page(params["account"], from, params["limit"]))
            list.push_back(base64(cell));
        return list;
    }
    if (method == "getTransaction") {
        const auto cell = f.transactionByHash(params["id"]);
        return cell ? Json(base64(*cell)) : Json();
    }
    if (method == "getDstTransaction") {
        const auto cell = f.transactionByMessage(params["messageHash"]);
        return cell ? Json(base64(*cell)) : Json();
    }
    if (method == "sendMessage") {
        if (!params.contains("message") || !params["message"].is_string())
            throw std::runtime_error("sendMessage without a message");
        return Json();
    }
    if (method == "getAccountsByCodeHash") {
        Json list = Json::array();
        for (const auto &[address, account] : f.accounts)
            list.push_back(address);
        return list;
    }
    throw std::runtime_error("unknown method " + method);
}

inline QString jrpcAnswer(const ChainFixture &f, const QString &requestText,
                          const std::map<std::string, walletcore::CellRef> &overrides = {})
{
    const Json request = Json::parse(requestText.toStdString());
    Json answer{{"jsonrpc", "2.0"}, {"id", request["id"]}};
    answer["result"] = jrpcResult(f, request, overrides);
    return QString::fromStdString(answer.dump());
}

inline QString gqlAnswer(const ChainFixture &f, const QString &requestText)
{
    const Json request = Json::parse(requestText.toStdString());
    const std::string query = request["query"];
    const Json &variables = request["variables"];
    Json data = Json::object();
    auto has = [&](const char *text) { return query.find(text) != std::string::npos; };
    if (has("postRequests")) {
        Json ids = Json::array();
        for (const auto &request : variables["requests"])
            ids.push_back(request["id"]);
        data["postRequests"] = ids;
    } else if (has("key_block")) {
        data["blocks"] = Json::array({Json{{"boc", base64(keyBlock(f.config, f.globalId))}}});
    } else if (has("accounts(filter: {id:")) {
        const auto it = f.accounts.find(variables["address"].get<std::string>());
        data["accounts"] = it == f.accounts.end() ? Json::array() : Json::array({Json{{"boc", base64(it->second)}}});
    } else if (has("code_hash")) {
        data["accounts"] = Json::array();
        for (const auto &[address, account] : f.accounts)
            data["accounts"].push_back(Json{{"id", address}});
    } else if (has("account_addr")) {
        std::optional<std::uint64_t> from;
        if (variables.contains("lt"))
            from = std::stoull(variables["lt"].get<std::string>());
        data["transactions"] = Json::array();
        for (const auto &cell : f.page(variables["address"], from, variables["limit"]))
            data["transactions"].push_back(Json{{"boc", base64(cell)}});
    } else if (has("in_msg")) {
        const auto cell = f.transactionByMessage(variables["hash"]);
        data["transactions"] = cell ? Json::array({Json{{"boc", base64(*cell)}}}) : Json::array();
    } else if (has("transactions(filter: {id:")) {
        const auto cell = f.transactionByHash(variables["hash"]);
        data["transactions"] = cell ? Json::array({Json{{"boc", base64(*cell)}}}) : Json::array();
    } else if (has("prev_ref")) {
        data["blocks"] = Json::array({Json{{"id", "next-of-" + variables["id"].get<std::string>()}}});
    } else if (has("blocks(filter: {id:")) {
        data["blocks"] = Json::array({Json{{"id", variables["id"]}, {"boc", base64(emptyCell())}}});
    } else if (has("end_lt")) {
        data["blocks"] = Json::array({Json{{"id", "b1"}, {"end_lt", "0x10"}, {"gen_utime", 1765000000}}});
    } else {
        return QStringLiteral(R"({"errors":[{"message":"unknown query"}]})");
    }
    return QString::fromStdString(Json{{"data", data}}.dump());
}

} // namespace quelt::test
