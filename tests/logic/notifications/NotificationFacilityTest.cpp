// Toasts through the desktop notification service on the test session bus,
// the payload a toast carries, and what a click on one does.

#include "Await.h"
#include "FakeNotificationServer.h"
#include "FreedesktopNotifications.h"
#include "LocalNotifications.h"
#include "LocalNotificationsService.h"
#include "MarkdownText.h"
#include "NotificationPayload.h"
#include "QtGTestPrinters.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using quelt::test::await;
using quelt::test::FakeNotificationServer;

namespace {

class Facility : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_server.start())
            GTEST_SKIP() << "no D-Bus session bus (run the tests through scripts/with-test-env.sh)";
        FreedesktopNotifications::Options options;
        options.service = m_server.serviceName();
        m_facility = std::make_unique<FreedesktopNotifications>(options);
        m_facility->setClickHandler([this](const QString &payload) { m_clicked << payload; });
    }

    void show(quint32 slot, const QString &title, const QString &body, const QString &payload = {})
    {
        await(m_facility->show(ToastRequest{slot, title, body, payload}));
    }

    FakeNotificationServer m_server;
    std::unique_ptr<FreedesktopNotifications> m_facility;
    QStringList m_clicked;
};

TEST_F(Facility, OneSlotPerRoomReusesTheServiceId)
{
    show(1, "Team", "Bob: hello", "p1");
    show(2, "Other", "Carol: hi", "p2");
    show(1, "Team", "Bob: again", "p3");
    ASSERT_EQ(m_server.toasts.size(), 3);
    EXPECT_EQ(m_server.toasts[0].application, "Quelt");
    EXPECT_EQ(m_server.toasts[0].replacesId, 0u);
    EXPECT_EQ(m_server.toasts[1].replacesId, 0u);
    EXPECT_EQ(m_server.toasts[2].replacesId, m_server.toasts[0].id);
    EXPECT_EQ(m_server.toasts[2].id, m_server.toasts[0].id);
    EXPECT_EQ(m_server.toasts[0].actions, (QStringList{"default", ""}));
    EXPECT_EQ(m_facility->activeCount(), 2);

    // A click on the replaced toast hands back the newest payload.
    m_server.click(m_server.toasts[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clicked.size() >= 1; }, 5000));
    EXPECT_EQ(m_clicked, QStringList{"p3"});
}

TEST_F(Facility, ClosedToastsAreForgottenAndRemoveAllClosesTheRest)
{
    show(1, "A", "a");
    show(2, "B", "b");
    show(3, "C", "c");
    const uint first = m_server.toasts[0].id;
    m_server.dismiss(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_facility->activeCount() == 2; }, 5000));
    // The slot of a dismissed toast starts afresh.
    show(1, "A", "again");
    EXPECT_EQ(m_server.toasts.back().replacesId, 0u);
    EXPECT_EQ(m_facility->activeCount(), 3);

    m_facility->removeAll();
    EXPECT_EQ(m_facility->activeCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.closedByClient.size() >= 3; }, 5000));
    EXPECT_TRUE(m_server.onScreen.isEmpty());
    EXPECT_FALSE(m_server.closedByClient.contains(first));
}

TEST_F(Facility, OnlyTheDefaultActionOfOwnToastsCounts)
{
    show(1, "A", "a", "mine");
    const uint id = m_server.toasts[0].id;
    m_server.click(id + 1000); // another program's toast
    m_server.click(id, "reply");
    m_server.click(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clicked.size() >= 1; }, 5000));
    EXPECT_EQ(m_clicked, QStringList{"mine"});
}

TEST_F(Facility, RefusalFailsTheShowAndMarkupIsEscapedWhereTheServiceReadsIt)
{
    m_server.refuse = true;
    EXPECT_THROW(show(1, "A", "a"), std::runtime_error);
    EXPECT_EQ(m_facility->activeCount(), 0);

    m_server.refuse = false;
    m_server.capabilities << "body-markup";
    FreedesktopNotifications::Options options;
    options.service = m_server.serviceName();
    FreedesktopNotifications markup(options);
    await(markup.show(ToastRequest{1, "A", "<b>x</b> & y", {}}));
    EXPECT_EQ(m_server.toasts.back().body, "&lt;b&gt;x&lt;/b&gt; &amp; y");
    EXPECT_EQ(m_server.toasts.back().summary, "A");
}

TEST_F(Facility, NoServiceOnTheBusFailsTheShow)
{
    FreedesktopNotifications::Options options;
    options.service = m_server.serviceName() + ".missing";
    FreedesktopNotifications nobody(options);
    EXPECT_THROW(await(nobody.show(ToastRequest{1, "A", "a", {}})), std::runtime_error);
}

TEST(NotificationPayloadTest, JsonTextRoundTripAndStableSlots)
{
    const NotificationPayload payload{"!room:example.org", "$ev\"1"};
    EXPECT_EQ(payload.toJson(), R"({"room_id":"!room:example.org","event_id":"$ev\"1"})");
    EXPECT_EQ(NotificationPayload::roomIdOf(payload.toJson()), QString("!room:example.org"));
    EXPECT_EQ(NotificationPayload::roomIdOf(R"({"event_id":"$e"})"), std::nullopt);
    EXPECT_EQ(NotificationPayload::roomIdOf(R"({"room_id":null})"), std::nullopt);
    for (const char *bad : {"[\"!room:example.org\"]", "\"!room\"", "", "{", R"({"room_id":5})"})
        EXPECT_THROW(NotificationPayload::roomIdOf(QString::fromUtf8(bad)), std::invalid_argument) << bad;

    EXPECT_EQ(notificationId("!room:example.org"), 1838726111u);
    EXPECT_NE(notificationId("!room:example.org"), notificationId("!room:example.net"));
}

TEST(MarkdownTextTest, ShowsWhatAReaderSees)
{
    EXPECT_EQ(MarkdownText::toPlainText("**bold** and _it_ with [a link](https://example.org) `code`"),
              "bold and it with a link code");
    EXPECT_EQ(MarkdownText::toPlainText("# Title\n\n> quoted"), "Title\n\nquoted");
    EXPECT_EQ(MarkdownText::toPlainText("plain 2 * 3 = 6"), "plain 2 * 3 = 6");
    EXPECT_EQ(MarkdownText::toPlainText("Привет 😀"), "Привет 😀");
}

class Clicks : public Facility {
protected:
    void SetUp() override
    {
        Facility::SetUp();
        if (IsSkipped())
            return;
        LocalNotifications::reset();
        FreedesktopNotifications::Options options;
        options.service = m_server.serviceName();
        auto facility = std::make_unique<FreedesktopNotifications>(options);
        m_shared = facility.get();
        LocalNotifications::setupLocalNotifications(std::move(facility));
    }
    void TearDown() override { LocalNotifications::reset(); }

    FreedesktopNotifications *m_shared = nullptr;
};

TEST_F(Clicks, AClickWithoutSignedInScopeClearsTheToastsAndOpensNothing)
{
    EXPECT_EQ(LocalNotifications::facility(), m_shared);
    await(m_shared->show(ToastRequest{1, "A", "a", NotificationPayload{"!a:example.org", "$1"}.toJson()}));
    await(m_shared->show(ToastRequest{2, "B", "b", NotificationPayload{"!b:example.org", "$2"}.toJson()}));
    m_server.click(m_server.toasts[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.closedByClient.size() >= 2; }, 5000));
    EXPECT_EQ(m_shared->activeCount(), 0);
}

TEST_F(Clicks, PayloadsWithoutRoomOrNotAnObjectDoNothing)
{
    await(m_shared->show(ToastRequest{1, "A", "a", QStringLiteral("[1]")}));
    await(m_shared->show(ToastRequest{2, "B", "b", QStringLiteral(R"({"event_id":"$2"})")}));
    LocalNotifications::onNotificationClicked(QStringLiteral("[1]"));
    LocalNotifications::onNotificationClicked(QStringLiteral(R"({"event_id":"$2"})"));
    LocalNotifications::onNotificationClicked(QString());
    EXPECT_EQ(m_shared->activeCount(), 2);
    EXPECT_TRUE(m_server.closedByClient.isEmpty());
}

TEST_F(Clicks, SetUpOnceAndPollOnlyWhileTheWindowIsNotInFront)
{
    // A second set-up keeps the first facility.
    LocalNotifications::setupLocalNotifications(std::make_unique<FreedesktopNotifications>(
        FreedesktopNotifications::Options{}));
    EXPECT_EQ(LocalNotifications::facility(), m_shared);

    QTemporaryDir dir;
    auto preferences = std::make_shared<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat);
    LocalNotifications::setupAtStartup(preferences);
    auto *service = LocalNotificationsService::instance();
    ASSERT_NE(service, nullptr);
    await(LocalNotifications::setupNotifications(preferences));
    EXPECT_EQ(LocalNotificationsService::instance(), service);
    EXPECT_FALSE(service->isPollActive()) << "the window is in front at start-up";

    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(service->isPollActive());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(service->isPollActive());
}

} // namespace
