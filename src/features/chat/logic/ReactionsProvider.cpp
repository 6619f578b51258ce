#include "ReactionsProvider.h"

#include "EmojiLists.h"

#include <QSet>

namespace quelt {

using emoji::Emoji;

ReactionsProvider::ReactionsProvider(std::shared_ptr<QSettings> preferences, const emoji::EmojiCatalogue &catalogue,
                                     QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_catalogue(catalogue)
{
    m_recent = emoji_lists::restore(*m_preferences, recentKey, m_catalogue);
    m_categories = emoji_lists::sections(m_catalogue);
    const auto count = static_cast<qsizetype>(m_catalogue.entries().size());
    m_byCharacter.reserve(count);
    for (const Emoji &entry : m_catalogue.entries())
        m_byCharacter.insert(entry.emoji, &entry);
    m_quick = m_recent;
    m_quick.reserve(count);
    const QSet<const Emoji *> first(m_recent.cbegin(), m_recent.cend());
    for (const Emoji &entry : m_catalogue.entries()) {
        if (!first.contains(&entry))
            m_quick.append(&entry);
    }
}

ReactionsData ReactionsProvider::search(const QString &query) const
{
    const QString q = emoji_lists::normalizedQuery(query);
    if (q.isEmpty())
        return reactionsData();
    return ReactionsData{emoji_lists::filter(m_recent, q), emoji_lists::filter(m_categories, q)};
}

void ReactionsProvider::addToRecent(const Emoji &given)
{
    const Emoji *entry = m_catalogue.byName(given.name);
    if (!entry)
        return;
    emoji_lists::moveToFront(m_recent, entry);
    emoji_lists::moveToFront(m_quick, entry);
    emoji_lists::save(*m_preferences, recentKey, m_recent);
    emit changed();
}

} // namespace quelt
