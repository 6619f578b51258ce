#pragma once

// A wallet network in memory that answers the JSON-RPC light API, for the
// program's own core and transports: accounts and their balances, the
// transactions of each account (newest first), and the messages sent to it.
// A sent message is run on the transaction executor, as the network would,
// once its account has been read `confirmAfterPolls` times; the executor
// refuses a message past its expiry, so an expired message never becomes a
// transaction. Time is the clock given (whole seconds). Every request is
// counted by method; sends, confirmations and refusals are counted too.
//
// The same network answers in memory (client()) or over HTTP on a loopback
// port (serve()), where the program's own HTTP client reaches it.

#include <BigInt.h>
#include <Cell.h>
#include <Clock.h>
#include <JsonRecord.h>
#include <StdAddress.h>
#include <transport/HttpClients.h>

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHttpServer;

namespace quelt::test {

class LoopbackNetwork {
public:
    explicit LoopbackNetwork(const Clock &clock);
    ~LoopbackNetwork();

    // --- The chain ---------------------------------------------------------
    // An account that holds `balance` and has no code yet.
    void setBalance(const walletcore::StdAddress &address, const walletcore::BigInt &balance);
    void setAccount(const walletcore::StdAddress &address, const walletcore::CellRef &account, std::uint64_t lastLt);
    // The balance the network shows; none for an account it does not have.
    std::optional<walletcore::BigInt> balanceOf(const walletcore::StdAddress &address) const;
    bool hasAccount(const walletcore::StdAddress &address) const;

    // A sent message becomes a transaction on this read of its account.
    int confirmAfterPolls = 1;

    // --- Counts -------------------------------------------------------------
    int requests(const std::string &method) const;
    int totalRequests() const;
    int sentMessages() const { return m_sent; }
    int confirmations() const { return m_confirmed; }
    // Messages the executor refused (past expiry, a bad signature, no funds).
    int refusals() const { return m_refused; }
    int waitingMessages() const { return int(m_waiting.size()); }

    // --- Faults ----------------------------------------------------------------
    // Transaction pages come in scrambled order, with these transactions of
    // other accounts mixed into every page, as a hostile node sends them.
    bool scramblePages = false;
    std::vector<walletcore::CellRef> foreignTransactions;
    // Called before each answer; an answer it gives (any text) goes out in
    // place of the network's own. Hostile nodes are played through it.
    std::function<std::optional<QString>(const walletcore::Json &request)> intercept;

    // --- Serving ------------------------------------------------------------------
    // The JSON-RPC answer to one request text.
    QString answer(const QString &requestText);
    std::shared_ptr<walletcore::transport::IJrpcHttpClient> client();
    // Serves POST /jrpc on 127.0.0.1:`port`; answers the port, 0 when it
    // cannot listen.
    quint16 serve(quint16 port);
    QString url() const;

private:
    struct Account {
        walletcore::CellRef account;
        std::uint64_t lastLt = 0;
        std::vector<walletcore::CellRef> transactions; // newest first
    };
    struct Waiting {
        walletcore::CellRef message;
        std::string destination;
        int polls = 0;
    };
    walletcore::Json result(const walletcore::Json &request);
    void pollAccount(const std::string &raw);
    void run(const Waiting &waiting);

    const Clock &m_clock;
    std::map<std::string, Account> m_accounts;
    std::vector<Waiting> m_waiting;
    std::map<std::string, int> m_requests;
    int m_sent = 0;
    int m_confirmed = 0;
    int m_refused = 0;
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
};

} // namespace quelt::test
