#pragma once

#include <AbstractStorageService.h>
#include <TokenRecords.h>
#include <ValueStream.h>

#include <Address.h>

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::json {
class JsonContainer;
class JsonContainerStore;
} // namespace quelt::json

namespace quelt::kestrom {

// The wallet's small preferences (current key and account, the seeds viewed
// last, the biometry switch), the token prices and token lists per network
// group, and the tokens already switched on automatically per account. Each
// kind is published as a current value; none has one before init().
//
// A stored token or price that cannot be read is skipped with a warning:
// one bad record never keeps the others, or the wallet, from loading.
class GeneralStorageService final : public AbstractStorageService {
public:
    using TokenMap = QMap<QString, QList<TokenContractAsset>>;
    using PriceMap = QMap<QString, QList<CustomCurrency>>;

    static inline const QString kPreferences = QStringLiteral("preferences_key");
    static inline const QString kPrices = QStringLiteral("currencies_key");
    static inline const QString kSystemTokens = QStringLiteral("system_contract_assets_key");
    static inline const QString kCustomTokens = QStringLiteral("custom_contract_assets_key");
    static inline const QString kAutoEnabled = QStringLiteral("default_active_assets_storage_key");

    explicit GeneralStorageService(json::JsonContainerStore &containers);

    QCoro::Task<void> init() override;
    // Erases prices, preferences and both token lists; the tokens already
    // switched on automatically stay, so they are not switched on again.
    QCoro::Task<void> clear() override;

    // Preferences.
    bool isBiometryEnabled() const { return m_biometry.value().value_or(false); }
    bool readIsBiometryEnabled();
    void setIsBiometryEnabled(bool enabled);
    QCoro::Task<void> clearIsBiometryEnabled();

    QList<walletcore::PublicKey> lastViewedSeeds() const { return m_seeds.value().value_or(QList<walletcore::PublicKey>{}); }
    QList<walletcore::PublicKey> readLastViewedSeeds();
    void updateLastViewedSeeds(const QList<walletcore::PublicKey> &seeds);

    std::optional<walletcore::PublicKey> currentKey() const;
    std::optional<walletcore::PublicKey> readCurrentKey();
    void setCurrentKey(const walletcore::PublicKey &key);

    std::optional<walletcore::Address> currentAddress() const;
    std::optional<walletcore::Address> readCurrentAddress();
    void setCurrentAddress(const std::optional<walletcore::Address> &address);

    QCoro::Task<void> clearPreferences();

    // Prices.
    QList<CustomCurrency> currencies(const QString &group) const { return m_prices.value().value_or(PriceMap{}).value(group); }
    QList<CustomCurrency> readCurrencies(const QString &group);
    // Replaces the group's price of the same token; the new record goes last.
    void saveOrUpdateCurrency(const CustomCurrency &currency);
    void saveOrUpdateCurrencies(const QList<CustomCurrency> &currencies, const QString &group);
    QCoro::Task<void> clearCurrencies();

    // Token lists: the manifest's ("system") and the user's ("custom").
    QList<TokenContractAsset> getSystemTokenContractAssets(const QString &group) const;
    QList<TokenContractAsset> getCustomTokenContractAssets(const QString &group) const;
    QList<TokenContractAsset> readCustomTokenContractAssets(const QString &group);
    void addCustomTokenContractAsset(const TokenContractAsset &asset);
    void removeCustomTokenContractAsset(const TokenContractAsset &asset);
    // Replaces the lists of the groups the assets belong to; other groups
    // keep theirs.
    QCoro::Task<void> updateSystemTokenContractAssets(QList<TokenContractAsset> assets);
    QCoro::Task<void> clearSystemTokenContractAssets(QString group);
    QCoro::Task<void> clearAllContracts();
    QCoro::Task<void> clearAllCustomTokens();

    // Token roots already switched on automatically for an account, each
    // once, in order of first appearance.
    QStringList getDefaultActiveAssets(const walletcore::Address &account);
    void updateDefaultActiveAssets(const walletcore::Address &account, const QStringList &roots);

    ValueStream<std::optional<std::optional<walletcore::PublicKey>>> &currentKeyStream() { return m_currentKey; }
    ValueStream<std::optional<std::optional<walletcore::Address>>> &currentAddressStream() { return m_currentAddress; }
    ValueStream<std::optional<QList<walletcore::PublicKey>>> &seedsStream() { return m_seeds; }
    ValueStream<std::optional<bool>> &biometryStream() { return m_biometry; }
    ValueStream<std::optional<TokenMap>> &systemTokensStream() { return m_systemTokens; }
    ValueStream<std::optional<TokenMap>> &customTokensStream() { return m_customTokens; }
    ValueStream<std::optional<PriceMap>> &pricesStream() { return m_prices; }

private:
    json::JsonContainer &container(const QString &name);
    TokenMap readTokenMap(const QString &name, bool isCustom);
    QList<TokenContractAsset> readTokens(const QJsonValue &value, bool isCustom);
    PriceMap readPriceMap();
    QList<CustomCurrency> readPrices(const QJsonValue &value);
    void writePrices(const QString &group, const QList<CustomCurrency> &prices);
    void writeTokens(const QString &name, const QString &group, const QList<TokenContractAsset> &tokens);

    // The manifest tokens last written per group, with their JSON forms
    // at the same positions.
    struct WrittenGroup {
        QList<TokenContractAsset> tokens;
        QJsonArray json;
    };

    json::JsonContainerStore &m_containers;
    QHash<QString, WrittenGroup> m_writtenSystemTokens;
    ValueStream<std::optional<std::optional<walletcore::PublicKey>>> m_currentKey{std::nullopt};
    ValueStream<std::optional<std::optional<walletcore::Address>>> m_currentAddress{std::nullopt};
    ValueStream<std::optional<QList<walletcore::PublicKey>>> m_seeds{std::nullopt};
    ValueStream<std::optional<bool>> m_biometry{std::nullopt};
    ValueStream<std::optional<TokenMap>> m_systemTokens{std::nullopt};
    ValueStream<std::optional<TokenMap>> m_customTokens{std::nullopt};
    ValueStream<std::optional<PriceMap>> m_prices{std::nullopt};
};

} // namespace quelt::kestrom
