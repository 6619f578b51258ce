// The sectioned emoji grid's arithmetic: columns for a width, the height of a
// section by its count, where sections start, and which section a scroll
// position shows.

#include "EmojiGridLayout.h"

#include <gtest/gtest.h>

using quelt::EmojiGridLayout;

namespace {

TEST(EmojiGridLayout, ColumnsAndSectionHeights)
{
    struct Case {
        double width;
        int columns;
    };
    // 302: the reaction panel (310) less its grid insets.
    for (const Case c : {Case{302, 7}, Case{288, 7}, Case{287, 6}, Case{48, 1}, Case{20, 1}, Case{0, 1}, Case{-5, 1}})
        EXPECT_EQ(EmojiGridLayout::columns(c.width), c.columns) << c.width;

    struct Height {
        qsizetype count;
        int columns;
        double height;
    };
    for (const Height h : {Height{7, 7, 75}, Height{8, 7, 115}, Height{1, 7, 75}, Height{0, 7, 75}, Height{14, 7, 115},
                           Height{15, 7, 155}, Height{3, 1, 155}})
        EXPECT_DOUBLE_EQ(EmojiGridLayout::sectionHeight(h.count, h.columns), h.height)
            << h.count << " in " << h.columns;
}

TEST(EmojiGridLayout, OffsetsStartAfterTheLeadingSectionAndFollowTheCounts)
{
    // No recent section: the first category starts at the top.
    EXPECT_EQ(EmojiGridLayout::offsets(std::nullopt, {7, 8, 1}, 7), (QList<double>{0, 75, 190}));
    // Recent reactions (9: two rows) come first.
    EXPECT_EQ(EmojiGridLayout::offsets(9, {7, 8}, 7), (QList<double>{115, 190}));
    // A narrower grid: more rows per section.
    EXPECT_EQ(EmojiGridLayout::offsets(std::nullopt, {7, 8}, 3), (QList<double>{0, 155}));
    EXPECT_TRUE(EmojiGridLayout::offsets(3, {}, 7).isEmpty());
}

TEST(EmojiGridLayout, TheSectionAtAScrollPosition)
{
    const QList<double> offsets{115, 190, 305};
    struct Case {
        double scrollY;
        int section;
    };
    for (const Case c : {Case{0, -1}, Case{114.9, -1}, Case{115, 0}, Case{189, 0}, Case{190, 1}, Case{1000, 2}})
        EXPECT_EQ(EmojiGridLayout::sectionAt(offsets, c.scrollY), c.section) << c.scrollY;
    EXPECT_EQ(EmojiGridLayout::sectionAt({}, 50), -1);
}

} // namespace
