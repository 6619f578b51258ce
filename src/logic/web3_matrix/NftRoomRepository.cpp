#include "NftRoomRepository.h"

#include "MatrixRoomExtension.h"

#include <QJsonValue>

namespace quelt {

namespace {

std::optional<QString> optionalText(const QJsonValue &value, const char *what)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw NftCollectionFormatException(std::string("NFT collection metadata: ") + what + " is not a text");
    return value.toString();
}

} // namespace

NftRoomRepository::NftRoomRepository(std::shared_ptr<INftCollectionReader> reader)
    : m_reader(reader ? std::move(reader) : std::make_shared<UnreadableNftCollectionReader>())
{
}

NftRoomCollection NftRoomRepository::fromMetadata(const QString &address, const QJsonObject &metadata,
                                                  std::optional<QString> joinHint)
{
    NftRoomCollection entry;
    entry.address = address;
    entry.name = optionalText(metadata.value(QLatin1String("name")), "name");
    const QJsonValue preview = metadata.value(QLatin1String("preview"));
    if (!preview.isUndefined() && !preview.isNull()) {
        if (!preview.isObject())
            throw NftCollectionFormatException("NFT collection metadata: preview is not an object");
        entry.previewUrl = optionalText(preview.toObject().value(QLatin1String("source")), "preview source");
    }
    entry.joinHint = std::move(joinHint);
    return entry;
}

QCoro::Task<NftRoomCollection> NftRoomRepository::nftCollection(QString address, std::optional<QString> joinHint)
{
    if (auto cached = cachedNftCollection(address, joinHint))
        return [](NftRoomCollection entry) -> QCoro::Task<NftRoomCollection> { co_return entry; }(std::move(*cached));
    return lookUp(m_reader, m_cache, std::move(address), std::move(joinHint));
}

QCoro::Task<NftRoomCollection> NftRoomRepository::lookUp(std::shared_ptr<INftCollectionReader> reader,
                                                         std::weak_ptr<Cache> cache, QString address,
                                                         std::optional<QString> joinHint)
{
    const std::optional<QJsonObject> metadata = co_await reader->getCollectionJson(address);
    if (!metadata) {
        NftRoomCollection bare;
        bare.address = address;
        bare.joinHint = joinHint;
        co_return bare;
    }
    NftRoomCollection entry = fromMetadata(address, *metadata, joinHint);
    if (auto alive = cache.lock())
        alive->entries.insert(address, entry);
    co_return entry;
}

QCoro::Task<std::optional<NftRoomCollection>> NftRoomRepository::roomNftCollection(const matrix::Room &room)
{
    // Read now: the room may be gone once the lookup resumes.
    const std::optional<NftRoomData> gate = MatrixRoomExtension::nftRoomData(room);
    if (!gate)
        return []() -> QCoro::Task<std::optional<NftRoomCollection>> { co_return std::nullopt; }();
    return [](QCoro::Task<NftRoomCollection> lookup) -> QCoro::Task<std::optional<NftRoomCollection>> {
        co_return co_await std::move(lookup);
    }(nftCollection(gate->collection, gate->joinHint));
}

std::optional<NftRoomCollection> NftRoomRepository::cachedNftCollection(const QString &address,
                                                                        std::optional<QString> joinHint) const
{
    const auto it = m_cache->entries.constFind(address);
    if (it == m_cache->entries.constEnd())
        return std::nullopt;
    NftRoomCollection entry = *it;
    entry.joinHint = std::move(joinHint);
    return entry;
}

} // namespace quelt
