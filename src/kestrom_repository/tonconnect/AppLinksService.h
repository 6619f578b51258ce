#pragma once

#include <ValueStream.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace quelt::kestrom::tonconnect {

// The parameters of a TON Connect link.
struct ConnectQuery {
    QString v;
    QString r;
    QString id;
    QString ret;

    // Splits a URI query (percent-decoding, "+" read as a space; a later
    // key wins over an earlier one) and reads the four keys; none unless all
    // four are there.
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

// Where the links the operating system hands the program come in.
class AppLinksSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void deliver(const QUrl &link) { emit linkReceived(link); }

signals:
    void linkReceived(const QUrl &link);
};

struct AppLinksSettings {
    // Links on this host are TON Connect links, like those of the "tc"
    // scheme.
    QString universalLinkHost = QStringLiteral("link.quelt.app");
};

// Reads the incoming links and publishes what they ask for: a web page for
// the browser (a "link" parameter), a TON Connect connect request (the "tc"
// scheme in any case, or the universal-link host), or both, the browser's
// first. Malformed links are dropped without a message.
class AppLinksService final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLinkLength = 16384;

    AppLinksService(AppLinksSource &source, AppLinksSettings settings, QObject *parent = nullptr);

    ValueStream<AppLinksData> &linksStream() { return m_links; }
    void handleAppLink(const QUrl &uri);

private:
    AppLinksSettings m_settings;
    ValueStream<AppLinksData> m_links{EmptyAppLinksData{}};
};

} // namespace quelt::kestrom::tonconnect
