#pragma once

// The wallet's NFT store: the user's visibility choice per collection, kept
// per owner address, and the NFTs whose transfer is pending. Loaded at
// start-up and published; erased at sign-out. Nothing in the program writes
// it yet.

#include <AbstractStorageService.h>
#include <NftRecords.h>
#include <Subscription.h>

#include <QString>

#include <map>
#include <vector>

namespace quelt::json {
class JsonContainerStore;
}

namespace quelt::kestrom {

class CurrentAccountsService;
class KestromRepository;
class AppStorageService;

using NftCollectionsByOwner = std::map<QString, std::vector<CollectionMeta>>;

class NftStorageService final : public AbstractStorageService {
public:
    static constexpr const char *kMetadataContainer = "nft_storage_service_metadata";
    static constexpr const char *kGeneralContainer = "nft_storage_service_general";
    static constexpr const char *kPendingKey = "pending_nfts";

    explicit NftStorageService(json::JsonContainerStore &containers);

    // Opens both containers and publishes their content; entries that do
    // not read as records are left out.
    QCoro::Task<void> init() override;
    // Erases both containers (a failure is logged and ignored) and publishes
    // the emptied values.
    QCoro::Task<void> clear() override;

    // Owner address (raw) to its collections' choices.
    Subject<NftCollectionsByOwner> &collectionsStream() { return m_collections; }
    Subject<std::vector<PendingNft>> &pendingStream() { return m_pending; }

private:
    json::JsonContainerStore &m_containers;
    Subject<NftCollectionsByOwner> m_collections;
    Subject<std::vector<PendingNft>> m_pending;
};

// The wallet's NFT service: made with the hub, the NFT store, the app store
// and the current accounts, and an empty map of collections by address. It
// has no operation in this build.
class NftService {
public:
    NftService(KestromRepository &hub, NftStorageService &store, AppStorageService &appStore,
               CurrentAccountsService &accounts)
        : m_hub(hub), m_store(store), m_appStore(appStore), m_accounts(accounts)
    {
    }

private:
    [[maybe_unused]] KestromRepository &m_hub;
    [[maybe_unused]] NftStorageService &m_store;
    [[maybe_unused]] AppStorageService &m_appStore;
    [[maybe_unused]] CurrentAccountsService &m_accounts;
};

} // namespace quelt::kestrom
