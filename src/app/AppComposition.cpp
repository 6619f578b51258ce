#include "AppComposition.h"

#include "AppLocalizeSettings.h"
#include "AppStartup.h"
#include "CrashReportClient.h"
#include "CrashReportStartup.h"
#include "FreedMemory.h"
#include "HttpTransport.h"
#include "KeychainSecureStorage.h"
#include "LocalNotifications.h"
#include "LoggingStartup.h"
#include "Matrix.h"
#include "NotificationRoomOpener.h"
#include "PreferencesHelper.h"
#include "QmlModuleCheck.h"
#include "WalletLayerStart.h"

#include <QCoreApplication>
#include <QGuiApplication>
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

    InitializationRepository::Options options;
    options.preferences = m_preferences;
    // The wallet layer shares the credential store and the network stack of
    // the core services.
    options.secureStorage = std::make_shared<KeychainSecureStorage>();
    options.transport = std::make_shared<matrix::QtHttpTransport>();
    auto walletOptions = walletOptionsFromPreferences(*m_preferences);
    walletOptions.secureStorage = options.secureStorage;
    options.web3Start = walletLayerStart(std::move(walletOptions), Matrix::instance(), options.transport);
    m_startup = std::make_unique<AppStartup>(m_container, Matrix::instance(), std::move(options));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

AppComposition::~AppComposition()
{
    // Views go before the services they read.
    m_engine->clearComponentCache();
    m_engine.reset();
    m_startup.reset();
}

std::optional<int> AppComposition::load(SceneRenderer renderer)
{
    QQmlApplicationEngine &engine = *m_engine;
    // The system's QML modules: without a required one the user sees why the
    // program cannot start; without an optional one only its feature is off.
    const QmlModuleReport modules =
        checkQmlModules(applicationQmlModules(), engineModuleProbe(engine), installedModuleProbe(engine));
    if (!modules.canStart())
        return showMissingModules(modules.missingRequired);
    useQmlFallbacks(engine, modules, renderer == SceneRenderer::Software);
    AppLocalizeSettings::install(engine, PreferencesHelper::instance());
    m_startup->setEngine(&engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("startup"), QVariant::fromValue(m_startup.get())}});
    // Desktop notifications just before the root view; a failure is reported
    // and start-up goes on.
    LocalNotifications::setupAtStartup(m_preferences);
    installNotificationRoomOpener();
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml")));
    return std::nullopt;
}

} // namespace quelt
