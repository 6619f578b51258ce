#include "EmojisProvider.h"

#include "EmojiLists.h"

namespace quelt {

using emoji::Emoji;

EmojisProvider::EmojisProvider(std::shared_ptr<QSettings> preferences, const emoji::EmojiCatalogue &catalogue,
                               QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_catalogue(catalogue)
{
    m_recent = emoji_lists::restore(*m_preferences, recentKey, m_catalogue);
    m_favorites = emoji_lists::restore(*m_preferences, favoritesKey, m_catalogue);
    m_categories = emoji_lists::sections(m_catalogue);
    m_byCharacter.reserve(static_cast<qsizetype>(m_catalogue.entries().size()));
    for (const Emoji &entry : m_catalogue.entries())
        m_byCharacter.insert(entry.emoji, &entry);
}

EmojisData EmojisProvider::search(const QString &query) const
{
    const QString q = emoji_lists::normalizedQuery(query);
    if (q.isEmpty())
        return emojis();
    return EmojisData{emoji_lists::filter(m_favorites, q), emoji_lists::filter(m_recent, q),
                      emoji_lists::filter(m_categories, q)};
}

void EmojisProvider::addToRecent(const QList<const Emoji *> &entries)
{
    for (const Emoji *given : entries) {
        // Only catalogue entries are kept: the lists hold pointers into it.
        if (const Emoji *entry = given ? m_catalogue.byName(given->name) : nullptr)
            emoji_lists::moveToFront(m_recent, entry);
    }
    saveRecent();
    emit changed();
}

void EmojisProvider::removeFromRecent(const Emoji &entry)
{
    const qsizetype at = emoji_lists::indexOfName(m_recent, entry.name);
    if (at < 0)
        return;
    m_recent.removeAt(at);
    saveRecent();
    emit changed();
}

void EmojisProvider::cleanRecent()
{
    m_recent.clear();
    saveRecent();
    emit changed();
}

void EmojisProvider::addToFavorites(const Emoji &given)
{
    const Emoji *entry = m_catalogue.byName(given.name);
    if (!entry || emoji_lists::indexOfName(m_favorites, entry->name) >= 0)
        return;
    m_favorites.append(entry);
    saveFavorites();
    emit changed();
}

void EmojisProvider::removeFromFavorites(const Emoji &entry)
{
    const qsizetype at = emoji_lists::indexOfName(m_favorites, entry.name);
    if (at < 0)
        return;
    m_favorites.removeAt(at);
    saveFavorites();
    emit changed();
}

void EmojisProvider::cleanFavorites()
{
    m_favorites.clear();
    saveFavorites();
    emit changed();
}

void EmojisProvider::saveRecent() { emoji_lists::save(*m_preferences, recentKey, m_recent); }

void EmojisProvider::saveFavorites() { emoji_lists::save(*m_preferences, favoritesKey, m_favorites); }

} // namespace quelt
