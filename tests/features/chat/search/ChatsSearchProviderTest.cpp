/*
 * Tests the provider behind the chat search, which merges local chats, public rooms, users and
 * domain owners into one sectioned list. Its data comes from functions in ChatsSearchSources,
 * which the tests replace with answers that are immediate, failing or held back. Time comes from a
 * fake clock, so the typing pause passes without waiting. A query goes in through search(), the
 * clock is advanced by 300 ms, and the rows are then read through the model's roles. Held answers
 * also need the event loop to run before their effect can be seen.
 */
#include "ChatsSearchProvider.h"
#include "FakeClock.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPromise>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using namespace quelt::chat;
using namespace std::chrono_literals;

namespace {

// Giving a partner makes the chat a direct one; without it the item is an ordinary room.
ChatItemRoomModel chat(const QString &id, const QString &name, const QString &partner = {})
{
    ChatItemRoomModel item;
    item.roomId = id;
    item.name = name;
    item.isDirect = !partner.isEmpty();
    item.directPartnerId = partner;
    return item;
}

// A server answer the test releases when it wants.
template <typename T> struct Pending {
    // Shared, so the copy captured by a source lambda and the one in the test refer to the same
    // promise.
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    Pending() { promise->start(); }
    void answer(T value)
    {
        promise->addResult(std::move(value));
        // The waiting coroutine resumes when the future finishes; adding the result alone would
        // not wake it.
        promise->finish();
    }
};

template <typename T> QCoro::Task<T> ready(T value) { co_return value; }
// The co_return is never reached but makes this a coroutine. The exception is therefore kept in
// the task and thrown where the provider awaits it, as with a real request, not at the call.
template <typename T> QCoro::Task<T> failing() { throw std::runtime_error("server error"); co_return T{}; }
// Takes the future by value so it lives in the coroutine's frame while the answer is pending.
template <typename T> QCoro::Task<T> later(QFuture<T> future) { co_return co_await future; }

// Holds the canned answers and a log of the queries each source received. The lambdas read the
// fields when they are called, so a test may change answers after make(); withDomains is the
// exception, as make() itself reads it.
class SearchFixture : public ::testing::Test {
protected:
    std::unique_ptr<ChatsSearchProvider> make()
    {
        ChatsSearchSources s;
        s.chats = [this] { return chats; };
        s.publicRooms = [this](QString term) -> QCoro::Task<QList<matrix::PublicRoom>> {
            roomTerms << term;
            if (roomsFail)
                return failing<QList<matrix::PublicRoom>>();
            return ready(rooms);
        };
        s.users = [this](QString term, int limit) -> QCoro::Task<QList<matrix::UserDirectoryEntry>> {
            userTerms << term;
            EXPECT_EQ(limit, 100);
            if (usersFail)
                return failing<QList<matrix::UserDirectoryEntry>>();
            // A term the test did not register gives an empty list, not an error.
            return ready(directory.value(term));
        };
        s.profile = [this](QString id) -> QCoro::Task<matrix::Profile> {
            // An unknown id fails like a profile request for a user who does not exist.
            if (!profiles.contains(id))
                return failing<matrix::Profile>();
            return ready(profiles.value(id));
        };
        if (withDomains)
            s.domains = [this](QString q) -> QCoro::Task<QList<matrix::Profile>> {
                domainQueries << q;
                return ready(QList<matrix::Profile>{{"@owner:x", "Owner", ""}});
            };
        s.avatarUrl = [](const QString &mxc) { return mxc.startsWith("mxc://") ? "thumb:" + mxc : QString(); };
        return std::make_unique<ChatsSearchProvider>(std::move(s), clock);
    }

    // Enters a query and lets the typing pause run out. With sources that answer at once, the rows
    // are complete on return.
    void type(ChatsSearchProvider &p, const QString &q)
    {
        p.search(q);
        clock.advance(300ms);
    }

    // Writes each row as "section:key" in list order, so one comparison checks content, grouping
    // and sorting. Section 0 holds the chats, 1 the global results, and 2 to 4 the domain owners.
    static QStringList keys(const ChatsSearchProvider &p)
    {
        QStringList out;
        for (int i = 0; i < p.rowCount(); ++i)
            out << QString::number(p.data(p.index(i), ChatsSearchProvider::SectionRole).toInt()) + ":" +
                       p.data(p.index(i), ChatsSearchProvider::KeyRole).toString();
        return out;
    }

    FakeClock clock;
    // The mixed capitals are deliberate test data: in a case-sensitive order "Book club" and "Zed"
    // come before "garden club".
    QList<ChatItemRoomModel> chats{chat("!g:x", "garden club"), chat("!b:y", "Book club"),
                                   chat("!d:x", "Zed", "@alice:x")};
    QList<matrix::PublicRoom> rooms;
    QHash<QString, QList<matrix::UserDirectoryEntry>> directory;
    QHash<QString, matrix::Profile> profiles;
    QStringList roomTerms, userTerms, domainQueries;
    bool roomsFail = false;
    bool usersFail = false;
    bool withDomains = true;
};

TEST_F(SearchFixture, LocalChatsMatchInAnyCaseAndSpacesShowEveryChat)
{
    auto p = make();
    // Before any query the list already shows every chat.
    EXPECT_EQ(keys(*p), (QStringList{"0:local_room_!b:y", "0:local_room_!d:x", "0:local_room_!g:x"}))
        << "sorted by name, capitals first";
    type(*p, "CLUB");
    EXPECT_EQ(keys(*p), (QStringList{"0:local_room_!b:y", "0:local_room_!g:x"}));
    EXPECT_EQ(roomTerms, QStringList{"CLUB"}) << "the directory gets the query as typed";
    type(*p, "alice");
    EXPECT_EQ(keys(*p), QStringList{"0:local_room_!d:x"}) << "a direct chat matches its partner's id";
    EXPECT_EQ(p->data(p->index(0), ChatsSearchProvider::SecondaryRole).toString(), "@alice:x");
    roomTerms.clear();
    type(*p, "   ");
    EXPECT_EQ(p->rowCount(), 3);
    EXPECT_TRUE(roomTerms.isEmpty()) << "an empty query asks no server";
}

// Only the last query of a burst is searched.
TEST_F(SearchFixture, TypingWaitsForThePause)
{
    auto p = make();
    p->search("g");
    clock.advance(200ms);
    p->search("ga");
    // 499 ms have now passed since "g" but 299 ms since "ga". Nothing has been asked, so the
    // second keystroke restarted the pause; one more millisecond completes it.
    clock.advance(299ms);
    EXPECT_TRUE(roomTerms.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(roomTerms, QStringList{"ga"});
}

TEST_F(SearchFixture, DomainEndingsPickTheirSection)
{
    struct Case {
        const char *query;
        int section; // -1: no domain search
    };
    // The ending needs its dot and lower case: "ever" and "bob.EVER" start no domain search, and
    // neither does the unlisted ending in "bob.com".
    const Case cases[] = {
        {"bob.ever", 2}, {"bob.tron", 4}, {"bob.crypto", 3}, {"bob.x", 3},
        {"bob.EVER", -1}, {"bob.com", -1}, {"ever", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        domainQueries.clear();
        auto p = make();
        type(*p, c.query);
        if (c.section < 0) {
            EXPECT_TRUE(domainQueries.isEmpty());
            continue;
        }
        EXPECT_EQ(domainQueries, QStringList{c.query});
        // No chat, room or user matches these queries, so the domain's owner is the single row.
        EXPECT_EQ(keys(*p), QStringList{QString::number(c.section) + ":remote_user_@owner:x"});
    }
    // Must be set before make(), which decides there whether the provider gets a domain source.
    withDomains = false;
    auto none = make();
    type(*none, "bob.ever");
    EXPECT_EQ(none->rowCount(), 0) << "no domain search without the server's extension";
}

// An exact user id comes first, then the directory for the query and for it
// without "@", without repeats; chats already listed are not repeated.
TEST_F(SearchFixture, ExactUserFirstNoRepeatsAndKnownChatsOnlyOnce)
{
    profiles.insert("@zoe:x", {"@zoe:x", "Zoe", "mxc://x/zoe"});
    // The overlaps are the point: "@zoe:x" comes from both the profile and the directory, and
    // "@zack:x" from both directory queries, yet each may appear once. "@amy:x" has no name and
    // still gets a row.
    directory.insert("@zoe:x", {{"@zoe:x", "Zoe", ""}, {"@zack:x", "Zack", ""}});
    directory.insert("zoe:x", {{"@zack:x", "Zack", ""}, {"@alice:x", "Alice", ""}, {"@amy:x", "", ""}});
    rooms = {{"!z:x", "@zoe:x notes"}, {"!pub:x", "Public"}};
    chats.append(chat("!z:x", "@zoe:x notes"));
    auto p = make();
    type(*p, "@zoe:x");
    EXPECT_EQ(userTerms, (QStringList{"@zoe:x", "zoe:x"}));
    // The exact id leads the global section; the rest is sorted by name.
    EXPECT_EQ(keys(*p), (QStringList{"0:local_room_!z:x", "1:remote_user_@zoe:x", "1:remote_user_@amy:x",
                                     "1:remote_user_@alice:x", "1:remote_room_!pub:x", "1:remote_user_@zack:x"}));
    const QStringList remote = keys(*p);
    EXPECT_FALSE(remote.contains("1:remote_room_!z:x")) << "already among the chats";
    EXPECT_TRUE(remote.contains("1:remote_room_!pub:x"));
    // The partner of a direct chat among the local results is listed only there.
    type(*p, "alice");
    EXPECT_FALSE(keys(*p).contains("1:remote_user_@alice:x"));
    type(*p, "@zoe:x");
    const int zoe = keys(*p).indexOf("1:remote_user_@zoe:x");
    ASSERT_GE(zoe, 0);
    // The directory's entry for this user has no avatar, so a thumbnail here shows that the
    // profile's entry was the one kept.
    EXPECT_EQ(p->data(p->index(zoe), ChatsSearchProvider::AvatarUrlRole).toString(), "thumb:mxc://x/zoe");
}

// The profile lookup stands apart from the two directory searches, so its user is shown even when
// both fail. For "@nobody:x" the profile fails as well, and the list is empty with no error
// reaching the test.
TEST_F(SearchFixture, ADirectoryFailureKeepsTheExactUser)
{
    profiles.insert("@zoe:x", {"@zoe:x", "Zoe", ""});
    usersFail = true;
    roomsFail = true;
    auto p = make();
    type(*p, "@zoe:x");
    EXPECT_EQ(keys(*p), QStringList{"1:remote_user_@zoe:x"});
    type(*p, "@nobody:x");
    EXPECT_TRUE(keys(*p).isEmpty());
}

// A slow first query answered after a fast second one leaves the second's results.
TEST_F(SearchFixture, ASupersededQueryIsDropped)
{
    Pending<QList<matrix::PublicRoom>> slow;
    ChatsSearchSources s;
    s.chats = [] { return QList<ChatItemRoomModel>{}; };
    // The first query hangs on the promise while any other term is answered at once, which lets
    // the second overtake it.
    s.publicRooms = [slow](QString term) -> QCoro::Task<QList<matrix::PublicRoom>> {
        if (term == "first")
            return later(slow.promise->future());
        return ready(QList<matrix::PublicRoom>{{"!second:x", "second room"}});
    };
    ChatsSearchProvider p(std::move(s), clock);
    p.search("first");
    clock.advance(300ms);
    p.search("second");
    clock.advance(300ms);
    ASSERT_EQ(p.rowCount(), 1);
    slow.answer({{"!first:x", "first room"}});
    // Gives the late answer the chance to reach the provider; without these passes the check below
    // would prove nothing.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(p.rowCount(), 1);
    EXPECT_EQ(p.data(p.index(0), ChatsSearchProvider::IdRole).toString(), "!second:x");
}

// The view shows its spinner while a query is looked up, not "no results":
// from the keystroke until the newest query's last answer.
TEST_F(SearchFixture, AQueryIsLookedUpUntilItsNewestAnswerCame)
{
    Pending<QList<matrix::PublicRoom>> slow;
    Pending<QList<matrix::Profile>> owners;
    ChatsSearchSources s;
    s.chats = [] { return QList<ChatItemRoomModel>{}; };
    s.publicRooms = [slow](QString term) -> QCoro::Task<QList<matrix::PublicRoom>> {
        if (term == "slow")
            return later(slow.promise->future());
        return ready(QList<matrix::PublicRoom>{});
    };
    // Held back separately from the rooms, so the test can stop between the directory's answer and
    // the domain's.
    s.domains = [owners](QString) -> QCoro::Task<QList<matrix::Profile>> {
        return later(owners.promise->future());
    };
    ChatsSearchProvider p(std::move(s), clock);
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    EXPECT_FALSE(p.searching());

    p.search("slow");
    EXPECT_TRUE(p.searching()) << "from the keystroke on";
    clock.advance(300ms);
    settle();
    EXPECT_TRUE(p.searching()) << "while the directory has not answered";
    slow.answer({});
    settle();
    EXPECT_FALSE(p.searching()) << "once it answered";
    EXPECT_EQ(p.rowCount(), 0);

    // A domain is looked up after the directory: searching lasts until it answers.
    type(p, "alice.ever");
    settle();
    // The directory has answered this query at once, so the pending domain lookup alone keeps the
    // search going.
    EXPECT_TRUE(p.searching());
    owners.answer({{"@owner:x", "Owner", ""}});
    settle();
    EXPECT_FALSE(p.searching());
    EXPECT_EQ(p.rowCount(), 1);

    // Spaces are no query.
    p.search("  ");
    // Checked without advancing the clock: a blank query ends the search immediately instead of
    // waiting for the pause.
    EXPECT_FALSE(p.searching());
}

} // namespace
