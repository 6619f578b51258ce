#pragma once

#include "UserWalletBlockchain.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace quelt::sendmanager {

// The kinds of account a transfer to a chat member can go through, in the
// order the choice lists them: Everscale or Venom (whichever network the
// current transport serves), Ethereum, Tron.
enum class SelectWalletAccountType { ever = 0, ethereum = 1, tron = 2 };

QString wireName(SelectWalletAccountType kind);
std::optional<SelectWalletAccountType> accountTypeFromName(const QString &name);

// The kind a registered chain is reached through: the EVM chains share the
// Ethereum account, Everscale and Venom share the wallet core's account.
SelectWalletAccountType kindOf(UserWalletBlockchain chain);

// The recipient's address per kind. The registry's list is read in its
// order, so a later wallet of a kind replaces an earlier one.
using UserAccounts = std::map<SelectWalletAccountType, QString>;
UserAccounts userAccountsOf(const QList<UserWallet> &wallets);

// The sender's kinds, always in the order ever, ethereum, tron.
std::vector<SelectWalletAccountType> selfKinds(bool hasCurrentAccount, bool hasEthereumAddress, bool hasTronAddress);

// What decides whether the wallet core's account can reach a recipient: the
// current transport's network type and the Venom community's domain.
struct KindContext {
    QString networkType;            // "ever", "venom", …
    QString venomCommunityDomain;   // the server part shared by the community's users
};

// The kinds both sides hold, in the sender's order. The wallet core's kind
// stays only when the network matches the recipient: "venom" for a user of
// the Venom community's homeserver, "ever" for anyone else.
std::vector<SelectWalletAccountType> commonKinds(const std::vector<SelectWalletAccountType> &self,
                                                 const UserAccounts &recipient, const QString &recipientUserId,
                                                 const KindContext &context);

// Whether a Matrix user id lives on the given homeserver domain: the server
// part after the first ':' equals it (an empty domain matches nobody).
bool userOnDomain(const QString &userId, const QString &domain);

} // namespace quelt::sendmanager
