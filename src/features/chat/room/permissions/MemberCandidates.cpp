#include "MemberCandidates.h"

#include <algorithm>
#include <vector>

namespace quelt::room {

namespace {

bool isParticipant(const QString &membership)
{
    return membership == QLatin1String("join") || membership == QLatin1String("invite")
        || membership == QLatin1String("knock");
}

// Straight from the member state events: no member list is built per room.
template <typename Visit>
void forEachParticipant(const matrix::Room &room, Visit visit)
{
    for (const auto *event : room.stateEvents(QStringLiteral("m.room.member"))) {
        const auto content = event->as<matrix::MemberContent>();
        if (content && event->stateKey && isParticipant(content->membership))
            visit(matrix::RoomMember{*event->stateKey, content->membership, content->displayName, content->avatarUrl});
    }
}

// The name as the client computes it (Room::memberDisplayName), from the
// member already at hand.
MemberCandidate candidateOf(const matrix::RoomMember &member)
{
    return {member.userId, member.displayName.isEmpty() ? member.userId : member.displayName, member.avatarUrl,
            member.membership};
}

} // namespace

QList<MemberCandidate> directContacts(const ContactsSource &source, const QSet<QString> &excludedIds)
{
    std::vector<std::pair<QString, const matrix::Room *>> direct;
    direct.reserve(source.rooms.size());
    for (const auto *room : source.rooms) {
        if (!room || source.recommendationRoomIds.contains(room->id()))
            continue;
        if (!source.directPartner || source.directPartner(room->id()).isEmpty())
            continue;
        direct.emplace_back(room->displayName(source.ownUserId), room);
    }
    // QString's ordering compares UTF-16 code units: capitals before small letters.
    std::stable_sort(direct.begin(), direct.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    QList<MemberCandidate> out;
    QSet<QString> seen;
    for (const auto &[name, room] : direct) {
        forEachParticipant(*room, [&](const matrix::RoomMember &member) {
            if (member.userId == source.ownUserId || excludedIds.contains(member.userId)
                || seen.contains(member.userId))
                return;
            seen.insert(member.userId);
            out.append(candidateOf(member));
        });
    }
    return out;
}

QList<MemberCandidate> matchingCandidates(const QList<MemberCandidate> &candidates, const QString &query)
{
    if (query.isEmpty())
        return candidates;
    const bool byId = query.startsWith(QLatin1Char('@'));
    QList<MemberCandidate> out;
    for (const auto &candidate : candidates) {
        const QString &key = byId ? candidate.userId : candidate.displayName;
        if (key.contains(query, Qt::CaseInsensitive))
            out.append(candidate);
    }
    return out;
}

QList<MemberCandidate> roomParticipants(const matrix::Room &room, const QString &ownUserId)
{
    QList<MemberCandidate> out;
    forEachParticipant(room, [&](const matrix::RoomMember &member) {
        if (member.userId != ownUserId)
            out.append(candidateOf(member));
    });
    return out;
}

} // namespace quelt::room
