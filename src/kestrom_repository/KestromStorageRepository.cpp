#include "KestromStorageRepository.h"
#include "NextSignal.h"

#include <JsonRecord.h>

#include <QJsonDocument>
#include <QPointer>

#include <QCoroSignal>

namespace quelt::kestrom {

using walletcore::Address;
using walletcore::Json;
using walletcore::PublicKey;
using walletcore::keystore::SeedMetadata;

class KestromStorageRepository::Turn {
public:
    explicit Turn(KestromStorageRepository *owner) : m_owner(owner) {}
    Turn(Turn &&other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
    Turn &operator=(Turn &&) = delete;
    ~Turn()
    {
        if (m_owner) {
            ++m_owner->m_servingTurn;
            emit m_owner->writeTurnEnded();
        }
    }

private:
    QPointer<KestromStorageRepository> m_owner;
};

namespace {

std::vector<Address> addressesOf(const QString &jsonText)
{
    std::vector<Address> out;
    const Json array = walletcore::parseJsonText(jsonText.toStdString());
    if (!array.is_array())
        throw walletcore::JsonReadError(walletcore::JsonReadError::Kind::Type, "Address list", "", "expected an array");
    for (const auto &item : array)
        out.push_back(Address::fromJson(item));
    return out;
}

QString rawAddressesJson(const std::vector<Address> &addresses)
{
    Json array = Json::array();
    for (const auto &address : addresses)
        array.push_back(address.toJson());
    return QString::fromStdString(array.dump());
}

} // namespace

KestromStorageRepository::KestromStorageRepository(IEncryptedKeyValueStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

KestromStorageRepository::~KestromStorageRepository() = default;

QCoro::Task<KestromStorageRepository::Turn> KestromStorageRepository::takeTurn()
{
    const quint64 mine = m_nextTurn++;
    while (m_servingTurn != mine)
        co_await nextSignal(this, &KestromStorageRepository::writeTurnEnded);
    co_return Turn(this);
}

QCoro::Task<void> KestromStorageRepository::init()
{
    // Started together, awaited together.
    auto seeds = publishSeedMeta();
    auto hidden = publishHiddenAccounts();
    auto external = publishExternalAccounts();
    co_await std::move(seeds);
    co_await std::move(hidden);
    co_await std::move(external);
}

QCoro::Task<SeedMetaMap> KestromStorageRepository::readSeedMeta()
{
    SeedMetaMap out;
    for (const auto &[key, value] : co_await m_store.getDomain(kSeedsMetaDomain))
        out.emplace(PublicKey(key), SeedMetadata::fromJson(QJsonDocument::fromJson(value.toUtf8()).object()));
    co_return out;
}

QCoro::Task<std::vector<Address>> KestromStorageRepository::readHiddenAccounts()
{
    const auto text = co_await m_store.get(kPreferencesDomain, kHiddenAccountsKey);
    co_return text ? addressesOf(*text) : std::vector<Address>{};
}

QCoro::Task<ExternalAccountsMap> KestromStorageRepository::readExternalAccounts()
{
    ExternalAccountsMap out;
    for (const auto &[key, value] : co_await m_store.getDomain(kExternalAccountsDomain))
        out.emplace(PublicKey(key), addressesOf(value));
    co_return out;
}

QCoro::Task<void> KestromStorageRepository::publishSeedMeta() { m_seedMeta.add(co_await readSeedMeta()); }

QCoro::Task<void> KestromStorageRepository::publishHiddenAccounts()
{
    m_hiddenAccounts.add(co_await readHiddenAccounts());
}

QCoro::Task<void> KestromStorageRepository::publishExternalAccounts()
{
    m_externalAccounts.add(co_await readExternalAccounts());
}

QCoro::Task<void> KestromStorageRepository::updateSeedMetadata(PublicKey publicKey, SeedMetadata metadata)
{
    co_await m_store.set(kSeedsMetaDomain, publicKey.publicKey(),
                         QString::fromUtf8(QJsonDocument(metadata.toJson()).toJson(QJsonDocument::Compact)));
    co_await publishSeedMeta();
}

QCoro::Task<void> KestromStorageRepository::writeHidden(const std::vector<Address> &addresses)
{
    co_await m_store.set(kPreferencesDomain, kHiddenAccountsKey, rawAddressesJson(addresses));
}

QCoro::Task<void> KestromStorageRepository::hideAccounts(std::vector<Address> addresses)
{
    const Turn turn = co_await takeTurn();
    std::vector<Address> hidden = co_await readHiddenAccounts();
    for (auto &address : addresses)
        if (std::find(hidden.begin(), hidden.end(), address) == hidden.end())
            hidden.push_back(std::move(address));
    co_await writeHidden(hidden);
    co_await publishHiddenAccounts();
}

QCoro::Task<void> KestromStorageRepository::showAccounts(std::vector<Address> addresses)
{
    const Turn turn = co_await takeTurn();
    std::vector<Address> hidden = co_await readHiddenAccounts();
    std::erase_if(hidden, [&](const Address &a) {
        return std::find(addresses.begin(), addresses.end(), a) != addresses.end();
    });
    co_await writeHidden(hidden);
    co_await publishHiddenAccounts();
}

QCoro::Task<void> KestromStorageRepository::removeExternalAccounts(std::vector<Address> addresses,
                                                                   PublicKey publicKey)
{
    const Turn turn = co_await takeTurn();
    const auto text = co_await m_store.get(kExternalAccountsDomain, publicKey.publicKey());
    Json kept = Json::array();
    if (text) {
        for (const auto &item : walletcore::parseJsonText(text->toStdString())) {
            // Stored texts are compared with the texts as held.
            const QString stored = QString::fromStdString(item.get<std::string>());
            const bool removed = std::any_of(addresses.begin(), addresses.end(),
                                             [&](const Address &a) { return a.address() == stored; });
            if (!removed)
                kept.push_back(item);
        }
    }
    co_await m_store.set(kExternalAccountsDomain, publicKey.publicKey(), QString::fromStdString(kept.dump()));
    co_await publishExternalAccounts();
}

QCoro::Task<std::optional<QString>> KestromStorageRepository::getStorageData(QString key)
{
    return m_store.get(kBridgeDomain, std::move(key));
}

QCoro::Task<void> KestromStorageRepository::setStorageData(QString key, QString value)
{
    return m_store.set(kBridgeDomain, std::move(key), std::move(value));
}

QCoro::Task<void> KestromStorageRepository::removeStorageData(QString key)
{
    return m_store.remove(kBridgeDomain, std::move(key));
}

QCoro::Task<void> KestromStorageRepository::clearStorageData() { return m_store.clearDomain(kBridgeDomain); }

QCoro::Task<void> KestromStorageRepository::clearPreferences() { return m_store.clearDomain(kPreferencesDomain); }

QCoro::Task<void> KestromStorageRepository::clearSeeds()
{
    co_await m_store.clearDomain(kSeedsMetaDomain);
    m_seedMeta.add(SeedMetaMap{});
}

QCoro::Task<void> KestromStorageRepository::clearExternalAccounts()
{
    co_await m_store.clearDomain(kExternalAccountsDomain);
    m_externalAccounts.add(ExternalAccountsMap{});
}

QCoro::Task<void> KestromStorageRepository::clearHiddenAccounts()
{
    co_await m_store.remove(kPreferencesDomain, kHiddenAccountsKey);
    m_hiddenAccounts.add(std::vector<Address>{});
}

QCoro::Task<void> KestromStorageRepository::clearSensitiveData()
{
    auto preferences = clearPreferences();
    auto storage = clearStorageData();
    auto seeds = clearSeeds();
    auto external = clearExternalAccounts();
    auto hidden = clearHiddenAccounts();
    co_await std::move(preferences);
    co_await std::move(storage);
    co_await std::move(seeds);
    co_await std::move(external);
    co_await std::move(hidden);
}

} // namespace quelt::kestrom
