#include "LaunchUrlManager.h"

#include "Redaction.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace quelt {

namespace {
Q_LOGGING_CATEGORY(lcLaunchUrl, "quelt.deeplinks.launch", QtWarningMsg)
}

LaunchUrlManager::LaunchUrlManager(IDeepLinksManager &deepLinks, IUrlOpener &opener)
    : m_deepLinks(deepLinks), m_opener(opener)
{
}

bool LaunchUrlManager::isExternallyOpenable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QCoro::Task<> LaunchUrlManager::launch(QString url, bool replace)
{
    try {
        if (co_await m_deepLinks.handleLink(url, replace))
            co_return;
        const QUrl parsed(url, QUrl::StrictMode);
        if (!isExternallyOpenable(parsed))
            throw std::invalid_argument("only web and mail links are opened");
        if (!m_opener.openUrl(parsed))
            throw std::runtime_error("the system could not open the link");
    } catch (const std::exception &e) {
        // A tapped link may carry a token in its query; the console never sees it.
        qCWarning(lcLaunchUrl).noquote() << Redaction::scrub("Error on launch url " + url + ": " + QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcLaunchUrl).noquote() << Redaction::scrub("Error on launch url " + url + ": unknown error");
    }
}

} // namespace quelt
