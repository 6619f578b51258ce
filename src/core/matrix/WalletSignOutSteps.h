#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace quelt {

// What signing out asks of the wallet when the account has one: forget the
// Ethereum and Tron accounts of the signed-in scope, then either every
// wallet account (the last account goes) or only the current one. Provided
// by the wallet layer once it runs; an empty step is skipped. A throwing
// step stops the sign-out.
struct WalletSignOutSteps {
    std::function<QCoro::Task<>()> cleanEthereum;
    std::function<QCoro::Task<>()> cleanTron;
    // The browser's site data (cookies, storage, cache) of the account.
    std::function<QCoro::Task<>()> forgetSiteData;
    // Runs every tear-down step and answers the names of those that failed:
    // wallet data of those steps may remain on the device.
    std::function<QCoro::Task<QStringList>()> clearAll;
    std::function<QCoro::Task<>()> removeCurrentAccount;
};

} // namespace quelt
