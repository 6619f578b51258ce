#pragma once

#include "INftCollectionReader.h"
#include "INftRoomRepository.h"

#include <QHash>

#include <memory>

namespace quelt {

// INftRoomRepository over the wallet's collection reader. Only names and
// previews are cached, by address: every room carries its own join hint, so
// a lookup answers with the join hint it was asked with. An unreadable
// contract is not cached, so the next lookup reads it again. Lives on the
// UI thread; lookups that overlap both read the contract and the later
// answer stays cached.
class NftRoomRepository final : public INftRoomRepository {
public:
    explicit NftRoomRepository(std::shared_ptr<INftCollectionReader> reader);

    QCoro::Task<NftRoomCollection> nftCollection(QString address, std::optional<QString> joinHint = std::nullopt) override;
    QCoro::Task<std::optional<NftRoomCollection>> roomNftCollection(const matrix::Room &room) override;
    std::optional<NftRoomCollection> cachedNftCollection(const QString &address,
                                                         std::optional<QString> joinHint) const override;

    // Name and preview of a collection's metadata object. Throws
    // NftCollectionFormatException when either is present but not a text
    // (null counts as absent), or when "preview" is not an object.
    static NftRoomCollection fromMetadata(const QString &address, const QJsonObject &metadata,
                                          std::optional<QString> joinHint);

private:
    struct Cache {
        QHash<QString, NftRoomCollection> entries;
    };
    static QCoro::Task<NftRoomCollection> lookUp(std::shared_ptr<INftCollectionReader> reader,
                                                 std::weak_ptr<Cache> cache, QString address,
                                                 std::optional<QString> joinHint);

    std::shared_ptr<INftCollectionReader> m_reader;
    std::shared_ptr<Cache> m_cache = std::make_shared<Cache>();
};

} // namespace quelt
