#pragma once

#include "AppLinks.h"

#include <ValueStream.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <variant>

namespace quelt::kestrom::tonconnect {

// Where the links the operating system hands the program come in. A link
// that comes before anyone listens (the program started with it, the wallet
// layer not up yet) is kept, the latest alone, for the first listener.
class AppLinksSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void deliver(const QUrl &link);
    // The link kept for the first listener, once.
    std::optional<QUrl> takeKept() { return std::exchange(m_kept, std::nullopt); }

signals:
    void linkReceived(const QUrl &link);

private:
    std::optional<QUrl> m_kept;
};

// Reads the incoming links (the source's kept one first) and publishes what they ask for: a web page for
// the browser (a "link" parameter), a TON Connect connect request (the "tc"
// scheme in any case, or the universal-link host), or both, the browser's
// first. Malformed links are dropped without a message.
class AppLinksService final : public QObject {
    Q_OBJECT
public:
    AppLinksService(AppLinksSource &source, AppLinksSettings settings, QObject *parent = nullptr);

    ValueStream<AppLinksData> &linksStream() { return m_links; }
    void handleAppLink(const QUrl &uri);

private:
    AppLinksSettings m_settings;
    ValueStream<AppLinksData> m_links{EmptyAppLinksData{}};
};

} // namespace quelt::kestrom::tonconnect
