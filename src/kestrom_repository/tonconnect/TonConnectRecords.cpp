/*
 * Converts the TON Connect records to and from JSON, for the messages exchanged with dApps and for
 * stored connections. Reading goes through small helpers that throw TonConnectFormatError on a
 * missing or mistyped field, so a record is built whole or not at all; keys that are not asked for
 * are ignored. Union types are told apart by a tag field, "name", "runtimeType" or "method", and
 * written back by visiting the held alternative, which adds its own tag. Larger records read their
 * nested ones through the same functions, so one bad inner field rejects the outermost record.
 */
#include "TonConnectRecords.h"

#include <WalletCoreError.h>

#include <QJsonDocument>

#include <cmath>
#include <functional>

namespace quelt::kestrom::tonconnect {

namespace {

// The description goes into the error text alone, as in "a manifest is not a JSON object".
QJsonObject requireObject(const QJsonValue &json, const char *what)
{
    if (!json.isObject())
        throw TonConnectFormatError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return json.toObject();
}

// A key that is absent and a key set to null are treated alike: both count as missing.
QJsonValue requireKey(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        throw TonConnectFormatError(QStringLiteral("missing \"%1\"").arg(key));
    return value;
}

// No conversion is made: for "id", the text "7" is accepted and the number 7 is refused. An empty
// string passes.
QString requireString(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = requireKey(json, key);
    if (!value.isString())
        throw TonConnectFormatError(QStringLiteral("\"%1\" is not a string").arg(key));
    return value.toString();
}

// Optional covers absence only: a missing or null key gives none, but a value of another type
// still throws. An empty string is a value, not none.
std::optional<QString> optionalString(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TonConnectFormatError(QStringLiteral("\"%1\" is not a string").arg(key));
    return value.toString();
}

// The finite check is made here because callers go on to turn the double into an integer.
double requireNumber(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = requireKey(json, key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw TonConnectFormatError(QStringLiteral("\"%1\" is not a number").arg(key));
    return value.toDouble();
}

// Whole numbers within the range a double carries exactly; a fraction is
// cut off.
qint64 wholeNumber(double value, const QString &key)
{
    // This is 2^53; above it neighbouring whole numbers share one double. The negated comparison
    // also refuses NaN, for which every ordering test is false. The cut goes towards zero: 1.9
    // gives 1 and -1.9 gives -1.
    constexpr double limit = 9007199254740992.0;
    if (!(std::abs(value) <= limit))
        throw TonConnectFormatError(QStringLiteral("\"%1\" is out of range").arg(key));
    return qint64(std::trunc(value));
}

// An empty list is accepted; a caller that needs an entry has to check for it.
QJsonArray requireArray(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = requireKey(json, key);
    if (!value.isArray())
        throw TonConnectFormatError(QStringLiteral("\"%1\" is not a list").arg(key));
    return value.toArray();
}

// Takes the value instead of the object so that an optional field can be tested for null first, as
// the transaction's "from" is. The key serves the error text.
Address readAddress(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        throw TonConnectFormatError(QStringLiteral("\"%1\" is not a string").arg(key));
    Address address(value.toString());
    if (!address.isValid())
        throw TonConnectFormatError(QStringLiteral("\"%1\" is no address").arg(key));
    return address;
}

Address requireAddress(const QJsonObject &json, const QString &key) { return readAddress(requireKey(json, key), key); }

// None becomes an explicit null, so the key is still written; optionalString() reads that null
// back as none.
QJsonValue optional(const std::optional<QString> &value) { return value ? QJsonValue(*value) : QJsonValue(); }

// Keeps the order of the list. One item that cannot be read throws and so rejects the whole
// connection.
QList<ConnectItemReply> readReplyItems(const QJsonObject &json)
{
    QList<ConnectItemReply> items;
    for (const QJsonValue &item : requireArray(json, QStringLiteral("replyItems")))
        items.append(connectItemReplyFromJson(item));
    return items;
}

QJsonArray writeReplyItems(const QList<ConnectItemReply> &items)
{
    QJsonArray out;
    for (const ConnectItemReply &item : items)
        out.append(toJson(item));
    return out;
}

// With optionalList a missing or null "params" gives an empty list. A value that is present must
// still be a list of strings, so even then "params": 5 throws.
QStringList readParams(const QJsonObject &json, bool optionalList)
{
    const QJsonValue value = json.value(QStringLiteral("params"));
    if (optionalList && (value.isUndefined() || value.isNull()))
        return {};
    const QJsonArray array = requireArray(json, QStringLiteral("params"));
    QStringList params;
    params.reserve(array.size());
    for (const QJsonValue &param : array) {
        if (!param.isString())
            throw TonConnectFormatError(QStringLiteral("a parameter is not a string"));
        params.append(param.toString());
    }
    return params;
}

// The inverse of the reading in rpcRequestFromJson(). The list is written even when empty, so a
// disconnect request read without "params" comes back with [].
QJsonObject writeRequest(const QString &id, const QStringList &params, const QString &method)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("params"), QJsonArray::fromStringList(params)},
                       {QStringLiteral("method"), method}};
}

// Shared by the send-transaction and sign-data errors. The "runtimeType" tag tells this shape from
// an answer tagged "success".
QJsonObject errorAnswer(const QString &id, const TonConnectError &error)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("error"), error.toJson()},
                       {QStringLiteral("runtimeType"), QStringLiteral("error")}};
}

} // namespace

// Returns the exception instead of throwing it, so callers write the throw themselves and the
// compiler sees that their function ends there. The value "foo" gives the message: Invalid union
// type "foo"!
TonConnectFormatError invalidUnionType(const QString &key, const QString &unionName, const QString &value)
{
    return TonConnectFormatError(QStringLiteral("Invalid union type \"%1\"!").arg(value), key, unionName);
}

QString tonNetworkToJson(TonNetwork network)
{
    return network == TonNetwork::mainnet ? QStringLiteral("-239") : QStringLiteral("-3");
}

// Only the two exact strings are known. The number -239, unlike the text "-239", is refused, and
// there is no default network to fall back on.
TonNetwork tonNetworkFromJson(const QJsonValue &value)
{
    if (value.isString()) {
        if (value.toString() == QLatin1String("-239"))
            return TonNetwork::mainnet;
        if (value.toString() == QLatin1String("-3"))
            return TonNetwork::testnet;
    }
    throw TonConnectFormatError(QStringLiteral("unknown network"));
}

// The same two ids as tonNetworkToJson(), as numbers; the two functions must be changed together.
int tonNetworkToInt(TonNetwork network) { return network == TonNetwork::mainnet ? -239 : -3; }

// Checks presence and type, not content: an empty name passes, and whether the addresses are https
// is not decided here.
DappManifest DappManifest::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a manifest");
    return DappManifest{requireString(json, QStringLiteral("url")), requireString(json, QStringLiteral("name")),
                        requireString(json, QStringLiteral("iconUrl")),
                        optionalString(json, QStringLiteral("termsOfUseUrl")),
                        optionalString(json, QStringLiteral("privacyPolicyUrl"))};
}

QJsonObject DappManifest::toJson() const
{
    return QJsonObject{{QStringLiteral("url"), url},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("iconUrl"), iconUrl},
                       {QStringLiteral("termsOfUseUrl"), optional(termsOfUseUrl)},
                       {QStringLiteral("privacyPolicyUrl"), optional(privacyPolicyUrl)}};
}

TonProofDomain TonProofDomain::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a proof domain");
    // A length such as 12.0 or 12.7 is read as 12; one beyond 2^53 throws.
    return TonProofDomain{wholeNumber(requireNumber(json, QStringLiteral("lengthBytes")), QStringLiteral("lengthBytes")),
                          requireString(json, QStringLiteral("value"))};
}

QJsonObject TonProofDomain::toJson() const
{
    // The cast loses nothing for a length that was read by fromJson(), as wholeNumber() has kept
    // it within the range a double holds exactly.
    return QJsonObject{{QStringLiteral("lengthBytes"), double(lengthBytes)}, {QStringLiteral("value"), value}};
}

// The timestamp is kept as text, so a JSON number in that field is refused.
TonProof TonProof::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a proof");
    return TonProof{requireString(json, QStringLiteral("timestamp")), requireString(json, QStringLiteral("signature")),
                    requireString(json, QStringLiteral("payload")),
                    TonProofDomain::fromJson(requireKey(json, QStringLiteral("domain")))};
}

QJsonObject TonProof::toJson() const
{
    return QJsonObject{{QStringLiteral("timestamp"), timestamp},
                       {QStringLiteral("signature"), signature},
                       {QStringLiteral("payload"), payload},
                       {QStringLiteral("domain"), domain.toJson()}};
}

// Does not look at "name" itself; connectItemReplyFromJson() has matched it before calling. The
// network goes through the strict string form.
TonAddressItemReply TonAddressItemReply::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "an address item");
    return TonAddressItemReply{requireAddress(json, QStringLiteral("address")),
                               tonNetworkFromJson(requireKey(json, QStringLiteral("network"))),
                               PublicKey(requireString(json, QStringLiteral("publicKey"))),
                               requireString(json, QStringLiteral("walletStateInit"))};
}

QJsonObject TonAddressItemReply::toJson() const
{
    // The address goes out through toRaw(), so its text can differ from the one that was read. The
    // name is added here because the record has no field for it, and the reader needs it to choose
    // the type.
    return QJsonObject{{QStringLiteral("name"), kName},
                       {QStringLiteral("address"), address.toRaw()},
                       {QStringLiteral("network"), tonNetworkToJson(network)},
                       {QStringLiteral("publicKey"), publicKey.publicKey()},
                       {QStringLiteral("walletStateInit"), walletStateInit}};
}

TonProofItemReplySuccess TonProofItemReplySuccess::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a proof item");
    return TonProofItemReplySuccess{TonProof::fromJson(requireKey(json, QStringLiteral("proof")))};
}

QJsonObject TonProofItemReplySuccess::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), kName}, {QStringLiteral("proof"), proof.toJson()}};
}

// Picks the record type by "name" and hands the same object on to it.
ConnectItemReply connectItemReplyFromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a reply item");
    const QJsonValue name = json.value(QStringLiteral("name"));
    // Compared as JSON values, so a missing name or one that is a number simply matches neither
    // kind and needs no type check of its own.
    if (name == QJsonValue(TonAddressItemReply::kName))
        return TonAddressItemReply::fromJson(json);
    if (name == QJsonValue(TonProofItemReplySuccess::kName))
        return TonProofItemReplySuccess::fromJson(json);
    // A name that is no string is reported as "null", whatever its type was.
    throw invalidUnionType(QStringLiteral("name"), QStringLiteral("ConnectItemReply"),
                           name.isString() ? name.toString() : QStringLiteral("null"));
}

QJsonObject toJson(const ConnectItemReply &item)
{
    return std::visit([](const auto &member) { return member.toJson(); }, item);
}

// Rebuilds a stored remote connection with its session key. The secret's text is dealt with before
// the remaining fields are read, so an error in one of those cannot skip the wipe.
TonAppConnectionRemote TonAppConnectionRemote::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a remote connection");
    const QString clientId = requireString(json, QStringLiteral("clientId"));
    QString secret = requireString(json, QStringLiteral("sessionCrypto"));
    // Optional so that it can be filled inside the try and used after it; past the catch it always
    // holds a session.
    std::optional<SessionCrypto> session;
    try {
        session = SessionCrypto::fromText(secret);
    } catch (const SessionCryptoError &error) {
        crypto::wipe(secret);
        // Turned into the format error the other readers throw, so a bad key needs no separate
        // handling by callers.
        throw TonConnectFormatError(QString::fromUtf8(error.what()));
    }
    crypto::wipe(secret);
    return TonAppConnectionRemote{clientId, *session, readReplyItems(json),
                                  requireAddress(json, QStringLiteral("walletAddress")),
                                  DappManifest::fromJson(requireKey(json, QStringLiteral("manifest")))};
}

// The result carries the session secret under "sessionCrypto" and has to be treated like the key
// itself. The wipe below concerns the local text.
QJsonObject TonAppConnectionRemote::toJson() const
{
    QString secret = sessionCrypto.toText();
    QJsonObject out{{QStringLiteral("clientId"), clientId},
                    {QStringLiteral("sessionCrypto"), secret},
                    {QStringLiteral("replyItems"), writeReplyItems(replyItems)},
                    {QStringLiteral("walletAddress"), walletAddress.toRaw()},
                    {QStringLiteral("manifest"), manifest.toJson()},
                    {QStringLiteral("runtimeType"), kRuntimeType}};
    crypto::wipe(secret);
    return out;
}

QString TonAppConnectionRemote::toString() const
{
    // Uses the session's toString(), not the toText() that storage uses, and leaves the reply
    // items out. The four-argument arg() fills all places in one pass, so a "%2" inside a client
    // id is not expanded.
    return QStringLiteral("TonAppConnection.remote(clientId: %1, sessionCrypto: %2, walletAddress: %3, manifest: %4)")
        .arg(clientId, sessionCrypto.toString(), walletAddress.address(), manifest.url);
}

// Has an origin where a remote connection has a client id and a session key, so no secret is
// handled here.
TonAppConnectionInjected TonAppConnectionInjected::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "an injected connection");
    return TonAppConnectionInjected{requireString(json, QStringLiteral("origin")), readReplyItems(json),
                                    requireAddress(json, QStringLiteral("walletAddress")),
                                    DappManifest::fromJson(requireKey(json, QStringLiteral("manifest")))};
}

QJsonObject TonAppConnectionInjected::toJson() const
{
    return QJsonObject{{QStringLiteral("origin"), origin},
                       {QStringLiteral("replyItems"), writeReplyItems(replyItems)},
                       {QStringLiteral("walletAddress"), walletAddress.toRaw()},
                       {QStringLiteral("manifest"), manifest.toJson()},
                       {QStringLiteral("runtimeType"), kRuntimeType}};
}

// Chooses between the two kinds by "runtimeType", which both toJson() methods write. An entry
// without the tag is refused even if its other fields would fit one kind.
TonAppConnection tonAppConnectionFromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a connection");
    const QJsonValue type = json.value(QStringLiteral("runtimeType"));
    if (type == QJsonValue(TonAppConnectionRemote::kRuntimeType))
        return TonAppConnectionRemote::fromJson(json);
    if (type == QJsonValue(TonAppConnectionInjected::kRuntimeType))
        return TonAppConnectionInjected::fromJson(json);
    throw invalidUnionType(QStringLiteral("runtimeType"), QStringLiteral("TonAppConnection"),
                           type.isString() ? type.toString() : QStringLiteral("null"));
}

QJsonObject toJson(const TonAppConnection &connection)
{
    return std::visit([](const auto &member) { return member.toJson(); }, connection);
}

// The first argument of qHashMulti is its seed; 0 and 1 keep the two kinds apart. Manifest and
// reply items do not take part, so connections that differ only in those hash alike.
std::size_t connectionHash(const TonAppConnection &connection)
{
    if (const auto *remote = std::get_if<TonAppConnectionRemote>(&connection))
        return qHashMulti(0, remote->clientId, remote->sessionCrypto.sessionId(), remote->walletAddress.hash());
    const auto &injected = std::get<TonAppConnectionInjected>(connection);
    return qHashMulti(1, injected.origin, injected.walletAddress.hash());
}

// Each kind needs a string id, so a request that came through here can be answered by id. Only
// disconnect may leave "params" out.
RpcRequest rpcRequestFromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a request");
    const QJsonValue method = json.value(QStringLiteral("method"));
    if (method == QJsonValue(SendTransactionRpcRequest::kMethod))
        return SendTransactionRpcRequest{requireString(json, QStringLiteral("id")), readParams(json, false)};
    if (method == QJsonValue(SignDataRpcRequest::kMethod))
        return SignDataRpcRequest{requireString(json, QStringLiteral("id")), readParams(json, false)};
    if (method == QJsonValue(DisconnectRpcRequest::kMethod))
        return DisconnectRpcRequest{requireString(json, QStringLiteral("id")), readParams(json, true)};
    // A known protocol word in another letter case ends here too, as the methods are compared
    // exactly.
    throw invalidUnionType(QStringLiteral("method"), QStringLiteral("RpcRequest"),
                           method.isString() ? method.toString() : QStringLiteral("null"));
}

QJsonObject toJson(const RpcRequest &request)
{
    return std::visit(
        [](const auto &member) {
            // The visited member is a const reference; decay_t strips that to reach the type's
            // static kMethod.
            return writeRequest(member.id, member.params, std::decay_t<decltype(member)>::kMethod);
        },
        request);
}

// The reference points into the request and is valid only while it lives, so don't call this on a
// temporary. The lambda's written return type matters: without it the id would be copied and the
// reference left dangling.
const QString &requestId(const RpcRequest &request)
{
    return std::visit([](const auto &member) -> const QString & { return member.id; }, request);
}

// Does not throw, unlike requireString(), so it can be asked about a request that has failed to
// parse. A numeric id gives none; an empty string is returned as an id.
std::optional<QString> readableRequestId(const QJsonObject &json)
{
    const QJsonValue id = json.value(QStringLiteral("id"));
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

// The amount stays text and is not parsed here. A JSON number is refused, which avoids amounts
// rounded by a double.
TransactionPayloadMessage TransactionPayloadMessage::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a message");
    return TransactionPayloadMessage{requireAddress(json, QStringLiteral("address")),
                                     requireString(json, QStringLiteral("amount")),
                                     optionalString(json, QStringLiteral("payload")),
                                     optionalString(json, QStringLiteral("stateInit"))};
}

QJsonObject TransactionPayloadMessage::toJson() const
{
    return QJsonObject{{QStringLiteral("address"), address.toRaw()},
                       {QStringLiteral("amount"), amount},
                       {QStringLiteral("payload"), optional(payload)},
                       {QStringLiteral("stateInit"), optional(stateInit)}};
}

// Only "messages" is required, and an empty list passes. One message that cannot be read rejects
// the transaction.
TransactionPayload TransactionPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a transaction");
    TransactionPayload out;
    for (const QJsonValue &message : requireArray(json, QStringLiteral("messages")))
        out.messages.append(TransactionPayloadMessage::fromJson(message));
    // Tested before requireNumber(), which would throw on a missing key. A value of 1700000000.5
    // becomes 1700000000, while a string throws.
    const QJsonValue validUntil = json.value(QStringLiteral("valid_until"));
    if (!validUntil.isUndefined() && !validUntil.isNull())
        out.validUntil = wholeNumber(requireNumber(json, QStringLiteral("valid_until")), QStringLiteral("valid_until"));
    const QJsonValue network = json.value(QStringLiteral("network"));
    if (!network.isUndefined() && !network.isNull())
        out.network = tonNetworkFromJson(network);
    // Present but no valid address is an error, not none: a sender that cannot be read must not
    // look like one that was left out.
    const QJsonValue from = json.value(QStringLiteral("from"));
    if (!from.isUndefined() && !from.isNull())
        out.from = readAddress(from, QStringLiteral("from"));
    return out;
}

QJsonObject TransactionPayload::toJson() const
{
    QJsonArray list;
    for (const TransactionPayloadMessage &message : messages)
        list.append(message.toJson());
    // The three optional fields are written as null when unset, and fromJson() takes null as
    // unset, so a payload keeps its meaning through both.
    return QJsonObject{{QStringLiteral("messages"), list},
                       {QStringLiteral("valid_until"), validUntil ? QJsonValue(double(*validUntil)) : QJsonValue()},
                       {QStringLiteral("network"), network ? QJsonValue(tonNetworkToJson(*network)) : QJsonValue()},
                       {QStringLiteral("from"), from ? QJsonValue(from->toRaw()) : QJsonValue()}};
}

SignDataPayload SignDataPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "a sign-data request");
    // Read first because the key is built only when present; without one the field stays none.
    const auto key = optionalString(json, QStringLiteral("publicKey"));
    return SignDataPayload{wholeNumber(requireNumber(json, QStringLiteral("schema_crc")), QStringLiteral("schema_crc")),
                           requireString(json, QStringLiteral("cell")),
                           key ? std::optional(PublicKey(*key)) : std::nullopt};
}

QJsonObject SignDataPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("schema_crc"), double(schema)},
                       {QStringLiteral("cell"), cell},
                       {QStringLiteral("publicKey"), publicKey ? QJsonValue(publicKey->publicKey()) : QJsonValue()}};
}

TonConnectError TonConnectError::fromJson(const QJsonValue &value)
{
    const QJsonObject json = requireObject(value, "an error");
    const qint64 code = wholeNumber(requireNumber(json, QStringLiteral("code")), QStringLiteral("code"));
    // Lists the accepted codes one by one, so the cast below cannot make an enum value without a
    // name: 300 passes, 4 and 301 throw. The fraction is already gone, so 300.7 counts as 300.
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 100:
    case 300:
    case 400:
        return TonConnectError{TonConnectErrorCode(code), requireString(json, QStringLiteral("message"))};
    default:
        throw TonConnectFormatError(QStringLiteral("unknown error code"));
    }
}

QJsonObject TonConnectError::toJson() const
{
    return QJsonObject{{QStringLiteral("code"), int(code)}, {QStringLiteral("message"), message}};
}

QJsonObject SendTransactionResponseSuccess::toJson() const
{
    // The "success" tag is the counterpart of the "error" one in errorAnswer(), and "result"
    // stands where that has "error".
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("result"), result},
                       {QStringLiteral("runtimeType"), QStringLiteral("success")}};
}

QJsonObject SendTransactionResponseError::toJson() const { return errorAnswer(id, error); }

QJsonObject toJson(const SendTransactionResponse &response)
{
    return std::visit([](const auto &member) { return member.toJson(); }, response);
}

QJsonObject SignDataResponseError::toJson() const { return errorAnswer(id, error); }

QJsonObject toJson(const SignDataResponse &response)
{
    return std::visit([](const auto &member) { return member.toJson(); }, response);
}

QJsonObject DisconnectEvent::toJson() const
{
    bool numeric = false;
    // An id that reads as a whole number is sent as a JSON number, "12" as 12. Text such as "abc",
    // or digits too large for 64 bits, fails the conversion and is sent as the string it was.
    const qint64 number = id.toLongLong(&numeric);
    return QJsonObject{{QStringLiteral("id"), numeric ? QJsonValue(double(number)) : QJsonValue(id)},
                       {QStringLiteral("payload"), QJsonObject{}},
                       {QStringLiteral("event"), QStringLiteral("disconnect")}};
}

} // namespace quelt::kestrom::tonconnect
