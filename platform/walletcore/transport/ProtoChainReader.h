#pragma once

#include "ChainReader.h"
#include "Connections.h"

namespace quelt::walletcore::transport {

// Reads a network through the protobuf light API of WalletRpc.proto: one
// Request per read, one Response per answer; an "error" answer fails the
// read with its message, an answer of another kind than asked fails it too.
class ProtoChainReader final : public ChainReader {
public:
    // `connection` must outlive the reader's reads.
    explicit ProtoChainReader(ProtoConnection &connection) : connection_(connection) {}

    QCoro::Task<AccountRead> readAccount(StdAddress address) override;
    QCoro::Task<std::vector<CellRef>> readTransactions(StdAddress address, std::optional<std::uint64_t> fromLt,
                                                       std::uint32_t count) override;
    QCoro::Task<std::optional<CellRef>> readTransaction(QString hash) override;
    QCoro::Task<std::optional<CellRef>> readDstTransaction(QString messageHash) override;
    QCoro::Task<std::vector<QString>> readAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                             std::optional<QString> continuation) override;
    QCoro::Task<ConfigRead> readConfig() override;
    QCoro::Task<void> sendMessage(CellRef message, std::uint32_t expireAt) override;

private:
    ProtoConnection &connection_;
};

} // namespace quelt::walletcore::transport
