// The emoji picker's lists over a small catalogue: what survives a restart,
// the order of recent emojis, favourites and the search.
#include "EmojiProvidersFixture.h"
#include "EmojiTextSpans.h"
#include "EmojisProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

QStringList names(const EmojiList &list)
{
    QStringList out;
    for (const emoji::Emoji *entry : list)
        out << entry->name;
    return out;
}

QStringList names(const QList<EmojiSection> &sections)
{
    QStringList out;
    for (const EmojiSection &section : sections)
        out << emoji::categoryName(section.category) + ": " + names(section.emojis).join(", ");
    return out;
}

class EmojisProviderTest : public ::testing::Test, protected EmojiProvidersFixture {
protected:
    std::unique_ptr<EmojisProvider> start() { return std::make_unique<EmojisProvider>(preferences(), *catalogue); }

    // What the composer does with a sent text.
    static QList<const emoji::Emoji *> emojisOf(const EmojisProvider &provider, const QString &text)
    {
        QList<const emoji::Emoji *> found;
        for (const QString &sequence : emojiSequences(text)) {
            if (const auto *entry = provider.emojiByCharacter().value(sequence))
                found << entry;
        }
        return found;
    }
};

TEST_F(EmojisProviderTest, ListsWithNamesInCapitalsSurviveARestart)
{
    {
        auto provider = start();
        provider->addToRecent({&entry("grinning face"), &entry("flag: Germany"), &entry("OK hand")});
        provider->addToFavorites(entry("OK hand"));
        provider->addToFavorites(entry("flag: Japan"));
    }
    auto restarted = start();
    EXPECT_EQ(names(restarted->recent()), QStringList({"OK hand", "flag: Germany", "grinning face"}));
    EXPECT_EQ(names(restarted->favorites()), QStringList({"OK hand", "flag: Japan"}));
}

TEST_F(EmojisProviderTest, RecentOrderFollowsUse)
{
    auto provider = start();
    QSignalSpy changed(provider.get(), &EmojisProvider::changed);
    provider->addToRecent(emojisOf(*provider, "a 😀 b 🐶"));
    EXPECT_EQ(names(provider->recent()), QStringList({"dog face", "grinning face"}));

    // The same emoji again changes nothing; an older one comes to the front.
    provider->addToRecent(emojisOf(*provider, "🐶"));
    EXPECT_EQ(names(provider->recent()), QStringList({"dog face", "grinning face"}));
    provider->addToRecent(emojisOf(*provider, "😀"));
    EXPECT_EQ(names(provider->recent()), QStringList({"grinning face", "dog face"}));

    // Three emojis in one text: the last ends first.
    provider->addToRecent(emojisOf(*provider, "👍 then 🇩🇪 and 👌!"));
    EXPECT_EQ(names(provider->recent()),
              QStringList({"OK hand", "flag: Germany", "thumbs up", "grinning face", "dog face"}));
    // A text without emojis still counts as a use.
    provider->addToRecent(emojisOf(*provider, "no emoji here 123"));
    EXPECT_EQ(changed.count(), 5);

    provider->removeFromRecent(entry("flag: Germany"));
    provider->removeFromRecent(entry("flag: Japan")); // absent: nothing happens
    EXPECT_EQ(changed.count(), 6);
    EXPECT_EQ(names(start()->recent()), QStringList({"OK hand", "thumbs up", "grinning face", "dog face"}));
    provider->cleanRecent();
    EXPECT_TRUE(start()->recent().isEmpty());
}

TEST_F(EmojisProviderTest, AFavouriteIsAddedOnceAndRemovedByName)
{
    auto provider = start();
    QSignalSpy changed(provider.get(), &EmojisProvider::changed);
    provider->addToFavorites(entry("dog face"));
    provider->addToFavorites(entry("grinning face"));
    EXPECT_EQ(changed.count(), 2);

    // Again: nothing changes, nothing is saved.
    preferences()->setValue(EmojisProvider::favoritesKey, QStringList{"marker"});
    provider->addToFavorites(entry("dog face"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(preferences()->value(EmojisProvider::favoritesKey).toStringList(), QStringList{"marker"});

    provider->removeFromFavorites(entry("dog face"));
    EXPECT_EQ(names(provider->favorites()), QStringList({"grinning face"}));
    EXPECT_EQ(names(start()->favorites()), QStringList({"grinning face"}));
    provider->cleanFavorites();
    EXPECT_TRUE(start()->favorites().isEmpty());
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(EmojisProviderTest, DamagedStoredListsKeepTheirReadableNames)
{
    const struct {
        const char *what;
        QVariant stored;
        QStringList restored;
    } cases[] = {
        {"nothing stored", QVariant(), {}},
        {"exact names, capitals included", QStringList{"flag: Germany", "OK hand"}, {"flag: Germany", "OK hand"}},
        {"a name in other letters is another name", QStringList{"ok hand", "Grinning Face", "dog face"}, {"dog face"}},
        {"keywords are not names", QStringList{"dog", "flag", "joy"}, {}},
        {"repeats count once", QStringList{"dog face", "OK hand", "dog face"}, {"dog face", "OK hand"}},
        {"one name stored as a text", QStringLiteral("OK hand"), {"OK hand"}},
        {"a number", QVariant(42), {}},
        {"a list with other values", QVariantList{7, QStringLiteral("dog face"), QVariantMap{}}, {"dog face"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto prefs = preferences();
        prefs->clear();
        if (c.stored.isValid())
            prefs->setValue(EmojisProvider::recentKey, c.stored);
        prefs->sync();
        EXPECT_EQ(names(start()->recent()), c.restored);
    }
}

TEST_F(EmojisProviderTest, SearchIgnoresCaseAndBlanksInEveryList)
{
    auto provider = start();
    provider->addToFavorites(entry("flag: Japan"));
    provider->addToFavorites(entry("dog face"));
    provider->addToRecent({&entry("flag: Germany"), &entry("grinning face")});

    const EmojisData found = provider->search("  FLAG ");
    EXPECT_EQ(names(found.favorites), QStringList({"flag: Japan"}));
    EXPECT_EQ(names(found.recent), QStringList({"flag: Germany"}));
    EXPECT_EQ(names(found.categories), QStringList({"Flags: flag: Germany, flag: Japan"}));
    const EmojisData small = provider->search("flag");
    EXPECT_EQ(names(small.favorites), names(found.favorites));
    EXPECT_EQ(names(small.recent), names(found.recent));
    EXPECT_EQ(names(small.categories), names(found.categories));

    // Short names match too ("ok_hand"), in every category that has one.
    EXPECT_EQ(names(provider->search("_hand").categories), QStringList({"People & Body: OK hand"}));
    EXPECT_EQ(names(provider->search("face").categories),
              QStringList({"Smileys & Emotion: grinning face, face with tears of joy", "Animals & Nature: dog face"}));

    const EmojisData none = provider->search("zebra");
    EXPECT_TRUE(none.favorites.isEmpty());
    EXPECT_TRUE(none.recent.isEmpty());
    EXPECT_TRUE(none.categories.isEmpty());

    // A blank query is the whole data: all nine categories, empty ones too.
    const EmojisData all = provider->search("   ");
    EXPECT_EQ(all.categories.size(), 9);
    EXPECT_TRUE(all.compareSize(provider->emojis()));
    EXPECT_FALSE(none.compareSize(all));
}

TEST_F(EmojisProviderTest, TheCharacterIndexCoversTheCatalogue)
{
    auto provider = start();
    EXPECT_EQ(provider->emojiByCharacter().size(), 7);
    EXPECT_EQ(provider->emojiByCharacter().value(QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")),
              &entry("flag: Germany"));
    EXPECT_EQ(names(provider->allEmojisByCategory()[8].emojis), QStringList({"flag: Germany", "flag: Japan"}));
}

} // namespace
