#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace quelt::kestrom {

class AccountProvider;
class TransportRepositoryImpl;

// What the wallet tab's screens watch of the wallet: whether there is a
// current account, whether the network is Venom, and the account's changes.
// Holds the services weakly, so a screen never keeps a signed-out wallet.
struct WalletAccountWatch {
    std::function<bool()> hasAccount;
    std::function<bool()> isVenom;
    // Connects `listener` to the account's changes; empty without a provider.
    std::function<QMetaObject::Connection(QObject *context, std::function<void()> listener)> onAccountChange;

    static WalletAccountWatch over(const std::shared_ptr<AccountProvider> &accounts,
                                   const std::shared_ptr<TransportRepositoryImpl> &transport);

    // Fills a screen's `hasAccount`, `isVenom` and `onAccountChange` over
    // the services the resolver holds (either may be missing).
    template <typename Sources, typename Resolver>
    static void fill(Sources &sources, Resolver &resolver)
    {
        WalletAccountWatch watch = over(resolver.template resolveOrNull<AccountProvider>(),
                                        resolver.template resolveOrNull<TransportRepositoryImpl>());
        sources.hasAccount = std::move(watch.hasAccount);
        sources.isVenom = std::move(watch.isVenom);
        sources.onAccountChange = std::move(watch.onAccountChange);
    }
};

} // namespace quelt::kestrom
