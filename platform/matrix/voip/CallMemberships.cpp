/*
 * Reads who takes part in a room's group calls from member state events and builds the content of
 * our own event. The readers stack: readEntries checks one event, liveMemberships joins many and
 * drops the expired, activeCallIds reduces those to call ids. ownMembershipContent runs our
 * current content through readEntries too, so malformed entries are not carried over. No state is
 * held; the caller supplies the time in milliseconds.
 */
#include "CallMemberships.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace quelt::matrix::voip {

namespace {

const QString kMemberships = QStringLiteral("memberships");

bool isUsableText(const QJsonValue &value, int maxLength)
{
    return value.isString() && !value.toString().isEmpty() && value.toString().size() <= maxLength;
}

// The entries as written; `bounded` holds their expiry to kMaxMembershipAge
// after the event (what others' entries count for), without it they are
// what our own event keeps of our other devices.
QList<CallMembership> readEntries(const MemberState &state, bool bounded)
{
    QList<CallMembership> out;
    if (state.stateKey.isEmpty() || state.stateKey != state.sender || !state.joined)
        return out;
    const qint64 latestExpiry =
        bounded ? state.originServerTs + qint64(kMaxMembershipAge.count()) : std::numeric_limits<qint64>::max();
    const QJsonValue list = state.content.value(kMemberships);
    if (!list.isArray())
        return out;
    const QJsonArray entries = list.toArray();
    // The cut is on the raw list, before entries are checked: of 40 entries the last 8 are not
    // looked at, even if some of the first 32 are skipped as malformed.
    const int count = std::min<int>(int(entries.size()), kMaxMembershipsPerEvent);
    for (int i = 0; i < count; ++i) {
        if (!entries.at(i).isObject())
            continue;
        const QJsonObject entry = entries.at(i).toObject();
        const QJsonValue callId = entry.value(QLatin1String("call_id"));
        const QJsonValue deviceId = entry.value(QLatin1String("device_id"));
        const QJsonValue expires = entry.value(QLatin1String("expires_ts"));
        if (!isUsableText(callId, kMaxCallIdLength) || !isUsableText(deviceId, 255) || !expires.isDouble())
            continue;
        const double written = expires.toDouble();
        // Clamped before the cast, so a huge number cannot overflow qint64. With an event at
        // 1000000 and the bound of 14400000 ms, the latest expiry is 15400000: 20000000 becomes
        // 15400000, 12000000.5 becomes 12000000 and -5 becomes 0.
        const qint64 expiresTs = written <= 0 ? 0 : written >= double(latestExpiry) ? latestExpiry : qint64(written);
        out.append(CallMembership{state.stateKey, callId.toString(), deviceId.toString(), expiresTs,
                                  state.originServerTs});
    }
    return out;
}

} // namespace

QList<CallMembership> readMemberships(const MemberState &state) { return readEntries(state, true); }

QList<CallMembership> liveMemberships(const QList<MemberState> &states, qint64 nowMs)
{
    QList<CallMembership> out;
    for (const auto &state : states) {
        for (auto &membership : readMemberships(state)) {
            // Strict: an entry whose expiry equals nowMs is already over.
            if (membership.expiresTs > nowMs)
                out.append(std::move(membership));
        }
    }
    return out;
}

QStringList activeCallIds(const QList<MemberState> &states, qint64 nowMs)
{
    auto live = liveMemberships(states, nowMs);
    // Equal times keep their input order through the stable sort, so the same states give the same
    // list. The contains test below then keeps a call at its earliest place.
    std::stable_sort(live.begin(), live.end(), [](const CallMembership &a, const CallMembership &b) {
        return a.originServerTs < b.originServerTs;
    });
    QStringList ids;
    for (const auto &membership : live) {
        if (!ids.contains(membership.callId))
            ids.append(membership.callId);
    }
    return ids;
}

QJsonObject ownMembershipContent(const QJsonObject &current, const QString &ownUserId, const QString &deviceId,
                                 const QString &callId, qint64 expiresTs, qint64 nowMs)
{
    QJsonArray entries;
    // The content is presented as an event of a joined member, with sender and state key both
    // ours, to pass the checks in readEntries. Unbounded, so that rewriting does not shorten
    // another device's expiry.
    for (const auto &kept :
         readEntries(MemberState{ownUserId, ownUserId, nowMs, current}, false)) {
        // Our device's old entry goes whichever call it was for, so the one added below cannot
        // duplicate it, and an empty call id removes it.
        if (kept.deviceId == deviceId || kept.expiresTs <= nowMs)
            continue;
        entries.append(QJsonObject{{QStringLiteral("call_id"), kept.callId},
                                   {QStringLiteral("application"), QStringLiteral("m.call")},
                                   {QStringLiteral("scope"), QStringLiteral("m.room")},
                                   {QStringLiteral("device_id"), kept.deviceId},
                                   {QStringLiteral("expires_ts"), double(kept.expiresTs)},
                                   {QStringLiteral("foci_active"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("mesh")}}}}});
    }
    if (!callId.isEmpty()) {
        entries.append(QJsonObject{{QStringLiteral("call_id"), callId},
                                   {QStringLiteral("application"), QStringLiteral("m.call")},
                                   {QStringLiteral("scope"), QStringLiteral("m.room")},
                                   {QStringLiteral("device_id"), deviceId},
                                   {QStringLiteral("expires_ts"), double(expiresTs)},
                                   {QStringLiteral("foci_active"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("mesh")}}}}});
    }
    return QJsonObject{{kMemberships, entries}};
}

} // namespace quelt::matrix::voip
