#pragma once

#include <QList>

#include <optional>

namespace quelt {

// The arithmetic of a sectioned emoji grid (the reaction search and the
// composer's emoji picker): how many 40-pixel cells fit in a row and where
// each section starts in the scroll content, computed from counts instead of
// measuring laid-out sections, so a section can be scrolled to before it was
// ever built.
//
// A section is a header line with the space around the cells (35 pixels in
// all) and its cells in rows; a section without emojis still takes one row.
class EmojiGridLayout {
public:
    // The sizes a grid is made of: cells of `cell` with `gap` between
    // columns inside `insets` of side space, rows `row` apart, and
    // `chrome` of header and space per section.
    struct Metrics {
        double cell;
        double gap;
        double insets;
        double row;
        double chrome;
    };
    // The reaction search: 40-pixel cells side by side.
    static constexpr Metrics kReactions{40, 0, 8, 40, 35};
    // The composer's emoji picker: 32-pixel cells at least 12 apart, 8 in
    // from each side, rows of 40 and a 30-pixel header per section.
    static constexpr Metrics kComposer{32, 12, 16, 40, 30};

    // floor((width + gap - insets) / (cell + gap)), never below 1.
    static int columns(double width, const Metrics &metrics);
    // max(1, ceil(count / columns)) rows, plus the section chrome.
    static double sectionHeight(qsizetype count, int columns, const Metrics &metrics);

    static constexpr double kCell = 40;
    static constexpr double kSectionChrome = 35; // header 23, 4 above the cells, 8 below
    static constexpr double kHeaderHeight = 23;
    static constexpr double kSideInsets = 8;

    // floor((width - 8) / 40), never below 1.
    static int columns(double width);
    // max(1, ceil(count / columns)) rows of 40, plus the section chrome.
    static double sectionHeight(qsizetype count, int columns);

    // The offsets of the category sections from the top of the scroll
    // content, in order. A leading section (the recent emojis) is counted
    // first when given; it starts at 0.
    static QList<double> offsets(std::optional<qsizetype> leadingCount, const QList<qsizetype> &counts, int columns);

    // The section shown at a scroll position: the last one whose offset is
    // not below it; -1 when the position lies above the first (the leading
    // section, or the top).
    static int sectionAt(const QList<double> &offsets, double scrollY);
};

} // namespace quelt
