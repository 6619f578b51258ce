#pragma once

// The user's keys as one immutable aggregate: the seeds (one per phrase),
// each with its master key and derived keys, each key with the accounts
// listed under it. It is rebuilt, never edited, whenever keys, accounts,
// hidden accounts or seed names change; look-ups never fail, and the key
// operations find the key, build its sign input and hand the call to the
// key store.

#include "ContractRecords.h"
#include "KeyInputs.h"
#include "KeyStoreEntry.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace quelt::walletcore::keystore {

class NativeKeyStore;

enum class SeedAddType { import, create };

// What the wallet remembers about a seed beside its keys, stored per master
// public key.
struct SeedMetadata {
    std::optional<QString> name;
    std::optional<qint64> addedAt; // milliseconds since the epoch
    std::optional<SeedAddType> addType;

    bool operator==(const SeedMetadata &) const = default;
    // {"name", "addedAt", "addType"}: absent values are written as null; a
    // fractional "addedAt" is truncated; an unknown "addType" fails the read
    // (JsonReadError).
    QJsonObject toJson() const;
    static SeedMetadata fromJson(const QJsonObject &json);
};

// How the user unlocks a key for one operation: today only a password.
struct SignInputAuthPassword {
    QString password;
    bool operator==(const SignInputAuthPassword &) const = default;
};
using SignInputAuth = std::variant<SignInputAuthPassword>;

// An account as listed under a key.
struct KeyAccount {
    AssetsList account;
    // The key that lists it: for an external account, not its wallet's key.
    PublicKey publicKey;
    bool isExternal = false;
    bool isHidden = false;

    const QString &name() const { return account.name; }
    const Address &address() const { return account.tonWallet.address; }
    const walletcore::json::OrderedMap<AdditionalAssets> &additionalAssets() const { return account.additionalAssets; }
    // The listing key does not count: the same account is one account.
    bool operator==(const KeyAccount &other) const
    {
        return account == other.account && isExternal == other.isExternal && isHidden == other.isHidden;
    }
};

struct AccountList {
    PublicKey publicKey;
    std::vector<KeyAccount> accounts; // ascending by name

    // Sorts the accounts by name.
    AccountList(PublicKey publicKey, std::vector<KeyAccount> accounts);
    static AccountList empty(const PublicKey &publicKey) { return AccountList(publicKey, {}); }
    // The accounts that are not hidden, in order.
    std::vector<KeyAccount> displayAccounts() const;
    bool operator==(const AccountList &) const = default;
};

struct SeedKey {
    KeyStoreEntry key;
    AccountList accountList;

    PublicKey publicKey() const { return PublicKey(key.publicKey); }
    bool isLegacy() const { return key.isLegacy(); }
    KeySignerType signerType() const { return key.signerType(); }
    // The keystore input that unlocks this key. Throws std::invalid_argument
    // for a key of the hardware signer, which no password unlocks.
    SignInput signInput(const SignInputAuth &auth) const;
    bool operator==(const SeedKey &) const = default;
};

struct Seed {
    SeedKey masterKey;
    std::vector<SeedKey> subKeys; // ascending by account id
    std::optional<QString> storedName;

    PublicKey publicKey() const { return masterKey.publicKey(); }
    // The stored name, else the short form of the master key.
    QString name() const;
    std::vector<SeedKey> allKeys() const;
    std::optional<SeedKey> findKeyByPublicKey(const PublicKey &publicKey) const;
    // The same without a copy; null when the seed has no such key.
    const SeedKey *keyByPublicKey(const PublicKey &publicKey) const;
    bool operator==(const Seed &other) const
    {
        return masterKey == other.masterKey && subKeys == other.subKeys && storedName == other.storedName;
    }
};

// The plain parts of the aggregate, for telling what changed between two
// lists: a seed by its key and shown name, a key by its entry, an account by
// its record and flags (the listing key is kept but not compared).
struct SeedBase {
    PublicKey publicKey;
    QString name;
    static SeedBase fromSeed(const Seed &seed) { return {seed.publicKey(), seed.name()}; }
    bool operator==(const SeedBase &) const = default;
};

struct SeedKeyBase {
    KeyStoreEntry key;
    static SeedKeyBase fromKey(const SeedKey &key) { return {key.key}; }
    bool operator==(const SeedKeyBase &) const = default;
};

struct KeyAccountBase {
    AssetsList account;
    PublicKey publicKey;
    bool isExternal = false;
    bool isHidden = false;
    static KeyAccountBase fromAccount(const KeyAccount &a) { return {a.account, a.publicKey, a.isExternal, a.isHidden}; }
    bool operator==(const KeyAccountBase &other) const
    {
        return account == other.account && isExternal == other.isExternal && isHidden == other.isHidden;
    }
};

class SeedList {
public:
    SeedList() = default;
    // Groups the entries (in keystore order) by master key, in order of
    // first appearance; the entry of the master key itself, or else the
    // group's first entry, is the seed's master key.
    static SeedList build(const std::vector<KeyStoreEntry> &entries, const std::vector<AccountList> &accountLists,
                          const std::vector<std::pair<PublicKey, SeedMetadata>> &metadata);
    // The same, taking the account lists over instead of copying them.
    static SeedList build(const std::vector<KeyStoreEntry> &entries, std::vector<AccountList> &&accountLists,
                          const std::vector<std::pair<PublicKey, SeedMetadata>> &metadata);

    const std::vector<Seed> &seeds() const { return seeds_; }
    // Every key, seed by seed, each master key before its sub keys.
    const std::vector<SeedKey> &allKeys() const;

    std::optional<SeedKey> findSeedKey(const PublicKey &publicKey) const;
    std::optional<Seed> findSeedByAnyPublicKey(const PublicKey &publicKey) const;
    // Hidden and external accounts included; the first in key order.
    std::optional<KeyAccount> findAccountByAddress(const Address &address) const;

    // Key operations. Each throws std::out_of_range ("no such element")
    // before reaching the key store when no key has the public key, and
    // std::invalid_argument for a hardware key; otherwise the key store's
    // task is returned as is (its answers are described there).
    QCoro::Task<QString> sign(NativeKeyStore &store, const QByteArray &data, const PublicKey &publicKey,
                              const SignInputAuth &auth, std::optional<qint32> signatureId) const;
    QCoro::Task<QString> signData(NativeKeyStore &store, const QString &dataBase64, const PublicKey &publicKey,
                                  const SignInputAuth &auth, std::optional<qint32> signatureId) const;
    QCoro::Task<QString> signDataRaw(NativeKeyStore &store, const QString &dataBase64, const PublicKey &publicKey,
                                     const SignInputAuth &auth, std::optional<qint32> signatureId) const;
    QCoro::Task<QString> encrypt(NativeKeyStore &store, const QString &algorithm, const QString &dataBase64,
                                 const PublicKey &sourcePublicKey, const QStringList &recipientPublicKeys,
                                 const SignInputAuth &auth) const;
    QCoro::Task<QString> decrypt(NativeKeyStore &store, const QString &encryptedData,
                                 const PublicKey &recipientPublicKey, const SignInputAuth &auth) const;

    // The phrase of a seed: a legacy master key through the encrypted
    // signer, any other through the derived signer.
    static QCoro::Task<QStringList> exportSeed(NativeKeyStore &store, const Seed &seed, QString password);

    bool operator==(const SeedList &other) const { return seeds_ == other.seeds_; }

private:
    std::pair<KeySignerType, QString> keyInput(const PublicKey &publicKey, const SignInputAuth &auth) const;

    struct KeysCache {
        std::once_flag once;
        std::vector<SeedKey> keys;
    };
    std::vector<Seed> seeds_;
    // Shared by copies of the list, which hold the same seeds.
    std::shared_ptr<KeysCache> allKeys_ = std::make_shared<KeysCache>();
};

} // namespace quelt::walletcore::keystore
