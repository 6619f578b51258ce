/*
 * Turns the coins and tokens of an Ethereum or Tron account into rows of one type, and merges the
 * rows of three groups into a list sorted by name. Both walletTokensOf overloads put the native
 * coin first and then walk the account's tokens, finding the balance by address and the icon by
 * list position. mergedWalletTokens reorders what it is given, so a native coin leads only in its
 * own account's list.
 */
#include "WalletToken.h"

#include "EthereumAccountProvider.h"
#include "TronAccountProvider.h"

#include <algorithm>

namespace quelt {

QString WalletToken::id() const { return describe(chain) + u'-' + address; }

// The prefix test covers "https" as well and is case-sensitive.
bool WalletToken::localIcon() const { return iconUrl && !iconUrl->startsWith(QLatin1String("http")); }

QList<WalletToken> mergedWalletTokens(const QList<WalletToken> &everTokens, const QList<WalletToken> &tronTokens,
                                      const QList<WalletToken> &ethereumTokens)
{
    QList<WalletToken> out = everTokens;
    out.append(tronTokens);
    out.append(ethereumTokens);
    // QString's ordering compares UTF-16 code units, not locale collation.
    std::stable_sort(out.begin(), out.end(), [](const WalletToken &a, const WalletToken &b) { return a.name < b.name; });
    return out;
}

namespace {

// Clamps before converting, so the conversion only sees values that fit an int: 18 stays 18, 300
// becomes 255.
int smallDecimals(const chains::UInt256 &decimals) { return decimals > 255 ? 255 : decimals.convert_to<int>(); }

// An empty URL becomes no icon at all; kept as empty text it would pass localIcon as one of the
// program's own images.
std::optional<QString> presentIcon(const QString &url)
{
    return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
}

} // namespace

QList<WalletToken> walletTokensOf(const EthereumAccountProvider &account)
{
    QList<WalletToken> out;
    if (!account.hasAddress())
        return out;
    out.append({UserWalletBlockchain::ethereum, QStringLiteral("ETH"), QStringLiteral("Ethereum"), QStringLiteral("ETH"), 18,
                std::nullopt, account.balanceStr(), account.balance(), presentIcon(account.coinIconUrl())});
    // Matched to the tokens by index. value(i) gives a default TokenChoice past the end, so a
    // shorter list is not read out of range.
    const QList<TokenChoice> choices = account.followedChoices();
    for (qsizetype i = 0; i < account.tokens().size(); ++i) {
        const EthereumToken &token = account.tokens().at(i);
        const auto balance = account.tokensBalance().value(token.address());
        out.append({UserWalletBlockchain::ethereum, token.address(), token.name(), token.symbol(),
                    smallDecimals(token.decimals()), std::nullopt, account.tokenBalanceText(token.address()),
                    balance.raw, presentIcon(choices.value(i).iconUrl)});
    }
    return out;
}

QList<WalletToken> walletTokensOf(const TronAccountProvider &account)
{
    QList<WalletToken> out;
    if (!account.hasAddress())
        return out;
    // With 6 decimals a raw balance of 1500000 stands for 1.5 TRX; the ETH row uses 18.
    out.append({UserWalletBlockchain::tron, QStringLiteral("TRX"), QStringLiteral("Tron"), QStringLiteral("TRX"), 6, std::nullopt,
                account.balanceStr(), account.balance(), presentIcon(account.coinIconUrl())});
    const QList<TokenChoice> choices = account.followedChoices();
    for (qsizetype i = 0; i < account.tokens().size(); ++i) {
        const TronToken &token = account.tokens().at(i);
        const auto balance = account.tokensBalance().value(token.contract);
        out.append({UserWalletBlockchain::tron, token.contract, token.name, token.symbol, smallDecimals(token.decimals),
                    std::nullopt, account.tokenBalanceText(token.contract), balance.raw,
                    presentIcon(choices.value(i).iconUrl)});
    }
    return out;
}

} // namespace quelt
