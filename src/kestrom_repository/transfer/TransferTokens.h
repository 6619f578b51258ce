#pragma once

// The token lists and prices the service fee and the transfer sheet read.
// Free of the stores' and the core's token records (they share type
// names), so either side may include it.

#include <Address.h>

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace quelt::kestrom {

// A token contract as the fee and the transfer sheet use it.
struct TransferToken {
    walletcore::Address root;
    QString symbol;
    QString name;
    int decimals = 0;
    std::optional<QString> logoUri;
    // "Tip3" or "OldTip3v4"; none for jettons.
    std::optional<QString> version;
    bool operator==(const TransferToken &) const = default;
};

// The token lists and prices of the wallet layer.
class ITransferTokens {
public:
    virtual ~ITransferTokens() = default;
    // The system token list of a network group in list order (the white
    // list of the token fee); empty for a group without one.
    virtual std::vector<TransferToken> systemTokens(const QString &networkGroup) const = 0;
    // The token whose root contract this is on the current network; none
    // when there is none.
    virtual QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address root) = 0;
    // The US dollar price of one whole token of that root on the current
    // network, as the price service gives it (decimal text); none when it
    // has none.
    virtual QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address root) = 0;
};

} // namespace quelt::kestrom
