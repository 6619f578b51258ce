#include "AppLinksService.h"

namespace quelt::kestrom::tonconnect {

AppLinksService::AppLinksService(AppLinksSource &source, AppLinksSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    connect(&source, &AppLinksSource::linkReceived, this, &AppLinksService::handleAppLink);
}

void AppLinksService::handleAppLink(const QUrl &uri)
{
    for (AppLinksData &item : readAppLink(uri, m_settings))
        m_links.add(std::move(item));
}

} // namespace quelt::kestrom::tonconnect
