#pragma once

// What the service fee and the transfer preparation read beyond the wallet
// core: the wallet roles of the hub, the active account, and the token
// lists and prices. Kept apart from the stores' records (which share type
// names with the core's), so a file may include this beside the core.

#include "TransferTokens.h"

#include <IKestromCore.h>
#include <TokenWalletRepositoryImpl.h>
#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>

#include <keystore/SeedList.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quelt::kestrom {

class KestromRepository;
class CurrentAccountsService;

// The wallet roles of the hub that transfers go through; the hub lives for
// the process, so do these.
struct TransferHub {
    IKestromCore &core;
    TransportRepositoryImpl &transports;
    TonWalletRepositoryImpl &tonWallets;
    TokenWalletRepositoryImpl &tokenWallets;
    // The account of an address in the current seed list; none when the
    // address is none of the user's accounts.
    std::function<std::optional<walletcore::keystore::KeyAccount>(const walletcore::Address &)> findAccount;

    static TransferHub of(KestromRepository &hub, IKestromCore &core);
};

// The active account (hidden ones included), read when it is needed.
using ActiveAccountReader = std::function<std::optional<walletcore::keystore::KeyAccount>()>;
ActiveAccountReader activeAccountOf(CurrentAccountsService &accounts);

} // namespace quelt::kestrom
