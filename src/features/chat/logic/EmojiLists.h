#pragma once

#include "EmojisData.h"

#include <QSettings>

#include <memory>

// What the emoji and reaction providers share: their stored lists, the
// catalogue's sections and the search filter.
namespace quelt::emoji_lists {

// The stored list under the key, as catalogue entries: each stored name is
// looked up exactly as stored; unknown names, repeats and values that are not
// texts are dropped, so a damaged list costs only its damaged entries.
EmojiList restore(const QSettings &preferences, const QString &key, const emoji::EmojiCatalogue &catalogue);

// Writes the entries' names, in list order, under the key.
void save(QSettings &preferences, const QString &key, const EmojiList &list);

// Moves the entry to the front of the list (inserting it when absent);
// false when it was already first.
bool moveToFront(EmojiList &list, const emoji::Emoji *entry);

// The index of the entry with that name, or -1.
qsizetype indexOfName(const EmojiList &list, const QString &name);

// The nine categories in order, each with its entries in catalogue order.
QList<EmojiSection> sections(const emoji::EmojiCatalogue &catalogue);

// The query made ready for matching: small letters, no surrounding blanks.
QString normalizedQuery(const QString &query);

// The entries whose short name or name, in small letters, contains the
// normalized query, in list order.
EmojiList filter(const EmojiList &list, const QString &normalized);

// The sections with their matching entries; sections without a match are
// left out.
QList<EmojiSection> filter(const QList<EmojiSection> &sections, const QString &normalized);

} // namespace quelt::emoji_lists
