/*
 * Adapts the repository and the accounts service to the narrow interfaces that transfers use. The
 * callbacks hold plain pointers, so both objects must outlive them.
 */
#include "TransferSources.h"

#include <KestromRepository.h>
#include <current/CurrentServices.h>

namespace quelt::kestrom {

TransferHub TransferHub::of(KestromRepository &hub, IKestromCore &core)
{
    KestromRepository *from = &hub;
    return TransferHub{core, hub.transports(), hub.tonWallets(), hub.tokenWallets(),
                       [from](const walletcore::Address &address) -> std::optional<walletcore::keystore::KeyAccount> {
                           // Until a seed list has arrived no account is found, and the caller
                           // sees an unknown address.
                           if (!from->seedListStream().value())
                               return std::nullopt;
                           return from->seedList().findAccountByAddress(address);
                       }};
}

ActiveAccountReader activeAccountOf(CurrentAccountsService &accounts)
{
    CurrentAccountsService *from = &accounts;
    // Reads the account at call time, so a later switch is seen.
    return [from] { return from->currentActiveAccount(); };
}

} // namespace quelt::kestrom
