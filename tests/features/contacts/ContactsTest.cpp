// The contacts page's logic over fixed chat rows and a scripted directory:
// who the partners are, how a search merges the directory with them, which
// answer wins when searches overlap, the letter groups and the search
// field's timing.

#include "ContactsScreenWidgetModel.h"
#include "FakeClock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <gtest/gtest.h>


using namespace quelt;
using namespace quelt::contacts;
using namespace std::chrono_literals;

namespace {

ChatItemRoomModel direct(const QString &roomId, const QString &partner, const QString &name)
{
    ChatItemRoomModel row;
    row.roomId = roomId;
    row.name = name;
    row.isDirect = true;
    row.directPartnerId = partner;
    return row;
}

QStringList idsOf(const QList<Contact> &contacts)
{
    QStringList ids;
    for (const auto &c : contacts)
        ids << c.userId;
    return ids;
}

// A directory whose answers the test releases one by one, in any order.
struct ScriptedDirectory {
    QStringList terms;
    QStringList lookUps;
    QHash<QString, matrix::UserDirectoryResult> answers;
    QHash<QString, matrix::Profile> profiles;
    bool fail = false;
    bool hold = false;
    // One unstarted timer per held answer: starting it lets that answer go.
    QList<std::shared_ptr<QTimer>> releases;
};

class Contacts : public ::testing::Test {
protected:
    QList<ChatItemRoomModel> rows;
    QHash<QString, int> participants;
    ScriptedDirectory directory;
    int logged = 0;

    std::shared_ptr<ContactsRepository> repository()
    {
        ContactsSources sources;
        sources.rows = [this] { return rows; };
        sources.participants = [this](const QString &roomId) { return participants.value(roomId, 2); };
        sources.lookUp = [this](QString userId) -> QCoro::Task<std::optional<matrix::Profile>> {
            directory.lookUps << userId;
            return [](std::optional<matrix::Profile> answer) -> QCoro::Task<std::optional<matrix::Profile>> {
                co_return answer;
            }(directory.profiles.contains(userId) ? std::optional(directory.profiles.value(userId)) : std::nullopt);
        };
        sources.directory = [this](QString term) -> QCoro::Task<matrix::UserDirectoryResult> {
            directory.terms << term;
            std::shared_ptr<QTimer> gate;
            if (directory.hold) {
                gate = std::make_shared<QTimer>();
                gate->setSingleShot(true);
                directory.releases << gate;
            }
            return [](ScriptedDirectory *d, QString t, std::shared_ptr<QTimer> g) -> QCoro::Task<matrix::UserDirectoryResult> {
                if (g)
                    co_await qCoro(g.get(), &QTimer::timeout);
                if (d->fail)
                    throw std::runtime_error("directory down");
                co_return d->answers.value(t);
            }(&directory, std::move(term), std::move(gate));
        };
        sources.thumbnail = [](const QString &mxc) { return std::optional<QString>("thumb:" + mxc); };
        sources.logError = [this](std::exception_ptr) { ++logged; };
        return std::make_shared<ContactsRepository>(std::move(sources));
    }

    template <typename T> static T run(QCoro::Task<T> task)
    {
        return QCoro::waitFor(std::move(task));
    }
};

} // namespace

TEST_F(Contacts, PartnersComeFromDirectChatsWithSomeoneInThemOnceEach)
{
    ChatItemRoomModel saved = direct("!saved", "@me:x", "Saved");
    saved.isSavedMessages = true;
    ChatItemRoomModel group;
    group.roomId = "!group";
    group.name = "Group";
    rows = {direct("!a", "@ann:x", "Ann"), group, saved, direct("!left", "@gone:x", "Gone"),
            direct("!a2", "@ann:x", "Ann again"), direct("!b", "@bob:x", "Bob")};
    participants = {{"!left", 1}};
    const auto partners = repository()->requestDirects();
    EXPECT_EQ(idsOf(partners), (QStringList{"@ann:x", "@bob:x"}));
    EXPECT_EQ(partners.first().roomId, "!a") << "the first row of a partner wins";
    EXPECT_EQ(partners.first().fallbackName, "@ann:x");
}

TEST_F(Contacts, ASearchPutsTheDirectoryFirstAndAPartnerTakesItsPlace)
{
    rows = {direct("!a", "@ann:x", "Ann"), direct("!b", "@bob:x", "Bob")};
    directory.answers["ann"] = {{{"@zed:x", "Zed", ""}, {"@ann:x", "Ann D", "mxc://x/a"}}, false};
    const auto found = run(repository()->search("ann"));
    EXPECT_EQ(idsOf(found), (QStringList{"@zed:x", "@ann:x"}));
    EXPECT_EQ(found.at(1).roomId, "!a") << "the partner, with the chat, at the directory's place";
    EXPECT_EQ(directory.terms, QStringList{"ann"});
    EXPECT_TRUE(directory.lookUps.isEmpty()) << "not a full id";

    // Blanks list the partners and ask nobody.
    directory.terms.clear();
    EXPECT_EQ(idsOf(run(repository()->search("   "))), (QStringList{"@ann:x", "@bob:x"}));
    EXPECT_TRUE(directory.terms.isEmpty());

    // The local filter keeps case; the directory term loses its first "@".
    EXPECT_EQ(idsOf(run(repository()->search("ANN"))), QStringList{});
    EXPECT_EQ(idsOf(run(repository()->search("@bob"))), QStringList{"@bob:x"});
    EXPECT_EQ(directory.terms.last(), "bob");
}

TEST_F(Contacts, AFullIdIsLookedUpFirstAndAFailedDirectoryLeavesNothing)
{
    directory.profiles["@new:x"] = {"@new:x", "", ""};
    directory.answers["new:x"] = {{{"@new:x", "Dup", ""}, {"@other:x", "", ""}}, false};
    const auto found = run(repository()->search("@new:x"));
    ASSERT_EQ(idsOf(found), (QStringList{"@new:x", "@other:x"}));
    EXPECT_EQ(found.first().fallbackName, "") << "the exact look-up: no name at all";
    EXPECT_EQ(found.first().displayName, "");

    // An unanswered look-up is left out; the directory still counts.
    directory.profiles.clear();
    EXPECT_EQ(idsOf(run(repository()->search("@new:x"))), (QStringList{"@new:x", "@other:x"}));

    directory.fail = true;
    EXPECT_TRUE(run(repository()->search("@new:x")).isEmpty());
    EXPECT_EQ(logged, 1);
}

TEST_F(Contacts, LetterGroupsSortByNameWithoutCase)
{
    const QList<Contact> contacts{
        {"@b:x", {}, "bea", "@b:x", ""}, {"@n:x", {}, "", "", ""}, {"@a:x", {}, "Anna", "@a:x", ""},
        {"@c:x", {}, "Bob", "@c:x", ""}, {"@z:x", {}, "", "@z:x", ""}};
    const auto items = mapToUiModels(contacts);
    QStringList shown;
    for (const auto &item : items)
        shown << (item.isLetter ? "[" + item.letter + "]" : item.contact.userId + (item.isLastInGroup ? "." : ""));
    // The nameless one comes first without a heading; "@z:x" goes by its id.
    EXPECT_EQ(shown, (QStringList{"@n:x.", "[@]", "@z:x.", "[A]", "@a:x.", "[B]", "@b:x", "@c:x."}));
    EXPECT_TRUE(mapToUiModels({}).isEmpty());
}

TEST_F(Contacts, TheNewestSearchWinsAndTheFieldWaitsASecond)
{
    rows = {direct("!a", "@ann:x", "Ann")};
    directory.answers["slow"] = {{{"@slow:x", "Slow", ""}}, false};
    directory.answers["fast"] = {{{"@fast:x", "Fast", ""}}, false};
    FakeClock clock;
    auto bloc = std::make_shared<ContactsBloc>(repository());
    ContactsScreenWidgetModel page({bloc, nullptr, nullptr, &clock});
    ASSERT_FALSE(page.loading());
    ASSERT_EQ(page.uiModels().size(), 2) << "the heading and Ann";

    directory.hold = true;
    page.changeText("slow");
    clock.advance(999ms);
    EXPECT_TRUE(directory.terms.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(directory.terms, QStringList{"slow"});
    EXPECT_TRUE(page.loading());
    page.changeText("fast");
    page.searchSubmit();
    ASSERT_EQ(directory.terms, (QStringList{"slow", "fast"}));
    // The second answers first; the first answer, later, is dropped.
    QSignalSpy changed(&page, &ContactsScreenWidgetModel::itemsChanged);
    directory.releases.takeLast()->start(0);
    ASSERT_TRUE(changed.wait(5000));
    const auto slow = directory.releases.takeLast();
    QSignalSpy slowDone(slow.get(), &QTimer::timeout);
    slow->start(0);
    ASSERT_TRUE(slowDone.wait(5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(page.uiModels().size(), 2);
    EXPECT_EQ(page.uiModels().at(1).contact.userId, "@fast:x");
    EXPECT_FALSE(page.loading());
    // The submit did not cancel the pending search: it runs a second later.
    clock.advance(1s);
    EXPECT_EQ(directory.terms.size(), 3);
}

TEST_F(Contacts, ASearchThatAnswersAtOnceLeavesNoSpinner)
{
    rows = {direct("!a", "@ann:x", "Ann")};
    FakeClock clock;
    ContactsScreenWidgetModel page({std::make_shared<ContactsBloc>(repository()), nullptr, nullptr, &clock});
    // Blanks are answered from the chat list without waiting for anything.
    page.changeText("   ");
    page.searchSubmit();
    EXPECT_FALSE(page.loading());
    ASSERT_EQ(page.uiModels().size(), 2);
    clock.advance(1s);
    EXPECT_FALSE(page.loading());
}
