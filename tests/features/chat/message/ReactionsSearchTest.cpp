// The overlay's reaction catalogue: the quick row, the reaction search with
// its sectioned grid and category bar, and picking, over a small catalogue
// whose first sections hold 7 and 8 emojis.

#include "ConversationFixture.h"
#include "EmojiCatalogue.h"
#include "ReactionsPickerModel.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace quelt;
using namespace quelt::test;

namespace {

QString character(char32_t code) { return QString::fromUcs4(&code, 1); }

// Every category: 7 smileys, 8 people, 30 animals (the first a dog), 10
// foods, 20 places, 3 activities, 20 objects, 3 symbols, 2 flags.
std::unique_ptr<emoji::EmojiCatalogue> catalogue()
{
    struct Run {
        char32_t first;
        int count;
        int category;
        const char *word;
    };
    const Run runs[] = {{0x1F600, 7, 0, "smiley"}, {0x1F466, 8, 1, "person"}, {0x1F400, 30, 2, "animal"},
                        {0x1F345, 10, 3, "food"},  {0x1F680, 20, 4, "place"}, {0x1F3A8, 3, 5, "activity"},
                        {0x1F4A0, 20, 6, "object"}, {0x1F500, 3, 7, "symbol"},   {0x1F3C1, 2, 8, "flag"}};
    QByteArray data = "quelt-emoji\t15.0\t103\n";
    for (const auto &run : runs) {
        for (int i = 0; i < run.count; ++i) {
            const QString name = run.first == 0x1F400 && i == 0 ? QStringLiteral("Dog face")
                                                                 : QString("%1 %2").arg(run.word).arg(i);
            const QString shortName = name.toLower().replace(' ', '_');
            data += (character(run.first + i) + '\t' + name + '\t' + QString::number(run.category) + "\tsub\t" +
                     shortName + '|' + run.word)
                        .toUtf8() +
                    '\n';
        }
    }
    auto parsed = emoji::EmojiCatalogue::parse(data);
    if (!parsed)
        throw std::runtime_error("test catalogue unreadable");
    return parsed;
}

struct Picker {
    QTemporaryDir dir;
    std::unique_ptr<emoji::EmojiCatalogue> entries = catalogue();
    std::shared_ptr<ReactionsProvider> provider = std::make_shared<ReactionsProvider>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat), *entries);
    ReactionsPickerModel model{provider};
};

QStringList names(const QVariantList &sections)
{
    QStringList out;
    for (const auto &s : sections)
        out << s.toMap().value("name").toString() + ":" +
                   QString::number(s.toMap().value("emojis").toStringList().size()) + "@" +
                   QString::number(s.toMap().value("offset").toDouble()) + "+" +
                   QString::number(s.toMap().value("height").toDouble());
    return out;
}

TEST(ReactionsPickerModel, SectionsAndOffsetsFollowTheSearchTheRecentListAndTheWidth)
{
    Picker p;
    p.model.setGridWidth(302);
    EXPECT_EQ(p.model.columns(), 7);
    // No recent reactions: no Recent section, the first category at 0.
    EXPECT_EQ(names(p.model.sections()),
              (QStringList{"Smileys & Emotion:7@0+75", "People & Body:8@75+115", "Animals & Nature:30@190+235",
                           "Food & Drink:10@425+115", "Travel & Places:20@540+155", "Activities:3@695+75",
                           "Objects:20@770+155", "Symbols:3@925+75", "Flags:2@1000+75"}));
    EXPECT_EQ(p.model.sectionAt(0), 0);
    EXPECT_EQ(p.model.sectionAt(200), 2);

    // Blanks and capitals do not change a search.
    p.model.setQuery("  DOG ");
    EXPECT_EQ(names(p.model.sections()), QStringList{"Animals & Nature:1@0+75"});
    p.model.setQuery("nothing like this");
    EXPECT_TRUE(p.model.sections().isEmpty());
    EXPECT_EQ(p.model.sectionAt(0), -1);

    // A search that keeps every section but shrinks them: the offsets follow
    // the new counts.
    p.model.setQuery("1");
    EXPECT_EQ(names(p.model.sections()),
              (QStringList{"Smileys & Emotion:1@0+75", "People & Body:1@75+75", "Animals & Nature:12@150+115",
                           "Food & Drink:1@265+75", "Travel & Places:11@340+115", "Activities:1@455+75",
                           "Objects:11@530+115", "Symbols:1@645+75", "Flags:1@720+75"}));

    // A pick becomes the most recent reaction: the Recent section comes
    // first, with the recent icon above the first category.
    p.model.setQuery("");
    QSignalSpy quick(&p.model, &ReactionsPickerModel::quickReactionsChanged);
    ASSERT_TRUE(p.model.pick(character(0x1F402)));
    EXPECT_FALSE(p.model.pick("not an emoji"));
    EXPECT_EQ(quick.count(), 1);
    EXPECT_EQ(p.model.quickReactions().first(), character(0x1F402));
    EXPECT_EQ(p.model.quickReactions().size(), 103);
    EXPECT_EQ(names(p.model.sections()).mid(0, 3),
              (QStringList{"Recent:1@0+75", "Smileys & Emotion:7@75+75", "People & Body:8@150+115"}));
    EXPECT_EQ(p.model.sectionAt(10), 0);
    EXPECT_EQ(p.model.sectionAt(75), 1);

    // A narrower grid: fewer columns, taller sections.
    p.model.setGridWidth(130);
    EXPECT_EQ(p.model.columns(), 3);
    EXPECT_EQ(names(p.model.sections()).mid(0, 2), (QStringList{"Recent:1@0+75", "Smileys & Emotion:7@75+155"}));
}

// The search as the user meets it: from the overlay's more-reactions button.
struct SearchOnScreen {
    Picker picker;
    Conversation c;

    explicit SearchOnScreen(QVariantMap options = {})
        : c({text(1, "@bob:example.org"), text(2, kMe)}, options,
            {{"reactionsPicker", QVariant::fromValue<QObject *>(&picker.model)}})
    {
    }

    QQuickItem *find(const QString &name) { return c.view.find(name); }
    QQuickItem *grid() { return find("reactionsGrid"); }
    bool openSearch()
    {
        return c.openMenu("$m2") && c.view.click(find("moreReactions")) &&
               c.view.waitFor([&] { return find("reactionsSearch") != nullptr; });
    }
    // Which bar icons there are, and which one is selected.
    QStringList icons()
    {
        QStringList out;
        QQuickItem *bar = find("categoryIcons");
        if (!bar)
            return out;
        for (QQuickItem *item : bar->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (item->objectName().startsWith("categoryIcon_") && item->isVisible())
                out << item->objectName().mid(13) + (item->property("selected").toBool() ? "*" : "");
        }
        out.sort();
        return out;
    }
    void wheel(QQuickItem *item, int steps)
    {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QWheelEvent event(at, at, QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(c.view.window(), &event);
    }
};

// Escape while searching goes back to the quick row, with the overlay
// still open and nothing sent; a second Escape closes the overlay.
TEST(ReactionsSearch, EscapeClosesTheSearchThenTheOverlay)
{
    SearchOnScreen s;
    ASSERT_NE(s.c.root, nullptr);
    ASSERT_TRUE(s.openSearch());
    s.c.view.typeText("dog");
    s.c.view.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.find("reactionsSearch") == nullptr; }));
    ASSERT_NE(s.c.overlay(), nullptr);
    EXPECT_TRUE(s.find("quickReactions")->isVisible());
    s.c.view.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(s.c.closed());
    EXPECT_TRUE(s.c.room.reactions.isEmpty());
}

// The quick row shows whole emojis only: the panel's room before the more
// button holds eight cells and cut a ninth in half before.
TEST(ReactionsSearch, TheQuickRowCutsNoEmoji)
{
    SearchOnScreen s;
    ASSERT_NE(s.c.root, nullptr);
    ASSERT_TRUE(s.c.openMenu("$m1"));
    QQuickItem *quick = s.find("quickReactions");
    QQuickItem *more = s.find("moreReactions");
    ASSERT_NE(quick, nullptr);
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.find("quickReaction_" + character(0x1F600)) != nullptr; }));
    EXPECT_EQ(std::fmod(quick->width(), 32.0), 0.0);
    EXPECT_GE(quick->width(), 8 * 32);
    EXPECT_LE(quick->x() + quick->width(), more->x());
    EXPECT_EQ(quick->property("snapMode").toInt(), 1); // ListView.SnapToItem
}

TEST(ReactionsSearch, TheGridItsBarAndTheFieldWorkTogether)
{
    SearchOnScreen s;
    ASSERT_NE(s.c.root, nullptr);
    ASSERT_TRUE(s.c.openMenu("$m2"));
    // The quick row: the catalogue in order (nothing recent yet).
    EXPECT_NE(s.find("quickReaction_" + character(0x1F600)), nullptr);
    ASSERT_TRUE(s.c.view.click(s.find("moreReactions")));
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.find("reactionsSearch") != nullptr; }));
    QQuickItem *panel = s.find("reactionsPanel");
    EXPECT_EQ(panel->size(), QSizeF(310, 310));
    EXPECT_EQ(s.grid()->width(), 302);
    EXPECT_EQ(s.find("ReactionsCategory_Smileys & Emotion")->height(), 75);
    EXPECT_EQ(s.find("ReactionsCategory_People & Body")->height(), 115);
    EXPECT_EQ(s.icons(), (QStringList{"0*", "1", "2", "3", "4", "5", "6", "7", "8"}));
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.c.overlay()->opacity() == 1; }));
    s.c.view.saveScreenshot("reaction_search");

    // The Food icon scrolls the grid to its section's top and selects it.
    ASSERT_TRUE(s.c.view.click(s.find("categoryIcon_3")));
    QQuickItem *food = s.find("ReactionsCategory_Food & Drink");
    ASSERT_NE(food, nullptr);
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.grid()->property("contentY").toDouble() == food->y(); }));
    EXPECT_EQ(food->y(), 425);
    EXPECT_EQ(s.icons(), (QStringList{"0", "1", "2", "3*", "4", "5", "6", "7", "8"}));
    // Scrolling up by hand moves the highlight; the same icon again
    // scrolls back to its section.
    s.wheel(s.grid(), 2);
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.grid()->property("contentY").toDouble() < 425; }));
    ASSERT_TRUE(s.c.view.waitFor([&] { return !s.icons().contains("3*"); }));
    ASSERT_TRUE(s.c.view.click(s.find("categoryIcon_3")));
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.grid()->property("contentY").toDouble() == 425; }));

    // Typing filters the sections; capitals do not matter.
    s.c.view.typeText("DOG");
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.icons() == QStringList{"2*"}; }));
    // The shorter grid shows its one section from the top.
    EXPECT_TRUE(s.c.view.waitFor([&] { return s.find("ReactionsItem_Animals & Nature_" + character(0x1F400)) != nullptr; }));
    EXPECT_EQ(s.grid()->property("contentY").toDouble(), 0);
    EXPECT_EQ(s.find("ReactionsCategory_Smileys & Emotion"), nullptr);
    s.c.view.typeText("zz");
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.icons().isEmpty(); }));
    EXPECT_EQ(s.find("ReactionsCategory_Animals & Nature"), nullptr);
    // Clearing the field brings the whole catalogue back.
    ASSERT_TRUE(s.c.view.click(s.find("searchClear")));
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.icons().size() == 9; }));

    // The close button returns to the quick row without reacting.
    ASSERT_TRUE(s.c.view.click(s.find("searchClose")));
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.find("reactionsSearch") == nullptr; }));
    EXPECT_EQ(panel->height(), 44);
    EXPECT_NE(s.c.overlay(), nullptr);
    EXPECT_TRUE(s.c.room.reactions.isEmpty());
}

TEST(ReactionsSearch, PickingReactsRecordsTheEmojiAsRecentAndCloses)
{
    SearchOnScreen s;
    ASSERT_NE(s.c.root, nullptr);
    ASSERT_TRUE(s.openSearch());
    const QString dog = character(0x1F400);
    s.c.view.typeText("dog");
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.find("ReactionsItem_Animals & Nature_" + dog) != nullptr; }));
    ASSERT_TRUE(s.c.view.click(s.find("ReactionsItem_Animals & Nature_" + dog)));
    ASSERT_TRUE(s.c.closed());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !s.c.room.reactions.isEmpty(); }));
    EXPECT_EQ(s.c.room.reactions, QStringList{"$m2 " + dog});
    EXPECT_EQ(s.picker.provider->recent().first()->name, "Dog face");

    // Next time: the quick row starts with it, and the search with a Recent
    // section and its icon; a quick pick records too.
    ASSERT_TRUE(s.c.openMenu("$m1"));
    QQuickItem *quick = s.find("quickReactions");
    ASSERT_NE(quick, nullptr);
    QQuickItem *first = nullptr;
    QMetaObject::invokeMethod(quick, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), "quickReaction_" + dog);
    ASSERT_TRUE(s.c.view.click(s.find("moreReactions")));
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.find("ReactionsCategory_Recent") != nullptr; }));
    EXPECT_EQ(s.icons().first(), "0");
    EXPECT_TRUE(s.icons().contains("recent*"));
    EXPECT_EQ(s.find("ReactionsCategory_Smileys & Emotion")->y(), 75);
    ASSERT_TRUE(s.c.view.click(s.find("searchClose")));
    const QString smiley = character(0x1F601);
    ASSERT_TRUE(s.c.view.waitFor([&] { return s.find("quickReaction_" + smiley) != nullptr; }));
    ASSERT_TRUE(s.c.view.click(s.find("quickReaction_" + smiley)));
    ASSERT_TRUE(s.c.closed());
    EXPECT_EQ(s.picker.provider->recent().first()->emoji, smiley);
}

// Opened near the bottom of the window, the search stays inside it; where
// it fits it opens at the quick row's place.
TEST(ReactionsSearch, TheOpenSearchKeepsClearOfTheBottomEdge)
{
    struct Case {
        const char *what;
        QVariantMap options;
        double top;
    };
    const Case cases[] = {
        // Three entries (174) and the quick row (52) end at the bottom:
        // the row at 374, which leaves no room for 310 below it.
        {"short menu: lifted", {{"canReact", true}}, 600 - 8 - 310},
        // Six entries (348): the row at 200, and 200 + 310 fits.
        {"long menu: in place", {{"canReact", true}, {"canReply", true}, {"canRedact", true}, {"canTogglePin", true}},
         600 - 348 - 52},
    };
    for (const auto &c : cases) {
        SearchOnScreen s(c.options);
        ASSERT_NE(s.c.root, nullptr);
        ASSERT_TRUE(s.openSearch()) << c.what; // the newest message sits at the bottom
        QQuickItem *panel = s.find("reactionsPanel");
        EXPECT_NEAR(panel->mapToScene({0, 0}).y(), c.top, 0.5) << c.what;
    }
}

} // namespace
