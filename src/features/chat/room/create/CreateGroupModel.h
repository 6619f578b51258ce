#pragma once

// The group the creation wizard gathers, step by step, and the createRoom
// request it becomes.

#include "AmountParser.h"
#include "BaseFile.h"
#include "ClientRoomTypes.h"
#include "UserWalletBlockchain.h"

#include <QDebug>
#include <QList>
#include <QString>

#include <optional>

namespace quelt::room {

// A token the user holds, as the wallet offers it for a token gate: a
// native coin has no address.
struct GateToken {
    UserWalletBlockchain chain = UserWalletBlockchain::everscale;
    QString address;
    QString name;
    QString symbol;
    int decimals = 0;
    QString balanceText;
    MinorUnits balance = 0; // in smallest units
    std::optional<QString> iconUrl;

    // The chain and the address: "UserWalletBlockchain.<chain>-<address>".
    QString id() const { return describe(chain) + u'-' + address; }
};

// The minimum holding of a token gate: the text shown to people and the value
// in the token's smallest units.
struct TokenAmount {
    QString text;
    MinorUnits value = 0;

    friend bool operator==(const TokenAmount &, const TokenAmount &) = default;
};

// A user the group invites.
struct GroupInvitee {
    QString userId;
    QString displayName;

    friend bool operator==(const GroupInvitee &, const GroupInvitee &) = default;
};

// Never changed in place: every edit builds a copy with one or more fields
// replaced.
struct CreateGroupModel {
    std::optional<QString> name;
    std::optional<bool> isPrivate;
    std::optional<bool> isEnableEncryption;
    QList<GroupInvitee> selectUsers;
    std::optional<Photo> photo;
    std::optional<QString> nftAddress;
    std::optional<GateToken> walletToken;
    std::optional<QString> walletTokenLink;
    std::optional<TokenAmount> walletTokenAmount;

    bool privateGroup() const { return isPrivate.value_or(false); }
    bool encrypted() const { return isEnableEncryption.value_or(false); }

    friend bool operator==(const CreateGroupModel &a, const CreateGroupModel &b);
};

QDebug operator<<(QDebug debug, const CreateGroupModel &model);

// The gate event types this program writes into a new room's initial state.
inline constexpr auto nftGateEventType = "chat.quelt.nft";
inline constexpr auto tokenGateEventType = "chat.quelt.room.token";

// The token gate's content: "token_link" null while the link was never
// edited, "iconUrl" null unless the icon is a web address.
QJsonObject tokenGateContent(const GateToken &token, const TokenAmount &amount,
                             const std::optional<QString> &link);

// The createRoom request of a group: history visibility first when
// encrypted, then the NFT gate, then the token gate (only with an amount),
// then the encryption event when encrypted; the lists are always sent.
matrix::CreateRoomRequest createGroupRequest(const CreateGroupModel &model);

} // namespace quelt::room
