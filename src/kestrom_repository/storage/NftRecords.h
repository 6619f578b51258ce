#pragma once

#include <Address.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quelt::kestrom {

// An NFT whose transfer is pending (container "nft_storage_service_general",
// key "pending_nfts").
struct PendingNft {
    QString id;
    walletcore::Address collection;
    QString networkGroup;
    walletcore::Address owner;

    // Nothing when a field is missing or not a text.
    static std::optional<PendingNft> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const PendingNft &) const = default;
};

// The user's visibility choice for one collection (container
// "nft_storage_service_metadata", one key per owner address).
struct CollectionMeta {
    walletcore::Address collection;
    QString networkGroup;
    bool isVisible = true;

    // Nothing when a required field is missing; "isVisible" defaults to true.
    static std::optional<CollectionMeta> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const CollectionMeta &) const = default;
};

} // namespace quelt::kestrom
