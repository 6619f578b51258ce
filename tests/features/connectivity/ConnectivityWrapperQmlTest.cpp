#include "ConnectivityProvider.h"

#include "AnimationClock.h"
#include "AppSettingsRepository.h"
#include "AppThemeProvider.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"
#include "ThemeController.h"

#include <QCoroSignal>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

class SwitchableResolver final : public IHostResolver {
public:
    QCoro::Task<QStringList> lookup(QString) override
    {
        if (!reachable)
            throw std::runtime_error("Failed host lookup");
        co_return QStringList{QStringLiteral("127.0.0.1")};
    }
    bool reachable = false;
};

class ReportedSource final : public IConnectivitySource {
public:
    QString current() const override { return kinds; }
    void report(const QString &next)
    {
        kinds = next;
        emit changed(next);
    }
    QString kinds = QStringLiteral("online");
};

const char *kScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Connectivity
Item {
    id: root
    property QtObject provider
    Navigator {
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? home.createObject(null) : null
    }
    Component {
        id: home
        Route {
            page: Component {
                ConnectivityWrapper {
                    objectName: "wrapper"
                    provider: root.provider
                    ConnectivityWaitingBuilder {
                        anchors.fill: parent
                        provider: root.provider
                        child: Component { Rectangle { objectName: "chats"; color: "#eeeeee" } }
                        waiting: Component { Text { objectName: "waiting"; text: "Waiting for network" } }
                    }
                }
            }
        }
    }
}
)";

} // namespace

// A server out of reach is told by the waiting view alone; only a network
// that is gone altogether opens the warning, and its return closes it.
TEST(ConnectivityWrapperQml, WarnsOnlyWhileThereIsNoNetworkAndClosesTheWarningOnItsReturn)
{
    QTemporaryDir dir;
    auto preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    AppSettingsRepository settings(preferences);
    AppThemeProvider theme(preferences.get());
    theme.setThemeMode(ThemeMode::Light);
    FakeClock clock;
    SwitchableResolver resolver;
    ReportedSource source;
    ConnectivityProvider provider(settings, [] { return QUrl(QStringLiteral("https://hs.test")); }, source,
                                  resolver, QString(), clock);
    ASSERT_TRUE(provider.isOffline());

    test::QmlTestHelper helper;
    ThemeController::useProvider(helper.engine(), &theme);
    AnimationClock::use(helper.engine(), &clock, 5ms);
    ASSERT_TRUE(helper.load(QString::fromUtf8(kScreen), {{QStringLiteral("provider"),
                                                           QVariant::fromValue<QObject *>(&provider)}}));
    QObject *wrapper = helper.findObject(QStringLiteral("wrapper"));
    ASSERT_TRUE(wrapper);
    // The server does not resolve, the network is there: waiting, no warning.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("waiting")) != nullptr; }));
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(wrapper->property("alertShowing").toBool());
    EXPECT_EQ(helper.find(QStringLiteral("warningTitle")), nullptr);

    source.report(QStringLiteral("none"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return wrapper->property("alertShowing").toBool(); }));
    clock.advance(1s);
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningTitle")) != nullptr; }));
    EXPECT_EQ(helper.find(QStringLiteral("warningTitle"))->property("text").toString(),
              QStringLiteral("Internet problems"));
    helper.saveScreenshot(QStringLiteral("connectivity_offline"));

    // Screens that show the server's state themselves silence it.
    wrapper->setProperty("quiet", true);
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return !wrapper->property("alertShowing").toBool(); }));
    wrapper->setProperty("quiet", false);
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return wrapper->property("alertShowing").toBool(); }));

    resolver.reachable = true;
    source.report(QStringLiteral("online"));
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return !wrapper->property("alertShowing").toBool(); }));
    clock.advance(4s); // the change is checked after its wait
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return !provider.isOffline(); }));
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("chats")) != nullptr; }));
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningTitle")) == nullptr; }));
}
