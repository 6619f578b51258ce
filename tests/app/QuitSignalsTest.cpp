// The system's requests to end (SIGTERM at log-out or shutdown, SIGINT from a
// terminal, SIGHUP when the terminal goes) close the program through its
// normal way out, never by the signal's default action.

#include "QuitSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

bool handledByDefault(int number)
{
    struct sigaction current = {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

TEST(QuitSignalsTest, EachSignalEndsTheEventLoopThroughTheNormalWayOut)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QuitSignals watcher;
        EXPECT_FALSE(handledByDefault(number));
        bool aboutToQuit = false;
        const auto connection = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                                 [&aboutToQuit] { aboutToQuit = true; });
        QTimer::singleShot(0, [number] { ::raise(number); });
        // A guard, should the signal go unheard: the test fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        const int code = QCoreApplication::exec();
        QObject::disconnect(connection);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(watcher.received(), number);
        EXPECT_TRUE(aboutToQuit) << "the store and log flush on aboutToQuit";
        // While closing, another signal takes its default action at once.
        EXPECT_TRUE(handledByDefault(number));
    }
}

TEST(QuitSignalsTest, GoingAwayGivesTheSignalsBackToTheSystem)
{
    {
        QuitSignals watcher;
        EXPECT_EQ(watcher.received(), 0);
        EXPECT_FALSE(handledByDefault(SIGTERM));
        EXPECT_FALSE(handledByDefault(SIGINT));
    }
    EXPECT_TRUE(handledByDefault(SIGTERM));
    EXPECT_TRUE(handledByDefault(SIGINT));
    EXPECT_TRUE(handledByDefault(SIGHUP));
    // And a new watcher can take them again.
    QuitSignals again;
    EXPECT_FALSE(handledByDefault(SIGHUP));
}

} // namespace
