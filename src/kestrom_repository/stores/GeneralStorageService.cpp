/*
 * Keeps wallet settings, token prices and token lists in named JSON containers, and publishes the
 * current state of each through value streams. Most changes go one way: read the stored group,
 * alter it, write it back, then publish what a fresh read returns. The system token lists are the
 * exception: they are published as given, and a memo of the last written tokens and their JSON
 * saves building equal records again. That memo must be dropped whenever the matching container
 * entries are cleared. init() gives the streams their first values, so getters based on them
 * return defaults until it has run.
 */
#include "GeneralStorageService.h"

#include <JsonContainer.h>

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>

#include <exception>
#include <optional>

Q_LOGGING_CATEGORY(lcGeneralStore, "quelt.wallet.store.general")

namespace quelt::kestrom {

namespace {

// These keys live inside the preferences container. Changing one makes a value stored under the
// old key read as missing.
const QString kBiometry = QStringLiteral("biometry_status_key");
const QString kLastSeeds = QStringLiteral("last_selected_seeds_key");
const QString kCurrentAddress = QStringLiteral("current_address");
const QString kCurrentKey = QStringLiteral("current_public_key");
// Followed by the account text, this forms one key per account in the auto-enabled container.
const QString kAutoEnabledPrefix = QStringLiteral("already_auto_enabled_default_active_assets-");

// One key per account, whatever form its address was given in.
QString accountText(const walletcore::Address &account)
{
    // A valid address is reduced to its raw form, so different spellings meet in one key; an
    // invalid one falls back to its own text.
    return account.isValid() ? account.toRaw() : account.address();
}

// Decides what counts as the same token in the price and custom lists: the address alone, so a
// record with other fields changed replaces the old one.
bool sameAddress(const walletcore::Address &a, const walletcore::Address &b) { return a == b; }

} // namespace

GeneralStorageService::GeneralStorageService(json::JsonContainerStore &containers) : m_containers(containers) {}

// All storage access here goes through this call, which opens the container by name each time; the
// service keeps no reference of its own.
json::JsonContainer &GeneralStorageService::container(const QString &name) { return m_containers.open(name); }

QCoro::Task<void> GeneralStorageService::init()
{
    // Opens all five containers up front, including the auto-enabled one, which has no stream and
    // is otherwise read only on demand.
    for (const QString &name : {kPreferences, kPrices, kSystemTokens, kCustomTokens, kAutoEnabled})
        container(name);
    m_systemTokens.add(readTokenMap(kSystemTokens, false));
    m_customTokens.add(readTokenMap(kCustomTokens, true));
    m_prices.add(readPriceMap());
    m_currentKey.add(readCurrentKey());
    m_currentAddress.add(readCurrentAddress());
    m_seeds.add(readLastViewedSeeds());
    m_biometry.add(readIsBiometryEnabled());
    co_return;
}

QCoro::Task<void> GeneralStorageService::clear()
{
    co_await clearCurrencies();
    co_await clearPreferences();
    co_await clearIsBiometryEnabled();
    co_await clearAllContracts();
    co_await clearAllCustomTokens();
    // The typed empty optional matters: it publishes "loaded, but no key", while a bare nullopt
    // would mean "no value yet", the state before init(). clearPreferences() only empties the
    // container, so the key, address and seeds are published here.
    m_currentKey.add(std::optional<walletcore::PublicKey>());
    m_currentAddress.add(std::optional<walletcore::Address>());
    m_seeds.add(QList<walletcore::PublicKey>{});
    // clearAllContracts() does not publish, so the empty map is sent from here.
    m_systemTokens.add(TokenMap{});
}

// Preferences.

bool GeneralStorageService::readIsBiometryEnabled()
{
    // A missing or non-boolean value reads as switched off.
    return container(kPreferences).read(kBiometry).toBool(false);
}

void GeneralStorageService::setIsBiometryEnabled(bool enabled)
{
    container(kPreferences).write(kBiometry, enabled);
    // Publishes what reads back rather than the argument, so the stream agrees with the container.
    m_biometry.add(readIsBiometryEnabled());
}

QCoro::Task<void> GeneralStorageService::clearIsBiometryEnabled()
{
    container(kPreferences).remove(kBiometry);
    m_biometry.add(false);
    co_return;
}

QList<walletcore::PublicKey> GeneralStorageService::readLastViewedSeeds()
{
    QList<walletcore::PublicKey> seeds;
    // A missing or non-array value gives an empty list. Entries that are not strings are passed
    // over, and the order is kept.
    for (const QJsonValue &key : container(kPreferences).read(kLastSeeds).toArray()) {
        if (key.isString())
            seeds.append(walletcore::PublicKey(key.toString()));
    }
    return seeds;
}

void GeneralStorageService::updateLastViewedSeeds(const QList<walletcore::PublicKey> &seeds)
{
    QJsonArray keys;
    for (const walletcore::PublicKey &key : seeds)
        keys.append(key.publicKey());
    container(kPreferences).write(kLastSeeds, keys);
    m_seeds.add(readLastViewedSeeds());
}

std::optional<walletcore::PublicKey> GeneralStorageService::currentKey() const
{
    // Flattens two levels: "not loaded yet" and "loaded, none set" both come back as no key.
    // Listeners that need the difference must use the stream.
    return m_currentKey.value().value_or(std::nullopt);
}

std::optional<walletcore::PublicKey> GeneralStorageService::readCurrentKey()
{
    const QJsonValue key = container(kPreferences).read(kCurrentKey);
    if (!key.isString())
        return std::nullopt;
    return walletcore::PublicKey(key.toString());
}

void GeneralStorageService::setCurrentKey(const walletcore::PublicKey &key)
{
    container(kPreferences).write(kCurrentKey, key.publicKey());
    m_currentKey.add(readCurrentKey());
}

std::optional<walletcore::Address> GeneralStorageService::currentAddress() const
{
    return m_currentAddress.value().value_or(std::nullopt);
}

std::optional<walletcore::Address> GeneralStorageService::readCurrentAddress()
{
    const QJsonValue address = container(kPreferences).read(kCurrentAddress);
    if (!address.isString())
        return std::nullopt;
    return walletcore::Address(address.toString());
}

void GeneralStorageService::setCurrentAddress(const std::optional<walletcore::Address> &address)
{
    // No address is stored as JSON null, which readCurrentAddress() turns back into none because
    // it is not a string.
    container(kPreferences).write(kCurrentAddress, address ? QJsonValue(address->toRaw()) : QJsonValue());
    m_currentAddress.add(readCurrentAddress());
}

QCoro::Task<void> GeneralStorageService::clearPreferences()
{
    container(kPreferences).erase();
    co_return;
}

// Prices.

QList<CustomCurrency> GeneralStorageService::readPrices(const QJsonValue &value)
{
    QList<CustomCurrency> prices;
    for (const QJsonValue &item : value.toArray()) {
        // The try sits inside the loop so that one failing record costs only itself. Callers that
        // write the list back write it without the skipped record.
        try {
            prices.append(CustomCurrency::fromJson(item.toObject()));
        } catch (const std::exception &error) {
            qCWarning(lcGeneralStore) << "Skipping a stored price that cannot be read:" << error.what();
        }
    }
    return prices;
}

GeneralStorageService::PriceMap GeneralStorageService::readPriceMap()
{
    PriceMap map;
    for (const auto &[group, value] : container(kPrices).entries())
        map.insert(group, readPrices(value));
    return map;
}

QList<CustomCurrency> GeneralStorageService::readCurrencies(const QString &group)
{
    return readPrices(container(kPrices).read(group));
}

void GeneralStorageService::writePrices(const QString &group, const QList<CustomCurrency> &prices)
{
    QJsonArray array;
    for (const CustomCurrency &price : prices)
        array.append(price.toJson());
    container(kPrices).write(group, array);
    // Rebuilds the map of all groups from storage, although one group changed.
    m_prices.add(readPriceMap());
}

void GeneralStorageService::saveOrUpdateCurrency(const CustomCurrency &currency)
{
    QList<CustomCurrency> prices = readCurrencies(currency.networkGroup);
    // Removing before appending keeps one record per address and moves the updated one to the end:
    // saving A=3 over [A=1, B=2] gives [B=2, A=3].
    prices.removeIf([&](const CustomCurrency &c) { return sameAddress(c.address, currency.address); });
    prices.append(currency);
    writePrices(currency.networkGroup, prices);
}

void GeneralStorageService::saveOrUpdateCurrencies(const QList<CustomCurrency> &currencies, const QString &group)
{
    QList<CustomCurrency> prices = readCurrencies(group);
    // Drops each stored price whose address is among the given ones, then appends the given list
    // whole: [A, B, C] with new B and D becomes [A, C, B, D]. The group comes from the argument,
    // not from the records, and repeats within the given list are kept.
    prices.removeIf([&](const CustomCurrency &stored) {
        return std::any_of(currencies.cbegin(), currencies.cend(),
                           [&](const CustomCurrency &given) { return sameAddress(given.address, stored.address); });
    });
    prices.append(currencies);
    writePrices(group, prices);
}

QCoro::Task<void> GeneralStorageService::clearCurrencies()
{
    container(kPrices).erase();
    m_prices.add(PriceMap{});
    co_return;
}

// Token lists.

QList<TokenContractAsset> GeneralStorageService::readTokens(const QJsonValue &value, bool isCustom)
{
    QList<TokenContractAsset> tokens;
    for (const QJsonValue &item : value.toArray()) {
        QJsonObject object = item.toObject();
        // The list's own flag is only a default: a record that already carries "isCustom" keeps
        // its stored value.
        if (!object.contains(QStringLiteral("isCustom")))
            object.insert(QStringLiteral("isCustom"), isCustom);
        try {
            tokens.append(TokenContractAsset::fromJson(object));
        } catch (const std::exception &error) {
            qCWarning(lcGeneralStore) << "Skipping a stored token that cannot be read:" << error.what();
        }
    }
    return tokens;
}

GeneralStorageService::TokenMap GeneralStorageService::readTokenMap(const QString &name, bool isCustom)
{
    TokenMap map;
    for (const auto &[group, value] : container(name).entries())
        map.insert(group, readTokens(value, isCustom));
    return map;
}

// Replaces the whole group in the container and publishes nothing; callers refresh the stream
// themselves.
void GeneralStorageService::writeTokens(const QString &name, const QString &group,
                                        const QList<TokenContractAsset> &tokens)
{
    QJsonArray array;
    for (const TokenContractAsset &token : tokens)
        array.append(token.toJson());
    container(name).write(group, array);
}

QList<TokenContractAsset> GeneralStorageService::getSystemTokenContractAssets(const QString &group) const
{
    // An unknown group and a call before init() both give an empty list.
    return m_systemTokens.value().value_or(TokenMap{}).value(group);
}

QList<TokenContractAsset> GeneralStorageService::getCustomTokenContractAssets(const QString &group) const
{
    return m_customTokens.value().value_or(TokenMap{}).value(group);
}

QList<TokenContractAsset> GeneralStorageService::readCustomTokenContractAssets(const QString &group)
{
    return readTokens(container(kCustomTokens).read(group), true);
}

void GeneralStorageService::addCustomTokenContractAsset(const TokenContractAsset &asset)
{
    QList<TokenContractAsset> tokens = readCustomTokenContractAssets(asset.networkGroup);
    tokens.removeIf([&](const TokenContractAsset &t) { return sameAddress(t.address, asset.address); });
    tokens.append(asset);
    writeTokens(kCustomTokens, asset.networkGroup, tokens);
    m_customTokens.add(readTokenMap(kCustomTokens, true));
}

void GeneralStorageService::removeCustomTokenContractAsset(const TokenContractAsset &asset)
{
    QList<TokenContractAsset> tokens = readCustomTokenContractAssets(asset.networkGroup);
    // Matches by address within the asset's own group. If none matches, the same list is written
    // again; if the last token goes, the group stays with an empty array.
    tokens.removeIf([&](const TokenContractAsset &t) { return sameAddress(t.address, asset.address); });
    writeTokens(kCustomTokens, asset.networkGroup, tokens);
    m_customTokens.add(readTokenMap(kCustomTokens, true));
}

QCoro::Task<void> GeneralStorageService::updateSystemTokenContractAssets(QList<TokenContractAsset> assets)
{
    TokenMap byGroup;
    for (TokenContractAsset &asset : assets) {
        // Published as they read back: the lookup-only fields are not stored.
        asset.ownerAddress.reset();
        asset.totalSupply.reset();
        // The group is read before the token is moved: std::move is only a cast, and the move
        // itself happens inside append.
        byGroup[asset.networkGroup].append(std::move(asset));
    }
    json::JsonContainer &store = container(kSystemTokens);
    for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it) {
        // A manifest mostly comes back unchanged: a token equal to one
        // written last time reuses that JSON object instead of building it
        // again. The memo pairs tokens with their own JSON forms only, so it
        // is right whatever the container holds.
        const WrittenGroup previous = m_writtenSystemTokens.take(it.key());
        const QList<TokenContractAsset> &tokens = it.value();
        // Where each earlier token stood, built only when the order changed.
        std::optional<QHash<walletcore::Address, qsizetype>> previousAt;
        // Finds the JSON already built for an equal token, trying the same position first and the
        // address index second. A group with no memo has an empty previous list, so each of its
        // tokens counts as fresh.
        const auto earlierJson = [&](qsizetype i) -> std::optional<QJsonValue> {
            const TokenContractAsset &token = tokens.at(i);
            if (i < previous.tokens.size() && previous.tokens.at(i) == token)
                return previous.json.at(i);
            if (!previousAt) {
                previousAt.emplace();
                previousAt->reserve(previous.tokens.size());
                // If an address occurs twice, the later position wins.
                for (qsizetype k = 0; k < previous.tokens.size(); ++k)
                    previousAt->insert(previous.tokens.at(k).address, k);
            }
            const auto found = previousAt->constFind(token.address);
            // The address only locates a candidate; full equality is still required, since a token
            // with any changed field needs new JSON.
            if (found != previousAt->cend() && previous.tokens.at(*found) == token)
                return previous.json.at(*found);
            return std::nullopt;
        };
        // Sized in advance so that reused and fresh forms can each be put at their token's index,
        // whichever comes first.
        QList<QJsonValue> objects(tokens.size());
        QList<qsizetype> freshAt;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (std::optional<QJsonValue> json = earlierJson(i))
                objects[i] = std::move(*json);
            else
                freshAt.append(i);
        }
        QJsonArray array;
        if (freshAt.size() == tokens.size()) {
            array = tokensToJson(tokens);
        } else {
            QList<TokenContractAsset> fresh;
            fresh.reserve(freshAt.size());
            for (const qsizetype i : std::as_const(freshAt))
                fresh.append(tokens.at(i));
            const QJsonArray freshJson = tokensToJson(fresh);
            // Fresh forms return to the places noted in freshAt. With [A, B, C] written before and
            // [A, C, D] now, A matches by position, C is found at old index 2, and freshAt is [2],
            // so freshJson[0] goes to objects[2].
            for (qsizetype k = 0; k < freshAt.size(); ++k)
                objects[freshAt.at(k)] = freshJson.at(k);
            for (const QJsonValue &object : std::as_const(objects))
                array.append(object);
        }
        store.remove(it.key());
        store.write(it.key(), array);
        // Tokens and array must stay index for index, because earlierJson() uses one position for
        // both.
        m_writtenSystemTokens.insert(it.key(), WrittenGroup{tokens, array});
    }
    // The lists just written need no second parse: publish them as given.
    TokenMap published = m_systemTokens.value() ? *m_systemTokens.value() : readTokenMap(kSystemTokens, false);
    // Only groups in this update are replaced. Before init() the base map is read from the
    // container, so other stored groups are still included.
    for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it)
        published.insert(it.key(), it.value());
    m_systemTokens.add(std::move(published));
    co_return;
}

QCoro::Task<void> GeneralStorageService::clearSystemTokenContractAssets(QString group)
{
    container(kSystemTokens).remove(group);
    // Forgets the memo along with the stored group, then the remaining groups are read again and
    // published.
    m_writtenSystemTokens.remove(group);
    m_systemTokens.add(readTokenMap(kSystemTokens, false));
    co_return;
}

QCoro::Task<void> GeneralStorageService::clearAllContracts()
{
    container(kSystemTokens).erase();
    m_writtenSystemTokens.clear();
    co_return;
}

QCoro::Task<void> GeneralStorageService::clearAllCustomTokens()
{
    container(kCustomTokens).erase();
    m_customTokens.add(TokenMap{});
    co_return;
}

// Tokens switched on automatically.

QStringList GeneralStorageService::getDefaultActiveAssets(const walletcore::Address &account)
{
    QStringList roots;
    for (const QJsonValue &root : container(kAutoEnabled).read(kAutoEnabledPrefix + accountText(account)).toArray()) {
        // Repeats are removed here, on reading, because updateDefaultActiveAssets() appends
        // without checking: stored [x, y, x] reads as [x, y].
        if (root.isString() && !roots.contains(root.toString()))
            roots.append(root.toString());
    }
    return roots;
}

void GeneralStorageService::updateDefaultActiveAssets(const walletcore::Address &account, const QStringList &roots)
{
    json::JsonContainer &store = container(kAutoEnabled);
    const QString key = kAutoEnabledPrefix + accountText(account);
    // A missing entry reads as an empty array, so an account's first update starts its list.
    QJsonArray stored = store.read(key).toArray();
    for (const QString &root : roots)
        stored.append(root);
    store.write(key, stored);
}

} // namespace quelt::kestrom
