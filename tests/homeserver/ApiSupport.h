#pragma once

#include "HsHttp.h"
#include "Router.h"
#include "ServerState.h"

#include <optional>

namespace quelt::tesths {

// Small helpers shared by the endpoint groups.
namespace api {

inline QString s(const char *latin1) { return QString::fromLatin1(latin1); }

// A room the caller is joined to, or the error to answer with.
struct JoinedRoom
{
    Room *room = nullptr;
    std::optional<HsResponse> error;
};
JoinedRoom requireJoined(HsContext &ctx, const QString &roomId);

// Looks up the result stored for a transaction id of this access token.
QString transactionKey(const HsContext &ctx, const QString &scope, const QString &txnId);

// Reads a non-negative integer query parameter, or `fallback` when absent.
std::optional<qint64> queryInt(const HsRequest &request, const QString &name, qint64 fallback);

QJsonObject profileJson(const Account &account);

// Whether the user id has the form @localpart:server with a valid localpart.
bool isValidLocalpart(const QString &localpart);
// Accepts a localpart or a full user id of this server.
QString resolveUserId(const ServerState &state, const QString &userOrLocalpart);

// Valid JSON that is not the object the endpoint needs.
HsResponse notJson();
// Event content as Synapse takes it (canonical JSON of the current room
// versions): a number with a fraction or an exponent ("Bad JSON value:
// float") or an integer outside +-(2^53 - 1) ("Bad JSON value: integer out
// of range") is refused with 400 M_BAD_JSON. Read from the raw body, as 10.0
// and 10 parse alike.
std::optional<HsResponse> nonCanonicalJson(const QByteArray &rawBody);

// A 429 M_LIMIT_EXCEEDED answer with the wait Synapse names when the action
// would overflow `key`'s bucket of `limit`; else the action is counted.
std::optional<HsResponse> rateLimited(ServerState::RateLimit &limit, const QString &key);

// Pagination and sync tokens: "s<N>" stands just after stream position N.
QString streamToken(qint64 position);
std::optional<qint64> parseStreamToken(const QString &token);

// A room the user is or was a member of (for reading history), or the error.
struct MemberRoom
{
    Room *room = nullptr;
    std::optional<HsResponse> error;
};
MemberRoom requireMemberOrFormer(HsContext &ctx, const QString &roomId);

// Unclaimed one-time keys of a device, by algorithm.
QJsonObject oneTimeKeyCounts(const Device &device);

// The body of a successful login or registration for the new device.
QJsonObject loginResponse(ServerState &st, const Device &device);

} // namespace api
} // namespace quelt::tesths
