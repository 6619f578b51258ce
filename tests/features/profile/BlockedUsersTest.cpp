// The blocked-users page's logic over a fake manager and a fake clock: which
// rows a query keeps, when a query applies, and what unblocking does to the
// list and the busy overlay.

#include "BlockedUsersScreenModel.h"
#include "FakeClock.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using namespace quelt::profile;
using namespace std::chrono_literals;

namespace {

// Checks the blocked-users page in two layers: the pure filter function over fixed rows, then the
// page's model over a fake manager and a hand-driven clock. A page test fills the manager first,
// because opening the page loads the list at once, then types or unblocks and looks at the rows,
// the busy flag and the error count. Typed queries apply only when the test moves the clock, while
// unblocking needs the event loop to run.
QStringList ids(const QList<BlockedUserUiModel> &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << row.userId;
    return out;
}

// Answers at once unless told to hold; counts what it was asked.
class FakeBlockedUsers : public IBlockedUsersManager {
public:
    QList<BlockedUser> users;
    bool failUnblock = false;
    bool failList = false;
    QStringList unblocked;

    bool isBlocked(const QString &userId) const override
    {
        return std::any_of(users.begin(), users.end(), [&](const BlockedUser &u) { return u.userId == userId; });
    }
    QCoro::Task<> blockUser(QString) override { co_return; }
    // A refusal throws before anything is changed, so neither the record nor the list shows the
    // user as unblocked. The exception is kept in the task and reaches whoever awaits it.
    QCoro::Task<> unBlockUser(QString userId) override
    {
        if (failUnblock)
            throw std::runtime_error("refused");
        unblocked << userId;
        users.erase(std::remove_if(users.begin(), users.end(), [&](const BlockedUser &u) { return u.userId == userId; }),
                    users.end());
        co_return;
    }
    QCoro::Task<> unBlockBatch(QStringList) override { co_return; }
    QCoro::Task<QList<BlockedUser>> getBlockedUsers() override
    {
        if (failList)
            throw std::runtime_error("offline");
        co_return users;
    }
};

// The rows differ in what the filter must tell apart: an id with a capital letter, a user without
// a name, and a name starting with "Al" whose id does not.
const QList<BlockedUserUiModel> kRows{
    {"@alice:example.org", "", "Alice Smith"},
    {"@Alan:example.org", "", "alan"},
    {"@bob:example.org", "", ""},
    {"@carol:other.org", "", "Al Carol"},
};

} // namespace

TEST(BlockedUsers, AQueryMatchesIdPrefixesOrNamesIgnoringCase)
{
    // A leading "@" turns the query into an id prefix, so "@example" keeps nothing although it
    // occurs in several ids, and a lone "@" keeps every row. Without it only names count: "bob"
    // finds nothing, because that row's name is empty and its id is not used instead. An empty or
    // blank query keeps all rows.
    const struct {
        const char *query;
        QStringList kept;
    } cases[] = {
        {"@Al", {"@alice:example.org", "@Alan:example.org"}},
        {"@al", {"@alice:example.org", "@Alan:example.org"}},
        {"@example", {}},                                  // ids only from their start
        {"al", {"@alice:example.org", "@Alan:example.org", "@carol:other.org"}}, // names only
        {"bob", {}},                                       // never the id
        {"AL C", {"@carol:other.org"}},
        {"", {"@alice:example.org", "@Alan:example.org", "@bob:example.org", "@carol:other.org"}},
        {"   ", {"@alice:example.org", "@Alan:example.org", "@bob:example.org", "@carol:other.org"}},
        {"@", {"@alice:example.org", "@Alan:example.org", "@bob:example.org", "@carol:other.org"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(filterBlockedUsers(kRows, QString::fromUtf8(c.query))), c.kept) << c.query;
}

class BlockedUsersPage : public ::testing::Test {
protected:
    std::shared_ptr<FakeBlockedUsers> manager = std::make_shared<FakeBlockedUsers>();
    FakeClock clock;
    int errors = 0;

    // Opens the page as the program would and lets the first load finish. Whatever the load should
    // see, users or a failure, has to be set on the manager before. Errors handed to the callback
    // are counted in the fixture, which therefore has to outlive the page.
    std::unique_ptr<BlockedUsersScreenWidgetModel> open()
    {
        auto model = std::make_unique<BlockedUsersScreenWidgetModel>(
            BlockedUsersScreenModel(manager, [this](std::exception_ptr) { ++errors; }), clock);
        model->initWidgetModel();
        QCoreApplication::processEvents();
        return model;
    }
};

TEST_F(BlockedUsersPage, TypingFiltersOnce300MillisecondsAfterTheLastKey)
{
    manager->users = {{"@ann:x.org", std::nullopt, "Ann"}, {"@bea:x.org", std::nullopt, "Bea"}};
    auto page = open();
    ASSERT_TRUE(page->loaded());
    EXPECT_FALSE(page->loading());
    // The spy is attached after the load, so it counts only what the search causes.
    QSignalSpy changed(page.get(), &BlockedUsersScreenWidgetModel::usersChanged);
    // The keys fall at 0, 100 and 200 ms and the clock then stands at 300. A delay that was not
    // restarted by each key would already have fired for the first one; the right moment is 500,
    // reached by the 200 ms step below.
    for (const char *text : {"B", "Be", "Bea"}) {
        page->search(QString::fromUtf8(text));
        clock.advance(100ms);
    }
    EXPECT_EQ(changed.count(), 0) << "nothing applies while the user types";
    EXPECT_EQ(page->rows().size(), 2);
    clock.advance(200ms);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ids(page->rows()), QStringList{"@bea:x.org"});
    EXPECT_TRUE(page->isSearch());

    // Clearing the field brings every row back, also after the delay.
    page->search(QString());
    // Checks the delay to the millisecond: at 299 the old filter still holds, at 300 the full list
    // returns.
    clock.advance(299ms);
    EXPECT_EQ(page->rows().size(), 1);
    clock.advance(1ms);
    EXPECT_EQ(page->rows().size(), 2);
    EXPECT_FALSE(page->isSearch());
}

TEST_F(BlockedUsersPage, NobodyBlockedAndABlankQueryIsASearchWithoutResults)
{
    auto page = open();
    EXPECT_TRUE(page->loaded());
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_FALSE(page->isSearch()) << "the page says nobody is blocked";
    // Two blanks filter nothing out, yet they count as a search, unlike the empty text in the test
    // above. The page's two empty messages depend on this difference.
    page->search(QStringLiteral("  "));
    clock.advance(300ms);
    EXPECT_TRUE(page->isSearch()) << "the page says the search found nobody";
}

TEST_F(BlockedUsersPage, UnblockingRemovesTheRowOnlyWhenTheServerTookIt)
{
    manager->users = {{"@ann:x.org", std::nullopt, "Ann"}, {"@bea:x.org", std::nullopt, "Bea"}};
    auto page = open();
    QList<bool> busy;
    // Records the busy flag at each change. It is connected after opening, so the changes of the
    // first load are not in the list.
    QObject::connect(page.get(), &BlockedUsersScreenWidgetModel::loadStateChanged,
                     [&] { busy << page->loading(); });

    page->unblock(QStringLiteral("@ann:x.org"), QStringLiteral("Ann"));
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->unblocked, QStringList{"@ann:x.org"});
    EXPECT_EQ(ids(page->rows()), QStringList{"@bea:x.org"});
    // A manager that answers at once never leaves the overlay up.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(page->loading());

    manager->failUnblock = true;
    page->unblock(QStringLiteral("@bea:x.org"), QStringLiteral("Bea"));
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(page->rows()), QStringList{"@bea:x.org"}) << "a refused unblock keeps the row";
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(page->loading());
}

TEST_F(BlockedUsersPage, AFailedLoadShowsAnEmptyListAndTheError)
{
    manager->failList = true;
    auto page = open();
    // A failed load still counts as loaded, so the page leaves its loading state and shows the
    // empty list.
    EXPECT_TRUE(page->loaded());
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(page->loading());
}

TEST_F(BlockedUsersPage, ClosingThePageDropsAPendingSearch)
{
    manager->users = {{"@ann:x.org", std::nullopt, "Ann"}};
    auto page = open();
    QSignalSpy changed(page.get(), &BlockedUsersScreenWidgetModel::usersChanged);
    page->search(QStringLiteral("zzz"));
    // The page is disposed but not destroyed, so the spy can still see a signal. The clock then
    // moves well past the 300 ms at which the query would have applied.
    page->dispose();
    clock.advance(1s);
    EXPECT_EQ(changed.count(), 0);
}
