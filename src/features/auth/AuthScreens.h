#pragma once

#include <QCoroTask>

#include <functional>

namespace quelt {

class ViewModelFactories;

// The view models of the sign-in screens, by the names their views give
// ViewModelProvider.
class AuthScreens {
public:
    // What start-up offers beyond the service locator.
    struct StartupHooks {
        // Starts the wallet layer at most once per process; never fails.
        std::function<QCoro::Task<>()> initWeb3Di;
        // Whether the wallet layer runs.
        std::function<bool()> web3Ready;
    };

    static void registerFactories(ViewModelFactories &factories, StartupHooks hooks);
};

} // namespace quelt
