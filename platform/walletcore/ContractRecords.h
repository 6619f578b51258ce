#pragma once

// Contract states, pages of transactions and accounts, storage fees,
// blockchain configuration, prepared internal messages, accounts-storage
// assets and the records the repositories write as JSON.

#include "ChainRecords.h"
#include "JsonUnion.h"
#include "WalletType.h"

namespace quelt::walletcore {

enum class TransactionsBatchType { oldTransactions, newTransactions };
enum class GenericTokenType { tip3, jetton };

namespace json {
template <>
struct Codec<TransactionsBatchType> {
    template <typename V>
    static TransactionsBatchType read(const V &j, const Where &w)
    {
        return fromName(Codec<QString>::read(j, w), w);
    }
    static TransactionsBatchType fromName(const QString &text, const Where &w);
    static Json write(TransactionsBatchType v) { return v == TransactionsBatchType::oldTransactions ? "old" : "new"; }
    static QString display(TransactionsBatchType v)
    {
        return v == TransactionsBatchType::oldTransactions ? QStringLiteral("TransactionsBatchType.oldTransactions")
                                                           : QStringLiteral("TransactionsBatchType.newTransactions");
    }
};

// A value kept as the JSON it arrived in (a record owned by another layer).
template <>
struct Codec<Json> {
    template <typename V>
    static Json read(const V &j, const Where &)
    {
        return viewOf(j).toJson();
    }
    static Json write(const Json &v) { return v; }
    static QString display(const Json &v) { return QString::fromStdString(v.dump()); }
};

// An instant written as ISO-8601 text with milliseconds, "Z" only in UTC.
struct IsoInstant {
    QDateTime value;
    bool operator==(const IsoInstant &other) const { return value == other.value; }
};
template <>
struct Codec<IsoInstant> {
    static Json write(const IsoInstant &v);
    static QString display(const IsoInstant &v) { return QString::fromStdString(write(v).get<std::string>()); }
};
} // namespace json

struct GenTimings : JsonRecord<GenTimings> {
    static constexpr const char *kName = "GenTimings";
    QString genLt;
    std::int64_t genUtime = 0;
    static auto fields()
    {
        return std::make_tuple(json::field("genLt", "genLt", &GenTimings::genLt),
                               json::field("genUtime", "genUtime", &GenTimings::genUtime));
    }
    bool operator==(const GenTimings &) const = default;
};

struct LastTransactionId : JsonRecord<LastTransactionId> {
    static constexpr const char *kName = "LastTransactionId";
    bool isExact = false;
    QString lt;
    std::optional<QString> hash;
    static auto fields()
    {
        using R = LastTransactionId;
        return std::make_tuple(json::field("isExact", "isExact", &R::isExact), json::field("lt", "lt", &R::lt),
                               json::field("hash", "hash", &R::hash, json::Absent::OmitKey));
    }
    bool operator==(const LastTransactionId &) const = default;
};

struct ContractState : JsonRecord<ContractState> {
    static constexpr const char *kName = "ContractState";
    BigInt balance;
    GenTimings genTimings;
    std::optional<LastTransactionId> lastTransactionId;
    bool isDeployed = false;
    std::optional<QString> codeHash;
    static auto fields()
    {
        using R = ContractState;
        return std::make_tuple(json::field("balance", "balance", &R::balance),
                               json::field("genTimings", "genTimings", &R::genTimings),
                               json::field("lastTransactionId", "lastTransactionId", &R::lastTransactionId,
                                           json::Absent::WriteNull),
                               json::field("isDeployed", "isDeployed", &R::isDeployed),
                               json::field("codeHash", "codeHash", &R::codeHash, json::Absent::WriteNull));
    }
    bool operator==(const ContractState &) const = default;
};

struct FullContractState : JsonRecord<FullContractState> {
    static constexpr const char *kName = "FullContractState";
    BigInt balance;
    GenTimings genTimings;
    std::optional<LastTransactionId> lastTransactionId;
    bool isDeployed = false;
    std::optional<QString> codeHash;
    QString boc;
    static auto fields()
    {
        using R = FullContractState;
        return std::make_tuple(json::field("balance", "balance", &R::balance),
                               json::field("genTimings", "genTimings", &R::genTimings),
                               json::field("lastTransactionId", "lastTransactionId", &R::lastTransactionId,
                                           json::Absent::WriteNull),
                               json::field("isDeployed", "isDeployed", &R::isDeployed),
                               json::field("codeHash", "codeHash", &R::codeHash, json::Absent::WriteNull),
                               json::field("boc", "boc", &R::boc));
    }
    bool operator==(const FullContractState &) const = default;
};

struct ExistingContract : JsonRecord<ExistingContract> {
    static constexpr const char *kName = "ExistingContract";
    QString account;
    GenTimings timings;
    LastTransactionId lastTransactionId;
    static auto fields()
    {
        using R = ExistingContract;
        return std::make_tuple(json::field("account", "account", &R::account), json::field("timings", "timings", &R::timings),
                               json::field("lastTransactionId", "lastTransactionId", &R::lastTransactionId));
    }
    bool operator==(const ExistingContract &) const = default;
};

struct NotExistingContract : JsonRecord<NotExistingContract> {
    static constexpr const char *kName = "NotExistingContract";
    GenTimings timings;
    static auto fields() { return std::make_tuple(json::field("timings", "timings", &NotExistingContract::timings)); }
    bool operator==(const NotExistingContract &) const = default;
};

struct RawContractStateTraits {
    static constexpr const char *kName = "RawContractState";
    static constexpr std::array<UnionMemberInfo, 2> kMembers{{{"exists", "exists"}, {"notExists", "notExists"}}};
    using Data = std::variant<ExistingContract, NotExistingContract>;
};
using RawContractState = JsonUnion<RawContractStateTraits>;
namespace RawContractStateMember {
enum : std::size_t { exists, notExists };
}

struct TransactionsBatchInfo : JsonRecord<TransactionsBatchInfo> {
    static constexpr const char *kName = "TransactionsBatchInfo";
    QString minLt;
    QString maxLt;
    TransactionsBatchType batchType = TransactionsBatchType::newTransactions;
    static auto fields()
    {
        using R = TransactionsBatchInfo;
        return std::make_tuple(json::field("minLt", "minLt", &R::minLt), json::field("maxLt", "maxLt", &R::maxLt),
                               json::field("batchType", "batchType", &R::batchType));
    }
    bool operator==(const TransactionsBatchInfo &) const = default;
};

struct TransactionsList : JsonRecord<TransactionsList> {
    static constexpr const char *kName = "TransactionsList";
    std::vector<Transaction> transactions;
    std::optional<TransactionId> continuation;
    std::optional<TransactionsBatchInfo> info;
    static auto fields()
    {
        using R = TransactionsList;
        return std::make_tuple(json::field("transactions", "transactions", &R::transactions),
                               json::field("continuation", "continuation", &R::continuation, json::Absent::OmitKey),
                               json::field("info", "info", &R::info, json::Absent::WriteNull));
    }
    bool operator==(const TransactionsList &) const = default;
};

struct RawTransaction : JsonRecord<RawTransaction> {
    static constexpr const char *kName = "RawTransaction";
    QString hash;
    Transaction data;
    static auto fields()
    {
        return std::make_tuple(json::field("hash", "hash", &RawTransaction::hash),
                               json::field("data", "data", &RawTransaction::data));
    }
    bool operator==(const RawTransaction &) const = default;
};

struct InternalMessage : JsonRecord<InternalMessage> {
    static constexpr const char *kName = "InternalMessage";
    std::optional<Address> source;
    Address destination;
    BigInt amount;
    bool bounce = false;
    QString body;
    static auto fields()
    {
        using R = InternalMessage;
        return std::make_tuple(json::field("source", "source", &R::source, json::Absent::WriteNull),
                               json::field("destination", "destination", &R::destination),
                               json::field("amount", "amount", &R::amount), json::field("bounce", "bounce", &R::bounce),
                               json::field("body", "body", &R::body));
    }
    bool operator==(const InternalMessage &) const = default;
};

struct AccountsList : JsonRecord<AccountsList> {
    static constexpr const char *kName = "AccountsList";
    std::vector<QString> accounts;
    std::optional<QString> continuation;
    static auto fields()
    {
        return std::make_tuple(json::field("accounts", "accounts", &AccountsList::accounts),
                               json::field("continuation", "continuation", &AccountsList::continuation, json::Absent::OmitKey));
    }
    bool operator==(const AccountsList &) const = default;
};

struct StorageFeeInfo : JsonRecord<StorageFeeInfo> {
    static constexpr const char *kName = "StorageFeeInfo";
    QString storageFee;
    std::optional<QString> storageFeeDebt;
    QString accountStatus;
    QString freezeDueLimit;
    QString deleteDueLimit;
    static auto fields()
    {
        using R = StorageFeeInfo;
        return std::make_tuple(json::field("storageFee", "storageFee", &R::storageFee),
                               json::field("storageFeeDebt", "storageFeeDebt", &R::storageFeeDebt, json::Absent::WriteNull),
                               json::field("accountStatus", "accountStatus", &R::accountStatus),
                               json::field("freezeDueLimit", "freezeDueLimit", &R::freezeDueLimit),
                               json::field("deleteDueLimit", "deleteDueLimit", &R::deleteDueLimit));
    }
    bool operator==(const StorageFeeInfo &) const = default;
};

struct BlockchainConfig : JsonRecord<BlockchainConfig> {
    static constexpr const char *kName = "BlockchainConfig";
    std::int64_t capabilities = 0;
    std::int64_t globalId = 0;
    std::int64_t globalVersion = 0;
    QString config;
    static auto fields()
    {
        using R = BlockchainConfig;
        return std::make_tuple(json::field("capabilities", "capabilities", &R::capabilities),
                               json::field("globalId", "globalId", &R::globalId),
                               json::field("globalVersion", "globalVersion", &R::globalVersion),
                               json::field("config", "config", &R::config));
    }
    bool operator==(const BlockchainConfig &) const = default;
};

struct ExpirationTraits {
    static constexpr const char *kName = "Expiration";
    static constexpr std::array<UnionMemberInfo, 1> kMembers{{{"timeout", "timeout"}}};
    using Data = std::variant<std::int64_t>;
};
using Expiration = JsonUnion<ExpirationTraits>;
inline Expiration expirationTimeout(std::int64_t seconds) { return Expiration::make<0>(seconds); }

struct TonWalletAsset : JsonRecord<TonWalletAsset> {
    static constexpr const char *kName = "TonWalletAsset";
    Address address;
    PublicKey publicKey;
    WalletType contract;
    static auto fields()
    {
        using R = TonWalletAsset;
        return std::make_tuple(json::field("address", "address", &R::address),
                               json::field("publicKey", "publicKey", &R::publicKey),
                               json::field("contract", "contract", &R::contract));
    }
    int workchain() const { return address.workchain(); }
    bool operator==(const TonWalletAsset &) const = default;
};

struct TokenWalletAsset : JsonRecord<TokenWalletAsset> {
    static constexpr const char *kName = "TokenWalletAsset";
    Address rootTokenContract;
    static auto fields()
    {
        return std::make_tuple(json::field("rootTokenContract", "root_token_contract", &TokenWalletAsset::rootTokenContract));
    }
    bool operator==(const TokenWalletAsset &) const = default;
};

struct DePoolAsset : JsonRecord<DePoolAsset> {
    static constexpr const char *kName = "DePoolAsset";
    Address address;
    static auto fields() { return std::make_tuple(json::field("address", "address", &DePoolAsset::address)); }
    bool operator==(const DePoolAsset &) const = default;
};

// The tokens and depools of an account on one network group.
struct AdditionalAssets : JsonRecord<AdditionalAssets> {
    static constexpr const char *kName = "AdditionalAssets";
    std::vector<TokenWalletAsset> tokenWallets;
    std::vector<DePoolAsset> depools;
    static auto fields()
    {
        using R = AdditionalAssets;
        return std::make_tuple(json::field("tokenWallets", "token_wallets", &R::tokenWallets),
                               json::field("depools", "depools", &R::depools));
    }
    bool operator==(const AdditionalAssets &) const = default;
};

// One account: its name, its main wallet and its extra assets per network
// group (in the order they were stored).
struct AssetsList : JsonRecord<AssetsList> {
    static constexpr const char *kName = "AssetsList";
    QString name;
    TonWalletAsset tonWallet;
    json::OrderedMap<AdditionalAssets> additionalAssets;
    static auto fields()
    {
        using R = AssetsList;
        return std::make_tuple(json::field("name", "name", &R::name), json::field("tonWallet", "tonWallet", &R::tonWallet),
                               json::field("additionalAssets", "additionalAssets", &R::additionalAssets));
    }
    const Address &address() const { return tonWallet.address; }
    // Accounts order by their main wallet's address.
    int compareTo(const AssetsList &other) const { return address().compareTo(other.address()); }
    bool operator==(const AssetsList &) const = default;
};

QString genericTokenTypeName(GenericTokenType type);

// --- Records the repositories write (no reader) ------------------------------

struct ContractUpdatesSubscription {
    std::optional<bool> contractState;
    std::optional<bool> transactions;
    Json toJson() const;
    QString toString() const;
    bool operator==(const ContractUpdatesSubscription &) const = default;
    std::size_t hash() const;
};

struct ContractStateChangedEvent {
    Address address;
    ContractState state;
    Json toJson() const;
    QString toString() const;
    bool operator==(const ContractStateChangedEvent &) const = default;
    std::size_t hash() const;
};

struct ContractFoundTransactionEvent {
    Address address;
    std::vector<Transaction> transactions;
    TransactionsBatchInfo info;
    Json toJson() const;
    QString toString() const;
    bool operator==(const ContractFoundTransactionEvent &) const = default;
    std::size_t hash() const;
};

struct PendingTransactionWithData {
    PendingTransaction transaction;
    Address destination;
    BigInt amount;
    QDateTime createdAt;
    Json toJson() const;
    QString toString() const;
    bool operator==(const PendingTransactionWithData &) const = default;
    std::size_t hash() const;
};

struct IgnoreTransactionTreeSimulationError {
    std::int64_t code = 0;
    std::optional<Address> address;
    Json toJson() const;
    QString toString() const;
    bool operator==(const IgnoreTransactionTreeSimulationError &) const = default;
    std::size_t hash() const;
};

struct NftCallbackPayload {
    BigInt value;
    QString payload;
    Json toJson() const;
    QString toString() const;
    bool operator==(const NftCallbackPayload &) const = default;
    std::size_t hash() const;
};

} // namespace quelt::walletcore
