#pragma once

#include "IEncryptionAccess.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

namespace quelt::matrix {

class CrossSigning;
class KeyBackup;
class MatrixClient;
class SecretStorage;

// Secret storage, cross-signing and the key backup of one client, made on
// first use and living as long as the client.
class AccountSecrets : public QObject {
    Q_OBJECT
public:
    // The client's one instance. Made at sign-in (or start-up) it resumes a
    // key backup opened on an earlier run.
    static AccountSecrets &of(MatrixClient &client);
    ~AccountSecrets() override;

    MatrixClient &client() const { return m_client; }
    SecretStorage &storage() const { return *m_storage; }
    CrossSigning &crossSigning() const { return *m_crossSigning; }
    KeyBackup &keyBackup() const { return *m_keyBackup; }

    // The device's end-to-end encryption; null while there is none.
    IEncryptionAccess *encryption() const;
    // Replaces the device's encryption (tests hand in their own). Not owned.
    void setEncryption(IEncryptionAccess *encryption);
    // Asks our other devices for the key backup's private key; one of them
    // that this device trusts may answer, and a key that opens the current
    // backup is kept and its restore started.
    QCoro::Task<> requestBackupKey();

private:
    explicit AccountSecrets(MatrixClient &client);
    void followClientEncryption();
    QCoro::Task<> resumeBackup();
    QCoro::Task<> adoptBackupKey(QString secret);
    MatrixClient &m_client;
    QPointer<IEncryptionAccess> m_encryption;
    // Over the client's own encryption while no other was handed in.
    std::unique_ptr<IEncryptionAccess> m_clientEncryption;
    QPointer<QObject> m_wrapped;
    std::unique_ptr<SecretStorage> m_storage;
    std::unique_ptr<CrossSigning> m_crossSigning;
    std::unique_ptr<KeyBackup> m_keyBackup;
    // The backup key was asked of our other devices in this session.
    bool m_askedForBackupKey = false;
};

} // namespace quelt::matrix
