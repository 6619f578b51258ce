#pragma once

// The web engine's side of the browser tabs: the profiles tabs load pages
// with, one per user-agent text, and their stored site data. Its code links
// the web engine, so it lives in a library of its own that is loaded when
// the first tab needs it (`BrowserEngineLoader`); until then the process has
// no web engine in it.

#include "BrowserTabHost.h"

#include <QObject>
#include <QString>

namespace quelt::browser {

class IBrowserEngine : public IBrowserSiteData {
public:
    // The engine profile (a QML WebEngineProfile) that every tab sending
    // this user agent shares. Owned by the engine object.
    virtual QObject *profileFor(const QString &userAgent) = 0;
    // Whether that profile is open in this process.
    virtual bool hasProfile(const QString &userAgent) const = 0;
};

// The engine library's one entry point; the engine object is a child of
// `owner` and keeps the site data of the account `account` names (see
// BrowserSiteStorage.h).
using BrowserEngineFactory = IBrowserEngine *(*)(QObject *owner, const QString *account);
inline constexpr const char *browserEngineFactoryName = "quelt_browser_engine_create";

} // namespace quelt::browser
