#pragma once

// Where the program's service fee goes: one account on the Venom network,
// one on every other network. Both are settings without a value of their
// own ("wallet/fee_recipient_venom" and "wallet/fee_recipient_other" in the
// settings file), read only as raw workchain-0 addresses. While a network's
// recipient is unset its transfers pay no service fee: nobody may be paid
// an account no one holds.

#include <Address.h>

#include <QString>

#include <optional>
#include <stdexcept>

namespace quelt::kestrom {

// Empty: unset.
struct FeeRecipientSettings {
    QString venom;
    QString other;
};

class FeeRecipientError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class FeeRecipients {
public:
    // Throws FeeRecipientError unless each text is empty (unset) or "0:"
    // followed by 64 lower-case hexadecimal digits.
    static FeeRecipients read(const FeeRecipientSettings &settings);

    // The Venom recipient on a network of type "venom", else the other;
    // nothing while that one is unset.
    const std::optional<walletcore::Address> &forNetworkType(const QString &networkType) const;

    const std::optional<walletcore::Address> &venom() const { return m_venom; }
    const std::optional<walletcore::Address> &other() const { return m_other; }

private:
    FeeRecipients(std::optional<walletcore::Address> venom, std::optional<walletcore::Address> other)
        : m_venom(std::move(venom)), m_other(std::move(other))
    {
    }

    std::optional<walletcore::Address> m_venom;
    std::optional<walletcore::Address> m_other;
};

} // namespace quelt::kestrom
