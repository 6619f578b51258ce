#include "SeedList.h"

#include <unordered_map>

#include "JsonReadError.h"
#include "NativeKeyStore.h"
#include "SecureBytes.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quelt::walletcore::keystore {

namespace {

QString addTypeName(SeedAddType type) { return type == SeedAddType::import ? QStringLiteral("import") : QStringLiteral("create"); }

QString compactJson(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

} // namespace

QJsonObject SeedMetadata::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("name"), name ? QJsonValue(*name) : QJsonValue());
    json.insert(QStringLiteral("addedAt"), addedAt ? QJsonValue(*addedAt) : QJsonValue());
    json.insert(QStringLiteral("addType"), addType ? QJsonValue(addTypeName(*addType)) : QJsonValue());
    return json;
}

SeedMetadata SeedMetadata::fromJson(const QJsonObject &json)
{
    SeedMetadata out;
    const QJsonValue name = json.value(QStringLiteral("name"));
    if (name.isString())
        out.name = name.toString();
    else if (!name.isNull() && !name.isUndefined())
        throw JsonReadError(QStringLiteral("name"), QStringLiteral("expected a string"));
    const QJsonValue addedAt = json.value(QStringLiteral("addedAt"));
    if (addedAt.isDouble()) {
        const double value = std::trunc(addedAt.toDouble());
        if (!(value >= -9.2e18 && value <= 9.2e18))
            throw JsonReadError(QStringLiteral("addedAt"), QStringLiteral("number out of range"));
        out.addedAt = qint64(value);
    } else if (!addedAt.isNull() && !addedAt.isUndefined()) {
        throw JsonReadError(QStringLiteral("addedAt"), QStringLiteral("expected a number"));
    }
    const QJsonValue addType = json.value(QStringLiteral("addType"));
    if (addType.isString()) {
        if (addType.toString() == addTypeName(SeedAddType::import))
            out.addType = SeedAddType::import;
        else if (addType.toString() == addTypeName(SeedAddType::create))
            out.addType = SeedAddType::create;
        else
            throw JsonReadError(QStringLiteral("addType"), json::invalidEnumValue(addType.toString()));
    } else if (!addType.isNull() && !addType.isUndefined()) {
        throw JsonReadError(QStringLiteral("addType"), QStringLiteral("expected a string"));
    }
    return out;
}

AccountList::AccountList(PublicKey key, std::vector<KeyAccount> list) : publicKey(std::move(key)), accounts(std::move(list))
{
    const auto byName = [](const KeyAccount &a, const KeyAccount &b) { return QString::compare(a.name(), b.name()) < 0; };
    if (!std::is_sorted(accounts.begin(), accounts.end(), byName))
        std::stable_sort(accounts.begin(), accounts.end(), byName);
}

std::vector<KeyAccount> AccountList::displayAccounts() const
{
    std::vector<KeyAccount> out;
    std::copy_if(accounts.begin(), accounts.end(), std::back_inserter(out), [](const KeyAccount &a) { return !a.isHidden; });
    return out;
}

SignInput SeedKey::signInput(const SignInputAuth &auth) const
{
    const QString &password = std::get<SignInputAuthPassword>(auth).password;
    switch (signerType()) {
    case KeySignerType::encrypted:
        return EncryptedKeyPassword{key.publicKey, explicitPassword(password)};
    case KeySignerType::derived:
        return DerivedKeyPasswordByAccountId{key.masterKey, key.accountId, explicitPassword(password)};
    case KeySignerType::ledger:
        break;
    }
    throw std::invalid_argument("Cannot create sign input for key with type " + toString(signerType()).toStdString()
                                + ". SignInputAuth type mismatch.");
}

QString Seed::name() const { return storedName ? *storedName : publicKey().toEllipseString(); }

std::vector<SeedKey> Seed::allKeys() const
{
    std::vector<SeedKey> keys{masterKey};
    keys.insert(keys.end(), subKeys.begin(), subKeys.end());
    return keys;
}

const SeedKey *Seed::keyByPublicKey(const PublicKey &key) const
{
    if (masterKey.publicKey() == key)
        return &masterKey;
    for (const auto &k : subKeys)
        if (k.publicKey() == key)
            return &k;
    return nullptr;
}

std::optional<SeedKey> Seed::findKeyByPublicKey(const PublicKey &key) const
{
    if (const SeedKey *found = keyByPublicKey(key))
        return *found;
    return std::nullopt;
}

SeedList SeedList::build(const std::vector<KeyStoreEntry> &entries, const std::vector<AccountList> &accountLists,
                         const std::vector<std::pair<PublicKey, SeedMetadata>> &metadata)
{
    return build(entries, std::vector<AccountList>(accountLists), metadata);
}

SeedList SeedList::build(const std::vector<KeyStoreEntry> &entries, std::vector<AccountList> &&accountLists,
                         const std::vector<std::pair<PublicKey, SeedMetadata>> &metadata)
{
    // The first list of each key counts; each is moved out once.
    std::unordered_map<QString, AccountList *> listsByKey;
    listsByKey.reserve(accountLists.size());
    for (auto &list : accountLists)
        listsByKey.try_emplace(list.publicKey.publicKey(), &list);
    auto accountsOf = [&](const QString &publicKey) {
        const auto found = listsByKey.find(publicKey);
        if (found == listsByKey.end() || !found->second)
            return AccountList::empty(PublicKey(publicKey));
        AccountList list = std::move(*found->second);
        found->second = nullptr;
        return list;
    };
    std::unordered_map<QString, const SeedMetadata *> metaByKey;
    for (const auto &[key, meta] : metadata)
        metaByKey[key.publicKey()] = &meta; // the last entry of a key wins
    // Groups by master key, in order of first appearance.
    std::vector<std::pair<QString, std::vector<const KeyStoreEntry *>>> groups;
    std::unordered_map<QString, std::size_t> groupOf;
    for (const auto &entry : entries) {
        auto [slot, added] = groupOf.try_emplace(entry.masterKey, groups.size());
        if (added)
            groups.push_back({entry.masterKey, {}});
        auto &group = groups[slot->second].second;
        if (entry.publicKey == entry.masterKey)
            group.insert(group.begin(), &entry);
        else
            group.push_back(&entry);
    }
    SeedList list;
    list.seeds_.reserve(groups.size());
    for (const auto &[masterKey, groupEntries] : groups) {
        const KeyStoreEntry &first = *groupEntries.front();
        Seed seed{SeedKey{first, accountsOf(first.publicKey)}, {}, std::nullopt};
        seed.subKeys.reserve(groupEntries.size() - 1);
        for (std::size_t i = 1; i < groupEntries.size(); ++i)
            seed.subKeys.push_back(SeedKey{*groupEntries[i], accountsOf(groupEntries[i]->publicKey)});
        std::stable_sort(seed.subKeys.begin(), seed.subKeys.end(),
                         [](const SeedKey &a, const SeedKey &b) { return a.key.accountId < b.key.accountId; });
        if (const auto meta = metaByKey.find(masterKey); meta != metaByKey.end())
            seed.storedName = meta->second->name;
        list.seeds_.push_back(std::move(seed));
    }
    return list;
}

const std::vector<SeedKey> &SeedList::allKeys() const
{
    // Built on first use: most rebuilt lists are never asked for it.
    std::call_once(allKeys_->once, [this] {
        for (const auto &seed : seeds_) {
            allKeys_->keys.push_back(seed.masterKey);
            allKeys_->keys.insert(allKeys_->keys.end(), seed.subKeys.begin(), seed.subKeys.end());
        }
    });
    return allKeys_->keys;
}

std::optional<SeedKey> SeedList::findSeedKey(const PublicKey &publicKey) const
{
    for (const auto &seed : seeds_)
        if (const SeedKey *key = seed.keyByPublicKey(publicKey))
            return *key;
    return std::nullopt;
}

std::optional<Seed> SeedList::findSeedByAnyPublicKey(const PublicKey &publicKey) const
{
    for (const auto &seed : seeds_)
        if (seed.keyByPublicKey(publicKey))
            return seed;
    return std::nullopt;
}

std::optional<KeyAccount> SeedList::findAccountByAddress(const Address &address) const
{
    for (const auto &seed : seeds_) {
        for (const auto &account : seed.masterKey.accountList.accounts)
            if (account.address() == address)
                return account;
        for (const auto &key : seed.subKeys)
            for (const auto &account : key.accountList.accounts)
                if (account.address() == address)
                    return account;
    }
    return std::nullopt;
}

std::pair<KeySignerType, QString> SeedList::keyInput(const PublicKey &publicKey, const SignInputAuth &auth) const
{
    const auto key = findSeedKey(publicKey);
    if (!key)
        throw std::out_of_range("No such element: no key " + publicKey.publicKey().toStdString());
    const SignInput input = key->signInput(auth);
    return {signerOf(input), compactJson(toJson(input))};
}

QCoro::Task<QString> SeedList::sign(NativeKeyStore &store, const QByteArray &data, const PublicKey &publicKey,
                                    const SignInputAuth &auth, std::optional<qint32> signatureId) const
{
    auto [signer, input] = keyInput(publicKey, auth);
    return store.sign(signer, std::move(input), data, signatureId);
}

QCoro::Task<QString> SeedList::signData(NativeKeyStore &store, const QString &dataBase64, const PublicKey &publicKey,
                                        const SignInputAuth &auth, std::optional<qint32> signatureId) const
{
    auto [signer, input] = keyInput(publicKey, auth);
    return store.signData(signer, dataBase64, std::move(input), signatureId);
}

QCoro::Task<QString> SeedList::signDataRaw(NativeKeyStore &store, const QString &dataBase64, const PublicKey &publicKey,
                                           const SignInputAuth &auth, std::optional<qint32> signatureId) const
{
    auto [signer, input] = keyInput(publicKey, auth);
    return store.signDataRaw(signer, dataBase64, std::move(input), signatureId);
}

QCoro::Task<QString> SeedList::encrypt(NativeKeyStore &store, const QString &algorithm, const QString &dataBase64,
                                       const PublicKey &sourcePublicKey, const QStringList &recipientPublicKeys,
                                       const SignInputAuth &auth) const
{
    auto [signer, input] = keyInput(sourcePublicKey, auth);
    return store.encrypt(signer, dataBase64, std::move(input), algorithm, recipientPublicKeys);
}

QCoro::Task<QString> SeedList::decrypt(NativeKeyStore &store, const QString &encryptedData,
                                       const PublicKey &recipientPublicKey, const SignInputAuth &auth) const
{
    auto [signer, input] = keyInput(recipientPublicKey, auth);
    return store.decrypt(signer, encryptedData, std::move(input));
}

QCoro::Task<QStringList> SeedList::exportSeed(NativeKeyStore &store, const Seed &seed, QString password)
{
    // Everything the export needs is copied before the first suspension.
    const bool legacy = seed.masterKey.isLegacy();
    const QString publicKey = seed.masterKey.key.publicKey;
    const ExportKeyInput input = legacy ? ExportKeyInput(EncryptedKeyPassword{publicKey, explicitPassword(password)})
                                        : ExportKeyInput(DerivedKeyExportSeedParams{publicKey, explicitPassword(password)});
    crypto::wipe(password);
    const KeySignerType signer = signerOf(input);
    const QString answer = co_await store.exportSeed(signer, compactJson(toJson(input)));
    const auto output = exportOutputFromJson(signer, QJsonDocument::fromJson(answer.toUtf8()).object());
    co_return std::visit([](const auto &o) { return o.phrase.split(u' '); }, output);
}

} // namespace quelt::walletcore::keystore
