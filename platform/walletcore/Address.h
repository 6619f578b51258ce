#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <compare>
#include <functional>

namespace quelt::walletcore {

// An account address as the wallet layer passes it around. The text is
// parsed once, at construction: a valid address (raw or user-friendly form)
// keeps its normalised raw form (decimal workchain, lower-case hex id) and a
// hash of it, so equality, ordering and hashing never reparse and never
// throw. Text that is no address is kept as an invalid value: it is equal
// only to an invalid value of the very same text, never to a valid address,
// and every operation that needs the raw form refuses it.
class Address {
public:
    Address();
    explicit Address(QString address);

    // The text as given (shown to users, shortened by toEllipseString).
    const QString &address() const { return address_; }

    // A plain JSON string: read unchanged, written in raw form. Reading a
    // value that is not a string throws nlohmann::json::type_error; writing
    // an invalid address throws WalletCoreError.
    static Address fromJson(const nlohmann::ordered_json &value);
    nlohmann::ordered_json toJson() const;

    // The given text starts with an optional minus, one to three ASCII
    // digits and a colon.
    bool isRaw() const;
    // The normalised raw form; throws WalletCoreError for an invalid address.
    const QString &toRaw() const;
    // Throws WalletCoreError for an invalid address.
    int workchain() const;
    bool isValid() const { return !raw_.isEmpty(); }
    // One of the sixteen masterchain addresses made of a single repeated hex
    // digit.
    bool isZeroState() const;
    // First 6 characters, "..." and the last 4; short texts whole.
    QString toEllipseString() const;
    // Raw forms compared by UTF-16 code units; invalid addresses sort after
    // every valid one, by their text.
    int compareTo(const Address &other) const;

    bool operator==(const Address &other) const
    {
        return hash_ == other.hash_ && isValid() == other.isValid() && key() == other.key();
    }
    std::strong_ordering operator<=>(const Address &other) const { return compareTo(other) <=> 0; }
    std::size_t hash() const { return hash_; }

private:
    const QString &key() const { return isValid() ? raw_ : address_; }

    QString address_;
    QString raw_; // empty when the text is no address
    std::size_t hash_ = 0;
};

// A public key as hexadecimal text, kept exactly as given.
class PublicKey {
public:
    PublicKey() = default;
    explicit PublicKey(QString publicKey) : publicKey_(std::move(publicKey)) {}

    const QString &publicKey() const { return publicKey_; }

    static PublicKey fromJson(const nlohmann::ordered_json &value);
    nlohmann::ordered_json toJson() const { return publicKey_.toStdString(); }
    // First 4 characters, "..." and the last 4; short keys whole.
    QString toEllipseString() const;
    int compareTo(const PublicKey &other) const { return QString::compare(publicKey_, other.publicKey_); }

    bool operator==(const PublicKey &other) const = default;
    std::strong_ordering operator<=>(const PublicKey &other) const { return compareTo(other) <=> 0; }

private:
    QString publicKey_;
};

} // namespace quelt::walletcore

template <>
struct std::hash<quelt::walletcore::Address> {
    std::size_t operator()(const quelt::walletcore::Address &address) const { return address.hash(); }
};

template <>
struct std::hash<quelt::walletcore::PublicKey> {
    std::size_t operator()(const quelt::walletcore::PublicKey &key) const;
};

namespace quelt::walletcore {
inline size_t qHash(const Address &address, size_t seed = 0) { return address.hash() ^ seed; }
inline size_t qHash(const PublicKey &key, size_t seed = 0) { return std::hash<PublicKey>()(key) ^ seed; }
} // namespace quelt::walletcore
