#pragma once

#include "MatrixEvent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quelt::chat {

// What a pinned page shows.
enum class PinnedPageKind { text, image, file, link, unavailable };

QString toString(PinnedPageKind kind);

// The kind of a readable pinned event: an attachment ("url" text or "file"
// object) is an image when its MIME type names one, else a file; a body with
// a web address is a link; anything else is text.
PinnedPageKind pinnedPageKind(const matrix::MatrixEvent &event);

// The count indicator: bar heights by the number of pins, and where the
// column's bottom edge sits above the strip's bottom (negative: below it)
// so that bar `current` stays in view.
struct PinCountIndicator {
    static constexpr double stripHeight = 44;
    static double barHeight(int count);
    static double columnBottom(int count, int current);
};

// The index the strip shows after a tap on readable page `page` of
// `readable` readable pages: the next one, wrapping; unchanged with one.
int nextPinnedPage(int page, int readable, int current);

// The stored list without the entry under which `event` is pinned (its own
// id, the message it edits, or the encrypted event it came from); every
// other entry keeps its place. Unchanged when the event is not pinned.
QStringList withoutPinOf(const QStringList &stored, const matrix::MatrixEvent &event);

// Whether a date row stands above item `lower` when `upper` lies above it:
// their origin times fall on different local days.
bool pinnedItemsOnDifferentDays(qint64 lowerMs, qint64 upperMs);

} // namespace quelt::chat
