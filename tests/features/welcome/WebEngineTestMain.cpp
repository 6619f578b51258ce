// The main() of the web-view tests: the process is prepared for web views the
// way the program does it, before the application object exists, which the
// shared test main cannot do. The engine itself is not linked: it loads with
// the first view, as in the program.
#include "WebEngineTestMain.h"
#include "WebViewSetup.h"

#include <QGuiApplication>
#include <QMutex>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quelt {
void importQmlPlugins();
}

namespace {
QMutex g_warningsMutex;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
bool g_loadedAtStart = false;
bool g_openGLAtStart = false;
quelt::SceneRenderer g_renderer = quelt::SceneRenderer::OpenGL;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        QMutexLocker lock(&g_warningsMutex);
        g_warnings << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

namespace quelt::test {

bool webEngineLoadedAtStart() { return g_loadedAtStart; }
SceneRenderer sceneRendererAtStart() { return g_renderer; }
bool openGLLoadedAtStart() { return g_openGLAtStart; }

bool openGLLoaded()
{
    // Mesa's drivers and their compiler (Qt links the small vendor-neutral
    // dispatch libraries, libGLX and libOpenGL, in any case).
    return isLibraryLoaded("libGLX_mesa") || isLibraryLoaded("libEGL_mesa") || isLibraryLoaded("_dri.so")
        || isLibraryLoaded("libLLVM");
}

QStringList webEngineTestWarnings()
{
    QMutexLocker lock(&g_warningsMutex);
    return g_warnings;
}

} // namespace quelt::test

int main(int argc, char **argv)
{
    // Tests run as root in containers, where Chromium's sandbox cannot start.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QueltTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quelt-webengine-tests"));
    g_renderer = quelt::prepareForWebViews();
    g_previous = qInstallMessageHandler(recordWarnings);

    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    quelt::importQmlPlugins();
    g_loadedAtStart = quelt::isWebEngineLoaded();
    g_openGLAtStart = quelt::test::openGLLoaded();
    return RUN_ALL_TESTS();
}
