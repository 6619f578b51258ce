/*
 * Handles joining, leaving, forgetting, inviting, kicking, banning and unbanning. Handlers check
 * the request and the caller's rights against the Room, then ask the rate limiters, and only then
 * write the change through ServerState::setMembership; a refusal on rights thus comes before any
 * limiter is consulted. Both join routes end in joinRoom, and the four moderation routes share
 * moderate, which tells them apart by action name. Forgetting is kept per account in
 * forgottenRooms, and a later join removes the room from it.
 */
#include "ApiSupport.h"
#include "HomeserverApis.h"

namespace quelt::tesths {

using namespace api;

namespace {

HsResponse joinRoom(HsContext &ctx, const QString &roomIdOrAlias)
{
    ServerState &st = ctx.state;
    QString roomId = roomIdOrAlias;
    if (roomIdOrAlias.startsWith(QLatin1Char('#'))) {
        // An unknown alias yields an empty id and a 404 here, before any room lookup.
        roomId = st.aliases.value(roomIdOrAlias);
        if (roomId.isEmpty())
            return HsResponse::notFound(s("Room alias %1 not found").arg(roomIdOrAlias));
    } else if (!roomIdOrAlias.startsWith(QLatin1Char('!'))) {
        return HsResponse::badParam(s("%1 was not legal room ID or room alias").arg(roomIdOrAlias));
    }
    Room *room = st.room(roomId);
    if (!room)
        return HsResponse::notFound(s("No known servers"));
    const QString current = room->membership(ctx.userId);
    // Joining again succeeds without a new membership event and without touching the limiters.
    if (current == QLatin1String("join"))
        return HsResponse::json(QJsonObject{{s("room_id"), roomId}});
    // This comes before the join rule, so a ban holds in a public room too.
    if (current == QLatin1String("ban"))
        return HsResponse::forbidden(s("You are banned from this room"));
    // Without a join_rules event the rule is empty, which is not "public", so the room then admits
    // only invited users.
    const QString rule = room->stateContent(s("m.room.join_rules")).value(s("join_rule")).toString();
    if (rule != QLatin1String("public") && current != QLatin1String("invite"))
        return HsResponse::forbidden(s("You are not invited to this room."));
    // A join has to pass both limiters, joinLimit first; if that one refuses, messageLimit is not
    // asked.
    if (auto limited = rateLimited(st.joinLimit, ctx.userId))
        return *limited;
    if (auto limited = rateLimited(st.messageLimit, ctx.userId))
        return *limited;
    // The pointer is used unchecked, so the caller must have an account.
    st.account(ctx.userId)->forgottenRooms.remove(roomId);
    st.setMembership(*room, ctx.userId, ctx.userId, s("join"), ctx.request.body.value(s("reason")).toString());
    return HsResponse::json(QJsonObject{{s("room_id"), roomId}});
}

// The target of invite, kick, ban and unban.
std::optional<HsResponse> targetOf(HsContext &ctx, QString &target)
{
    // Nothing returned means success, with target filled in; otherwise the result is the error to
    // send back.
    if (!ctx.request.bodyIsJsonObject)
        return notJson();
    // A user_id that is not a string reads as empty and is reported as missing.
    target = ctx.request.body.value(s("user_id")).toString();
    if (target.isEmpty())
        return HsResponse::missingParam(s("Missing user_id"));
    // Only the shape is tested, so "@a:b" passes whether or not such an account exists.
    if (!target.startsWith(QLatin1Char('@')) || !target.contains(QLatin1Char(':')))
        return HsResponse::badParam(s("Invalid user_id"));
    return std::nullopt;
}

// A moderator acts on a member with a lower power level only.
std::optional<HsResponse> checkModeration(const Room &room, const QString &sender, const QString &target,
                                          const QString &action)
{
    const qint64 have = room.powerLevel(sender);
    if (have < room.levelForAction(action))
        return HsResponse::forbidden(s("You don't have permission to %1 users").arg(action));
    // Equal levels are refused: a sender at 50 can act on a member at 0 but not on another at 50.
    // Acting on oneself skips this comparison and needs only the level for the action.
    if (target != sender && have <= room.powerLevel(target))
        return HsResponse::forbidden(s("You cannot %1 user %2.").arg(action, target));
    return std::nullopt;
}

// Runs the checks shared by the four actions, then one branch for each. The sender must be joined
// to the room, and current is the membership of the target, not of the sender.
HsResponse moderate(HsContext &ctx, const QString &action)
{
    QString target;
    if (auto error = targetOf(ctx, target))
        return *error;
    const auto joined = requireJoined(ctx, ctx.request.param(s("roomId")));
    if (joined.error)
        return *joined.error;
    Room &room = *joined.room;
    const QString reason = ctx.request.body.value(s("reason")).toString();
    const QString current = room.membership(target);
    ServerState &st = ctx.state;

    if (action == QLatin1String("invite")) {
        // Only users with an account on this server can be invited.
        if (!st.account(target))
            return HsResponse::notFound(s("Unknown user %1").arg(target));
        // Inviting needs the invite level alone; the target's own power level is not compared as
        // it is for kick and ban.
        if (room.powerLevel(ctx.userId) < room.levelForAction(s("invite")))
            return HsResponse::forbidden(s("You don't have permission to invite users"));
        if (current == QLatin1String("ban"))
            return HsResponse::forbidden(s("%1 is banned from the room").arg(target));
        if (current == QLatin1String("join"))
            return HsResponse::forbidden(s("%1 is already in the room.").arg(target));
        // Inviting someone already invited succeeds without a second event and without using the
        // limiters.
        if (current != QLatin1String("invite")) {
            // This limiter is keyed by the invited user, the next one by the sender.
            if (auto limited = rateLimited(st.inviteLimit, target))
                return *limited;
            if (auto limited = rateLimited(st.messageLimit, ctx.userId))
                return *limited;
            st.setMembership(room, ctx.userId, target, s("invite"), reason);
        }
        return HsResponse::empty();
    }
    if (action == QLatin1String("kick")) {
        // Kicking an invited user withdraws the invitation, since both cases end in "leave".
        if (current != QLatin1String("join") && current != QLatin1String("invite"))
            return HsResponse::forbidden(s("The target user is not in the room"));
        if (auto error = checkModeration(room, ctx.userId, target, s("kick")))
            return *error;
        if (auto limited = rateLimited(st.messageLimit, ctx.userId))
            return *limited;
        st.setMembership(room, ctx.userId, target, s("leave"), reason);
        return HsResponse::empty();
    }
    if (action == QLatin1String("ban")) {
        // The target's membership is not looked at first, so a user who never entered the room can
        // be banned in advance.
        if (auto error = checkModeration(room, ctx.userId, target, s("ban")))
            return *error;
        if (auto limited = rateLimited(st.messageLimit, ctx.userId))
            return *limited;
        // Banning again succeeds and writes no event, though it still passes the permission check
        // and the limiter.
        if (current != QLatin1String("ban"))
            st.setMembership(room, ctx.userId, target, s("ban"), reason);
        return HsResponse::empty();
    }
    // unban
    if (current != QLatin1String("ban"))
        return HsResponse::forbidden(s("The target user is not banned"));
    // Unbanning uses the ban level, with no comparison against the target's power level.
    if (room.powerLevel(ctx.userId) < room.levelForAction(s("ban")))
        return HsResponse::forbidden(s("You don't have permission to unban users"));
    if (auto limited = rateLimited(st.messageLimit, ctx.userId))
        return *limited;
    // The user ends up as "leave" and not as a member, so returning takes an invitation or a
    // public room.
    st.setMembership(room, ctx.userId, target, s("leave"), reason);
    return HsResponse::empty();
}

} // namespace

void MembershipApi::install(Router &r)
{
    r.add(s("POST"), s("/_matrix/client/{v}/join/{roomIdOrAlias}"), AuthMode::Required,
          [](HsContext &ctx) { return joinRoom(ctx, ctx.request.param(s("roomIdOrAlias"))); });
    r.add(s("POST"), s("/_matrix/client/{v}/rooms/{roomId}/join"), AuthMode::Required, [](HsContext &ctx) {
        const QString roomId = ctx.request.param(s("roomId"));
        // An alias is refused on this path, although joinRoom itself would accept one.
        if (!roomId.startsWith(QLatin1Char('!')))
            return HsResponse::badParam(s("%1 is not a room ID").arg(roomId));
        return joinRoom(ctx, roomId);
    });

    r.add(s("POST"), s("/_matrix/client/{v}/rooms/{roomId}/leave"), AuthMode::Required, [](HsContext &ctx) {
        Room *room = ctx.state.room(ctx.request.param(s("roomId")));
        // An unknown room gives an empty membership, so it gets the same 403 as a room the user
        // was never in.
        const QString current = room ? room->membership(ctx.userId) : QString();
        if (current == QLatin1String("leave"))
            return HsResponse::empty();
        // Leaving while invited declines the invitation; a banned user is refused here and stays
        // banned. Past this test the room pointer cannot be null.
        if (current != QLatin1String("join") && current != QLatin1String("invite"))
            return HsResponse::forbidden(s("User %1 not in room").arg(ctx.userId));
        if (auto limited = rateLimited(ctx.state.messageLimit, ctx.userId))
            return *limited;
        ctx.state.setMembership(*room, ctx.userId, ctx.userId, s("leave"), ctx.request.body.value(s("reason")).toString());
        return HsResponse::empty();
    });

    r.add(s("POST"), s("/_matrix/client/{v}/rooms/{roomId}/forget"), AuthMode::Required, [](HsContext &ctx) {
        const QString roomId = ctx.request.param(s("roomId"));
        Room *room = ctx.state.room(roomId);
        const QString current = room ? room->membership(ctx.userId) : QString();
        if (current == QLatin1String("join") || current == QLatin1String("invite"))
            return HsResponse::error(400, s("M_UNKNOWN"), s("User %1 is in room %2").arg(ctx.userId, roomId));
        // A user who has left or is banned gets the room recorded as forgotten. For an unknown
        // room, or one the user never had a membership in, the answer is still success but nothing
        // is recorded.
        if (room && !current.isEmpty())
            ctx.state.account(ctx.userId)->forgottenRooms.insert(roomId);
        return HsResponse::empty();
    });

    for (const char *action : {"invite", "kick", "ban", "unban"}) {
        // The lambda captures this string by value, because the handler runs long after the loop
        // variable is gone.
        const QString name = s(action);
        r.add(s("POST"), s("/_matrix/client/{v}/rooms/{roomId}/") + name, AuthMode::Required,
              [name](HsContext &ctx) { return moderate(ctx, name); });
    }
}

} // namespace quelt::tesths
