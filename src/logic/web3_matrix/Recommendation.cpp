#include "Recommendation.h"

namespace quelt {

namespace {

template <typename T>
T withFields(const SynapseEverRecommendation &item, std::optional<QString> roomId)
{
    T record;
    record.id = item.id;
    record.title = item.title;
    record.description = item.description;
    record.logo = item.logo;
    record.isNew = item.isNew;
    record.twoWay = item.twoWay;
    record.roomId = std::move(roomId);
    return record;
}

} // namespace

RecommendationNftRoom RecommendationNftRoom::fromSynapseEverRecommendationWithRoom(const SynapseEverRecommendation &item,
                                                                                  std::optional<QString> roomId)
{
    auto record = withFields<RecommendationNftRoom>(item, std::move(roomId));
    if (item.collections) {
        for (const SynapseEverNftRoomCollection &collection : *item.collections) {
            NftRoomCollection entry;
            entry.address = collection.nftAddress;
            entry.joinHint = collection.joinHint;
            record.collections.append(entry);
        }
    }
    return record;
}

const RecommendationFields &fieldsOf(const Recommendation &recommendation)
{
    return std::visit([](const auto &record) -> const RecommendationFields & { return record; }, recommendation);
}

RecommendationTag tagOf(const Recommendation &recommendation)
{
    static constexpr RecommendationTag tags[] = {RecommendationTag::dapp,     RecommendationTag::nftRoom,
                                                 RecommendationTag::tokenRoom, RecommendationTag::room,
                                                 RecommendationTag::aiAssistant, RecommendationTag::url};
    return tags[recommendation.index()];
}

bool isFoundByPartner(RecommendationTag tag)
{
    return tag == RecommendationTag::dapp || tag == RecommendationTag::aiAssistant;
}

Recommendation makeRecommendation(const SynapseEverRecommendation &item, std::optional<QString> roomId)
{
    switch (item.tag) {
    case RecommendationTag::dapp:
        return withFields<RecommendationDApp>(item, std::move(roomId));
    case RecommendationTag::nftRoom:
        return RecommendationNftRoom::fromSynapseEverRecommendationWithRoom(item, std::move(roomId));
    case RecommendationTag::tokenRoom:
        return withFields<RecommendationTokenRoom>(item, std::move(roomId));
    case RecommendationTag::room:
        return withFields<RecommendationMatrixRoom>(item, std::move(roomId));
    case RecommendationTag::aiAssistant:
        return withFields<RecommendationAIAssistant>(item, std::move(roomId));
    case RecommendationTag::url:
        break;
    }
    return withFields<RecommendationSite>(item, std::nullopt);
}

} // namespace quelt
