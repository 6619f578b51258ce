#include "KestromRepository.h"

#include <DiContainer.h>

namespace quelt::kestrom {

std::shared_ptr<KestromRepository> registerKestromRepository(DiContainer &container)
{
    auto hub = std::make_shared<KestromRepository>();
    container.registerSingleton<KestromRepository>(hub);
    container.registerSingleton<ITransportRepository>(std::shared_ptr<ITransportRepository>(hub, hub.get()));
    container.registerSingleton<ISeedKeyRepository>(std::shared_ptr<ISeedKeyRepository>(hub, hub.get()));
    container.registerSingleton<IAccountRepository>(std::shared_ptr<IAccountRepository>(hub, hub.get()));
    container.registerSingleton<ITonWalletRepository>(std::shared_ptr<ITonWalletRepository>(hub, hub.get()));
    container.registerSingleton<ITokenWalletRepository>(std::shared_ptr<ITokenWalletRepository>(hub, hub.get()));
    container.registerSingleton<IGenericContractRepository>(
        std::shared_ptr<IGenericContractRepository>(hub, hub.get()));
    container.registerSingleton<INftRepository>(std::shared_ptr<INftRepository>(hub, hub.get()));
    return hub;
}

} // namespace quelt::kestrom
