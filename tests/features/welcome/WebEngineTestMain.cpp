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
    quelt::prepareForWebViews();
    g_previous = qInstallMessageHandler(recordWarnings);

    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    quelt::importQmlPlugins();
    g_loadedAtStart = quelt::isWebEngineLoaded();
    return RUN_ALL_TESTS();
}
