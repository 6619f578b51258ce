#pragma once

#include <Address.h>
#include <ValueStream.h>
#include <keystore/EncryptedData.h>
#include <keystore/IKeyStoreStorage.h>
#include <keystore/KeyInputs.h>
#include <keystore/KeyStoreEntry.h>
#include <keystore/NativeKeyStore.h>
#include <keystore/SignedData.h>

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace quelt::kestrom {

// The wallet layer's door to the keystore: typed records in, typed answers
// out, and the current list of keys published after every add, update and
// clear (and only then). Each call hands its input record to the signer
// that takes it; a failure of the keystore (wrong password, missing key,
// rejected phrase) reaches the caller unchanged.
//
// The keystore belongs to the thread that created this object; every call
// is made from that thread. Passwords and phrases travel only inside the
// input texts, which are wiped once the keystore has read them.
class KeyStore final : public QObject {
    Q_OBJECT
public:
    using Entries = std::vector<walletcore::keystore::KeyStoreEntry>;

    // Opens the keystore over `storage` and publishes its keys before
    // returning.
    static QCoro::Task<std::unique_ptr<KeyStore>> create(walletcore::keystore::IKeyStoreStorage &storage,
                                                         walletcore::keystore::NativeKeyStore::Options options = {});
    ~KeyStore() override;

    // No value until the first load; the keys in the order they were added.
    const std::optional<Entries> &keys() const { return m_keys.value(); }
    ValueStream<std::optional<Entries>> &keysStream() { return m_keys; }

    Entries getEntries() const;
    // The new key's public key, answered after the key list was republished.
    QCoro::Task<walletcore::PublicKey> addKey(walletcore::keystore::CreateKeyInput input);
    // Sent to the signer that holds the seed's master key, so that a legacy
    // seed changes its password through its own signer.
    QCoro::Task<void> updateKey(walletcore::keystore::UpdateKeyInput input);
    QCoro::Task<walletcore::keystore::ExportKeyOutput> exportSeed(walletcore::keystore::ExportKeyInput input);
    // Base64 signature of `hash` (the hash of an unsigned message).
    QCoro::Task<QString> sign(walletcore::keystore::SignInput input, QByteArray hash,
                              std::optional<qint32> signatureId);
    QCoro::Task<walletcore::keystore::SignedData> signData(QString dataBase64, walletcore::keystore::SignInput input,
                                                           std::optional<qint32> signatureId);
    QCoro::Task<walletcore::keystore::SignedDataRaw> signDataRaw(QString dataBase64,
                                                                 walletcore::keystore::SignInput input,
                                                                 std::optional<qint32> signatureId);
    QCoro::Task<std::vector<walletcore::keystore::EncryptedData>>
    encrypt(walletcore::keystore::EncryptionAlgorithm algorithm, QString dataBase64,
            walletcore::keystore::SignInput input, std::vector<walletcore::PublicKey> recipients);
    // The plain data as Base64.
    QCoro::Task<QString> decrypt(walletcore::keystore::EncryptedData data, walletcore::keystore::SignInput input);
    // Removes every key and publishes the empty list.
    QCoro::Task<void> clearStore();
    // Closes the key list and releases the keystore; nothing is called after.
    void dispose();

    // The keystore itself, for the seed list's operations.
    walletcore::keystore::NativeKeyStore &native() { return *m_native; }

private:
    explicit KeyStore(std::unique_ptr<walletcore::keystore::NativeKeyStore> native);
    void reload();
    walletcore::keystore::NativeKeyStore &checkedNative();

    std::unique_ptr<walletcore::keystore::NativeKeyStore> m_native;
    ValueStream<std::optional<Entries>> m_keys{std::nullopt};
};

// What may be logged of a key input: the record's name and its public keys
// in short form; passwords and phrases show only as the redaction mask.
QString describeForLog(const walletcore::keystore::CreateKeyInput &input);
QString describeForLog(const walletcore::keystore::UpdateKeyInput &input);
QString describeForLog(const walletcore::keystore::ExportKeyInput &input);
QString describeForLog(const walletcore::keystore::SignInput &input);

} // namespace quelt::kestrom
