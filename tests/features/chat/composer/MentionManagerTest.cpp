// The mention search over a small room: who is found for which query, where
// the "@" word ends, and how the highlight moves.
#include <MessageInputMentionManager.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

const QString kPrefix = QStringLiteral("https://app.example/#/");

QList<MentionMember> room()
{
    return {
        {QStringLiteral("@me:hs.example"), QStringLiteral("Me"), {}},
        {QStringLiteral("@alice:hs.example"), QStringLiteral("Alice"), {}},
        {QStringLiteral("@alice.bob:hs.example"), QStringLiteral("Ally"), {}},
        {QStringLiteral("@bob:hs.example"), QStringLiteral("Bobby"), {}},
        {QStringLiteral("@zed:hs.example"), QStringLiteral("Émile <b>"), {}},
    };
}

struct Fixture {
    QList<MentionMember> members = room();
    MessageInputMentionManager manager{[this] { return members; }, QStringLiteral("@me:hs.example"), kPrefix};

    QStringList found() const
    {
        QStringList ids;
        for (const MentionMember &member : manager.users())
            ids << member.userId.section(u':', 0, 0);
        return ids;
    }
};

TEST(Mentions, WhoIsFoundForWhatIsTyped)
{
    struct Case {
        const char *text;
        int caret; // -1: at the end
        QStringList found;
    };
    const Case cases[] = {
        {"@", -1, {"@alice", "@alice.bob", "@bob", "@zed"}},  // everyone but the user
        {"hi @", -1, {"@alice", "@alice.bob", "@bob", "@zed"}},
        {"hi\n@", -1, {"@alice", "@alice.bob", "@bob", "@zed"}},
        {"x@", -1, {}},                                       // after a letter: no list
        {"1@al", -1, {}},
        {"@al", -1, {"@alice", "@alice.bob"}},
        {"@AL", -1, {"@alice", "@alice.bob"}},                // case does not matter
        {"@bob", -1, {"@bob"}},                               // not alice.bob: ids match from the start
        {"@bo", -1, {"@bob"}},
        {"@ally", -1, {"@alice.bob"}},                        // by display name
        {"@émi", -1, {"@zed"}},                               // letters of any script
        {"@ÉMI", -1, {"@zed"}},
        {"@al ", -1, {}},                                     // a space closes the list
        {"@al\n", -1, {}},                                    // so does a line break
        {"@alice:hs", -1, {"@alice"}},
        {"@nobody", -1, {}},
        {"@al and more", 3, {"@alice", "@alice.bob"}},        // only the text before the caret counts
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        Fixture f;
        const QString text = QString::fromUtf8(c.text);
        f.manager.onTextChange(c.caret < 0 ? int(text.size()) : c.caret, text);
        EXPECT_EQ(f.found(), c.found) << c.text;
        EXPECT_EQ(f.manager.isSearching(), !c.found.isEmpty() || text.endsWith(QStringLiteral("@nobody"))) << c.text;
    }
}

TEST(Mentions, ChoosingAMemberReplacesTheWholeWord)
{
    struct Case {
        const char *text;
        int caret;
        int row;
        int start;
        int end;
        const char *id;
    };
    const Case cases[] = {
        {"@al", 3, 0, 0, 3, "@alice:hs.example"},
        {"hi @alice there", 6, 0, 3, 9, "@alice:hs.example"},     // caret after "@al" inside "@alice"
        {"hi @alice.bob", 6, 1, 3, 13, "@alice.bob:hs.example"},
        {"@émi", 4, 0, 0, 4, "@zed:hs.example"},
    };
    for (const Case &c : cases) {
        Fixture f;
        QSignalSpy selected(&f.manager, &MessageInputMentionManager::mentionSelected);
        f.manager.onTextChange(c.caret, QString::fromUtf8(c.text));
        f.manager.selectRow(c.row);
        ASSERT_EQ(selected.count(), 1) << c.text;
        const Mention mention = selected.first().first().value<Mention>();
        EXPECT_EQ(mention.start, c.start) << c.text;
        EXPECT_EQ(mention.end, c.end) << c.text;
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(mention.text, id + u' ');
        EXPECT_EQ(mention.user.link, kPrefix + id);
        EXPECT_EQ(mention.user.displayText, id.section(u':', 0, 0) + u' ');
        // The list closes after a choice.
        EXPECT_TRUE(f.manager.users().isEmpty());
        EXPECT_FALSE(f.manager.isSearching());
    }
}

TEST(Mentions, HighlightWrapsBothWays)
{
    Fixture f;
    EXPECT_FALSE(f.manager.setNext()); // no search open
    f.manager.onTextChange(3, QStringLiteral("@al"));
    ASSERT_EQ(f.manager.users().size(), 2);
    EXPECT_EQ(f.manager.activeIndex(), 0);
    EXPECT_TRUE(f.manager.setPrev());
    EXPECT_EQ(f.manager.activeIndex(), 1); // from the first to the last
    EXPECT_TRUE(f.manager.setNext());
    EXPECT_EQ(f.manager.activeIndex(), 0); // from the last to the first
    EXPECT_TRUE(f.manager.setNext());
    EXPECT_EQ(f.manager.activeIndex(), 1);
    // A new search starts at the top again.
    f.manager.onTextChange(4, QStringLiteral("@ali"));
    EXPECT_EQ(f.manager.activeIndex(), 0);
    f.manager.onTextChange(4, QStringLiteral("@zzz"));
    EXPECT_FALSE(f.manager.setNext()); // no member found
}

TEST(Mentions, AMemberWhoJoinsIsFoundAfterARefresh)
{
    Fixture f;
    f.members << MentionMember{QStringLiteral("@carol:hs.example"), QStringLiteral("Carol"), {}};
    f.manager.onTextChange(3, QStringLiteral("@ca"));
    EXPECT_TRUE(f.found().isEmpty());
    f.manager.refreshParticipants();
    f.manager.onTextChange(3, QStringLiteral("@ca"));
    EXPECT_EQ(f.found(), QStringList{"@carol"});
}

} // namespace
} // namespace quelt::chat
