#pragma once

#include "DiContainer.h"
#include "WebViewSetup.h"

#include <WebRtcTypes.h>

#include <QQmlApplicationEngine>
#include <QSettings>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class AppStartup;
namespace background {
class LinkInbox;
}
namespace kestrom::tonconnect {
class AppLinksSource;
}

// The process settings that must be in place before the application object
// exists: memory handed back promptly, the web views' renderer and the size
// of the texture atlases. The renderer chosen.
SceneRenderer prepareApplicationProcess();

// The application's names, its controls style and the QML modules linked
// in; right after the application object is made. Also keeps the program's
// own files private (keepProfilePrivate).
void nameApplication();

// The program's services and its root view over one preferences store, as
// the entry point builds them once the application object exists: logging
// and crash reports first, then the locator, the inbox a later start of the
// program hands its links to, the start-up, the QML engine with its module
// check and the desktop notifications. Views go before the services they
// read when it ends.
class AppComposition {
public:
    explicit AppComposition(std::shared_ptr<QSettings> preferences);
    ~AppComposition();
    AppComposition(const AppComposition &) = delete;
    AppComposition &operator=(const AppComposition &) = delete;

    // Loads the root view; the exit code instead when the program cannot
    // start (a required QML module is missing: the user was told which).
    std::optional<int> load(SceneRenderer renderer);

    AppStartup &startup() { return *m_startup; }
    QQmlApplicationEngine &engine() { return *m_engine; }
    const std::shared_ptr<QSettings> &preferences() const { return m_preferences; }
    // Where the links the program is started with or handed go.
    kestrom::tonconnect::AppLinksSource &appLinks() { return *m_appLinks; }
    background::LinkInbox &inbox() { return *m_inbox; }

    // The preference naming the inbox socket; the user's runtime folder's
    // when unset.
    static inline const QString inboxNameKey = QStringLiteral("app/inbox_socket");
    static QString inboxName(const QSettings &preferences);
    // The calls' media: "test" in the preference "call_media_sources" sends
    // GStreamer's test tone and picture instead of the machine's devices
    // ("test:microphone" the tone alone, "test:camera" the picture alone,
    // "test:" neither: a machine without those devices);
    // "call_ice_addresses" (comma-separated) are the only addresses ICE
    // gathers host candidates on. Nothing set: the devices, every address.
    static inline const QString callMediaSourcesKey = QStringLiteral("call_media_sources");
    static inline const QString callIceAddressesKey = QStringLiteral("call_ice_addresses");
    static std::optional<webrtc::MediaSettings> callMediaFrom(const QSettings &preferences);
    // The longest link taken from the command line or the inbox.
    static constexpr qsizetype maxLinkBytes = 8 * 1024;
    // Whether a command-line argument is a link for the wallet: the "tc"
    // scheme, or the universal-link host of the preferences.
    static bool isAppLinkArgument(const QString &argument, const QSettings &preferences);
    // What the inbox does with a link handed over: a wallet link goes to
    // `links` and is answered "taken"; anything else is "refused".
    static std::function<void(const QByteArray &, std::function<void(std::optional<QByteArray>)>)>
    inboxLinkHandler(std::weak_ptr<kestrom::tonconnect::AppLinksSource> links, std::shared_ptr<QSettings> preferences);

private:
    std::shared_ptr<QSettings> m_preferences;
    // The process-wide locator; the initialization steps fill it.
    DiContainer m_container;
    std::shared_ptr<kestrom::tonconnect::AppLinksSource> m_appLinks;
    std::shared_ptr<background::LinkInbox> m_inbox;
    std::unique_ptr<AppStartup> m_startup;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace quelt
