#pragma once

#include "Room.h"
#include "SyncResponse.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;

namespace quelt::matrix {

class StoreException : public std::runtime_error {
public:
    // WrongKey: the first page does not open with the key. SQLCipher cannot
    // tell a wrong key from a damaged first page, so either may be the cause.
    // Damaged: the key fits but the file is cut short, its pages do not read,
    // or its content is missing (a write-ahead log that was lost).
    // Full: a write found no room on the disk; it may pass once there is.
    enum class Kind { WrongKey, Damaged, Open, Query, Schema, Full };
    StoreException(Kind kind, const QString &message, bool withoutSchema = false)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_withoutSchema(withoutSchema)
    {
    }
    Kind kind() const { return m_kind; }
    // Damaged because an existing file opened without any schema.
    bool withoutSchema() const { return m_withoutSchema; }

private:
    Kind m_kind;
    bool m_withoutSchema;
};

struct StoredSession {
    QString homeserver;
    QString userId;
    QString accessToken;
    QString deviceId;
};

// One row of the account's end-to-end encryption state (pickled Olm and
// Megolm sessions, device lists …); a record without a value removes its row.
struct CryptoRecord {
    QString kind;
    QString key;
    std::optional<QByteArray> value;
};

// One message of the account's outbox: kept from the moment it is handed
// over until the server accepted it, so a restart or a crash loses none.
// `message` is what the sender needs to send it again (the client does not
// read it); `file` holds attachment bytes still to upload, as earlier
// versions kept them (files now wait as copies in outboxFilesFolder).
struct OutboxRecord {
    QString transactionId;
    QString roomId;
    // Hand-over order within the account; given by the store on first write
    // and kept when the record is written again.
    qint64 order = 0;
    QJsonObject message;
    QByteArray file;
    bool failed = false;
    QString reason; // why the server refused it, when failed
};

// Everything needed to show an account before its first sync answer.
struct StoredAccount {
    std::optional<StoredSession> session;
    QString syncToken;
    QList<Room> rooms; // in the order they were first seen
    QHash<QString, QJsonObject> accountData;
};

// One encrypted database per account (SQLCipher, WAL journal). Schema changes
// are numbered migrations; each processed sync is written in one transaction.
// Not thread-safe: the client uses it from one worker at a time.
class MatrixStore {
public:
    static constexpr int kStoredTimeline = 200;
    // Newest events per room brought into memory when an account opens.
    static constexpr int kLoadedTimeline = Room::kRecentTimeline;

    // How often committed writes are copied from the write-ahead log into
    // the main file at the latest, so that the main file alone holds nearly
    // everything (a copy or backup that misses the log loses little).
    static constexpr std::chrono::seconds kCheckpointInterval{300};

    struct OpenOptions {
        // The account is known to have stored data: an existing file that
        // opens without any schema has lost its content (typically its
        // write-ahead log) and is reported as damaged, not started afresh.
        bool expectSchema = false;
        std::chrono::milliseconds checkpointInterval = kCheckpointInterval;
    };

    // Opens (creating when missing) the database at `path` keyed with
    // `passphrase`. A file that does not open with the key throws
    // StoreException(WrongKey), one that is cut short or unreadable
    // StoreException(Damaged); an existing file is never replaced. The file
    // and its companions are readable by their owner only.
    static std::unique_ptr<MatrixStore> open(const QString &path, const QString &passphrase);
    static std::unique_ptr<MatrixStore> open(const QString &path, const QString &passphrase, OpenOptions options);
    // An unencrypted database left by an earlier installation.
    static bool isPlainDatabase(const QString &path);
    // Converts such a file in place into one encrypted with `passphrase`.
    static void encryptPlainDatabase(const QString &path, const QString &passphrase);

    ~MatrixStore();
    MatrixStore(const MatrixStore &) = delete;
    MatrixStore &operator=(const MatrixStore &) = delete;

    int schemaVersion() const;
    static int latestSchemaVersion();
    QString path() const { return m_path; }
    // The folder beside the database at `databasePath` where the account's
    // outbox keeps the files of messages still to send.
    static QString outboxFilesFolder(const QString &databasePath) { return databasePath + QStringLiteral(".outbox"); }
    // Room on the disk held for the outbox: when the disk is full, this file
    // goes and its space takes the messages written meanwhile (see
    // saveOutboxRecord). Made again at the next open that finds room.
    static QString outboxReserveFile(const QString &databasePath) { return databasePath + QStringLiteral(".reserve"); }

    void saveSession(const StoredSession &session);
    std::optional<StoredSession> loadSession() const;
    QString syncToken() const;

    // Writes the whole answer, including its next_batch token, atomically:
    // on failure nothing of it is kept and the exception is passed on.
    // `crypto` is the encryption state the answer changed, written in the
    // same transaction.
    // The first answer of an account also empties the log into the main
    // file and lets the page cache go, unless `settleFirstLater` is set: the
    // caller then calls settleFirstSync() itself once it has shown the rooms
    // (the answer is committed either way).
    void saveSync(const SyncResponse &sync, const QList<CryptoRecord> &crypto = {}, bool settleFirstLater = false);
    // What a first answer's write leaves to do once it is committed.
    void settleFirstSync();
    void saveCryptoRecords(const QList<CryptoRecord> &records);
    QList<CryptoRecord> cryptoRecords(const QString &kind) const;
    // Puts events decrypted after they were stored in place of their
    // encrypted form (matched by event id); returns how many were replaced.
    int replaceTimelineEvents(const QString &roomId, const QList<MatrixEvent> &events);
    // Merges a room's fetched member events into its stored state: each one
    // only where the stored member event of that user is still the one in
    // `replacing` (user id -> event id, empty for none), so a newer one a
    // sync stored meanwhile stays. `completeFor` (when not empty): the list
    // is complete while our own member event is this one.
    void saveMembers(const QString &roomId, const QList<MatrixEvent> &members, const QHash<QString, QString> &replacing,
                     const QString &completeFor);
    void saveAccountData(const QString &roomId, const QString &type, const QJsonObject &content);
    StoredAccount load() const;
    // Stored events of a room, newest first.
    QList<MatrixEvent> timelineEvents(const QString &roomId, int offset, int limit) const;
    void forgetRoom(const QString &roomId);
    // Secrets opened from the account's secret storage, by secret name.
    void saveSecret(const QString &name, const QString &value);
    std::optional<QString> secret(const QString &name) const;
    void removeSecret(const QString &name);
    // Writes (or rewrites) one outbox record; returns its order. On a full
    // disk the outbox's reserve is given up for it, so what the user wrote
    // still outlives a crash; StoreException(Full) once that is used too.
    qint64 saveOutboxRecord(const OutboxRecord &record);
    void removeOutboxRecord(const QString &transactionId);
    // Every outbox record, in hand-over order.
    QList<OutboxRecord> outboxRecords() const;

    // Notes of the app on rooms, one text per room and key (room id ->
    // text); an empty text removes the note. Forgetting the room drops its
    // notes.
    QHash<QString, QString> roomNotes(const QString &key) const;
    void saveRoomNotes(const QString &key, const QHash<QString, QString> &values);
    // Removes every stored row (sign-out); the file and its key stay.
    void clear();
    // Copies every committed write into the main file, without waiting for
    // other connections; `emptyLog` also empties the write-ahead log, which
    // may wait for them. Done after a sign-in and the first sync (emptying
    // the log), every kCheckpointInterval of writes and when the program
    // closes. A failure is logged, not thrown: the data stays safe in the
    // log. May be called from any thread.
    bool checkpoint(bool emptyLog = false);

    // The most pages the file may grow to on this connection (at least its
    // size now): a write past it fails as on a full disk, which is how
    // tests bring one about.
    void setMaxPageCount(qint64 pages);

private:
    qint64 writeOutboxRecord(const OutboxRecord &record);
    MatrixStore(sqlite3 *db, QString path, std::chrono::milliseconds checkpointInterval);
    void exec(const char *sql) const;
    void migrate();
    void setMeta(const QString &key, const QString &value);
    void writeCryptoRecords(const QList<CryptoRecord> &records);
    QString meta(const QString &key) const;
    // After a committed write: checkpoints when the interval has passed.
    void checkpointWhenDue();

    sqlite3 *m_db;
    QString m_path;
    std::chrono::milliseconds m_checkpointInterval;
    // steady_clock ticks; checkpoint() may also run on the thread that closes the program.
    std::atomic<std::chrono::steady_clock::rep> m_lastCheckpoint{std::chrono::steady_clock::now().time_since_epoch().count()};
};

} // namespace quelt::matrix
