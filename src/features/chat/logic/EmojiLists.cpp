#include "EmojiLists.h"

#include <QSet>

namespace quelt::emoji_lists {

using emoji::Emoji;
using emoji::EmojiCatalogue;

EmojiList restore(const QSettings &preferences, const QString &key, const EmojiCatalogue &catalogue)
{
    const QVariant stored = preferences.value(key);
    QStringList names;
    // A one-element list can come back from the store as a plain text.
    if (stored.typeId() == QMetaType::QString)
        names << stored.toString();
    else if (stored.typeId() == QMetaType::QStringList)
        names = stored.toStringList();
    else if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : stored.toList()) {
            if (item.typeId() == QMetaType::QString)
                names << item.toString();
        }
    }
    EmojiList list;
    QSet<const Emoji *> seen;
    for (const QString &name : std::as_const(names)) {
        const Emoji *entry = catalogue.byName(name);
        if (entry && !seen.contains(entry)) {
            seen.insert(entry);
            list.append(entry);
        }
    }
    return list;
}

void save(QSettings &preferences, const QString &key, const EmojiList &list)
{
    QStringList names;
    names.reserve(list.size());
    for (const Emoji *entry : list)
        names << entry->name;
    preferences.setValue(key, names);
}

qsizetype indexOfName(const EmojiList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i]->name == name)
            return i;
    }
    return -1;
}

bool moveToFront(EmojiList &list, const Emoji *entry)
{
    const qsizetype at = indexOfName(list, entry->name);
    if (at == 0)
        return false;
    if (at > 0)
        list.move(at, 0);
    else
        list.prepend(entry);
    return true;
}

QList<EmojiSection> sections(const EmojiCatalogue &catalogue)
{
    QList<EmojiSection> out;
    for (const auto category : emoji::kEmojiCategories)
        out.append(EmojiSection{category, {}});
    for (const Emoji &entry : catalogue.entries())
        out[static_cast<int>(entry.category)].emojis.append(&entry);
    return out;
}

QString normalizedQuery(const QString &query) { return query.trimmed().toLower(); }

namespace {

bool matches(const Emoji &entry, const QString &normalized)
{
    return entry.shortName.toLower().contains(normalized) || entry.name.toLower().contains(normalized);
}

} // namespace

EmojiList filter(const EmojiList &list, const QString &normalized)
{
    EmojiList out;
    for (const Emoji *entry : list) {
        if (matches(*entry, normalized))
            out.append(entry);
    }
    return out;
}

QList<EmojiSection> filter(const QList<EmojiSection> &sections, const QString &normalized)
{
    QList<EmojiSection> out;
    for (const EmojiSection &section : sections) {
        EmojiList found = filter(section.emojis, normalized);
        if (!found.isEmpty())
            out.append(EmojiSection{section.category, std::move(found)});
    }
    return out;
}

} // namespace quelt::emoji_lists
