/*
 * Turns the JSON content of Matrix call events into typed structs and back. readCallContent reads
 * the shared fields first, then picks the struct by event type and fills it through small readers
 * that throw Unreadable at the first bad field; it catches that itself and returns an empty
 * optional with a fixed message. In the other direction eventTypeOf and toJson dispatch on the
 * variant's current alternative to give the type name and the content. Nothing is remembered
 * between calls, and toJson does not repeat the readers' bounds checks.
 */
#include "CallEvents.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace quelt::matrix::voip {

namespace {

// Thrown by the readers and caught in readCallContent. `why` is not owned: it points at a string
// literal, so it is still valid in the catch block.
struct Unreadable {
    const char *why;
};

QString key(const char *name) { return QString::fromLatin1(name); }

// A missing field gives an undefined value, which fails isString just as a number or null does, so
// absent, mistyped, empty and over-long ids end in the same error, named after the field.
QString requiredId(const QJsonObject &content, const char *name)
{
    const QJsonValue value = content.value(key(name));
    if (!value.isString() || !isOpaqueId(value.toString()))
        throw Unreadable{name};
    return value.toString();
}

CallCommon readCommon(const QJsonObject &content)
{
    CallCommon common;
    common.callId = requiredId(content, "call_id");
    const QJsonValue version = content.value(key("version"));
    // The number 0 alone counts as version 0. The number 1 and any string, even "0", become "1"; a
    // missing version, null or a boolean makes the event unreadable.
    if (version.isDouble() && version.toDouble() == 0)
        common.version = QStringLiteral("0");
    else if (version.isString() || version.isDouble())
        common.version = QStringLiteral("1");
    else
        throw Unreadable{"version"};
    const QJsonValue party = content.value(key("party_id"));
    // The version has to be known by now, as version 0 may lack a party_id, which leaves partyId
    // empty. One that is present is checked even there, and from version 1 on a missing one fails
    // in requiredId.
    if (!party.isUndefined() || common.version != QLatin1String("0"))
        common.partyId = requiredId(content, "party_id");
    return common;
}

// With a non-empty expectedType the type has to match it, so an invite whose offer says "answer"
// is refused. Negotiation passes an empty one, which admits either of the two types.
CallDescription readDescription(const QJsonObject &content, const char *name, const QString &expectedType)
{
    const QJsonValue value = content.value(key(name));
    if (!value.isObject())
        throw Unreadable{name};
    const QJsonObject object = value.toObject();
    const QJsonValue type = object.value(key("type"));
    const QJsonValue sdp = object.value(key("sdp"));
    if (!type.isString() || !sdp.isString())
        throw Unreadable{name};
    CallDescription description{type.toString(), sdp.toString()};
    if (!expectedType.isEmpty() && description.type != expectedType)
        throw Unreadable{"description type"};
    // onNegotiate treats whatever is not "answer" as an offer, so other words such as "rollback"
    // have to be stopped here.
    if (description.type != QLatin1String("offer") && description.type != QLatin1String("answer"))
        throw Unreadable{"description type"};
    if (description.sdp.isEmpty() || description.sdp.size() > kMaxSdpBytes)
        throw Unreadable{"sdp"};
    return description;
}

qint64 readLifetime(const QJsonObject &content)
{
    const QJsonValue value = content.value(key("lifetime"));
    if (!value.isDouble())
        throw Unreadable{"lifetime"};
    const double ms = value.toDouble();
    // Written as !(ms >= 0) so that a NaN would be refused too. Both ends are checked before the
    // cast, since converting a double outside qint64's range is undefined. The limit is 86400000
    // ms; 60000.9 passes and is cut to 60000.
    if (!(ms >= 0) || ms > double(kMaxLifetimeMs))
        throw Unreadable{"lifetime"};
    return qint64(ms);
}

// With `required` false a missing field gives nullopt, which is not the same as the empty map an
// empty object gives. With `required` true a missing field falls through to the object check and
// throws.
std::optional<StreamMetadataMap> readMetadata(const QJsonObject &content, bool required)
{
    const QJsonValue value = content.value(key("sdp_stream_metadata"));
    if (value.isUndefined() && !required)
        return std::nullopt;
    if (!value.isObject())
        throw Unreadable{"sdp_stream_metadata"};
    const QJsonObject object = value.toObject();
    if (object.size() > kMaxStreams)
        throw Unreadable{"sdp_stream_metadata"};
    StreamMetadataMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject() || it.key().isEmpty() || it.key().size() > kMaxIdLength)
            throw Unreadable{"sdp_stream_metadata"};
        const QJsonObject entry = it.value().toObject();
        const QJsonValue purpose = entry.value(key("purpose"));
        const QJsonValue audio = entry.value(key("audio_muted"));
        const QJsonValue video = entry.value(key("video_muted"));
        // The purpose must be a string but may be an unknown one. A missing mute flag is read
        // below as not muted; one of another type, null included, refuses the event.
        if (!purpose.isString() || (!audio.isUndefined() && !audio.isBool()) ||
            (!video.isUndefined() && !video.isBool()))
            throw Unreadable{"sdp_stream_metadata"};
        map.insert(it.key(), StreamMetadata{purpose.toString(), audio.toBool(false), video.toBool(false)});
    }
    return map;
}

// Reads the list whole or not at all: one bad entry throws and the good ones before it are lost.
// An empty list is refused too, so a result holds 1 to 100 entries.
QList<CallCandidate> readCandidates(const QJsonObject &content)
{
    const QJsonValue value = content.value(key("candidates"));
    if (!value.isArray())
        throw Unreadable{"candidates"};
    const QJsonArray array = value.toArray();
    if (array.isEmpty() || array.size() > kMaxCandidatesPerEvent)
        throw Unreadable{"candidates"};
    QList<CallCandidate> candidates;
    for (const auto &item : array) {
        if (!item.isObject())
            throw Unreadable{"candidate"};
        const QJsonObject object = item.toObject();
        const QJsonValue candidate = object.value(key("candidate"));
        const QJsonValue mid = object.value(key("sdpMid"));
        const QJsonValue index = object.value(key("sdpMLineIndex"));
        if (!candidate.isString() || candidate.toString().size() > kMaxCandidateLength)
            throw Unreadable{"candidate"};
        if (!mid.isUndefined() && !mid.isNull() && (!mid.isString() || mid.toString().size() > kMaxIdLength))
            throw Unreadable{"candidate"};
        CallCandidate read{candidate.toString(), mid.toString(), -1};
        if (!index.isUndefined() && !index.isNull()) {
            const double number = index.toDouble(-1);
            // The order of the tests matters: the range is settled before int(number) runs, so the
            // conversion cannot overflow, and the last test refuses fractions. 2 is kept, while
            // 1.5, -1, 1025 and the string "2" are refused.
            if (!index.isDouble() || number < 0 || number > 1024 || number != double(int(number)))
                throw Unreadable{"candidate"};
            read.sdpMLineIndex = int(number);
        }
        candidates.append(read);
    }
    return candidates;
}

QJsonObject metadataJson(const StreamMetadataMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonObject{{key("purpose"), it->purpose},
                                            {key("audio_muted"), it->audioMuted},
                                            {key("video_muted"), it->videoMuted}});
    return object;
}

// The version is a fixed "1" whatever common.version holds, so senders may leave that field empty,
// as CallSession does.
QJsonObject commonJson(const CallCommon &common)
{
    return QJsonObject{{key("call_id"), common.callId}, {key("party_id"), common.partyId}, {key("version"), key("1")}};
}

QJsonObject descriptionJson(const CallDescription &description)
{
    return QJsonObject{{key("type"), description.type}, {key("sdp"), description.sdp}};
}

} // namespace

CallType CallInvite::type() const
{
    // Compiled once and reused. It wants m=video at the start of a line with a space after it, so
    // the same letters in the middle of an attribute line do not count.
    static const QRegularExpression video(QStringLiteral("(^|\\n)m=video "));
    return video.match(offer.sdp).hasMatch() ? CallType::Video : CallType::Voice;
}

// Names the same eight types that readCallContent has a branch for; a new type needs an entry
// here, a branch there and a variant alternative.
bool isCallEventType(const QString &eventType)
{
    return eventType == type::kInvite || eventType == type::kCandidates || eventType == type::kAnswer ||
           eventType == type::kSelectAnswer || eventType == type::kReject || eventType == type::kNegotiate ||
           eventType == type::kMetadataChanged || eventType == type::kHangup;
}

bool isOpaqueId(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxIdLength)
        return false;
    // Compares with ASCII ranges because Qt's own letter tests would let non-ASCII letters
    // through: "aZ9-._~" passes, "a b" and "a/b" do not.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-' ||
                        u == '.' || u == '_' || u == '~';
        if (!ok)
            return false;
    }
    return true;
}

// `error` may be null and is written on failure alone, so a caller that reuses one string still
// finds the old text in it after a success.
std::optional<CallContent> readCallContent(const QString &eventType, const QJsonObject &content, QString *error)
{
    try {
        // Runs before the type is looked at, so content without a valid call_id fails with
        // "call_id" even when the event type is unknown too.
        const CallCommon common = readCommon(content);
        if (eventType == type::kInvite) {
            CallInvite invite;
            static_cast<CallCommon &>(invite) = common;
            invite.offer = readDescription(content, "offer", QStringLiteral("offer"));
            invite.lifetimeMs = readLifetime(content);
            const QJsonValue invitee = content.value(key("invitee"));
            // Missing and null both leave the invitee empty. isOpaqueId is not used here, as it
            // would refuse the '@' and ':' of a Matrix user id.
            if (!invitee.isUndefined() && !invitee.isNull()) {
                if (!invitee.isString() || invitee.toString().size() > kMaxIdLength)
                    throw Unreadable{"invitee"};
                invite.invitee = invitee.toString();
            }
            invite.metadata = readMetadata(content, false);
            return invite;
        }
        if (eventType == type::kCandidates) {
            CallCandidates candidates;
            static_cast<CallCommon &>(candidates) = common;
            candidates.candidates = readCandidates(content);
            return candidates;
        }
        if (eventType == type::kAnswer) {
            CallAnswer answer;
            static_cast<CallCommon &>(answer) = common;
            answer.answer = readDescription(content, "answer", QStringLiteral("answer"));
            answer.metadata = readMetadata(content, false);
            return answer;
        }
        if (eventType == type::kSelectAnswer) {
            CallSelectAnswer select;
            static_cast<CallCommon &>(select) = common;
            select.selectedPartyId = requiredId(content, "selected_party_id");
            return select;
        }
        if (eventType == type::kReject) {
            CallReject reject;
            static_cast<CallCommon &>(reject) = common;
            return reject;
        }
        if (eventType == type::kNegotiate) {
            CallNegotiate negotiate;
            static_cast<CallCommon &>(negotiate) = common;
            negotiate.description = readDescription(content, "description", QString());
            negotiate.lifetimeMs = readLifetime(content);
            negotiate.metadata = readMetadata(content, false);
            return negotiate;
        }
        if (eventType == type::kMetadataChanged) {
            CallMetadataChanged changed;
            static_cast<CallCommon &>(changed) = common;
            // The dereference holds because readMetadata with `true` returns a map or throws.
            changed.metadata = *readMetadata(content, true);
            return changed;
        }
        if (eventType == type::kHangup) {
            CallHangup hangup;
            static_cast<CallCommon &>(hangup) = common;
            const QJsonValue reason = content.value(key("reason"));
            if (!reason.isUndefined() && !reason.isNull()) {
                if (!reason.isString() || reason.toString().size() > kMaxIdLength)
                    throw Unreadable{"reason"};
                hangup.reason = reason.toString();
            }
            return hangup;
        }
        throw Unreadable{"event type"};
    } catch (const Unreadable &unreadable) {
        if (error)
            *error = QStringLiteral("unreadable call event: ") + QString::fromLatin1(unreadable.why);
        return std::nullopt;
    }
}

QString eventTypeOf(const CallContent &content)
{
    // One overload per alternative: std::visit does not compile if one is missing, so a type added
    // to CallContent must be handled here and in toJson.
    struct Visitor {
        QString operator()(const CallInvite &) const { return type::kInvite; }
        QString operator()(const CallCandidates &) const { return type::kCandidates; }
        QString operator()(const CallAnswer &) const { return type::kAnswer; }
        QString operator()(const CallSelectAnswer &) const { return type::kSelectAnswer; }
        QString operator()(const CallReject &) const { return type::kReject; }
        QString operator()(const CallNegotiate &) const { return type::kNegotiate; }
        QString operator()(const CallMetadataChanged &) const { return type::kMetadataChanged; }
        QString operator()(const CallHangup &) const { return type::kHangup; }
    };
    return std::visit(Visitor{}, content);
}

// The overloads start from commonJson and add the event's own fields. Optional ones are left out
// when unset, so what was read as absent is absent again when written.
QJsonObject toJson(const CallContent &content)
{
    struct Visitor {
        QJsonObject operator()(const CallInvite &invite) const
        {
            QJsonObject json = commonJson(invite);
            json.insert(key("offer"), descriptionJson(invite.offer));
            json.insert(key("lifetime"), double(invite.lifetimeMs));
            if (!invite.invitee.isEmpty())
                json.insert(key("invitee"), invite.invitee);
            if (invite.metadata)
                json.insert(key("sdp_stream_metadata"), metadataJson(*invite.metadata));
            return json;
        }
        QJsonObject operator()(const CallCandidates &candidates) const
        {
            QJsonObject json = commonJson(candidates);
            QJsonArray array;
            for (const auto &candidate : candidates.candidates) {
                QJsonObject item{{key("candidate"), candidate.candidate}, {key("sdpMid"), candidate.sdpMid}};
                // -1 stands for no index and is left out, while 0 is a real index and is written.
                // sdpMid is written even when empty.
                if (candidate.sdpMLineIndex >= 0)
                    item.insert(key("sdpMLineIndex"), candidate.sdpMLineIndex);
                array.append(item);
            }
            json.insert(key("candidates"), array);
            return json;
        }
        QJsonObject operator()(const CallAnswer &answer) const
        {
            QJsonObject json = commonJson(answer);
            json.insert(key("answer"), descriptionJson(answer.answer));
            if (answer.metadata)
                json.insert(key("sdp_stream_metadata"), metadataJson(*answer.metadata));
            return json;
        }
        QJsonObject operator()(const CallSelectAnswer &select) const
        {
            QJsonObject json = commonJson(select);
            json.insert(key("selected_party_id"), select.selectedPartyId);
            return json;
        }
        QJsonObject operator()(const CallReject &reject) const { return commonJson(reject); }
        QJsonObject operator()(const CallNegotiate &negotiate) const
        {
            QJsonObject json = commonJson(negotiate);
            json.insert(key("description"), descriptionJson(negotiate.description));
            json.insert(key("lifetime"), double(negotiate.lifetimeMs));
            if (negotiate.metadata)
                json.insert(key("sdp_stream_metadata"), metadataJson(*negotiate.metadata));
            return json;
        }
        QJsonObject operator()(const CallMetadataChanged &changed) const
        {
            QJsonObject json = commonJson(changed);
            json.insert(key("sdp_stream_metadata"), metadataJson(changed.metadata));
            return json;
        }
        QJsonObject operator()(const CallHangup &hangup) const
        {
            QJsonObject json = commonJson(hangup);
            if (!hangup.reason.isEmpty())
                json.insert(key("reason"), hangup.reason);
            return json;
        }
    };
    return std::visit(Visitor{}, content);
}

} // namespace quelt::matrix::voip
