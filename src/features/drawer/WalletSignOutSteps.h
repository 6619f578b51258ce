#pragma once

#include <QCoroTask>

#include <functional>

namespace quelt {

// What signing out asks of the wallet when the account has one: forget the
// Ethereum and Tron accounts of the signed-in scope, then either every
// wallet account (the last account goes) or only the current one. Provided
// by the wallet layer once it runs; an empty step is skipped.
struct WalletSignOutSteps {
    std::function<QCoro::Task<>()> cleanEthereum;
    std::function<QCoro::Task<>()> cleanTron;
    std::function<QCoro::Task<>()> clearAll;
    std::function<QCoro::Task<>()> removeCurrentAccount;
};

} // namespace quelt
