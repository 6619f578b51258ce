#pragma once

#include "EmojisData.h"

#include <QHash>
#include <QObject>
#include <QSettings>

#include <memory>

namespace quelt {

// The reaction picker's catalogue for the signed-in account: the recently
// used reactions (most recent first), every emoji by category, a search, and
// the quick reactions: the recent reactions first, then every other entry of
// the catalogue once, in catalogue order. The recent list is read from the
// preferences once, here, and written back on every change. UI thread only.
class ReactionsProvider : public QObject {
    Q_OBJECT
public:
    static inline const QString recentKey = QStringLiteral("reactions_recent");

    explicit ReactionsProvider(std::shared_ptr<QSettings> preferences,
                               const emoji::EmojiCatalogue &catalogue = emoji::EmojiCatalogue::shared(),
                               QObject *parent = nullptr);

    ReactionsData reactionsData() const { return ReactionsData{m_recent, m_categories}; }
    const QList<EmojiSection> &allReactionsByCategory() const { return m_categories; }
    const EmojiList &recent() const { return m_recent; }
    const EmojiList &reactionsList() const { return m_quick; }
    const QHash<QString, const emoji::Emoji *> &emojiByCharacter() const { return m_byCharacter; }

    // As EmojisProvider::search, over the recent reactions and the sections.
    ReactionsData search(const QString &query) const;

    // Moves the entry to the front of the recent and the quick reactions;
    // saves and notifies.
    void addToRecent(const emoji::Emoji &entry);

    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    std::shared_ptr<QSettings> m_preferences;
    const emoji::EmojiCatalogue &m_catalogue;
    EmojiList m_recent;
    EmojiList m_quick;
    QList<EmojiSection> m_categories;
    QHash<QString, const emoji::Emoji *> m_byCharacter;
    bool m_disposed = false;
};

} // namespace quelt
