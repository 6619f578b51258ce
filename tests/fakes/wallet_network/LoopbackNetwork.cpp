/*
 * Plays a blockchain node in memory, answering JSON-RPC text from a map of accounts keyed by raw
 * address. Requests from client() and from the HTTP server both pass through answer(), which
 * counts them, offers them to the intercept hook and otherwise wraps what result() returns or
 * throws. sendMessage only queues a message; reading the destination with getContractState makes
 * pollAccount() count towards its confirmation, and run() then executes it and stores the new
 * state and transaction. Nothing moves on a timer, so a message whose account is never read stays
 * waiting.
 */
#include "LoopbackNetwork.h"

#include "ChainFixture.h"

#include <Boc.h>
#include <CellBuilder.h>
#include <CellSlice.h>
#include <ChainDecoding.h>
#include <abi/AbiUtilities.h>
#include <transport/ChainReader.h>
#include <AccountState.h>
#include <TlbRecords.h>

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>

#include <algorithm>

namespace quelt::test {

using walletcore::BigInt;
using walletcore::Boc;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;

namespace {

// Builds the account cell by hand for an address with a balance and no code. Cells carry no field
// names and readers go by position, so the order and widths of these writes must stay as they are.
// The first bit is the one accountBody() takes off again.
CellRef uninitAccount(const StdAddress &address, const BigInt &balance)
{
    CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    b.storeVarUint(BigInt(0), 7).storeVarUint(BigInt(0), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1765000000, 32).storeBit(false);
    b.storeUint(0, 64).storeCoins(balance).storeBit(false);
    b.storeUint(0, 2); // account_uninit
    return b.build();
}

// The Account cell without its tag bit, as the JSON-RPC API carries it.
CellRef accountBody(const CellRef &account)
{
    walletcore::CellSlice s(account);
    s.loadBit();
    CellBuilder b;
    b.storeSlice(s);
    return b.build();
}

// Hands the request body straight to the network and ignores the URL and headers. It keeps a
// reference, so the network has to outlive the clients it gives out.
class InMemoryClient final : public walletcore::transport::IJrpcHttpClient {
public:
    explicit InMemoryClient(LoopbackNetwork &network) : m_network(network) {}
    QCoro::Task<QString> post(QString body, QString, walletcore::transport::HttpHeaders) override
    {
        co_return m_network.answer(body);
    }

private:
    LoopbackNetwork &m_network;
};

} // namespace

LoopbackNetwork::LoopbackNetwork(const Clock &clock) : m_clock(clock) {}

LoopbackNetwork::~LoopbackNetwork() = default;

// Puts a codeless account in place of whatever was there, so code set earlier is lost, while the
// list of transactions stays.
void LoopbackNetwork::setBalance(const StdAddress &address, const BigInt &balance)
{
    setAccount(address, uninitAccount(address, balance), 0);
}

void LoopbackNetwork::setAccount(const StdAddress &address, const CellRef &account, std::uint64_t lastLt)
{
    Account &entry = m_accounts[address.toRaw()];
    entry.account = account;
    entry.lastLt = lastLt;
}

bool LoopbackNetwork::hasAccount(const StdAddress &address) const { return m_accounts.contains(address.toRaw()); }

std::optional<BigInt> LoopbackNetwork::balanceOf(const StdAddress &address) const
{
    const auto it = m_accounts.find(address.toRaw());
    if (it == m_accounts.end())
        return std::nullopt;
    const auto account = executor::Account::fromAccount(it->second.account);
    executor::Coins coins = account.balance;
    std::string digits;
    // Digits are taken from the low end and put in front: 305 gives "5", "05", "305". The test
    // comes after the body so that a zero balance yields "0" and not an empty string.
    do {
        digits.insert(digits.begin(), char('0' + int(coins % 10)));
        coins /= 10;
    } while (coins != 0);
    return BigInt::fromDecimal(digits);
}

int LoopbackNetwork::requests(const std::string &method) const
{
    // Looks up without inserting, so asking about a method that was never called gives 0 and
    // leaves the map as it is.
    const auto it = m_requests.find(method);
    return it == m_requests.end() ? 0 : it->second;
}

int LoopbackNetwork::totalRequests() const
{
    int total = 0;
    for (const auto &[method, count] : m_requests)
        total += count;
    return total;
}

std::shared_ptr<walletcore::transport::IJrpcHttpClient> LoopbackNetwork::client()
{
    return std::make_shared<InMemoryClient>(*this);
}

QString LoopbackNetwork::answer(const QString &requestText)
{
    Json request;
    try {
        request = Json::parse(requestText.toStdString());
    } catch (const std::exception &) {
        return QStringLiteral(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    }
    const std::string method = request.value("method", std::string());
    // Counted before the hook runs, so intercepted requests are included; text that does not parse
    // is not counted.
    ++m_requests[method];
    if (intercept)
        if (auto scripted = intercept(request))
            return *scripted;
    Json out{{"jsonrpc", "2.0"}, {"id", request.contains("id") ? request["id"] : Json()}};
    // result() reports failures by throwing. Here they become a JSON-RPC error with the
    // exception's text, so the caller still gets a well-formed answer.
    try {
        out["result"] = result(request);
    } catch (const std::exception &e) {
        out["error"] = Json{{"code", -32000}, {"message", e.what()}};
    }
    return QString::fromStdString(out.dump());
}

// Adds one read to each message waiting for this account and runs those that have had enough. With
// confirmAfterPolls at 2, the first read leaves a message waiting and the second runs it. Due
// messages leave the queue before they run, in the order they were sent, so a refused one is not
// tried again.
void LoopbackNetwork::pollAccount(const std::string &raw)
{
    std::vector<Waiting> due;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->destination == raw && ++it->polls >= confirmAfterPolls) {
            due.push_back(*it);
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (const Waiting &waiting : due)
        run(waiting);
}

void LoopbackNetwork::run(const Waiting &waiting)
{
    const ChainFixture &fixture = ChainFixture::get();
    const auto to = StdAddress::parseRaw(waiting.destination);
    const auto it = m_accounts.find(waiting.destination);
    // A destination the network does not know is run as an empty account with no balance. It
    // enters m_accounts only after execution succeeds, so a refusal does not create it.
    const std::string account = Boc::toBase64(it == m_accounts.end() ? uninitAccount(*to, BigInt(0)) : it->second.account);
    try {
        const auto [after, transaction] = walletcore::abi::AbiUtilities::executeLocal(
            account, Boc::toBase64(fixture.config), false, fixture.globalId, Boc::toBase64(waiting.message),
            std::nullopt, std::uint32_t(m_clock.now().toSecsSinceEpoch()));
        const CellRef cell = Boc::fromBase64(transaction.boc->toStdString(), walletcore::BocLimits::transaction());
        Account &entry = m_accounts[waiting.destination];
        // Inserted at the front to keep the list newest first, the order getTransactionsList
        // relies on when it cuts a page.
        entry.transactions.insert(entry.transactions.begin(), cell);
        entry.account = Boc::fromBase64(after, walletcore::BocLimits::accountState());
        entry.lastLt = std::stoull(transaction.id.lt.toStdString());
        ++m_confirmed;
    } catch (const std::exception &) {
        ++m_refused; // the message leaves nothing behind
    }
}

// Serves one method per block and throws for what it cannot answer. "params" must be present even
// for getBlockchainConfig, which reads nothing from it.
Json LoopbackNetwork::result(const Json &request)
{
    const std::string method = request.at("method");
    const Json &params = request.at("params");
    const ChainFixture &fixture = ChainFixture::get();
    if (method == "getBlockchainConfig")
        return Json{{"globalId", fixture.globalId}, {"config", Boc::toBase64(fixture.config)}, {"seqno", 1}};
    if (method == "getContractState") {
        const std::string raw = StdAddress::parseRaw(params.at("address").get<std::string>())->toRaw();
        // Runs before the lookup, so the read that confirms a message already shows its effect,
        // even when that message has just created the account.
        pollAccount(raw);
        const auto it = m_accounts.find(raw);
        const std::uint32_t now = std::uint32_t(m_clock.now().toSecsSinceEpoch());
        if (it == m_accounts.end())
            return Json{{"type", "notExists"}, {"timings", {{"genLt", "0"}, {"genUtime", now}}}};
        return Json{{"type", "exists"},
                    {"account", Boc::toBase64(accountBody(it->second.account))},
                    {"lastTransactionId", {{"isExact", true}, {"lt", std::to_string(it->second.lastLt)}}},
                    {"timings", {{"genLt", std::to_string(it->second.lastLt)}, {"genUtime", now}}}};
    }
    if (method == "getTransactionsList") {
        const std::string raw = StdAddress::parseRaw(params.at("account").get<std::string>())->toRaw();
        // The starting point is inclusive: with transactions at 50, 40 and 30, a start of 40 and a
        // limit of 2 give 40 and 30. An unknown account gives an empty page.
        std::optional<std::uint64_t> from;
        if (params.contains("lastTransactionLt"))
            from = std::stoull(params["lastTransactionLt"].get<std::string>());
        const std::size_t limit = params.at("limit");
        std::vector<CellRef> page;
        if (const auto it = m_accounts.find(raw); it != m_accounts.end())
            for (const CellRef &cell : it->second.transactions)
                if (page.size() < limit && (!from || ChainFixture::lt(cell) <= *from))
                    page.push_back(cell);
        // Reverse, then move the first to the end: a, b, c becomes c, b, a and then b, a, c.
        if (scramblePages && page.size() > 1) {
            std::reverse(page.begin(), page.end());
            std::rotate(page.begin(), page.begin() + 1, page.end());
        }
        // Added after the limit was applied, so such a page can be longer than the caller asked
        // for.
        if (scramblePages)
            page.insert(page.end(), foreignTransactions.begin(), foreignTransactions.end());
        Json list = Json::array();
        for (const CellRef &cell : page)
            list.push_back(Boc::toBase64(cell));
        return list;
    }
    if (method == "getTransaction" || method == "getDstTransaction") {
        const std::string wanted = method == "getTransaction" ? params.at("id").get<std::string>()
                                                              : params.at("messageHash").get<std::string>();
        // Neither method names an account, so the transactions of all accounts are searched: by
        // the hash of the transaction cell for getTransaction, by that of its inbound message for
        // getDstTransaction. No match gives null, not an error.
        for (const auto &[raw, account] : m_accounts)
            for (const CellRef &cell : account.transactions) {
                const bool match = method == "getTransaction"
                                       ? cell->hashHex() == wanted
                                       : walletcore::decodeTransaction(cell).inMessage.hash.toStdString() == wanted;
                if (match)
                    return Boc::toBase64(cell);
            }
        return Json();
    }
    if (method == "sendMessage") {
        const CellRef message =
            Boc::fromBase64(params.at("message").get<std::string>(), walletcore::BocLimits::transaction());
        const auto decoded = walletcore::decodeMessage(message);
        if (!decoded.dst)
            throw std::runtime_error("a message without a destination");
        const auto to = StdAddress::parse(decoded.dst->address().toStdString());
        if (!to)
            throw std::runtime_error("a message to an unknown kind of address");
        // Stored under the raw address, the form pollAccount() compares with. The null answer
        // means accepted, not executed: a message that will be refused still counts as sent.
        m_waiting.push_back(Waiting{message, to->toRaw(), 0});
        ++m_sent;
        return Json();
    }
    if (method == "getAccountsByCodeHash") {
        // Active accounts whose code has that hash, in address order, after
        // the continuation address when one is given.
        const std::string wanted = params.at("codeHash").get<std::string>();
        const std::size_t limit = params.at("limit");
        std::optional<std::string> after;
        // Brought to the raw form of the map keys, so that the string comparison below follows the
        // map's own order and the next page starts just after this address.
        if (params.contains("continuation") && params.at("continuation").is_string())
            after = StdAddress::parseRaw(params.at("continuation").get<std::string>())->toRaw();
        Json list = Json::array();
        for (const auto &[raw, entry] : m_accounts) {
            if (list.size() >= limit)
                break;
            if (after && raw <= *after)
                continue;
            // Accounts without code, such as those made by setBalance(), never match.
            const auto account = walletcore::tlb::loadAccount(entry.account);
            if (account && account->stateInit && account->stateInit->code
                && account->stateInit->code->hashHex() == wanted)
                list.push_back(raw);
        }
        return list;
    }
    throw std::runtime_error("unknown method " + method);
}

quint16 LoopbackNetwork::serve(quint16 port)
{
    // A second call destroys the earlier server before the new one listens. Port 0 lets the system
    // choose, and url() is only useful once this has returned a port other than 0.
    m_server = std::make_unique<QHttpServer>();
    m_server->route("/jrpc", [this](const QHttpServerRequest &request) {
        return QHttpServerResponse("application/json", answer(QString::fromUtf8(request.body())).toUtf8());
    });
    m_port = m_server->listen(QHostAddress::LocalHost, port);
    return m_port;
}

QString LoopbackNetwork::url() const { return QStringLiteral("http://127.0.0.1:%1/jrpc").arg(m_port); }

} // namespace quelt::test
