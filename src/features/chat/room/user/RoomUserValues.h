#pragma once

#include "UserInfoModel.h"

#include <QString>
#include <QUrl>

namespace quelt::room {

// The name shown before the profile arrives: the id without its "@" and
// without everything from the first ":"; empty for "@" alone and for "".
QString clearUserId(const QString &id);

// The user-name and server parts of a user id, split at the first ":" so a
// server with a port stays whole. Without a ":" the user name is the whole
// id and the server is empty.
struct UserIdParts {
    QString username; // keeps the "@"
    QString server;
};
UserIdParts splitUserId(const QString &id);

// The presence of a presence answer: "online" is online, otherwise an active
// user is recently present, anything else is offline.
UserStatus statusOfPresence(const QString &presence, std::optional<bool> currentlyActive);

// The first 6 characters, "..." and the last 4; whole when shorter than 7.
QString shortWalletAddress(const QString &address);

// The label of a wallet row. `viewedServer` is the viewed user's server,
// `questDomain` the community-quest service's domain (a setting).
QString walletLabel(UserWalletBlockchain chain, const QString &viewedServer, const QString &questDomain);

// A domain row: Derararu names (".ever") have no link; any other name links
// to its profile page under `profileBase`, the name encoded as one path
// segment. A base that is not an http(s) address gives no link.
struct DomainRow {
    bool derararu = false;
    QUrl link; // empty: none
};
DomainRow domainRow(const QString &domain, const QUrl &profileBase);

// The character of a text avatar: the first, or the second when the first is
// "@"; upper-cased; empty for an empty name.
QString avatarInitial(const QString &displayName);

} // namespace quelt::room
