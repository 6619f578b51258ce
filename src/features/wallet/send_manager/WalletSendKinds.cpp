/*
 * Works out which kinds of account a transfer between two users can use. selfKinds lists what the
 * sender holds, userAccountsOf folds the recipient's registered wallets into one address per kind
 * through kindOf, and commonKinds intersects the two. The functions keep no state.
 */
#include "WalletSendKinds.h"

#include <algorithm>

namespace quelt::sendmanager {

QString wireName(SelectWalletAccountType kind)
{
    switch (kind) {
    case SelectWalletAccountType::ever: return QStringLiteral("ever");
    case SelectWalletAccountType::ethereum: return QStringLiteral("ethereum");
    case SelectWalletAccountType::tron: return QStringLiteral("tron");
    }
    // Reached only by a value outside the enum, which gets an empty name.
    return {};
}

std::optional<SelectWalletAccountType> accountTypeFromName(const QString &name)
{
    // Searches through wireName, so both directions agree; the match is exact and case-sensitive.
    for (auto kind : {SelectWalletAccountType::ever, SelectWalletAccountType::ethereum, SelectWalletAccountType::tron})
        if (wireName(kind) == name)
            return kind;
    return std::nullopt;
}

SelectWalletAccountType kindOf(UserWalletBlockchain chain)
{
    switch (chain) {
    case UserWalletBlockchain::everscale:
    case UserWalletBlockchain::venom: return SelectWalletAccountType::ever;
    case UserWalletBlockchain::ethereum:
    case UserWalletBlockchain::arbitrum:
    case UserWalletBlockchain::bsc: return SelectWalletAccountType::ethereum;
    case UserWalletBlockchain::tron: return SelectWalletAccountType::tron;
    }
    return SelectWalletAccountType::ever;
}

UserAccounts userAccountsOf(const QList<UserWallet> &wallets)
{
    UserAccounts accounts;
    // An ethereum wallet followed by a bsc one leaves only the bsc address, since both map to the
    // ethereum kind.
    for (const UserWallet &wallet : wallets)
        accounts[kindOf(wallet.blockchain)] = wallet.address;
    return accounts;
}

std::vector<SelectWalletAccountType> selfKinds(bool hasCurrentAccount, bool hasEthereumAddress, bool hasTronAddress)
{
    std::vector<SelectWalletAccountType> kinds;
    if (hasCurrentAccount)
        kinds.push_back(SelectWalletAccountType::ever);
    if (hasEthereumAddress)
        kinds.push_back(SelectWalletAccountType::ethereum);
    if (hasTronAddress)
        kinds.push_back(SelectWalletAccountType::tron);
    return kinds;
}

bool userOnDomain(const QString &userId, const QString &domain)
{
    if (domain.isEmpty())
        return false;
    // Everything after the first colon counts, a port included: "@ann:host:8448" is on
    // "host:8448", not on "host". An id without a colon matches no domain.
    const qsizetype colon = userId.indexOf(u':');
    return colon >= 0 && userId.mid(colon + 1) == domain;
}

std::vector<SelectWalletAccountType> commonKinds(const std::vector<SelectWalletAccountType> &self,
                                                 const UserAccounts &recipient, const QString &recipientUserId,
                                                 const KindContext &context)
{
    const QString everNetwork =
        userOnDomain(recipientUserId, context.venomCommunityDomain) ? QStringLiteral("venom") : QStringLiteral("ever");
    std::vector<SelectWalletAccountType> common;
    for (SelectWalletAccountType kind : self) {
        if (!recipient.contains(kind))
            continue;
        // With the transport on "venom", a recipient outside the community's domain expects
        // "ever", so this kind is dropped while ethereum and tron can stay. An empty network type
        // matches neither name.
        if (kind == SelectWalletAccountType::ever && context.networkType != everNetwork)
            continue;
        // A kind repeated in the sender's list is offered once, at its first position.
        if (std::find(common.begin(), common.end(), kind) == common.end())
            common.push_back(kind);
    }
    return common;
}

} // namespace quelt::sendmanager
