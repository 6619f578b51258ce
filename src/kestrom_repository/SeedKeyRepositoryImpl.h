#pragma once

#include "AccountsStorage.h"
#include "CurrentNetwork.h"
#include "KeyStore.h"

#include <Address.h>
#include <keystore/EncryptedData.h>
#include <keystore/KeyInputs.h>
#include <keystore/SignedData.h>

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quelt::kestrom {

class AccountRepositoryImpl;
class KestromStorageRepository;

// Seeds and keys: a phrase becomes a key of the keystore with its metadata
// and its first account; phrases are exported, passwords changed, and
// signing, encryption and decryption handed to the keystore. A 24-word
// phrase is a legacy key of the encrypted signer, any other phrase a key of
// the derived signer. Failures of the keystore, the storage or the account
// operations reach the caller unchanged; steps already done stay done.
class SeedKeyRepositoryImpl {
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    SeedKeyRepositoryImpl(KeyStore &keyStore, KestromStorageRepository &storage, AccountRepositoryImpl &accounts,
                          const ICurrentNetwork &network, Clock clock = {});

    // The new key's public key. An empty name counts as none. Fails with the
    // core's not-supported error, after the key and its metadata were
    // stored, when the network's default wallet kind is not carried.
    QCoro::Task<walletcore::PublicKey> addSeed(QString name, QString password, QStringList phrase);
    // Adds the network's default account for the key; nothing while the
    // transport is disposed.
    QCoro::Task<void> addDefaultAccount(walletcore::PublicKey publicKey);
    QCoro::Task<QStringList> exportSeed(bool isLegacy, walletcore::PublicKey publicKey, QString password);
    // Through the signer that holds the seed, legacy seeds included.
    QCoro::Task<void> changeSeedPassword(QString newPassword, QString oldPassword, walletcore::PublicKey publicKey);

    QCoro::Task<QString> sign(QByteArray hash, walletcore::keystore::SignInput input,
                              std::optional<qint32> signatureId);
    QCoro::Task<walletcore::keystore::SignedData> signData(QString dataBase64, walletcore::keystore::SignInput input,
                                                           std::optional<qint32> signatureId);
    QCoro::Task<walletcore::keystore::SignedDataRaw> signDataRaw(QString dataBase64,
                                                                 walletcore::keystore::SignInput input,
                                                                 std::optional<qint32> signatureId);
    QCoro::Task<std::vector<walletcore::keystore::EncryptedData>>
    encrypt(walletcore::keystore::EncryptionAlgorithm algorithm, QString dataBase64,
            std::vector<walletcore::PublicKey> recipients, walletcore::keystore::SignInput input);
    QCoro::Task<QString> decrypt(walletcore::keystore::EncryptedData data, walletcore::keystore::SignInput input);

private:
    KeyStore &m_keyStore;
    KestromStorageRepository &m_storage;
    AccountRepositoryImpl &m_accounts;
    const ICurrentNetwork &m_network;
    Clock m_clock;
};

} // namespace quelt::kestrom
