// The composer's emoji popup driven as a user: picking and deleting emojis,
// the context menu and its lock, the GIF and sticker tabs against the
// loopback GIF service, the preview with Send, and leaving the popup.
#include "EmojiPickerServices.h"
#include "FakeGifService.h"

#include <AnimationClock.h>
#include <AppThemeProvider.h>
#include <FakeClock.h>
#include <DesktopSnackbar.h>
#include <DiContainer.h>
#include <EmojisPickerModel.h>
#include <EmojisProvider.h>
#include <GifProvider.h>
#include <QmlTestHelper.h>
#include <ResolverScope.h>
#include <ThemeController.h>
#include <ViewModelFactories.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

// The scene stands in for the composer: the popup's callbacks write to properties of the root
// item, and the tests read those back from C++. The arrays are replaced through concat instead of
// changed in place, because a QML var property signals a change only when it is assigned. The url
// is turned into text so that the C++ side reads a plain string. The "outside" item gives the
// pointer a spot off the popup; in the 800 wide window it starts at x = 740.
const char *kPopupQml = R"(
import QtQuick
import Quelt.Features.Chat.EmojiPicker
Rectangle {
    id: root
    color: "white"
    property var picked: []
    property var gifs: []
    property int backspaces: 0
    property bool hidden: false
    Item { objectName: "outside"; x: parent.width - 60; y: 10; width: 40; height: 40 }
    MessageInputEmojisPopup {
        objectName: "popup"
        position: ({left: 10, bottom: 60})
        hideCallback: () => { root.hidden = true }
        emojiCallback: emoji => { root.picked = root.picked.concat([emoji]) }
        backspaceCallback: () => { root.backspaces += 1 }
        gifCallback: (url, name, id) => { root.gifs = root.gifs.concat([{url: url.toString(), name: name, id: id}]) }
    }
}
)";

// Loads the scene above on a test clock, with preferences in a temporary folder and a GIF service
// on this machine, so a test needs neither the user's settings nor the network. Input goes in
// through the QML helper as clicks, hovers and typed text. Results are read from the root item,
// the stored preferences or the requests the service recorded.
class EmojiPopupQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture for each test, so each one starts from an empty file in
        // its own folder.
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        // The settings are written before the provider and the scene exist, so whatever is read
        // while those are built is already there.
        preferences->setValue(GifServiceSettings::baseUrlKey, service.baseUrl());
        preferences->setValue(GifServiceSettings::apiKeyKey, QStringLiteral("test-key"));
        // One recent emoji, so the recent section and icon show.
        preferences->setValue(EmojisProvider::recentKey, QStringList{QStringLiteral("red heart")});
        // The theme gets a bare pointer, so the shared `preferences` member has to stay set for as
        // long as the theme lives.
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        emojis = std::make_shared<EmojisProvider>(preferences);
        quelt::test::provideEmojiPickers(container, preferences, emojis);
        // This has to come before load(): the scene's bindings run while it loads and need the
        // theme, the clock and the resolver by then.
        quelt::test::prepareEngine(qml.engine(), *theme, clock, container);
        root = qml.load(QString::fromUtf8(kPopupQml), {}, QSize(800, 700));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
        // `root` without checking it again.
        ASSERT_NE(root, nullptr);
        ASSERT_NE(qml.find(QStringLiteral("emojisPopupable")), nullptr);
        // The popup has grown to its size.
        settle();
        // 1.0 means the popup is fully open. Tests click right after this, so a popup still
        // growing would move its items under the pointer.
        EXPECT_DOUBLE_EQ(qml.find(QStringLiteral("popup"))->property("progress").toDouble(), 1.0);
    }
    // Timed steps (the popup's growing and fading) move on the test's clock.
    void settle()
    {
        using namespace std::chrono_literals;
        // 30 steps of 10 ms make 300 ms on the test's clock, with almost no real time spent.
        // Events are handled after each step, so what one step queues runs before the next.
        // Ordinary Qt timers do not follow this clock; tests that depend on those wait with qWait
        // or waitFor.
        for (int i = 0; i < 30; ++i) {
            clock.advance(10ms);
            QCoreApplication::processEvents();
        }
    }
    QStringList picked() const { return root->property("picked").toStringList(); }
    bool hidden() const { return root->property("hidden").toBool(); }
    // The pointer enters the popup's panel, then moves off it.
    void leavePopup()
    {
        // The pointer has to be inside first, since leaving counts only for a pointer that had
        // entered.
        ASSERT_TRUE(qml.hover(qml.find(QStringLiteral("popupOverlayPanel"))));
        ASSERT_TRUE(qml.hover(qml.find(QStringLiteral("outside"))));
        settle();
    }
    // The menu's rows, top to bottom.
    QList<QQuickItem *> menuRows() const
    {
        QList<QQuickItem *> rows;
        // The walk follows the visual children, so rows are found at whatever depth the menu nests
        // them. It is a std::function because the lambda calls itself by name.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("contextMenuItem"))
                rows << item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        // With no menu open the list stays empty, and the caller's check of the row count reports
        // it.
        if (QQuickItem *menu = qml.find(QStringLiteral("emojiContextMenu")))
            walk(menu);
        // Child order need not match the order on screen. Sorting by the scene position makes
        // rows[0] the top row, which the tests rely on when they pick an action by index.
        std::sort(rows.begin(), rows.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        return rows;
    }
    popups::DesktopSnackbar *toasts()
    {
        // The singleton is looked up by its QML name and taken from this engine, so it is the same
        // object that the scene's QML uses.
        const int id = qmlTypeId("Quelt.Ui.PopupsCore", 1, 0, "DesktopSnackbar");
        return qml.engine().singletonInstance<popups::DesktopSnackbar *>(id);
    }

    // Members are destroyed from the last to the first. The engine inside `qml` therefore goes
    // before the container, theme and clock it was given by address, and the temporary folder goes
    // last, after the settings that write into it.
    QTemporaryDir dir;
    FakeClock clock;
    test::FakeGifService service;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::shared_ptr<EmojisProvider> emojis;
    DiContainer container;
    test::QmlTestHelper qml;
    QQuickItem *root = nullptr;
};

TEST_F(EmojiPopupQmlTest, PickingAnEmojiAndBackspaceReportToTheComposer)
{
    // Item names join the section's name and the emoji's code points in hex. The same emoji in two
    // sections thus has two names, and a test can choose which one it clicks.
    QQuickItem *grinning = qml.find(QStringLiteral("EmojiItem_Smileys & Emotion_1f600"));
    ASSERT_NE(grinning, nullptr);
    ASSERT_TRUE(qml.click(grinning));
    // The heart has a recent item because SetUp stored "red heart". Its code has two parts, 2764
    // and the variation selector fe0f.
    QQuickItem *heart = qml.find(QStringLiteral("EmojiItem_Recent_2764-fe0f"));
    ASSERT_NE(heart, nullptr);
    ASSERT_TRUE(qml.click(heart));
    // Both picks arrive in click order as whole sequences: the heart keeps its selector, the last
    // three bytes EF B8 8F.
    EXPECT_EQ(picked(), (QStringList{QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F")}));
    ASSERT_TRUE(qml.click(QStringLiteral("emojiBackspace")));
    EXPECT_EQ(root->property("backspaces").toInt(), 1);
    qml.saveScreenshot(QStringLiteral("emoji-popup-emojis"));
}

TEST_F(EmojiPopupQmlTest, TheCategoryBarJumpsAndFollowsTheScrolling)
{
    QQuickItem *list = qml.find(QStringLiteral("emojisList"));
    ASSERT_NE(list, nullptr);
    // The icon is looked up anew on each call, as the bar may replace its items when the marks
    // change. A missing icon counts as not marked.
    auto marked = [this](const char *icon) {
        QQuickItem *item = qml.find(QString::fromLatin1(icon));
        return item && item->property("modelData").toMap().value("marked").toBool();
    };
    // Nothing is marked before the first scroll (the favourites, marked at
    // first, have no icon).
    EXPECT_FALSE(marked("categoryIcon_recent"));
    EXPECT_FALSE(marked("categoryIcon_0"));

    // The animals icon scrolls the list to the animals section and marks it.
    ASSERT_TRUE(qml.click(QStringLiteral("categoryIcon_2")));
    QQuickItem *animals = qml.find(QStringLiteral("EmojisCategory_Animals & Nature"));
    ASSERT_NE(animals, nullptr);
    // The list stops 40 above the section: for a section at y = 1500, contentY has to come within
    // 1 of 1460. Waiting allows for a scroll that takes time.
    ASSERT_TRUE(qml.waitFor([&] { return std::abs(list->property("contentY").toDouble() - (animals->y() - 40)) < 1; }));
    ASSERT_TRUE(qml.waitFor([&] { return marked("categoryIcon_2"); }));
    EXPECT_FALSE(marked("categoryIcon_0"));

    // Scrolling back to the top marks the recent emojis again.
    list->setProperty("contentY", 0);
    // The position was set directly and no icon was clicked, so this mark can come only from the
    // list's scrolling.
    ASSERT_TRUE(qml.waitFor([&] { return marked("categoryIcon_recent"); }));
    EXPECT_FALSE(marked("categoryIcon_2"));
}

TEST_F(EmojiPopupQmlTest, SearchNarrowsTheSectionsAndTheBar)
{
    QQuickItem *field = qml.find(QStringLiteral("emojiSearchField"));
    ASSERT_NE(field, nullptr);
    // The click gives the field the keyboard focus, without which the typed text would not reach
    // it.
    ASSERT_TRUE(qml.click(field));
    qml.typeText(QStringLiteral("dog face"));
    // The search may take effect after the typing returns. Once the dog is there the filter has
    // run, so the checks for absent items below mean something.
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("EmojiItem_Animals & Nature_1f436")) != nullptr; }));
    EXPECT_EQ(qml.find(QStringLiteral("EmojisCategory_Smileys & Emotion")), nullptr);
    // The icon keeps its category number: animals stay 2 although they are now the first category
    // left.
    EXPECT_NE(qml.find(QStringLiteral("categoryIcon_2")), nullptr);
    EXPECT_EQ(qml.find(QStringLiteral("categoryIcon_0")), nullptr);
}

TEST_F(EmojiPopupQmlTest, ContextMenuLocksThePopupAndItsActionsChangeTheLists)
{
    QQuickItem *grinning = qml.find(QStringLiteral("EmojiItem_Smileys & Emotion_1f600"));
    ASSERT_NE(grinning, nullptr);
    ASSERT_TRUE(qml.click(grinning, Qt::RightButton));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("emojiContextMenu")) != nullptr; }));
    // The menu's own timed steps finish here, before its rows are clicked.
    settle();
    // The emoji is highlighted while its menu is open.
    EXPECT_NE(grinning->property("color").value<QColor>().alpha(), 0);

    // While the menu is open the pointer may leave the popup.
    leavePopup();
    // leavePopup() moves only the test's clock. This real wait gives a close started by an
    // ordinary timer the chance to show up before the check.
    QTest::qWait(300);
    EXPECT_FALSE(hidden());

    // "Add to favorites" (the second row) stores the emoji and says so.
    QList<QQuickItem *> rows = menuRows();
    // An emoji in a category section has two actions, copy and add to favorites.
    ASSERT_EQ(rows.size(), 2);
    ASSERT_TRUE(qml.click(rows[1]));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("emojiContextMenu")) == nullptr; }));
    preferences->sync();
    // Favorites are stored by the emoji's name, not by its characters.
    EXPECT_EQ(preferences->value(EmojisProvider::favoritesKey).toStringList(), QStringList{QStringLiteral("grinning face")});
    ASSERT_NE(toasts()->current(), nullptr);
    EXPECT_EQ(toasts()->current()->property("text").toString(),
              QStringLiteral("Emoji ") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" added to favorites"));
    EXPECT_NE(qml.find(QStringLiteral("EmojiItem_Favorites_1f600")), nullptr);
    // The old toast is cleared so that the check after the next action cannot be met by it.
    toasts()->clean();

    // "Remove from recent" from the recent section's menu.
    QQuickItem *heart = qml.find(QStringLiteral("EmojiItem_Recent_2764-fe0f"));
    ASSERT_NE(heart, nullptr);
    ASSERT_TRUE(qml.click(heart, Qt::RightButton));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("emojiContextMenu")) != nullptr; }));
    settle();
    rows = menuRows();
    // A recent emoji has four actions: copy, add to favorites, remove it, and clear the whole
    // list. Index 2 removes just this one.
    ASSERT_EQ(rows.size(), 4);
    ASSERT_TRUE(qml.click(rows[2]));
    preferences->sync();
    // With a single recent emoji, removing it and clearing the list both leave nothing stored. The
    // toast's text below names the deleted emoji and so tells the two apart.
    EXPECT_TRUE(preferences->value(EmojisProvider::recentKey).toStringList().isEmpty());
    ASSERT_NE(toasts()->current(), nullptr);
    EXPECT_EQ(toasts()->current()->property("text").toString(),
              QStringLiteral("You have deleted ") + QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F") + QStringLiteral(" from recent"));
    toasts()->clean();

    // With the menu closed, leaving the popup closes it.
    QTest::qWait(50);
    // The same movement left the popup open while the menu was up. The short real wait before it
    // lets the menu finish closing and release its lock.
    leavePopup();
    EXPECT_TRUE(hidden());
}

TEST_F(EmojiPopupQmlTest, CopyPutsTheEmojiOnTheClipboardAndSaysSo)
{
    QQuickItem *grinning = qml.find(QStringLiteral("EmojiItem_Smileys & Emotion_1f600"));
    ASSERT_NE(grinning, nullptr);
    ASSERT_TRUE(qml.click(grinning, Qt::RightButton));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("emojiContextMenu")) != nullptr; }));
    settle();
    const QList<QQuickItem *> rows = menuRows();
    ASSERT_EQ(rows.size(), 2);
    ASSERT_TRUE(qml.click(rows[0]));
    settle();
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), grin);
    // Copying is announced by an item of its own, so it is searched for in the scene and not
    // through toasts().
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("copySnackBar")) != nullptr; }));
    EXPECT_EQ(qml.find(QStringLiteral("copySnackBar"))->property("text").toString(),
              QStringLiteral("Emojis ") + grin + QStringLiteral(" was copied"));
    // Nothing was stored.
    preferences->sync();
    EXPECT_TRUE(preferences->value(EmojisProvider::favoritesKey).toStringList().isEmpty());
}

TEST_F(EmojiPopupQmlTest, GifAndStickerTabsPreviewAndSend)
{
    ASSERT_TRUE(qml.click(QStringLiteral("tab_1")));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifTile_0")) != nullptr; }));
    // This has to be a fatal check, because the lines below index the first request.
    ASSERT_FALSE(service.requests.isEmpty());
    // Without search text the tab asks for the featured GIFs. Neither a query nor a position is
    // sent, which makes it the first page.
    EXPECT_EQ(service.requests[0].endpoint, QStringLiteral("featured"));
    EXPECT_EQ(service.requests[0].value("media_filter"), QStringLiteral("tinygif,gif"));
    EXPECT_FALSE(service.requests[0].has("q"));
    EXPECT_FALSE(service.requests[0].has("pos"));
    // Drawn by the software renderer (as here), which draws no mask, the
    // tile's picture is drawn itself.
    EXPECT_TRUE(test::QmlTestHelper::findBelow(qml.find(QStringLiteral("gifTile_0")), QStringLiteral("gifTileImage"))
                    ->isVisible());
    qml.saveScreenshot(QStringLiteral("emoji-popup-gifs"));

    ASSERT_TRUE(qml.click(QStringLiteral("gifTile_0")));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifPreview")) != nullptr; }));
    // The window behind the preview is blurred.
    ASSERT_NE(qml.find(QStringLiteral("gifPreviewBackdrop")), nullptr);
    EXPECT_TRUE(qml.find(QStringLiteral("gifPreviewBackdrop"))->isVisible());
    EXPECT_TRUE(qml.waitFor([this] {
        return qml.find(QStringLiteral("gifPreviewBackdropImage"))->property("status").toInt() == 1; // Image.Ready
    }));
    qml.saveScreenshot(QStringLiteral("emoji-popup-gif-preview"));
    // The preview locks the popup.
    leavePopup();
    // As with the menu, real time is allowed for a late close.
    QTest::qWait(300);
    EXPECT_FALSE(hidden());
    ASSERT_TRUE(qml.click(QStringLiteral("gifPreviewSend")));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifPreview")) == nullptr; }));
    const QVariantList gifs = root->property("gifs").toList();
    // Exactly one entry shows that the tap on the tile sent nothing by itself and that Send
    // reported once.
    ASSERT_EQ(gifs.size(), 1);
    const QVariantMap gif = gifs.first().toMap();
    EXPECT_EQ(gif.value("url").toString(), QStringLiteral("https://media.example/gif/featured-0.gif"));
    EXPECT_EQ(gif.value("name").toString(), QStringLiteral("featured 0"));
    EXPECT_EQ(gif.value("id").toString(), QStringLiteral("featured-0"));

    // Stickers: the transparent formats and the sticker filter.
    const auto before = service.requests.size();
    ASSERT_TRUE(qml.click(QStringLiteral("tab_2")));
    ASSERT_TRUE(qml.waitFor([&] { return service.requests.size() > before; }));
    EXPECT_EQ(service.requests.last().value("searchfilter"), QStringLiteral("sticker"));
    EXPECT_EQ(service.requests.last().value("media_filter"), QStringLiteral("tinygif_transparent,gif_transparent"));
    // The sticker tiles have replaced the GIF tiles.
    ASSERT_TRUE(qml.waitFor([this] {
        QQuickItem *tile = qml.find(QStringLiteral("gifTile_1"));
        return tile && tile->isVisible() && tile->property("previewUrl").toUrl().path().contains(QLatin1String("gif_transparent"));
    }));
    qml.saveScreenshot(QStringLiteral("emoji-popup-stickers"));

    // A preview closed with back sends nothing.
    ASSERT_TRUE(qml.click(QStringLiteral("gifTile_1")));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifPreview")) != nullptr; }));
    ASSERT_TRUE(qml.click(QStringLiteral("gifPreviewBack")));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifPreview")) == nullptr; }));
    // The one entry is the GIF sent earlier in this test.
    EXPECT_EQ(root->property("gifs").toList().size(), 1);
}

TEST_F(EmojiPopupQmlTest, ScrollingNearTheEndLoadsTheNextPageAndATapBesideThePreviewClosesIt)
{
    ASSERT_TRUE(qml.click(QStringLiteral("tab_1")));
    // Tile 49 is the last of the first page of 50.
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifTile_49")) != nullptr; }));
    ASSERT_EQ(service.requests.size(), 1);
    QQuickItem *grid = qml.find(QStringLiteral("gifGrid"));
    ASSERT_NE(grid, nullptr);
    // This is the largest contentY, where the view touches the end of the content. With end =
    // 3000, a position of 2100 leaves 900 below the view and 2300 leaves 700, one on each side of
    // the 800 limit.
    const double end = grid->property("contentHeight").toDouble() - grid->height();
    // The grid has to be long enough for end - 900 to be a real position inside it.
    ASSERT_GT(end, 1000);
    // Still more than 800 below the view: nothing is asked.
    grid->setProperty("contentY", end - 900);
    // Real time passes so that a request sent by mistake would be counted.
    QTest::qWait(50);
    EXPECT_EQ(service.requests.size(), 1);
    grid->setProperty("contentY", end - 700);
    // Tile 99 closes the second page, so both pages of 50 are in the grid.
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifTile_99")) != nullptr; }));
    ASSERT_EQ(service.requests.size(), 2);
    // The second request continues after the first 50 results.
    EXPECT_EQ(service.requests[1].value("pos"), QStringLiteral("50"));

    // A tap beside the preview's buttons closes it and sends nothing.
    QQuickItem *inView = nullptr;
    // Tiles are placed in content coordinates, so they are compared with contentY. After the
    // scroll the first tiles lie above the view and may not exist at all; the loop takes the first
    // tile that is wholly visible, as a click on a clipped one could miss.
    const double top = grid->property("contentY").toDouble();
    for (int i = 0; i < 100 && !inView; ++i) {
        QQuickItem *tile = qml.find(QStringLiteral("gifTile_%1").arg(i));
        if (tile && tile->y() >= top && tile->y() + tile->height() <= top + grid->height())
            inView = tile;
    }
    ASSERT_NE(inView, nullptr);
    ASSERT_TRUE(qml.click(inView));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifPreview")) != nullptr; }));
    // The click goes to the window at a fixed point, since the empty area of the preview is the
    // target. A change to the window's size or the preview's layout has to keep this point off the
    // buttons.
    QTest::mouseClick(qml.window(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifPreview")) == nullptr; }));
    EXPECT_TRUE(root->property("gifs").toList().isEmpty());
}

TEST_F(EmojiPopupQmlTest, GridColumnsFollowItsWidth)
{
    ASSERT_TRUE(qml.click(QStringLiteral("tab_1")));
    ASSERT_TRUE(qml.waitFor([this] { return qml.find(QStringLiteral("gifTile_3")) != nullptr; }));
    QQuickItem *grid = qml.find(QStringLiteral("gifGrid"));
    ASSERT_NE(grid, nullptr);
    // The popup is at most 360 wide: three 100-pixel columns.
    QSet<int> lefts;
    // Tiles in one column share their x, so the number of different values is the number of
    // columns. Six tiles in three columns give each value twice, while a fourth column would add a
    // fourth value.
    for (int i = 0; i < 6; ++i)
        lefts << int(qml.find(QStringLiteral("gifTile_%1").arg(i))->x());
    EXPECT_EQ(lefts.size(), 3);
}

} // namespace
} // namespace quelt::chat
