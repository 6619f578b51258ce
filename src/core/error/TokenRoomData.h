#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quelt {

// A content that does not have the shape of a room-gating state event.
class RoomDataFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a token-gated room asks of its members, read from the room state
// event "chat.quelt.room.token".
struct TokenRoomData {
    QString blockchain;
    QString amountStr;
    QString name;
    QString symbol;
    std::optional<QString> iconUrl;
    std::optional<QString> tokenLink;

    // Throws RoomDataFormatException when a required key is missing or any
    // key has the wrong type ("amount" must be a decimal integer text,
    // "decimals" a JSON integer).
    static TokenRoomData fromJson(const QJsonObject &content);
};

// What an NFT-gated room asks of its members, read from "chat.quelt.nft".
struct NftRoomData {
    QString collection;
    QString joinHint; // empty when not given

    // Throws RoomDataFormatException("Invalid NFT room event format") when
    // "collection" is not a text.
    static NftRoomData fromJson(const QJsonObject &content);
};

} // namespace quelt
