/*
 * Reduces the homeserver's blockchains to chain families, builds the tab row from the linked
 * accounts and those families, and converts families to and from the names the views use. The
 * functions keep no state: what availableAccountTypes returns has the form walletHomeTabs takes as
 * its available list.
 */
#include "WalletHomeTabs.h"

namespace quelt {

QString accountTypeName(WalletAccountType type)
{
    switch (type) {
    case WalletAccountType::ethereum:
        return QStringLiteral("ethereum");
    case WalletAccountType::tron:
        return QStringLiteral("tron");
    case WalletAccountType::ever:
        break;
    }
    // Ever leaves the switch by break and is answered here, so the function returns a name on
    // every path.
    return QStringLiteral("ever");
}

std::optional<WalletAccountType> accountTypeFromName(const QString &name)
{
    // Searching through accountTypeName keeps both directions in step, but a new family must also
    // be added to this list. The match is exact: "Tron" gives nullopt.
    for (WalletAccountType type : {WalletAccountType::ever, WalletAccountType::ethereum, WalletAccountType::tron})
        if (accountTypeName(type) == name)
            return type;
    return std::nullopt;
}

QList<WalletAccountType> availableAccountTypes(const QList<UserWalletBlockchain> &serverChains)
{
    // Only an empty list turns ever on by itself: {bsc, tron} gives ethereum and tron without
    // ever.
    bool ever = serverChains.isEmpty();
    bool ethereum = false;
    bool tron = false;
    for (UserWalletBlockchain chain : serverChains) {
        switch (chain) {
        case UserWalletBlockchain::everscale:
        case UserWalletBlockchain::venom:
            ever = true;
            break;
        case UserWalletBlockchain::ethereum:
        case UserWalletBlockchain::arbitrum:
        case UserWalletBlockchain::bsc:
            ethereum = true;
            break;
        case UserWalletBlockchain::tron:
            tron = true;
            break;
        }
    }
    QList<WalletAccountType> out;
    if (ever)
        out << WalletAccountType::ever;
    if (ethereum)
        out << WalletAccountType::ethereum;
    if (tron)
        out << WalletAccountType::tron;
    return out;
}

WalletHomeTabs walletHomeTabs(bool hasEthereum, bool hasTron, const QList<WalletAccountType> &available)
{
    WalletHomeTabs out;
    out.tabs << WalletAccountType::ever;
    if (hasEthereum)
        out.tabs << WalletAccountType::ethereum;
    if (hasTron)
        out.tabs << WalletAccountType::tron;
    // A linked chain is not offered again. With Ethereum linked, Tron not, and all three
    // available, the tabs are ever and ethereum, offered is tron and canAdd is true.
    if (!hasEthereum && available.contains(WalletAccountType::ethereum))
        out.offered << WalletAccountType::ethereum;
    if (!hasTron && available.contains(WalletAccountType::tron))
        out.offered << WalletAccountType::tron;
    out.canAdd = !out.offered.isEmpty();
    return out;
}

} // namespace quelt
