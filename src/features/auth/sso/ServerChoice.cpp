/*
 * Turns what a server offers, and the address it was given by, into the plain values the forms
 * display, and puts a chosen server on the recent list in the background.
 */
#include "ServerChoice.h"

#include "Logger.h"
#include "RecentServersManager.h"

#include <QCoroTask>
#include <QUrl>
#include <QVariantMap>

namespace quelt {

namespace {

// Stops the exception here, because the caller drops the task and nobody would receive it. The
// manager must outlive the write, since only a pointer to it is held.
QCoro::Task<> addRecent(RecentServersManager *recent, ServerModel server)
{
    try {
        co_await recent->addServer(std::move(server));
    } catch (const std::exception &e) {
        Logger::error(e);
    }
}

} // namespace

QVariantList ssoProviderEntries(const QList<IdentityProviderSSO> &providers,
                                const std::function<QString(const QString &mxc)> &iconAddress)
{
    QVariantList entries;
    entries.reserve(providers.size());
    for (const IdentityProviderSSO &provider : providers) {
        entries << QVariantMap{{QStringLiteral("id"), provider.id},
                               {QStringLiteral("name"), provider.name},
                               {QStringLiteral("lightIcon"), provider.lightIcon.value_or(QString())},
                               {QStringLiteral("darkIcon"), provider.darkIcon.value_or(QString())},
                               {QStringLiteral("iconUrl"),
                                provider.icon && iconAddress ? iconAddress(*provider.icon) : QString()}};
    }
    return entries;
}

void rememberRecentServer(RecentServersManager &recent, ServerModel server)
{
    auto task = addRecent(&recent, std::move(server));
    Q_UNUSED(task);
}

QString serverNameOf(const QString &address)
{
    const QString text = address.trimmed();
    const QUrl url = text.contains(QLatin1String("://")) ? QUrl(text) : QUrl(QStringLiteral("https://") + text);
    if (!url.isValid() || url.host().isEmpty())
        return text;
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

} // namespace quelt
