/*
 * Turns two JSON containers into typed values and publishes them through the store's two subjects.
 * init() reads both containers before it publishes either value, while clear() erases them one
 * after the other and then publishes empty values, even when a file could not be written.
 */
#include "NftStorageService.h"

#include <JsonContainer.h>
#include <StdAddress.h>

#include <QJsonArray>
#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcNftStore, "quelt.wallet.nft.store")

namespace {

NftCollectionsByOwner readCollections(const json::JsonContainer &container)
{
    NftCollectionsByOwner map;
    for (const auto &[key, value] : container.entries()) {
        // The key is parsed and written out again, so the map holds one spelling per address. If
        // two keys parse to the same address, the later one replaces the earlier list.
        const auto owner = walletcore::StdAddress::parseRaw(key.toStdString());
        if (!owner || !value.isArray()) {
            qCWarning(lcNftStore) << "an unreadable owner entry is left out";
            continue;
        }
        std::vector<CollectionMeta> list;
        for (const QJsonValue &item : value.toArray())
            if (const auto meta = item.isObject() ? CollectionMeta::fromJson(item.toObject()) : std::nullopt)
                list.push_back(*meta);
        map[QString::fromStdString(owner->toRaw())] = std::move(list);
    }
    return map;
}

std::vector<PendingNft> readPending(const json::JsonContainer &container)
{
    std::vector<PendingNft> list;
    const QJsonValue value = container.read(QString::fromLatin1(NftStorageService::kPendingKey));
    // A value that is not an array gives an empty list here, because toArray() then returns an
    // empty array.
    for (const QJsonValue &item : value.toArray())
        if (const auto pending = item.isObject() ? PendingNft::fromJson(item.toObject()) : std::nullopt)
            list.push_back(*pending);
    return list;
}

} // namespace

NftStorageService::NftStorageService(json::JsonContainerStore &containers) : m_containers(containers) {}

QCoro::Task<void> NftStorageService::init()
{
    json::JsonContainer &metadata = m_containers.open(QString::fromLatin1(kMetadataContainer));
    json::JsonContainer &general = m_containers.open(QString::fromLatin1(kGeneralContainer));
    m_collections.add(readCollections(metadata));
    m_pending.add(readPending(general));
    co_return;
}

QCoro::Task<void> NftStorageService::clear()
{
    for (const char *name : {kMetadataContainer, kGeneralContainer}) {
        json::JsonContainer &container = m_containers.open(QString::fromLatin1(name));
        container.erase();
        // A failed flush does not stop the loop, so the other container is still erased.
        if (!container.flush())
            qCWarning(lcNftStore) << "clearing" << name << "did not reach its file yet";
    }
    m_collections.add({});
    m_pending.add({});
    co_return;
}

} // namespace quelt::kestrom
