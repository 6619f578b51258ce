#pragma once

#include <exception>

namespace quelt {

// A feature (bot, dApp, recommendation) needs a connected wallet and there is
// none.
class NoWalletException : public std::exception {
public:
    const char *what() const noexcept override { return "No connected wallet"; }
};

} // namespace quelt
