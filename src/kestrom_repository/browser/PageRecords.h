#pragma once

// The records pages send and receive, read from and written to the page's
// JSON. Writers keep the wallet core's key order and write every absent
// value as null; readers take untrusted page JSON and fail with a
// ProviderError that names the key, never with a crash.

#include "ApprovalsHandleException.h"

#include <AbiHelperRecords.h>
#include <ChainRecords.h>
#include <ContractRecords.h>
#include <JsonRecord.h>
#include <keystore/EncryptedData.h>

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <optional>
#include <vector>

namespace quelt::kestrom::page {

using walletcore::Json;

// The two JSON worlds: page values arrive as Qt JSON, the core's records
// are ordered JSON.
Json toCore(const QJsonValue &value);
QJsonValue toPage(const Json &value);

// --- Writers ----------------------------------------------------------------
Json transactionId(const walletcore::TransactionId &id);
Json message(const walletcore::Message &message);
// Without the bag of cells.
Json transaction(const walletcore::Transaction &transaction);
Json transactions(const std::vector<walletcore::Transaction> &transactions);
Json batchInfo(const walletcore::TransactionsBatchInfo &info);
Json contractState(const walletcore::ContractState &state);
Json fullContractState(const walletcore::FullContractState &state);
Json optionalFullContractState(const std::optional<walletcore::FullContractState> &state);
Json encryptedData(const walletcore::keystore::EncryptedData &data);

// --- Readers ----------------------------------------------------------------
// The text under `key`; a missing or null value fails unless optional.
QString text(const QJsonObject &params, const char *key);
std::optional<QString> optionalText(const QJsonObject &params, const char *key);
std::optional<bool> optionalBool(const QJsonObject &params, const char *key);
// A whole number of the page's; fractions, infinities and numbers beyond
// the range fail.
std::optional<std::int64_t> optionalInteger(const QJsonObject &params, const char *key, std::int64_t min,
                                            std::int64_t max);
// How many rows a page may ask for at once.
inline constexpr std::uint32_t kMaxRows = 50;
// The page's "limit": 50 when absent, at most 50; zero, negative or
// fractional limits fail.
std::uint32_t rowLimit(const QJsonObject &params);
walletcore::Address address(const QJsonObject &params, const char *key);
std::optional<walletcore::FullContractState> optionalFullContractState(const QJsonObject &params, const char *key);
walletcore::Transaction transaction(const QJsonObject &params, const char *key);
FunctionCall functionCall(const QJsonValue &value, const char *key);
std::vector<AbiParam> abiParams(const QJsonObject &params, const char *key);
// An encrypted record as the page gave it; its algorithm is checked by the
// caller, after the user's password.
struct PageEncryptedData {
    QString algorithm;
    QString sourcePublicKey;
    QString recipientPublicKey;
    QString data;
    QString nonce;
};
PageEncryptedData encryptedData(const QJsonObject &params, const char *key);
// The object under `key` as core JSON; absent or null is an empty object.
Json objectOrEmpty(const QJsonObject &params, const char *key);

} // namespace quelt::kestrom::page
