#include "AppLocalizeSettings.h"
#include "AppStartup.h"
#include "AuthScreens.h"
#include "Clock.h"
#include "CrashReportClient.h"
#include "CrashReportStartup.h"
#include "DesktopWebAuthFlow.h"
#include "DiContainer.h"
#include "FreedMemory.h"
#include "LocalNotifications.h"
#include "LoggingStartup.h"
#include "Matrix.h"
#include "NotificationRoomOpener.h"
#include "PreferencesHelper.h"
#include "QmlModuleCheck.h"
#include "QuitSignals.h"
#include "StartupTrace.h"
#include "WebViewSetup.h"
#include "WalletLayerStart.h"
#include "HttpTransport.h"
#include "KeychainSecureStorage.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QCoroTask>
#include <QQuickStyle>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace quelt {
void importQmlPlugins();
}

int main(int argc, char *argv[])
{
    quelt::returnFreedMemoryPromptly();
    const quelt::SceneRenderer renderer = quelt::prepareForWebViews();
    // Small pictures (icons, avatars) share atlas textures, 2048 px square by
    // default: 16 MiB each, held in process memory under software OpenGL.
    // Quarter-size atlases still take every icon of a screen; more are made
    // when one fills up. A value the user set is kept.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quelt"));
    QCoreApplication::setApplicationName(QStringLiteral("Quelt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELT_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quelt"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    quelt::importQmlPlugins();

    // Logging, the crash-report client with the user's opt-out (nothing is
    // sent before that choice is read) and the log storage come first, so
    // that every later failure is recorded.
    auto preferences = std::make_shared<QSettings>();

    // Started by the browser at the end of single sign-on: hand the address
    // to the instance that waits for it, and end.
    const QString ssoScheme = quelt::AuthScreens::callbackScheme(
        preferences->value(quelt::AuthScreens::callbackSchemeKey).toString());
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!quelt::DesktopWebAuthFlow::isCallbackArgument(arguments[i], ssoScheme))
            continue;
        const bool taken = QCoro::waitFor(quelt::DesktopWebAuthFlow::handOver(
            quelt::DesktopWebAuthFlow::defaultServerName(), QUrl(arguments[i], QUrl::StrictMode),
            quelt::Clock::system()));
        return taken ? 0 : 1;
    }
    quelt::LoggingStartup::run(preferences, QCoreApplication::applicationVersion());
    auto &reports = quelt::ReportsManager::instance();
    if (auto *client = dynamic_cast<quelt::CrashReportClient *>(reports.client()))
        quelt::CrashReportStartup::initSentry(*client, reports);

    // The process-wide locator; the initialization steps fill it.
    quelt::DiContainer container;
    quelt::InitializationRepository::Options options;
    options.preferences = preferences;
    // The wallet layer shares the credential store and the network stack of
    // the core services.
    options.secureStorage = std::make_shared<quelt::KeychainSecureStorage>();
    options.transport = std::make_shared<quelt::matrix::QtHttpTransport>();
    auto walletOptions = quelt::walletOptionsFromPreferences(*preferences);
    walletOptions.secureStorage = options.secureStorage;
    options.web3Start = quelt::walletLayerStart(std::move(walletOptions), quelt::Matrix::instance(), options.transport);
    quelt::AppStartup startup(container, quelt::Matrix::instance(), std::move(options));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The system's QML modules: without a required one the user sees why the
    // program cannot start; without an optional one only its feature is off.
    const quelt::QmlModuleReport modules =
        quelt::checkQmlModules(quelt::applicationQmlModules(), quelt::engineModuleProbe(engine),
                               quelt::installedModuleProbe(engine));
    if (!modules.canStart())
        return quelt::showMissingModules(modules.missingRequired);
    quelt::useQmlFallbacks(engine, modules, renderer == quelt::SceneRenderer::Software);
    quelt::AppLocalizeSettings::install(engine, quelt::PreferencesHelper::instance());
    startup.setEngine(&engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("startup"), QVariant::fromValue(&startup)}});
    // Desktop notifications just before the root view; a failure is reported
    // and start-up goes on.
    quelt::LocalNotifications::setupAtStartup(preferences);
    quelt::installNotificationRoomOpener();
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quelt/App/Main.qml")));
    // Compiling the views and reading the account leave memory free behind
    // them: once the start has settled, hand it back.
    QTimer::singleShot(std::chrono::seconds(5), &app, [] { quelt::releaseFreedMemory(); });
    // Start-up milestones for the app benchmark, only when asked for.
    std::unique_ptr<quelt::StartupTrace> trace;
    if (quelt::StartupTrace::requested())
        trace = std::make_unique<quelt::StartupTrace>(
            qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)), startup, quelt::Matrix::instance());
    // Asked to end by the system (log-out, shutdown, a terminal's Ctrl+C):
    // close as when the window is closed.
    quelt::QuitSignals quitSignals;
    const int code = app.exec();
    // Views go before the services they read.
    engine.clearComponentCache();
    return code;
}
