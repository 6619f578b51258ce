/*
 * Connects message text to the outside: following links, opening them in the system, copying, and
 * turning media addresses into image sources. The class does most of this through the functions in
 * its `Parts`, which may be empty, and a call without its function does nothing or reports
 * failure. The factory fills them from the resolver's services, which they hold weakly, so an
 * environment does not keep a service alive.
 */
#include "MessageTextEnvironment.h"

#include "AuthenticatedImageProvider.h"
#include "ILaunchUrlManager.h"
#include "IUrlOpener.h"
#include "LaunchUrlManager.h"
#include "LinkSettings.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "Resolver.h"
#include "ViewModelFactories.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcMessageText, "quelt.chat.text")

namespace quelt {

namespace {

// The manager is held by the task until the link is handled.
QCoro::Task<> launchWith(std::shared_ptr<ILaunchUrlManager> manager, QString url)
{
    // The url is a by-value parameter, so it lives in the coroutine's frame and outlasts the
    // caller's string when the task suspends.
    co_await manager->launch(std::move(url));
}

} // namespace

MessageTextEnvironment::MessageTextEnvironment(Parts parts, QObject *parent)
    : QObject(parent), m_parts(std::move(parts))
{
}

void MessageTextEnvironment::launch(const QString &url) const
{
    if (m_parts.launch)
        m_parts.launch(url);
}

// Returns false both for a refused link and when there is no opener or it fails, so callers cannot
// tell these apart. The log line leaves the link out.
bool MessageTextEnvironment::openInBrowser(const QString &url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!LaunchUrlManager::isExternallyOpenable(parsed)) {
        qCInfo(lcMessageText) << "a link that is no web or mail link was not handed to the system";
        return false;
    }
    return m_parts.openExternally && m_parts.openExternally(parsed);
}

void MessageTextEnvironment::copyText(const QString &text) const
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString MessageTextEnvironment::imageSource(const QString &address) const
{
    if (!address.startsWith(QLatin1String("mxc://")) || !m_parts.mediaAddress)
        return {};
    const QUrl media = m_parts.mediaAddress(address);
    if (media.isEmpty())
        return {};
    // The whole media address is percent-encoded to form a single id: `a/b?c` becomes `a%2Fb%3Fc`,
    // so its slashes and query are not read as parts of the image url.
    return QStringLiteral("image://") + QLatin1String(AuthenticatedImageProvider::kProviderId) + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(media.toString(QUrl::FullyEncoded)));
}

void MessageTextEnvironment::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        const std::shared_ptr<ILaunchUrlManager> launcher = resolver.resolveOrNull<ILaunchUrlManager>();
        const std::shared_ptr<IUrlOpener> opener = resolver.resolveOrNull<IUrlOpener>();
        const std::shared_ptr<Matrix> matrix = resolver.resolveOrNull<Matrix>();
        const std::shared_ptr<QSettings> preferences = resolver.resolveOrNull<QSettings>();
        // Read when an environment is made; later changes to the preferences show only in
        // environments made after them.
        const LinkSettings links = preferences ? LinkSettings::fromPreferences(*preferences) : LinkSettings();
        Parts parts;
        parts.mentions.matrix = links.permalinkBase + QStringLiteral("#/");
        parts.mentions.app = links.webInviteAddress;
        std::weak_ptr<ILaunchUrlManager> weakLauncher = launcher;
        parts.launch = [weakLauncher](const QString &url) {
            // The returned task is dropped: a QCoro task starts at once and runs on without being
            // awaited.
            if (auto manager = weakLauncher.lock())
                launchWith(std::move(manager), url);
        };
        std::weak_ptr<IUrlOpener> weakOpener = opener;
        // Owned by the function below, as nothing else holds it, and used when the registered
        // opener is absent or already gone.
        auto fallback = std::make_shared<SystemUrlOpener>();
        parts.openExternally = [weakOpener, fallback](const QUrl &url) {
            if (const auto system = weakOpener.lock())
                return system->openUrl(url);
            return fallback->openUrl(url);
        };
        std::weak_ptr<Matrix> weakMatrix = matrix;
        parts.mediaAddress = [weakMatrix](const QString &mxc) {
            const auto accounts = weakMatrix.lock();
            // The client is looked up on every call, so the one current at that moment answers.
            // Without one the url is empty, and `imageSource` then gives an empty string.
            matrix::MatrixClient *client = accounts ? accounts->client() : nullptr;
            return client ? client->mediaDownloadUrl(mxc) : QUrl();
        };
        return std::make_unique<MessageTextEnvironment>(std::move(parts));
    });
}

} // namespace quelt
