#pragma once

#include "ChainReader.h"
#include "Connections.h"

namespace quelt::walletcore::transport {

// Reads a network through its GraphQL API (the accounts, transactions and
// blocks collections). Each request is {"query": text, "variables": {...}};
// an answer with "errors" fails the read with the first message. The
// configuration comes from the newest masterchain key block.
class GqlChainReader final : public ChainReader {
public:
    // `connection` must outlive the reader's reads.
    explicit GqlChainReader(GqlConnection &connection) : connection_(connection) {}

    QCoro::Task<AccountRead> readAccount(StdAddress address) override;
    QCoro::Task<std::vector<CellRef>> readTransactions(StdAddress address, std::optional<std::uint64_t> fromLt,
                                                       std::uint32_t count) override;
    QCoro::Task<std::optional<CellRef>> readTransaction(QString hash) override;
    QCoro::Task<std::optional<CellRef>> readDstTransaction(QString messageHash) override;
    QCoro::Task<std::vector<QString>> readAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                             std::optional<QString> continuation) override;
    QCoro::Task<ConfigRead> readConfig() override;
    QCoro::Task<void> sendMessage(CellRef message, std::uint32_t expireAt) override;

    // The newest block of the address's workchain: (id, end logical time,
    // creation time).
    QCoro::Task<LatestBlock> readLatestBlock(StdAddress address);
    // The block as the endpoint answers it (JSON text of its record).
    QCoro::Task<QString> readBlock(QString id);
    // The id of the block after `currentBlockId` in the address's workchain,
    // waiting up to `timeoutMs` on the endpoint.
    QCoro::Task<QString> readNextBlockId(StdAddress address, QString currentBlockId, std::uint64_t timeoutMs);

    // The "data" object of an answer; throws for errors or malformed text.
    static Json dataOf(const QString &answer);
    // The request body for `query` with `variables`.
    static QString request(const char *query, const Json &variables);

private:
    QCoro::Task<Json> query(const char *query, Json variables);
    GqlConnection &connection_;
};

} // namespace quelt::walletcore::transport
