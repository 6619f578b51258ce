#pragma once

#include "IEncryptedKeyValueStore.h"

#include <Address.h>
#include <ValueStream.h>
#include <keystore/SeedList.h>

#include <QObject>

#include <map>
#include <optional>
#include <vector>

namespace quelt::kestrom {

using SeedMetaMap = std::map<walletcore::PublicKey, walletcore::keystore::SeedMetadata>;
using ExternalAccountsMap = std::map<walletcore::PublicKey, std::vector<walletcore::Address>>;

// The wallet repositories' data in the encrypted key-value store: the
// native core's own entries, each seed's metadata, the hidden accounts and
// the external accounts. The last three are published as current values,
// empty (no value) until init. Every change goes to the store first, is
// read back and then published. Changes to the hidden and external lists
// take turns, so two changes made at once both land.
class KestromStorageRepository : public QObject {
    Q_OBJECT
public:
    static inline const QString kBridgeDomain = QStringLiteral("kestrom_bridge_key");
    static inline const QString kSeedsMetaDomain = QStringLiteral("seeds_meta_key");
    static inline const QString kPreferencesDomain = QStringLiteral("account_seed_preferences_key");
    static inline const QString kHiddenAccountsKey = QStringLiteral("hidden_accounts_key");
    static inline const QString kExternalAccountsDomain = QStringLiteral("external_accounts_key");

    explicit KestromStorageRepository(IEncryptedKeyValueStore &store, QObject *parent = nullptr);
    ~KestromStorageRepository() override;

    // Loads and publishes the three lists.
    QCoro::Task<void> init();

    QCoro::Task<SeedMetaMap> readSeedMeta();
    QCoro::Task<std::vector<walletcore::Address>> readHiddenAccounts();
    QCoro::Task<ExternalAccountsMap> readExternalAccounts();

    ValueStream<std::optional<SeedMetaMap>> &seedMetaStream() { return m_seedMeta; }
    ValueStream<std::optional<std::vector<walletcore::Address>>> &hiddenAccountsStream() { return m_hiddenAccounts; }
    ValueStream<std::optional<ExternalAccountsMap>> &externalAccountsStream() { return m_externalAccounts; }
    const std::optional<SeedMetaMap> &seedMeta() const { return m_seedMeta.value(); }
    const std::optional<ExternalAccountsMap> &externalAccounts() const { return m_externalAccounts.value(); }

    QCoro::Task<void> updateSeedMetadata(walletcore::PublicKey publicKey, walletcore::keystore::SeedMetadata metadata);
    // Appends to the hidden list, keeping one copy of each account.
    QCoro::Task<void> hideAccounts(std::vector<walletcore::Address> addresses);
    QCoro::Task<void> showAccounts(std::vector<walletcore::Address> addresses);
    QCoro::Task<void> removeExternalAccounts(std::vector<walletcore::Address> addresses,
                                             walletcore::PublicKey publicKey);

    // The native core's own entries.
    QCoro::Task<std::optional<QString>> getStorageData(QString key);
    QCoro::Task<void> setStorageData(QString key, QString value);
    QCoro::Task<void> removeStorageData(QString key);

    // Everything above, at sign-out.
    QCoro::Task<void> clearSensitiveData();
    QCoro::Task<void> clearSeeds();
    QCoro::Task<void> clearHiddenAccounts();
    QCoro::Task<void> clearExternalAccounts();
    virtual QCoro::Task<void> clearStorageData();
    QCoro::Task<void> clearPreferences();

signals:
    void writeTurnEnded();

private:
    // A turn among the list changes, released when the holder goes.
    class Turn;
    QCoro::Task<Turn> takeTurn();

    QCoro::Task<void> publishSeedMeta();
    QCoro::Task<void> publishHiddenAccounts();
    QCoro::Task<void> publishExternalAccounts();
    QCoro::Task<void> writeHidden(const std::vector<walletcore::Address> &addresses);

    IEncryptedKeyValueStore &m_store;
    ValueStream<std::optional<SeedMetaMap>> m_seedMeta{std::nullopt};
    ValueStream<std::optional<std::vector<walletcore::Address>>> m_hiddenAccounts{std::nullopt};
    ValueStream<std::optional<ExternalAccountsMap>> m_externalAccounts{std::nullopt};
    quint64 m_nextTurn = 0;
    quint64 m_servingTurn = 0;
};

} // namespace quelt::kestrom
