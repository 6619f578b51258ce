#pragma once

#include "CallMemberships.h"
#include "CallSession.h"

#include <QHash>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quelt {
class ClockTimer;
}

namespace quelt::matrix::voip {

class VoIP;

// How a group call's media flow. The program only ever makes mesh calls
// (a one-to-one call with every other member device); a backend of another
// kind may be named by other clients' state and is then shown without media.
class GroupCallBackend {
public:
    virtual ~GroupCallBackend() = default;
    virtual QString type() const = 0;
    virtual bool isMesh() const { return false; }
    virtual bool equals(const GroupCallBackend &other) const { return type() == other.type(); }
};

class MeshBackend : public GroupCallBackend {
public:
    QString type() const override { return QStringLiteral("mesh"); }
    bool isMesh() const override { return true; }
};

enum class GroupCallState { Idle, Entering, Entered, Ended };

// A member device in the call; its id is "<user id>|<device id>".
struct GroupParticipant {
    QString id;
    QString userId;
    QString deviceId;
    bool local = false;
    bool operator==(const GroupParticipant &) const = default;
};

// One group call of a room as this device takes part in it. Entering
// announces our member entry (renewed while we stay) and keeps one call
// session with each other member device the room's state lists: the device
// that sorts first places the call, so two devices never call each other at
// once, and places it again when it fails, after a wait that doubles with
// each failure in a row up to kRetryLongest. Call events travel
// Olm-encrypted to the one device and count only from a device the state
// lists for its sender. Lives on the UI thread.
class GroupCall : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxParticipants = 32;
    static constexpr std::chrono::milliseconds kRetryFirst{1000};
    static constexpr std::chrono::milliseconds kRetryLongest{30000};

    GroupCall(QString roomId, QString callId, std::shared_ptr<GroupCallBackend> backend, VoIP &voip);
    ~GroupCall() override;

    const QString &roomId() const { return m_roomId; }
    const QString &callId() const { return m_callId; }
    const std::shared_ptr<GroupCallBackend> &backend() const { return m_backend; }
    GroupCallState state() const { return m_state; }
    bool isEnded() const { return m_state == GroupCallState::Ended; }
    // The member devices with live entries (ours first once we are in), in
    // the order of their entries.
    QList<GroupParticipant> participants() const { return m_participants; }
    bool hasLocalParticipant() const;
    // Our media: present once we are in the call.
    bool hasLocalStream() const { return m_state == GroupCallState::Entered; }
    bool isAudioMuted() const { return m_audioMuted; }
    bool isVideoMuted() const { return m_videoMuted; }
    // The call session with that participant's device, if one runs.
    std::shared_ptr<CallSession> sessionOf(const QString &participantId) const;
    QList<std::shared_ptr<CallSession>> sessions() const;
    // The participant heard the loudest, empty when none.
    QString activeSpeaker() const { return m_activeSpeaker; }
    void setActiveSpeaker(const QString &participantId);

    // Announces our entry and connects to the members; throws when the
    // entry cannot be sent (the call is left as it was).
    QCoro::Task<> enter();
    // Hangs up every session and withdraws our entry; ended afterwards.
    QCoro::Task<> leave();
    void setAudioMuted(bool muted);
    void setVideoMuted(bool muted);

    // The room's member state changed (or time passed): participants
    // re-read, sessions made or ended to match.
    void refreshMembers();
    // A call event sent to this device for this call.
    void handleToDevice(const QString &sender, const QString &senderDevice, const QString &type,
                        const QJsonObject &content);

signals:
    void stateChanged();
    void participantsChanged();
    void callsChanged();
    // Mute flags of a session or of ours changed.
    void streamsChanged();
    void activeSpeakerChanged();

private:
    QString ownId() const;
    bool weCall(const GroupParticipant &other) const;
    void placeCallTo(const GroupParticipant &other);
    // The session we placed with that participant ended without our
    // asking: it is placed again after the back-off.
    void scheduleRetry(const QString &participantId);
    void retry(const QString &participantId);
    bool waitsToRetry(const QString &participantId) const;
    void dropRetry(const QString &participantId);
    std::shared_ptr<CallSession> makeSession(const GroupParticipant &other, CallSession::Setup setup);
    void watch(const QString &participantId, const std::shared_ptr<CallSession> &session);
    QCoro::Task<> publishEntry(bool present);
    void setState(GroupCallState state);

    QString m_roomId;
    QString m_callId;
    std::shared_ptr<GroupCallBackend> m_backend;
    VoIP &m_voip;
    GroupCallState m_state = GroupCallState::Idle;
    QList<GroupParticipant> m_participants;
    QHash<QString, std::shared_ptr<CallSession>> m_sessions;  // by participant id
    bool m_audioMuted = false;
    bool m_videoMuted = false;
    QString m_activeSpeaker;
    std::unique_ptr<ClockTimer> m_renewTimer;
    // Per participant: failures in a row, and the wait before the next try.
    QHash<QString, int> m_failures;
    QHash<QString, std::shared_ptr<ClockTimer>> m_retries;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix::voip
