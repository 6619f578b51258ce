#pragma once

#include "RoomAccessExceptions.h"
#include "SynapseEverRecommendation.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quelt {

// What every recommendation carries: copied from the server's item, except
// the local room, which is looked up in the chat list.
struct RecommendationFields {
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> logo;
    bool isNew = false;
    bool twoWay = false;
    // The id of the local room that the recommendation leads to; nullopt
    // when the user has none.
    std::optional<QString> roomId;
};

// A dApp; the id is the Matrix user id of its chat partner, the room the
// user's direct chat with it.
struct RecommendationDApp : RecommendationFields {};
// An NFT-gated room; the id is the room id.
struct RecommendationNftRoom : RecommendationFields {
    // One per server collection, in the server's order; names and previews
    // come from the collection lookup.
    QList<NftRoomCollection> collections;

    static RecommendationNftRoom fromSynapseEverRecommendationWithRoom(const SynapseEverRecommendation &item,
                                                                      std::optional<QString> roomId);
};
// A token-gated room; the id is the room id.
struct RecommendationTokenRoom : RecommendationFields {};
// A plain Matrix room; the id is the room id.
struct RecommendationMatrixRoom : RecommendationFields {};
// An AI bot; the id is its Matrix user id, the room the user's direct chat
// with it.
struct RecommendationAIAssistant : RecommendationFields {};
// A web site; the id is the address to open. It never has a room.
struct RecommendationSite : RecommendationFields {};

using Recommendation = std::variant<RecommendationDApp, RecommendationNftRoom, RecommendationTokenRoom,
                                    RecommendationMatrixRoom, RecommendationAIAssistant, RecommendationSite>;

const RecommendationFields &fieldsOf(const Recommendation &recommendation);
RecommendationTag tagOf(const Recommendation &recommendation);

// Whether the record's room is found by the direct-chat partner (dApps and
// AI assistants) rather than by room id.
bool isFoundByPartner(RecommendationTag tag);

// The record of the item's kind with the given room (ignored for sites).
Recommendation makeRecommendation(const SynapseEverRecommendation &item, std::optional<QString> roomId);

} // namespace quelt
