// The main() of the browser tab's web-view tests: a loopback stand-in for
// the ".ever" name proxy is started first, then the process is prepared for
// web views as the program does it, with the proxy's address as the
// setting would give it.
#include "BrowserTabTestMain.h"
#include "WebViewSetup.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quelt {
void importQmlPlugins();
}

namespace {
int g_proxyPort = 0;
}

namespace quelt::test {
int nameProxyPort() { return g_proxyPort; }
} // namespace quelt::test

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    ::testing::InitGoogleTest(&argc, argv);
    // The proxy ends by itself once this process has gone.
    const std::string command = std::string("exec /usr/bin/python3 ") + QUELT_BROWSER_TAB_PEER + "/ever_proxy.py";
    if (FILE *proxy = popen(command.c_str(), "r")) {
        char line[32] = {};
        if (std::fgets(line, sizeof line, proxy))
            g_proxyPort = std::atoi(line);
    }
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QueltTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quelt-browser-tab-tests"));
    quelt::prepareForWebViews(QStringLiteral("127.0.0.1:%1").arg(g_proxyPort));

    QGuiApplication app(argc, argv);
    quelt::importQmlPlugins();
    return RUN_ALL_TESTS();
}
