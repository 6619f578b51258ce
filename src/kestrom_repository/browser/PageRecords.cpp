/*
 * Moves records between the page's Qt JSON and the core's ordered JSON. Writers fill core JSON
 * from the core's structs, and toPage turns the finished result into page JSON. Readers look up
 * one key of the page's params, check its type and pass nested records through toCore to the
 * core's own fromJson. Bad input leaves as a ProviderError, raised by invalid() or by the catch
 * blocks that rewrap the core's errors. No state is kept between calls, so the functions can be
 * called in any order.
 */
#include "PageRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace quelt::kestrom::page {

namespace {
// Callers rely on this never returning: text() dereferences its optional right after the check,
// with no else branch.
[[noreturn]] void invalid(const char *key, const char *what)
{
    // Both markers are filled in one call, so a percent sign in the key is not taken for a marker.
    // For "limit" and "must be a number" the text is: Invalid params: "limit" must be a number.
    throw ProviderError(QStringLiteral("Invalid params: \"%1\" %2").arg(QLatin1String(key), QLatin1String(what)));
}

// QJsonObject::value() gives Undefined for a missing key and Null for an explicit null; both count
// as absent. False, 0 and an empty string are present values.
bool absent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

// Only a missing optional becomes null; an empty string is still written as an empty string.
Json nullable(const std::optional<QString> &text) { return text ? Json(text->toStdString()) : Json(nullptr); }

// The core's reader on page JSON; its failures name the key.
template <typename R>
R readRecord(const QJsonValue &value, const char *key)
{
    // Tested before the core's reader runs, so a page that sends a string or an array gets a plain
    // type error instead of the core's wording.
    if (!value.isObject())
        invalid(key, "must be an object");
    // Whatever the core's reader throws is turned into a ProviderError, so the page sees which key
    // failed along with the core's reason.
    try {
        return R::fromJson(toCore(value));
    } catch (const std::exception &error) {
        throw ProviderError(QStringLiteral("Invalid params: \"%1\": %2")
                                .arg(QLatin1String(key), QString::fromUtf8(error.what())));
    }
}
} // namespace

// Copies the value recursively, one call per nesting level. Undefined has no counterpart in core
// JSON and becomes null, the same as an explicit null.
Json toCore(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return nullptr;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers stay integers, so the core reads them as such.
        if (std::trunc(number) == number && std::fabs(number) <= 9007199254740991.0)
            return static_cast<std::int64_t>(number);
        // Reached by fractions such as 5.5, and by whole numbers beyond the bound such as 1e300,
        // for which the cast to std::int64_t would overflow. 5.0 has already left above as the
        // integer 5.
        return number;
    }
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Array: {
        Json array = Json::array();
        for (const QJsonValue &item : value.toArray())
            array.push_back(toCore(item));
        return array;
    }
    case QJsonValue::Object: {
        Json object = Json::object();
        // The copy is needed: toObject() returns a new object each time, and begin() and end()
        // must belong to the same one.
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object[it.key().toStdString()] = toCore(it.value());
        return object;
    }
    }
    return nullptr;
}

// The reverse of toCore, used on finished results. Integers, unsigned numbers and floats all end
// as page numbers, so the kind of number is not kept on a round trip.
QJsonValue toPage(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QJsonValue::Null;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return static_cast<qint64>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        // QJsonValue has no unsigned 64-bit form, so the number goes through double, which is
        // exact up to 2^53. Put larger quantities in a record as text, as the writers below do for
        // lt, value and totalFees.
        return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::array: {
        QJsonArray array;
        for (const Json &item : value)
            array.append(toPage(item));
        return array;
    }
    case Json::value_t::object: {
        // QJsonObject keeps its keys sorted, so the key order set by the writers does not last
        // beyond this point.
        QJsonObject object;
        for (auto it = value.begin(); it != value.end(); ++it)
            object.insert(QString::fromStdString(it.key()), toPage(it.value()));
        return object;
    }
    case Json::value_t::binary:
        // Binary has no form in page JSON and falls through to the null at the end.
        break;
    }
    return QJsonValue::Null;
}

// getTransactions sends this object as its continuation and later reads "lt" back with text(), so
// lt must stay a string for a page to return the object as it got it.
Json transactionId(const walletcore::TransactionId &id)
{
    return Json{{"lt", id.lt.toStdString()}, {"hash", id.hash.toStdString()}};
}

// Filled key by key: an initializer list would copy every nested value.
Json message(const walletcore::Message &message)
{
    Json json = Json::object();
    json["hash"] = message.hash.toStdString();
    // Both arms are wrapped in Json because the conditional operator needs one common type. The
    // key is written even when the message has no source.
    json["src"] = message.src ? Json(message.src->address().toStdString()) : Json(nullptr);
    json["dst"] = message.dst ? Json(message.dst->address().toStdString()) : Json(nullptr);
    json["value"] = message.value.toString();
    json["bounce"] = message.bounce;
    json["bounced"] = message.bounced;
    json["body"] = nullable(message.body);
    json["bodyHash"] = nullable(message.bodyHash);
    return json;
}

Json transaction(const walletcore::Transaction &tx)
{
    Json outMessages = Json::array();
    for (const auto &out : tx.outMessages)
        outMessages.push_back(message(out));
    Json json = Json::object();
    json["id"] = transactionId(tx.id);
    json["prevTransactionId"] = tx.prevTransactionId ? transactionId(*tx.prevTransactionId) : Json(nullptr);
    // Milliseconds are cut to whole seconds by integer division: 1700000000999 becomes 1700000000.
    json["createdAt"] = tx.createdAt.value.toMSecsSinceEpoch() / 1000;
    json["aborted"] = tx.aborted;
    // Tests whether a code is there, not its value: an exit code of 0 is written as 0, and null
    // means there is none.
    json["exitCode"] = tx.exitCode ? Json(*tx.exitCode) : Json(nullptr);
    json["resultCode"] = tx.resultCode ? Json(*tx.resultCode) : Json(nullptr);
    json["origStatus"] = walletcore::accountStatusName(tx.origStatus).toStdString();
    json["endStatus"] = walletcore::accountStatusName(tx.endStatus).toStdString();
    json["totalFees"] = tx.totalFees.toString();
    json["inMessage"] = message(tx.inMessage);
    json["outMessages"] = std::move(outMessages);
    return json;
}

Json transactions(const std::vector<walletcore::Transaction> &list)
{
    Json array = Json::array();
    // Json has no reserve of its own, so this reaches the array inside it. get_ref throws on a
    // type mismatch, so the value must already be an array, even for an empty list.
    array.get_ref<Json::array_t &>().reserve(list.size());
    for (const auto &tx : list)
        array.push_back(transaction(tx));
    return array;
}

Json batchInfo(const walletcore::TransactionsBatchInfo &info)
{
    // Any batch type other than oldTransactions is reported as "new".
    return Json{{"minLt", info.minLt.toStdString()},
                {"maxLt", info.maxLt.toStdString()},
                {"batchType", info.batchType == walletcore::TransactionsBatchType::oldTransactions ? "old" : "new"}};
}

namespace {
// Shared by the short and the full state, so a field added or renamed here changes both replies
// together. It accepts any record with these members.
template <typename S>
Json stateFields(const S &state)
{
    // Stays null when the account has no last transaction. Its hash can be null on its own while
    // isExact and lt are filled.
    Json last = nullptr;
    if (state.lastTransactionId)
        last = Json{{"isExact", state.lastTransactionId->isExact},
                    {"lt", state.lastTransactionId->lt.toStdString()},
                    {"hash", nullable(state.lastTransactionId->hash)}};
    return Json{{"balance", state.balance.toString()},
                {"genTimings",
                 Json{{"genLt", state.genTimings.genLt.toStdString()}, {"genUtime", state.genTimings.genUtime}}},
                {"lastTransactionId", std::move(last)},
                {"isDeployed", state.isDeployed},
                {"codeHash", nullable(state.codeHash)}};
}
} // namespace

Json contractState(const walletcore::ContractState &state) { return stateFields(state); }

Json fullContractState(const walletcore::FullContractState &state)
{
    Json json = stateFields(state);
    // The only key the full state adds to the shared ones; it comes last.
    json["boc"] = state.boc.toStdString();
    return json;
}

Json optionalFullContractState(const std::optional<walletcore::FullContractState> &state)
{
    return state ? fullContractState(*state) : Json(nullptr);
}

// Writes the five keys that the encryptedData reader below asks for, so a record from encryptData
// has the shape decryptData reads. Change the two together.
Json encryptedData(const walletcore::keystore::EncryptedData &data)
{
    return Json{{"algorithm", walletcore::keystore::toJsonName(data.algorithm).toStdString()},
                {"sourcePublicKey", data.sourcePublicKey.toStdString()},
                {"recipientPublicKey", data.recipientPublicKey.toStdString()},
                {"data", data.data.toStdString()},
                {"nonce", data.nonce.toStdString()}};
}

// Adds only the "missing" failure to optionalText, which has already rejected other types. An
// empty string counts as present and is returned.
QString text(const QJsonObject &params, const char *key)
{
    const auto value = optionalText(params, key);
    if (!value)
        invalid(key, "is missing");
    return *value;
}

std::optional<QString> optionalText(const QJsonObject &params, const char *key)
{
    const QJsonValue value = params.value(QLatin1String(key));
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        invalid(key, "must be a string");
    return value.toString();
}

// Nothing is coerced: 1, 0 and "true" fail instead of being read as booleans.
std::optional<bool> optionalBool(const QJsonObject &params, const char *key)
{
    const QJsonValue value = params.value(QLatin1String(key));
    if (absent(value))
        return std::nullopt;
    if (!value.isBool())
        invalid(key, "must be a boolean");
    return value.toBool();
}

// With the bounds 0 and 4294967295, as computeStorageFee passes them, 4294967295 is returned,
// 4294967296 is out of range, and 1.5 fails earlier as not whole.
std::optional<std::int64_t> optionalInteger(const QJsonObject &params, const char *key, std::int64_t min,
                                            std::int64_t max)
{
    const QJsonValue value = params.value(QLatin1String(key));
    if (absent(value))
        return std::nullopt;
    if (!value.isDouble())
        invalid(key, "must be a number");
    const double number = value.toDouble();
    // An infinity equals its own truncation, so the whole-number test alone would let it through;
    // isfinite has to be asked as well.
    if (!std::isfinite(number) || std::trunc(number) != number)
        invalid(key, "must be a whole number");
    // The bounds are compared as doubles, which is exact for bounds within 2^53. Keep them there,
    // so that the cast below stays in range.
    if (number < static_cast<double>(min) || number > static_cast<double>(max))
        invalid(key, "is out of range");
    return static_cast<std::int64_t>(number);
}

std::uint32_t rowLimit(const QJsonObject &params)
{
    const QJsonValue value = params.value(QStringLiteral("limit"));
    if (absent(value))
        return kMaxRows;
    if (!value.isDouble())
        invalid("limit", "must be a number");
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < 1)
        invalid("limit", "must be a whole number above zero");
    // The comparison comes before the cast, so a huge number never reaches the narrowing: 20 gives
    // 20, while 1000 and 1e12 both give 50. Too large a limit is lowered, not refused.
    return number > kMaxRows ? kMaxRows : static_cast<std::uint32_t>(number);
}

walletcore::Address address(const QJsonObject &params, const char *key)
{
    // text() has already failed for a missing or non-string value, so isValid() judges only the
    // wording of the address.
    const walletcore::Address parsed(text(params, key));
    if (!parsed.isValid())
        invalid(key, "is not an address");
    return parsed;
}

// Only absence gives an empty result; a state that is present but malformed throws. A caller that
// needs the state must test for empty, as computeStorageFee does.
std::optional<walletcore::FullContractState> optionalFullContractState(const QJsonObject &params, const char *key)
{
    const QJsonValue value = params.value(QLatin1String(key));
    if (absent(value))
        return std::nullopt;
    return readRecord<walletcore::FullContractState>(value, key);
}

walletcore::Transaction transaction(const QJsonObject &params, const char *key)
{
    const QJsonValue value = params.value(QLatin1String(key));
    // Without this test a missing key would reach readRecord and be reported as "must be an
    // object".
    if (absent(value))
        invalid(key, "is missing");
    return readRecord<walletcore::Transaction>(value, key);
}

// Takes the call's value itself, not the params around it; the key serves only to name the call in
// error texts.
FunctionCall functionCall(const QJsonValue &value, const char *key)
{
    if (!value.isObject())
        invalid(key, "must be an object");
    const QJsonObject object = value.toObject();
    FunctionCall call;
    call.abi = object.value(QStringLiteral("abi")).toString();
    call.method = object.value(QStringLiteral("method")).toString();
    // toString() above gives an empty string for a value of another type, so the types are tested
    // here before the call can be returned.
    if (!object.value(QStringLiteral("abi")).isString() || !object.value(QStringLiteral("method")).isString())
        invalid(key, "must have the text keys \"abi\" and \"method\"");
    const QJsonValue params = object.value(QStringLiteral("params"));
    if (!absent(params) && !params.isObject())
        invalid(key, "must have an object under \"params\"");
    // Absent and null params both become an empty object, so call.params is an object in each call
    // returned.
    call.params = params.isObject() ? toCore(params) : Json::object();
    return call;
}

std::vector<AbiParam> abiParams(const QJsonObject &params, const char *key)
{
    const QJsonValue value = params.value(QLatin1String(key));
    // An absent key is Undefined, not an array, so it fails here as well. An empty array passes
    // and gives an empty list.
    if (!value.isArray())
        invalid(key, "must be an array");
    // Covers the whole loop: one item that the core cannot read fails the entire list, and no
    // partial list is returned.
    try {
        std::vector<AbiParam> list;
        for (const Json &item : toCore(value))
            list.push_back(AbiParam::fromJson(item));
        return list;
    } catch (const std::exception &error) {
        throw ProviderError(QStringLiteral("Invalid params: \"%1\": %2")
                                .arg(QLatin1String(key), QString::fromUtf8(error.what())));
    }
}

PageEncryptedData encryptedData(const QJsonObject &params, const char *key)
{
    const QJsonValue value = params.value(QLatin1String(key));
    if (!value.isObject())
        invalid(key, "must be an object");
    const QJsonObject record = value.toObject();
    // Braced initializers run left to right, so the first bad key in this order is the one
    // reported. The error names the inner key, such as "nonce", not the record's own key.
    return {text(record, "algorithm"), text(record, "sourcePublicKey"), text(record, "recipientPublicKey"),
            text(record, "data"), text(record, "nonce")};
}

Json objectOrEmpty(const QJsonObject &params, const char *key)
{
    const QJsonValue value = params.value(QLatin1String(key));
    if (absent(value))
        return Json::object();
    if (!value.isObject())
        invalid(key, "must be an object");
    return toCore(value);
}

} // namespace quelt::kestrom::page
