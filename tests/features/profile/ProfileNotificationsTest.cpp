// The notification permission row: what it shows before and after the
// first read, what a tap does for each status, and the desktop's answer
// over D-Bus with and without a notification service on the bus.

#include "FakeNotificationServer.h"
#include "IPushNotificationsManager.h"
#include "NotificationPermission.h"
#include "ProfileNotificationsModel.h"
#include "QmlTestHelper.h"

#include <QCoroTimer>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::profile;
using Status = NotificationPermissionStatus;

namespace {

// Answers with the status a test sets, once it is told to; counts the asks.
class FakePermission final : public INotificationPermission {
public:
    QCoro::Task<std::optional<Status>> status() override
    {
        ++reads;
        const std::optional<Status> now = current; // a copy: the member may change meanwhile
        co_return now;
    }
    QCoro::Task<std::optional<Status>> request() override
    {
        ++requests;
        // The grant changes the stored status, so a later status() call agrees with the answer
        // given here.
        if (grantOnRequest)
            current = Status::Granted;
        const std::optional<Status> now = current;
        co_return now;
    }
    void openSettings() override { ++settingsOpened; }

    // Empty means that the status could not be read, which differs from a denial.
    std::optional<Status> current;
    bool grantOnRequest = false;
    int reads = 0;
    int requests = 0;
    int settingsOpened = 0;
};

// Counts how often the push mode is asked; the answer itself is fixed.
class PushMode final : public background::IPushNotificationsManager {
public:
    QCoro::Task<background::NotificationsSettings> currentNotificationsSettings() override
    {
        ++asked;
        co_return background::NotificationsSettings::FireBase;
    }
    int asked = 0;
};

} // namespace

TEST(ProfileNotifications, BeforeTheFirstReadTheRowIsDeniedAndTapsDoNothing)
{
    auto permission = std::make_shared<FakePermission>();
    permission->current = std::nullopt; // the read fails
    ProfileNotificationsModel model(permission, std::make_shared<PushMode>());
    EXPECT_FALSE(model.known());
    EXPECT_FALSE(model.granted());
    // Without a known status there is no choice between opening the settings and asking, so the
    // tap must do neither.
    model.tap();
    EXPECT_EQ(permission->settingsOpened, 0);
    EXPECT_EQ(permission->requests, 0);
}

TEST(ProfileNotifications, ATapOpensTheSettingsOrAsksByTheStatus)
{
    // Granted and the two denied states lead to the settings, and the status stays as it was. The
    // other three ask for the permission and end as granted, because the fake grants on request.
    const struct {
        Status status;
        bool opensSettings;
        Status after;
    } cases[] = {
        {Status::Denied, true, Status::Denied},
        {Status::PermanentlyDenied, true, Status::PermanentlyDenied},
        {Status::Granted, true, Status::Granted},
        {Status::Restricted, false, Status::Granted},
        {Status::Limited, false, Status::Granted},
        {Status::Provisional, false, Status::Granted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.status));
        auto permission = std::make_shared<FakePermission>();
        permission->current = c.status;
        // Set in each round, also for the states that must not ask: if a denied row asked by
        // mistake, it would end as Granted and miss its `after`.
        permission->grantOnRequest = true;
        auto mode = std::make_shared<PushMode>();
        ProfileNotificationsModel model(permission, mode);
        ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return model.known(); }));
        EXPECT_EQ(mode->asked, 1);
        EXPECT_EQ(model.granted(), c.status == Status::Granted);
        // The read made at the start has already counted, so the tap is measured from here.
        const int readsBefore = permission->reads;
        model.tap();
        ASSERT_TRUE(test::QmlTestHelper::waitFor([&] {
            // A tap that opened the settings is followed by a new read, and one that asked raises
            // `requests`. Either of them shows that the tap has taken effect.
            return permission->reads > readsBefore || permission->requests > 0;
        }));
        EXPECT_EQ(permission->settingsOpened, c.opensSettings ? 1 : 0);
        EXPECT_EQ(permission->requests, c.opensSettings ? 0 : 1);
        EXPECT_EQ(model.status(), c.after);
    }
}

TEST(ProfileNotifications, GrantedInTheSettingsShowsOnReturnToTheProgram)
{
    auto permission = std::make_shared<FakePermission>();
    permission->current = Status::Denied;
    ProfileNotificationsModel model(permission, std::make_shared<PushMode>());
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return model.known(); }));
    EXPECT_FALSE(model.granted());
    // Changing the fake announces nothing; the model still shows the old status until the program
    // becomes active again.
    permission->current = Status::Granted;
    // Attached after the first read, so it counts the change made on return and nothing before it.
    QSignalSpy changed(&model, &ProfileNotificationsModel::statusChanged);
    // As the window coming back to the front announces it.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return model.granted(); }));
    EXPECT_EQ(changed.count(), 1);
}

TEST(ProfileNotifications, TheDesktopGrantsExactlyWhileANotificationServiceIsOnTheBus)
{
    test::FakeNotificationServer server;
    if (!server.start())
        GTEST_SKIP() << "no session bus";
    FreedesktopNotificationPermission::Options withService;
    withService.connection = server.connection();
    withService.service = server.serviceName();
    FreedesktopNotificationPermission present(withService);

    FreedesktopNotificationPermission::Options without = withService;
    // Same connection, but a name under the fake's own that nobody owns, so the two permissions
    // differ only in whether their service is there.
    without.service = server.serviceName() + QStringLiteral(".Nobody");
    FreedesktopNotificationPermission absent(without);

    auto read = [](INotificationPermission &p) {
        // The outer optional tells whether an answer has come; the inner one is the answer, empty
        // when the status could not be read.
        std::optional<std::optional<Status>> answer;
        auto task = [](INotificationPermission &from, std::optional<std::optional<Status>> &into) -> QCoro::Task<> {
            into = co_await from.status();
        }(p, answer);
        // The coroutine writes into the local `answer`, so the lambda waits for it before
        // returning. If no answer comes in time the result is empty, which matches neither
        // expectation below.
        test::QmlTestHelper::waitFor([&] { return answer.has_value(); });
        return answer.value_or(std::nullopt);
    };
    EXPECT_EQ(read(present), Status::Granted);
    EXPECT_EQ(read(absent), Status::Denied);

    // Asking on the desktop only reads again.
    auto model = std::make_shared<ProfileNotificationsModel>(
        std::make_shared<FreedesktopNotificationPermission>(without), nullptr);
    // The model was given no push manager, and it still has to become known from the permission
    // alone.
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return model->known(); }));
    EXPECT_FALSE(model->granted());
}
