/*
 * Builds what the tabs of one account share and keeps it alive. The factory resolves the wallet's
 * services from the container, makes a page wallet and a transfers object on top of them, and
 * hands the constructor bare references to it all. The shared pointers behind those references go
 * into the context itself. The account key travels with the settings: it sets up the engine loader
 * at construction and later names the site data to forget.
 */
#include "BrowserTabContext.h"

#include "BrowserSiteStorage.h"
#include "BrowserTabPolicy.h"

#include "DiContainer.h"
#include "IUrlOpener.h"

#include <KestromCore.h>
#include <KestromRepository.h>
#include <assets_service/AssetsService.h>
#include <browser/HubInpageWallet.h>
#include <browser/InpageTransfers.h>
#include <transfer/WalletFeeService.h>
#include <ConnectionRecords.h>
#include <network/CommonTransportStrategy.h>
#include <network/ConnectionService.h>
#include <network/ConnectionsStorageService.h>
#include <startup/WalletServices.h>

#include <QSettings>

namespace quelt::browser {

BrowserTabContext::BrowserTabContext(Services services, Settings settings, QObject *parent)
    : QObject(parent), m_services(services), m_settings(std::move(settings))
{
    // Callers may leave this unset; calling an empty std::function would throw, so the default
    // answers false.
    if (!m_settings.isVenom)
        m_settings.isVenom = [] { return false; };
    // Reads the member, because the `settings` parameter has already been moved from.
    m_engine.setAccount(m_settings.accountKey);
}

void BrowserTabContext::forgetSiteData()
{
    IBrowserEngine *engine = m_engine.loaded();
    if (engine) {
        // What the open profiles hold goes now; their folders go before
        // they are opened again.
        engine->clearCookies();
        // Both clears first open a profile for every known user agent, so the test below then
        // answers true for those as well.
        engine->clearCache();
    }
    forgetBrowserProfiles(m_settings.accountKey,
                          [engine](const QString &userAgent) { return engine && engine->hasProfile(userAgent); });
}

BrowserTabContext::Settings BrowserTabContext::settingsFrom(const QSettings &preferences)
{
    Settings settings;
    settings.linkHosts = DeepLinkHosts::fromPreferences(preferences);
    // A stored list replaces the default hosts as a whole; it does not add to them.
    const QVariant hosts = preferences.value(QStringLiteral("browser/user_agent_hosts"));
    settings.userAgentHosts = hosts.isValid() ? hosts.toStringList() : defaultUserAgentHosts();
    return settings;
}

std::unique_ptr<BrowserTabContext> BrowserTabContext::fromWallet(DiContainer &wallet, const QSettings &preferences,
                                                                  std::shared_ptr<IUrlOpener> opener, QString accountKey,
                                                                  QObject *parent)
{
    auto hub = wallet.resolve<kestrom::KestromRepository>();
    auto connections = wallet.resolve<kestrom::ConnectionsStorageService>();
    auto builder = wallet.resolve<kestrom::ConnectionService>();
    auto assets = wallet.resolve<kestrom::AssetsService>();
    auto core = wallet.resolve<kestrom::KestromCore>();
    auto approvals = wallet.resolve<kestrom::BrowserApprovalsService>();
    auto permissions = wallet.resolve<kestrom::PermissionsService>();
    auto scripts = wallet.resolve<kestrom::JsService>();
    auto pageWallet = std::make_shared<kestrom::HubInpageWallet>(*hub, *connections, *builder, *assets, *core);
    auto fees = wallet.resolve<kestrom::WalletFeeService>();
    auto transfers = std::make_shared<kestrom::HubInpageTransfers>(*fees, hub->contracts());
    Settings settings = settingsFrom(preferences);
    settings.accountKey = std::move(accountKey);
    // Weak, so that the settings callback does not keep the page wallet alive. With the wallet
    // gone, or no strategy or network set, the answer is false.
    std::weak_ptr<kestrom::HubInpageWallet> weakWallet = pageWallet;
    settings.isVenom = [weakWallet] {
        const auto held = weakWallet.lock();
        const kestrom::SharedStrategy strategy = held ? held->currentStrategy() : nullptr;
        return strategy && strategy->network && kestrom::isVenom(strategy->network->networkType());
    };
    auto context = std::make_unique<BrowserTabContext>(
        Services{*approvals, *permissions, *pageWallet, *scripts, *opener, transfers.get()}, std::move(settings), parent);
    // `Services` holds only references and a raw pointer, so these shared pointers are what keeps
    // their targets alive as long as the context.
    context->m_held = {hub,         connections, builder,    assets, core, approvals, permissions, scripts,
                       pageWallet, opener,      fees, transfers};
    return context;
}

} // namespace quelt::browser
