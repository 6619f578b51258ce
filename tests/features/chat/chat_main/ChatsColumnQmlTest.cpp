// The chats column driven as a user would, offscreen: rows opened by a
// click (once, and never the open one), the row menu by a right click
// (kept inside the window, Mute/Unmute and Delete, none on the only
// saved-messages row), deleting after the confirmation, drafts and
// invitations on the rows, the title, the tabs and their counters, the page
// of a notification click, and screenshots in both themes.

#include "AllChatsProvider.h"
#include "AnimationClock.h"
#include "AppNavigator.h"
#include "AppSettingsRepository.h"
#include "AppThemeProvider.h"
#include "Await.h"
#include "ChatMainTabsProvider.h"
#include "ChatMainViewModel.h"
#include "ChatMuteRepository.h"
#include "ChatRoomItemsModel.h"
#include "DiContainer.h"
#include "DraftMessageRepository.h"
#include "EventBuilder.h"
#include "FakeChatListSource.h"
#include "FakeClock.h"
#include "IChatsNavigation.h"
#include "InMemorySecureStorage.h"
#include "Navigator.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "Route.h"
#include "S.h"
#include "ThemeController.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// Loads the chats column into an offscreen window and works it with clicks, while fakes stand in
// for the room source, muting, navigation and time. A test first fills the fake source with rooms,
// then calls open(), which builds the providers, registers them in the container and loads the QML
// that resolves them from there. Time moves when settle() advances the fake clock, so animations
// and timers finish on demand. Closed menus and pages are deleted later, so a test sends the
// deferred deletes before it checks that one is gone.
const QString kMe = QStringLiteral("@me:example.org");
const QString kBob = QStringLiteral("@bob:example.org");

// Notes each call and reports success without muting anything; whether a row offers Mute or Unmute
// comes from the muted set of the fake source.
class RecordingMute final : public IChatMuteRepository {
public:
    bool toggleMuteRoom(const QString &roomId) override
    {
        toggled << roomId;
        return true;
    }
    QStringList toggled;
};

// Records what the rows open; an open ends when the test releases it.
class HeldNavigation final : public QObject, public IChatsNavigation {
    Q_OBJECT
public:
    // The room is noted before the wait, so a test can see an open that is still under way. Until
    // released() is emitted the coroutine stays suspended and the model counts as busy.
    QCoro::Task<> navigateToLocalChat(ChatListRow row) override
    {
        opened << row.roomId;
        co_await qCoro(this, &HeldNavigation::released);
    }
    // Remote chats end at once and leave no trace in opened.
    QCoro::Task<> navigateToRemoteGroup(QString, bool) override { co_return; }
    QCoro::Task<> navigateToRemoteUser(QString, bool) override { co_return; }
    QStringList opened;
signals:
    void released();
};

// The menu's entries, top first.
QList<QQuickItem *> menuEntries(QQuickItem *menu)
{
    QList<QQuickItem *> found;
    // Goes through the visual children, since items made by a view or a repeater need not be
    // QObject children of the menu. It is a std::function so that it can call itself.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1String("contextMenuItem"))
                found << child;
            walk(child);
        }
    };
    // Without a menu the list is empty, so a caller's size check fails instead of the walk
    // crashing.
    if (menu)
        walk(menu);
    // The order of children need not be the order on screen. y is relative to an item's parent, so
    // this holds for entries whose parents share one origin.
    std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    return found;
}

// The source, settings and theme live for the whole test, while open() makes a new list, draft
// store and scene each time. The helper is declared last and so would be destroyed first, before
// the clock and container its engine uses.
class ChatsColumn : public ::testing::Test {
protected:
    // Stops short of the chat list and the scene: open() makes those, so that a test can add its
    // rooms beforehand.
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        source->ownUserId = kMe;
        preferences = std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat);
        settings = std::make_shared<AppSettingsRepository>(preferences);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        // Fixed, so that the screenshots do not depend on the theme of the machine.
        theme->setThemeMode(ThemeMode::Light);
    }
    // The scene goes first, while the services it uses still exist; the deletes it has put off are
    // then carried out before the members are destroyed.
    void TearDown() override
    {
        helper.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Adds a joined room with both members and at most one message. The reference lets the caller
    // change the same room further, for example its membership or its counts.
    matrix::Room &room(const QString &id, const QString &name, const QString &body, qint64 ts,
                       const QString &sender = kBob)
    {
        auto &r = source->addRoom(id);
        addMember(r, kMe, "join", "Me");
        addMember(r, kBob, "join", "Bob");
        r.setState(stateEvent("m.room.name", "", {{"name", name}}));
        // An empty body leaves the timeline empty, as the invitation needs it.
        if (!body.isEmpty()) {
            // The event id comes from the room id: "!team:example.org" gives "$team".
            auto event = makeEvent({.content = {{"msgtype", "m.text"}, {"body", body}}, .sender = sender, .ts = ts,
                                    .eventId = "$" + id.mid(1, 4), .roomId = id});
            r.appendTimeline({event}, false, {});
        }
        return r;
    }

    // The usual list: a group, a direct chat, an invitation, the saved
    // messages and a room with a draft.
    void usualRooms()
    {
        room("!team:example.org", "Team", "see you 😀", 5'000);
        room("!ann:example.org", "Ann", "hi", 4'000);
        // A partner makes the room a direct chat, so its row shows no author.
        source->partners.insert("!ann:example.org", "@ann:example.org");
        auto &invite = room("!inv:example.org", "Invitation", "", 0);
        // room() joins the user first; this overrides it and turns the row into an invitation.
        invite.setMembership("invite");
        auto &saved = room("!saved:example.org", "Saved messages", "note to self", 3'000, kMe);
        // Two things make this a saved-messages room here: the favourite tag and, below, the user
        // as their own partner.
        saved.setAccountData("m.tag", QJsonObject{{"tags", QJsonObject{{"m.favourite", QJsonObject{}}}}});
        source->partners.insert("!saved:example.org", kMe);
        room("!draft:example.org", "Drafts", "old text", 2'000);
    }

    // Without qml it shows ChatMain as the home route of a Navigator, which gives menus and
    // dialogs a place to open. All services must be registered before load(), because the scene
    // looks them up while it is created.
    void open(QSize size = QSize(360, 640), const QString &qml = {})
    {
        chats = std::make_shared<AllChatsProvider>(source, settings);
        drafts = std::make_shared<DraftMessageRepository>(kMe, std::make_shared<InMemorySecureStorage>());
        container.registerSingleton<AllChatsProvider>(chats);
        container.registerSingleton<IChatListRows>(chats);
        container.registerSingleton<DraftMessageRepository>(drafts);
        container.registerSingleton<IChatMuteRepository>(mute);
        container.registerSingleton<IChatsNavigation>(navigation);
        // The clock is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing; the default one would delete an object that is not on the heap.
        container.registerSingleton<Clock>(std::shared_ptr<Clock>(&clock, [](Clock *) {}));
        helper = std::make_unique<QmlTestHelper>();
        // Theme, animation clock and container are handed to the engine before the QML is loaded,
        // so the first bindings already find them.
        ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &clock);
        ResolverScope::provide(helper->engine().rootContext(), container);
        // From here on this local hides the member of the same name: source is the QML text, no
        // longer the room source.
        const QString source = qml.isEmpty() ? QStringLiteral(R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.Chat.Main
Navigator {
    initialRoute: "home"
    routeFactory: (name, args) => name === "home" ? homeRoute.createObject(null) : null
    Component { id: homeRoute; Route { page: Component { ChatMain {} } } }
})")
                                             : qml;
        ASSERT_NE(helper->load(source, {}, size), nullptr);
        settle();
    }

    // Moves time by 600 ms in six steps and handles events after each, so that a timer or
    // animation started in one step can run in the next. A single jump would leave such follow-ups
    // waiting.
    void settle()
    {
        for (int i = 0; i < 6; ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        // Grabbing renders a frame, which brings the layout up to date before positions are read
        // or clicks are aimed.
        helper->window()->grabWindow();
    }

    QQuickItem *row(const QString &roomId) const { return helper->find("chatRoomItem_" + roomId); }
    // Gives an empty string when the part is not found, so a failed comparison shows up as a wrong
    // text.
    QString rowText(const QString &roomId, const QString &part) const
    {
        QQuickItem *item = QmlTestHelper::findBelow(row(roomId), part);
        return item ? item->property("text").toString() : QString();
    }
    // The model the list really uses, read from its QML property; null while there is no list.
    ChatRoomItemsModel *rows() const
    {
        auto *list = helper->find("allChatsList");
        return list ? qvariant_cast<ChatRoomItemsModel *>(list->property("rows")) : nullptr;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeChatListSource> source = std::make_shared<FakeChatListSource>();
    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<AppSettingsRepository> settings;
    std::unique_ptr<AppThemeProvider> theme;
    std::shared_ptr<AllChatsProvider> chats;
    std::shared_ptr<DraftMessageRepository> drafts;
    std::shared_ptr<RecordingMute> mute = std::make_shared<RecordingMute>();
    std::shared_ptr<HeldNavigation> navigation = std::make_shared<HeldNavigation>();
    FakeClock clock;
    DiContainer container;
    std::unique_ptr<QmlTestHelper> helper;
};

TEST_F(ChatsColumn, RowsShowDraftsInvitationsAndAuthors)
{
    usualRooms();
    open();
    // The drafts come after open() because it creates their repository, which also shows that rows
    // already on screen take up a new draft.
    await(drafts->setMessage("!draft:example.org", "not sent yet"));
    await(drafts->setMessage("!inv:example.org", "hello there"));
    settle();

    struct Expected {
        const char *room;
        const char *message; // the message line's text, author included
    };
    // The author stands in a font tag of its own, so "</font>" marks where the message starts. The
    // invitation has the draft "hello there" but keeps its own text: the draft changes just the
    // word before it.
    const Expected expected[] = {
        {"!team:example.org", "Bob: </font>see you"},
        {"!ann:example.org", "hi"},
        {"!inv:example.org", "Draft: </font>You have been invited"},
        {"!saved:example.org", "note to self"},
        {"!draft:example.org", "Draft: </font>not sent yet"},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.room);
        ASSERT_NE(row(e.room), nullptr);
        // Looks for a part of the line, because the author's opening tag comes before it and the
        // emoji's markup after it.
        EXPECT_TRUE(rowText(e.room, "chatRoomItemMessage").contains(QString::fromUtf8(e.message)))
            << rowText(e.room, "chatRoomItemMessage").toStdString();
    }
    // Compared whole, unlike above, since an author in front would still pass a search for "hi".
    EXPECT_EQ(rowText("!ann:example.org", "chatRoomItemMessage"), "hi") << "no author in a direct chat";
    EXPECT_EQ(rowText("!team:example.org", "chatRoomItemName"), "Team");
    helper->saveScreenshot("chats_column_rows_light");
}

TEST_F(ChatsColumn, AClickOpensARowOnceAndNeverTheOpenOne)
{
    usualRooms();
    open();
    ASSERT_TRUE(helper->click(row("!team:example.org")));
    // The first open is still held at this point, so the model is busy and this click must be
    // dropped, not kept for later.
    ASSERT_TRUE(helper->click(row("!ann:example.org")));
    EXPECT_EQ(navigation->opened, QStringList{"!team:example.org"}) << "a second tap while one opens does nothing";
    emit navigation->released();
    // Lets the resumed coroutine run to its end, which clears the busy state.
    QCoreApplication::processEvents();
    EXPECT_FALSE(rows()->isBusy());

    // Marks the room as the open one without navigating, so opened keeps its single entry.
    rows()->select("!ann:example.org");
    settle();
    ASSERT_TRUE(helper->click(row("!ann:example.org")));
    EXPECT_EQ(navigation->opened, QStringList{"!team:example.org"}) << "the open room is not opened again";
    ASSERT_TRUE(helper->click(row("!team:example.org")));
    EXPECT_EQ(navigation->opened, (QStringList{"!team:example.org", "!team:example.org"}));
    // Ends the last open, so that no coroutine is left waiting when the test is over.
    emit navigation->released();
}

TEST_F(ChatsColumn, TheRowMenuMutesAndDeletesAndStaysInsideTheWindow)
{
    usualRooms();
    source->muted.insert("!team:example.org");
    // The window is this low on purpose: at the usual height of 640 the menu would fit below the
    // second row.
    open(QSize(360, 230));
    // A row near the bottom: the menu opens above the click.
    QQuickItem *ann = row("!ann:example.org");
    ASSERT_NE(ann, nullptr);
    const QPointF center = ann->mapToScene(QPointF(ann->width() / 2, ann->height() / 2));
    // The menu is 88 high. If the click point plus 88 did not pass 230, the menu would fit below
    // it and the checks that follow would prove nothing.
    ASSERT_GT(center.y() + 88, 230) << "the row must lie near the bottom for this case";
    ASSERT_TRUE(helper->click(ann, Qt::RightButton));
    settle();
    QQuickItem *menu = helper->find("contextMenu");
    ASSERT_NE(menu, nullptr);
    const QRectF placed = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
    EXPECT_DOUBLE_EQ(placed.height(), 88);
    // The bottom edge lies exactly on the window's, so the top is at 230 - 88 = 142.
    EXPECT_DOUBLE_EQ(placed.bottom(), 230);
    EXPECT_LE(placed.right(), 360);
    helper->saveScreenshot("chats_column_menu_light");

    // Mute, chosen from the menu, closes it.
    QList<QQuickItem *> entries = menuEntries(menu);
    ASSERT_EQ(entries.size(), 2);
    // Reads the titles from the data each entry was given, not from a text item inside it.
    const auto titles = [](const QList<QQuickItem *> &items) {
        QStringList out;
        for (QQuickItem *item : items)
            out << item->property("data_").toMap().value("title").toString();
        return out;
    };
    EXPECT_EQ(titles(entries), (QStringList{"Mute", "Delete"}));
    ASSERT_TRUE(helper->click(entries[0]));
    settle();
    EXPECT_EQ(mute->toggled, QStringList{"!ann:example.org"});
    // A closed menu is removed through a deferred delete; until that is delivered find() could
    // still return it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(helper->find("contextMenu"), nullptr);

    // Delete asks first; confirming closes the confirmation.
    ASSERT_TRUE(helper->click(row("!team:example.org"), Qt::RightButton));
    settle();
    menu = helper->find("contextMenu");
    ASSERT_NE(menu, nullptr);
    entries = menuEntries(menu);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(titles(entries), (QStringList{"Unmute", "Delete"})) << "the muted room offers Unmute";
    // The entries are sorted from the top, so index 1 is Delete, as the titles just checked
    // confirm.
    ASSERT_TRUE(helper->click(entries[1]));
    settle();
    QQuickItem *title = helper->find("leaveTitle");
    ASSERT_NE(title, nullptr);
    // The title carries the kind of chat and its name, which shows that the dialog belongs to the
    // row clicked and not to the one used before.
    EXPECT_EQ(title->property("text").toString(), "Leave group Team?");
    ASSERT_TRUE(helper->click(helper->find("leaveButton")));
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(helper->find("leaveTitle"), nullptr);
    // Still the one call from the first menu: deleting must not touch the mute state.
    EXPECT_EQ(mute->toggled.size(), 1);
}

TEST_F(ChatsColumn, TheSavedMessagesRowHasAMenuOnlyWhenThereAreTwo)
{
    usualRooms();
    open();
    ASSERT_TRUE(helper->click(row("!saved:example.org"), Qt::RightButton));
    settle();
    EXPECT_EQ(helper->find("contextMenu"), nullptr) << "the only saved-messages room has no menu";
    EXPECT_FALSE(QmlTestHelper::findBelow(row("!saved:example.org"), "chatRoomItemStatus")->isVisible())
        << "nor a delivery mark";

    // Added while the column is open, with the same tag and partner as the first, so both count as
    // saved messages.
    auto &second = room("!saved2:example.org", "Saved messages", "more notes", 6'000, kMe);
    second.setAccountData("m.tag", QJsonObject{{"tags", QJsonObject{{"m.favourite", QJsonObject{}}}}});
    source->partners.insert("!saved2:example.org", kMe);
    // The room's data was changed directly in the fake; this tells the list to look at account
    // data again.
    source->syncAccountData();
    settle();
    // Checked first, so that a missing menu below cannot be put down to the list having missed the
    // second room.
    ASSERT_EQ(chats->savedMessagesCount(), 2);
    // The older room is clicked, the one that had no menu before: the count changes the rows
    // already shown, not just the new one.
    ASSERT_TRUE(helper->click(row("!saved:example.org"), Qt::RightButton));
    settle();
    EXPECT_EQ(menuEntries(helper->find("contextMenu")).size(), 2);
}

TEST_F(ChatsColumn, TheTitleFollowsStartUpAndTheConnection)
{
    usualRooms();
    open();
    // The view model is created by the QML, so the test takes it from the page instead of making
    // its own.
    auto *model = qvariant_cast<ChatMainViewModel *>(helper->find("chatMain")->property("viewModel"));
    ASSERT_NE(model, nullptr);
    // No client to bring up to date: the pass fails, is logged, and the
    // loader clears anyway.
    EXPECT_EQ(helper->find("chatMainTitle")->property("text").toString(), "Space");
    model->setDisconnected(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(helper->find("chatMainTitle")->property("text").toString(), "Waiting to connect...");
    EXPECT_EQ(helper->find("chatMainTabs")->isVisible(), false) << "no tabs without the blockchain extension";

    ASSERT_TRUE(helper->click("chatMainSearch"));
    EXPECT_TRUE(model->isSearch());
    // The search and the list may change places with an animation, so the test waits until one is
    // shown and the other hidden.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] { return helper->find("chatsSearch")->isVisible() && !helper->find("allChats")->isVisible(); }));
    // One button has two roles: during a search it closes the search instead of opening the menu.
    ASSERT_TRUE(helper->click("chatMainMenu"));
    EXPECT_FALSE(model->isSearch()) << "the close button leaves the search";
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("allChats")->isVisible(); }));
}

TEST_F(ChatsColumn, TabsCountUnreadChatsAndSlideBetweenThem)
{
    for (int i = 0; i < 10; ++i) {
        // The counts run from 1 to 10, 55 messages in all, so a badge of "10" can come just from
        // counting rooms.
        auto &r = room(QStringLiteral("!r%1:example.org").arg(i), QStringLiteral("Room %1").arg(i), "unread", 1'000 + i);
        r.setCounts(i + 1, 0);
    }
    // A room without unread messages, so that counting all rooms would give 11 and fail.
    room("!read:example.org", "Read", "all read", 500);
    // Loads AllChats alone, because ChatMain shows no tabs in this set-up. The provider starts as
    // null and is set once the scene exists, so the tabs must also appear through a later change.
    open(QSize(360, 640), QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Main
AllChats { property var provider: null; tabs: provider })"));
    // Built after open(), which creates the chat list. Without recommendations the Explore tab has
    // nothing new, hence no dot.
    ChatMainTabsProvider tabs(chats.get(), nullptr);
    helper->rootObject()->setProperty("provider", QVariant::fromValue(&tabs));
    settle();
    EXPECT_EQ(tabs.chatsCount(), 10);
    ASSERT_TRUE(helper->find("chatMainTabs")->isVisible());
    QQuickItem *chatsTab = helper->find("chatMainTabChats");
    EXPECT_EQ(QmlTestHelper::findBelow(chatsTab, "chatMainTabBadgeText")->property("text").toString(), "10");
    EXPECT_FALSE(QmlTestHelper::findBelow(helper->find("chatMainTabExplore"), "chatMainTabDot")->isVisible());
    helper->saveScreenshot("chats_column_tabs_light");

    // Moving to Explore slides it in from the right, and back from the left.
    QQuickItem *allChats = helper->find("allChats");
    QQuickItem *explore = helper->find("exploreTabContent");
    QQuickItem *list = helper->find("chatsTabContent");
    ASSERT_TRUE(helper->click("chatMainTabExplore"));
    // The direction is read right after the click: it must be set before the slide starts, as it
    // decides the side the new content comes from.
    EXPECT_EQ(allChats->property("slideDirection").toReal(), 1);
    // In a window 360 wide the list ends one full width to the left, at -360, with Explore at 0.
    // On the way back Explore ends at 360 on the right.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return explore->x() == 0 && list->x() == -360; }));
    EXPECT_EQ(tabs.currentTab(), 1);
    EXPECT_EQ(tabs.previousTab(), 0);
    ASSERT_TRUE(helper->click("chatMainTabChats"));
    EXPECT_EQ(allChats->property("slideDirection").toReal(), -1);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return list->x() == 0 && explore->x() == 360; }));
    ASSERT_TRUE(helper->click("chatMainTabChats"));
    // Had the second tap counted as a change, the previous tab would now be Chats, 0, instead of
    // Explore, 1.
    EXPECT_EQ(tabs.previousTab(), 1) << "a tap on the current tab changes nothing";

    // A room read elsewhere lowers the count at the next change of the list.
    source->find("!r0:example.org")->setCounts(0, 0);
    // The new count alone is not noticed; the sync reports the room as changed, and the 10 unread
    // rooms become 9.
    source->sync({"!r0:example.org"});
    settle();
    EXPECT_EQ(tabs.chatsCount(), 9);
}

TEST_F(ChatsColumn, ScreenshotsInBothThemes)
{
    usualRooms();
    source->find("!team:example.org")->setCounts(3, 1);
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        theme->setThemeMode(mode);
        open(QSize(360, 520));
        // Written in each round, because open() makes a new draft repository over empty storage.
        await(drafts->setMessage("!draft:example.org", "not sent yet"));
        rows()->select("!ann:example.org");
        settle();
        const QString path = helper->saveScreenshot(mode == ThemeMode::Dark ? "chats_column_dark" : "chats_column_light");
        EXPECT_FALSE(path.isEmpty());
        // The scene has to go before the container is emptied, since it resolves its services
        // there. The container is emptied because the next round registers the same types again.
        helper.reset();
        container.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// In the signed-in scope: the rows follow the conversation the home shows,
// and deleting the open chat closes its conversation.
TEST_F(ChatsColumn, DeletingTheOpenChatClosesItsConversation)
{
    usualRooms();
    // Loads the whole signed-in scope instead of the column alone, as the selected row follows
    // from the navigators that live there.
    open(QSize(1000, 700), QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/AuthorizedUserScope.qml"));
    auto *facade = qvariant_cast<AppNavigator *>(helper->rootObject()->property("appNavigator"));
    auto *conversations = helper->findAs<nav::Navigator>(QStringLiteral("chatsNavigator"));
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(conversations, nullptr);
    facade->pushNamed("group_chat_screen", QVariantMap{{"roomId", "!team:example.org"}, {"readonly", false}});
    settle();
    // The first route and the conversation make 2; closing the conversation must bring this back
    // to 1.
    ASSERT_EQ(conversations->depth(), 2);
    // No test code selects the row here: the mark comes from the conversation that was pushed.
    EXPECT_TRUE(row("!team:example.org")->property("selected").toBool());
    EXPECT_FALSE(row("!ann:example.org")->property("selected").toBool());

    ASSERT_TRUE(helper->click(row("!team:example.org"), Qt::RightButton));
    settle();
    const auto entries = menuEntries(helper->find("contextMenu"));
    ASSERT_EQ(entries.size(), 2);
    ASSERT_TRUE(helper->click(entries[1]));
    settle();
    ASSERT_TRUE(helper->click(helper->find("leaveButton")));
    settle();
    EXPECT_EQ(conversations->depth(), 1) << "the deleted chat's conversation is closed";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(helper->find("leaveTitle"), nullptr);
    // The row is still listed, as the fake source never reports the room as left; what has to go
    // is the selection.
    EXPECT_FALSE(row("!team:example.org")->property("selected").toBool());
}

// A click on a notification opens its room through the chat navigation;
// the page leaves when the navigation ended without replacing it.
TEST_F(ChatsColumn, ANotificationOpensItsRoom)
{
    usualRooms();
    open(QSize(1000, 700), QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/AuthorizedUserScope.qml"));
    auto *conversations = helper->findAs<nav::Navigator>(QStringLiteral("chatsNavigator"));
    ASSERT_NE(conversations, nullptr);
    // Pushed straight onto the conversations' navigator with the room id as its argument, the way
    // a notification click is played here.
    conversations->pushNamed(QStringLiteral("room_navigation"), QStringLiteral("!ann:example.org"));
    settle();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !navigation->opened.isEmpty(); }));
    EXPECT_EQ(navigation->opened, QStringList{"!ann:example.org"});
    // The held navigation keeps the page in place. A page that left at once would already give 1.
    EXPECT_EQ(conversations->depth(), 2) << "the page waits for the navigation";
    emit navigation->released();
    settle();
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return conversations->depth() == 1; }));
}

// A click on a notification of a room the account does not know returns
// both navigators to their first routes.
TEST_F(ChatsColumn, ANotificationOfAnUnknownRoomGoesHome)
{
    usualRooms();
    open(QSize(1000, 700), QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/AuthorizedUserScope.qml"));
    auto *facade = qvariant_cast<AppNavigator *>(helper->rootObject()->property("appNavigator"));
    auto *main = helper->findAs<nav::Navigator>(QStringLiteral("signedInNavigator"));
    auto *conversations = helper->findAs<nav::Navigator>(QStringLiteral("chatsNavigator"));
    ASSERT_NE(facade, nullptr);
    // The two pushes land in different navigators: the chat on the conversations, the contacts on
    // the main one. Each then has a page to give up, so a depth of 1 in both means something.
    facade->pushNamed("group_chat_screen", QVariantMap{{"roomId", "!team:example.org"}, {"readonly", false}});
    facade->pushNamed("contacts_screen");
    settle();
    ASSERT_EQ(main->depth(), 2);
    conversations->pushNamed(QStringLiteral("room_navigation"), QStringLiteral("!unknown:example.org"));
    settle();
    // Both depths are tested in one condition, so the wait ends when the two are back together and
    // not at a passing state of one.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return main->depth() == 1 && conversations->depth() == 1; }));
    // An unknown room must not reach the chat navigation at all, not even as an attempt.
    EXPECT_TRUE(navigation->opened.isEmpty());
}

} // namespace

#include "ChatsColumnQmlTest.moc"
