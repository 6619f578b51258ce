// The group call's views driven as a user would over the real group call
// manager with member devices of an in-memory room and scripted peers: the
// chat band, the start sheet, the call page with its grid, pin and strip.

#include "PopupsQmlFixture.h"

#include "CallDevicesHelper.h"
#include "CallHelper.h"
#include "DiContainer.h"
#include "GroupCallManager.h"
#include "ResolverScope.h"
#include "WebRTCManager.h"

#include "GroupCallTestSupport.h"

#include <QJsonArray>
#include <QQmlContext>
#include <QTest>

namespace quelt::test {
namespace {

using namespace quelt::call;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;

const QString kMe = QStringLiteral("@me:x");
// The fake clock starts here, and the membership times and expiries in these tests are offsets
// from it, so no result depends on the real time.
constexpr qint64 kNow = 1'700'000'000'000;

// Reports no microphones or cameras and drops the change handler, so the tests do not depend on
// the hardware of the machine they run on.
class NoDevices final : public ICallDeviceSource {
public:
    QList<MediaDeviceInfo> enumerateDevices() override { return {}; }
    void setDeviceChangeHandler(std::function<void(const QString &)>) override {}
};

// load() splices this text in before the last brace of the popup screen, so the two functions
// become methods of the root object that C++ invokes by name, and nav and remember resolve to what
// that screen declares. Each push raises screensOpened and closing a page does not lower it, which
// is how a test can tell that a page opened exactly once.
const char *kGroupPieces = R"QML(
    property int screensOpened: 0
    function pushGroupCall() {
        screensOpened += 1
        nav.push(groupRoute.createObject(null))
    }
    function askStart() { return remember(CallPopups.showGroupStart(nav.currentItem, "Team", "")) }
    Component { id: groupRoute; Route { page: Component { CallGroupScreen {} } } }
    Item {
        objectName: "chatPane"
        z: 1
        width: parent.width
        height: band.height
        CallGroupRoomHeader { id: band; objectName: "roomBand"; width: parent.width; roomId: "!group:x" }
    }
)QML";

// Builds the member state content for a single device in one call. The default expiry is 3600000
// ms, one hour, after the start of the fake clock, so an entry stays live unless a test passes a
// nearer expiry. A double holds millisecond times of this size exactly.
QJsonObject entryOf(const QString &callId, const QString &device, qint64 expires = kNow + 3600000)
{
    return QJsonObject{{QStringLiteral("memberships"),
                        QJsonArray{QJsonObject{{QStringLiteral("call_id"), callId},
                                               {QStringLiteral("device_id"), device},
                                               {QStringLiteral("expires_ts"), double(expires)}}}}};
}

// Puts the real manager between two scripted ends: GroupWorld and the signalling stand for the
// room, and the QML scene stands for the user. Tests change the world, deliver the change through
// mine, call settle(), and then read items by object name.
class GroupCallScreensQml : public PopupsQmlFixture {
protected:
    GroupCallScreensQml()
        : webRtc([](const QVariantMap &) -> std::unique_ptr<ICallPeer> { return std::make_unique<ScriptedPeer>(); },
                 clock),
          helperCalls(QDBusConnection(QStringLiteral("quelt-no-bus"))), devices(std::make_shared<NoDevices>())
    {
        // The clock is set before any entry or call is made, because expiries are measured against
        // kNow.
        clock.setNow(QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC));
        world.members = {kMe};
        auto signalling = std::make_unique<GroupSignalling>(kMe, QStringLiteral("ME"), world);
        // The raw pointer is taken before the move, since webRtc owns the signalling afterwards
        // and the tests still need to deliver state and to-device events through it.
        mine = signalling.get();
        webRtc.useSignalling(std::move(signalling));
    }

    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        GroupCallManager::Parts parts;
        parts.webRtc = &webRtc;
        parts.helper = &helperCalls;
        parts.devices = &devices;
        parts.clock = &clock;
        // The root object is looked up when the call opens, not here, because load() creates the
        // scene later in the test body. The callback returns true whatever the invocation did, so
        // a test has to check screens() to know that a page was pushed.
        parts.openCallScreen = [this] {
            QMetaObject::invokeMethod(helper->rootObject(), "pushGroupCall");
            return true;
        };
        manager = std::shared_ptr<GroupCallManager>(new GroupCallManager(std::move(parts)));
        container.registerSingleton<GroupCallManager>(manager);
        // The container goes into the root context before load() runs, so the views can resolve
        // the manager while they are being created.
        ResolverScope::provide(helper->engine().rootContext(), container);
    }
    void TearDown() override
    {
        // The scene is torn down before the manager reference is dropped, so no binding is left
        // reading a manager that is going away.
        helper.reset();
        manager.reset();
    }

    // Builds the test screen by editing the QML text: the call import goes in front of the popups
    // import, and the group pieces go before the last closing brace, inside the root object. The
    // position of that brace is searched for after the first insertion has shifted the text.
    QQuickItem *load(QSize size = QSize(1000, 700))
    {
        QString source = QString::fromUtf8(kPopupScreenQml);
        source.insert(source.indexOf(QLatin1String("import Quelt.Ui.Popups")), QStringLiteral("import Quelt.Features.Call\n"));
        source.insert(source.lastIndexOf(QLatin1Char('}')), QString::fromUtf8(kGroupPieces));
        QQuickItem *root = helper->load(source, {}, size);
        // With no animation time, what settle() leaves on screen is the end state, not a frame in
        // between.
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        return root;
    }
    // Another member's device enters the call (as its state would show) and
    // calls ours (its id sorts first), and the media flow.
    void memberJoins(const QString &user, const QString &device, const QString &callId)
    {
        // The member state has to arrive before the invite, so that the device is already known as
        // part of the call when it rings.
        world.members.append(user);
        world.states.insert(user, MemberState{user, user, clock.now().toMSecsSinceEpoch(), entryOf(callId, device)});
        // The entry above was stamped before this step, so two joins in a row get times one second
        // apart: Bob at t, Carol at t + 1000 ms.
        clock.advance(std::chrono::seconds(1));
        mine->deliverStateChange();
        CallInvite invite;
        // The call and party ids are derived from the device, B1 giving c-B1 and p-B1, so members
        // joining one after the other do not share a call.
        invite.callId = QStringLiteral("c-") + device;
        invite.partyId = QStringLiteral("p-") + device;
        invite.version = QStringLiteral("1");
        invite.offer = CallDescription{QStringLiteral("offer"), QStringLiteral("v=0\r\nm=video 9 RTP 97\r\n")};
        invite.lifetimeMs = 60000;
        QJsonObject content = toJson(invite);
        // The invite is turned into JSON first and conf_id is added by hand; it carries the group
        // call's id and so ties this one-to-one invite to the group call.
        content.insert(QStringLiteral("conf_id"), callId);
        mine->deliver(ToDeviceCall{user, device, type::kInvite, content});
        world.outbox.clear();
        // The cast holds because the factory given to webRtc makes nothing but ScriptedPeer. The
        // loop covers all sessions, so when Carol joins, Bob's peer is told to connect again.
        for (const auto &session : manager->session()->sessions())
            static_cast<ScriptedPeer *>(session->peer())->connectNow();
        settle();
    }
    // Leaving is an empty memberships list in a state that stays in place, and the user remains a
    // room member. The band test takes the other way and removes the state altogether.
    void memberLeaves(const QString &user)
    {
        world.states.insert(user, MemberState{user, user, clock.now().toMSecsSinceEpoch(),
                                              QJsonObject{{QStringLiteral("memberships"), QJsonArray{}}}});
        mine->deliverStateChange();
        settle();
    }
    // A missing item yields a marker with its name, so a failed comparison says which item was
    // absent instead of showing an empty string.
    QString text(const QString &name)
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // False means either hidden or not created, so a negative check passes for both.
    bool shown(const QString &name)
    {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    // The optional parent limits the search to one subtree, which is needed where several items
    // share a name, such as the pin in each tile. A failed ASSERT leaves only this helper, and the
    // test itself carries on.
    void tap(const QString &name, QQuickItem *inside = nullptr)
    {
        QQuickItem *target = inside ? findIn(inside, name) : item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        helper->click(target);
        settle();
    }
    // Call buttons share the name callButtonTap for their click area, so the button is found first
    // and the area is looked up inside it.
    void press(const QString &button)
    {
        QQuickItem *b = item(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        tap(QStringLiteral("callButtonTap"), b);
    }
    int screens() { return helper->rootObject()->property("screensOpened").toInt(); }
    // Walks the visual children depth first. It goes on below a match, so a visible item nested in
    // another of the same name is counted too.
    static void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &into)
    {
        for (auto *child : from->childItems()) {
            if (child->objectName() == name && child->isVisible())
                into.append(child);
            collect(child, name, into);
        }
    }
    QList<QQuickItem *> all(const QString &name)
    {
        QList<QQuickItem *> found;
        collect(helper->window()->contentItem(), name, found);
        return found;
    }
    int count(const QString &name) { return int(all(name).size()); }

    WebRTCManager webRtc;
    CallHelper helperCalls;
    CallDevicesHelper devices;
    // Uses the same clock as webRtc, so one advance moves the room's time and the manager's time
    // together.
    GroupWorld world{clock};
    GroupSignalling *mine = nullptr;
    std::shared_ptr<GroupCallManager> manager;
    DiContainer container;
};

TEST_F(GroupCallScreensQml, TheBandShowsTheMembersAndJoinWorksOnlyWithThePower)
{
    const QString callId = world.roomId + QStringLiteral("_c");
    // Seven members with join times 1 ms apart, m0 first. The band has room for five, which leaves
    // 7 - 5 = 2 for the overflow badge.
    for (int i = 0; i < 7; ++i) {
        const QString user = QStringLiteral("@m%1:x").arg(i);
        world.members.append(user);
        world.states.insert(user, MemberState{user, user, kNow - 1000 + i, entryOf(callId, QStringLiteral("D"))});
    }
    // Set before the scene loads, so Join is already dimmed when the band first appears.
    world.mayNotSend = {kMe};
    ASSERT_NE(load(), nullptr);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("roomBand")));
    EXPECT_EQ(item(QStringLiteral("roomBand"))->height(), 40);
    EXPECT_EQ(item(QStringLiteral("callGroupHeaderParticipants"))->width(), 116) << "five avatars and +2";
    EXPECT_TRUE(shown(QStringLiteral("callGroupHeaderOverflow")));
    EXPECT_EQ(text(QStringLiteral("callGroupRoomHeaderButtonLabel")), QStringLiteral("Join"));
    EXPECT_EQ(count(QStringLiteral("callGroupHeaderAvatar")), 5);
    // Only the count is compared; what follows the separator is left open.
    EXPECT_TRUE(text(QStringLiteral("callGroupRoomHeaderStatus")).startsWith(QStringLiteral("7 users · ")));
    // Without the power to send the member state: a dimmed Join that does nothing.
    auto *pill = item(QStringLiteral("callGroupRoomHeaderButton"));
    EXPECT_LT(pill->property("color").value<QColor>().alphaF(), 0.5);
    tap(QStringLiteral("callGroupRoomHeaderButton"));
    EXPECT_FALSE(manager->groupCallExists());
    // The status text before joining opens nothing.
    tap(QStringLiteral("callGroupRoomHeaderStatus"));
    EXPECT_EQ(screens(), 0);

    // Two leave: five avatars, no badge.
    world.states.remove(QStringLiteral("@m5:x"));
    // Five remain, exactly as many as the band shows, so the badge has to go and the width falls
    // from 116 to 98.
    world.states.remove(QStringLiteral("@m6:x"));
    mine->deliverStateChange();
    settle();
    EXPECT_EQ(item(QStringLiteral("callGroupHeaderParticipants"))->width(), 98);
    EXPECT_FALSE(shown(QStringLiteral("callGroupHeaderOverflow")));
    helper->saveScreenshot(QStringLiteral("group_call_band"));

    // With the power: Join enters the call and opens its page once.
    world.mayNotSend.clear();
    // Clearing the list is a plain change to test data that notifies nobody, so changed() is
    // raised by hand to make the bindings read the permission again.
    manager->changed();
    settle();
    EXPECT_DOUBLE_EQ(item(QStringLiteral("callGroupRoomHeaderButton"))->property("color").value<QColor>().alphaF(), 1.0);
    tap(QStringLiteral("callGroupRoomHeaderButton"));
    EXPECT_TRUE(manager->joined());
    EXPECT_EQ(screens(), 1);
    EXPECT_EQ(text(QStringLiteral("callGroupRoomHeaderButtonLabel")), QStringLiteral("Leave"));
}

TEST_F(GroupCallScreensQml, TheBandLosesMembersAsTheirEntriesRunOut)
{
    const QString callId = world.roomId + QStringLiteral("_c");
    // Two clients that crashed in the call: only their expiries end it.
    for (int i = 0; i < 2; ++i) {
        const QString user = QStringLiteral("@m%1:x").arg(i);
        world.members.append(user);
        // The expiries are kNow + 60000 for m0 and kNow + 120000 for m1. No state is delivered
        // after loading, so the clock alone has to remove them.
        world.states.insert(user, MemberState{user, user, kNow - 1000, entryOf(callId, QStringLiteral("D"), kNow + 60000 * (i + 1))});
    }
    ASSERT_NE(load(), nullptr);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("roomBand")));
    EXPECT_EQ(count(QStringLiteral("callGroupHeaderAvatar")), 2);
    clock.advance(std::chrono::seconds(60));
    settle();
    EXPECT_EQ(count(QStringLiteral("callGroupHeaderAvatar")), 1);
    EXPECT_TRUE(text(QStringLiteral("callGroupRoomHeaderStatus")).startsWith(QStringLiteral("1 users · ")))
        << text(QStringLiteral("callGroupRoomHeaderStatus")).toStdString();
    clock.advance(std::chrono::seconds(60));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("roomBand"))) << "the call is over once the last entry ran out";
}

TEST_F(GroupCallScreensQml, ThreeInTheGridPinnedWithTheStripAndEndingClosesOnce)
{
    ASSERT_NE(load(), nullptr);
    // The start sheet: "Video call" confirms.
    auto *asked = item(QStringLiteral("home"));
    ASSERT_NE(asked, nullptr);
    QMetaObject::invokeMethod(helper->rootObject(), "askStart");
    settle();
    ASSERT_TRUE(shown(QStringLiteral("callGroupStartBottomSheet")));
    EXPECT_EQ(text(QStringLiteral("callGroupStartTitle")),
              QStringLiteral("Are you sure you want to start a group call in Team?"));
    tap(QStringLiteral("callGroupStartVideo"));
    // An empty result list gives an invalid value here, which reads as false, so a sheet that
    // never answered fails this check as well.
    EXPECT_EQ(helper->rootObject()->property("results").toList().value(0).toBool(), true);

    // The sheet only reports the choice, so the test starts the call itself. The single tile that
    // follows is our own.
    await(manager->startGroupCall(world.roomId));
    settle();
    ASSERT_EQ(screens(), 1);
    ASSERT_TRUE(shown(QStringLiteral("callScreenGroup")));
    EXPECT_EQ(count(QStringLiteral("callGroupTile")), 1);
    const QString callId = manager->callId();
    memberJoins(QStringLiteral("@bob:x"), QStringLiteral("B1"), callId);
    memberJoins(QStringLiteral("@carol:x"), QStringLiteral("C1"), callId);
    EXPECT_EQ(count(QStringLiteral("callGroupTile")), 3);
    EXPECT_TRUE(text(QStringLiteral("callGroupStatus")).startsWith(QStringLiteral("3 users · ")));
    helper->saveScreenshot(QStringLiteral("group_call_grid_three"));

    // Pin Bob: the grid action and the strip with the two others.
    QQuickItem *bobTile = nullptr;
    // Tiles share one object name and are told apart by participantId, the user and the device
    // joined by a bar.
    for (auto *tile : all(QStringLiteral("callGroupTile")))
        if (tile->property("participantId").toString() == QStringLiteral("@bob:x|B1"))
            bobTile = tile;
    ASSERT_NE(bobTile, nullptr);
    tap(QStringLiteral("callGroupTilePin"), bobTile);
    EXPECT_EQ(manager->pinnedId(), QStringLiteral("@bob:x|B1"));
    EXPECT_TRUE(shown(QStringLiteral("callGroupPinned")));
    EXPECT_TRUE(shown(QStringLiteral("callGroupGridAction")));
    // Three participants less the pinned one.
    EXPECT_EQ(count(QStringLiteral("callGroupStripTile")), 2);
    helper->saveScreenshot(QStringLiteral("group_call_pinned_strip"));

    // The pinned participant leaves: the grid returns.
    memberLeaves(QStringLiteral("@bob:x"));
    EXPECT_TRUE(manager->pinnedId().isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("callGroupGridAction")));
    EXPECT_EQ(count(QStringLiteral("callGroupTile")), 2);

    // End call: the page closes once.
    press(QStringLiteral("callEndButton"));
    settle();
    EXPECT_FALSE(manager->groupCallExists());
    EXPECT_FALSE(shown(QStringLiteral("callScreenGroup")));
    // The counter records pushes, so staying at 1 shows that ending the call did not open the page
    // again.
    EXPECT_EQ(screens(), 1);
}

TEST_F(GroupCallScreensQml, BeforeLocalMediaTheButtonsReadUnmuteAndStartVideo)
{
    ASSERT_NE(load(), nullptr);
    // The timer is not started yet, so our member state send stays pending and the call remains
    // half entered. join() is therefore not awaited, as it could not finish here.
    mine->holdStateSends = std::make_unique<QTimer>();
    mine->holdStateSends->setSingleShot(true);
    manager->join(world.roomId + QStringLiteral("_c"), world.roomId);
    settle();
    ASSERT_EQ(screens(), 1) << "the page opens while the call is entered";
    EXPECT_EQ(item(QStringLiteral("callMicButton"))->property("label").toString(), QStringLiteral("Unmute"));
    EXPECT_EQ(item(QStringLiteral("callCameraButton"))->property("label").toString(), QStringLiteral("Start video"));
    // Starting the timer at 0 ms releases the held send on the next turn of the event loop, and
    // the wait below gives that turn time to run.
    mine->holdStateSends->start(0);
    QTest::qWait(20);
    settle();
    EXPECT_TRUE(manager->hasLocalStream());
    EXPECT_EQ(item(QStringLiteral("callMicButton"))->property("label").toString(), QStringLiteral("Mute"));
    EXPECT_EQ(item(QStringLiteral("callCameraButton"))->property("label").toString(), QStringLiteral("Stop video"));
    press(QStringLiteral("callMicButton"));
    EXPECT_TRUE(manager->microphoneMuted());
    // The label is the same as before there was media, but now it comes from muting a stream that
    // exists.
    EXPECT_EQ(item(QStringLiteral("callMicButton"))->property("label").toString(), QStringLiteral("Unmute"));
}

TEST_F(GroupCallScreensQml, ARefusedEntryEndsTheCallWithoutAPage)
{
    ASSERT_NE(load(), nullptr);
    // The send is refused instead of held. A held send does open the page, as the test above
    // shows, while a refused one must leave neither a call nor a page.
    mine->failStateSends = true;
    manager->join(world.roomId + QStringLiteral("_c"), world.roomId);
    settle();
    EXPECT_FALSE(manager->groupCallExists());
    EXPECT_EQ(screens(), 0) << "no page waits for a call that could not be entered";
    EXPECT_FALSE(shown(QStringLiteral("callScreenGroup")));
}

} // namespace
} // namespace quelt::test
