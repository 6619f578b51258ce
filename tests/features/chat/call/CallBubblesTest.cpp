// Call events in the message list as a user sees them: the one-to-one call
// bubbles' texts and icon colours, the joined and left lines, and the start
// bubble of a group call with its Join or Leave button working on the group
// call manager.

#include "CallFixtures.h"
#include "ChatMessagesListModel.h"
#include "DiContainer.h"
#include "IGroupCallManager.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "Room.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString kMe = QStringLiteral("@me:example.org");
const QString kBob = QStringLiteral("@bob:example.org");
const QString kRoomId = QStringLiteral("!room:example.org");

// Stands in for the real manager: it answers from public fields that a test may change at any
// step, whichever room is asked about. Joining or leaving only records the call id. It does not
// touch ownMembership or active, so a test that needs the state after a join has to set it by
// hand.
class FakeGroupCallManager final : public IGroupCallManager {
public:
    // With these defaults a service exists and group calls are on, but active is empty. A test
    // therefore has to name a call before it counts as running.
    bool service = true;
    QStringList active;
    bool ownMembership = false;
    bool enabled = true;
    QStringList joins, leaves;

    bool hasCallService() const override { return service; }
    QStringList activeGroupCallIds(const QString &) const override { return active; }
    bool hasOwnMembership(const QString &) const override { return ownMembership; }
    bool groupCallsEnabled() const override { return enabled; }
    void joinGroupCall(const QString &callId, const QString &) override { joins << callId; }
    void leaveGroupCall(const QString &callId, const QString &) override { leaves << callId; }
};

QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

// Each event gets the same timestamp, so only the id tells the items apart. The tests find the
// drawn items by that id, which makes a duplicate id in a case table ambiguous.
ChatUiModel userCall(const QString &id, const QString &type, const QString &sender, const QJsonObject &content)
{
    return ChatUserCallMessageUiModel{std::make_shared<const matrix::MatrixEvent>(
        makeEvent({.type = type, .content = content, .sender = sender, .ts = 1'700'000'000'000, .eventId = id}))};
}

ChatUiModel groupCall(const matrix::MatrixEvent &event)
{
    return ChatGroupCallMessageUiModel{std::make_shared<const matrix::MatrixEvent>(event)};
}

// The media text is appended straight after the session lines of the SDP, so it has to consist of
// whole "m=" lines, each ended by \r\n. One audio line makes a voice offer; an audio and a video
// line make a video offer.
QJsonObject offer(const QString &media)
{
    return {{"call_id", "c1"},
            {"version", "1"},
            {"lifetime", 60000},
            {"offer", QJsonObject{{"type", "offer"},
                                  {"sdp", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n" + media}}}};
}

// Member order matters here. Members are destroyed in reverse, so the view goes first, while the
// container and the model its QML uses still exist, and the model goes before the room it points
// to.
struct ListScene {
    matrix::Room room{kRoomId};
    ChatMessagesListModel model;
    DiContainer container;
    QmlTestHelper view;
    QQuickItem *root = nullptr;

    // Without a manager nothing is registered for IGroupCallManager, so such a scene covers the
    // list with no group call manager to resolve. The display names given here are the ones the
    // expected texts use, such as "Bob left the group call".
    explicit ListScene(std::shared_ptr<IGroupCallManager> manager = nullptr)
    {
        addMember(room, kMe, "join", "Me");
        addMember(room, kBob, "join", "Bob");
        model.setUserId(kMe);
        model.setRoomId(kRoomId);
        model.setRoom(&room);
        if (manager)
            container.registerSingleton<IGroupCallManager>(manager);
    }
    // Room state, and an event source if the test needs one, are set before this call, so the
    // first drawing already sees them. Returns false when the QML does not load, which callers
    // turn into a fatal failure before they look for items.
    bool open(const QList<ChatUiModel> &items)
    {
        model.setItems({.topItems = items});
        // The container has to be in the root context before the load, because the QML items are
        // created during it and may resolve their services at once.
        ResolverScope::provide(view.engine().rootContext(), container);
        root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                         {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {700, 900});
        return root != nullptr;
    }
};

// The cases run twice over one scene: first the properties of each item, then the pixels of a
// single screenshot. A bubble whose text property is right but which paints nothing passes the
// first loop and fails the second.
TEST(UserCallBubbles, TextAndIconFollowTheEventAndTheSender)
{
    // Written as #AARRGGBB in lower case, the form that name(QColor::HexArgb) returns, since the
    // two are compared as strings. The alpha is part of it, so a half transparent icon fails too.
    const QString green = QStringLiteral("#ff15b138");
    const QString red = QStringLiteral("#ffd92121");
    const QJsonObject video = offer("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n");
    const QJsonObject voice = offer("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n");
    // Stream metadata decides over the SDP when it is present.
    QJsonObject metadataVideo = voice;
    // The SDP here has only an audio line, while the metadata lists a stream whose video is not
    // muted. Case $5 expects "Incoming Video Call", so the metadata has to win.
    metadataVideo.insert("org.matrix.msc3077.sdp_stream_metadata",
                         QJsonObject{{"s1", QJsonObject{{"purpose", "m.usermedia"}, {"audio_muted", false},
                                                        {"video_muted", false}}}});
    // The reverse of the case above: the SDP does carry a video line, but the only stream has its
    // video muted, and $6 expects a voice call.
    QJsonObject metadataMuted = video;
    metadataMuted.insert("org.matrix.msc3077.sdp_stream_metadata",
                         QJsonObject{{"s1", QJsonObject{{"purpose", "m.usermedia"}, {"video_muted", true}}}});
    // With no readable media lines and no metadata the invite still has to show, and $7 expects it
    // to fall back to a voice call.
    QJsonObject brokenSdp{{"offer", QJsonObject{{"sdp", "not a session"}}}};

    // The sender changes the wording of invites only: "Incoming" for others, "Started" for the own
    // user. Hangups and rejects read the same from both sides, and only a reject turns the icon
    // red.
    const struct {
        const char *id;
        const char *type;
        QString sender;
        QJsonObject content;
        const char *text;
        QString colour;
    } cases[] = {
        {"$1", "m.call.invite", kBob, video, "Incoming Video Call", green},
        {"$2", "m.call.invite", kMe, video, "Started Video Call", green},
        {"$3", "m.call.invite", kBob, voice, "Incoming Voice Call", green},
        {"$4", "m.call.invite", kMe, voice, "Started Voice Call", green},
        {"$5", "m.call.invite", kBob, metadataVideo, "Incoming Video Call", green},
        {"$6", "m.call.invite", kBob, metadataMuted, "Incoming Voice Call", green},
        {"$7", "m.call.invite", kBob, brokenSdp, "Incoming Voice Call", green},
        {"$8", "m.call.hangup", kMe, {{"call_id", "c1"}}, "Call Ended", green},
        {"$9", "m.call.hangup", kBob, {{"call_id", "c1"}}, "Call Ended", green},
        {"$10", "m.call.reject", kBob, {{"call_id", "c1"}}, "Call Rejected", red},
        {"$11", "m.call.reject", kMe, {{"call_id", "c1"}}, "Call Rejected", red},
    };
    QList<ChatUiModel> items;
    for (const auto &c : cases)
        items << userCall(c.id, c.type, c.sender, c.content);
    ListScene scene;
    ASSERT_TRUE(scene.open(items));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        QQuickItem *item = nullptr;
        // The predicate assigns the item as it polls, since the list may create its items some
        // time after the load. Once the wait succeeds, item is set and can be searched.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (item = scene.view.find(QString("userCall_") + c.id)); }));
        EXPECT_EQ(textOf(QmlTestHelper::findBelow(item, "userCallText")), c.text);
        auto *icon = QmlTestHelper::findBelow(item, "userCallIcon");
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->property("color").value<QColor>().name(QColor::HexArgb), c.colour);
        // Own calls sit at the right, others' at the left.
        auto *bubble = QmlTestHelper::findBelow(item, "userCallBubble");
        ASSERT_NE(bubble, nullptr);
        const bool own = c.sender == kMe;
        // Compares the bubble's x with the x it would have if centred. In an item 700 wide, a
        // bubble 200 wide would be centred at 250: one at x 480 counts as right, one at x 12 as
        // left.
        EXPECT_EQ(bubble->x() > item->width() / 2 - bubble->width() / 2, own);
    }
    // The words are drawn, not only held: inside every bubble some pixels
    // differ from the bubble's own colour (its box is below its content).
    const QImage shot = scene.view.window()->grabWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        auto *bubble = QmlTestHelper::findBelow(scene.view.find(QString("userCall_") + c.id), "userCallBubble");
        ASSERT_NE(bubble, nullptr);
        const QColor box = bubble->property("solid").value<QColor>();
        // The bubble's rectangle is moved into window coordinates and clipped to the image, so
        // pixelColor is not asked for a point outside it. A bubble wholly outside the image leaves
        // an empty area, counts no pixels and fails below.
        const QRect area = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height())).toRect()
                               .intersected(shot.rect());
        int inked = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor at = shot.pixelColor(x, y);
                // The comparison is evaluated before the +=, so each pixel adds 0 or 1. Channel
                // differences of 50, 40 and 40 make 130 and count; 30, 30 and 30 make 90 and do
                // not, which keeps faint edge shading out.
                inked += std::abs(at.red() - box.red()) + std::abs(at.green() - box.green())
                             + std::abs(at.blue() - box.blue()) > 120;
            }
        EXPECT_GT(inked, 40) << "an empty bubble";
    }
    scene.view.saveScreenshot("user_call_bubbles");
}

// Covers the plain lines. Leaving is an event with an empty membership list whose previous content
// named call C; joining is an event that names C and has no previous content.
TEST(GroupCallItems, JoinedAndLeftLinesNameTheSender)
{
    const auto annLeft = callMember("$left-me", kMe, QString(), 500, QStringLiteral("C"));
    const auto bobLeft = callMember("$left-bob", kBob, QString(), 600, QStringLiteral("C"));
    const auto meJoined = callMember("$join-me", kMe, "C", 100);
    const auto bobJoined = callMember("$join-bob", kBob, "C", 200);
    ListScene scene;
    // Two member chains in the room, and no homeserver to walk them: both
    // joins stay lines.
    scene.room.setState(callMember("$s1", kMe, "C", 100));
    // The state holds one membership event per state key, and callMember uses the sender as the
    // key, so this one stands beside the event of kMe and does not replace it.
    scene.room.setState(callMember("$s2", kBob, "C", 200));
    ASSERT_TRUE(scene.open({groupCall(annLeft), groupCall(bobLeft), groupCall(meJoined), groupCall(bobJoined)}));

    const struct {
        const char *id;
        const char *text;
    } cases[] = {
        {"$left-me", "You left the group call"},
        {"$left-bob", "Bob left the group call"},
        {"$join-me", "You joined to the group call"},
        {"$join-bob", "Bob joined to the group call"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (item = scene.view.find(QString("groupCall_") + c.id)); }));
        auto *line = QmlTestHelper::findBelow(item, "groupCallLine");
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(textOf(QmlTestHelper::findBelow(line, "systemText")), c.text);
        // The line and the start bubble both exist inside each item and differ only in visibility,
        // so finding one proves nothing; the test has to check which is shown.
        EXPECT_FALSE(QmlTestHelper::findBelow(item, "groupCallStartBubble")->isVisible());
    }
}

// In the current state kMe joined at 300 and Bob's event dates from 900, so kMe looks earlier.
// Bob's event replaced $b1 from 100, however, and only fetching that one shows that his chain
// began first and that he started the call.
TEST(GroupCallItems, EarlierChainBecomesTheStartAfterTheCheck)
{
    // Declared before the scene so that it is destroyed after it, since the model is given a bare
    // pointer to it.
    SlowEventSource server;
    const auto bobFirst = callMember("$b1", kBob, "C", 100);
    server.events.insert("$b1", bobFirst);
    ListScene scene;
    scene.model.setEventSource(&server, nullptr);
    scene.room.setState(callMember("$b2", kBob, "C", 900, std::nullopt, "$b1"));
    scene.room.setState(callMember("$m1", kMe, "C", 300));
    ASSERT_TRUE(scene.open({groupCall(bobFirst), groupCall(callMember("$m1", kMe, "C", 300))}));

    QQuickItem *bob = nullptr;
    QQuickItem *me = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (bob = scene.view.find("groupCall_$b1")) != nullptr; }));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (me = scene.view.find("groupCall_$m1")) != nullptr; }));
    auto *bobBubble = QmlTestHelper::findBelow(bob, "groupCallStartBubble");
    // The source answers each fetch only after a short sleep, so the bubble cannot be expected
    // straight after the load and has to be waited for.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return bobBubble->isVisible(); }));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(bob, "groupCallTitle")), "Bob has started group call");
    EXPECT_TRUE(QmlTestHelper::findBelow(me, "groupCallLine")->isVisible());
    EXPECT_FALSE(QmlTestHelper::findBelow(me, "groupCallStartBubble")->isVisible());

    // The starter's avatar opens that member.
    QSignalSpy tapped(scene.root, SIGNAL(senderTapped(QString)));
    ASSERT_TRUE(scene.view.click(QmlTestHelper::findBelow(bob, "groupCallAvatar")));
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped.at(0).at(0).toString(), kBob);
}

TEST(GroupCallItems, StartBubbleButtonFollowsTheCallAndTheUsersRights)
{
    const auto start = callMember("$start", kMe, "C", 100);
    const auto bobStart = callMember("$bobstart", kBob, "D", 100);
    // Returned through a pointer because the scene holds a QObject model, which can be neither
    // copied nor moved. The test keeps its own share of the manager to change its answers and read
    // the recorded calls.
    const auto scene = [&](std::shared_ptr<FakeGroupCallManager> manager, int callLevel) {
        auto s = std::make_unique<ListScene>(manager);
        s->room.setState(start);
        s->room.setState(bobStart);
        // kMe is not listed under users and so has the default level 0, while Bob has 100. A
        // callLevel of 0 lets kMe send the membership event; 50 does not.
        s->room.setState(stateEvent("m.room.power_levels", "",
                                    {{"users", QJsonObject{{kBob, 100}}},
                                     {"events", QJsonObject{{kCallType, callLevel}}},
                                     {"state_default", 50}}));
        return s;
    };

    {
        SCOPED_TRACE("may join, then leave");
        auto manager = std::make_shared<FakeGroupCallManager>();
        manager->active = {"C"};
        auto s = scene(manager, 0);
        ASSERT_TRUE(s->open({groupCall(start), groupCall(bobStart)}));
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (item = s->view.find("groupCall_$start")) != nullptr; }));
        EXPECT_EQ(textOf(QmlTestHelper::findBelow(item, "groupCallTitle")), "You have started group call");
        auto *action = QmlTestHelper::findBelow(item, "groupCallAction");
        ASSERT_TRUE(action && action->isVisible());
        EXPECT_EQ(textOf(QmlTestHelper::findBelow(action, "groupCallActionLabel")), "Join");
        ASSERT_TRUE(s->view.click(action));
        EXPECT_EQ(manager->joins, QStringList{"C"});

        // The fake does not do this on joining, and it announces no change, so the items are set
        // again to make the list ask the manager anew.
        manager->ownMembership = true;
        s->model.setItems({.topItems = {groupCall(start), groupCall(bobStart)}}); // the list redraws
        // The button found before the redraw is used again here, so this step counts on the list
        // keeping the item of $start when the same events are set again.
        ASSERT_TRUE(QmlTestHelper::waitFor(
            [&] { return textOf(QmlTestHelper::findBelow(action, "groupCallActionLabel")) == "Leave"; }));
        ASSERT_TRUE(s->view.click(action));
        EXPECT_EQ(manager->leaves, QStringList{"C"});
        s->view.saveScreenshot("group_call_start_joined");
        // The other member's call is not the active one: no button.
        QQuickItem *other = s->view.find("groupCall_$bobstart");
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(QmlTestHelper::findBelow(other, "groupCallStartBubble")->isVisible());
        EXPECT_EQ(textOf(QmlTestHelper::findBelow(other, "groupCallTitle")), "Bob has started group call");
        EXPECT_FALSE(QmlTestHelper::findBelow(other, "groupCallAction")->isVisible());
    }
    {
        SCOPED_TRACE("no right to send the membership");
        auto manager = std::make_shared<FakeGroupCallManager>();
        manager->active = {"C"};
        // Level 50 against the user's 0. The button still shows "Join", but pressing it must not
        // reach the manager.
        auto s = scene(manager, 50);
        ASSERT_TRUE(s->open({groupCall(start)}));
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (item = s->view.find("groupCall_$start")) != nullptr; }));
        auto *action = QmlTestHelper::findBelow(item, "groupCallAction");
        ASSERT_TRUE(action && action->isVisible());
        EXPECT_EQ(textOf(QmlTestHelper::findBelow(action, "groupCallActionLabel")), "Join");
        // The result of the click is left unchecked; what matters is that no join was recorded.
        s->view.click(action);
        EXPECT_TRUE(manager->joins.isEmpty());
        s->view.saveScreenshot("group_call_start_disabled");
    }
    {
        SCOPED_TRACE("group calls switched off in the settings");
        auto manager = std::make_shared<FakeGroupCallManager>();
        manager->active = {"C"};
        // The call is active and the level is 0, so this switch is the only thing that can hold
        // the join back.
        manager->enabled = false;
        auto s = scene(manager, 0);
        ASSERT_TRUE(s->open({groupCall(start)}));
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (item = s->view.find("groupCall_$start")) != nullptr; }));
        auto *action = QmlTestHelper::findBelow(item, "groupCallAction");
        ASSERT_TRUE(action);
        s->view.click(action);
        EXPECT_TRUE(manager->joins.isEmpty()) << "joined with group calls switched off";
    }
    // Each pass takes away one condition and keeps the other: first call C is active but there is
    // no service, then there is a service but another call is active. Either way the start bubble
    // stays and its button goes.
    for (const bool withService : {false, true}) {
        SCOPED_TRACE(withService ? "call ended" : "no call service");
        auto manager = std::make_shared<FakeGroupCallManager>();
        manager->service = withService;
        manager->active = {withService ? "ANOTHER" : "C"};
        auto s = scene(manager, 0);
        ASSERT_TRUE(s->open({groupCall(start)}));
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (item = s->view.find("groupCall_$start")) != nullptr; }));
        EXPECT_TRUE(QmlTestHelper::findBelow(item, "groupCallStartBubble")->isVisible());
        EXPECT_FALSE(QmlTestHelper::findBelow(item, "groupCallAction")->isVisible());
    }
}

} // namespace
