#pragma once

// What a transport reads from its network, and how the answers become the
// chain records the wallet layer uses. Each connection kind has its own
// reader (GraphQL, JSON-RPC, protobuf) speaking that network API; decoding
// of what they read is shared and synchronous.

#include "TransportRecords.h"

#include <Boc.h>
#include <Cell.h>
#include <ChainRecords.h>
#include <ContractRecords.h>
#include <StdAddress.h>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace quelt::walletcore::transport {

// One account as a network reports it.
struct AccountRead {
    bool exists = false;
    CellRef account; // the Account cell (account$1 ...), when it exists
    GenTimings timings;
    std::optional<LastTransactionId> lastTransactionId;
};

// The network's configuration: its global id and the root of the
// configuration dictionary (32-bit keys, values in references).
struct ConfigRead {
    std::int32_t globalId = 0;
    CellRef params;
};

// Every answer of a network is untrusted input: a reader fails with
// WalletCoreError on anything malformed, and with BridgeError when the
// connection fails.
class ChainReader {
public:
    virtual ~ChainReader() = default;

    virtual QCoro::Task<AccountRead> readAccount(StdAddress address) = 0;
    // Newest first, starting at `fromLt` (inclusive) when given.
    virtual QCoro::Task<std::vector<CellRef>> readTransactions(StdAddress address, std::optional<std::uint64_t> fromLt,
                                                               std::uint32_t count) = 0;
    virtual QCoro::Task<std::optional<CellRef>> readTransaction(QString hash) = 0;
    virtual QCoro::Task<std::optional<CellRef>> readDstTransaction(QString messageHash) = 0;
    // Raw addresses in ascending order, after `continuation` when given.
    virtual QCoro::Task<std::vector<QString>> readAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                                     std::optional<QString> continuation) = 0;
    virtual QCoro::Task<ConfigRead> readConfig() = 0;
    // Hands an external message (its root cell) to the network; `expireAt`
    // is the message's expiry in seconds since the epoch. Completes once the
    // endpoint has taken it, which says nothing of its delivery. A reader
    // of a network that takes no messages refuses.
    virtual QCoro::Task<void> sendMessage(CellRef message, std::uint32_t expireAt);
};

// --- Decoding shared by the readers --------------------------------------

// The Account cell from an account body without its leading tag bit (the
// form the JSON-RPC and protobuf APIs answer).
CellRef accountFromBody(const CellRef &body);
// The Account cell of a ShardAccount.
CellRef accountFromShardAccount(const CellRef &shardAccount);
// The configuration dictionary from a ConfigParams cell (address and a
// reference to the dictionary) or from the dictionary itself.
CellRef configDictionary(const CellRef &params);
// The configuration a masterchain key block carries, with its global id.
ConfigRead configFromKeyBlock(const CellRef &block);

RawContractState contractStateOf(const AccountRead &read);
std::optional<FullContractState> fullContractStateOf(const AccountRead &read);
// A page of transactions, newest first; `continuation` is the previous
// transaction of the oldest one.
TransactionsList transactionsListOf(const std::vector<CellRef> &transactions, bool olderPage);
BlockchainConfig blockchainConfigOf(const ConfigRead &config);
// The global id on networks with the signature-id capability, else none.
std::optional<std::int32_t> signatureIdOf(const BlockchainConfig &config);

// A bag of cells in base64 from a network answer, with the given limits.
CellRef cellFromBase64(const std::string &base64, const BocLimits &limits);
// The logical time text of a chain record as a number.
std::uint64_t parseLt(const QString &lt);

// A JSON answer of an endpoint as an object: not JSON, or not an object
// ("not a <api> answer"), fails the read.
Json answerObject(const QString &answer, const char *api);
// A raw address from a network answer, in the raw form this layer writes.
QString rawAddressOf(const std::string &text);

// Text from outside, shortened for an error message.
std::string boundedText(const std::string &text, std::size_t max = 200);

} // namespace quelt::walletcore::transport
