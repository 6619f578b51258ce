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

class StillSource final : public IConnectivitySource {
public:
    QString current() const override { return QStringLiteral("online"); }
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

TEST(ConnectivityWrapperQml, WarnsWhileOfflineAndClosesTheWarningOnRecovery)
{
    QTemporaryDir dir;
    auto preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    AppSettingsRepository settings(preferences);
    AppThemeProvider theme(preferences.get());
    theme.setThemeMode(ThemeMode::Light);
    FakeClock clock;
    SwitchableResolver resolver;
    StillSource source;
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
    // Already offline when shown: the warning opens after the frame.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return wrapper->property("alertShowing").toBool(); }));
    clock.advance(1s);
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningTitle")) != nullptr; }));
    EXPECT_EQ(helper.find(QStringLiteral("warningTitle"))->property("text").toString(),
              QStringLiteral("Internet problems"));
    EXPECT_TRUE(helper.find(QStringLiteral("waiting")));
    helper.saveScreenshot(QStringLiteral("connectivity_offline"));

    resolver.reachable = true;
    clock.advance(3s); // the next poll step resolves
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return !wrapper->property("alertShowing").toBool(); }));
    EXPECT_FALSE(provider.isOffline());
    clock.advance(1s);
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("chats")) != nullptr; }));
    EXPECT_TRUE(test::QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningTitle")) == nullptr; }));
}
