// The process of one end-to-end scenario: the program's own start (the
// process settings, the application object and its names, as main() makes
// them) on a fresh profile, and the homeserver the scenario talks to.
//
// Each scenario runs in a process of its own (ctest starts one per case):
// the program keeps process-wide state (its accounts, its logging) as it
// does in real use.

#include "AppComposition.h"
#include "AppSession.h"
#include "E2eServer.h"
#include "PrivateSecrets.h"
#include "Scenario.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace quelt::test {
QByteArray testEnvironment();
}

namespace {

// Where the program keeps its settings, data, caches and the keyring's
// home for this process only: as on a machine it never ran on.
void useFreshProfile(const QString &root)
{
    const QByteArray base = QFile::encodeName(root);
    for (const auto &[name, sub] : {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "/.config"},
                                    std::pair{"XDG_DATA_HOME", "/.local/share"},
                                    std::pair{"XDG_CACHE_HOME", "/.cache"},
                                    std::pair{"XDG_STATE_HOME", "/.local/state"}}) {
        const QByteArray path = base + sub;
        QDir().mkpath(QFile::decodeName(path));
        qputenv(name, path);
    }
    QDir().mkpath(root + QStringLiteral("/.local/share/keyrings"));
}

// The ".ever" name proxy of this machine, a loopback stand-in that sends
// NAME.ever:PORT to 127.0.0.1:PORT (it ends with this process), named in the
// program's setting as a user would name theirs: the setting is read before
// the application object, when the web engine is given its proxy.
void useLoopbackNameProxy()
{
    const std::string command = std::string("exec /usr/bin/python3 ") + QUELT_BROWSER_TAB_PEER + "/ever_proxy.py";
    FILE *proxy = popen(command.c_str(), "r");
    if (!proxy)
        return;
    char line[32] = {};
    const int port = std::fgets(line, sizeof line, proxy) ? std::atoi(line) : 0;
    if (port <= 0)
        return;
    QSettings settings(QStringLiteral("Quelt"), QStringLiteral("Quelt"));
    settings.setValue(QStringLiteral("browser/name_proxy"), QStringLiteral("127.0.0.1:%1").arg(port));
    settings.sync();
}

} // namespace

int main(int argc, char **argv)
{
    for (const QByteArray &line : quelt::test::testEnvironment().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && qEnvironmentVariableIsEmpty(line.left(eq).constData()))
            qputenv(line.left(eq).constData(), line.mid(eq + 1));
    }
    // No display is needed: the window is drawn offscreen, as it would be
    // shown on one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    // A part of a scenario run as the user's program on the scenario's own
    // machine: the profile and secret service the scenario gave it.
    if (qEnvironmentVariableIsSet(quelt::test::kProgramPartVariable)) {
        useFreshProfile(qEnvironmentVariable("QUELT_E2E_PROFILE"));
        const quelt::SceneRenderer renderer = quelt::prepareApplicationProcess();
        QGuiApplication app(argc, argv);
        quelt::nameApplication();
        quelt::test::AppSession::setRenderer(renderer);
        return quelt::test::runProgramPart(qEnvironmentVariable(quelt::test::kProgramPartVariable));
    }
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/quelt-e2e-profile.XXXXXX"));
    if (!profile.isValid())
        return 2;
    // A failed scenario's profile (its log, its database) is kept for a look.
    profile.setAutoRemove(qEnvironmentVariableIsEmpty("QUELT_E2E_KEEP_PROFILE"));
    useFreshProfile(profile.path());

    ::testing::InitGoogleTest(&argc, argv);
    quelt::test::PrivateSecrets secrets;
    if (const QString failed = secrets.start(); !failed.isEmpty()) {
        std::fprintf(stderr, "e2e: no private secret service: %s\n", qPrintable(failed));
        return 2;
    }
    useLoopbackNameProxy();
    // As scripts/run.sh starts the program: the web engine's own sandbox
    // does not start for root.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const quelt::SceneRenderer renderer = quelt::prepareApplicationProcess();
    QGuiApplication app(argc, argv);
    quelt::nameApplication();
    quelt::test::AppSession::setRenderer(renderer);
    // Started by a scenario as the same user's program on another machine.
    if (qEnvironmentVariableIsSet(quelt::test::kEarlierDeviceVariable))
        return quelt::test::runEarlierDevice();
    if (qEnvironmentVariableIsSet(quelt::test::kDeviceRoleVariable))
        return quelt::test::runDeviceRole(qEnvironmentVariable(quelt::test::kDeviceRoleVariable));
    ::testing::AddGlobalTestEnvironment(new quelt::test::E2eServer);
    const int code = RUN_ALL_TESTS();
    if (code != 0 && profile.autoRemove()) {
        profile.setAutoRemove(false);
        std::fprintf(stderr, "e2e: the profile of this run is kept in %s\n", qPrintable(profile.path()));
    }
    return code;
}
