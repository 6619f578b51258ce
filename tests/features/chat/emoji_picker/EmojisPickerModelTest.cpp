// The emoji tab over small catalogues: columns and section offsets, the
// category bar's marks while scrolling, jumps, the search and the context
// menus' actions with their notices and stored lists.
#include "EmojiProvidersFixture.h"
#include "EmojisPickerModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::chat;

namespace {

// Smileys 9, people 8, animals 3 (names "s0".."s8", "p0".., "a0".."a2"),
// then one emoji in each of the other six categories ("x3".."x8").
QByteArray sizedCatalogue()
{
    // A header line comes first, then one line per emoji with tabs between the fields: sequence,
    // name, category number, subgroup and a last field that repeats the name.
    QByteArray data = "quelt-emoji\t15.0\t26\n";
    // The code point runs on through all categories, so no two entries share an emoji. The 9 + 8 +
    // 3 + 6 = 26 entries take 1F600 to 1F619.
    char32_t next = 0x1F600;
    auto add = [&](const char *prefix, int category, int count) {
        for (int i = 0; i < count; ++i) {
            const QString sequence = QString::fromUcs4(&next, 1);
            ++next;
            const QByteArray name = QByteArray(prefix) + QByteArray::number(i);
            data += sequence.toUtf8() + '\t' + name + '\t' + QByteArray::number(category) + "\tsub\t" + name + '\n';
        }
    };
    // The sizes are chosen around the grid's row limits: at eight columns 9 emojis need a second
    // row, 8 fill one row exactly and 3 leave it partly empty. Changing them shifts the offsets
    // expected throughout the tests.
    add("s", 0, 9);
    add("p", 1, 8);
    add("a", 2, 3);
    // These names carry the category number and not an index, so none of them contains "1" and a
    // search for it finds only the first three categories.
    for (int category = 3; category < 9; ++category) {
        const QString sequence = QString::fromUcs4(&next, 1);
        ++next;
        data += sequence.toUtf8() + "\tx" + QByteArray::number(category) + '\t' + QByteArray::number(category) +
                "\tsub\tx" + QByteArray::number(category) + '\n';
    }
    return data;
}

// Gives each test the small catalogue and an empty preferences file. Tests change the lists
// through the same provider the model holds, so the model has to notice changes it did not make
// itself.
class EmojisPickerModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalogue = emoji::EmojiCatalogue::parse(sizedCatalogue());
        ASSERT_TRUE(catalogue);
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }
    std::shared_ptr<EmojisProvider> provider()
    {
        // The provider is built on the first call and then shared. A second one would keep its own
        // lists, and the model would not hear of changes made to it.
        if (!m_provider)
            m_provider = std::make_shared<EmojisProvider>(preferences, *catalogue);
        return m_provider;
    }
    // The result is dereferenced at once, so `name` has to be one that sizedCatalogue() created.
    const emoji::Emoji &entry(const char *name) const { return *catalogue->byName(QString::fromLatin1(name)); }
    QStringList stored(const QString &key) const
    {
        // Lists are read back from the preferences and not from the provider, which shows that a
        // change was really stored.
        preferences->sync();
        return preferences->value(key).toStringList();
    }

    QTemporaryDir dir;
    // The provider is built from this catalogue and is declared after it, so it is destroyed
    // first.
    std::unique_ptr<emoji::EmojiCatalogue> catalogue;
    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<EmojisProvider> m_provider;
};

TEST(EmojisPickerGrid, ColumnsAndSectionHeights)
{
    // 360 gives 356 / 44 = 8.09, so 8 columns; 356 gives exactly 8, and one pixel less gives 7.98,
    // so 7. At 48 one column just fits. Narrower, zero and negative widths still give one column,
    // which keeps the row count from dividing by zero.
    struct Case {
        double width;
        int columns;
    };
    // floor((width + 12 - 16) / 44)
    for (const Case c : {Case{360, 8}, Case{356, 8}, Case{355, 7}, Case{48, 1}, Case{10, 1}, Case{0, 1}, Case{-3, 1}})
        EXPECT_EQ(EmojiGridLayout::columns(c.width, EmojiGridLayout::kComposer), c.columns) << c.width;
    struct Height {
        qsizetype count;
        int columns;
        double height;
    };
    // A section takes 30 plus 40 for each started row. At eight columns 8 emojis need one row
    // (70), 9 and 16 need two (110) and 17 need three (150). A count of zero is measured like one
    // row.
    for (const Height h : {Height{8, 8, 70}, Height{9, 8, 110}, Height{1, 8, 70}, Height{16, 8, 110},
                           Height{17, 8, 150}, Height{0, 8, 70}})
        EXPECT_DOUBLE_EQ(EmojiGridLayout::sectionHeight(h.count, h.columns, EmojiGridLayout::kComposer), h.height)
            << h.count;
}

TEST_F(EmojisPickerModelTest, OffsetsFollowFavouritesRecentAndTheWidth)
{
    EmojisPickerModel model(provider());
    model.setWidth(360);
    // Smileys take two rows, 110, so people start at 110; people take one row, 70, so animals
    // start at 180. The others follow 70 apart up to 600, and the last one's height makes the
    // content 670.
    ASSERT_EQ(model.columns(), 8);
    // No favourites or recent: the first category starts at the top.
    EXPECT_EQ(model.categoryOffsets(), (QList<double>{0, 110, 180, 250, 320, 390, 460, 530, 600}));
    EXPECT_DOUBLE_EQ(model.contentHeight(), 670);
    const QVariantList sections = model.sections();
    // Empty favourites and recent lists get no section, so index 0 is the first category.
    ASSERT_EQ(sections.size(), 9);
    EXPECT_EQ(sections[0].toMap().value("key").toString(), QStringLiteral("EmojisCategory_Smileys & Emotion"));
    EXPECT_DOUBLE_EQ(sections[1].toMap().value("height").toDouble(), 70);

    // One favourite and two recent: both sections come first.
    provider()->addToFavorites(entry("s0"));
    provider()->addToRecent({&entry("p1"), &entry("a2")});
    // One favourite and two recent emojis take one row each, 70 + 70, which moves every category
    // down by 140: 110 becomes 250 and 600 becomes 740.
    EXPECT_DOUBLE_EQ(model.recentOffset(), 70);
    EXPECT_EQ(model.categoryOffsets().mid(0, 3), (QList<double>{140, 250, 320}));
    EXPECT_DOUBLE_EQ(model.jumpOffset("favorites"), 0);
    EXPECT_DOUBLE_EQ(model.jumpOffset("recent"), 70);
    EXPECT_DOUBLE_EQ(model.jumpOffset("category", 1), 250);
    EXPECT_DOUBLE_EQ(model.jumpOffset("category", 8), 740);

    // A narrower list: three columns, more rows everywhere.
    model.setWidth(140);
    // (140 + 12 - 16) / 44 = 3.09, so three columns. Smileys and people now both need three rows,
    // 150 each, while animals still fit in one, hence 140, 290, 440, 510.
    ASSERT_EQ(model.columns(), 3);
    EXPECT_EQ(model.categoryOffsets(), (QList<double>{140, 290, 440, 510, 580, 650, 720, 790, 860}));

    // Clearing the favourites removes their section and icon.
    provider()->cleanFavorites();
    // -1 says that there is no such section to jump to. It cannot be confused with 0, the top of
    // the list.
    EXPECT_DOUBLE_EQ(model.jumpOffset("favorites"), -1);
    EXPECT_DOUBLE_EQ(model.recentOffset(), 0);
    EXPECT_EQ(model.categoryOffsets().mid(0, 3), (QList<double>{70, 220, 370}));
    const QVariantList icons = model.barIcons();
    ASSERT_FALSE(icons.isEmpty());
    EXPECT_EQ(icons.first().toMap().value("kind").toString(), QStringLiteral("recent"));
}

TEST_F(EmojisPickerModelTest, ScrollingMarksTheSectionOnTheBar)
{
    provider()->addToFavorites(entry("s0"));
    provider()->addToRecent({&entry("p1")});
    // The lists are filled before the model exists, so the favourites it marks at first do have a
    // section and an icon.
    EmojisPickerModel model(provider());
    model.setWidth(360);
    // favourites 0..70, recent 70..140, categories at 140, 250, 320, ... 880.
    EXPECT_TRUE(model.favoritesMarked());
    // The spy starts after the width is set, so only changes caused by scrolling are counted.
    QSignalSpy bar(&model, &EmojisPickerModel::barChanged);
    struct Case {
        double position;
        const char *marked;
    };
    // A section owns its first pixel but not the first of the next: 69 is still favourites, 70 is
    // recent. A position past the end keeps the last category. The final case goes back up and
    // leaves the model in the favourites for the check after the loop.
    for (const Case c : {Case{0, "favorites"}, Case{69, "favorites"}, Case{70, "recent"}, Case{139, "recent"},
                         Case{140, "0"}, Case{249, "0"}, Case{250, "1"}, Case{320, "2"}, Case{5000, "8"}, Case{10, "favorites"}}) {
        model.reportScroll(c.position);
        const QString marked = model.favoritesMarked() ? QStringLiteral("favorites")
                               : model.recentMarked()  ? QStringLiteral("recent")
                                                       : QString::number(model.markedCategory());
        EXPECT_EQ(marked, QString::fromLatin1(c.marked)) << c.position;
        // The icons are counted separately from the getters, so a mark left behind on the previous
        // icon would show here.
        int markedIcons = 0;
        for (const QVariant &icon : model.barIcons())
            markedIcons += icon.toMap().value("marked").toBool() ? 1 : 0;
        EXPECT_EQ(markedIcons, 1) << c.position;
    }
    // Staying inside one section tells the bar nothing new.
    const auto before = bar.count();
    // 10 and 12 both lie in the favourites' range of 0 to 70.
    model.reportScroll(12);
    EXPECT_EQ(bar.count(), before);
}

TEST_F(EmojisPickerModelTest, WithoutFavouritesOrRecentNothingIsMarkedUntilTheFirstReport)
{
    EmojisPickerModel model(provider());
    model.setWidth(360);
    // The first mark is on the favourites, which have no icon while the list is empty, so the bar
    // starts with nothing marked.
    for (const QVariant &icon : model.barIcons()) {
        EXPECT_NE(icon.toMap().value("kind").toString(), QStringLiteral("favorites"));
        EXPECT_FALSE(icon.toMap().value("marked").toBool());
    }
    // Even a report of the unchanged position 0 moves the mark, here to the first category.
    model.reportScroll(0);
    EXPECT_EQ(model.markedCategory(), 0);
}

TEST_F(EmojisPickerModelTest, SearchUsesTheOffsetsOfTheFilteredSections)
{
    EmojisPickerModel model(provider());
    model.setWidth(360);
    // "1" matches s1, p1 and a1: three sections of one emoji each, so every
    // count of sections is the same as before, yet the offsets change.
    model.setQuery(QStringLiteral("1"));
    EXPECT_EQ(model.categoryOffsets(), (QList<double>{0, 70, 140}));
    EXPECT_DOUBLE_EQ(model.jumpOffset("category", 2), 140);
    // The second filtered section covers 70 to 140. With the unfiltered offsets, 75 would still
    // fall in the smileys, which end at 110.
    model.reportScroll(75);
    EXPECT_EQ(model.markedCategory(), 1);

    // Only people match: the bar shows one category icon.
    model.setQuery(QStringLiteral("p"));
    const QVariantList icons = model.barIcons();
    ASSERT_EQ(icons.size(), 1);
    // The icon carries the category's own number, 1 for people, although it is the only one left
    // at index 0.
    EXPECT_EQ(icons.first().toMap().value("category").toInt(), 1);
    // The smileys exist in the catalogue but are filtered out, so a jump to them has no target.
    EXPECT_DOUBLE_EQ(model.jumpOffset("category", 0), -1);

    // A change of the lists shows the full data again, search text or not.
    provider()->addToRecent({&entry("a0")});
    // The query is still "p", which a0 does not match, yet all nine categories and the new recent
    // emoji are there.
    EXPECT_EQ(model.data().categories.size(), 9);
    EXPECT_EQ(model.data().recent.size(), 1);
}

TEST_F(EmojisPickerModelTest, MenusOfEachSectionAndTheirActions)
{
    // The emoji given last ends up first: s2, s1 is stored as s1, s2, the order the table below
    // expects.
    provider()->addToRecent({&entry("s2"), &entry("s1")});
    EmojisPickerModel model(provider());
    // Joins the actions in menu order and puts "!" after those flagged for attention, which are
    // the two that clear a whole list.
    auto actions = [&model](const char *kind) {
        QStringList out;
        for (const QVariant &item : model.menuItems(QString::fromLatin1(kind)))
            out << item.toMap().value("action").toString() + (item.toMap().value("attention").toBool() ? "!" : "");
        return out.join(' ');
    };
    EXPECT_EQ(actions("category"), QStringLiteral("copy addFavorite"));
    EXPECT_EQ(actions("recent"), QStringLiteral("copy addFavorite removeRecent clearRecent!"));
    EXPECT_EQ(actions("favorites"), QStringLiteral("copy removeFavorite clearFavorites!"));

    const QString s0 = entry("s0").emoji;
    const QString s1 = entry("s1").emoji;
    // A row holds one action, the notice it has to return and both stored lists as they must be
    // afterwards.
    struct Step {
        const char *action;
        const char *kind;
        QString emoji;
        const char *notice;
        QString text;
        QStringList favorites;
        QStringList recent;
    };
    // The rows run in order on one model, and each starts from the lists the previous one left, so
    // a new row in between changes what the later ones must expect. Recent goes from s1, s2 to s2
    // and then to nothing. The clearing row passes s1, which is no longer in that list, and the
    // list is emptied all the same.
    const Step steps[] = {
        {"addFavorite", "category", s0, "toast", "Emoji " + s0 + " added to favorites", {"s0"}, {"s1", "s2"}},
        // Adding it again keeps one entry; from the recent section there is no toast.
        {"addFavorite", "recent", s0, "", {}, {"s0"}, {"s1", "s2"}},
        {"addFavorite", "recent", s1, "", {}, {"s0", "s1"}, {"s1", "s2"}},
        {"removeRecent", "recent", s1, "toast", "You have deleted " + s1 + " from recent", {"s0", "s1"}, {"s2"}},
        {"removeFavorite", "favorites", s0, "toast", "You have deleted " + s0 + " from favorites", {"s1"}, {"s2"}},
        {"clearRecent", "recent", s1, "", {}, {"s1"}, {}},
        {"clearFavorites", "favorites", s1, "", {}, {}, {}},
        {"copy", "category", s1, "copy", "Emojis " + s1 + " was copied", {}, {}},
    };
    for (const Step &step : steps) {
        // An action without a notice is written as "" in the table: a key missing from the map
        // also reads as an empty string.
        const QVariantMap notice = model.runAction(QString::fromLatin1(step.action), QString::fromLatin1(step.kind),
                                                   step.emoji);
        EXPECT_EQ(notice.value("kind").toString(), QString::fromLatin1(step.notice)) << step.action;
        EXPECT_EQ(notice.value("text").toString(), step.text) << step.action;
        // Both lists are checked after every action, so an action on one list that also touched
        // the other would be caught.
        EXPECT_EQ(stored(EmojisProvider::favoritesKey), step.favorites) << step.action;
        EXPECT_EQ(stored(EmojisProvider::recentKey), step.recent) << step.action;
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s1);
}

// The code lists the code points, not the UTF-16 units, in lowercase hex joined by hyphens: 1F600
// is two units in a QString but gives one part. Joiners and variation selectors are kept, as in
// 1f469-200d-1f4bb, and short values are not padded, so "#" is 23.
TEST(EmojisPickerUnified, CodesOfSequences)
{
    EXPECT_EQ(EmojisPickerModel::unifiedCode(QString::fromUtf8("\xF0\x9F\x98\x80")), QStringLiteral("1f600"));
    EXPECT_EQ(EmojisPickerModel::unifiedCode(QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB")),
              QStringLiteral("1f469-200d-1f4bb"));
    EXPECT_EQ(EmojisPickerModel::unifiedCode(QString::fromUtf8("#\xEF\xB8\x8F\xE2\x83\xA3")),
              QStringLiteral("23-fe0f-20e3"));
}

} // namespace
