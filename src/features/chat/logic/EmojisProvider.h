#pragma once

#include "EmojisData.h"

#include <QHash>
#include <QObject>
#include <QSettings>

#include <memory>

namespace quelt {

// The emoji picker's catalogue for the signed-in account: every emoji by
// category, the user's favourites (in the order added) and recently used
// emojis (most recent first), a search, and the index from an emoji's
// characters to its entry that the composer uses to record the emojis of a
// sent text. The lists are read from the preferences once, here, and written
// back on every change. UI thread only.
class EmojisProvider : public QObject {
    Q_OBJECT
public:
    static inline const QString recentKey = QStringLiteral("emoji_recent");
    static inline const QString favoritesKey = QStringLiteral("emoji_favorites");

    explicit EmojisProvider(std::shared_ptr<QSettings> preferences,
                            const emoji::EmojiCatalogue &catalogue = emoji::EmojiCatalogue::shared(),
                            QObject *parent = nullptr);

    EmojisData emojis() const { return EmojisData{m_favorites, m_recent, m_categories}; }
    const QList<EmojiSection> &allEmojisByCategory() const { return m_categories; }
    const EmojiList &recent() const { return m_recent; }
    const EmojiList &favorites() const { return m_favorites; }
    // Every entry under its character sequence.
    const QHash<QString, const emoji::Emoji *> &emojiByCharacter() const { return m_byCharacter; }

    // The entries whose name or short name contains the query, ignoring
    // case and surrounding blanks; an empty query gives emojis().
    EmojisData search(const QString &query) const;

    // Moves each entry to the front of recent, in the given order (the last
    // ends first); saves and notifies, also for an empty list.
    void addToRecent(const QList<const emoji::Emoji *> &entries);
    void removeFromRecent(const emoji::Emoji &entry);
    void cleanRecent();

    // Appends the entry unless an entry of that name is a favourite already.
    void addToFavorites(const emoji::Emoji &entry);
    void removeFromFavorites(const emoji::Emoji &entry);
    void cleanFavorites();

    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    void saveRecent();
    void saveFavorites();

    std::shared_ptr<QSettings> m_preferences;
    const emoji::EmojiCatalogue &m_catalogue;
    EmojiList m_favorites;
    EmojiList m_recent;
    QList<EmojiSection> m_categories;
    QHash<QString, const emoji::Emoji *> m_byCharacter;
    bool m_disposed = false;
};

} // namespace quelt
