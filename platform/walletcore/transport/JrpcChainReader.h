#pragma once

#include "ChainReader.h"
#include "Connections.h"

namespace quelt::walletcore::transport {

// Reads a network through its JSON-RPC light API (getContractState,
// getTransactionsList, getTransaction, getDstTransaction,
// getAccountsByCodeHash, getBlockchainConfig). Requests are JSON-RPC 2.0
// objects; an "error" answer fails the read with its message.
class JrpcChainReader final : public ChainReader {
public:
    // `connection` must outlive the reader's reads.
    explicit JrpcChainReader(JrpcConnection &connection) : connection_(connection) {}

    QCoro::Task<AccountRead> readAccount(StdAddress address) override;
    QCoro::Task<std::vector<CellRef>> readTransactions(StdAddress address, std::optional<std::uint64_t> fromLt,
                                                       std::uint32_t count) override;
    QCoro::Task<std::optional<CellRef>> readTransaction(QString hash) override;
    QCoro::Task<std::optional<CellRef>> readDstTransaction(QString messageHash) override;
    QCoro::Task<std::vector<QString>> readAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                             std::optional<QString> continuation) override;
    QCoro::Task<ConfigRead> readConfig() override;
    QCoro::Task<void> sendMessage(CellRef message, std::uint32_t expireAt) override;

    // The "result" of a JSON-RPC answer; throws WalletCoreError for an error
    // answer or anything that is not a JSON-RPC answer.
    static Json resultOf(const QString &answer);
    // Parts of the answers, shared with the tests and benchmarks.
    static AccountRead accountFromResult(const Json &result);
    static std::vector<CellRef> transactionsFromResult(const Json &result);

private:
    QCoro::Task<Json> call(const char *method, Json params);
    JrpcConnection &connection_;
    std::uint64_t nextId_ = 1;
};

} // namespace quelt::walletcore::transport
