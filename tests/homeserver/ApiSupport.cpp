#include "ApiSupport.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quelt::tesths::api {

JoinedRoom requireJoined(HsContext &ctx, const QString &roomId)
{
    Room *room = ctx.state.room(roomId);
    if (!room || room->membership(ctx.userId) != QLatin1String("join"))
        return {nullptr, HsResponse::forbidden(QStringLiteral("User %1 not in room %2").arg(ctx.userId, roomId))};
    return {room, std::nullopt};
}

QString transactionKey(const HsContext &ctx, const QString &scope, const QString &txnId)
{
    return QString::fromLatin1(ctx.accessToken) + QLatin1Char('|') + scope + QLatin1Char('|') + txnId;
}

std::optional<qint64> queryInt(const HsRequest &request, const QString &name, qint64 fallback)
{
    if (!request.hasQuery(name))
        return fallback;
    bool ok = false;
    const qint64 v = request.queryValue(name).toLongLong(&ok);
    if (!ok || v < 0)
        return std::nullopt;
    return v;
}

QJsonObject profileJson(const Account &account)
{
    QJsonObject o;
    if (!account.displayName.isEmpty())
        o.insert(QStringLiteral("displayname"), account.displayName);
    if (!account.avatarUrl.isEmpty())
        o.insert(QStringLiteral("avatar_url"), account.avatarUrl);
    return o;
}

bool isValidLocalpart(const QString &localpart)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9._=\\-/+]+$"));
    return !localpart.isEmpty() && valid.match(localpart).hasMatch();
}

QString resolveUserId(const ServerState &state, const QString &userOrLocalpart)
{
    if (userOrLocalpart.startsWith(QLatin1Char('@')))
        return userOrLocalpart;
    return state.userIdFor(userOrLocalpart.toLower());
}

HsResponse notJson()
{
    return HsResponse::error(400, QStringLiteral("M_BAD_JSON"), QStringLiteral("Content must be a JSON object."));
}

std::optional<HsResponse> rateLimited(ServerState::RateLimit &limit, const QString &key)
{
    if (limit.perSecond <= 0)
        return std::nullopt;
    ServerState::RateBucket &bucket = limit.buckets[key];
    const qint64 now = ServerState::nowMs();
    bucket.level = std::max(0.0, bucket.level - double(now - bucket.at) / 1000.0 * limit.perSecond);
    bucket.at = now;
    if (bucket.level + 1 > limit.burst) {
        const double waitMs = std::ceil((bucket.level + 1 - limit.burst) / limit.perSecond * 1000.0);
        return HsResponse::json(QJsonObject{{s("errcode"), s("M_LIMIT_EXCEEDED")},
                                            {s("error"), s("Too Many Requests")},
                                            {s("retry_after_ms"), qint64(waitMs)}},
                                429);
    }
    bucket.level += 1;
    return std::nullopt;
}

std::optional<HsResponse> nonCanonicalJson(const QByteArray &rawBody)
{
    bool inString = false;
    for (qsizetype i = 0; i < rawBody.size(); ++i) {
        const char c = rawBody[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        qsizetype end = i;
        bool fraction = false;
        while (end < rawBody.size()) {
            const char d = rawBody[end];
            if (d == '.' || d == 'e' || d == 'E')
                fraction = true;
            else if (d != '-' && d != '+' && (d < '0' || d > '9'))
                break;
            ++end;
        }
        if (fraction)
            return HsResponse::error(400, QStringLiteral("M_BAD_JSON"), QStringLiteral("Bad JSON value: float"));
        bool ok = false;
        const qint64 value = rawBody.mid(i, end - i).toLongLong(&ok);
        constexpr qint64 kLimit = (qint64(1) << 53) - 1;
        if (!ok || value > kLimit || value < -kLimit)
            return HsResponse::error(400, QStringLiteral("M_BAD_JSON"),
                                     QStringLiteral("Bad JSON value: integer out of range"));
        i = end - 1;
    }
    return std::nullopt;
}

QString streamToken(qint64 position)
{
    return QStringLiteral("s%1").arg(position);
}

std::optional<qint64> parseStreamToken(const QString &token)
{
    if (!token.startsWith(QLatin1Char('s')))
        return std::nullopt;
    bool ok = false;
    const qint64 v = token.mid(1).toLongLong(&ok);
    if (!ok || v < 0)
        return std::nullopt;
    return v;
}

MemberRoom requireMemberOrFormer(HsContext &ctx, const QString &roomId)
{
    Room *room = ctx.state.room(roomId);
    const Account *account = ctx.state.account(ctx.userId);
    // A forgotten room's history is gone for the user who forgot it.
    if (!room || room->membershipIndex(ctx.userId) < 0 || (account && account->forgottenRooms.contains(roomId)))
        return {nullptr, HsResponse::forbidden(QStringLiteral("User %1 not in room %2").arg(ctx.userId, roomId))};
    return {room, std::nullopt};
}

} // namespace quelt::tesths::api
