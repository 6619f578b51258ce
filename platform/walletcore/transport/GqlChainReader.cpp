/*
 * Answers chain reads by sending fixed GraphQL queries and decoding the rows that come back. Each
 * call builds its variables and passes them to `query`, which serialises them with `request`,
 * posts them over the connection and yields the object that `dataOf` has checked. `rows` and
 * `textOf` then extract the list and its text fields, and cells are decoded from base64 under
 * BocLimits. Missing data shows in two ways: account and transaction lookups return an empty
 * result, while block and configuration reads throw. Between calls the reader keeps nothing but
 * the connection reference.
 */
#include "GqlChainReader.h"

#include <Boc.h>

namespace quelt::walletcore::transport {

namespace {

// The queries, one per read. Logical times travel as decimal text.
constexpr const char *kAccountQuery =
    "query($address: String!) { accounts(filter: {id: {eq: $address}}) { boc } }";
constexpr const char *kTransactionsQuery =
    "query($address: String!, $limit: Int) { transactions(filter: {account_addr: {eq: $address}}, "
    "orderBy: [{path: \"lt\", direction: DESC}], limit: $limit) { boc } }";
// `le` includes the starting point: with transactions at 50, 40 and 30, a start of 40 and a limit
// of 2 give 40 and 30. A caller paging by the last time it saw gets that transaction again.
constexpr const char *kTransactionsFromQuery =
    "query($address: String!, $lt: String, $limit: Int) { transactions(filter: {account_addr: {eq: $address}, "
    "lt: {le: $lt}}, orderBy: [{path: \"lt\", direction: DESC}], limit: $limit) { boc } }";
constexpr const char *kTransactionQuery = "query($hash: String!) { transactions(filter: {id: {eq: $hash}}) { boc } }";
constexpr const char *kDstTransactionQuery =
    "query($hash: String!) { transactions(filter: {in_msg: {eq: $hash}}) { boc } }";
// `gt` excludes the given id, and the ascending order makes it usable as a page mark: for ids a,
// b, c, d and a limit of 2, continuing after b gives c and d.
constexpr const char *kAccountsByCodeHashQuery =
    "query($codeHash: String!, $after: String, $limit: Int) { accounts(filter: {code_hash: {eq: $codeHash}, "
    "id: {gt: $after}}, orderBy: [{path: \"id\", direction: ASC}], limit: $limit) { id } }";
constexpr const char *kKeyBlockQuery =
    "query { blocks(filter: {workchain_id: {eq: -1}, key_block: {eq: true}}, "
    "orderBy: [{path: \"seq_no\", direction: DESC}], limit: 1) { boc } }";
constexpr const char *kLatestBlockQuery =
    "query($workchain: Int) { blocks(filter: {workchain_id: {eq: $workchain}}, "
    "orderBy: [{path: \"seq_no\", direction: DESC}], limit: 1) { id end_lt gen_utime } }";
constexpr const char *kBlockQuery = "query($id: String!) { blocks(filter: {id: {eq: $id}}) { id boc } }";
// Finds the successor by its reference to the current block's id, not by sequence number.
constexpr const char *kNextBlockQuery =
    "query($workchain: Int, $id: String!, $timeout: Float) { blocks(filter: {workchain_id: {eq: $workchain}, "
    "prev_ref: {root_hash: {eq: $id}}}, timeout: $timeout) { id } }";
// Messages go to the network as requests: the message hash in base64 as
// the id, the bag of cells as the body, the expiry in milliseconds.
constexpr const char *kPostRequestsMutation =
    "mutation($requests: [Request]) { postRequests(requests: $requests) }";

// Returns a reference into `data`, so callers keep the answer in a local while they use the list.
// An empty list is accepted; a missing or null one throws.
const Json &rows(const Json &data, const char *collection)
{
    const auto it = data.find(collection);
    if (it == data.end() || !it->is_array())
        throw WalletCoreError(std::string("the answer has no list \"") + collection + "\"");
    return *it;
}

std::string textOf(const Json &row, const char *key)
{
    if (!row.is_object())
        throw WalletCoreError("expected an object in the answer");
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string())
        throw WalletCoreError(std::string("expected text for \"") + key + "\"");
    return it->get<std::string>();
}

// An empty list means the transaction was not found; a row that cannot be decoded throws instead.
// Rows after the first are ignored.
std::optional<CellRef> firstTransaction(const Json &data)
{
    const Json &list = rows(data, "transactions");
    if (list.empty())
        return std::nullopt;
    return cellFromBase64(textOf(list.front(), "boc"), BocLimits::transaction());
}

QCoro::Task<Json> queryOn(GqlConnection *connection, QString body)
{
    const QString answer = co_await connection->post(std::move(body));
    co_return GqlChainReader::dataOf(answer);
}

// A number the endpoint may give as a number, a decimal text or a "0x" text.
std::uint64_t unsignedOf(const Json &value, const char *what)
{
    // A JSON number that is negative or has a fraction is refused.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return value.get<std::uint64_t>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        try {
            std::size_t used = 0;
            const bool hex = text.rfind("0x", 0) == 0;
            const auto n = std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
            // The whole text must be consumed. "0x1f" is parsed as "1f" with 2 characters used,
            // equal to 4 - 2, and gives 31; "12ab" stops after 2 of 4 and is refused. Text too
            // large for 64 bits makes `stoull` throw, which ends in the same error below.
            if (used == (hex ? text.size() - 2 : text.size()))
                return n;
        } catch (const std::exception &) {
        }
    }
    throw WalletCoreError(std::string("malformed number for \"") + what + "\"");
}

} // namespace

QString GqlChainReader::request(const char *query, const Json &variables)
{
    Json body = Json::object();
    body["query"] = query;
    body["variables"] = variables;
    return QString::fromStdString(body.dump());
}

Json GqlChainReader::dataOf(const QString &answer)
{
    const Json parsed = answerObject(answer, "GraphQL");
    // Checked before `data`, so an answer carrying both is refused rather than used in part. An
    // empty or non-list "errors" does not count as a failure.
    if (const auto errors = parsed.find("errors"); errors != parsed.end() && errors->is_array() && !errors->empty()) {
        const Json &first = errors->front();
        // Falls back to the JSON of the whole first error when it has no text message.
        // `boundedText` is applied either way.
        const auto message = first.is_object() ? first.find("message") : first.end();
        throw EndpointRefusal("query", boundedText(first.is_object() && message != first.end() && message->is_string()
                                                       ? message->get<std::string>()
                                                       : first.dump()));
    }
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_object())
        throw WalletCoreError("the endpoint's answer has no data");
    return *data;
}

// Not a coroutine: the request text is complete before anything suspends, so `text` and
// `variables` need not outlive the call.
QCoro::Task<Json> GqlChainReader::query(const char *text, Json variables)
{
    return queryOn(&connection_, request(text, variables));
}

QCoro::Task<AccountRead> GqlChainReader::readAccount(StdAddress address)
{
    Json params = Json{{"address", address.toRaw()}};
    const Json data = co_await query(kAccountQuery, std::move(params));
    const Json &list = rows(data, "accounts");
    AccountRead read;
    read.timings.genLt = QStringLiteral("0");
    if (list.empty() || list.front().is_null())
        co_return read;
    const auto &row = list.front();
    // A null "boc" counts as an account that does not exist, like an empty list or a null row. A
    // row lacking the key altogether is malformed and throws in `textOf`.
    if (row.is_object() && row.contains("boc") && row["boc"].is_null())
        co_return read;
    read.exists = true;
    read.account = cellFromBase64(textOf(row, "boc"), BocLimits::accountState());
    co_return read;
}

QCoro::Task<std::vector<CellRef>> GqlChainReader::readTransactions(StdAddress address,
                                                                  std::optional<std::uint64_t> fromLt,
                                                                  std::uint32_t count)
{
    Json variables{{"address", address.toRaw()}, {"limit", count}};
    // The variable and the choice of query below depend on the same condition and must stay in
    // step.
    if (fromLt)
        variables["lt"] = std::to_string(*fromLt);
    const char *const text = fromLt ? kTransactionsFromQuery : kTransactionsQuery;
    const Json data = co_await query(text, std::move(variables));
    std::vector<CellRef> cells;
    // One malformed row fails the whole read, so the caller never gets a list with gaps.
    for (const Json &row : rows(data, "transactions"))
        cells.push_back(cellFromBase64(textOf(row, "boc"), BocLimits::transaction()));
    co_return cells;
}

QCoro::Task<std::optional<CellRef>> GqlChainReader::readTransaction(QString hash)
{
    Json params = Json{{"hash", hash.toStdString()}};
    const Json data = co_await query(kTransactionQuery, std::move(params));
    co_return firstTransaction(data);
}

QCoro::Task<std::optional<CellRef>> GqlChainReader::readDstTransaction(QString messageHash)
{
    Json params = Json{{"hash", messageHash.toStdString()}};
    const Json data = co_await query(kDstTransactionQuery, std::move(params));
    co_return firstTransaction(data);
}

QCoro::Task<std::vector<QString>> GqlChainReader::readAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                                        std::optional<QString> continuation)
{
    Json variables{{"codeHash", codeHash.toStdString()}, {"limit", limit}};
    // Set on the first page too, because the query's filter uses it in either case.
    variables["after"] = continuation ? continuation->toStdString() : std::string();
    const Json data = co_await query(kAccountsByCodeHashQuery, std::move(variables));
    std::vector<QString> addresses;
    for (const Json &row : rows(data, "accounts")) {
        addresses.push_back(rawAddressOf(textOf(row, "id")));
    }
    co_return addresses;
}

QCoro::Task<ConfigRead> GqlChainReader::readConfig()
{
    Json params = Json::object();
    const Json data = co_await query(kKeyBlockQuery, std::move(params));
    const Json &list = rows(data, "blocks");
    // Without a key block there is no configuration to return, so this is an error and not an
    // empty result.
    if (list.empty())
        throw WalletCoreError("the endpoint knows no key block");
    // A key block carries the whole configuration; allow for its size.
    co_return configFromKeyBlock(cellFromBase64(textOf(list.front(), "boc"), BocLimits{16u << 20, 1u << 18, 1}));
}

QCoro::Task<LatestBlock> GqlChainReader::readLatestBlock(StdAddress address)
{
    Json params = Json{{"workchain", address.workchain}};
    const Json data = co_await query(kLatestBlockQuery, std::move(params));
    const Json &list = rows(data, "blocks");
    if (list.empty())
        throw WalletCoreError("the endpoint knows no block");
    const Json &row = list.front();
    LatestBlock block;
    block.id = QString::fromStdString(textOf(row, "id"));
    // A missing field becomes null here, which `unsignedOf` refuses. `value` needs an object, and
    // the `textOf` call above has already made sure of that.
    block.endLt = unsignedOf(row.value("end_lt", Json()), "end_lt");
    block.genUtime = std::int64_t(unsignedOf(row.value("gen_utime", Json()), "gen_utime"));
    co_return block;
}

QCoro::Task<QString> GqlChainReader::readBlock(QString id)
{
    Json params = Json{{"id", id.toStdString()}};
    const Json data = co_await query(kBlockQuery, std::move(params));
    const Json &list = rows(data, "blocks");
    if (list.empty())
        throw WalletCoreError("the endpoint does not know the block");
    co_return QString::fromStdString(list.front().dump());
}

// Only the workchain of `address` matters. The waiting is done by the endpoint, which receives
// `timeoutMs` unchanged; an empty list afterwards is reported as an error.
QCoro::Task<QString> GqlChainReader::readNextBlockId(StdAddress address, QString currentBlockId,
                                                     std::uint64_t timeoutMs)
{
    Json params = Json::object();
    params["workchain"] = address.workchain;
    params["id"] = currentBlockId.toStdString();
    params["timeout"] = timeoutMs;
    const Json data = co_await query(kNextBlockQuery, std::move(params));
    const Json &list = rows(data, "blocks");
    if (list.empty())
        throw WalletCoreError("no next block within the time-out");
    co_return QString::fromStdString(textOf(list.front(), "id"));
}

// Returns once the endpoint has accepted the request, which does not show that the message was
// processed on chain. A refusal surfaces as the exception from `dataOf`.
QCoro::Task<void> GqlChainReader::sendMessage(CellRef message, std::uint32_t expireAt)
{
    if (!message)
        throw WalletCoreError("no message to send");
    // The hash is turned from hex into raw bytes first, so the base64 encodes the bytes and not
    // the hex digits: "00ff" becomes "AP8=".
    const QByteArray id = QByteArray::fromHex(QByteArray::fromStdString(message->hashHex())).toBase64();
    Json request = Json::object();
    request["id"] = id.toStdString();
    request["body"] = Boc::toBase64(message);
    // Multiplied as a double because the milliseconds can exceed 32 bits: 5,000,000 seconds give
    // 5,000,000,000, above the limit of 4,294,967,295. Every product of this range is exact in a
    // double.
    request["expireAt"] = double(expireAt) * 1000.0;
    Json variables = Json::object();
    variables["requests"] = Json::array({std::move(request)});
    (void)co_await query(kPostRequestsMutation, std::move(variables));
}

} // namespace quelt::walletcore::transport
