#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quelt {
void importQmlPlugins();
namespace test {
QByteArray testEnvironment();
// A test binary whose views load the web engine prepares the process here,
// before the application object exists, as the program's main() does.
__attribute__((weak)) void prepareProcess() {}
}
} // namespace quelt

int main(int argc, char **argv)
{
    // Views are loaded offscreen with the software renderer so that tests run
    // without a display and render the same everywhere.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    for (const QByteArray &line : quelt::test::testEnvironment().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = line.left(eq);
        if (qEnvironmentVariableIsEmpty(name.constData()))
            qputenv(name.constData(), line.mid(eq + 1));
    }
    // Settings, caches and data files of the code under test go to the
    // test locations, never to the developer's own profile.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QueltTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quelt-tests"));

    ::testing::InitGoogleTest(&argc, argv);
    quelt::test::prepareProcess();
    QGuiApplication app(argc, argv);
    quelt::importQmlPlugins();
    return RUN_ALL_TESTS();
}
