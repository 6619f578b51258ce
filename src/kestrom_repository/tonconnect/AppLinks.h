#pragma once

// What an incoming link asks for, read without any service around it.

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

namespace quelt::kestrom::tonconnect {

// The parameters of a TON Connect link.
struct ConnectQuery {
    QString v;
    QString r;
    QString id;
    QString ret;

    // Splits a URI query (percent-decoding, "+" read as a space) and reads
    // the four keys; none unless "v", "r" and "id" are there exactly once
    // and "ret" at most once ("back" when missing, as dApps leave it out).
    static std::optional<ConnectQuery> fromQuery(const QString &query);
    QJsonObject toJson() const;
    bool operator==(const ConnectQuery &) const = default;
};

struct EmptyAppLinksData {
    bool operator==(const EmptyAppLinksData &) const = default;
};
// A link that carries a web page to open; only http and https pages.
struct BrowserAppLinksData {
    QUrl url;
    bool operator==(const BrowserAppLinksData &) const = default;
};
// A link asking the wallet to connect to a dApp.
struct TonConnectAppLinksData {
    ConnectQuery query;
    bool operator==(const TonConnectAppLinksData &) const = default;
};
using AppLinksData = std::variant<EmptyAppLinksData, BrowserAppLinksData, TonConnectAppLinksData>;

struct AppLinksSettings {
    // Links on this host are TON Connect links, like those of the "tc"
    // scheme.
    QString universalLinkHost = QStringLiteral("link.quelt.app");
};

// What `uri` asks for, in the order to publish: the browser page of its
// "link" parameter (http or https only; an empty or repeated one is no page), then the
// connect request when the scheme is "tc" in any case or the host is the
// universal-link host and the connect parameters read. Links longer than
// kMaxAppLinkLength bytes (encoded) are read as nothing: the bound of every
// address handed to the program from outside.
inline constexpr qsizetype kMaxAppLinkLength = 8192;
std::vector<AppLinksData> readAppLink(const QUrl &uri, const AppLinksSettings &settings);

} // namespace quelt::kestrom::tonconnect
