#include <SystemAppLifecycleService.h>

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quelt::kestrom {
namespace {

bool waitFor(const std::function<bool()> &done)
{
    for (int i = 0; i < 200 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The window system's state reaches the wallet layer: nothing before the
// first change, then the change (a window coming to the front is
// "resumed"); a listener that joins later reads the latest state at once.
TEST(SystemAppLifecycleServiceTest, PublishesTheApplicationsStateChanges)
{
    SystemAppLifecycleService lifecycle;
    EXPECT_FALSE(lifecycle.stateStream().value().has_value());
    std::vector<AppLifecycleState> heard;
    QObject context;
    lifecycle.stateStream().subscribe(&context, [&](const std::optional<AppLifecycleState> &state) {
        if (state)
            heard.push_back(*state);
    });

    QWindow window;
    window.resize(200, 200);
    window.show();
    window.requestActivate();
    if (!waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }))
        GTEST_SKIP() << "this platform does not activate windows";
    ASSERT_TRUE(waitFor([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.back(), AppLifecycleState::resumed);

    // A listener that joins now reads the latest state at once.
    EXPECT_EQ(lifecycle.stateStream().value(), AppLifecycleState::resumed);
}

} // namespace
} // namespace quelt::kestrom
