// The reaction picker's lists over a small catalogue: the quick reactions
// after a restart and after use, and the search.
#include "EmojiProvidersFixture.h"
#include "ReactionsProvider.h"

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

class ReactionsProviderTest : public ::testing::Test, protected EmojiProvidersFixture {
protected:
    std::unique_ptr<ReactionsProvider> start()
    {
        return std::make_unique<ReactionsProvider>(preferences(), *catalogue);
    }
};

TEST_F(ReactionsProviderTest, QuickReactionsStartWithTheRecentOnesThenEveryOtherOnce)
{
    const QStringList catalogueOrder{"grinning face", "face with tears of joy", "OK hand", "thumbs up",
                                     "dog face",      "flag: Germany",          "flag: Japan"};
    EXPECT_EQ(names(start()->reactionsList()), catalogueOrder) << "no recent reactions yet";

    {
        auto provider = start();
        QSignalSpy changed(provider.get(), &ReactionsProvider::changed);
        provider->addToRecent(entry("dog face"));
        provider->addToRecent(entry("flag: Germany"));
        provider->addToRecent(entry("OK hand"));
        provider->addToRecent(entry("OK hand"));
        EXPECT_EQ(changed.count(), 4);
        EXPECT_EQ(names(provider->recent()), QStringList({"OK hand", "flag: Germany", "dog face"}));
        EXPECT_EQ(names(provider->reactionsList()),
                  QStringList({"OK hand", "flag: Germany", "dog face", "grinning face", "face with tears of joy",
                               "thumbs up", "flag: Japan"}));
    }
    // After a restart: the stored order first, then the rest in catalogue order.
    auto restarted = start();
    EXPECT_EQ(names(restarted->recent()), QStringList({"OK hand", "flag: Germany", "dog face"}));
    EXPECT_EQ(names(restarted->reactionsList()),
              QStringList({"OK hand", "flag: Germany", "dog face", "grinning face", "face with tears of joy",
                           "thumbs up", "flag: Japan"}));
}

TEST_F(ReactionsProviderTest, DamagedStoredNamesNeitherRepeatNorDropQuickReactions)
{
    preferences()->setValue(ReactionsProvider::recentKey,
                            QStringList{"thumbs up", "nonsense", "thumbs up", "ok hand", "flag: Japan"});
    auto provider = start();
    EXPECT_EQ(names(provider->recent()), QStringList({"thumbs up", "flag: Japan"}));
    EXPECT_EQ(names(provider->reactionsList()),
              QStringList({"thumbs up", "flag: Japan", "grinning face", "face with tears of joy", "OK hand",
                           "dog face", "flag: Germany"}));
}

TEST_F(ReactionsProviderTest, SearchFiltersRecentAndCategories)
{
    auto provider = start();
    provider->addToRecent(entry("thumbs up"));
    provider->addToRecent(entry("grinning face"));
    const ReactionsData found = provider->search(" Thumbs ");
    EXPECT_EQ(names(found.recent), QStringList({"thumbs up"}));
    ASSERT_EQ(found.categories.size(), 1);
    EXPECT_EQ(found.categories[0].category, emoji::EmojiCategory::PeopleAndBody);
    EXPECT_EQ(names(found.categories[0].emojis), QStringList({"thumbs up"}));

    const ReactionsData none = provider->search("zebra");
    EXPECT_TRUE(none.recent.isEmpty());
    EXPECT_TRUE(none.categories.isEmpty());
    EXPECT_TRUE(provider->search("").compareSize(provider->reactionsData()));
    EXPECT_EQ(provider->reactionsData().categories.size(), 9);
}

} // namespace
