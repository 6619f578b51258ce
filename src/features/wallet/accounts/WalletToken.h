#pragma once

#include "UInt256.h"
#include "UserWalletBlockchain.h"

#include <QList>
#include <QString>

#include <optional>

namespace quelt {

class EthereumAccountProvider;
class TronAccountProvider;

// One entry of the cross-chain token list: a native coin (its address is
// "EVER", "TRX" or "ETH") or a token of one chain, with its balance.
struct WalletToken {
    UserWalletBlockchain chain = UserWalletBlockchain::everscale;
    QString address;
    QString name;
    QString symbol;
    int decimals = 0;
    // The price in dollars of one whole token, when known.
    std::optional<double> price;
    QString balanceText;
    chains::UInt256 balance = 0;
    std::optional<QString> iconUrl;

    // "UserWalletBlockchain.<chain>-<address>".
    QString id() const;
    // The icon names one of the program's own images: present and not
    // starting with "http".
    bool localIcon() const;
};

// The Everscale/Venom tokens, then the Tron ones, then the Ethereum ones,
// ordered by name in UTF-16 code-unit order (capitals before small letters);
// equal names keep that order.
QList<WalletToken> mergedWalletTokens(const QList<WalletToken> &everTokens, const QList<WalletToken> &tronTokens,
                                      const QList<WalletToken> &ethereumTokens);

// The native coin and every followed token of an account; nothing without
// an address.
QList<WalletToken> walletTokensOf(const EthereumAccountProvider &account);
QList<WalletToken> walletTokensOf(const TronAccountProvider &account);

} // namespace quelt
