#pragma once

#include <QUrl>

namespace quelt {

// The app's own browser, which carries the wallet's provider into the pages
// it shows. The signed-in scope holds one only while the homeserver offers
// the blockchain services and the wallet is ready.
class IInAppBrowser {
public:
    virtual ~IInAppBrowser() = default;
    virtual void open(const QUrl &url) = 0;
};

} // namespace quelt
