#pragma once

#include "DeepLinkHosts.h"
#include "IChatListRows.h"
#include "IChatsNavigation.h"
#include "IDeepLinksManager.h"
#include "ILinkNavigator.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <functional>
#include <optional>

namespace quelt {

// Recognises the product's own web links (which open in-app screens) and
// public Matrix permalinks (which open rooms and users). A link is taken
// only when it starts with one of the link prefixes: a foreign address that
// merely carries such a link in its query or path stays foreign.
//
// Wallet links (TON Connect's "tc" scheme and the wallet's universal-link
// host) go to the wallet's link intake before anything else, when one is
// set: it answers whether it took the link.
class DeepLinksManager final : public IDeepLinksManager {
public:
    using WalletLinks = std::function<bool(const QString &link)>;

    DeepLinksManager(const IChatListRows &chats, IChatsNavigation &chatsNavigation, ILinkNavigator &navigator,
                     DeepLinkHosts hosts = {}, WalletLinks walletLinks = {});

    QCoro::Task<bool> handleLink(QString link, bool replace) override;

    // The route an app-link path opens ("orvane" -> "orvane_welcome_screen").
    static const QHash<QString, QString> &appLinkRoutes();
    // Strict percent-decoding; throws std::invalid_argument on a malformed
    // escape or on bytes that are not UTF-8.
    static QString percentDecode(const QString &text);

private:
    // The text after the prefix up to the first "?", when the link starts
    // with the expression's prefix.
    static std::optional<QString> capture(const QRegularExpression &expression, const QString &link);
    QCoro::Task<bool> openRoom(QString roomIdOrAlias, bool byAlias);
    bool openUser(const QString &userId, bool replace);

    const IChatListRows &m_chats;
    IChatsNavigation &m_chatsNavigation;
    ILinkNavigator &m_navigator;
    WalletLinks m_walletLinks;
    QRegularExpression m_appLink;
    // The app link, the Matrix permalink and the web-app link, tried in order.
    std::array<QRegularExpression, 3> m_matrixRegexps;
};

} // namespace quelt
