#pragma once

// The contents of one-to-one call events: read from a peer (every field's
// type and size checked) and written for sending.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace quelt::matrix::voip {

// Bounds on what a peer may send; anything beyond makes the event unreadable.
inline constexpr int kMaxIdLength = 255;
inline constexpr int kMaxSdpBytes = 256 * 1024;
inline constexpr int kMaxCandidatesPerEvent = 100;
inline constexpr int kMaxCandidateLength = 4096;
inline constexpr int kMaxStreams = 16;
inline constexpr qint64 kMaxLifetimeMs = 24LL * 3600 * 1000;

enum class CallType { Voice, Video };

struct StreamMetadata {
    QString purpose;  // "m.usermedia", "m.screenshare"
    bool audioMuted = false;
    bool videoMuted = false;
};
using StreamMetadataMap = QMap<QString, StreamMetadata>;

struct CallDescription {
    QString type;  // "offer" or "answer"
    QString sdp;
};

// An empty candidate ends the candidates of its sender.
struct CallCandidate {
    QString candidate;
    QString sdpMid;
    int sdpMLineIndex = -1;
};

struct CallCommon {
    QString callId;
    QString partyId;  // empty for a peer that speaks version 0
    // "0" for version 0; "1" for "1" and every other version.
    QString version;
};

struct CallInvite : CallCommon {
    CallDescription offer;
    qint64 lifetimeMs = 0;
    QString invitee;  // empty: any other member of the room
    std::optional<StreamMetadataMap> metadata;
    // Whether the offer asks for video (an m=video section).
    CallType type() const;
};
struct CallCandidates : CallCommon {
    QList<CallCandidate> candidates;
};
struct CallAnswer : CallCommon {
    CallDescription answer;
    std::optional<StreamMetadataMap> metadata;
};
struct CallSelectAnswer : CallCommon {
    QString selectedPartyId;
};
struct CallReject : CallCommon {};
struct CallNegotiate : CallCommon {
    CallDescription description;
    qint64 lifetimeMs = 0;
    std::optional<StreamMetadataMap> metadata;
};
struct CallMetadataChanged : CallCommon {
    StreamMetadataMap metadata;
};
struct CallHangup : CallCommon {
    QString reason;  // empty when none was given
};

using CallContent = std::variant<CallInvite, CallCandidates, CallAnswer, CallSelectAnswer, CallReject, CallNegotiate,
                                 CallMetadataChanged, CallHangup>;

namespace type {
inline const QString kInvite = QStringLiteral("m.call.invite");
inline const QString kCandidates = QStringLiteral("m.call.candidates");
inline const QString kAnswer = QStringLiteral("m.call.answer");
inline const QString kSelectAnswer = QStringLiteral("m.call.select_answer");
inline const QString kReject = QStringLiteral("m.call.reject");
inline const QString kNegotiate = QStringLiteral("m.call.negotiate");
inline const QString kMetadataChanged = QStringLiteral("m.call.sdp_stream_metadata_changed");
inline const QString kHangup = QStringLiteral("m.call.hangup");
} // namespace type

namespace reason {
inline const QString kUserHangup = QStringLiteral("user_hangup");
inline const QString kInviteTimeout = QStringLiteral("invite_timeout");
inline const QString kIceFailed = QStringLiteral("ice_failed");
inline const QString kIceTimeout = QStringLiteral("ice_timeout");
inline const QString kUserMediaFailed = QStringLiteral("user_media_failed");
inline const QString kUserBusy = QStringLiteral("user_busy");
inline const QString kAnsweredElsewhere = QStringLiteral("answered_elsewhere");
inline const QString kUnknownError = QStringLiteral("unknown_error");
inline const QString kReplaced = QStringLiteral("replaced");
inline const QString kRejected = QStringLiteral("rejected");
} // namespace reason

bool isCallEventType(const QString &eventType);
// Whether text is an opaque identifier: 1 to 255 of [0-9A-Za-z._~-].
bool isOpaqueId(const QString &text);

// Reads the content of a call event of the given type. nullopt (and why,
// in fixed words without peer text) when a field is missing, of the wrong
// type or beyond the bounds above.
std::optional<CallContent> readCallContent(const QString &eventType, const QJsonObject &content,
                                           QString *error = nullptr);

// The event type and content we send; version "1" always.
QString eventTypeOf(const CallContent &content);
QJsonObject toJson(const CallContent &content);

} // namespace quelt::matrix::voip
