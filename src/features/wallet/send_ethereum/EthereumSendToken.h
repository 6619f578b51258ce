#pragma once

#include <QString>

#include <optional>

namespace quelt {
class EthereumToken;
}

namespace quelt::sendeth {

// An ERC-20 token as the send flow carries it: what the screens show and
// what the transfer needs. Two tokens are the same token when their
// contracts are.
struct EthereumSendToken {
    QString address; // EIP-55
    QString symbol;
    QString name;
    int decimals = 0;
    std::optional<QString> iconUrl;

    // Nothing for a token whose decimals no amount can be scaled by.
    static std::optional<EthereumSendToken> from(const EthereumToken &token);
    QString toString() const { return symbol + QLatin1Char('@') + address; }
    bool operator==(const EthereumSendToken &other) const { return address == other.address; }
};

} // namespace quelt::sendeth
