#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quelt {

// The recovery key kept on the homeserver, encrypted with the user's wallet.
class ISecureBootstrapRemoteStorage {
public:
    virtual ~ISecureBootstrapRemoteStorage() = default;
    // Nothing on any failure (no entry, wrong wallet password, network).
    virtual QCoro::Task<std::optional<QString>> getRecoveryKey(QString walletPassword) = 0;
    // True only when the server accepted the value.
    virtual QCoro::Task<bool> storeRecoveryKey(QString walletPassword, QString key) = 0;
};

} // namespace quelt
