#pragma once

#include "UserWalletBlockchain.h"

#include <QList>
#include <QString>

namespace quelt {

// The chain of a home tab.
enum class WalletAccountType { ever, ethereum, tron };

// "ever", "ethereum" or "tron": how the views name a chain.
QString accountTypeName(WalletAccountType type);
std::optional<WalletAccountType> accountTypeFromName(const QString &name);

// The chains whose accounts the user may hold on this homeserver, in
// ever, ethereum, tron order: everscale and venom stand for ever; ethereum,
// arbitrum and bsc for ethereum; tron for tron. An empty list (also what
// any failure gives) allows ever alone.
QList<WalletAccountType> availableAccountTypes(const QList<UserWalletBlockchain> &serverChains);

// The tab row: ever always, then ethereum and tron while linked; the add
// tab while an unlinked chain is available.
struct WalletHomeTabs {
    QList<WalletAccountType> tabs;
    bool canAdd = false;
    // The chains the add tab offers, in ethereum, tron order.
    QList<WalletAccountType> offered;
};
WalletHomeTabs walletHomeTabs(bool hasEthereum, bool hasTron, const QList<WalletAccountType> &available);

} // namespace quelt
