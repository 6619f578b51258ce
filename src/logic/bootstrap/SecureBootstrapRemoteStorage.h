#pragma once

#include "ISecureBootstrapRemoteStorage.h"

namespace quelt {

class ISynapseStorageRepository;

// The recovery key in the blockchain extension's user key-value store under
// one entry name ("matrix_encryption"). The repository encrypts it with the
// wallet and reports its own failures.
class SecureBootstrapRemoteStorage final : public ISecureBootstrapRemoteStorage {
public:
    static inline const QString defaultName = QStringLiteral("matrix_encryption");

    SecureBootstrapRemoteStorage(QString name, ISynapseStorageRepository &storage);

    QCoro::Task<std::optional<QString>> getRecoveryKey(QString walletPassword) override;
    QCoro::Task<bool> storeRecoveryKey(QString walletPassword, QString key) override;

private:
    QString m_name;
    ISynapseStorageRepository &m_storage;
};

} // namespace quelt
