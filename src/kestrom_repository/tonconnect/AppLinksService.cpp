/*
 * Carries links from the operating system to the wallet: the source keeps the latest one while
 * nobody listens, and the service collects it when constructed and publishes what each link asks
 * for.
 */
#include "AppLinksService.h"

#include <QMetaMethod>

namespace quelt::kestrom::tonconnect {

void AppLinksSource::deliver(const QUrl &link)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&AppLinksSource::linkReceived)))
        emit linkReceived(link);
    else
        m_kept = link;
}

AppLinksService::AppLinksService(AppLinksSource &source, AppLinksSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // Connecting comes first, so links delivered from here on reach the handler instead of being
    // kept.
    connect(&source, &AppLinksSource::linkReceived, this, &AppLinksService::handleAppLink);
    if (const std::optional<QUrl> kept = source.takeKept())
        handleAppLink(*kept);
}

void AppLinksService::handleAppLink(const QUrl &uri)
{
    for (AppLinksData &item : readAppLink(uri, m_settings))
        m_links.add(std::move(item));
}

} // namespace quelt::kestrom::tonconnect
