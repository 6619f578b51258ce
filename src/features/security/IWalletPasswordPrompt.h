#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quelt {

// Asks the user for the wallet password (the wallet's own prompt, shown as
// a desktop popup). Nothing when the user closed it without a password.
class IWalletPasswordPrompt {
public:
    virtual ~IWalletPasswordPrompt() = default;
    virtual QCoro::Task<std::optional<QString>> askWalletPassword() = 0;
};

} // namespace quelt
