#pragma once

#include "DeviceList.h"
#include "ExportedRoomKey.h"
#include "InboundGroupSession.h"
#include "MatrixEvent.h"
#include "MatrixStore.h"
#include "OlmAccount.h"
#include "OlmSession.h"
#include "OutboundGroupSession.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace quelt {
class Clock;
}

namespace quelt::matrix {
struct SyncResponse;
struct DecryptedToDevice;
}

namespace quelt::matrix::e2ee {

inline const QString kOlmAlgorithm = QStringLiteral("m.olm.v1.curve25519-aes-sha2");
inline const QString kMegolmAlgorithm = QStringLiteral("m.megolm.v1.aes-sha2");

// A room's "m.room.encryption" settings with the protocol's defaults.
struct RoomEncryptionSettings {
    QString algorithm = kMegolmAlgorithm;
    qint64 rotationPeriodMs = 7ll * 24 * 3600 * 1000;
    qint64 rotationPeriodMsgs = 100;
};

// What the client knows about a room it sends into: the users whose devices
// receive the room key (joined members, and invited ones when the history
// visibility lets them read).
struct OutgoingRoom {
    QString roomId;
    RoomEncryptionSettings settings;
    QStringList recipients;
};

// A key request we sent and still wait to have answered.
struct OutgoingKeyRequest {
    QString requestId;
    QString roomId;
    QString sessionId;
    QString senderKey;
};

// The end-to-end encryption of one signed-in device: the Olm account, Olm
// sessions with other devices, Megolm sessions of rooms, the device lists
// and key requests. Created by MatrixClient once the session is known.
//
// Sync answers are processed on the client's worker thread
// (processSync); everything else runs on the client's thread. The state is
// guarded by one mutex; network calls go through the injected `call`, and
// state changes made outside a sync are written through `persist`.
class Encryption : public QObject {
    Q_OBJECT
public:
    using Call = std::function<QCoro::Task<QJsonObject>(QByteArray method, QByteArray path, QJsonObject body)>;
    using Persist = std::function<QCoro::Task<>(QList<CryptoRecord> records)>;
    using OwnDeviceTrust = std::function<bool(const QString &deviceId, const QString &ed25519Key)>;
    // Reads again what the trust rule judges by (our cross-signing keys).
    using OwnTrustRefresh = std::function<QCoro::Task<>()>;

    struct Context {
        QString userId;
        QString deviceId;
        QByteArray pickleKey;
        Call call;
        Persist persist;
        Clock *clock = nullptr;
        std::function<QString()> transactionId;
    };

    // Every stored record of the encryption state (on the store's thread).
    static QList<CryptoRecord> loadRecords(MatrixStore &store);
    // Restores from `records`, or makes a fresh account when they hold none
    // (needsDeviceKeysUpload() is then true). Throws OlmError when the stored
    // account does not open with the pickle key.
    Encryption(Context context, const QList<CryptoRecord> &records, QObject *parent = nullptr);
    ~Encryption() override;

    QString userId() const { return m_ctx.userId; }
    QString deviceId() const { return m_ctx.deviceId; }
    QString curve25519Key() const;
    QString ed25519Key() const;
    // The signed device-keys object of this device.
    QJsonObject deviceKeys() const;
    // `object` with this device's signature added (canonical JSON without
    // "signatures" and "unsigned").
    QJsonObject signJson(QJsonObject object) const;

    // --- Trust ---
    // Decides which of our own other devices are verified. Default: the
    // devices marked with setDeviceVerified. Called from the worker thread
    // while a sync is processed, so the policy must be thread-safe.
    void setOwnDeviceTrust(OwnDeviceTrust trust);
    // Called before key requests of devices the rule does not trust yet are
    // judged; those still untrusted are kept (at most kMaxDeferredKeyRequests)
    // and judged again whenever our device list changes.
    void setOwnTrustRefresh(OwnTrustRefresh refresh);
    static constexpr qsizetype kMaxDeferredKeyRequests = 200;
    qsizetype deferredKeyRequestCount() const;
    // False when the device is not known (query the user's devices first).
    bool setDeviceVerified(const QString &userId, const QString &deviceId, bool verified);
    bool isDeviceVerified(const QString &userId, const QString &deviceId) const;
    bool isOwnDeviceTrusted(const QString &deviceId) const;
    // Devices never given a room key.
    void setDeviceBlocked(const QString &userId, const QString &deviceId, bool blocked);

    // --- Keys on the server ---
    bool needsDeviceKeysUpload() const;
    bool isUploadingKeys() const { return m_uploading; }
    // Uploads device keys (first time), one-time keys up to half the
    // account's capacity, and a fresh fallback key when the server has none.
    QCoro::Task<> uploadKeys();
    // Until this device's keys are on the server: at once when they are,
    // after the upload under way, or after an upload of its own.
    QCoro::Task<> ensureDeviceKeysUploaded();
    // Queries outdated (or the given) users' devices.
    QCoro::Task<> updateDeviceLists(QStringList users = {});
    QList<DeviceKeys> devices(const QString &userId) const;
    // The known device of the user whose Olm identity key this is.
    std::optional<DeviceKeys> deviceWithKey(const QString &userId, const QString &curve25519) const;

    // --- To-device messages of other features ---
    // Sends one Olm-encrypted to-device message to one device of a user,
    // querying its keys and claiming a one-time key when needed. Throws
    // MatrixException when the device is unknown or no Olm session with it
    // can be made.
    QCoro::Task<> sendEncryptedToDevice(QString userId, QString deviceId, QString type, QJsonObject content);

    // --- Sync ---
    // On the worker: to-device messages, device-list changes, key counts,
    // then the timeline events of joined rooms are decrypted in place
    // (events that cannot be decrypted take the "m.bad.encrypted" form).
    // `uploadsAtRequest` is keyUploadMark() when the sync was asked for: an
    // answer asked for while an upload was on its way, or before one
    // started, counts the keys the server held then, so its key counts are
    // left out. Without it the counts are not known to be current, and a
    // top-up asks the server first.
    void processSync(SyncResponse &sync, std::optional<quint64> uploadsAtRequest = std::nullopt);
    // Names the key uploads sent so far, or kUploadInFlight while one is on
    // its way.
    quint64 keyUploadMark() const;
    static constexpr quint64 kUploadInFlight = ~quint64(0);
    // The state changes not yet written; saveSync writes them with the sync.
    QList<CryptoRecord> takePendingRecords();
    // Hands records back after a failed write so the next one has them.
    void restorePendingRecords(const QList<CryptoRecord> &records);
    // On the client's thread after a sync: key uploads, device queries,
    // answers to key requests and cancellations. Never throws.
    QCoro::Task<> afterSync();

    // --- Rooms ---
    // The decrypted event, or the event in its "m.bad.encrypted" form
    // (content "msgtype", "body" with the reason, "can_request_session").
    // Events that are not encrypted come back unchanged.
    QCoro::Task<MatrixEvent> decryptEvent(const MatrixEvent &event);
    MatrixEvent decryptEventNow(const MatrixEvent &event);
    // Decrypts the encrypted events of a list in place (others stay as they
    // are, failures take the "m.bad.encrypted" form); long runs of one
    // session are spread over threads.
    void decryptEventsInPlace(QList<MatrixEvent> &events);
    // Gives an encrypted event its "m.bad.encrypted" form with the reason;
    // the ciphertext stays, so a key that comes later still opens it.
    static void markUndecryptable(MatrixEvent &event, const QString &reason, bool canRequest);
    static bool isMarkedUndecryptable(const MatrixEvent &event);
    // The "m.room.encrypted" content for an event, sharing the room key with
    // every device of the recipients first when needed.
    QCoro::Task<QJsonObject> encryptRoomEvent(OutgoingRoom room, QString type, QJsonObject content);
    // Forgets the room's outbound session: the next message starts a new one.
    void discardOutboundSession(const QString &roomId);

    // --- Room keys ---
    QList<ExportedRoomKey> exportRoomKeys() const;
    // Adds sessions, keeping for each the one that knows the earlier index.
    // Returns how many were new or improved; persisted.
    // `persist` false leaves the changes for takePendingRecords or
    // persistPending: the form a pool thread calls.
    int importRoomKeys(const QList<ExportedRoomKey> &keys, RoomKeySource source, bool persist = true);
    // Writes the state changes not yet written (on the client's thread).
    QCoro::Task<> persistPending();
    bool hasInboundSession(const QString &roomId, const QString &senderKey, const QString &sessionId) const;

    // --- Key requests ---
    // Registers a request for the session and sends "m.room_key_request" to
    // our own devices. Only a registered request's answer is accepted.
    QCoro::Task<> requestRoomKey(QString roomId, QString sessionId, QString senderKey);
    QList<OutgoingKeyRequest> outgoingKeyRequests() const;
    // Requests the keys of those events that stay encrypted for want of
    // their session, once per session (what a timeline asks when it opens).
    QCoro::Task<> requestMissingKeys(QList<MatrixEvent> events);

    // --- Secrets shared between our own devices ---
    // What this device gives a verified device of ours that asks for the
    // secret `name`; nothing for what it keeps to itself. Requests of
    // devices not verified yet wait with the key requests.
    using SecretSource = std::function<std::optional<QString>(const QString &name)>;
    void setSecretSource(SecretSource source);
    // Asks our own devices for the secret; only the answer of a device this
    // one trusts, to a request it made, comes out as secretReceived.
    QCoro::Task<> requestSecret(QString name);

    // --- Building blocks, public for tests and benchmarks ---
    // One new one-time key, marked as published; as a claim would return it.
    QJsonObject generateSignedOneTimeKey();
    // An outbound Olm session with a device from its claimed one-time key.
    void createOlmSession(const DeviceKeys &device, const QString &oneTimeKey);
    void addKnownDevice(const DeviceKeys &device);
    // The "messages" body of a to-device send: one Olm message per device
    // that has a session.
    QJsonObject encryptToDevices(const QString &type, const QJsonObject &content, const QList<DeviceKeys> &devices);

signals:
    // New or improved inbound sessions (the key backup uploads them).
    void roomKeysAdded(const QList<quelt::matrix::e2ee::ExportedRoomKey> &keys);
    // An upload of keys ended, well or not.
    void keysUploadEnded();
    // A secret one of our trusted devices sent in answer to requestSecret.
    void secretReceived(const QString &name, const QString &secret);
    // A room's key could not be given to these devices (no Olm session
    // could be made with them: no one-time key, or none the device signed),
    // so they cannot read what was just sent. They are tried again with the
    // next message. Each other user once; our own devices are left out.
    void roomKeyNotShared(const QString &roomId, const QStringList &userIds);

private:
    struct InboundEntry {
        std::unique_ptr<InboundGroupSession> session;
        ExportedRoomKey meta; // without session_key
        RoomKeySource source = RoomKeySource::Sync;
        QString senderUserId; // who sent it over Olm; empty when unknown
    };
    struct OlmSessionEntry {
        std::unique_ptr<OlmSession> session;
        qint64 lastUsed = 0;
    };
    struct OutboundEntry {
        std::unique_ptr<OutboundGroupSession> session;
        qint64 createdMs = 0;
        qint64 messages = 0;
        QSet<QString> sharedWith; // "user|device|curve25519"
    };
    struct IncomingKeyRequest {
        QString requestId;
        QString userId;
        QString deviceId;
        QString roomId;
        QString sessionId;
        QString senderKey;
        // A secret asked for by name rather than a room key.
        QString secretName;
    };
    struct Decrypted {
        std::optional<MatrixEvent> event;
        QString reason;
        bool canRequest = false;
    };

    static QString inboundKey(const QString &roomId, const QString &senderKey, const QString &sessionId);
    qint64 nowMs() const;
    void restore(const QList<CryptoRecord> &records);
    void saveAccount();
    void saveOlmSessions(const QString &curveKey);
    void saveInbound(const QString &key);
    void saveOutbound(const QString &roomId);
    void saveDevices(const QString &userId);
    void saveRequest(const QString &requestId);
    void saveIndex(const QString &sessionKey, quint32 index, const QString &eventId, qint64 ts);
    void markDirty(const QString &kind, const QString &key, std::optional<QByteArray> value);
    QCoro::Task<> flush();

    // The Megolm step of one event, done ahead (possibly on another thread):
    // the plaintext or libolm's error code.
    using GroupResult = std::variant<GroupPlaintext, QString>;
    Decrypted decryptLocked(const MatrixEvent &event, const GroupResult *ahead = nullptr);
    std::map<QString, InboundEntry>::iterator findInbound(const MatrixEvent &event);
    std::optional<DeviceKeys> knownDevice(const QString &userId, const QString &deviceId) const;
    void handleToDevice(const QJsonObject &event, QList<DecryptedToDevice> *others = nullptr);
    std::optional<QJsonObject> decryptOlm(const QJsonObject &event, QString *reason);
    void onRoomKey(const QJsonObject &payload, const QString &senderKey);
    void onForwardedRoomKey(const QJsonObject &payload, const QString &senderKey);
    void onKeyRequest(const QJsonObject &event);
    void onSecretRequest(const QJsonObject &event);
    void onSecretSend(const QJsonObject &payload, const QString &senderKey);
    bool addInbound(InboundGroupSession session, ExportedRoomKey meta, RoomKeySource source, const QString &senderUser,
                    QList<ExportedRoomKey> *added);
    OlmMessage encryptOlm(const DeviceKeys &device, const QJsonObject &payload);
    bool hasOlmSession(const QString &curveKey) const;
    QCoro::Task<> ensureOlmSessions(QList<DeviceKeys> devices);
    QCoro::Task<> sendToDevice(QString type, QJsonObject messages);
    QCoro::Task<> answerKeyRequests();
    void deferKeyRequest(const IncomingKeyRequest &request);
    QCoro::Task<> uploadKeysNow();
    QCoro::Task<qint64> freshOneTimeKeyCount();
    void announceKeys(const QList<ExportedRoomKey> &keys);

    Context m_ctx;
    mutable std::recursive_mutex m_mutex;
    OlmAccount m_account;
    bool m_deviceKeysUploaded = false;
    std::map<QString, std::vector<OlmSessionEntry>> m_olmSessions;
    std::map<QString, InboundEntry> m_inbound;
    std::map<QString, OutboundEntry> m_outbound;
    QHash<QString, QPair<QString, qint64>> m_seenIndexes; // "session|index" -> (event id, ts)
    DeviceList m_devices;
    QSet<QString> m_verified; // "user|device|ed25519"
    QSet<QString> m_blocked;  // "user|device"
    OwnDeviceTrust m_ownTrust;
    QHash<QString, OutgoingKeyRequest> m_requests;
    QList<IncomingKeyRequest> m_incomingRequests;
    QList<IncomingKeyRequest> m_deferredRequests;
    OwnTrustRefresh m_ownTrustRefresh;
    bool m_ownDevicesChanged = false;
    QStringList m_cancellations; // answered requests whose cancellation is due
    SecretSource m_secretSource;
    QHash<QString, QString> m_secretAsks; // request id -> secret name
    QStringList m_secretCancellations;    // answered secret requests
    std::optional<qint64> m_oneTimeKeyCount;
    // The count is the server's as of now: from an upload's answer or from
    // a sync asked for after the last upload.
    bool m_oneTimeKeyCountCurrent = false;
    quint64 m_keyUploadsStarted = 0;
    bool m_keyUploadInFlight = false;
    bool m_fallbackKeyMissing = false;
    QList<CryptoRecord> m_pending;
    bool m_uploading = false;
    qint64 m_uploadRetryAt = 0;
    qint64 m_uploadBackoffMs = 0;
    bool m_querying = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix::e2ee

Q_DECLARE_METATYPE(quelt::matrix::e2ee::ExportedRoomKey)
