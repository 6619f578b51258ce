#pragma once

#include "AppLinks.h"

#include <ValueStream.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace quelt::kestrom::tonconnect {

// Where the links the operating system hands the program come in.
class AppLinksSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void deliver(const QUrl &link) { emit linkReceived(link); }

signals:
    void linkReceived(const QUrl &link);
};

// Reads the incoming links and publishes what they ask for: a web page for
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
