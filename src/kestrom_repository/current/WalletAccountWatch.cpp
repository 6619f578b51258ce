/*
 * Builds the callbacks through which a screen watches the wallet, each looking up its service at
 * the moment of the call.
 */
#include "WalletAccountWatch.h"

#include "AccountProvider.h"

#include <ConnectionRecords.h>
#include <TransportRepositoryImpl.h>
#include <network/CommonTransportStrategy.h>

namespace quelt::kestrom {

WalletAccountWatch WalletAccountWatch::over(const std::shared_ptr<AccountProvider> &accounts,
                                            const std::shared_ptr<TransportRepositoryImpl> &transport)
{
    WalletAccountWatch watch;
    watch.hasAccount = [weak = std::weak_ptr(accounts)] {
        const auto provider = weak.lock();
        return provider && provider->currentAccount().has_value();
    };
    watch.isVenom = [weak = std::weak_ptr(transport)] {
        const auto repository = weak.lock();
        // A released repository, or one without a transport, counts as not Venom; currentTransport
        // is read only after hasTransport has confirmed there is one.
        if (!repository || !repository->hasTransport())
            return false;
        const auto &strategy = repository->currentTransport();
        return strategy && strategy->network && kestrom::isVenom(strategy->network->networkType());
    };
    // Without a provider onAccountChange stays an empty function, so callers have to test it
    // before calling; the other two are set either way and answer false when their service is
    // gone.
    if (accounts) {
        watch.onAccountChange = [weak = std::weak_ptr(accounts)](QObject *context, std::function<void()> listener) {
            const auto provider = weak.lock();
            return provider ? QObject::connect(provider.get(), &AccountProvider::changed, context, std::move(listener))
                            : QMetaObject::Connection();
        };
    }
    return watch;
}

} // namespace quelt::kestrom
