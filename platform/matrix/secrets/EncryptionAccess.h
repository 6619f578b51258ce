#pragma once

#include "IEncryptionAccess.h"

#include <QPointer>

#include <memory>

namespace quelt::matrix {

namespace e2ee {
class Encryption;
struct ExportedRoomKey;
} // namespace e2ee

// IEncryptionAccess over the client's own end-to-end encryption.
class EncryptionAccess final : public IEncryptionAccess {
    Q_OBJECT
public:
    // With `shared`, imports run on a pool thread holding a share of it.
    explicit EncryptionAccess(e2ee::Encryption &encryption, std::weak_ptr<e2ee::Encryption> shared = {},
                              QObject *parent = nullptr);

    QString ed25519Key() const override;
    QString curve25519Key() const override;
    QJsonObject deviceKeys() const override;
    QJsonObject signJson(QJsonObject object) override;
    QList<BackupRoomKey> exportRoomKeys() override;
    QCoro::Task<> importBackedUpKeys(QList<BackupRoomKey> keys) override;
    void setOwnDeviceTrust(std::function<bool(const QString &, const QString &)> policy) override;
    void setOwnTrustRefresh(std::function<QCoro::Task<>()> refresh) override;
    QCoro::Task<> ensureDeviceKeysUploaded() override;

    static BackupRoomKey toBackup(const e2ee::ExportedRoomKey &key);
    // Nothing when the session data lacks a required field.
    static std::optional<e2ee::ExportedRoomKey> fromBackup(const BackupRoomKey &key);

private:
    QPointer<e2ee::Encryption> m_encryption;
    std::weak_ptr<e2ee::Encryption> m_shared;
};

} // namespace quelt::matrix
