// The member picker screen driven as a user: typing searches once per pause,
// ticking shows chips, "Next" invites the ticked users in order, the invite
// link is copied to the clipboard with a notice.

#include "AddGroupMembersViewModel.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::room;

namespace {

class FakeSource final : public IAddMembersRepository {
public:
    QList<MemberCandidate> getContacts() override { return contacts; }
    QList<MemberCandidate> search(const QString &text) override
    {
        searches << text;
        return matchingCandidates(contacts, text);
    }
    QList<MemberCandidate> getRoomUsers() override { return {}; }
    QCoro::Task<> inviteToGroup(QList<MemberCandidate> users) override
    {
        for (const auto &u : users)
            invited << u.userId;
        co_return;
    }
    QCoro::Task<QString> getRoomInviteLink() override { co_return QStringLiteral("https://app.example/#/#group:example"); }

    QList<MemberCandidate> contacts{{"@alice:x", "Alice", {}, "join"},
                                    {"@albert:x", "Albert", {}, "join"},
                                    {"@bob:x", "Bob", {}, "join"},
                                    {"@carla:x", "Carla with a very long name", {}, "join"}};
    QStringList searches;
    QStringList invited;
};

QString english(const QString &key)
{
    static const QHash<QString, QString> texts{{"creating_group_add_users", "Add users"},
                                               {"creating_group_search_text", "Who would you like to add? "},
                                               {"invite_to_group_via_link", "Invite to group via link"},
                                               {"next", "Next"},
                                               {"room_group_invite_link_copied", "Link copied"}};
    return texts.value(key, key);
}

} // namespace

TEST(PickerScreen, SearchTickInviteAndCopyTheLink)
{
    FakeSource source;
    AddGroupMembersBloc bloc(source);
    FakeClock clock;
    AddGroupMembersViewModel vm(bloc, false, QStringLiteral("public"), english, clock);
    QSignalSpy back(&vm, &AddGroupMembersViewModel::backRequested);
    QSignalSpy notices(&vm, &AddGroupMembersViewModel::notice);
    test::QmlTestHelper helper;
    ASSERT_NE(helper.load("qrc:/qt/qml/Quelt/Features/RoomPicker/AddGroupMembers.qml",
                          {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(420, 640)),
              nullptr);
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("pickerRow_@bob:x") != nullptr; }));

    // Five keystrokes within 300 ms send one search, for the whole text.
    ASSERT_TRUE(helper.click("pickerSearch"));
    for (const QChar c : QStringLiteral("@al:x")) {
        helper.typeText(QString(c));
        clock.advance(50ms);
    }
    EXPECT_TRUE(source.searches.isEmpty());
    clock.advance(300ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(source.searches, QStringList{"@al:x"});

    // "@al" matches ids only: Alice and Albert, not the names.
    helper.find("pickerSearch")->setProperty("text", QString());
    vm.search(QStringLiteral("@al"));
    clock.advance(300ms);
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("pickerRow_@bob:x") == nullptr; }));
    const int staleGeneration = vm.rows().value(0).toMap().value("generation").toInt();
    ASSERT_TRUE(helper.click("pickerRow_@albert:x"));
    ASSERT_TRUE(helper.click("pickerRow_@alice:x"));
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("chip_@alice:x") != nullptr; }));
    EXPECT_NE(helper.find("chip_@albert:x"), nullptr);

    // A newer list: a tap that still names the older one does nothing.
    vm.search(QString());
    clock.advance(300ms);
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("pickerRow_@carla:x") != nullptr; }));
    vm.selectMember(QStringLiteral("@carla:x"), staleGeneration);
    EXPECT_EQ(vm.chips().size(), 2);
    ASSERT_TRUE(helper.click("pickerRow_@carla:x"));
    ASSERT_TRUE(helper.waitFor([&] { return vm.chips().size() == 3; }));
    EXPECT_EQ(vm.chips().at(2).toMap().value("name").toString(), QStringLiteral("Carla with a ve..."));
    helper.saveScreenshot("member_picker_three_ticked");

    // Share: no system share sheet here, so the link is copied and said so.
    ASSERT_TRUE(helper.click("pickerInviteLink"));
    ASSERT_TRUE(helper.waitFor([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("Link copied"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://app.example/#/#group:example"));

    ASSERT_TRUE(helper.click("pickerNext"));
    ASSERT_TRUE(helper.waitFor([&] { return back.count() == 1; }));
    EXPECT_EQ(source.invited, (QStringList{"@albert:x", "@alice:x", "@carla:x"}));
}
