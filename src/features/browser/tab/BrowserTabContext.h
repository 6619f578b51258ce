#pragma once

// What every browser tab view of the signed-in wallet shares: the wallet's
// provider services, the script pages get, the system's URL opener, the
// link and user-agent settings and the web engine's profiles. The browser
// screen makes one and hands it to each `BrowserTabView` as `context`; its
// `siteData()` clears every tab profile's cookies and cache. The profiles
// are the signed-in account's own (`Settings::accountKey`).

#include "BrowserEngineLoader.h"
#include "DeepLinkHosts.h"

#include <QObject>
#include <QStringList>
#include <qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace quelt {
class IUrlOpener;
class DiContainer;
namespace kestrom {
class BrowserApprovalsService;
class PermissionsService;
class IInpageWallet;
class IInpageTransfers;
class JsService;
} // namespace kestrom
} // namespace quelt

class QSettings;

namespace quelt::browser {

class BrowserTabContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser screen")
public:
    struct Services {
        kestrom::BrowserApprovalsService &approvals;
        kestrom::PermissionsService &permissions;
        kestrom::IInpageWallet &wallet;
        kestrom::JsService &scripts;
        IUrlOpener &opener;
        // Page transfers and external messages; none: they answer "not
        // available".
        kestrom::IInpageTransfers *transfers = nullptr;
    };
    struct Settings {
        DeepLinkHosts linkHosts;
        // "browser/user_agent_hosts"
        QStringList userAgentHosts;
        // Whether the wallet's network is Venom now.
        std::function<bool()> isVenom;
        // The signed-in account (its user id): whose site data the tabs keep.
        QString accountKey;
    };

    BrowserTabContext(Services services, Settings settings, QObject *parent = nullptr);

    const Services &services() const { return m_services; }
    const Settings &settings() const { return m_settings; }
    // None when the engine's library cannot be loaded.
    IBrowserEngine *engine() { return m_engine.engine(); }
    IBrowserSiteData *siteData() { return m_engine.engine(); }
    // The account signs out: its tabs' site data goes (at once where no
    // profile of it is open in this process, else before one is opened
    // again).
    void forgetSiteData();

    static Settings settingsFrom(const QSettings &preferences);
    // The context of the wallet layer's locator (its approvals, site
    // permissions and script holder, and a provider wallet over its hub),
    // opening addresses with `opener`. Holds what it makes.
    static std::unique_ptr<BrowserTabContext> fromWallet(DiContainer &wallet, const QSettings &preferences,
                                                         std::shared_ptr<IUrlOpener> opener, QString accountKey,
                                                         QObject *parent = nullptr);

private:
    Services m_services;
    Settings m_settings;
    std::vector<std::shared_ptr<void>> m_held;
    BrowserEngineLoader m_engine;
};

} // namespace quelt::browser
