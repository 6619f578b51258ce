#include "BrowserTabContext.h"

#include "BrowserTabPolicy.h"

#include <QSettings>

namespace quelt::browser {

BrowserTabContext::BrowserTabContext(Services services, Settings settings, QObject *parent)
    : QObject(parent), m_services(services), m_settings(std::move(settings))
{
    if (!m_settings.isVenom)
        m_settings.isVenom = [] { return false; };
}

BrowserTabContext::Settings BrowserTabContext::settingsFrom(const QSettings &preferences)
{
    Settings settings;
    settings.linkHosts = DeepLinkHosts::fromPreferences(preferences);
    const QVariant hosts = preferences.value(QStringLiteral("browser/user_agent_hosts"));
    settings.userAgentHosts = hosts.isValid() ? hosts.toStringList() : defaultUserAgentHosts();
    return settings;
}

} // namespace quelt::browser
