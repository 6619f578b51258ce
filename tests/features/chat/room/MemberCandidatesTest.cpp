#include "MemberCandidates.h"
#include "RoomStateFixture.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using namespace quelt::room::testing;

namespace {

const QString kMe = QStringLiteral("@me:loopback");

matrix::Room chat(const QString &id, const QString &name, const QList<std::pair<QString, QString>> &members)
{
    matrix::Room room(id);
    room.setState(stateEvent("m.room.name", {}, kMe, QJsonObject{{"name", name}}));
    room.setState(stateEvent("m.room.member", kMe, kMe, QJsonObject{{"membership", "join"}}));
    for (const auto &[user, membership] : members)
        room.setState(stateEvent("m.room.member", user, user,
                                 QJsonObject{{"membership", membership}, {"displayname", user.mid(1, 3).toUpper()}}));
    return room;
}

QStringList idsOf(const QList<MemberCandidate> &candidates)
{
    QStringList ids;
    for (const auto &c : candidates)
        ids << c.userId;
    return ids;
}

// Direct chats named so that code-unit order is Zed, alpha, beta; one group,
// one assistant chat of the recommendations tab.
class Contacts : public ::testing::Test {
protected:
    Contacts()
    {
        rooms = {chat("!beta", "beta", {{"@bob:x", "join"}, {"@ann:x", "join"}}),
                 chat("!alpha", "alpha", {{"@ann:x", "join"}}),
                 chat("!zed", "Zed", {{"@zoe:x", "invite"}, {"@lea:x", "leave"}}),
                 chat("!group", "group", {{"@gus:x", "join"}}),
                 chat("!bot", "assistant", {{"@bot:x", "join"}})};
        for (const auto &room : rooms)
            source.rooms << &room;
        source.directPartner = [](const QString &roomId) {
            return roomId == "!group" ? QString() : QStringLiteral("@someone:x");
        };
        source.recommendationRoomIds = {"!bot"};
        source.ownUserId = kMe;
    }

    QList<matrix::Room> rooms;
    ContactsSource source;
};

} // namespace

TEST_F(Contacts, PartnersOfDirectChatsOnceInRoomNameOrder)
{
    // Ann is a partner of two chats: offered once, at alpha's place; left
    // members, the group, the assistant chat and the user are never offered.
    EXPECT_EQ(idsOf(directContacts(source)), (QStringList{"@zoe:x", "@ann:x", "@bob:x"}));
    // Existing room: who is in it already is left out.
    EXPECT_EQ(idsOf(directContacts(source, {"@ann:x"})), (QStringList{"@zoe:x", "@bob:x"}));
}

TEST_F(Contacts, SearchMatchesIdsAfterAnAtSignAndNamesOtherwise)
{
    const auto all = directContacts(source);
    const struct {
        QString query;
        QStringList ids;
    } cases[] = {
        {"", {"@zoe:x", "@ann:x", "@bob:x"}},
        {"@AN", {"@ann:x"}},      // ids, any letter case
        {"an", {"@ann:x"}},       // display name "ANN"
        {"@", {"@zoe:x", "@ann:x", "@bob:x"}},
        {":x", {}},               // no display name holds it; ids need the at sign
        {"zo", {"@zoe:x"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(idsOf(matchingCandidates(all, c.query)), c.ids) << c.query.toStdString();
}

TEST_F(Contacts, RoomParticipantsLeaveOutTheUserAndFormerMembers)
{
    auto room = chat("!target", "target", {{"@ann:x", "join"}, {"@kim:x", "knock"}, {"@ban:x", "ban"},
                                           {"@inv:x", "invite"}});
    auto ids = idsOf(roomParticipants(room, kMe));
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"@ann:x", "@inv:x", "@kim:x"}));
}
