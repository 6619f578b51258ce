#pragma once

// Where the program's service fee goes: one account on the Venom network,
// one on every other network. Both are settings, fixed when the program is
// built, and read only as raw workchain-0 addresses.

#include <Address.h>

#include <QString>

#include <stdexcept>

namespace quelt::kestrom {

struct FeeRecipientSettings {
    QString venom = QStringLiteral("0:3d1bd2f4d1a93d1f9c8e3b5c0e4f2a6b7c8d9e0f1a2b3c4d5e6f708192a3b4c5");
    QString other = QStringLiteral("0:5b7e0c3a9d2f4e6a8c1b3d5f7e9a0c2e4b6d8f0a1c3e5a7c9e1b3d5f7a9c0e2b");
};

class FeeRecipientError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class FeeRecipients {
public:
    // Throws FeeRecipientError unless both texts are "0:" followed by 64
    // lower-case hexadecimal digits.
    static FeeRecipients read(const FeeRecipientSettings &settings);

    // The Venom recipient on a network of type "venom", else the other.
    const walletcore::Address &forNetworkType(const QString &networkType) const;

    const walletcore::Address &venom() const { return m_venom; }
    const walletcore::Address &other() const { return m_other; }

private:
    FeeRecipients(walletcore::Address venom, walletcore::Address other)
        : m_venom(std::move(venom)), m_other(std::move(other))
    {
    }

    walletcore::Address m_venom;
    walletcore::Address m_other;
};

} // namespace quelt::kestrom
