/*
 * Turns an old and a new text into a list of equal, deleted and inserted pieces. The diff entry
 * point fixes one deadline, and main cuts off what both texts share at their ends and hands the
 * rest to compute. That picks the cheapest method that fits: a plain answer, a split around a long
 * common middle, a comparison by lines, or the bisecting search; all but the plain answer call
 * main again on smaller pieces. Each main call that finds a difference ends in cleanupMerge, so
 * the steps below it may return neighbouring or unmerged edits. The semantic cleanups trade a
 * shorter script for one that reads better.
 */
#include "TextDiffer.h"

#include <QHash>

#include <algorithm>

namespace quelt::chat {

namespace {

// Shifts every later entry by one, so a caller walking the list by index has to move its own index
// along.
void insertAt(TextDiffs &diffs, qsizetype index, TextDiff diff)
{
    diffs.insert(diffs.begin() + index, std::move(diff));
}

// The edits a pass over the diffs has met since the last equality.
struct EditRun {
    // Counts of list entries, not of characters; the strings below hold the joined text of those
    // entries.
    qsizetype deletes = 0;
    qsizetype inserts = 0;
    QString deleted;
    QString inserted;

    // Takes an insertion or deletion into the run; false for an equality,
    // which ends it.
    bool add(const TextDiff &diff)
    {
        switch (diff.operation) {
        case DiffOperation::Insert:
            ++inserts;
            inserted += diff.text;
            return true;
        case DiffOperation::Delete:
            ++deletes;
            deleted += diff.text;
            return true;
        case DiffOperation::Equal:
            break;
        }
        return false;
    }
    // The run's entries lie directly before the entry that ended it, so callers step back by this
    // number to reach the first of them.
    qsizetype size() const { return deletes + inserts; }
    void clear() { *this = EditRun(); }
};

// One of the two walks of Myers' middle snake: the furthest x reached on
// each diagonal (-1: not yet), and how many diagonals are trimmed off
// either end because the walk left the grid there.
struct SnakeWalk {
    // Diagonal k holds the points with x - y = k and is stored at index offset + k, since k can be
    // negative.
    std::vector<qsizetype> reach;
    qsizetype startTrim = 0;
    qsizetype endTrim = 0;

    // Extends diagonal `k` (at `index` in `reach`) to edit distance `d`: one
    // edit from the better neighbour, then along characters that are the
    // same. False when that leaves the n-by-m grid.
    template <typename Same>
    bool step(qsizetype index, qsizetype d, qsizetype k, qsizetype n, qsizetype m, const Same &same, qsizetype &x,
              qsizetype &y)
    {
        // The callers keep k between -d and d with d below the offset. At the lowest diagonal only
        // the upper neighbour is read and at the highest only the lower one, which keeps both
        // reads inside the array.
        const auto i = std::size_t(index);
        // Coming from k + 1 leaves x alone and so takes a character of the second text (an
        // insertion); coming from k - 1 moves x on by one (a deletion). Between two neighbours the
        // one with the larger x wins.
        if (k == -d || (k != d && reach[i - 1] < reach[i + 1]))
            x = reach[i + 1];
        else
            x = reach[i - 1] + 1;
        y = x - k;
        while (x < n && y < m && same(x, y)) {
            ++x;
            ++y;
        }
        // Stored before the grid checks, because the next edit distance reads this diagonal as a
        // neighbour even when it has run off the grid.
        reach[i] = x;
        if (x > n) {
            // Diagonals are visited two apart, so a trim of 2 takes exactly one of them off that
            // end in the coming rounds.
            endTrim += 2; // ran off the right of the grid
            return false;
        }
        if (y > m) {
            startTrim += 2; // ran off the bottom of the grid
            return false;
        }
        return true;
    }
};

void eraseAt(TextDiffs &diffs, qsizetype index, qsizetype count = 1)
{
    diffs.erase(diffs.begin() + index, diffs.begin() + index + count);
}

// How good a boundary between `left` and `right` is for an edit to start or
// end at: 6 at either end of the text, 5 at a blank line, 4 at a line break,
// 3 after a sentence's punctuation, 2 at white space, 1 at other
// punctuation, 0 inside a word.
int boundaryScore(QStringView left, QStringView right)
{
    // An edit that touches the start or end of the whole text has an empty side here, and that
    // beats all other places.
    if (left.isEmpty() || right.isEmpty())
        return 6;
    const QChar a = left.back();
    const QChar b = right.front();
    const bool punctuationA = !a.isLetterOrNumber();
    const bool punctuationB = !b.isLetterOrNumber();
    const bool spaceA = punctuationA && a.isSpace();
    const bool spaceB = punctuationB && b.isSpace();
    const bool breakA = spaceA && (a == u'\r' || a == u'\n');
    const bool breakB = spaceB && (b == u'\r' || b == u'\n');
    // A blank line needs two breaks on the same side of the boundary: "a\n\n" before "b" scores 5,
    // while "a\n" before "b" scores 4.
    const bool blankA = breakA && (left.endsWith(u"\n\n") || left.endsWith(u"\n\r\n"));
    const bool blankB = breakB && (right.startsWith(u"\n\n") || right.startsWith(u"\r\n\n")
                                   || right.startsWith(u"\n\r\n") || right.startsWith(u"\r\n\r\n"));
    if (blankA || blankB)
        return 5;
    if (breakA || breakB)
        return 4;
    if (punctuationA && !spaceA && spaceB)
        return 3;
    if (spaceA || spaceB)
        return 2;
    if (punctuationA || punctuationB)
        return 1;
    return 0;
}

// Each distinct line of both texts becomes one code unit, so that the texts
// can be compared line by line with the character differ.
struct LineCodes {
    // Entry 0 is a placeholder, so the first real line gets code 1. The list and the index carry
    // over from one encode call to the next, which is what gives a line the same code in both
    // texts.
    QStringList lines{QString()};
    QHash<QString, qsizetype> index;

    // Lines keep their line break, so decoding gives back the exact text. "a\nb\na\n" becomes the
    // codes 1, 2, 1; without the last break the final "a" is a different line and gets code 3. An
    // empty text gives no codes.
    QString encode(QStringView text, qsizetype maxLines)
    {
        QString codes;
        qsizetype lineStart = 0;
        qsizetype lineEnd = -1;
        while (lineEnd < text.size() - 1) {
            lineEnd = text.indexOf(u'\n', lineStart);
            if (lineEnd == -1)
                lineEnd = text.size() - 1;
            QString line = text.mid(lineStart, lineEnd + 1 - lineStart).toString();
            const auto found = index.constFind(line);
            if (found != index.constEnd()) {
                codes.append(QChar(char16_t(*found)));
            } else {
                if (lines.size() == maxLines) {
                    // Out of codes: the rest of the text becomes one line.
                    line = text.mid(lineStart).toString();
                    // Puts the end past the last character, which stops the loop. The joined
                    // remainder takes the code maxLines itself, so a limit of 65535 still fits
                    // into one char16_t.
                    lineEnd = text.size();
                }
                lines.append(line);
                index.insert(line, lines.size() - 1);
                codes.append(QChar(char16_t(lines.size() - 1)));
            }
            lineStart = lineEnd + 1;
        }
        return codes;
    }

    // Has to run on diffs whose text is still codes from this same object, since every code unit
    // is used as an index into its lines.
    void decode(TextDiffs &diffs) const
    {
        for (TextDiff &d : diffs) {
            QString text;
            for (QChar c : std::as_const(d.text))
                text += lines.at(c.unicode());
            d.text = std::move(text);
        }
    }
};

} // namespace

TextDiffer::TextDiffer(std::chrono::duration<double> timeLimit)
    : m_timeLimit(timeLimit)
{
}

TextDiffs TextDiffer::diff(QStringView oldText, QStringView newText) const
{
    // The deadline is an absolute time set once and handed down through all the recursion, so the
    // pieces share a single time budget. A limit of zero or less sets none, and also turns
    // halfMatch off.
    Deadline deadline;
    if (m_timeLimit.count() > 0) {
        deadline.limited = true;
        deadline.at = Clock::now() + std::chrono::duration_cast<Clock::duration>(m_timeLimit);
    }
    return main(oldText, newText, true, deadline);
}

qsizetype TextDiffer::commonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

qsizetype TextDiffer::commonSuffix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return i;
}

// Length of the longest tail of `a` that is also a head of `b`. For "abcd" and "cdab": "d" is
// found at 1, so the length tried becomes 2; "cd" matches the head, and "bcd" is not found, which
// gives 2.
qsizetype TextDiffer::commonOverlap(QStringView a, QStringView b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    // No overlap can be longer than the shorter text, so only the end of `a` and the start of `b`
    // matter.
    if (a.size() > b.size())
        a = a.right(b.size());
    else if (a.size() < b.size())
        b = b.left(a.size());
    const qsizetype length = std::min(a.size(), b.size());
    // Besides being quick, this makes the loop end: once the texts are known to differ, a pattern
    // of full length cannot be found in `b`.
    if (a == b)
        return length;
    // Grow the candidate overlap by jumping to each place where the tail of
    // `a` could start in `b`.
    qsizetype best = 0;
    qsizetype tried = 1;
    for (;;) {
        const QStringView pattern = a.right(tried);
        const qsizetype found = b.indexOf(pattern);
        if (found == -1)
            return best;
        // The pattern first occurs at `found`, so any longer overlap must have at least that many
        // more characters; the lengths between can be skipped.
        tried += found;
        if (found == 0 || a.right(tried) == b.left(tried)) {
            best = tried;
            ++tried;
        }
    }
}

TextDiffs TextDiffer::main(QStringView oldText, QStringView newText, bool byLines, const Deadline &deadline) const
{
    if (oldText == newText) {
        if (oldText.isEmpty())
            return {};
        return {TextDiff{DiffOperation::Equal, oldText.toString()}};
    }
    // The head is cut off before the tail is measured, so the two cannot claim the same
    // characters. "the cat" against "the hat" loses "the " and then "at", leaving "c" against "h".
    const qsizetype head = commonPrefix(oldText, newText);
    const QStringView prefix = oldText.left(head);
    oldText = oldText.mid(head);
    newText = newText.mid(head);
    const qsizetype tail = commonSuffix(oldText, newText);
    // Has to be taken before the next line shortens oldText.
    const QStringView suffix = oldText.right(tail);
    oldText = oldText.left(oldText.size() - tail);
    newText = newText.left(newText.size() - tail);

    TextDiffs diffs = compute(oldText, newText, byLines, deadline);
    if (!prefix.isEmpty())
        insertAt(diffs, 0, TextDiff{DiffOperation::Equal, prefix.toString()});
    if (!suffix.isEmpty())
        diffs.push_back(TextDiff{DiffOperation::Equal, suffix.toString()});
    cleanupMerge(diffs);
    return diffs;
}

// Expects texts that main has already trimmed: they differ, and if neither is empty, their first
// characters differ and so do their last.
TextDiffs TextDiffer::compute(QStringView oldText, QStringView newText, bool byLines, const Deadline &deadline) const
{
    if (oldText.isEmpty())
        return {TextDiff{DiffOperation::Insert, newText.toString()}};
    if (newText.isEmpty())
        return {TextDiff{DiffOperation::Delete, oldText.toString()}};

    const bool oldLonger = oldText.size() > newText.size();
    const QStringView longer = oldLonger ? oldText : newText;
    const QStringView shorter = oldLonger ? newText : oldText;
    // With the shared ends trimmed, a shorter text found inside the longer one has text on both
    // sides of it. "bc" against "abcd" gives insert "a", equal "bc", insert "d".
    const qsizetype at = longer.indexOf(shorter);
    if (at != -1) {
        const DiffOperation op = oldLonger ? DiffOperation::Delete : DiffOperation::Insert;
        TextDiffs diffs;
        diffs.push_back(TextDiff{op, longer.left(at).toString()});
        diffs.push_back(TextDiff{DiffOperation::Equal, shorter.toString()});
        diffs.push_back(TextDiff{op, longer.mid(at + shorter.size()).toString()});
        return diffs;
    }
    // A single character that was not found in the longer text has nothing in common with it, so a
    // full replacement is already the answer.
    if (shorter.size() == 1)
        return {TextDiff{DiffOperation::Delete, oldText.toString()}, TextDiff{DiffOperation::Insert, newText.toString()}};

    HalfMatch half;
    if (halfMatch(oldText, newText, half)) {
        TextDiffs diffs = main(half.oldHead, half.newHead, byLines, deadline);
        diffs.push_back(TextDiff{DiffOperation::Equal, half.middle});
        TextDiffs rest = main(half.oldTail, half.newTail, byLines, deadline);
        diffs.insert(diffs.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
        return diffs;
    }
    // Lines are only tried when both texts are longer than 100 code units. The recursion out of
    // lineMode and bisectSplit passes false, so a piece below them does not come back to this
    // choice.
    if (byLines && oldText.size() > 100 && newText.size() > 100)
        return lineMode(oldText, newText, deadline);
    return bisect(oldText, newText, deadline);
}

// Compares whole lines first and then refines only the blocks that were replaced, so the costly
// character search sees small pieces instead of the full texts.
TextDiffs TextDiffer::lineMode(QStringView oldText, QStringView newText, const Deadline &deadline) const
{
    LineCodes codes;
    // The old text is held to fewer codes so that it cannot use them all up: at least 40001 to
    // 65535 remain for lines that occur only in the new one.
    const QString oldCodes = codes.encode(oldText, 40000);
    const QString newCodes = codes.encode(newText, 65535);
    TextDiffs diffs = main(oldCodes, newCodes, false, deadline);
    codes.decode(diffs);
    // Folds short stretches of equal lines between larger edits into those edits, so that the loop
    // below gets one larger block to compare. It weighs lengths in characters, hence after decode.
    cleanupSemantic(diffs);

    // Compare each replaced block of lines again, character by character.
    diffs.push_back(TextDiff{DiffOperation::Equal, QString()});
    qsizetype pointer = 0;
    EditRun run;
    while (pointer < qsizetype(diffs.size())) {
        if (run.add(diffs[pointer])) {
            ++pointer;
            continue;
        }
        // Blocks that are only deleted or only inserted have no counterpart to compare with and
        // stay as whole lines.
        if (run.deletes >= 1 && run.inserts >= 1) {
            eraseAt(diffs, pointer - run.size(), run.size());
            pointer -= run.size();
            TextDiffs sub = main(run.deleted, run.inserted, false, deadline);
            diffs.insert(diffs.begin() + pointer, std::make_move_iterator(sub.begin()),
                         std::make_move_iterator(sub.end()));
            // Leaves the pointer on the equality that ended the run. With the run at 1 and 2 and
            // the equality at 3, the pointer drops to 1; three new entries bring it to 4, where
            // that equality now is.
            pointer += qsizetype(sub.size());
        }
        run.clear();
        ++pointer;
    }
    // Removes the empty equality added above, whose only task was to end a run standing last in
    // the list.
    diffs.pop_back();
    return diffs;
}

TextDiffs TextDiffer::bisect(QStringView a, QStringView b, const Deadline &deadline) const
{
    // Myers' middle snake: walk forward from the start and backward from the
    // end, one edit distance at a time, until the two walks meet.
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // Half the total length, rounded up: each walk has to cover only half of the edits before the
    // two meet.
    const qsizetype maxD = (n + m + 1) / 2;
    const qsizetype offset = maxD;
    const qsizetype width = 2 * maxD;
    SnakeWalk forward{std::vector<qsizetype>(std::size_t(width), -1)};
    SnakeWalk backward{std::vector<qsizetype>(std::size_t(width), -1)};
    // Seeds the diagonal above the first one. At distance 0 the step reads this neighbour and so
    // starts at x = 0, y = 0.
    forward.reach[std::size_t(offset + 1)] = 0;
    backward.reach[std::size_t(offset + 1)] = 0;
    const qsizetype delta = n - m;
    // With an odd difference the forward walk meets the backward one.
    const bool checkForward = (delta % 2) != 0;
    const auto sameAhead = [a, b](qsizetype x, qsizetype y) { return a[x] == b[y]; };
    const auto sameBehind = [a, b, n, m](qsizetype x, qsizetype y) { return a[n - x - 1] == b[m - y - 1]; };

    for (qsizetype d = 0; d < maxD; ++d) {
        // Checked once per edit distance. Leaving early ends in the full replacement below, which
        // is coarse but still turns one text into the other.
        if (deadline.passed())
            break;
        for (qsizetype k = -d + forward.startTrim; k <= d - forward.endTrim; k += 2) {
            qsizetype x = 0, y = 0;
            if (!forward.step(offset + k, d, k, n, m, sameAhead, x, y) || !checkForward)
                continue;
            // The backward walk counts from the ends of the texts, so forward diagonal k is its
            // diagonal delta - k. For the same reason its x is turned round as n - reach before
            // the two are compared.
            const qsizetype otherIndex = offset + delta - k;
            if (otherIndex >= 0 && otherIndex < width && backward.reach[std::size_t(otherIndex)] != -1) {
                const qsizetype backX = n - backward.reach[std::size_t(otherIndex)];
                if (x >= backX)
                    return bisectSplit(a, b, x, y, deadline);
            }
        }
        for (qsizetype k = -d + backward.startTrim; k <= d - backward.endTrim; k += 2) {
            qsizetype x = 0, y = 0;
            if (!backward.step(offset + k, d, k, n, m, sameBehind, x, y) || checkForward)
                continue;
            const qsizetype otherIndex = offset + delta - k;
            if (otherIndex >= 0 && otherIndex < width && forward.reach[std::size_t(otherIndex)] != -1) {
                const qsizetype forwardX = forward.reach[std::size_t(otherIndex)];
                // otherIndex - offset is the forward diagonal, and y is x minus the diagonal.
                const qsizetype forwardY = offset + forwardX - otherIndex;
                if (forwardX >= n - x)
                    return bisectSplit(a, b, forwardX, forwardY, deadline);
            }
        }
    }
    // Out of time (or no common character): replace everything.
    return {TextDiff{DiffOperation::Delete, a.toString()}, TextDiff{DiffOperation::Insert, b.toString()}};
}

// The meeting point lies on a shortest path, so the parts before and after it can be solved on
// their own and joined. Edits that touch at the seam are merged by the main call that led here.
TextDiffs TextDiffer::bisectSplit(QStringView a, QStringView b, qsizetype x, qsizetype y, const Deadline &deadline) const
{
    TextDiffs diffs = main(a.left(x), b.left(y), false, deadline);
    TextDiffs rest = main(a.mid(x), b.mid(y), false, deadline);
    diffs.insert(diffs.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return diffs;
}

// Looks for a common middle at least half as long as the longer text and cuts both texts around
// it. Returns false, with `out` untouched, when there is none.
bool TextDiffer::halfMatch(QStringView oldText, QStringView newText, HalfMatch &out) const
{
    // Only worth its risk of a longer script when the differ is pressed for
    // time.
    if (m_timeLimit.count() <= 0)
        return false;
    const bool oldLonger = oldText.size() > newText.size();
    const QStringView longer = oldLonger ? oldText : newText;
    const QStringView shorter = oldLonger ? newText : oldText;
    // A shorter text of less than half the length cannot hold such a middle, and below 4
    // characters the quarter used as seed would be empty.
    if (longer.size() < 4 || shorter.size() * 2 < longer.size())
        return false;

    // Does a quarter of `longer` starting at `i` seed a common middle at least
    // half as long as `longer`?
    struct Found {
        QString longHead, longTail, shortHead, shortTail, middle;
    };
    auto seeded = [&](qsizetype i, Found &found) {
        const QStringView seed = longer.mid(i, longer.size() / 4);
        qsizetype j = -1;
        QString best;
        // Tries every place where the seed occurs in the shorter text and grows each match both
        // ways; the longest is kept, and the first among equals.
        while ((j = shorter.indexOf(seed, j + 1)) != -1) {
            const qsizetype after = commonPrefix(longer.mid(i), shorter.mid(j));
            const qsizetype before = commonSuffix(longer.left(i), shorter.left(j));
            if (best.size() < before + after) {
                best = shorter.mid(j - before, before).toString() + shorter.mid(j, after).toString();
                found.longHead = longer.left(i - before).toString();
                found.longTail = longer.mid(i + after).toString();
                found.shortHead = shorter.left(j - before).toString();
                found.shortTail = shorter.mid(j + after).toString();
            }
        }
        if (best.size() * 2 >= longer.size()) {
            found.middle = best;
            return true;
        }
        return false;
    };

    Found first, second;
    // A common stretch of half the text has to cover one of these quarters. With 8 characters the
    // seeds are the two starting at 2 and the two starting at 4.
    const bool hasFirst = seeded((longer.size() + 3) / 4, first);
    const bool hasSecond = seeded((longer.size() + 1) / 2, second);
    if (!hasFirst && !hasSecond)
        return false;
    const Found &best = !hasSecond ? first : !hasFirst ? second
                                                       : (first.middle.size() > second.middle.size() ? first : second);
    // The search thinks in longer and shorter; the result has to be put back in terms of old and
    // new.
    if (oldLonger) {
        out = HalfMatch{best.longHead, best.longTail, best.shortHead, best.shortTail, best.middle};
    } else {
        out = HalfMatch{best.shortHead, best.shortTail, best.longHead, best.longTail, best.middle};
    }
    return true;
}

// Joins the edits between two equalities into at most one deletion followed by one insertion, and
// moves text that both share out into the equalities. Works in place and repeats itself while
// edits can still slide.
void TextDiffer::cleanupMerge(TextDiffs &diffs)
{
    // An empty equality at the end makes the loop close a run that stands last, and gives a shared
    // tail somewhere to go. It is dropped again below if it stayed empty.
    diffs.push_back(TextDiff{DiffOperation::Equal, QString()});
    qsizetype pointer = 0;
    EditRun run;
    while (pointer < qsizetype(diffs.size())) {
        if (run.add(diffs[pointer])) {
            ++pointer;
            continue;
        }
        QString &deleted = run.deleted;
        QString &inserted = run.inserted;
        if (run.size() > 1) {
            if (run.deletes != 0 && run.inserts != 0) {
                // Move what the two edits share at their head into the
                // equality before them, and their shared tail into the
                // equality after.
                qsizetype common = commonPrefix(inserted, deleted);
                if (common != 0) {
                    const qsizetype before = pointer - run.size() - 1;
                    if (before >= 0 && diffs[before].operation == DiffOperation::Equal) {
                        diffs[before].text += inserted.left(common);
                    } else {
                        insertAt(diffs, 0, TextDiff{DiffOperation::Equal, inserted.left(common)});
                        // The new first entry pushed everything along by one, including the
                        // equality the pointer stands on.
                        ++pointer;
                    }
                    inserted = inserted.mid(common);
                    deleted = deleted.mid(common);
                }
                // Measured after the shared head is gone, so no character is counted twice.
                // Deleted "abc" and inserted "adc" give "a" to the left and "c" to the right,
                // leaving "b" and "d".
                common = commonSuffix(inserted, deleted);
                if (common != 0) {
                    diffs[pointer].text = inserted.right(common) + diffs[pointer].text;
                    inserted.chop(common);
                    deleted.chop(common);
                }
            }
            pointer -= run.size();
            eraseAt(diffs, pointer, run.size());
            // Deletion first, then insertion: the overlap pass in cleanupSemantic looks for pairs
            // in just this order. An edit emptied by the moves above is left out.
            if (!deleted.isEmpty()) {
                insertAt(diffs, pointer, TextDiff{DiffOperation::Delete, deleted});
                ++pointer;
            }
            if (!inserted.isEmpty()) {
                insertAt(diffs, pointer, TextDiff{DiffOperation::Insert, inserted});
                ++pointer;
            }
            ++pointer;
        } else if (pointer != 0 && diffs[pointer - 1].operation == DiffOperation::Equal) {
            diffs[pointer - 1].text += diffs[pointer].text;
            // The pointer stays where it is, as the entry after the erased one has moved into its
            // place.
            eraseAt(diffs, pointer);
        } else {
            ++pointer;
        }
        run.clear();
    }
    if (diffs.back().text.isEmpty())
        diffs.pop_back();

    // A single edit between two equalities may slide over one of them
    // entirely ("A<ins>BA</ins>C" is "<ins>AB</ins>AC"), which lets the
    // equalities merge.
    bool changed = false;
    pointer = 1;
    while (pointer < qsizetype(diffs.size()) - 1) {
        if (diffs[pointer - 1].operation == DiffOperation::Equal && diffs[pointer + 1].operation == DiffOperation::Equal) {
            const QString &previous = diffs[pointer - 1].text;
            QString &edit = diffs[pointer].text;
            if (edit.endsWith(previous)) {
                edit = previous + edit.left(edit.size() - previous.size());
                diffs[pointer + 1].text = previous + diffs[pointer + 1].text;
                eraseAt(diffs, pointer - 1);
                changed = true;
            } else if (edit.startsWith(diffs[pointer + 1].text)) {
                // The mirror case: "A<ins>CB</ins>C" becomes "AC<ins>BC</ins>", and the equality
                // after the edit goes away.
                const QString next = diffs[pointer + 1].text;
                diffs[pointer - 1].text += next;
                edit = edit.mid(next.size()) + next;
                eraseAt(diffs, pointer + 1);
                changed = true;
            }
        }
        ++pointer;
    }
    // Losing an equality can leave two edits side by side, which only another pass joins.
    if (changed)
        cleanupMerge(diffs);
}

// Removes equalities too short to mean anything to a reader. With delete "ab", equal "x", insert
// "cd", the "x" is no longer than either neighbour, so the result is delete "abx", insert "xcd".
void TextDiffer::cleanupSemantic(TextDiffs &diffs)
{
    bool changed = false;
    // Indexes of the equalities passed so far, used as a stack for stepping back after a fold.
    std::vector<qsizetype> equalities;
    QString lastEquality;
    bool hasLastEquality = false;
    qsizetype pointer = 0;
    // Edited lengths before and after the last equality.
    qsizetype insertedBefore = 0, deletedBefore = 0, insertedAfter = 0, deletedAfter = 0;
    while (pointer < qsizetype(diffs.size())) {
        if (diffs[pointer].operation == DiffOperation::Equal) {
            equalities.push_back(pointer);
            insertedBefore = insertedAfter;
            deletedBefore = deletedAfter;
            insertedAfter = deletedAfter = 0;
            lastEquality = diffs[pointer].text;
            hasLastEquality = true;
        } else {
            if (diffs[pointer].operation == DiffOperation::Insert)
                insertedAfter += diffs[pointer].text.size();
            else
                deletedAfter += diffs[pointer].text.size();
            if (hasLastEquality && !lastEquality.isEmpty()
                && lastEquality.size() <= std::max(insertedBefore, deletedBefore)
                && lastEquality.size() <= std::max(insertedAfter, deletedAfter)) {
                // The equality is no longer than the edits on either side:
                // fold it into them.
                const qsizetype at = equalities.back();
                // The equality's text is now both deleted and inserted: a new deletion goes in
                // before it and the equality itself turns into the insertion.
                insertAt(diffs, at, TextDiff{DiffOperation::Delete, lastEquality});
                diffs[at + 1].operation = DiffOperation::Insert;
                equalities.pop_back();
                if (!equalities.empty())
                    equalities.pop_back();    // the one before must be judged again
                // The increment at the loop's end makes the walk go on just after this equality,
                // or at the very start for -1. The equality popped last is then met and pushed
                // again, now with the larger edit after it.
                pointer = equalities.empty() ? -1 : equalities.back();
                insertedBefore = deletedBefore = insertedAfter = deletedAfter = 0;
                lastEquality.clear();
                hasLastEquality = false;
                changed = true;
            }
        }
        ++pointer;
    }
    // Folding leaves several deletions and insertions in a row; the passes after this need them
    // joined.
    if (changed)
        cleanupMerge(diffs);
    cleanupSemanticLossless(diffs);

    // Where a deletion and the insertion after it overlap by at least half
    // of either, the overlap is kept as an equality.
    pointer = 1;
    while (pointer < qsizetype(diffs.size())) {
        if (diffs[pointer - 1].operation == DiffOperation::Delete && diffs[pointer].operation == DiffOperation::Insert) {
            // Copies, because the entries they come from are moved and overwritten below.
            const QString deletion = diffs[pointer - 1].text;
            const QString insertion = diffs[pointer].text;
            const qsizetype overlapDeletion = commonOverlap(deletion, insertion);
            const qsizetype overlapInsertion = commonOverlap(insertion, deletion);
            if (overlapDeletion >= overlapInsertion) {
                if (overlapDeletion * 2 >= deletion.size() || overlapDeletion * 2 >= insertion.size()) {
                    // Deleted "abcxxx" and inserted "xxxdef" share 3 of 6 characters, so they
                    // become delete "abc", equal "xxx", insert "def".
                    insertAt(diffs, pointer, TextDiff{DiffOperation::Equal, insertion.left(overlapDeletion)});
                    diffs[pointer - 1].text = deletion.left(deletion.size() - overlapDeletion);
                    diffs[pointer + 1].text = insertion.mid(overlapDeletion);
                    ++pointer;
                }
            } else {
                if (overlapInsertion * 2 >= deletion.size() || overlapInsertion * 2 >= insertion.size()) {
                    // The insertion's tail is the deletion's head: swap them
                    // around the shared part.
                    insertAt(diffs, pointer, TextDiff{DiffOperation::Equal, deletion.left(overlapInsertion)});
                    diffs[pointer - 1] = TextDiff{DiffOperation::Insert, insertion.left(insertion.size() - overlapInsertion)};
                    diffs[pointer + 1] = TextDiff{DiffOperation::Delete, deletion.mid(overlapInsertion)};
                    ++pointer;
                }
            }
            // Steps over the insertion as well, since it cannot be the deletion of the next pair.
            ++pointer;
        }
        ++pointer;
    }
}

// Slides single edits between two equalities to where they read best, such as word or line
// boundaries. Both texts stay the same; only the cut points move.
void TextDiffer::cleanupSemanticLossless(TextDiffs &diffs)
{
    qsizetype pointer = 1;
    while (pointer < qsizetype(diffs.size()) - 1) {
        if (diffs[pointer - 1].operation == DiffOperation::Equal && diffs[pointer + 1].operation == DiffOperation::Equal) {
            QString before = diffs[pointer - 1].text;
            QString edit = diffs[pointer].text;
            QString after = diffs[pointer + 1].text;

            // Slide the edit as far left as it goes.
            const qsizetype shift = commonSuffix(before, edit);
            if (shift != 0) {
                const QString moved = edit.right(shift);
                before.chop(shift);
                edit = moved + edit.left(edit.size() - shift);
                after = moved + after;
            }

            // Then step right one character at a time, keeping the best
            // placement (the rightmost of equally good ones).
            QString bestBefore = before, bestEdit = edit, bestAfter = after;
            int bestScore = boundaryScore(before, edit) + boundaryScore(edit, after);
            // The edit can move right only while the character it gives up at its front equals the
            // one it takes in at its end.
            while (!edit.isEmpty() && !after.isEmpty() && edit.front() == after.front()) {
                before += edit.front();
                edit = edit.mid(1) + after.front();
                after = after.mid(1);
                const int score = boundaryScore(before, edit) + boundaryScore(edit, after);
                if (score >= bestScore) {
                    bestScore = score;
                    bestBefore = before;
                    bestEdit = edit;
                    bestAfter = after;
                }
            }

            // Comparing the left side is enough: the total text is fixed and the edit keeps its
            // length, so an unchanged left side means that nothing moved.
            if (diffs[pointer - 1].text != bestBefore) {
                if (!bestBefore.isEmpty()) {
                    diffs[pointer - 1].text = bestBefore;
                } else {
                    eraseAt(diffs, pointer - 1);
                    // The erased entry stood before the edit, so the edit is now one place lower
                    // and the writes below need the new index.
                    --pointer;
                }
                diffs[pointer].text = bestEdit;
                if (!bestAfter.isEmpty()) {
                    diffs[pointer + 1].text = bestAfter;
                } else {
                    eraseAt(diffs, pointer + 1);
                    --pointer;
                }
            }
        }
        ++pointer;
    }
}

} // namespace quelt::chat
