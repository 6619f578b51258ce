#include "AccountSecrets.h"
#include "../ClientInternals.h"

#include "../MatrixClient.h"
#include "../e2ee/Encryption.h"
#include "CrossSigning.h"
#include "EncryptionAccess.h"
#include "KeyBackup.h"
#include "SecretStorage.h"

#include <QLoggingCategory>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcAccountSecrets, "quelt.matrix.secrets.account", QtWarningMsg)

AccountSecrets &AccountSecrets::of(MatrixClient &client)
{
    if (auto *existing = client.findChild<AccountSecrets *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new AccountSecrets(client);
}

AccountSecrets::AccountSecrets(MatrixClient &client) : QObject(&client), m_client(client)
{
    auto encryption = [this] { return this->encryption(); };
    m_storage = std::make_unique<SecretStorage>(client);
    m_crossSigning = std::make_unique<CrossSigning>(client, *m_storage, encryption);
    m_keyBackup = std::make_unique<KeyBackup>(client, *m_storage, *m_crossSigning, encryption);
    followClientEncryption();
    connect(&client, &MatrixClient::encryptionChanged, this, &AccountSecrets::followClientEncryption);
    // Nothing opened for a session outlives it.
    connect(&client, &MatrixClient::loginStateChanged, this, [this](MatrixClient::LoginState state) {
        if (state != MatrixClient::LoginState::LoggedOut)
            return;
        m_keyBackup->disable();
        m_crossSigning->forget();
        m_storage->forget();
        m_askedForBackupKey = false;
    });
    // A restore that finds no backup key here asks our other devices once.
    connect(m_keyBackup.get(), &KeyBackup::restoreChanged, this, [this] {
        const BackupRestore &last = m_keyBackup->lastRestore();
        if (last.stage == BackupRestore::Stage::Failed && last.problem == BackupRestore::Problem::NoKey &&
            !m_askedForBackupKey && ClientInternals::encryption(m_client))
            requestBackupKey();
    });
}

void AccountSecrets::followClientEncryption()
{
    auto *own = ClientInternals::encryption(m_client);
    if (own == m_wrapped && (own == nullptr) == (m_clientEncryption == nullptr))
        return;
    m_clientEncryption.reset();
    m_wrapped = own;
    if (own)
        m_clientEncryption = std::make_unique<EncryptionAccess>(*own, ClientInternals::sharedEncryption(m_client));
    if (!m_encryption)
        m_crossSigning->installPolicy();
    if (own) {
        // Of the secrets, only the backup key goes to our other devices: it
        // opens the history they should read. The cross-signing keys stay
        // behind the recovery key.
        QPointer<AccountSecrets> self(this);
        own->setSecretSource([self](const QString &name) -> std::optional<QString> {
            if (!self || name != SecretStorage::kBackupKey)
                return std::nullopt;
            return self->m_storage->cachedSecret(name);
        });
        connect(own, &e2ee::Encryption::secretReceived, this, [this](const QString &name, const QString &secret) {
            if (name == SecretStorage::kBackupKey && !m_storage->cachedSecret(name))
                adoptBackupKey(secret);
        });
    }
    if (own && !m_keyBackup->isEnabled() && m_storage->cachedSecret(SecretStorage::kBackupKey))
        resumeBackup();
}

QCoro::Task<> AccountSecrets::requestBackupKey()
{
    m_askedForBackupKey = true;
    auto *own = ClientInternals::encryption(m_client);
    if (!own)
        co_return;
    QPointer<AccountSecrets> self(this);
    try {
        co_await own->requestSecret(SecretStorage::kBackupKey);
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcAccountSecrets) << "[AccountSecrets::requestBackupKey] not asked:" << e.what();
    }
}

QCoro::Task<> AccountSecrets::adoptBackupKey(QString secret)
{
    QPointer<AccountSecrets> self(this);
    try {
        const bool adopted = co_await m_keyBackup->adoptSharedKey(std::move(secret));
        if (!self)
            co_return;
        if (adopted)
            m_keyBackup->startRestore();
        else
            qCWarning(lcAccountSecrets) << "[AccountSecrets::adoptBackupKey] the key sent does not open the backup";
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcAccountSecrets) << "[AccountSecrets::adoptBackupKey] the key backup stays off:" << e.what();
    }
}

QCoro::Task<> AccountSecrets::resumeBackup()
{
    // A backup opened on an earlier run keeps receiving new room keys.
    QPointer<AccountSecrets> self(this);
    try {
        const bool enabled = co_await m_keyBackup->enableFromSecrets();
        // A restore the last run did not finish (the program was closed
        // while it ran) goes on now: the old messages wait for it.
        if (self && enabled && m_keyBackup->restoredVersion() != m_keyBackup->enabledVersion())
            m_keyBackup->startRestore();
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcAccountSecrets) << "[AccountSecrets::resumeBackup] the key backup stays off:" << e.what();
    }
}

AccountSecrets::~AccountSecrets()
{
    // The encryption may outlive us (a running call holds it): it must not
    // ask a trust rule that is gone.
    if (auto *current = encryption()) {
        current->setOwnDeviceTrust({});
        current->setOwnTrustRefresh({});
    }
}

IEncryptionAccess *AccountSecrets::encryption() const
{
    if (m_encryption)
        return m_encryption.data();
    return m_clientEncryption.get();
}

void AccountSecrets::setEncryption(IEncryptionAccess *encryption)
{
    m_encryption = encryption;
    // The trust rule for our own devices goes with the encryption.
    m_crossSigning->installPolicy();
}

} // namespace quelt::matrix
