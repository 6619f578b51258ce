#include "AccountSecrets.h"

#include "../MatrixClient.h"
#include "CrossSigning.h"
#include "KeyBackup.h"
#include "SecretStorage.h"

namespace quelt::matrix {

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
}

AccountSecrets::~AccountSecrets() = default;

IEncryptionAccess *AccountSecrets::encryption() const { return m_encryption.data(); }

void AccountSecrets::setEncryption(IEncryptionAccess *encryption)
{
    m_encryption = encryption;
    // The trust rule for our own devices goes with the encryption.
    m_crossSigning->installPolicy();
}

} // namespace quelt::matrix
