#include "ApiSupport.h"
#include "EventFilter.h"
#include "HomeserverApis.h"
#include "PushRules.h"

#include <algorithm>

namespace quelt::tesths {

using namespace api;

namespace {

std::optional<HsResponse> requireSelf(const HsContext &ctx, const QString &what)
{
    if (ctx.request.param(s("userId")) != ctx.userId)
        return HsResponse::forbidden(s("Cannot access %1 of other users.").arg(what));
    return std::nullopt;
}

HsResponse getAccountData(HsContext &ctx, const QString &roomId)
{
    if (auto error = requireSelf(ctx, s("account data")))
        return *error;
    const Account *account = ctx.state.account(ctx.userId);
    const QString type = ctx.request.param(s("type"));
    const auto &map = roomId.isEmpty() ? account->accountData : account->roomAccountData.value(roomId);
    if (!map.contains(type))
        return HsResponse::notFound(s("Account data not found"));
    return HsResponse::json(map.value(type).content);
}

HsResponse putAccountData(HsContext &ctx, const QString &roomId)
{
    if (auto error = requireSelf(ctx, s("account data")))
        return *error;
    if (!ctx.request.bodyIsJsonObject)
        return notJson();
    const QString type = ctx.request.param(s("type"));
    if (type == QLatin1String("m.fully_read") || type == QLatin1String("m.push_rules"))
        return HsResponse::error(405, s("M_BAD_JSON"), s("Cannot set %1 through this API.").arg(type));
    if (!roomId.isEmpty() && !roomId.startsWith(QLatin1Char('!')))
        return HsResponse::badParam(s("%1 is not a valid room ID").arg(roomId));
    ctx.state.setAccountData(*ctx.state.account(ctx.userId), roomId, type, ctx.request.body);
    return HsResponse::empty();
}

QJsonObject tagsOf(const Account &account, const QString &roomId)
{
    return account.roomAccountData.value(roomId).value(s("m.tag")).content.value(s("tags")).toObject();
}

HsResponse changeTag(HsContext &ctx, bool add)
{
    if (auto error = requireSelf(ctx, s("tags")))
        return *error;
    const QString roomId = ctx.request.param(s("roomId"));
    Account &account = *ctx.state.account(ctx.userId);
    QJsonObject tags = tagsOf(account, roomId);
    const QString tag = ctx.request.param(s("tag"));
    if (add) {
        if (!ctx.request.bodyIsJsonObject)
            return notJson();
        const QJsonValue order = ctx.request.body.value(s("order"));
        if (!order.isUndefined() && !order.isDouble())
            return HsResponse::badParam(s("order must be a number"));
        tags.insert(tag, ctx.request.body);
    } else {
        tags.remove(tag);
    }
    ctx.state.setAccountData(account, roomId, s("m.tag"), QJsonObject{{s("tags"), tags}});
    return HsResponse::empty();
}

HsResponse sendToDevice(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const QString type = ctx.request.param(s("eventType"));
    const QString key = transactionKey(ctx, s("sendToDevice"), ctx.request.param(s("txnId")));
    if (st.transactions.contains(key))
        return HsResponse::empty();
    const QJsonValue messages = ctx.request.body.value(s("messages"));
    if (!messages.isObject())
        return HsResponse::missingParam(s("Missing messages"));
    const QJsonObject byUser = messages.toObject();
    for (auto user = byUser.begin(); user != byUser.end(); ++user) {
        const QJsonObject byDevice = user.value().toObject();
        for (auto device = byDevice.begin(); device != byDevice.end(); ++device) {
            const QJsonObject event{{s("type"), type}, {s("sender"), ctx.userId}, {s("content"), device.value()}};
            for (Device *target : st.devicesOf(user.key()))
                if (device.key() == QLatin1String("*") || device.key() == target->deviceId)
                    target->inbox.push_back(ToDeviceMessage{st.advance(), event});
        }
    }
    st.transactions.insert(key, s("done"));
    return HsResponse::empty();
}

HsResponse notifications(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const bool onlyHighlight = ctx.request.queryValue(s("only")) == QLatin1String("highlight");
    const auto limit = queryInt(ctx.request, s("limit"), 20);
    if (!limit)
        return HsResponse::badParam(s("Invalid limit"));
    std::optional<qint64> before;
    if (ctx.request.hasQuery(s("from"))) {
        bool ok = false;
        before = ctx.request.queryValue(s("from")).toLongLong(&ok);
        if (!ok)
            return HsResponse::badParam(s("Invalid from token"));
    }
    struct Item { qint64 stream; QJsonObject json; };
    std::vector<Item> items;
    const qint64 now = ServerState::nowMs();
    for (const QString &roomId : st.roomsOf(ctx.userId, s("join"))) {
        const Room &room = *st.room(roomId);
        // The read flag follows the user's read receipts alone.
        const qsizetype readUpTo = PushRules::readUpTo(room, ctx.userId, false);
        const std::vector<bool> visible = room.visibleTo(ctx.userId);
        for (qsizetype i = 0; i < static_cast<qsizetype>(room.events.size()); ++i) {
            const StoredEvent &e = room.events[static_cast<size_t>(i)];
            if (!visible[static_cast<size_t>(i)] || (before && e.stream >= *before))
                continue;
            const PushDecision d = e.push.value(ctx.userId);
            if (!d.notify || (onlyHighlight && !d.highlight))
                continue;
            items.push_back(Item{e.stream,
                                 QJsonObject{{s("actions"), d.actions},
                                             {s("event"), room.clientEvent(e, now, true, ctx.accessToken, ctx.userId)},
                                             {s("read"), i <= readUpTo},
                                             {s("room_id"), roomId},
                                             {s("ts"), e.originServerTs}}});
        }
    }
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.stream > b.stream; });
    QJsonArray list;
    for (size_t i = 0; i < items.size() && static_cast<qint64>(i) < *limit; ++i)
        list.append(items[i].json);
    QJsonObject response{{s("notifications"), list}};
    if (static_cast<qint64>(items.size()) > *limit && *limit > 0)
        response.insert(s("next_token"), QString::number(items[static_cast<size_t>(*limit - 1)].stream));
    return HsResponse::json(response);
}

HsResponse userDirectorySearch(HsContext &ctx)
{
    const QString term = ctx.request.body.value(s("search_term")).toString();
    if (!ctx.request.body.contains(s("search_term")))
        return HsResponse::missingParam(s("Missing search_term"));
    const int limit = ctx.request.body.value(s("limit")).toInt(10);
    QJsonArray results;
    bool limited = false;
    for (const auto &[id, account] : ctx.state.accounts) {
        if (account.deactivated)
            continue;
        if (!id.contains(term, Qt::CaseInsensitive) && !account.displayName.contains(term, Qt::CaseInsensitive))
            continue;
        if (results.size() >= limit) {
            limited = true;
            break;
        }
        QJsonObject entry = profileJson(account);
        if (entry.contains(s("displayname")))
            entry.insert(s("display_name"), entry.take(s("displayname")));
        entry.insert(s("user_id"), id);
        results.append(entry);
    }
    return HsResponse::json(QJsonObject{{s("results"), results}, {s("limited"), limited}});
}

} // namespace

void AccountDataApi::install(Router &r)
{
    r.add(s("GET"), s("/_matrix/client/{v}/user/{userId}/account_data/{type}"), AuthMode::Required,
          [](HsContext &ctx) { return getAccountData(ctx, {}); });
    r.add(s("PUT"), s("/_matrix/client/{v}/user/{userId}/account_data/{type}"), AuthMode::Required,
          [](HsContext &ctx) { return putAccountData(ctx, {}); });
    r.add(s("GET"), s("/_matrix/client/{v}/user/{userId}/rooms/{roomId}/account_data/{type}"), AuthMode::Required,
          [](HsContext &ctx) { return getAccountData(ctx, ctx.request.param(s("roomId"))); });
    r.add(s("PUT"), s("/_matrix/client/{v}/user/{userId}/rooms/{roomId}/account_data/{type}"), AuthMode::Required,
          [](HsContext &ctx) { return putAccountData(ctx, ctx.request.param(s("roomId"))); });

    r.add(s("GET"), s("/_matrix/client/{v}/user/{userId}/rooms/{roomId}/tags"), AuthMode::Required, [](HsContext &ctx) {
        if (auto error = requireSelf(ctx, s("tags")))
            return *error;
        return HsResponse::json(QJsonObject{{s("tags"), tagsOf(*ctx.state.account(ctx.userId), ctx.request.param(s("roomId")))}});
    });
    r.add(s("PUT"), s("/_matrix/client/{v}/user/{userId}/rooms/{roomId}/tags/{tag}"), AuthMode::Required,
          [](HsContext &ctx) { return changeTag(ctx, true); });
    r.add(s("DELETE"), s("/_matrix/client/{v}/user/{userId}/rooms/{roomId}/tags/{tag}"), AuthMode::Required,
          [](HsContext &ctx) { return changeTag(ctx, false); });

    r.add(s("POST"), s("/_matrix/client/{v}/user/{userId}/filter"), AuthMode::Required, [](HsContext &ctx) {
        if (auto error = requireSelf(ctx, s("filters")))
            return *error;
        if (!ctx.request.bodyIsJsonObject || !isValidFilter(ctx.request.body))
            return HsResponse::error(400, s("M_BAD_JSON"), s("Invalid filter"));
        Account &account = *ctx.state.account(ctx.userId);
        const QString id = QString::number(account.filters.size());
        account.filters.insert(id, ctx.request.body);
        return HsResponse::json(QJsonObject{{s("filter_id"), id}});
    });
    r.add(s("GET"), s("/_matrix/client/{v}/user/{userId}/filter/{filterId}"), AuthMode::Required, [](HsContext &ctx) {
        if (auto error = requireSelf(ctx, s("filters")))
            return *error;
        const Account &account = *ctx.state.account(ctx.userId);
        const QString id = ctx.request.param(s("filterId"));
        if (!account.filters.contains(id))
            return HsResponse::notFound(s("No such filter"));
        return HsResponse::json(account.filters.value(id));
    });

    r.add(s("PUT"), s("/_matrix/client/{v}/sendToDevice/{eventType}/{txnId}"), AuthMode::Required, sendToDevice);

    r.add(s("GET"), s("/_matrix/client/{v}/notifications"), AuthMode::Required, notifications);
    r.add(s("POST"), s("/_matrix/client/{v}/user_directory/search"), AuthMode::Required, userDirectorySearch);

    r.add(s("PUT"), s("/_matrix/client/{v}/presence/{userId}/status"), AuthMode::Required, [](HsContext &ctx) {
        if (auto error = requireSelf(ctx, s("presence")))
            return *error;
        const QString presence = ctx.request.body.value(s("presence")).toString();
        if (presence != QLatin1String("online") && presence != QLatin1String("offline")
            && presence != QLatin1String("unavailable"))
            return HsResponse::badParam(s("Invalid presence state"));
        Account &account = *ctx.state.account(ctx.userId);
        account.presence = presence;
        account.statusMessage = ctx.request.body.value(s("status_msg")).toString();
        account.lastActiveTs = ServerState::nowMs();
        account.presenceStream = ctx.state.advance();
        return HsResponse::empty();
    });
    r.add(s("GET"), s("/_matrix/client/{v}/presence/{userId}/status"), AuthMode::Required, [](HsContext &ctx) {
        const Account *account = ctx.state.account(ctx.request.param(s("userId")));
        if (!account)
            return HsResponse::notFound(s("Unknown user"));
        QJsonObject o{{s("presence"), account->presence}, {s("currently_active"), account->presence == QLatin1String("online")}};
        if (account->lastActiveTs > 0)
            o.insert(s("last_active_ago"), ServerState::nowMs() - account->lastActiveTs);
        if (!account->statusMessage.isEmpty())
            o.insert(s("status_msg"), account->statusMessage);
        return HsResponse::json(o);
    });
}

} // namespace quelt::tesths
