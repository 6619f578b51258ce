#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quelt {

// The recovery key of the active account kept on this computer.
class ISecureBootstrapLocalStorage {
public:
    virtual ~ISecureBootstrapLocalStorage() = default;
    // Nothing when the active account has none. Store failures are passed on.
    virtual QCoro::Task<std::optional<QString>> recoveryKey() = 0;
    // Replaces the active account's key. Store failures are passed on.
    virtual QCoro::Task<> storeRecoveryKey(QString key) = 0;
};

} // namespace quelt
