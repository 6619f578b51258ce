// The one-to-one call screens, the live-call strip and the start-call popup,
// driven as a user would over the real call manager with scripted
// signalling and peers, on a fake clock.

#include "PopupsQmlFixture.h"

#include "CallDevicesHelper.h"
#include "CallHelper.h"
#include "DiContainer.h"
#include "ResolverScope.h"
#include "UserCallManager.h"
#include "WebRTCManager.h"

#include "VoipTestSupport.h"

#include <QQmlContext>

namespace quelt::test {
namespace {

using namespace quelt::call;
using namespace quelt::matrix::voip;
using namespace quelt::matrix::voip::test;

// The own account, the partner and the one room they share. Log entries are sorted by comparing
// their sender with `kMe`.
const QString kMe = QStringLiteral("@me:x");
const QString kPeer = QStringLiteral("@peer:x");
const QString kRoom = QStringLiteral("!mp:x");

// A microphone and a camera, unless a test takes them away.
class TableDevices final : public ICallDeviceSource {
public:
    QList<MediaDeviceInfo> enumerateDevices() override { return list; }
    // Drops the callback, so no change is ever announced: a test edits `list` before the step that
    // reads it.
    void setDeviceChangeHandler(std::function<void(const QString &)>) override {}
    QList<MediaDeviceInfo> list{{QStringLiteral("mic"), QStringLiteral("audioinput"), QStringLiteral("Microphone")},
                                {QStringLiteral("cam"), QStringLiteral("videoinput"), QStringLiteral("Camera")}};
};

// Takes the place of both the ringtone and the calling tone, so the tests make no sound.
class SilentTone final : public ITonePlayer {
public:
    void play() override {}
    void stop() override {}
    void release() override {}
};

// Goes inside the page's root object. `UserCalls` asks for a screen when a call needs one, and
// `pushCall` counts these requests, so a test can tell one opening from two. `startPopup` takes
// either the page over the whole window or `popupBody` inside the 420 x 600 card as its context;
// that card stays hidden until `showInnerHost` runs.
const char *kCallPieces = R"QML(
    property int screensOpened: 0
    property var callScreen: null
    function pushCall() {
        screensOpened += 1
        callScreen = nav.push(callRoute.createObject(null))
        return callScreen
    }
    function startPopup(rootNavigator) {
        return remember(CallPopups.showStart(rootNavigator ? nav.currentItem : popupBody, "Bob", "", rootNavigator))
    }
    UserCalls { id: calls; opensScreens: true; onScreenRequested: root.pushCall() }
    Component { id: callRoute; Route { page: Component { CallUserScreen {} } } }
    Item {
        objectName: "chatPane"
        z: 1
        width: parent.width
        height: strip.height
        CallHeader { id: strip; objectName: "callStrip"; width: parent.width }
    }
    Item {
        id: popupHost
        // Stands for a desktop popup's card: its contentItem holds the page.
        readonly property bool isDesktopPopupLayout: true
        readonly property Item contentItem: card
        anchors.fill: parent
        visible: false
        Item { id: card; anchors.centerIn: parent; width: 420; height: 600; Item { id: popupBody; anchors.fill: parent } }
    }
    function showInnerHost() { popupHost.visible = true }
)QML";

// Two accounts write to the same room logs, and nothing travels between them by itself. `sync()`
// brings the peer's messages to our manager and `peerSync()` brings ours to the peer, so a test
// decides when each side learns something. Media is scripted as well: a call counts as connected
// once `connectMedia()` says so. Timers run on the fake clock, which `settle()` moves by 400 ms.
class CallScreensQml : public PopupsQmlFixture {
protected:
    CallScreensQml()
        : webRtc([](const QVariantMap &) -> std::unique_ptr<ICallPeer> { return std::make_unique<ScriptedPeer>(); },
                 clock),
          helperCalls(QDBusConnection(QStringLiteral("quelt-no-bus"))),
          table(std::make_shared<TableDevices>()), devices(table)
    {
        rooms.insert(kRoom, Room{kRoom, {kMe, kPeer}, false, {}});
        auto signalling = std::make_unique<RoomSignalling>(kMe, rooms);
        // The raw pointer is taken before the move, since the unique pointer is null afterwards.
        // The manager owns the object, and `sync()` delivers through this pointer.
        mine = signalling.get();
        webRtc.useSignalling(std::move(signalling));
    }

    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        // The first four parts are borrowed pointers to members of this fixture and must outlive
        // the manager; the two tones are handed over.
        UserCallManager::Parts parts;
        parts.webRtc = &webRtc;
        parts.helper = &helperCalls;
        parts.devices = &devices;
        parts.clock = &clock;
        parts.ringtone = std::make_unique<SilentTone>();
        parts.calling = std::make_unique<SilentTone>();
        manager = std::shared_ptr<UserCallManager>(new UserCallManager(std::move(parts)));
        container.registerSingleton<UserCallManager>(manager);
        // The container must be in the engine's root context before `load()`, because the QML
        // created there looks up the call manager in it.
        ResolverScope::provide(helper->engine().rootContext(), container);
    }
    void TearDown() override
    {
        // The scene goes first, so no QML object is left reacting to a manager that is being torn
        // down.
        helper.reset();
        manager.reset();
    }

    // Returns null when the page does not load, which the tests assert. The navigator is then not
    // looked up here.
    QQuickItem *load(QSize size = QSize(1280, 720))
    {
        QString source = QString::fromUtf8(kPopupScreenQml);
        source.insert(source.indexOf(QLatin1String("import Quelt.Ui.Popups")), QStringLiteral("import Quelt.Features.Call\n"));
        source.insert(source.lastIndexOf(QLatin1Char('}')), QString::fromUtf8(kCallPieces));
        QQuickItem *root = helper->load(source, {}, size);
        if (root)
            navigator = helper->findAs<nav::Navigator>(QStringLiteral("appNavigator"));
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        return root;
    }

    // Delivers what the peer sent that we have not seen, as one sync.
    void sync()
    {
        CallBatch batch;
        for (auto &room : rooms) {
            // A reference into the map, so the position survives between calls; a room not met
            // before starts at 0. Skipped messages of our own move it on as well, and nothing is
            // delivered twice.
            int &seen = m_seen[room.id];
            for (; seen < room.log.size(); ++seen) {
                const auto &sent = room.log[seen];
                if (sent.sender == kMe)
                    continue;
                // Log entries that do not parse as call content are passed over, as a room may
                // hold other events.
                if (auto content = readCallContent(sent.type, sent.content))
                    batch.events.append(CallEvent{room.id, sent.sender, 0, *content});
            }
        }
        mine->deliver(batch);
        settle();
    }
    // Hands the peer what we sent.
    void peerSync()
    {
        // The mirror image of `sync()` for the single shared room, hence one plain counter. It
        // handles pending events without settling, so the fake clock stands still.
        CallBatch batch;
        for (; m_peerSeen < rooms[kRoom].log.size(); ++m_peerSeen) {
            const auto &sent = rooms[kRoom].log[m_peerSeen];
            if (sent.sender != kMe)
                continue;
            if (auto content = readCallContent(sent.type, sent.content))
                batch.events.append(CallEvent{kRoom, sent.sender, 0, *content});
        }
        peer.signalling->deliver(batch);
        QCoreApplication::processEvents();
    }
    // The invitation is made by the peer's own stack and reaches us through the log. When this
    // returns, our side has seen it and had one settling step.
    void peerCalls(CallType type)
    {
        await(peer.voip.inviteToCall(kRoom, type, kMe));
        sync();
    }
    // Our call's peer connection reports the media flowing.
    void connectMedia()
    {
        ASSERT_TRUE(manager->call());
        // The cast holds because the factory given to `webRtc` makes nothing but scripted peers.
        static_cast<ScriptedPeer *>(manager->call()->peer())->connectNow();
        settle();
    }
    // A missing item gives a marker naming it, not an empty string. A test that expects ""
    // therefore still fails when the item is absent.
    QString text(const QString &name)
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // False for a missing item as well as for a hidden one.
    bool shown(const QString &name)
    {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    // With `inside` the search stays below that item, which matters for names that occur more than
    // once.
    void tap(const QString &name, QQuickItem *inside = nullptr)
    {
        QQuickItem *target = inside ? findIn(inside, name) : item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        helper->click(target);
        settle();
    }
    // A call button by its objectName: the tap goes to its circle.
    void press(const QString &button)
    {
        QQuickItem *b = item(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        // The tap area has the same name in each call button, so it is looked up below the button
        // and not in the whole scene.
        tap(QStringLiteral("callButtonTap"), b);
    }
    // Moves the clock by exactly this much, without the 400 ms of a settling step, for checks
    // close to a deadline. Objects waiting in `deleteLater` are removed explicitly, because
    // `processEvents` alone can leave them.
    void step(std::chrono::milliseconds by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int screens() { return helper->rootObject()->property("screensOpened").toInt(); }
    // Gives -1 without a navigator, so a page that never loaded cannot pass for one on its home
    // route, which has depth 1.
    int depth() { return navigator ? navigator->property("depth").toInt() : -1; }

    WebRTCManager webRtc;
    CallHelper helperCalls;
    std::shared_ptr<TableDevices> table;
    CallDevicesHelper devices;
    QHash<QString, Room> rooms;
    RoomSignalling *mine = nullptr;
    // Built from `rooms` and the clock, so it must stay declared after `rooms`.
    Account peer{kPeer, rooms, clock};
    std::shared_ptr<UserCallManager> manager;
    DiContainer container;

private:
    QHash<QString, int> m_seen;
    int m_peerSeen = 0;
};

TEST_F(CallScreensQml, AnIncomingVoiceCallRingsIsAnsweredOnceCountsAndClosesOnceAfterTheEnd)
{
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(item(QStringLiteral("callStrip"))->height(), 0) << "no call: the strip takes no space";
    peerCalls(CallType::Voice);
    ASSERT_EQ(screens(), 1) << "the ringing call opens its screen";
    ASSERT_TRUE(shown(QStringLiteral("callScreenUserVoice")));
    EXPECT_EQ(text(QStringLiteral("callScreenTitle")), "Voice call");
    EXPECT_EQ(text(QStringLiteral("callUserStatusTitle")), "Is calling you...");
    EXPECT_TRUE(shown(QStringLiteral("callAcceptButton")));
    EXPECT_TRUE(shown(QStringLiteral("callEndButton")));
    EXPECT_TRUE(shown(QStringLiteral("callScreenEncrypted")));
    helper->saveScreenshot(QStringLiteral("call_voice_ringing"));

    // "Accept Call" twice: one answer goes out.
    press(QStringLiteral("callAcceptButton"));
    press(QStringLiteral("callAcceptButton"));
    int answers = 0;
    // Counts messages in the shared log, which holds what was really sent, whatever the screen
    // shows. The hang-ups are counted the same way below.
    for (const auto &sent : rooms[kRoom].log)
        answers += sent.sender == kMe && sent.type == type::kAnswer;
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(text(QStringLiteral("callUserStatusTitle")), "Connecting...");
    connectMedia();
    // The settling step inside `connectMedia()` has used 0.4 s, which still shows as zero.
    EXPECT_EQ(text(QStringLiteral("callUserStatusTitle")), "00:00");
    clock.advance(1000ms);
    settle();
    EXPECT_EQ(text(QStringLiteral("callUserStatusTitle")), "00:01");
    // 400 ms went by in each settling step.
    clock.advance(63s);
    settle();
    // 0.4 + 1 + 0.4 + 63 + 0.4 = 65.2 s since connecting, cut to 65 s.
    EXPECT_EQ(text(QStringLiteral("callUserStatusTitle")), "01:05");

    // Mute: the button turns and the notice says so.
    press(QStringLiteral("callMicButton"));
    EXPECT_TRUE(manager->microphoneMuted());
    EXPECT_EQ(item(QStringLiteral("callMicButton"))->property("label").toString(), "Unmute");
    settle();
    QQuickItem *notice = item(QStringLiteral("modernSnackBar"));
    ASSERT_TRUE(notice && notice->isVisible()) << "no microphone notice";
    // Scene coordinates put the notice and the buttons in one system, as they have different
    // parents. An overlap would keep the user from reaching mute and end.
    const QRectF noticeArea = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
    for (const QString &name : {QStringLiteral("callMicButton"), QStringLiteral("callEndButton")}) {
        QQuickItem *button = item(name);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(noticeArea.intersects(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))))
            << "the notice covers " << name.toStdString();
    }

    // "End call" twice ends the call once; the screen closes once, 1 s later,
    // however many end notices arrive.
    press(QStringLiteral("callEndButton"));
    press(QStringLiteral("callEndButton"));
    int hangups = 0;
    for (const auto &sent : rooms[kRoom].log)
        hangups += sent.sender == kMe && sent.type == type::kHangup;
    EXPECT_EQ(hangups, 1);
    EXPECT_EQ(text(QStringLiteral("callUserStatusTitle")), "Call Ended");
    EXPECT_FALSE(shown(QStringLiteral("callMicButton"))) << "no buttons once ended";
    // Repeated change notices on an ended call must not start further closing timers, as each
    // could pop one more route.
    emit manager->changed();
    emit manager->changed();
    // The two taps' settling took 800 ms.
    step(150ms);
    // 800 + 150 = 950 ms since the first tap; the next step makes it 1050 ms and passes the
    // second.
    EXPECT_EQ(depth(), 2) << "still shown before the second is over";
    step(100ms);
    EXPECT_EQ(depth(), 1);
    // Leaves time for a second, stray close, which would take the home route away.
    clock.advance(3s);
    settle();
    EXPECT_EQ(depth(), 1) << "the home route stays";
    EXPECT_FALSE(manager->isCallScreenShown());
}

TEST_F(CallScreensQml, TheStripFollowsTheCallAndAnswersIt)
{
    ASSERT_NE(load(), nullptr);
    peerCalls(CallType::Video);
    // Leaves the screen that the ringing call opened. The call itself goes on, and the strip is
    // its remaining sign.
    navigator->pop();
    settle();
    ASSERT_EQ(depth(), 1);
    QQuickItem *strip = item(QStringLiteral("callStrip"));
    EXPECT_EQ(strip->height(), 40);
    EXPECT_EQ(text(QStringLiteral("callUserHeaderStatus")), " is calling you") << "no client: no peer name";
    EXPECT_TRUE(shown(QStringLiteral("callUserHeaderAccept")));
    helper->saveScreenshot(QStringLiteral("call_strip_ringing"));
    tap(QStringLiteral("callUserHeaderAccept"));
    EXPECT_EQ(manager->activeCallProcessStatus(), UserCallManager::CallProcessStatus::connecting);
    EXPECT_EQ(text(QStringLiteral("callUserHeaderStatus")), "Connecting...");
    EXPECT_FALSE(shown(QStringLiteral("callUserHeaderAccept")));
    connectMedia();
    EXPECT_EQ(text(QStringLiteral("callUserHeaderStatus")), "Video Call · 00:00");
    clock.advance(200s);
    settle();
    // 0.4 + 200 + 0.4 = 200.8 s since connecting, shown as 200 s.
    EXPECT_EQ(text(QStringLiteral("callUserHeaderStatus")), "Video Call · 03:20");
    // A tap on the line returns to the call screen.
    const int before = screens();
    tap(QStringLiteral("callUserHeaderOpen"));
    EXPECT_EQ(screens(), before + 1);
    EXPECT_EQ(text(QStringLiteral("callVideoTitle")), "") << "no client: no peer name";
    tap(QStringLiteral("callUserHeaderEnd"));
    EXPECT_EQ(strip->height(), 0) << "an ended call leaves no strip";
}

TEST_F(CallScreensQml, StripTextsByStatusAndKind)
{
    ASSERT_NE(load(), nullptr);
    QQmlComponent component(&helper->engine());
    // The title is created alone, without a call, so statuses can be tested that are awkward to
    // reach through signalling. Its inputs are plain properties, with the status passed as a
    // number.
    component.setData(R"QML(
        import QtQuick
        import Quelt.Features.Call
        CallUserHeaderStatusTitle { width: 300 }
    )QML", QUrl(QStringLiteral("qrc:/qt/qml/Quelt/strip_probe.qml")));
    using S = UserCallManager::CallProcessStatus;
    const QDateTime started = clock.now().addSecs(-200);
    const struct {
        S status;
        bool video;
        const char *text;
    } cases[] = {
        {S::calling, false, "Bob is calling you"},
        {S::dialing, true, "You calling to Bob..."},
        {S::connecting, false, "Connecting..."},
        {S::started, false, "Voice Call · 03:20"},
        {S::started, true, "Video Call · 03:20"},
        {S::finished, true, "Video Call ended"},
        {S::finished, false, "Voice Call ended"},
    };
    for (const auto &c : cases) {
        // Initial properties are set before creation completes, so the text is right without an
        // event loop turn. Setting them afterwards would let a first frame with default values go
        // unnoticed.
        std::unique_ptr<QObject> title(component.createWithInitialProperties(
            {{QStringLiteral("peerName"), QStringLiteral("Bob")},
             {QStringLiteral("status"), int(c.status)},
             {QStringLiteral("video"), c.video},
             {QStringLiteral("startTime"), started}}));
        ASSERT_NE(title, nullptr) << component.errorString().toStdString();
        // From its first frame.
        EXPECT_EQ(title->property("text").toString(), QString::fromUtf8(c.text));
    }
}

TEST_F(CallScreensQml, AnOutgoingVideoCallShowsTheOwnPictureLargeThenSwapsOnceOnConnect)
{
    ASSERT_NE(load(), nullptr);
    await(webRtc.inviteToCall(kRoom, CallType::Video, kPeer));
    settle();
    ASSERT_EQ(screens(), 1);
    ASSERT_TRUE(shown(QStringLiteral("callScreenUserVideo")));
    EXPECT_EQ(text(QStringLiteral("callScreenTitle")), "Video call");
    QQuickItem *primary = item(QStringLiteral("callVideoPrimary"));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->property("stream").toString(), "local");
    EXPECT_NE(findIn(primary, QStringLiteral("callVideoRendererLocal")), nullptr);
    // The small frame: 300 x 150, 12 px in from the right and bottom.
    QQuickItem *frame = item(QStringLiteral("callVideoSecondaryFrame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(sceneRect(frame), QRectF(1280 - 12 - 300, 720 - 12 - 150, 300, 150));
    EXPECT_EQ(text(QStringLiteral("callUserStatusTitle")), "You are calling...");

    // The order matters: the peer has no current call until it has seen our invitation, and we
    // learn of its answer in `sync()`. Only then is the media reported as connected.
    peerSync();
    await(peer.voip.currentCall()->answer());
    sync();
    connectMedia();
    EXPECT_EQ(primary->property("stream").toString(), "remote") << "the peer large once connected";
    QQuickItem *remote = findIn(primary, QStringLiteral("callVideoRendererRemote"));
    ASSERT_NE(remote, nullptr);
    EXPECT_FALSE(remote->property("mirrored").toBool()) << "a remote picture is never mirrored";
    QQuickItem *local = findIn(item(QStringLiteral("callVideoSecondary")), QStringLiteral("callVideoRendererLocal"));
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->property("mirrored").toBool());
    emit manager->changed();
    settle();
    // A later notice must not swap again, or it would undo a choice the user has made by tapping.
    EXPECT_EQ(primary->property("stream").toString(), "remote") << "the swap happens once";
    helper->saveScreenshot(QStringLiteral("call_video_connected"));

    // A tap on the small frame swaps the pictures.
    tap(QStringLiteral("callVideoSecondaryDrag"));
    EXPECT_EQ(primary->property("stream").toString(), "local");
    helper->saveScreenshot(QStringLiteral("call_video_swapped"));

    // Dragged past the left edge, the frame stops at it.
    const QPointF from = sceneRect(frame).center();
    QTest::mousePress(helper->window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(helper->window(), QPointF(from.x() - step * 200, from.y()).toPoint());
    QTest::mouseRelease(helper->window(), Qt::LeftButton, Qt::NoModifier, QPoint(0, int(from.y())));
    settle();
    EXPECT_EQ(sceneRect(frame).left(), 0);
    EXPECT_EQ(primary->property("stream").toString(), "local") << "a drag is no tap";

    // The camera off: our large tile shows our backdrop instead.
    press(QStringLiteral("callCameraButton"));
    EXPECT_TRUE(manager->localVideoMuted());
    // The earlier tap left our own picture in the large tile, so that is where the muted view must
    // appear.
    EXPECT_NE(findIn(primary, QStringLiteral("callVideoPrimaryMuted")), nullptr);
    EXPECT_EQ(item(QStringLiteral("callCameraButton"))->property("label").toString(), "Start video");
}

TEST_F(CallScreensQml, TwoQuickTapsOnTheBodySwitchTheBarsOnce)
{
    ASSERT_NE(load(), nullptr);
    peerCalls(CallType::Voice);
    QQuickItem *wrapper = item(QStringLiteral("callScreenWrapper"));
    ASSERT_NE(wrapper, nullptr);
    clickAt(QPointF(640, 360));
    clickAt(QPointF(640, 360));
    // Had both clicks counted, the second would have switched the bars back and this would be
    // false.
    EXPECT_TRUE(wrapper->property("barsHidden").toBool());
    clock.advance(300ms);
    settle();
    // `barsHidden` is the decision and flips at once, while `hidden` is the animated progress and
    // needs the clock to move before it reaches 1.
    EXPECT_DOUBLE_EQ(wrapper->property("hidden").toDouble(), 1.0);
    clickAt(QPointF(640, 360));
    settle();
    EXPECT_FALSE(wrapper->property("barsHidden").toBool());
}

TEST_F(CallScreensQml, TheStartPopupFromTheChatIsNarrowAndGivesTheChosenKind)
{
    ASSERT_NE(load(QSize(1000, 700)), nullptr);
    call("startPopup", true);
    settle();
    QQuickItem *popup = item(QStringLiteral("callUserStartPopup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_LE(popup->width(), 260);
    EXPECT_EQ(text(QStringLiteral("callUserStartTitle")), "Are you sure you want to start a call with Bob?");
    QQuickItem *video = item(QStringLiteral("callStartVideo"));
    QQuickItem *voice = item(QStringLiteral("callStartVoice"));
    // Equal tops show that the narrow width did not wrap one button below the other.
    EXPECT_EQ(sceneRect(video).top(), sceneRect(voice).top()) << "the buttons stay side by side";
    helper->saveScreenshot(QStringLiteral("call_start_popup"));
    provider->setThemeMode(ThemeMode::Dark);
    settle();
    // The popup's background eases into the new theme.
    QQuickItem *background = popup->childItems().value(0);
    ASSERT_NE(background, nullptr);
    // The colour is polled because it passes through values in between; a direct comparison could
    // catch one of them.
    EXPECT_TRUE(helper->waitFor([&] { return background->property("color").value<QColor>() == slot(18); }));
    helper->saveScreenshot(QStringLiteral("call_start_popup_dark"));
    provider->setThemeMode(ThemeMode::Light);
    settle();
    tap(QStringLiteral("callStartVoice"));
    EXPECT_EQ(results(), QStringList{QStringLiteral("voice")});

    // Dismissed: no kind, so no call.
    call("startPopup", true);
    settle();
    // A point near the lower left corner of the 1000 x 700 window, outside the narrow popup, so
    // the click dismisses it.
    clickAt(QPointF(20, 680));
    settle();
    EXPECT_EQ(results(), (QStringList{QStringLiteral("voice"), QStringLiteral("nothing")}));
    // Holds although "voice" was chosen earlier: the popup just answers with a kind, and placing
    // the call is left to whoever opened it.
    EXPECT_FALSE(manager->callExists());
}

TEST_F(CallScreensQml, TheStartPopupInsideAnotherPopupCoversItsCard)
{
    ASSERT_NE(load(QSize(1000, 700)), nullptr);
    call("showInnerHost");
    call("startPopup", false);
    settle();
    QQuickItem *overlay = item(QStringLiteral("callStartOverlay"));
    ASSERT_NE(overlay, nullptr);
    // The overlay takes the size of the card and not of the 1000 x 700 window, so the rest of the
    // window stays uncovered.
    EXPECT_EQ(sceneRect(overlay).size(), QSizeF(420, 600));
    tap(QStringLiteral("callStartVideo"));
    EXPECT_EQ(results(), QStringList{QStringLiteral("video")});
    EXPECT_EQ(item(QStringLiteral("callStartOverlay")), nullptr);
    call("startPopup", false);
    settle();
    tap(QStringLiteral("innerBack"));
    // Going back inside the card answers the same way as a dismissal, so the caller has one case
    // to handle.
    EXPECT_EQ(results(), (QStringList{QStringLiteral("video"), QStringLiteral("nothing")}));
}

TEST_F(CallScreensQml, WithoutACameraOrMicrophoneTheCallGoesOnAndSaysWhatItLacks)
{
    // An incoming video call on a machine with neither: both are told, and
    // our tile shows our avatar instead of waiting for a picture.
    table->list.clear();
    // The device list was emptied before the load, so no part of the page has ever seen a device.
    ASSERT_NE(load(), nullptr);
    peerCalls(CallType::Video);
    ASSERT_EQ(screens(), 1);
    ASSERT_TRUE(shown(QStringLiteral("callScreenUserVideo")));
    EXPECT_TRUE(shown(QStringLiteral("callNoCamera")));
    EXPECT_EQ(text(QStringLiteral("callNoCameraText")), "No camera found: the call goes on without your picture");
    EXPECT_TRUE(shown(QStringLiteral("callNoMicrophone")));
    EXPECT_EQ(text(QStringLiteral("callNoMicrophoneText")), "No microphone found: the other side cannot hear you");
    press(QStringLiteral("callAcceptButton"));
    connectMedia();
    QQuickItem *secondary = item(QStringLiteral("callVideoSecondary"));
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->property("stream").toString(), "local");
    EXPECT_EQ(secondary->property("view").toString(), "waiting") << "our tile waits for a camera that is not there";
    EXPECT_TRUE(shown(QStringLiteral("callNoCamera"))) << "told while the call lives";
    helper->saveScreenshot(QStringLiteral("call_without_devices"));
    press(QStringLiteral("callEndButton"));
    EXPECT_FALSE(shown(QStringLiteral("callNoCamera"))) << "the notices go with the call";
    // Together with the 400 ms from the press this passes the one second after which an ended
    // call's screen closes.
    step(1s);
    // Brings our hang-up to the peer, so its side knows that the first call is over before it
    // places the next one.
    peerSync();

    // With a camera and no microphone: only the microphone is told.
    table->list = {{QStringLiteral("cam"), QStringLiteral("videoinput"), QStringLiteral("Camera")}};
    peerCalls(CallType::Video);
    ASSERT_TRUE(shown(QStringLiteral("callScreenUserVideo")));
    EXPECT_FALSE(shown(QStringLiteral("callNoCamera")));
    EXPECT_TRUE(shown(QStringLiteral("callNoMicrophone")));
}

struct LostCase {
    const char *name;
    bool connectFirst;  // connected, then the network went
    // The time without a connection after which the call must end. The test checks one second
    // before it and again once it is reached.
    std::chrono::milliseconds bound;
    const char *reason;
    const char *words;
};

class CallScreensLostQml : public CallScreensQml, public ::testing::WithParamInterface<LostCase> {};

TEST_P(CallScreensLostQml, ACallWithoutAConnectionEndsAtItsBoundSayingSo)
{
    const LostCase &c = GetParam();
    ASSERT_NE(load(), nullptr);
    peerCalls(CallType::Voice);
    press(QStringLiteral("callAcceptButton"));
    if (c.connectFirst) {
        connectMedia();
        EXPECT_FALSE(shown(QStringLiteral("callConnectionLost"))) << c.name;
        static_cast<ScriptedPeer *>(manager->call()->peer())->drop();
    }
    // After a drop this is 19 s without a connection. In the other case the press has already
    // settled for 0.4 s, so 29.4 s have passed, still below 30 s. One more second reaches either
    // bound.
    step(c.bound - 1s);
    EXPECT_FALSE(manager->call()->isEnded()) << c.name;
    EXPECT_FALSE(shown(QStringLiteral("callConnectionLost"))) << c.name;
    step(1s);
    settle();
    ASSERT_TRUE(manager->call()->isEnded()) << c.name;
    EXPECT_EQ(manager->call()->hangupReason(), c.reason) << c.name;
    EXPECT_TRUE(shown(QStringLiteral("callConnectionLost"))) << c.name;
    EXPECT_EQ(text(QStringLiteral("callConnectionLostText")), c.words) << c.name;
    if (c.connectFirst)
        helper->saveScreenshot(QStringLiteral("call_connection_lost"));
    // Shown long enough to be read, then the screen goes.
    step(2s);
    // At least 2.4 s after the end the screen is still there, so a lost connection keeps it longer
    // than the one second of an ordinary hang-up. Two seconds later it must be gone.
    EXPECT_EQ(depth(), 2) << c.name;
    step(2s);
    EXPECT_EQ(depth(), 1) << c.name;
}

const LostCase kLostCases[] = {
    {"dropped for 20 s after connecting", true, 20s, "ice_timeout", "Call ended: the connection was lost"},
    {"still connecting after 30 s", false, 30s, "ice_failed", "Call ended: no connection could be made"},
};

INSTANTIATE_TEST_SUITE_P(Table, CallScreensLostQml, ::testing::ValuesIn(kLostCases),
                         [](const ::testing::TestParamInfo<LostCase> &info) {
                             // The descriptive names contain spaces, which test names do not
                             // allow, so the name comes from the flag. Names must be unique, so a
                             // further case with the same flag value needs another way to name it.
                             return std::string(info.param.connectFirst ? "AfterConnecting" : "NeverConnected");
                         });

} // namespace
} // namespace quelt::test
