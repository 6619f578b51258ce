#pragma once

#include <stdexcept>
#include <string>

namespace quelt::walletcore {

// Every failure of the wallet core (malformed cell, hostile bag of cells,
// bad address, slice underflow) surfaces as this exception with a message
// that callers may show or log; it never carries secret material.
class WalletCoreError : public std::runtime_error {
public:
    explicit WalletCoreError(const std::string &message) : std::runtime_error(message) {}
};

// Something the wallet core does not do at all (a wallet kind whose code it
// does not carry, an operation it has no engine for), as opposed to input
// that failed. Callers catch it to show a distinct "not available" state.
// `subject` names what is missing, e.g. "The wallet type multisig2".
class NotSupported : public WalletCoreError {
public:
    explicit NotSupported(std::string subject)
        : WalletCoreError(subject + " is not supported by this wallet core"), subject_(std::move(subject))
    {
    }

    const std::string &subject() const { return subject_; }

private:
    std::string subject_;
};

} // namespace quelt::walletcore
