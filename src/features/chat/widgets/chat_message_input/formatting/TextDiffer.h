#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <vector>

namespace quelt::chat {

// One step of an edit script: characters kept, removed from the old text or
// added by the new one.
enum class DiffOperation { Delete, Insert, Equal };

struct TextDiff {
    DiffOperation operation = DiffOperation::Equal;
    QString text;

    bool operator==(const TextDiff &) const = default;
};

using TextDiffs = std::vector<TextDiff>;

// Character differences between two texts, counted in UTF-16 code units.
//
// The script is Myers' shortest edit script found with the middle-snake
// bisection, after the common head and tail are taken off. Like the widely
// used diff-match-patch differ, whose edit scripts the composer's format tree
// depends on (where an insertion lands decides which span it joins), it
// takes three shortcuts before bisecting: one text inside the other, a
// one-character text, and, only while a time limit is set, a shared middle
// at least half as long as the longer text. Two texts both longer than 100
// units are first compared line by line, and the changed lines compared
// again character by character. When the time limit passes, the remaining
// middle is reported as one deletion and one insertion: still a correct
// script, only not the shortest.
//
// `cleanupSemantic` trades a minimal script for one that reads well: it
// folds short equalities squeezed between larger edits into the edits, slides
// edits sideways to word and line boundaries, and turns the overlap of a
// deletion and the following insertion into an equality.
//
// Not thread-safe; one differ per thread.
class TextDiffer {
public:
    // A limit of zero or less means no limit (and no shared-middle shortcut).
    explicit TextDiffer(std::chrono::duration<double> timeLimit = std::chrono::milliseconds(10));

    TextDiffs diff(QStringView oldText, QStringView newText) const;

    static void cleanupSemantic(TextDiffs &diffs);
    static void cleanupSemanticLossless(TextDiffs &diffs);
    static void cleanupMerge(TextDiffs &diffs);

    static qsizetype commonPrefix(QStringView a, QStringView b);
    static qsizetype commonSuffix(QStringView a, QStringView b);
    // The length of the longest tail of `a` that is also a head of `b`.
    static qsizetype commonOverlap(QStringView a, QStringView b);

private:
    using Clock = std::chrono::steady_clock;
    struct Deadline {
        bool limited = false;
        Clock::time_point at;
        bool passed() const { return limited && Clock::now() > at; }
    };
    struct HalfMatch {
        QString oldHead, oldTail, newHead, newTail, middle;
    };

    TextDiffs main(QStringView oldText, QStringView newText, bool byLines, const Deadline &deadline) const;
    TextDiffs compute(QStringView oldText, QStringView newText, bool byLines, const Deadline &deadline) const;
    TextDiffs lineMode(QStringView oldText, QStringView newText, const Deadline &deadline) const;
    TextDiffs bisect(QStringView oldText, QStringView newText, const Deadline &deadline) const;
    TextDiffs bisectSplit(QStringView oldText, QStringView newText, qsizetype x, qsizetype y,
                          const Deadline &deadline) const;
    bool halfMatch(QStringView oldText, QStringView newText, HalfMatch &out) const;

    std::chrono::duration<double> m_timeLimit;
};

} // namespace quelt::chat
