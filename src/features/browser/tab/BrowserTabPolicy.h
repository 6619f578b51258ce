#pragma once

// The rules of a browser tab that need no web view: which pages get the
// wallet provider, what a navigation may do, which user agent a tab sends,
// what the page's channel messages must look like, and the name proxy's
// script for the engine.

#include "DeepLinkHosts.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quelt::browser {

// The provider answers only pages that cannot be read or changed on the
// way: https, and http on the ".ever" names that the name proxy serves.
bool providerAllowed(const QUrl &page);
// Scheme, lower-case host and a port where it is not the default; empty
// for an address with no host.
QString originOf(const QUrl &page);

enum class NavigationDecision {
    allow,
    // Cancelled; nothing else happens.
    cancel,
    // Cancelled; the address goes to the system (mail).
    openOutside,
    // Cancelled; the address is one the app opens itself, offered to the
    // user, who may open it.
    offerAppLink,
};

// The app opens these itself: web links on its three link hosts, and
// Matrix URIs.
bool isAppLink(const QUrl &url, const DeepLinkHosts &hosts);
NavigationDecision decideNavigation(const QUrl &url, bool mainFrame, const DeepLinkHosts &hosts);

// The three user-agent texts, by the tab's address when its web view is
// made.
QString userAgentFor(const QUrl &tabUrl, const QStringList &dappHosts, bool isVenom);
// The default of the "browser/user_agent_hosts" setting.
QStringList defaultUserAgentHosts();

// A provider call as the page's script sends it: {"id": 32 lower-case
// hexadecimal digits, "method": text, "params": anything}. None for anything
// else, which is dropped without an answer: there is no id to answer to.
struct PageCall {
    QString id;
    QString method;
    QJsonValue params;
};
inline constexpr qsizetype maxPageMessageSize = 8 * 1024 * 1024;
std::optional<PageCall> readPageCall(const QString &text);
QString resultText(const QString &id, const QJsonValue &result);
QString failureText(const QString &id, const QString &error);

} // namespace quelt::browser
