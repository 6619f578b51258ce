#pragma once

#include "Room.h"
#include "SyncResponse.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;

namespace quelt::matrix {

class StoreException : public std::runtime_error {
public:
    enum class Kind { WrongKey, Open, Query, Schema };
    StoreException(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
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
    static constexpr int kLoadedTimeline = 20;

    // Opens (creating when missing) the database at `path` keyed with
    // `passphrase`. A file that does not open with the key throws
    // StoreException(WrongKey); an existing file is never replaced.
    static std::unique_ptr<MatrixStore> open(const QString &path, const QString &passphrase);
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

    void saveSession(const StoredSession &session);
    std::optional<StoredSession> loadSession() const;
    QString syncToken() const;

    // Writes the whole answer, including its next_batch token, atomically:
    // on failure nothing of it is kept and the exception is passed on.
    // `crypto` is the encryption state the answer changed, written in the
    // same transaction.
    void saveSync(const SyncResponse &sync, const QList<CryptoRecord> &crypto = {});
    void saveCryptoRecords(const QList<CryptoRecord> &records);
    QList<CryptoRecord> cryptoRecords(const QString &kind) const;
    // Puts events decrypted after they were stored in place of their
    // encrypted form (matched by event id); returns how many were replaced.
    int replaceTimelineEvents(const QString &roomId, const QList<MatrixEvent> &events);
    void saveAccountData(const QString &roomId, const QString &type, const QJsonObject &content);
    StoredAccount load() const;
    // Stored events of a room, newest first.
    QList<MatrixEvent> timelineEvents(const QString &roomId, int offset, int limit) const;
    void forgetRoom(const QString &roomId);
    // Secrets opened from the account's secret storage, by secret name.
    void saveSecret(const QString &name, const QString &value);
    std::optional<QString> secret(const QString &name) const;
    void removeSecret(const QString &name);
    // Removes every stored row (sign-out); the file and its key stay.
    void clear();

private:
    MatrixStore(sqlite3 *db, QString path);
    void exec(const char *sql) const;
    void migrate();
    void setMeta(const QString &key, const QString &value);
    void writeCryptoRecords(const QList<CryptoRecord> &records);
    QString meta(const QString &key) const;

    sqlite3 *m_db;
    QString m_path;
};

} // namespace quelt::matrix
