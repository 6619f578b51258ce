#pragma once

#include "ClientAccountTypes.h"
#include "ClientRoomTypes.h"
#include "ClientSyncTypes.h"
#include "ClientTimelineTypes.h"
#include "MatrixClientConfig.h"
#include "MatrixException.h"
#include "MatrixHttp.h"
#include "MatrixStore.h"
#include "MediaCache.h"
#include "MediaEndpoints.h"
#include "e2ee/EncryptedFile.h"
#include "e2ee/ExportedRoomKey.h"
#include "OutgoingMessage.h"
#include "Room.h"
#include "SyncResponse.h"
#include "UiaRequest.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace quelt {
class Clock;
}

namespace quelt::matrix::e2ee {
class Encryption;
}

namespace quelt::matrix {

// One Matrix account: the session, the homeserver calls the app makes, the
// sync loop and the rooms it keeps, stored in the account's encrypted
// database. Lives on the UI thread; parsing and storing a sync run on a
// worker. Its calls come in facets, each with its types in a Client…Types.h
// header and its code in a file of its own: session and server check
// (MatrixClient.cpp), account (MatrixClientAccount.cpp), rooms
// (MatrixClientRooms.cpp), timeline (MatrixClientTimeline.cpp), media
// (MatrixClientMedia.cpp), directory (MatrixClientDirectory.cpp), keys and
// decryption (MatrixClientKeys.cpp) and sync (MatrixClientSync.cpp).
class MatrixClient : public QObject {
    Q_OBJECT
public:
    enum class LoginState { LoggedOut, LoggedIn };
    Q_ENUM(LoginState)

    MatrixClient(MatrixClientConfig config, IHttpTransport &transport, Clock &clock,
                 std::shared_ptr<MatrixStore> store = nullptr, QObject *parent = nullptr);
    ~MatrixClient() override;

    // Loads the stored session, rooms and account data (rooms are available
    // when this completes, before any network answer) and starts the sync
    // loop when a session was stored.
    QCoro::Task<> init(bool startSync = true);
    // Stops syncing and cancels every request in flight; later calls fail
    // with a Cancelled exception. The destructor disposes too.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    const MatrixClientConfig &config() const { return m_config; }
    QString clientName() const { return m_config.clientName; }
    LoginState loginState() const { return m_http.hasAccessToken() ? LoginState::LoggedIn : LoginState::LoggedOut; }
    bool isLoggedIn() const { return loginState() == LoginState::LoggedIn; }
    // The server stopped knowing this session's token (it was signed out
    // from another device, or the token expired). The client is signed out
    // but keeps the user id, so the account can be offered a new sign-in.
    // After a soft logout the stored data and the device stay too, and the
    // next sign-in continues on the same device.
    bool sessionEndedElsewhere() const { return !isLoggedIn() && !m_userId.isEmpty(); }
    // Several syncs in a row found no working server (no connection, time-outs,
    // server errors); cleared by the next sync that succeeds.
    bool isServerUnreachable() const { return m_serverUnreachable; }
    // Why the last sync was answered but could not be taken in; None once a
    // sync has been stored again. The loop retries after each of them, and
    // what was stored before stays as it was.
    enum class SyncTrouble {
        None,
        StorageFull,       // the disk had no room for it
        StoreDamaged,      // the database refused it for another reason
        AnswersUnreadable, // the server's answer did not parse
    };
    SyncTrouble syncTrouble() const { return m_syncTrouble; }
    QString userId() const { return m_userId; }
    QString deviceId() const { return m_deviceId; }
    // Signs requests of this session that the client does not make itself.
    SessionAuthorizer authorizer() const { return m_http.authorizer(); }
    QUrl homeserver() const { return m_http.homeserver(); }
    void setHomeserver(const QUrl &url)
    {
        m_http.setHomeserver(url);
        m_mediaApi.reset();
        m_uploadLimit.reset();
    }
    // Whether the client has a database (it may lack one when its stored
    // data could not be opened).
    bool hasStore() const { return m_store != nullptr; }
    // Copies the database's committed writes into its main file.
    void checkpointStore();
    // Gives a client that was made without a database (its stored data could
    // not be opened) a fresh one before it signs in. Refused (false) once the
    // client has a database or a session.
    bool adoptStore(std::shared_ptr<MatrixStore> store);

    // --- Server check ---
    // Sets the homeserver, follows its discovery document when there is one,
    // reads /versions and the login flows; fails with Unsupported when the
    // server offers no login type of this client.
    QCoro::Task<HomeserverSummary> checkHomeserver(QUrl url);
    // ".well-known/matrix/client" resolved against `base` (5 s limit); nullopt
    // when absent or unusable.
    QCoro::Task<std::optional<DiscoveryInformation>> getWellKnown(QUrl base);
    // The whole ".well-known/matrix/client" object resolved against
    // `homeserver`, read without a session and without a client; any status
    // other than 200 and any body that is not an object throw.
    static QCoro::Task<QJsonObject> readDiscoveryDocument(IHttpTransport &transport, Clock &clock, QUrl homeserver,
                                                          std::chrono::milliseconds timeout);
    // Also notes which media endpoints the server serves.
    QCoro::Task<QJsonObject> getVersions();
    QCoro::Task<QJsonArray> getLoginFlows();
    QUrl ssoRedirectUrl(const QString &providerId, const QString &redirectUrl) const;

    // --- Sign-in and account ---
    QCoro::Task<LoginResponse> loginWithPassword(QString user, QString password, QString initialDeviceDisplayName);
    QCoro::Task<LoginResponse> loginWithToken(QString token, QString initialDeviceDisplayName);
    // Signs out on the server, then forgets the session and the stored data
    // whatever the server said; a server failure is passed on afterwards.
    QCoro::Task<> logout();
    // Proves the signed-in user's password with a password login whose
    // session is logged out at once, so no device stays behind; the client's
    // own session is untouched. Throws the server's refusal (M_FORBIDDEN,
    // M_LIMIT_EXCEEDED, ...).
    QCoro::Task<> checkPassword(QString password);
    // Changes the password with the old password as authentication. With
    // `logoutDevices` absent no "logout_devices" is sent and the server's
    // default applies (the other devices are signed out). A challenge whose
    // only flow is the password stage alone is answered once more with its
    // session; any other answer is thrown.
    QCoro::Task<> changePassword(QString newPassword, QString oldPassword, std::optional<bool> logoutDevices = false);
    // One registration request. A 401 answer (more stages needed) is a
    // MatrixException whose body carries session, flows and params. When the
    // server completes the registration the client is signed in.
    QCoro::Task<LoginResponse> registerAccount(RegisterRequest request);
    QCoro::Task<bool> registerAvailable(QString username);
    QCoro::Task<RequestTokenResponse> requestRegisterEmailToken(QString email, QString clientSecret, int sendAttempt);
    QCoro::Task<> deactivateAccount(bool erase = false);
    // Deactivates the account with the password as authentication; the
    // body holds only "auth". A challenge whose only flow is the password
    // stage alone is answered once more with its session. The session is
    // left as it is: the caller signs out afterwards.
    QCoro::Task<> deactivateAccountWithPassword(QString password);
    // A client secret for identity validation: 32 characters of [A-Za-z0-9._=-].
    static QString generateClientSecret();

    // Makes a call that the server may guard with user-interactive auth; the
    // request is published through uiaRequested() until it succeeds, fails
    // or is cancelled.
    QCoro::Task<QJsonObject> callWithUia(QByteArray method, QByteArray path, QJsonObject body);

    // --- Profile and third-party ids ---
    // `timeout` replaces the client's request time-out for this look-up.
    QCoro::Task<Profile> getProfile(QString userId, std::optional<std::chrono::milliseconds> maxCacheAge = std::nullopt,
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<> setDisplayName(QString userId, QString displayName);
    // An empty url removes the avatar.
    QCoro::Task<> setAvatarUrl(QString userId, QString mxcUrl);
    QCoro::Task<QString> uploadContent(QByteArray data, QString fileName, QString contentType);
    // Uploads the regular file at `path` as the network takes it, never held
    // whole in memory; like uploadContent, a file larger than the homeserver
    // takes is refused before a byte is sent.
    QCoro::Task<QString> uploadFile(QString path, QString fileName, QString contentType);
    // The same encrypted under a fresh key, piece by piece, the ciphertext
    // hashed as it is read: the description to send in the event (its url
    // set).
    QCoro::Task<EncryptedFile> uploadEncryptedFile(QString path);
    QCoro::Task<QList<ThirdPartyIdentifier>> getThirdPartyIds();
    QCoro::Task<> deleteThirdPartyId(QString medium, QString address);

    // --- Account data, ignored users, direct chats, tags ---
    QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }
    const QHash<QString, QJsonObject> &allAccountData() const { return m_accountData; }
    QCoro::Task<> setAccountData(QString type, QJsonObject content);
    QCoro::Task<> setRoomAccountData(QString roomId, QString type, QJsonObject content);
    QStringList ignoredUsers() const;
    QCoro::Task<> ignoreUser(QString userId);
    QCoro::Task<> unignoreUser(QString userId);
    // Writes the whole ignored-user list at once.
    QCoro::Task<> setIgnoredUsers(QStringList userIds);
    // Removes several users in one write; an invalid id fails before any
    // request.
    QCoro::Task<> unignoreUsers(QStringList userIds);
    // "m.direct": user id -> room ids. What the server last showed, with
    // this client's own changes still on their way applied on top.
    QHash<QString, QStringList> directChats() const;
    // The direct-chat partner of a room, or empty.
    QString directChatPartner(const QString &roomId) const;
    // Records the room as a direct chat with the user. The only writer of
    // "m.direct" here: writes run one at a time, each on the newest content
    // (the server's as seen in sync, plus the writes not yet seen there), so
    // writes made at once, and changes other devices made meanwhile, all
    // survive.
    QCoro::Task<> addDirectChat(QString userId, QString roomId);
    // The existing direct room with the user (joined first when only
    // invited), or a new private direct room.
    QCoro::Task<QString> startDirectChat(QString userId);
    QCoro::Task<> setRoomTag(QString roomId, QString tag, std::optional<double> order = std::nullopt);
    QCoro::Task<> deleteRoomTag(QString roomId, QString tag);

    // --- Rooms ---
    QList<Room *> rooms() const;
    // True once init() has brought in the stored rooms (or a first sync has).
    bool areRoomsLoaded() const { return m_roomsLoaded; }
    Room *room(const QString &roomId) const;
    // Whether the room's state holds every member. Syncs load members
    // lazily (only those their events need); what reads the whole list
    // (member lists, pickers, mentions, names told apart, and the room keys
    // of encrypted rooms) first awaits loadMembers(), which fetches the
    // list once and keeps it (in memory and the store). Members arriving
    // later through sync are merged into it. Emits roomMembersLoaded.
    // Throws MatrixException when the list could not be fetched.
    bool hasAllMembers(const QString &roomId) const;
    QCoro::Task<> loadMembers(QString roomId);
    // Starts loadMembers() unless the list is complete or on its way, for
    // screens that show what is known at once and follow roomMembersLoaded;
    // a failure is logged and the list asked for again next time.
    void fetchMembersInBackground(const QString &roomId);
    QCoro::Task<QString> joinRoom(QString roomIdOrAlias, QStringList via = {});
    // A join of the room (by its id) is asked for and not answered yet (a
    // rate limit may hold it for a while).
    bool isJoining(const QString &roomId) const { return m_joining.contains(roomId); }
    QCoro::Task<> leaveRoom(QString roomId);
    // Records the room as left without the server, as a sync listing it
    // under left rooms would (stored in one transaction, then applied):
    // for a room the server no longer lets the user leave. The sync token
    // stays as it is.
    QCoro::Task<> applyLocalLeave(QString roomId);
    QCoro::Task<> forgetRoom(QString roomId);
    QCoro::Task<> inviteUser(QString roomId, QString userId);
    QCoro::Task<> kickUser(QString roomId, QString userId, QString reason = {});
    QCoro::Task<> banUser(QString roomId, QString userId, QString reason = {});
    QCoro::Task<> unbanUser(QString roomId, QString userId);
    QCoro::Task<QString> createRoom(CreateRoomRequest request);
    QCoro::Task<QString> setRoomState(QString roomId, QString type, QString stateKey, QJsonObject content);
    QCoro::Task<QJsonObject> getRoomState(QString roomId, QString type, QString stateKey = {});
    QCoro::Task<QString> sendRoomEvent(QString roomId, QString type, QJsonObject content, QString transactionId = {});
    QCoro::Task<> setReadMarkers(QString roomId, QJsonObject body);
    // One event fetched from the server, decrypted (decryptEvent); `timeout`
    // overrides the usual limit.
    QCoro::Task<MatrixEvent> getRoomEvent(QString roomId, QString eventId,
                                          std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Unique within this client's life; used for sends so retries are safe.
    QString generateTransactionId();
    // Stored events of a room, newest first (paged from the database).
    QCoro::Task<QList<MatrixEvent>> storedTimeline(QString roomId, int offset, int limit);

    // --- Timelines, relations and threads ---
    // A page of a room's history from `from` (empty: the room's live end
    // going backward). `filter` is a RoomEventFilter; empty: none. A limit of
    // 0 leaves the page size to the server.
    QCoro::Task<RoomMessages> getRoomMessages(QString roomId, QString from, Direction dir, int limit = 50,
                                              QJsonObject filter = {}, QString to = {});
    QCoro::Task<EventContext> getEventContext(QString roomId, QString eventId, int limit = 20,
                                              QJsonObject filter = {});
    QCoro::Task<RelationsChunk> getRelations(QString roomId, QString eventId, RelationsQuery query = {});
    // "include": "all" or "participated".
    QCoro::Task<ThreadRoots> getThreads(QString roomId, QString include = QStringLiteral("all"), int limit = 20,
                                        QString from = {});
    // One event: the room's window first, then the store, then the server
    // (decrypted); nullopt when the server answers M_NOT_FOUND.
    QCoro::Task<std::optional<MatrixEvent>> findEvent(QString roomId, QString eventId);

    // --- Sending ---
    QCoro::Task<QString> sendMessage(QString roomId, OutgoingMessage message, QString transactionId = {});
    // Any event content with the relation blocks of `relations` added.
    QCoro::Task<QString> sendContent(QString roomId, QString type, QJsonObject content, MessageRelations relations,
                                     QString transactionId = {});
    QCoro::Task<QString> sendReaction(QString roomId, QString eventId, QString key, QString transactionId = {});
    // The redaction event's id.
    QCoro::Task<QString> redactEvent(QString roomId, QString eventId, QString reason = {}, QString transactionId = {});
    // Uploads the file (and its thumbnail, scaled on a worker to at most
    // kMaxThumbnailSide) and sends the message. A file given by its path is
    // streamed from disk (see uploadFile).
    QCoro::Task<SentFile> sendFile(QString roomId, OutgoingFile file, QString transactionId = {});
    // The content of a file message for already uploaded media, as
    // sendFile builds it.
    static QJsonObject fileContent(const OutgoingFile &file, const QString &contentUri, const QSize &imageSize,
                                   const QString &thumbnailUri, const QSize &thumbnailSize, qint64 thumbnailBytes);
    // Turns such a content into that of an encrypted room: "file" (and
    // "thumbnail_file") in place of the plain addresses.
    static void encryptedFileContent(QJsonObject &content, const EncryptedFile &file,
                                     const EncryptedFile *thumbnail);

    // --- Outbox ---
    // The account's outbox in its database (see OutboxRecord), written on
    // the client's worker in call order. Without a database nothing is kept
    // and the list is empty.
    QCoro::Task<QList<OutboxRecord>> outboxRecords();
    // The record's order (0 without a database).
    QCoro::Task<qint64> saveOutboxRecord(OutboxRecord record);
    QCoro::Task<> removeOutboxRecord(QString transactionId);
    // Where the outbox keeps the files of its messages (owner-only, beside
    // the database); empty without a database.
    QString outboxFilesFolder() const;

    // --- Room notes ---
    // What the app worked out from a room and keeps across starts (room id ->
    // text, one text per key), in the account's database on the client's
    // worker; an empty text removes a note. Without a database nothing is
    // kept and nothing is read.
    QCoro::Task<QHash<QString, QString>> roomNotes(QString key);
    QCoro::Task<> saveRoomNotes(QString key, QHash<QString, QString> values);

    // --- Pinned events ---
    QStringList pinnedEvents(const QString &roomId) const;
    // The list as the server holds it now (empty when the room never pinned
    // anything); ids that are not text are left out.
    QCoro::Task<QStringList> readPinnedEvents(QString roomId);
    QCoro::Task<> setPinnedEvents(QString roomId, QStringList eventIds);
    // Reads the current list from the server first, so a pin made
    // elsewhere is not lost; appended at the end (earliest pinned first).
    QCoro::Task<> pinEvent(QString roomId, QString eventId);
    QCoro::Task<> unpinEvent(QString roomId, QString eventId);

    // --- Receipts, read markers, typing ---
    // `threadId`: empty for an unthreaded receipt, "main" or a thread root.
    QCoro::Task<> sendReceipt(QString roomId, QString eventId, QString receiptType = QStringLiteral("m.read"),
                              QString threadId = {});
    // Moves the fully-read marker and the read receipt to the event. With a
    // thread id the receipt is sent for that thread (the fully-read marker
    // stays with the main timeline).
    QCoro::Task<> setReadMarker(QString roomId, QString eventId, QString threadId = {});
    QCoro::Task<> setTyping(QString roomId, bool typing, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // --- Presence ---
    QCoro::Task<PresenceInfo> getPresence(QString userId);
    QCoro::Task<> setPresence(QString presence, QString statusMessage = {});
    // Latest presence seen in syncs or fetched, if any.
    std::optional<PresenceInfo> cachedPresence(const QString &userId) const;

    // --- Directories, push rules, notifications ---
    // Without a limit the server's own default applies.
    QCoro::Task<UserDirectoryResult> searchUserDirectory(QString term, std::optional<int> limit = 10);
    // The TURN server the homeserver offers for calls (empty when it offers
    // none). Entries of the wrong type are left out; a ttl is held within a
    // minute and a day.
    QCoro::Task<TurnServer> getTurnServer();
    QCoro::Task<PublicRoomsPage> getPublicRooms(PublicRoomsQuery query = {});
    // A room is muted by an override rule named after it with no actions.
    bool isRoomMuted(const QString &roomId) const;
    QCoro::Task<> setRoomMuted(QString roomId, bool muted);
    // `only`: "highlight" or empty.
    QCoro::Task<NotificationsPage> getNotifications(QString from = {}, int limit = 20, QString only = {});

    // --- Media ---
    // The media endpoints of this homeserver; /versions is read the first
    // time they are needed in a session (or taken from the server check).
    QCoro::Task<MediaEndpoints> mediaEndpoints();
    // Without asking the server: what is known so far, authenticated media
    // while /versions has not been read yet.
    MediaEndpoints cachedMediaEndpoints() const;
    // Media addresses on this homeserver (as cachedMediaEndpoints() builds
    // them); empty for anything that is not a valid mxc address.
    QUrl mediaDownloadUrl(const QString &mxcUri, const QString &fileName = {}) const;
    QUrl mediaThumbnailUrl(const QString &mxcUri, int width, int height, const QString &method = QStringLiteral("scale"),
                           bool animated = false) const;
    // The largest upload the homeserver takes ("m.upload.size" of its media
    // configuration), read once per session; nullopt when it names none or
    // does not answer.
    QCoro::Task<std::optional<qint64>> mediaUploadLimit();
    // The largest event a homeserver takes, in bytes of canonical JSON
    // (the protocol's limit in every room version).
    static constexpr qint64 kMaxEventBytes = 65'536;
    // Downloads with the access token, which goes only to the homeserver.
    QCoro::Task<QByteArray> downloadMedia(QString mxcUri, qint64 maxBytes = 100ll * 1024 * 1024);
    QCoro::Task<QByteArray> downloadThumbnail(QString mxcUri, int width, int height,
                                              QString method = QStringLiteral("scale"));
    // Downloads the ciphertext and decrypts it off the UI thread once its
    // hash matches; a mismatch fails with a BadResponse exception.
    QCoro::Task<QByteArray> downloadEncryptedMedia(EncryptedFile file, qint64 maxBytes = 100ll * 1024 * 1024);
    // The attachment (or with `thumbnail` its thumbnail) of a message
    // content, decrypted when it was sent encrypted ("file" or
    // "thumbnail_file"), else downloaded from its "url" / "thumbnail_url".
    QCoro::Task<QByteArray> downloadEventMedia(QJsonObject content, bool thumbnail = false,
                                               qint64 maxBytes = 100ll * 1024 * 1024);
    // The same media written to the file `path`, never held whole in memory:
    // the body is streamed into a hidden file beside `path` (an encrypted
    // one decrypted piece by piece, its hash checked over all of it) and
    // renamed to `path` only once it is complete and verified; on any
    // failure nothing is left and the exception says why (BadResponse for a
    // hash mismatch, a file too large or a disk that refused a write). With
    // `maxBytes` below zero the cap is mediaDownloadLimit(). Returns the
    // bytes written.
    QCoro::Task<qint64> downloadEventMediaToFile(QJsonObject content, bool thumbnail, QString path,
                                                 qint64 maxBytes = -1);
    // The largest attachment a download takes: the homeserver's upload
    // limit where it names one, else the client's setting.
    QCoro::Task<qint64> mediaDownloadLimit();

    // --- Decryption ---
    // The one way encrypted events become readable. Every event the client
    // hands out (sync, history, context, relations, threads, single events,
    // notifications, the store) has been through here: it comes back
    // decrypted, or in its "m.bad.encrypted" form, whose "body" gives the
    // reason and "can_request_session" whether a key may still come. Those
    // waiting for a key are remembered (the most recent kAwaitingKeyLimit),
    // and eventsDecrypted announces their readable form once it arrives.
    // Events that are not encrypted pass unchanged.
    QCoro::Task<MatrixEvent> decryptEvent(MatrixEvent event);
    QCoro::Task<QList<MatrixEvent>> decryptEvents(QList<MatrixEvent> events);
    static constexpr std::size_t kAwaitingKeyLimit = 2000;
    // The sessions, room by room, whose keys the messages handed out or in
    // the rooms' windows still wait for.
    QHash<QString, QSet<QString>> sessionsAwaitingKeys() const;
    // Whether this device has end-to-end encryption (signed in, Olm
    // account loaded).
    bool hasEncryption() const;
    // Adds room keys (from the key backup or an export); the events waiting
    // for them are announced through eventsDecrypted. Returns how many were
    // new or better than those held; 0 without encryption.
    int importRoomKeys(const QList<e2ee::ExportedRoomKey> &keys, e2ee::RoomKeySource source);
    // Asks our other devices for a session's key; refused (Unsupported)
    // without encryption.
    QCoro::Task<> requestRoomKey(QString roomId, QString sessionId, QString senderKey);
    // One Olm-encrypted to-device message to one device of a user (the
    // receiver gets it as toDeviceReceived). Throws MatrixException:
    // Unsupported without encryption, InvalidArgument for a device the user
    // has not published.
    QCoro::Task<> sendEncryptedToDevice(QString userId, QString deviceId, QString type, QJsonObject content);

    // --- Sync ---
    void startSync();
    void stopSync();
    bool isSyncing() const { return m_syncRunning; }
    QString syncToken() const { return m_syncToken; }
    bool hasSynced() const { return !m_syncToken.isEmpty(); }
    // One sync request (no long poll), processed like those of the loop.
    // While another sync request is in flight (the loop's), it waits for
    // that one instead, so the same events are never applied twice.
    QCoro::Task<> oneShotSync();
    // Presence sent with sync requests ("online", "offline", "unavailable");
    // empty: not sent.
    void setSyncPresence(const QString &presence) { m_syncPresence = presence; }
    std::shared_ptr<RoomSyncWaiter> expectRoomInSync(const QString &roomId);
    QCoro::Task<bool> waitForRoomInSync(QString roomId, std::optional<std::chrono::milliseconds> timeout);

signals:
    void loginStateChanged(quelt::matrix::MatrixClient::LoginState state);
    void roomsLoaded();
    // A room's whole member list was fetched and merged into its state.
    void roomMembersLoaded(const QString &roomId);
    void synced(const quelt::matrix::SyncUpdate &update);
    // The direct-chat partners of these rooms may have changed ("m.direct"
    // from a sync, the store or a write of this client).
    void directChatsChanged(const QStringList &roomIds);
    // isJoining(roomId) changed.
    void joiningChanged(const QString &roomId);
    void syncFailed(const quelt::matrix::MatrixException &error);
    // Emitted once when the server ends the session (see sessionEndedElsewhere).
    void sessionEnded(bool softLogout);
    void serverUnreachableChanged(bool unreachable);
    void syncTroubleChanged(quelt::matrix::MatrixClient::SyncTrouble trouble);
    void uiaRequested(quelt::matrix::UiaRequest *request);
    // Every room event send: announced before the request (so open
    // timelines show it at once) and when it ends; an empty event id means
    // the send failed. A resend announces the same transaction id again.
    void sendStarted(const QString &roomId, const QString &transactionId, const QString &type,
                     const QJsonObject &content);
    void sendFinished(const QString &roomId, const QString &transactionId, const QString &eventId);
    // A user's presence changed (seen in a sync or fetched).
    void presenceChanged(const quelt::matrix::PresenceInfo &presence);
    // encryption() became available or went away.
    void encryptionChanged();
    // A message just sent to the room cannot be read by these members: the
    // room's key reached none of their devices (tried again with the next).
    void roomKeyNotShared(const QString &roomId, const QStringList &userIds);
    // The /versions request behind mediaEndpoints() ended (with or without
    // an answer), or the client is going away.
    void mediaApiSettled();
    // Events handed out undecryptable (and those of the room's recent
    // window) that a late room key made readable, in their decrypted form;
    // the room's window and the store are updated too.
    void eventsDecrypted(const QString &roomId, const QList<quelt::matrix::MatrixEvent> &events);
    // An encrypted to-device message of a type the encryption leaves to
    // others, after the sync it came in was announced (synced), in the
    // order they came. Plain to-device messages never come out here.
    void toDeviceReceived(const quelt::matrix::ToDeviceMessage &message);

private:
    // Throws the server's own "too large" for a body over its upload limit.
    QCoro::Task<> checkUploadSize(qint64 size);
    // For a file streamed from disk.
    RequestOptions streamedUploadOptions() const;
    // The transport, token, store and encryption stay in the platform.
    friend struct ClientInternals;

    template <typename T>
    QCoro::Task<T> onWorker(std::function<T()> work);
    QCoro::Task<> syncLoop(quint64 generation);
    QCoro::Task<> syncRequest(std::chrono::milliseconds longPoll, std::chrono::milliseconds timeout);
    // `request` numbers the sync request the answer came from (0: a change
    // made here, not by the server). `joinedApplied`: the first joined rooms
    // applyJoinedInSlices() has applied already.
    void applySync(const std::shared_ptr<const SyncResponse> &sync, quint64 request = 0, qsizetype joinedApplied = 0);
    // Applies the joined rooms of an answer of very many rooms a slice at a
    // time, the event loop running between slices; returns how many it
    // applied (none for an ordinary answer, which applySync takes whole).
    QCoro::Task<qsizetype> applyJoinedInSlices(std::shared_ptr<const SyncResponse> sync);
    void endSyncRequest();
    void applyStored(StoredAccount account);
    QCoro::Task<LoginResponse> finishLogin(QJsonObject answer);
    QCoro::Task<> persistSession();
    // Runs `work` on the store, on the worker; nothing without a store.
    QCoro::Task<> runOnStore(std::function<void(MatrixStore &)> work);
    void forgetSession();
    void addKeptDevice(QJsonObject &body) const;
    // Signs out locally after the server refused the token.
    QCoro::Task<> endSession(bool softLogout);
    void setServerUnreachable(bool unreachable);
    void setSyncTrouble(SyncTrouble trouble);
    // Loads or creates the Olm account of the session; uploads its keys when
    // they are new. A failure leaves the client without encryption.
    QCoro::Task<> setUpEncryption();
    QCoro::Task<QJsonObject> encryptForRoom(QString roomId, QString type, QJsonObject content);
    // Looks for the readable form of remembered and recent events of the
    // sessions whose keys arrived.
    void decryptWithNewKeys(const QList<e2ee::ExportedRoomKey> &keys);
    // Names the sender's device of each message (asking for the devices of
    // senders not known yet), then announces them, one sync after another.
    void announceToDevice(QList<DecryptedToDevice> messages);
    QCoro::Task<> runToDeviceQueue();
    QList<QList<DecryptedToDevice>> m_toDeviceQueue;
    bool m_toDeviceRunning = false;
    QCoro::Task<> readWithNewKeys(QList<e2ee::ExportedRoomKey> keys);
    static void markWithoutEncryption(QList<MatrixEvent> &events);
    void rememberUndecryptable(const QList<MatrixEvent> &events);
    QCoro::Task<> storeDecrypted(QString roomId, QList<MatrixEvent> events);
    Room &ensureRoom(const QString &roomId);
    QJsonObject syncFilter() const;
    bool syncLoadsMembersLazily() const;
    RequestOptions options(bool authenticated = true) const;
    // For sign-in and registration: their screens tell the user about a
    // rate limit themselves, with the wait the server asked for.
    RequestOptions signInOptions() const;
    QByteArray clientPath(const QString &tail) const;
    void requireLogin() const;

    MatrixClientConfig m_config;
    Clock &m_clock;
    QSet<QString> m_joining;
    // Whether the last applied sync answer brought anything.
    bool m_lastSyncHadNews = true;
    MatrixHttp m_http;
    std::shared_ptr<MatrixStore> m_store;
    QString m_userId;
    QString m_deviceId;
    QString m_syncToken;
    QHash<QString, QJsonObject> m_accountData;
    // "m.direct" as the server last showed it; m_accountData holds it with
    // m_directWrites applied.
    QJsonObject m_directFromServer;
    struct DirectWrite {
        QString userId;
        QString roomId;
        // Set once the server accepted the write: the number of sync
        // requests started by then. An "m.direct" from a later request
        // includes it (or a newer change of another device), so the write
        // is dropped then.
        std::optional<quint64> doneBeforeRequest;
    };
    QList<DirectWrite> m_directWrites;
    // The turn of the last write asked for; the next one waits for it.
    std::shared_ptr<RoomSyncWaiter> m_directTurn;
    quint64 m_syncRequests = 0;
    void setDirectFromServer(const QJsonObject &content, quint64 request);
    // Rebuilds the "m.direct" seen here; announces the rooms it changed.
    void refreshDirectChats();
    std::vector<std::unique_ptr<Room>> m_rooms;
    QHash<QString, Room *> m_roomIndex;
    struct CachedProfile {
        Profile profile;
        std::chrono::milliseconds at;
    };
    QHash<QString, CachedProfile> m_profiles;
    QHash<QString, PresenceInfo> m_presence;
    std::optional<MediaApi> m_mediaApi;
    std::optional<std::optional<qint64>> m_uploadLimit;
    // A /versions request for the media endpoints is running; later askers
    // wait for it instead of sending their own.
    bool m_mediaApiAsked = false;
    void notePresence(const PresenceInfo &presence);
    QCoro::Task<QByteArray> downloadFrom(QUrl url, qint64 maxBytes);
    QList<std::weak_ptr<RoomSyncWaiter>> m_waiters;
    // Member lists being fetched, by room: later askers wait for that one.
    QHash<QString, std::shared_ptr<RoomSyncWaiter>> m_memberLoads;
    // A sync's joined rooms are being applied in slices: those applied are
    // ahead of m_syncToken until it ends.
    bool m_applyingSlices = false;
    QList<QPointer<UiaRequest>> m_uiaRequests;
    bool m_roomsLoaded = false;
    bool m_syncRunning = false;
    bool m_syncInFlight = false;
    QString m_syncPresence;
    quint64 m_syncGeneration = 0;
    // Counts the sessions this client has forgotten: a sync answer asked for
    // in an earlier session belongs to that session's token and rooms.
    quint64 m_sessionGeneration = 0;
    // The sync loop's pause after a failure; stopping sync or disposing ends
    // it at once, so the loop does not outlive them asleep.
    std::weak_ptr<RoomSyncWaiter> m_syncPause;
    void endSyncPause();
    bool m_disposed = false;
    quint64 m_txnCounter = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<e2ee::Encryption> m_encryption;
    // Undecryptable events handed out, by "room|session" and event id, and
    // the order they came in (the oldest are forgotten first).
    QHash<QString, QHash<QString, MatrixEvent>> m_awaitingKey;
    std::deque<std::pair<QString, QString>> m_awaitingOrder;
    quint64 m_roomKeyArrivals = 0;
    bool m_serverUnreachable = false;
    SyncTrouble m_syncTrouble = SyncTrouble::None;
    // Last: destroyed first, waiting for work still running on the store.
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace quelt::matrix

