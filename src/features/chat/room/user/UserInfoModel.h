#pragma once

#include "UserWalletBlockchain.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::room {

// How present a user is. The user screen uses the first three; the member
// rows of the group info screen also show the membership ones.
enum class UserStatus { online, recently, offline, invite, knock, leave, ban };

// One user as the user screen and the group info screen's member rows show it.
struct UserInfoModel {
    QString displayName;
    QString userId;
    QList<UserWallet> wallets;
    QStringList domains;
    std::optional<QString> avatarUrl;
    std::optional<UserStatus> presence;
    std::optional<QString> directRoomId;
    std::optional<bool> isSuperuser;
    std::optional<bool> isSelect;

    friend bool operator==(const UserInfoModel &, const UserInfoModel &) = default;
    QString toString() const;
};

// The answer of the block confirmation when there is a direct chat.
enum class BlockAlertResult { block, blockAndDelete };

enum class CallKind { voice, video };

} // namespace quelt::room
