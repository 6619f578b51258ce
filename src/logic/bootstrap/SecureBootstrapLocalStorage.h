#pragma once

#include "ISecureBootstrapLocalStorage.h"

#include <functional>
#include <memory>

namespace quelt {

class ISecureStorage;
class Matrix;

// The recovery key in the operating system's credential store, under
// "ssss_recovery_key_" and the user id of the account active at each call.
class SecureBootstrapLocalStorage final : public ISecureBootstrapLocalStorage {
public:
    static inline const QString keyPrefix = QStringLiteral("ssss_recovery_key_");

    SecureBootstrapLocalStorage(Matrix &matrix, ISecureStorage &secureStorage);
    // `activeUserId` names the account the store acts for at each call.
    SecureBootstrapLocalStorage(std::function<QString()> activeUserId, ISecureStorage &secureStorage);

    QCoro::Task<std::optional<QString>> recoveryKey() override;
    QCoro::Task<> storeRecoveryKey(QString key) override;
    // Forgets the key kept for `userId` (its sign-out); a store failure is
    // logged, not passed on.
    static QCoro::Task<> removeAccountKey(std::shared_ptr<ISecureStorage> storage, QString userId);

private:
    QString entry() const;
    std::function<QString()> m_activeUserId;
    ISecureStorage &m_secureStorage;
};

} // namespace quelt
