#pragma once

#include "Room.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace quelt::tesths {

struct Threepid
{
    QString medium;
    QString address;
    qint64 addedAt = 0;
    qint64 validatedAt = 0;
};

struct VersionedContent
{
    QJsonObject content;
    qint64 stream = 0;
};

// One server-side backup of room keys.
struct KeyBackup
{
    QString version;
    QString algorithm;
    QJsonObject authData;
    bool deleted = false;
    QMap<QString, QMap<QString, QJsonObject>> keys; // room id -> session id -> key data
    qint64 etag = 0;
};

struct Account
{
    QString userId;
    QString password;
    QString displayName;
    QString avatarUrl;
    bool deactivated = false;
    QList<Threepid> threepids;
    QMap<QString, VersionedContent> accountData;
    QMap<QString, QMap<QString, VersionedContent>> roomAccountData;
    QMap<QString, QJsonObject> filters;
    QSet<QString> forgottenRooms;
    QString presence = QStringLiteral("offline");
    QString statusMessage;
    qint64 presenceStream = 0;
    qint64 lastActiveTs = 0;
    // Cross-signing keys and key backups.
    QJsonObject masterKey;
    QJsonObject selfSigningKey;
    QJsonObject userSigningKey;
    std::vector<KeyBackup> keyBackups;

    // Users in the m.ignored_user_list account data: their messages and
    // invites are kept from this account (their state events are not).
    QSet<QString> ignoredUsers() const;
};

struct ToDeviceMessage
{
    qint64 stream = 0;
    QJsonObject event;
};

struct Device
{
    QString userId;
    QString deviceId;
    QString displayName;
    QByteArray accessToken;
    qint64 lastSeenTs = 0;
    std::vector<ToDeviceMessage> inbox;
    // End-to-end encryption keys as the device published them.
    QJsonObject deviceKeys;
    QMap<QString, QJsonValue> oneTimeKeys;   // "algorithm:key id" -> key
    QMap<QString, QJsonValue> fallbackKeys;  // at most one per algorithm
    QSet<QString> usedFallbackAlgorithms;
    // Lazily loaded members: user id -> the member event last sent to this
    // device by sync, from its latest initial sync on.
    QHash<QString, QString> lazyMembersSent;
};

struct EmailSession
{
    QString sid;
    QString clientSecret;
    QString email;
    int sendAttempt = 0;
    bool validated = false;
};

struct UiaSession
{
    QString id;
    QString purpose;   // the endpoint the session belongs to
    QStringList completed;
    QString validatedEmail;
};

// A user whose device list others may need to refetch: their devices changed,
// or they joined or left `roomId`.
struct DeviceListChange
{
    qint64 stream = 0;
    QString userId;
    QString roomId;      // set for joins and leaves
    bool left = false;   // the user stopped being joined to roomId
};

struct MediaItem
{
    QByteArray data;
    QByteArray contentType;
    QString fileName;
    QString uploader;
};

struct SsoProvider
{
    QString id;
    QString name;
};

// All of the homeserver's data. Every handler runs with `mutex` held;
// `changed` wakes long-polling syncs whenever the stream position moves.
class ServerState
{
public:
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;

    QString serverName = QStringLiteral("localhost");
    QUrl baseUrl;

    // Configuration set by tests.
    QList<QStringList> registrationFlows{{QStringLiteral("m.login.dummy")}};
    QStringList turnUris;
    QByteArray turnSharedSecret;
    int turnLifetimeSeconds = 86400;
    QString recaptchaPublicKey = QStringLiteral("test-recaptcha-site-key");
    QString recaptchaAcceptedResponse = QStringLiteral("test-recaptcha-response");
    QJsonObject termsPolicies;
    QList<SsoProvider> ssoProviders;
    QString ssoUserId;
    // Matrix versions up to v1.11 with authenticated media; off: up to v1.6,
    // and only the older media paths exist.
    bool authenticatedMedia = true;
    // Off: the first cross-signing key upload needs the password as well,
    // as on servers without MSC3967.
    bool firstCrossSigningUploadWithoutAuth = true;

    qint64 stream = 0;
    std::map<QString, Account> accounts;          // by user id
    std::map<QString, Device> devices;            // by deviceKey(user, device)
    QHash<QByteArray, QString> tokens;            // access token -> device key
    std::map<QString, Room> rooms;
    QMap<QString, QString> aliases;               // alias -> room id
    QHash<QString, UiaSession> uiaSessions;
    QHash<QString, EmailSession> emailSessions;   // by sid
    QHash<QString, QString> loginTokens;          // login token -> user id
    QHash<QString, QString> transactions;         // token|scope|txn -> result
    std::vector<DeviceListChange> deviceListChanges;
    QHash<QString, MediaItem> media;              // by media id (this server's only)
    qint64 maxUploadBytes = 50 * 1024 * 1024;
    // A limit of Synapse's: actions per second on average and the burst
    // allowed, one leaky bucket per key; off while perSecond is 0.
    struct RateBucket {
        double level = 0;
        qint64 at = 0;
    };
    struct RateLimit {
        double perSecond = 0;
        int burst = 10;
        QHash<QString, RateBucket> buckets;
    };
    // rc_message: every event a user makes (messages, state, redactions,
    // membership changes) and each room creation, by user id.
    RateLimit messageLimit;
    // rc_joins.local: a user joining rooms, by user id.
    RateLimit joinLimit;
    // rc_invites.per_user: invites a user receives, by invitee.
    RateLimit inviteLimit;

    ServerState();

    static QString deviceKey(const QString &userId, const QString &deviceId);
    static qint64 nowMs();

    // Moves the stream on and wakes the waiting syncs.
    qint64 advance();
    QString randomString(int length) const;
    QString newEventId() const;
    QString newRoomId() const;
    QString userIdFor(const QString &localpart) const;

    Account *account(const QString &userId);
    Device *deviceForToken(const QByteArray &token);
    Room *room(const QString &roomId);
    QList<Device *> devicesOf(const QString &userId);

    // A new device (or a new token for a known device id) for the user.
    Device &login(const QString &userId, const QString &deviceId, const QString &displayName);
    void removeDevice(const QString &userId, const QString &deviceId);

    StoredEvent &appendEvent(Room &room, const QString &sender, const QString &type, const QJsonObject &content,
                             std::optional<QString> stateKey = std::nullopt, const QByteArray &token = {},
                             const QString &txnId = {});
    // A membership event for `target`, with the target's profile filled in.
    StoredEvent &setMembership(Room &room, const QString &sender, const QString &target, const QString &membership,
                               const QString &reason = {}, const QJsonObject &extra = {});

    void setAccountData(Account &account, const QString &roomId, const QString &type, const QJsonObject &content);
    QStringList roomsOf(const QString &userId, const QString &membership) const;
    bool shareRoom(const QString &a, const QString &b) const;
    void noteDeviceListChange(const QString &userId);
    // For `viewer`, between two stream positions (after `from`, up to `to`):
    // users whose device lists changed or who came into view by a join, and
    // users who no longer share any room with the viewer.
    void deviceListChangesBetween(const QString &viewer, qint64 from, qint64 to, QStringList &changed,
                                  QStringList &left) const;
};

} // namespace quelt::tesths
