#pragma once

// Transactions, messages and pending transactions as the wallet core reports
// them, with their JSON forms.

#include "JsonRecord.h"

#include <compare>
#include <functional>

namespace quelt::walletcore {

enum class AccountStatus { uninit, frozen, active, nonexist };
QString accountStatusName(AccountStatus status);

namespace json {
template <>
struct Codec<AccountStatus> {
    template <typename V>
    static AccountStatus read(const V &j, const Where &w)
    {
        return fromName(Codec<QString>::read(j, w), w);
    }
    static AccountStatus fromName(const QString &name, const Where &w);
    static Json write(AccountStatus v) { return accountStatusName(v).toStdString(); }
    static QString display(AccountStatus v) { return QStringLiteral("AccountStatus.") + accountStatusName(v); }
};
} // namespace json

struct TransactionId : JsonRecord<TransactionId> {
    static constexpr const char *kName = "TransactionId";
    QString lt;
    QString hash;
    static auto fields()
    {
        using namespace json;
        return std::make_tuple(field("lt", "lt", &TransactionId::lt), field("hash", "hash", &TransactionId::hash));
    }
    bool operator==(const TransactionId &) const = default;
};

struct Message : JsonRecord<Message> {
    static constexpr const char *kName = "Message";
    QString hash;
    std::optional<Address> src;
    std::optional<Address> dst;
    BigInt value;
    bool bounce = false;
    bool bounced = false;
    std::optional<QString> body;
    std::optional<QString> bodyHash;
    static auto fields()
    {
        using namespace json;
        return std::make_tuple(field("hash", "hash", &Message::hash), field("src", "src", &Message::src, Absent::WriteNull),
                               field("dst", "dst", &Message::dst, Absent::WriteNull), field("value", "value", &Message::value),
                               field("bounce", "bounce", &Message::bounce), field("bounced", "bounced", &Message::bounced),
                               field("body", "body", &Message::body, Absent::WriteNull),
                               field("bodyHash", "bodyHash", &Message::bodyHash, Absent::WriteNull));
    }
    bool operator==(const Message &) const = default;
};

struct Transaction : JsonRecord<Transaction> {
    static constexpr const char *kName = "Transaction";
    TransactionId id;
    std::optional<TransactionId> prevTransactionId;
    json::Instant createdAt;
    bool aborted = false;
    std::optional<std::int64_t> exitCode;
    std::optional<std::int64_t> resultCode;
    AccountStatus origStatus = AccountStatus::uninit;
    AccountStatus endStatus = AccountStatus::uninit;
    BigInt totalFees;
    Message inMessage;
    std::vector<Message> outMessages;
    std::optional<QString> boc;
    static auto fields()
    {
        using namespace json;
        return std::make_tuple(
            field("id", "id", &Transaction::id),
            field("prevTransactionId", "prevTransactionId", &Transaction::prevTransactionId, Absent::WriteNull),
            field("createdAt", "createdAt", &Transaction::createdAt), field("aborted", "aborted", &Transaction::aborted),
            field("exitCode", "exitCode", &Transaction::exitCode, Absent::OmitKey),
            field("resultCode", "resultCode", &Transaction::resultCode, Absent::OmitKey),
            field("origStatus", "origStatus", &Transaction::origStatus),
            field("endStatus", "endStatus", &Transaction::endStatus), field("totalFees", "totalFees", &Transaction::totalFees),
            field("inMessage", "inMessage", &Transaction::inMessage),
            field("outMessages", "outMessages", &Transaction::outMessages),
            field("boc", "boc", &Transaction::boc, Absent::WriteNull));
    }
    bool operator==(const Transaction &) const = default;
    // Newest first.
    int compareTo(const Transaction &other) const;
};

struct PendingTransaction : JsonRecord<PendingTransaction> {
    static constexpr const char *kName = "PendingTransaction";
    QString messageHash;
    std::optional<Address> src;
    json::Instant expireAt;
    static auto fields()
    {
        using namespace json;
        return std::make_tuple(field("messageHash", "messageHash", &PendingTransaction::messageHash),
                               field("src", "src", &PendingTransaction::src, Absent::WriteNull),
                               field("expireAt", "expireAt", &PendingTransaction::expireAt));
    }
    bool operator==(const PendingTransaction &) const = default;
    // The one that expires last first.
    int compareTo(const PendingTransaction &other) const;
};

// A transaction with the meaning the core decoded for it; T is read by the
// reader the caller passes, and only for a present, non-null "data".
template <typename T>
struct TransactionWithData {
    Transaction transaction;
    std::optional<T> data;

    // Reads the data with T's own reader.
    template <typename V>
    static TransactionWithData fromView(const V &object)
    {
        if (!object.isObject())
            throw JsonReadError(JsonReadError::Kind::Type, "TransactionWithData", "", "expected an object");
        TransactionWithData result;
        const auto tx = object.find("transaction");
        if (!tx || !tx->isObject())
            json::Where{"TransactionWithData", "transaction"}.typeError("an object");
        result.transaction = Transaction::fromView(*tx);
        const auto data = object.find("data");
        if (data && !data->isNull())
            result.data = T::fromView(*data);
        return result;
    }

    static TransactionWithData fromJson(const Json &object) { return fromView(json::JsonView(object)); }
    // {"transaction": …, "data": … or null}.
    Json toJson() const
    {
        return Json{{"transaction", transaction.toJson()}, {"data", data ? data->toJson() : Json(nullptr)}};
    }

    static TransactionWithData fromJson(const Json &object, const std::function<T(const Json &)> &readData)
    {
        if (!object.is_object())
            throw JsonReadError(JsonReadError::Kind::Type, "TransactionWithData", "", "expected an object");
        TransactionWithData result;
        const auto tx = object.find("transaction");
        if (tx == object.end() || !tx->is_object())
            json::Where{"TransactionWithData", "transaction"}.typeError("an object");
        result.transaction = Transaction::fromJson(*tx);
        const auto data = object.find("data");
        if (data != object.end() && !data->is_null())
            result.data = readData(*data);
        return result;
    }
    QString toString(const QString &typeName) const
    {
        return QStringLiteral("TransactionWithData<") + typeName + QStringLiteral(">(transaction: ")
               + transaction.toString() + QStringLiteral(", data: ")
               + (data ? data->toString() : QStringLiteral("null")) + QLatin1Char(')');
    }
    int compareTo(const TransactionWithData &other) const { return transaction.compareTo(other.transaction); }
    bool operator==(const TransactionWithData &) const = default;
    std::size_t hash() const
    {
        std::size_t seed = transaction.hash();
        json::hashCombine(seed, json::hashOf(data));
        return seed;
    }
};

} // namespace quelt::walletcore
