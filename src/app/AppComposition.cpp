#include "AppComposition.h"

#include "AppLinksService.h"
#include "AppLocalizeSettings.h"
#include "AppStartup.h"
#include "Clock.h"
#include "CompiledAhead.h"
#include "CrashReportClient.h"
#include "CrashReportStartup.h"
#include "FreedMemory.h"
#include "HttpTransport.h"
#include "KeychainSecureStorage.h"
#include "LinkInbox.h"
#include "LocalNotifications.h"
#include "LoggingStartup.h"
#include "Matrix.h"
#include "NotificationRoomOpener.h"
#include "PreferencesHelper.h"
#include "QmlModuleCheck.h"
#include "StartupMarks.h"
#include "ProfileFiles.h"
#include "WalletLayerStart.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QUrl>

namespace quelt {
void importQmlPlugins();

SceneRenderer prepareApplicationProcess()
{
    returnFreedMemoryPromptly();
    const SceneRenderer renderer = prepareForWebViews();
    // Small pictures (icons, avatars) share atlas textures, 2048 px square by
    // default: 16 MiB each, held in process memory under software OpenGL.
    // Quarter-size atlases still take every icon of a screen; more are made
    // when one fills up. A value the user set is kept.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    return renderer;
}

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quelt"));
    QCoreApplication::setApplicationName(QStringLiteral("Quelt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELT_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quelt"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    importQmlPlugins();
    keepProfilePrivate();
}

std::optional<webrtc::MediaSettings> AppComposition::callMediaFrom(const QSettings &preferences)
{
    const QString sources = preferences.value(callMediaSourcesKey).toString();
    const QStringList addresses =
        preferences.value(callIceAddressesKey).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // "test" or "test:" and the devices the test sources stand in for
    // ("test:microphone", "test:camera", "test:microphone,camera", "test:").
    const bool test = sources == QLatin1String("test") || sources.startsWith(QLatin1String("test:"));
    if (!test && addresses.isEmpty())
        return std::nullopt;
    webrtc::MediaSettings media;
    if (test) {
        // A machine without microphone and camera (a test machine) sends
        // GStreamer's tone and picture, small enough to cost little.
        media.sources = webrtc::MediaSourceMode::Test;
        media.width = 320;
        media.height = 240;
        media.framerate = 15;
        if (sources != QLatin1String("test")) {
            const QStringList kinds = sources.mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts);
            media.testMicrophone = kinds.contains(QLatin1String("microphone"));
            media.testCamera = kinds.contains(QLatin1String("camera"));
        }
    }
    for (const QString &address : addresses)
        media.localAddresses << address.trimmed();
    return media;
}

QString AppComposition::inboxName(const QSettings &preferences)
{
    const QString name = preferences.value(inboxNameKey).toString();
    return name.isEmpty() ? background::LinkInbox::defaultServerName() : name;
}

bool AppComposition::isAppLinkArgument(const QString &argument, const QSettings &preferences)
{
    if (argument.size() > maxLinkBytes)
        return false;
    const QUrl link(argument, QUrl::StrictMode);
    if (!link.isValid())
        return false;
    if (link.scheme().compare(QLatin1String("tc"), Qt::CaseInsensitive) == 0)
        return true;
    const QString host = walletOptionsFromPreferences(preferences).appLinks.universalLinkHost;
    return link.scheme() == QLatin1String("https") && !host.isEmpty()
        && link.host().compare(host, Qt::CaseInsensitive) == 0;
}

std::function<void(const QByteArray &, std::function<void(std::optional<QByteArray>)>)>
AppComposition::inboxLinkHandler(std::weak_ptr<kestrom::tonconnect::AppLinksSource> links,
                                 std::shared_ptr<QSettings> preferences)
{
    return [links = std::move(links), preferences = std::move(preferences)](
               const QByteArray &message, const std::function<void(std::optional<QByteArray>)> &reply) {
        const QString text = QString::fromUtf8(message);
        const auto source = links.lock();
        if (!source || !isAppLinkArgument(text, *preferences)) {
            reply(QByteArray("refused"));
            return;
        }
        source->deliver(QUrl(text, QUrl::StrictMode));
        reply(QByteArray("taken"));
    };
}

AppComposition::AppComposition(std::shared_ptr<QSettings> preferences) : m_preferences(std::move(preferences))
{
    // Logging, the crash-report client with the user's opt-out (nothing is
    // sent before that choice is read) and the log storage come first, so
    // that every later failure is recorded.
    LoggingStartup::run(m_preferences, QCoreApplication::applicationVersion());
    auto &reports = ReportsManager::instance();
    if (auto *client = dynamic_cast<CrashReportClient *>(reports.client()))
        CrashReportStartup::initSentry(*client, reports);

    // Links a later start hands over reach the wallet layer's link service
    // (which keeps one that comes before it is up); the sign-in flow uses the
    // same socket.
    m_appLinks = std::make_shared<kestrom::tonconnect::AppLinksSource>();
    m_inbox = std::make_shared<background::LinkInbox>(Clock::system(), inboxName(*m_preferences));
    m_inbox->setMessageHandler(background::LinkInbox::linkChannel, inboxLinkHandler(m_appLinks, m_preferences));
    m_inbox->listen();
    m_container.registerSingleton<background::LinkInbox>(m_inbox);
    m_container.registerSingleton<kestrom::tonconnect::AppLinksSource>(m_appLinks);

    InitializationRepository::Options options;
    options.preferences = m_preferences;
    // The wallet layer shares the credential store and the network stack of
    // the core services.
    options.secureStorage = std::make_shared<KeychainSecureStorage>();
    options.transport = std::make_shared<matrix::QtHttpTransport>();
    options.callMedia = callMediaFrom(*m_preferences);
    auto walletOptions = walletOptionsFromPreferences(*m_preferences);
    walletOptions.secureStorage = options.secureStorage;
    walletOptions.appLinksSource = m_appLinks;
    options.web3Start = walletLayerStart(std::move(walletOptions), Matrix::instance(), options.transport);
    m_startup = std::make_unique<AppStartup>(m_container, Matrix::instance(), std::move(options));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

AppComposition::~AppComposition()
{
    // Views go before the services they read. Screens still being compiled
    // ahead are finished first: the loader thread must not be working on
    // them while the cache and the engine go.
    nav::CompiledAhead::finishAll(*m_engine);
    m_engine->clearComponentCache();
    m_engine.reset();
    m_startup.reset();
    m_inbox->close();
}

std::optional<int> AppComposition::load(SceneRenderer renderer)
{
    QQmlApplicationEngine &engine = *m_engine;
    // The system's QML modules: without a required one the user sees why the
    // program cannot start; without an optional one only its feature is off.
    const bool drawnInSoftware = renderer == SceneRenderer::Software;
    const QmlModuleReport modules = checkQmlModules(applicationQmlModules(drawnInSoftware), engineModuleProbe(engine),
                                                    installedModuleProbe(engine));
    if (!modules.canStart())
        return showMissingModules(modules.missingRequired);
    useQmlFallbacks(engine, modules, drawnInSoftware);
    AppLocalizeSettings::install(engine, PreferencesHelper::instance());
    m_startup->setEngine(&engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("startup"), QVariant::fromValue(m_startup.get())}});
    // Desktop notifications just before the root view; a failure is reported
    // and start-up goes on.
    LocalNotifications::setupAtStartup(m_preferences);
    installNotificationRoomOpener();
    matrix::markStartup("root-view");
    const QUrl rootView(QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml"));
    // The stored accounts open while the root view's types are compiled on
    // the engine's loader thread: their keychain reads and the database's
    // opening go on through the event loop meanwhile instead of waiting
    // until the root view is made. The view starts start-up too (a second
    // start does nothing) and shows whatever phase it has reached.
    m_startup->start();
    {
        QQmlComponent compiling(&engine, rootView, QQmlComponent::Asynchronous);
        if (compiling.isLoading()) {
            QEventLoop untilCompiled;
            QObject::connect(&compiling, &QQmlComponent::statusChanged, &untilCompiled, &QEventLoop::quit);
            untilCompiled.exec();
        }
    }
    // Compiled, the view is made from the engine's cache at once, as the
    // engine makes every root view; errors are reported as before.
    engine.load(rootView);
    return std::nullopt;
}

} // namespace quelt
