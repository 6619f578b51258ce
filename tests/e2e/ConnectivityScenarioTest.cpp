// Connection trouble as the user meets it: a product server out of reach
// raises no alarm, a network that is gone does, and a homeserver that goes
// away and comes back shows only "Waiting to connect..." in the bars while
// the composer stays in the user's hands.

#include "ConnectivityProvider.h"
#include "RecordingProxy.h"
#include "Scenario.h"

#include "AppStartup.h"

#include <QElapsedTimer>

#include <iostream>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// The system's network reports, as the scenario says.
class ReportedNetwork final : public IConnectivitySource {
public:
    QString current() const override { return kinds; }
    void report(const QString &next)
    {
        kinds = next;
        emit changed(next);
    }
    QString kinds = QStringLiteral("online ethernet");
};

const QString kWaiting = QStringLiteral("Waiting to connect...");

class Connectivity : public Scenario {
protected:
    // Nobody can resolve the product's own server here (a name reserved
    // never to exist).
    static void SetUpTestSuite() { AppSession::setProductHost(QStringLiteral("quelt.invalid")); }
    static void TearDownTestSuite() { AppSession::setProductHost(QStringLiteral("127.0.0.1")); }

    bool alertShown() const { return !app.shownItems(QStringLiteral("warningTitle")).isEmpty(); }
    // What the composer's editor holds.
    QString composerText() const
    {
        std::function<QString(QQuickItem *)> editorText = [&](QQuickItem *item) -> QString {
            if (!item)
                return {};
            if (item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
                return item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                if (const QString text = editorText(child); !text.isEmpty())
                    return text;
            return {};
        };
        return editorText(app.find(QStringLiteral("messageInputTextField")));
    }
    bool waitingShown() const { return app.shownText(kWaiting) != nullptr; }
};

TEST_F(Connectivity, AProductServerOutOfReachRaisesNoAlarmWhileNoNetworkDoes)
{
    auto network = std::make_shared<ReportedNetwork>();
    app.startup().setConnectivityDevices(network, nullptr);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitShown(QStringLiteral("welcomeSearch"), 60s));
    ConnectivityProvider *provider = app.startup().connectivity();
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(app.waitUntil([&] { return provider->isKnown(); }, "the first check of the product's server"));
    ASSERT_TRUE(provider->isOffline()) << "the scenario needs the product's server out of reach";
    // The warning would open one frame after the check.
    app.window()->grabWindow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(alertShown()) << app.shownTexts().join(" | ").toStdString();
    app.screenshot(QStringLiteral("e2e-first-start-product-server-out-of-reach"));

    network->report(QStringLiteral("none"));
    ASSERT_TRUE(app.waitUntil([&] { return alertShown(); }, "the warning of a network that is gone"));
    EXPECT_TRUE(app.shownText(QStringLiteral("Internet problems")));
    app.screenshot(QStringLiteral("e2e-no-network-warning"));
    network->report(QStringLiteral("online ethernet"));
    ASSERT_TRUE(app.waitUntil([&] { return !alertShown(); }, "the warning to close with the network back"));

    // Nothing covers the first screen: the sign-in goes through it.
    ASSERT_TRUE(app.signIn(server(), me.userId, me.password));
    app.window()->grabWindow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(alertShown());
}

TEST_F(Connectivity, AHomeserverThatGoesAwayShowsOnlyWaitingAndTheComposerStaysUsable)
{
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(proxy.address(), me.userId, me.password));
    ASSERT_TRUE(app.waitChatListSettled());
    QString saved;
    ASSERT_TRUE(app.waitUntil(
        [&] {
            for (const auto &[id, name] : app.chatRows())
                if (name == QLatin1String("Saved Messages"))
                    saved = id;
            return !saved.isEmpty();
        },
        "the saved messages in the chat list"));
    ASSERT_TRUE(app.openChat(saved));
    ASSERT_TRUE(app.waitShown(QStringLiteral("messageInputTextField")));

    ASSERT_TRUE(proxy.setDown(true));
    ASSERT_TRUE(app.waitUntil([&] { return waitingShown(); }, "\"Waiting to connect...\" with the server away", 60s));
    app.window()->grabWindow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(alertShown()) << "a warning covers the screen beside the waiting state";
    // The first click goes to the composer, not to a warning above it.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("messageInputTextField"))));
    app.type(QStringLiteral("typed while away"));
    EXPECT_TRUE(app.waitUntil([&] { return composerText().contains(QLatin1String("typed while away")); },
                              "the typed text in the composer", 10s))
        << composerText().toStdString();
    app.screenshot(QStringLiteral("e2e-homeserver-away-waiting"));

    ASSERT_TRUE(proxy.setDown(false));
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(app.waitUntil([&] { return !waitingShown(); }, "the waiting state to go with the server back", 3s))
        << "still waiting " << back.elapsed() << " ms after the server came back";
    std::cout << "[ MEASURE  ] waiting state gone " << back.elapsed() << " ms after the server came back\n";
    EXPECT_FALSE(alertShown());
    app.screenshot(QStringLiteral("e2e-homeserver-back"));
}

} // namespace
