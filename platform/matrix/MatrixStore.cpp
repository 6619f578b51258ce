/*
 * Keeps one account's session, rooms, timelines, receipts, encryption records and outbox in an
 * SQLCipher database. Opening checks the key, brings the schema up to date step by step and sets
 * aside a reserve file for the outbox. saveSync writes a whole sync answer together with its token
 * in one transaction, so a failure leaves the earlier state and the earlier token in place. load
 * reads everything back into Room objects, decoding on several threads, while older events are
 * paged in through timelineEvents. Commits land in the write-ahead log and are moved to the main
 * file by checkpoints.
 */
#include "MatrixStore.h"

#include "PrivateFiles.h"
#include "SqlCipherOpen.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcMatrixStore, "quelt.matrix.store", QtWarningMsg)

namespace {

// Numbered schema steps. A step is never edited once released: later changes
// add a step. PRAGMA user_version holds the number of steps applied.
const std::vector<const char *> &migrations()
{
    // The entry at place n takes a database from version n to n + 1, and the length of the list is
    // the newest version, so a new step goes at the end. One entry may hold several SQL
    // statements.
    static const std::vector<const char *> steps = {
        // 1: session, rooms, state, recent timeline, account data, receipts.
        "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT);"
        "CREATE TABLE rooms (room_id TEXT PRIMARY KEY NOT NULL, membership TEXT NOT NULL,"
        "  prev_batch TEXT, heroes TEXT, joined_count INTEGER, invited_count INTEGER,"
        "  notification_count INTEGER NOT NULL DEFAULT 0, highlight_count INTEGER NOT NULL DEFAULT 0);"
        // A room's current state is one JSON array of events; its timeline is
        // stored as chunks (one per sync), each a JSON array in order. Few
        // large rows keep a first sync of many rooms quick to write and read.
        "CREATE TABLE room_state (room_id TEXT PRIMARY KEY NOT NULL, events TEXT NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE timeline (room_id TEXT NOT NULL, chunk INTEGER NOT NULL, count INTEGER NOT NULL,"
        "  events TEXT NOT NULL, PRIMARY KEY (room_id, chunk)) WITHOUT ROWID;"
        "CREATE TABLE account_data (room_id TEXT NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL,"
        "  PRIMARY KEY (room_id, type));"
        "CREATE TABLE receipts (room_id TEXT NOT NULL, thread TEXT NOT NULL, user_id TEXT NOT NULL,"
        "  event_id TEXT NOT NULL, ts INTEGER NOT NULL, PRIMARY KEY (room_id, thread, user_id)) WITHOUT ROWID;",
        // 2: secrets opened from secret storage, kept so the recovery key is
        // needed once per device.
        "CREATE TABLE secrets (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;",
        // 3: end-to-end encryption state, one row per pickled session,
        // device list or marker, written with the sync that brought it.
        "CREATE TABLE crypto (kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
        "  PRIMARY KEY (kind, key)) WITHOUT ROWID;",
        // 4: the outbox, messages handed over and not yet accepted by the
        // server; `seq` keeps their order.
        "CREATE TABLE outbox (txn_id TEXT PRIMARY KEY NOT NULL, seq INTEGER NOT NULL, room_id TEXT NOT NULL,"
        "  message TEXT NOT NULL, file BLOB, failed INTEGER NOT NULL DEFAULT 0, reason TEXT);",
        // 5: what the app worked out from a room's events and keeps so that
        // a restart need not work it out (or ask the server) again.
        "CREATE TABLE room_notes (room_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
        "  PRIMARY KEY (key, room_id)) WITHOUT ROWID;",
        // 6: the room's whole member list was fetched while our own member
        // event was this one (syncs bring members lazily).
        "ALTER TABLE rooms ADD COLUMN members_for TEXT;",
    };
    return steps;
}

// Reads the connection's latest error, so it has to be called before another call on the same
// connection replaces it.
QString sqlError(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// A write the disk (or the file's size limit) has no room for is told apart:
// it passes once space is freed, where other failures do not.
StoreException::Kind queryFailure(int rc) { return (rc & 0xff) == SQLITE_FULL ? StoreException::Kind::Full : StoreException::Kind::Query; }

// A prepared statement that finalizes itself and turns SQLite errors into StoreException.
// Parameters count from 1, columns from 0. It must be gone before the connection closes. For
// reuse, bind, run and bind again; after reading rows with step, call reset first.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        // Compiles the first statement of the text and no more; texts with several go through
        // MatrixStore::exec. On failure the handle stays null, so there is nothing to finalize
        // although the destructor does not run.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw StoreException(StoreException::Kind::Query, QStringLiteral("prepare failed: ") + sqlError(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QString &text)
    {
        // A null QString becomes empty text, not SQL NULL, which lets it pass the NOT NULL
        // columns. saveSync depends on that for account-wide data, which is stored under an empty
        // room id.
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed here because the converted bytes
        // end with this call.
        check(sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bind(int index, const QByteArray &utf8)
    {
        // Takes text that is UTF-8 already, such as compact JSON, and stores it as TEXT without a
        // trip through QString.
        check(sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bindBlob(int index, const QByteArray &bytes)
    {
        check(sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    QByteArray blob(int column) const
    {
        // The pointer holds until the next step, reset or conversion, so the bytes are copied out.
        // An empty blob and a NULL both come back as an empty array.
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return data ? QByteArray(data, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
    }
    Statement &bind(int index, qint64 value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement &bindNull(int index)
    {
        check(sqlite3_bind_null(m_stmt, index));
        return *this;
    }
    // A missing value is bound as NULL, which the COALESCE expressions in saveSync read as "keep
    // what is stored".
    template <typename T>
    Statement &bindOptional(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }
    // true while rows come; false when done.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StoreException(queryFailure(rc), QStringLiteral("step failed: ") + sqlError(m_db));
    }
    // Runs a write of one row; false, with nothing written, when the row
    // breaks a uniqueness rule.
    bool runUnlessTaken()
    {
        const int rc = sqlite3_step(m_stmt);
        // Reset on every path, so the statement can be bound again after a refused row as well as
        // after a written one.
        reset();
        if (rc == SQLITE_DONE)
            return true;
        // The low byte is the general code and the rest says which rule broke: a primary key clash
        // may come as 1555, and 1555 & 0xff is 19, SQLITE_CONSTRAINT.
        if ((rc & 0xff) == SQLITE_CONSTRAINT)
            return false;
        throw StoreException(queryFailure(rc), QStringLiteral("step failed: ") + sqlError(m_db));
    }
    // For writes: a returned row would be dropped. When step throws, the reset is skipped, so a
    // statement that failed here is meant to be thrown away.
    void run()
    {
        step();
        reset();
    }
    // SQLite refuses to bind a statement that has been stepped and not reset. Clearing the
    // bindings as well means that a parameter forgotten in the next round is NULL and not the
    // previous row's value.
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    QString text(int column) const
    {
        // The text is asked for before its length, because the first call may convert the value
        // and the length has to be that of the UTF-8 form. A NULL gives a null string.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    QByteArray bytes(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return data ? QByteArray(data, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
    }
    // Ask this before reading the column in another form: once SQLite has converted a value, the
    // type it reports is undefined.
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    // A NULL reads as 0; where the difference matters, isNull is asked first.
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw StoreException(StoreException::Kind::Query, QStringLiteral("bind failed: ") + sqlError(m_db));
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

QByteArray toJson(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray jsonArray(const QList<QByteArray> &items)
{
    // Two brackets, and for each item its length and a comma, which is one byte more than needed:
    // two items "{}" reserve 8 bytes for the 7 of "[{},{}]". Items are joined as they are, so each
    // must already be valid JSON.
    qsizetype size = 2;
    for (const auto &item : items)
        size += item.size() + 1;
    QByteArray out;
    out.reserve(size);
    out += '[';
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += items[i];
    }
    out += ']';
    return out;
}

// The items of a JSON array, as slices of its text; nothing when the text
// is not an array of objects (strings and nesting are followed, values are
// not checked: each item is read on its own).
std::optional<QList<QByteArrayView>> arrayItems(QByteArrayView text)
{
    // The slices point into the caller's text and are good for as long as it lives.
    QList<QByteArrayView> items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipSpace = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
            ++i;
    };
    skipSpace();
    if (i >= n || text[i] != '[')
        return std::nullopt;
    ++i;
    skipSpace();
    // An empty array is a valid answer, unlike the nullopt given for text that is not an array of
    // objects.
    if (i < n && text[i] == ']')
        return items;
    while (i < n) {
        skipSpace();
        if (i >= n || text[i] != '{')
            return std::nullopt;
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        // Walks one object by counting braces and brackets together, leaving out those inside
        // strings. In [{"a":"}"},{"b":[1]}] the quoted brace is passed over, and the two slices
        // are {"a":"}"} and {"b":[1]}.
        for (; i < n; ++i) {
            const char c = text[i];
            if (inString) {
                // Steps over the escaped character, so an escaped quote does not end the string.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    ++i;
                    break;
                }
            }
        }
        // The text ended inside an object, as a cut-off row would; the whole array is given up
        // rather than returned in part.
        if (depth != 0)
            return std::nullopt;
        items.append(text.sliced(start, i - start));
        skipSpace();
        // After a comma another object must follow, so "[{},]" is refused on the next round.
        // Whatever stands behind the closing bracket is not looked at.
        if (i < n && text[i] == ',') {
            ++i;
            continue;
        }
        if (i < n && text[i] == ']')
            return items;
        return std::nullopt;
    }
    return std::nullopt;
}

// Events of a stored array; unreadable entries are counted and left out.
// Each event keeps its stored text.
QList<MatrixEvent> eventsFromStore(const QByteArray &text, const QString &roomId, int *skipped = nullptr)
{
    QList<MatrixEvent> out;
    const auto items = arrayItems(text);
    if (!items) {
        // An array that cannot be split counts as one unreadable entry, however many events it
        // held. Empty text is what a room without stored state has, and is not counted.
        if (skipped && !text.isEmpty())
            ++*skipped;
        return out;
    }
    out.reserve(items->size());
    // Each item is parsed by itself, so one bad event costs that event and not its neighbours.
    for (const auto item : *items) {
        if (auto event = MatrixEvent::fromJsonText(item.toByteArray(), roomId))
            out.append(std::move(*event));
        else if (skipped)
            ++*skipped;
    }
    return out;
}

// The main file, its write-ahead log and its shared-memory index. SQLite
// gives the companions the mode of the main file, so a private main file
// keeps them private too; those left by an older build are tightened here.
void keepPrivate(const QString &path)
{
    // The main file comes first, since the companions SQLite creates later take their mode from
    // it.
    PrivateFiles::ensureFile(path);
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            PrivateFiles::restrictFile(path + QLatin1String(suffix));
}

sqlite3 *openKeyed(const QString &path, const QString &passphrase, int flags)
{
    try {
        return sqlcipher::openKeyed(path, sqlcipher::passphraseKey(passphrase), flags);
    } catch (const sqlcipher::OpenError &error) {
        // Carries the kind over, because callers act differently on a wrong key and on a damaged
        // file. What leaves the switch is reported as a plain open failure.
        switch (error.kind()) {
        case sqlcipher::OpenError::Kind::WrongKey:
            throw StoreException(StoreException::Kind::WrongKey, QString::fromStdString(error.what()));
        case sqlcipher::OpenError::Kind::Damaged:
            throw StoreException(StoreException::Kind::Damaged, QString::fromStdString(error.what()));
        case sqlcipher::OpenError::Kind::Open:
            break;
        }
        throw StoreException(StoreException::Kind::Open, QString::fromStdString(error.what()));
    }
}

// The outbox's reserve: a few messages' worth of room, and the log pages
// their writes take, many times over.
constexpr qint64 kOutboxReserveBytes = 2 * 1024 * 1024;

// Makes the reserve when it is missing and the disk has room for it. Its
// blocks are taken, not only promised, so the room is there to be given back.
void keepOutboxReserve(const QString &path)
{
    const QString reserve = MatrixStore::outboxReserveFile(path);
    // A file of full size is kept as it is. A shorter one, left by an interrupted attempt, is
    // truncated and made again.
    if (QFileInfo(reserve).size() >= kOutboxReserveBytes)
        return;
    QFile file(reserve);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcMatrixStore) << "the outbox's reserve cannot be made:" << file.errorString();
        return;
    }
    PrivateFiles::restrictFile(reserve);
#ifdef Q_OS_UNIX
    // This call returns the error number itself and does not set errno, so zero is the sole
    // success.
    bool made = ::posix_fallocate(file.handle(), 0, kOutboxReserveBytes) == 0;
#else
    bool made = false;
#endif
    if (!made) {
        // File systems that cannot allocate ahead take the bytes themselves.
        const QByteArray zeros(64 * 1024, '\0');
        made = true;
        // Writes 64 KiB at a time, 32 pieces for the 2 MiB, and stops at the first that fails. The
        // flush after it pushes out QFile's buffer, so that a full disk shows here and not
        // unnoticed at close.
        for (qint64 written = 0; made && written < kOutboxReserveBytes; written += zeros.size())
            made = file.write(zeros) == zeros.size();
        made = made && file.flush();
    }
    file.close();
    if (!made) {
        // A partial file would take up scarce room without being a full reserve. The store works
        // without one; it then has nothing to give back when the disk fills up.
        QFile::remove(reserve);
        qCInfo(lcMatrixStore) << "no room on the disk for the outbox's reserve";
    }
}

} // namespace

int MatrixStore::latestSchemaVersion() { return static_cast<int>(migrations().size()); }

std::unique_ptr<MatrixStore> MatrixStore::open(const QString &path, const QString &passphrase)
{
    return open(path, passphrase, OpenOptions{});
}

// Creates the file when there is none. The order matters: the old file is judged before anything
// touches it, the key is proven by opening, and the schema is brought up to date before the store
// is handed out.
std::unique_ptr<MatrixStore> MatrixStore::open(const QString &path, const QString &passphrase, OpenOptions options)
{
    if (passphrase.isEmpty())
        throw StoreException(StoreException::Kind::Open, QStringLiteral("a database key is required"));
    // Looked at before keepPrivate, which may bring the file into being. An empty file counts as
    // new, so it gets a schema instead of being reported as damaged.
    const QFileInfo before(path);
    const bool existed = before.exists() && before.size() > 0;
    keepPrivate(path);
    // FULLMUTEX makes SQLite serialize calls on this connection, so threads may share it. It does
    // not group calls: statements of two threads can still fall into one transaction.
    sqlite3 *db = openKeyed(path, passphrase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    // From here the store owns the connection, and an exception in any step below closes it.
    std::unique_ptr<MatrixStore> store(new MatrixStore(db, path, options.checkpointInterval));
    // A new database gets its schema at once, so an existing file without
    // one lost what it held: nothing is written into it.
    if (existed && options.expectSchema && store->schemaVersion() == 0)
        throw StoreException(StoreException::Kind::Damaged,
                             QStringLiteral("the database file is damaged: it holds no data although the account "
                                            "stored some (its write-ahead log may be missing)"),
                             true);
    // Commits are appended to a log beside the main file. The mode cannot be changed inside a
    // transaction, so it is set before the migrations open theirs.
    store->exec("PRAGMA journal_mode=WAL;");
    // In WAL mode this syncs at checkpoints and not at each commit: a power cut can take back the
    // latest commits but does not corrupt the file. Hence the forced checkpoint after a sign-in.
    store->exec("PRAGMA synchronous=NORMAL;");
    // A first sync is one large transaction; keep it in memory until commit.
    store->exec("PRAGMA cache_size=-65536;");
    store->exec("PRAGMA foreign_keys=ON;");
    // Must come before any other use, since the statements below name tables and columns of the
    // newest schema.
    store->migrate();
    keepOutboxReserve(path);
    return store;
}

bool MatrixStore::isPlainDatabase(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An unencrypted database begins with this text, and its closing zero byte is the sixteenth.
    // In an encrypted file these places hold random-looking bytes. A file that is absent or
    // shorter gives false.
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Builds an encrypted copy beside the original, then puts it in the original's place; until that
// swap a failure leaves the plain file as it was. No other connection may have the database open,
// as it would go on writing to the replaced file.
void MatrixStore::encryptPlainDatabase(const QString &path, const QString &passphrase)
{
    if (!isPlainDatabase(path))
        throw StoreException(StoreException::Kind::Open, QStringLiteral("not an unencrypted database"));
    const QString encryptedPath = path + QStringLiteral(".encrypted");
    // A copy left by an interrupted conversion would make the export run into tables that exist
    // already.
    QFile::remove(encryptedPath);
    PrivateFiles::ensureFile(encryptedPath);
    sqlite3 *db = nullptr;
    // CREATE is inherited by the attached copy, which does not exist yet.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed all
        // the same.
        sqlite3_close(db);
        throw StoreException(StoreException::Kind::Open, QStringLiteral("cannot open the unencrypted database"));
    }
    // Takes the message before closing, since the text belongs to the connection, then removes the
    // unfinished copy. It always throws, so the code after a call to it runs on success alone.
    auto fail = [&](const QString &what) {
        const QString message = what + QStringLiteral(": ") + sqlError(db);
        sqlite3_close(db);
        QFile::remove(encryptedPath);
        throw StoreException(StoreException::Kind::Open, message);
    };
    {
        sqlite3_stmt *attach = nullptr;
        if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS encrypted KEY ?2;", -1, &attach, nullptr) != SQLITE_OK)
            fail(QStringLiteral("cannot prepare the conversion"));
        // Path and key are bound as parameters, so quotes in either need no escaping.
        const QByteArray target = QFile::encodeName(encryptedPath);
        const QByteArray key = passphrase.toUtf8();
        sqlite3_bind_text(attach, 1, target.constData(), target.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(attach, 2, key.constData(), key.size(), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(attach);
        // Finalized before the result is judged, because sqlite3_close refuses a connection that
        // still has a statement.
        sqlite3_finalize(attach);
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("cannot create the encrypted copy"));
    }
    // Has to precede the export: the page size is fixed once the first page of the copy is
    // written.
    if (sqlite3_exec(db, "PRAGMA encrypted.cipher_page_size = 4096;", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot set the page size of the encrypted copy"));
    if (sqlite3_exec(db, "SELECT sqlcipher_export('encrypted');", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot export into the encrypted copy"));
    // Carry the schema version over, so migrations do not run twice.
    int version = 0;
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA main.user_version;", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    const QByteArray setVersion = "PRAGMA encrypted.user_version = " + QByteArray::number(version) + ";";
    if (sqlite3_exec(db, setVersion.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot set the schema version"));
    // Closes the copy completely, so that no part of it is still held by this connection when the
    // file is renamed.
    if (sqlite3_exec(db, "DETACH DATABASE encrypted;", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot close the encrypted copy"));
    sqlite3_close(db);
    // A log of the old file left under the same name would be taken for that of the encrypted
    // database. Closing the connection has already merged what it held.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    // The original is removed first because QFile::rename does not overwrite an existing file.
    if (!QFile::remove(path) || !QFile::rename(encryptedPath, path))
        throw StoreException(StoreException::Kind::Open, QStringLiteral("cannot replace the unencrypted database"));
}

// Takes over the connection; the destructor closes it.
MatrixStore::MatrixStore(sqlite3 *db, QString path, std::chrono::milliseconds checkpointInterval)
    : m_db(db), m_path(std::move(path)), m_checkpointInterval(checkpointInterval)
{
}

// Closing the last connection also checkpoints and removes the log.
MatrixStore::~MatrixStore() { sqlite3_close(m_db); }

bool MatrixStore::checkpoint(bool emptyLog)
{
    int logFrames = 0;
    int copiedFrames = 0;
    // The passive form copies what it can without waiting for readers or writers and leaves the
    // log's length alone. The truncating form waits for them and then cuts the log to zero bytes.
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, emptyLog ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
                                             &logFrames, &copiedFrames);
    // Noted on failure as well, so a checkpoint that keeps failing is tried once per interval and
    // not after each write.
    m_lastCheckpoint = std::chrono::steady_clock::now().time_since_epoch().count();
    // A warning is enough: the data is committed and stays readable from the log, and a later
    // checkpoint can still move it.
    if (rc != SQLITE_OK) {
        qCWarning(lcMatrixStore) << "checkpoint of the database log failed:" << sqlError(m_db);
        return false;
    }
    return true;
}

void MatrixStore::checkpointWhenDue()
{
    // The moment is kept as a bare tick count in an atomic, because a time_point is awkward to
    // share between threads; it is rebuilt here on the steady clock, which does not jump when the
    // system time is set.
    const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastCheckpoint.load()));
    if (std::chrono::steady_clock::now() - last >= m_checkpointInterval)
        checkpoint();
}

void MatrixStore::setMaxPageCount(qint64 pages)
{
    // Held to at least 1, since SQLite takes zero as a question and leaves the limit unchanged. It
    // also does not go below the present size. Writes beyond the limit fail as
    // StoreException::Kind::Full.
    exec(QByteArray("PRAGMA max_page_count = " + QByteArray::number(std::max<qint64>(pages, 1)) + ";").constData());
}

// Runs every statement of the text in turn and stops at the first that fails; statements before it
// stay done unless a surrounding transaction is rolled back.
void MatrixStore::exec(const char *sql) const
{
    char *message = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
        // Copied before the free below, as the message is SQLite's own allocation. It may be null,
        // for instance when memory ran out.
        const QString text = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        throw StoreException(queryFailure(rc), text);
    }
}

int MatrixStore::schemaVersion() const
{
    Statement stmt(m_db, "PRAGMA user_version;");
    // A database without a schema reads 0, which open uses to tell a file that lost its contents.
    return stmt.step() ? static_cast<int>(stmt.integer(0)) : 0;
}

void MatrixStore::migrate()
{
    const int current = schemaVersion();
    const int latest = latestSchemaVersion();
    // Refused and not opened as it is: this code does not know what later steps did to the tables.
    if (current > latest)
        throw StoreException(StoreException::Kind::Schema,
                             QStringLiteral("the database was written by a newer version (schema %1)").arg(current));
    // At version 3 of 6 this runs the entries at 3, 4 and 5 and records 4, 5 and 6. Each step has
    // a transaction of its own, so a failure leaves the database at the last complete step and the
    // next opening goes on from there.
    for (int step = current; step < latest; ++step) {
        exec("BEGIN IMMEDIATE;");
        try {
            exec(migrations()[step]);
            // The version is part of the database header and so commits or rolls back with the
            // step it belongs to.
            const QByteArray version = "PRAGMA user_version = " + QByteArray::number(step + 1) + ";";
            exec(version.constData());
            exec("COMMIT;");
        } catch (const StoreException &e) {
            exec("ROLLBACK;");
            throw StoreException(StoreException::Kind::Schema,
                                 QStringLiteral("migration %1 failed: %2").arg(step + 1).arg(QString::fromUtf8(e.what())));
        }
    }
}

// Opens no transaction, so that saveSession and saveSync can call it inside theirs.
void MatrixStore::setMeta(const QString &key, const QString &value)
{
    Statement stmt(m_db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2);");
    stmt.bind(1, key).bind(2, value).run();
}

QString MatrixStore::meta(const QString &key) const
{
    Statement stmt(m_db, "SELECT value FROM meta WHERE key = ?1;");
    stmt.bind(1, key);
    // An absent key and an empty value look the same to the caller, which loadSession and the
    // first-sync test in saveSync count on.
    return stmt.step() ? stmt.text(0) : QString();
}

void MatrixStore::saveSecret(const QString &name, const QString &value)
{
    Statement stmt(m_db, "INSERT OR REPLACE INTO secrets (name, value) VALUES (?1, ?2);");
    stmt.bind(1, name).bind(2, value).run();
}

std::optional<QString> MatrixStore::secret(const QString &name) const
{
    Statement stmt(m_db, "SELECT value FROM secrets WHERE name = ?1;");
    stmt.bind(1, name);
    // Unlike meta, this tells a secret that is not there from one stored empty.
    if (!stmt.step())
        return std::nullopt;
    return stmt.text(0);
}

void MatrixStore::removeSecret(const QString &name)
{
    Statement stmt(m_db, "DELETE FROM secrets WHERE name = ?1;");
    stmt.bind(1, name).run();
}

void MatrixStore::saveSession(const StoredSession &session)
{
    // The four values belong together: a new token beside the old device id would describe a
    // session that does not exist.
    exec("BEGIN IMMEDIATE;");
    try {
        setMeta(QStringLiteral("homeserver"), session.homeserver);
        setMeta(QStringLiteral("user_id"), session.userId);
        setMeta(QStringLiteral("access_token"), session.accessToken);
        setMeta(QStringLiteral("device_id"), session.deviceId);
        exec("COMMIT;");
    } catch (...) {
        exec("ROLLBACK;");
        throw;
    }
    // A sign-in is rare and what everything else hangs on.
    checkpoint(true);
}

std::optional<StoredSession> MatrixStore::loadSession() const
{
    StoredSession session{meta(QStringLiteral("homeserver")), meta(QStringLiteral("user_id")),
                          meta(QStringLiteral("access_token")), meta(QStringLiteral("device_id"))};
    // A session needs at least a token and a user. The homeserver and the device id may come back
    // empty.
    if (session.accessToken.isEmpty() || session.userId.isEmpty())
        return std::nullopt;
    return session;
}

QString MatrixStore::syncToken() const { return meta(QStringLiteral("sync_token")); }

// Works inside the caller's transaction, either that of saveCryptoRecords or that of saveSync. A
// record without a value deletes its row, and records are applied in order, so the last one for a
// key decides.
void MatrixStore::writeCryptoRecords(const QList<CryptoRecord> &records)
{
    if (records.isEmpty())
        return;
    Statement put(m_db, "INSERT OR REPLACE INTO crypto (kind, key, value) VALUES (?1, ?2, ?3);");
    Statement remove(m_db, "DELETE FROM crypto WHERE kind = ?1 AND key = ?2;");
    for (const auto &record : records) {
        if (record.value)
            put.bind(1, record.kind).bind(2, record.key).bind(3, *record.value).run();
        else
            remove.bind(1, record.kind).bind(2, record.key).run();
    }
}

void MatrixStore::saveCryptoRecords(const QList<CryptoRecord> &records)
{
    if (records.isEmpty())
        return;
    exec("BEGIN IMMEDIATE;");
    try {
        writeCryptoRecords(records);
        exec("COMMIT;");
    } catch (...) {
        // Goes to SQLite directly and ignores the result: after some errors, a full disk among
        // them, SQLite has already rolled back, and an exception from this call would hide the one
        // being passed on.
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
    checkpointWhenDue();
}

QList<CryptoRecord> MatrixStore::cryptoRecords(const QString &kind) const
{
    Statement stmt(m_db, "SELECT key, value FROM crypto WHERE kind = ?1;");
    stmt.bind(1, kind);
    QList<CryptoRecord> out;
    // The rows come in no promised order, since the query asks for none.
    while (stmt.step())
        out.append(CryptoRecord{kind, stmt.text(0), stmt.text(1).toUtf8()});
    return out;
}

// Swaps stored events for newer forms with the same event id, keeping their places, and returns
// how many entries were changed. Ids that are not stored are ignored.
int MatrixStore::replaceTimelineEvents(const QString &roomId, const QList<MatrixEvent> &events)
{
    // When two given events share an id the later one wins. Events without an id cannot be matched
    // and are left out; if none remains, no transaction is started.
    QHash<QString, QJsonObject> byId;
    for (const auto &event : events)
        if (!event.eventId.isEmpty())
            byId.insert(event.eventId, event.json);
    if (byId.isEmpty())
        return 0;
    int replaced = 0;
    exec("BEGIN IMMEDIATE;");
    try {
        // Changed chunks are gathered first and written after the reading statement is finished,
        // so the table is not altered under a running query.
        QList<QPair<qint64, QByteArray>> changed;
        {
            Statement chunks(m_db, "SELECT chunk, events FROM timeline WHERE room_id = ?1;");
            chunks.bind(1, roomId);
            while (chunks.step()) {
                // Unreadable text gives an empty array here, so such a chunk is not touched and
                // keeps its stored bytes.
                QJsonArray array = QJsonDocument::fromJson(chunks.bytes(1)).array();
                bool touched = false;
                for (qsizetype i = 0; i < array.size(); ++i) {
                    const QString id = array.at(i).toObject().value(QLatin1String("event_id")).toString();
                    if (const auto it = byId.constFind(id); it != byId.cend()) {
                        array.replace(i, *it);
                        touched = true;
                        ++replaced;
                    }
                }
                // Entries are replaced one for one, so the chunk's number and its `count` column
                // stay true and need no update.
                if (touched)
                    changed.append({chunks.integer(0), QJsonDocument(array).toJson(QJsonDocument::Compact)});
            }
        }
        Statement put(m_db, "UPDATE timeline SET events = ?3 WHERE room_id = ?1 AND chunk = ?2;");
        for (const auto &[chunk, text] : std::as_const(changed))
            put.bind(1, roomId).bind(2, chunk).bind(3, text).run();
        exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
    return replaced;
}

// Merges a fetched member list into the stored state without undoing newer changes. `replacing`
// holds, by user, the member event id known when the list was asked for; a stored id that differs
// means something newer arrived in between.
void MatrixStore::saveMembers(const QString &roomId, const QList<MatrixEvent> &members,
                              const QHash<QString, QString> &replacing, const QString &completeFor)
{
    static const QString kMember = QStringLiteral("m.room.member");
    exec("BEGIN IMMEDIATE;");
    try {
        if (!members.isEmpty()) {
            QList<QByteArray> items;
            QHash<QString, qsizetype> memberAt; // user -> place in items
            QHash<QString, QString> storedId;   // user -> stored member event id
            {
                Statement get(m_db, "SELECT events FROM room_state WHERE room_id = ?1;");
                get.bind(1, roomId);
                if (get.step()) {
                    // The whole state array is rebuilt, other event types included, because it is
                    // stored as one value and written back as one.
                    for (const auto &value : QJsonDocument::fromJson(get.bytes(0)).array()) {
                        const QJsonObject object = value.toObject();
                        if (object.value(QLatin1String("type")).toString() == kMember) {
                            const QString user = object.value(QLatin1String("state_key")).toString();
                            memberAt.insert(user, items.size());
                            storedId.insert(user, object.value(QLatin1String("event_id")).toString());
                        }
                        items.append(toJson(object));
                    }
                }
            }
            for (const auto &event : members) {
                if (!event.stateKey || event.type != kMember)
                    continue;
                const QString &user = *event.stateKey;
                // With "$a" expected and "$b" stored the fetched event is dropped. When neither
                // side knows the user both ids are empty and equal, so a new member passes.
                if (storedId.value(user) != replacing.value(user))
                    continue;
                // A known member keeps its place in the array and a new one goes to the end, noted
                // so that a second event for the same user replaces it and adds no duplicate.
                if (const auto at = memberAt.constFind(user); at != memberAt.cend()) {
                    items[*at] = event.json.text();
                } else {
                    memberAt.insert(user, items.size());
                    items.append(event.json.text());
                }
            }
            Statement put(m_db, "INSERT OR REPLACE INTO room_state (room_id, events) VALUES (?1, ?2);");
            put.bind(1, roomId).bind(2, jsonArray(items)).run();
        }
        // Marked in the same transaction as the members, so the mark cannot stand for a list that
        // was not written. A room not in the table is left unmarked, as the update finds no row.
        if (!completeFor.isEmpty()) {
            Statement mark(m_db, "UPDATE rooms SET members_for = ?2 WHERE room_id = ?1;");
            mark.bind(1, roomId).bind(2, completeFor).run();
        }
        exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

// Everything a sync brought is committed with its token or not at all. After a failure the old
// token remains, so the same changes can be asked for again. Order inside a room matters too:
// state first, then the state events of its timeline, which are newer.
void MatrixStore::saveSync(const SyncResponse &sync, const QList<CryptoRecord> &crypto, bool settleFirstLater)
{
    // The first sync brings most of what an account holds: it goes into the
    // main file at once rather than waiting in the log.
    const bool first = meta(QStringLiteral("sync_token")).isEmpty();
    // Inside this transaction a statement that may change several rows, or
    // replace one, first copies (and encrypts) every page it touches into a
    // statement journal; a first sync of many rooms spent about a third of
    // its writing there. Where the row is known to be new, a plain insert of
    // one row is used instead, which needs no such copy.
    exec("BEGIN IMMEDIATE;");
    try {
        Statement insertRoom(m_db, "INSERT OR IGNORE INTO rooms (room_id, membership) VALUES (?1, ?2);");
        Statement newJoinedRoom(m_db,
                                "INSERT OR IGNORE INTO rooms (room_id, membership, prev_batch, heroes, joined_count,"
                                " invited_count, notification_count, highlight_count)"
                                " VALUES (?1, 'join', ?2, ?3, ?4, ?5, COALESCE(?6, 0), COALESCE(?7, 0));");
        // A value the sync did not send arrives as NULL and leaves the column alone. The token in
        // ?2 fills an empty prev_batch, but replaces a stored one only when ?8 says there was a
        // gap.
        Statement joinedRoom(m_db,
                             "UPDATE rooms SET membership = 'join',"
                             " prev_batch = CASE WHEN ?8 THEN ?2 ELSE COALESCE(prev_batch, ?2) END,"
                             " heroes = COALESCE(?3, heroes), joined_count = COALESCE(?4, joined_count),"
                             " invited_count = COALESCE(?5, invited_count),"
                             " notification_count = COALESCE(?6, notification_count),"
                             " highlight_count = COALESCE(?7, highlight_count) WHERE room_id = ?1;");
        Statement setMembership(m_db, "UPDATE rooms SET membership = ?2 WHERE room_id = ?1;");
        Statement clearCounts(m_db, "UPDATE rooms SET notification_count = 0, highlight_count = 0 WHERE room_id = ?1;");
        Statement getState(m_db, "SELECT events FROM room_state WHERE room_id = ?1;");
        Statement putState(m_db, "INSERT OR REPLACE INTO room_state (room_id, events) VALUES (?1, ?2);");
        Statement newState(m_db, "INSERT INTO room_state (room_id, events) VALUES (?1, ?2);");
        Statement clearTimeline(m_db, "DELETE FROM timeline WHERE room_id = ?1;");
        Statement chunks(m_db, "SELECT chunk, count FROM timeline WHERE room_id = ?1 ORDER BY chunk DESC;");
        Statement putChunk(m_db, "INSERT INTO timeline (room_id, chunk, count, events) VALUES (?1, ?2, ?3, ?4);");
        Statement trim(m_db, "DELETE FROM timeline WHERE room_id = ?1 AND chunk <= ?2;");
        Statement putAccountData(m_db, "INSERT OR REPLACE INTO account_data (room_id, type, content) VALUES (?1, ?2, ?3);");
        Statement putReceipt(m_db, "INSERT OR REPLACE INTO receipts (room_id, thread, user_id, event_id, ts)"
                                   " VALUES (?1, ?2, ?3, ?4, ?5);");
        Statement newReceipt(m_db, "INSERT INTO receipts (room_id, thread, user_id, event_id, ts)"
                                   " VALUES (?1, ?2, ?3, ?4, ?5);");

        // State events of one room in this sync, in order, with their bytes.
        struct StateChange {
            // Points into the SyncResponse, which outlives this call; the lists it comes from must
            // not be changed meanwhile.
            const MatrixEvent *event;
            QByteArray json;
        };
        // Reads the room's state array, lays the changes over it and writes it back whole. With
        // name "A" and a topic stored, a new name "B" gives name "B" and the same topic, each in
        // its old place.
        auto storeState = [&](const QString &roomId, const QList<StateChange> &changes) {
            if (changes.isEmpty())
                return;
            // Current state keyed by (type, state key); later events win.
            QList<QPair<QPair<QString, QString>, QByteArray>> merged;
            QHash<QPair<QString, QString>, qsizetype> at;
            auto put = [&](const QString &type, const QString &key, const QByteArray &json) {
                const auto id = qMakePair(type, key);
                if (const auto found = at.constFind(id); found != at.cend()) {
                    merged[*found].second = json;
                } else {
                    at.insert(id, merged.size());
                    merged.append({id, json});
                }
            };
            getState.bind(1, roomId);
            // Decides the write below: a room with a row has it replaced, a room without one takes
            // the plain insert that needs no statement journal.
            const bool stored = getState.step();
            if (stored) {
                const auto stored = QJsonDocument::fromJson(getState.bytes(0)).array();
                for (const auto &value : stored) {
                    const auto object = value.toObject();
                    put(object.value(QLatin1String("type")).toString(), object.value(QLatin1String("state_key")).toString(),
                        toJson(object));
                }
            }
            // Ends the read before the same table is written, and makes the statement ready for
            // the next room.
            getState.reset();
            // Events without a state key are not state and are passed over. An empty state key is
            // a valid one and is kept.
            for (const auto &change : changes) {
                if (change.event->stateKey)
                    put(change.event->type, *change.event->stateKey, change.json);
            }
            QList<QByteArray> items;
            items.reserve(merged.size());
            for (const auto &entry : merged)
                items.append(entry.second);
            (stored ? putState : newState).bind(1, roomId).bind(2, jsonArray(items)).run();
        };
        // Stores the events as a new chunk and adds the state events among them to `stateChanges`.
        // A limited timeline has a gap before it, so the older chunks no longer join on and are
        // cleared first.
        auto storeTimeline = [&](const QString &roomId, const QList<MatrixEvent> &events, bool limited,
                                 QList<StateChange> &stateChanges) {
            if (limited)
                clearTimeline.bind(1, roomId).run();
            QList<QByteArray> items;
            items.reserve(events.size());
            for (const auto &event : events) {
                const QByteArray json = event.json.text();
                items.append(json);
                // Collected before the events are cut to the window, so a state change takes
                // effect even if its event is too old to be stored.
                if (event.stateKey)
                    stateChanges.append({&event, json});
            }
            // After a gap with no new events the room is left with no stored timeline at all.
            if (items.isEmpty())
                return;
            // A chunk longer than the stored window keeps only its newest part.
            if (items.size() > kStoredTimeline)
                items = items.mid(items.size() - kStoredTimeline);
            QList<QPair<qint64, qint64>> existing; // newest first: (chunk, count)
            chunks.bind(1, roomId);
            while (chunks.step())
                existing.append({chunks.integer(0), chunks.integer(1)});
            chunks.reset();
            // Numbers grow with time, so ordering by chunk is ordering by age. Trimming takes the
            // oldest alone and leaves the highest number in place; a cleared room starts again at
            // 1.
            const qint64 chunk = existing.isEmpty() ? 1 : existing.first().first + 1;
            putChunk.bind(1, roomId).bind(2, chunk).bind(3, static_cast<qint64>(items.size())).bind(4, jsonArray(items)).run();
            // Drop the oldest chunks that are not needed to keep the window full.
            qint64 kept = items.size();
            // Goes from newer to older, counting whole chunks. For a window of 100, a new chunk of
            // 30 and older ones of 50, 40 and 20: the count reaches 80, then 120, so the chunk of
            // 20 and everything before it are deleted. The stored total may exceed the window by
            // part of a chunk.
            for (const auto &[older, count] : existing) {
                if (kept >= kStoredTimeline) {
                    trim.bind(1, roomId).bind(2, older).run();
                    break;
                }
                kept += count;
            }
        };
        // Each type has one row in a room, so newer content replaces the older as a whole.
        auto storeRoomAccountData = [&](const QString &roomId, const QList<AccountDataEvent> &data) {
            for (const auto &item : data)
                putAccountData.bind(1, roomId).bind(2, item.type).bind(3, toJson(item.content)).run();
        };

        for (const auto &room : sync.joined) {
            // A room new to the store is written whole; a known one updated.
            // Both give the same row.
            auto bindJoined = [&](Statement &statement) -> Statement & {
                // Both statements share the meaning of parameters 1 to 7; the update takes an
                // eighth, which the caller binds.
                statement.bind(1, room.roomId);
                // The token before the oldest event held: replaced only after a gap.
                if (!room.prevBatch.isEmpty())
                    statement.bind(2, room.prevBatch);
                else
                    statement.bindNull(2);
                if (room.summary.heroes)
                    statement.bind(3, toJson(QJsonObject{{QStringLiteral("heroes"), QJsonArray::fromStringList(*room.summary.heroes)}}));
                else
                    statement.bindNull(3);
                return statement.bindOptional(4, room.summary.joinedMemberCount)
                    .bindOptional(5, room.summary.invitedMemberCount)
                    .bindOptional(6, room.notificationCount)
                    .bindOptional(7, room.highlightCount);
            };
            bindJoined(newJoinedRoom).run();
            // No changed row means the insert was ignored because the room is known, perhaps from
            // an invitation. The count is that of the latest write, so nothing may run in between.
            if (sqlite3_changes(m_db) == 0)
                bindJoined(joinedRoom).bind(8, qint64(room.limited ? 1 : 0)).run();
            QList<StateChange> stateChanges;
            for (const auto &event : room.state)
                stateChanges.append({&event, event.json.text()});
            // Must come before storeState, which needs the state events that it appends.
            storeTimeline(room.roomId, room.timeline, room.limited, stateChanges);
            storeState(room.roomId, stateChanges);
            storeRoomAccountData(room.roomId, room.accountData);
            for (const auto &receipt : room.receipts) {
                // Receipts of other types, private ones among them, are not stored.
                if (receipt.receiptType != QLatin1String("m.read"))
                    continue;
                auto bindReceipt = [&](Statement &statement) -> Statement & {
                    return statement.bind(1, room.roomId).bind(2, receipt.threadId).bind(3, receipt.userId)
                        .bind(4, receipt.eventId).bind(5, receipt.ts);
                };
                // The key is room, thread and user, so each user has one receipt in a thread. The
                // plain insert is tried first as the cheaper one; a refused row is then replaced.
                if (!bindReceipt(newReceipt).runUnlessTaken())
                    bindReceipt(putReceipt).run();
            }
        }
        for (const auto &room : sync.invited) {
            // The insert does nothing for a known room, so the update after it sets the membership
            // in both cases and leaves the other columns as they were.
            insertRoom.bind(1, room.roomId).bind(2, QStringLiteral("invite")).run();
            setMembership.bind(1, room.roomId).bind(2, QStringLiteral("invite")).run();
            QList<StateChange> stateChanges;
            for (const auto &event : room.inviteState)
                stateChanges.append({&event, event.json.text()});
            storeState(room.roomId, stateChanges);
        }
        for (const auto &room : sync.left) {
            insertRoom.bind(1, room.roomId).bind(2, QStringLiteral("leave")).run();
            setMembership.bind(1, room.roomId).bind(2, QStringLiteral("leave")).run();
            // A room that was left has nothing more to notify about, so old counts must not linger
            // in it.
            clearCounts.bind(1, room.roomId).run();
            QList<StateChange> stateChanges;
            for (const auto &event : room.state)
                stateChanges.append({&event, event.json.text()});
            // Passed as not limited, so the events already held stay and the last ones are added
            // to them.
            storeTimeline(room.roomId, room.timeline, false, stateChanges);
            storeState(room.roomId, stateChanges);
            storeRoomAccountData(room.roomId, room.accountData);
        }
        // The empty room id marks data of the whole account, and load sorts it out by that.
        storeRoomAccountData(QString(), sync.accountData);
        // Committed with the token: once the token has moved on, the server does not send the same
        // key messages again, so records lost here could not be fetched anew.
        writeCryptoRecords(crypto);
        setMeta(QStringLiteral("sync_token"), sync.nextBatch);
        exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
    // Later syncs move the log by time. The first is settled at once, unless the caller asked to
    // do so itself through settleFirstSync when that suits it better.
    if (!first)
        checkpointWhenDue();
    else if (!settleFirstLater)
        settleFirstSync();
}

// The truncating checkpoint may wait for other users of the database and moves a lot of data,
// which is why saveSync lets a caller put it off.
void MatrixStore::settleFirstSync()
{
    checkpoint(true);
    // The first sync's pages filled the page cache and are rarely read
    // again: hand that memory back, as after loading.
    sqlite3_db_release_memory(m_db);
}

// An empty room id means data of the account itself, as in saveSync.
void MatrixStore::saveAccountData(const QString &roomId, const QString &type, const QJsonObject &content)
{
    Statement stmt(m_db, "INSERT OR REPLACE INTO account_data (room_id, type, content) VALUES (?1, ?2, ?3);");
    stmt.bind(1, roomId).bind(2, type).bind(3, toJson(content)).run();
}

// Reads in stages: the rooms, then their state and newest events, then receipts and account data,
// which need the rooms to attach to. Unreadable events are left out and counted in one warning, so
// a damaged entry does not keep the account from opening.
StoredAccount MatrixStore::load() const
{
    StoredAccount account;
    account.session = loadSession();
    account.syncToken = syncToken();

    // Room id to place in account.rooms. The list is not reordered afterwards, so the places stay
    // true for the later stages.
    QHash<QString, qsizetype> index;
    {
        Statement rooms(m_db,
                        "SELECT room_id, membership, prev_batch, heroes, joined_count, invited_count,"
                        " notification_count, highlight_count, members_for FROM rooms ORDER BY rowid;");
        while (rooms.step()) {
            Room room(rooms.text(0));
            room.setMembership(rooms.text(1));
            RoomSummary summary;
            // NULL means the server never sent heroes, which is kept apart from a list it sent
            // empty.
            if (!rooms.isNull(3)) {
                const auto heroes = QJsonDocument::fromJson(rooms.bytes(3)).object().value(QLatin1String("heroes")).toArray();
                QStringList ids;
                for (const auto &hero : heroes)
                    ids << hero.toString();
                summary.heroes = ids;
            }
            if (!rooms.isNull(4))
                summary.joinedMemberCount = rooms.integer(4);
            if (!rooms.isNull(5))
                summary.invitedMemberCount = rooms.integer(5);
            room.setSummary(summary);
            room.setCounts(rooms.integer(6), rooms.integer(7));
            if (!rooms.isNull(8))
                room.setMembersCompleteFor(rooms.text(8));
            // Taken before the append, when the size is the place the room is about to get.
            index.insert(room.id(), account.rooms.size());
            account.rooms.append(std::move(room));
            // Puts the stored token into the room now; the decoding stage reads it back through
            // prevBatch when it sets the events.
            account.rooms.last().setTimeline({}, rooms.text(2));
        }
    }
    int skipped = 0;
    {
        // Read everything first, then decode on all cores.
        struct Raw {
            qsizetype room;
            QByteArray state;
            QList<QByteArray> chunks; // newest first
        };
        // One entry for each room, also for those without state or events, so that every room gets
        // through the decoding stage.
        std::vector<Raw> raw(account.rooms.size());
        for (qsizetype i = 0; i < account.rooms.size(); ++i)
            raw[i].room = i;
        Statement state(m_db, "SELECT room_id, events FROM room_state;");
        while (state.step()) {
            // Rows of rooms that are not in the rooms table are skipped, here and in the stages
            // below.
            if (const auto at = index.constFind(state.text(0)); at != index.cend())
                raw[*at].state = state.bytes(1);
        }
        // Only the newest events come into memory; older ones are paged in.
        Statement timeline(m_db, "SELECT count, events FROM timeline WHERE room_id = ?1 ORDER BY chunk DESC;");
        for (auto &entry : raw) {
            timeline.bind(1, account.rooms[entry.room].id());
            qint64 held = 0;
            // Stops reading once the chunks hold enough events, going by the stored count, so
            // older chunks are not even fetched from the file.
            while (held < kLoadedTimeline && timeline.step()) {
                held += timeline.integer(0);
                entry.chunks.append(timeline.bytes(1));
            }
            timeline.reset();
        }
        std::atomic<int> unreadable{0};
        // Each call works on its own entry and its own room, and the list of rooms keeps its size,
        // so no lock is needed. The database is not used in here, and blockingMap returns when all
        // are done, which keeps the captured references valid.
        QtConcurrent::blockingMap(raw, [&](Raw &entry) {
            Room &room = account.rooms[entry.room];
            // Counted locally and added to the shared atomic once per room.
            int bad = 0;
            room.setStates(eventsFromStore(entry.state, room.id(), &bad));
            // The rooms keep these lists as they are made here: an append
            // would leave each with room to grow (up to twice its events).
            QList<MatrixEvent> events;
            if (entry.chunks.size() == 1) {
                events = eventsFromStore(entry.chunks.front(), room.id(), &bad);
            } else {
                QList<QList<MatrixEvent>> chunks;
                qsizetype total = 0;
                // The chunks were read newest first and a timeline runs oldest first, so they are
                // taken from the back.
                for (auto chunk = entry.chunks.crbegin(); chunk != entry.chunks.crend(); ++chunk) {
                    chunks.append(eventsFromStore(*chunk, room.id(), &bad));
                    total += chunks.back().size();
                }
                // Whole chunks can bring more than wanted: with 40 and 30 events and a window of
                // 50, the total is 70 and the oldest 20 are passed over. The reserve after it is
                // exact.
                const qsizetype skip = std::max<qsizetype>(0, total - kLoadedTimeline);
                events.reserve(total - skip);
                qsizetype seen = 0;
                for (auto &chunk : chunks) {
                    for (auto &event : chunk) {
                        if (seen++ >= skip)
                            events.append(std::move(event));
                    }
                }
            }
            // Matters for a single chunk, which is taken over whole above and may be longer than
            // the window.
            if (events.size() > kLoadedTimeline)
                events = events.mid(events.size() - kLoadedTimeline);
            room.setTimeline(std::move(events), room.prevBatch());
            unreadable += bad;
        });
        skipped += unreadable;
    }
    {
        // Oldest first, so each room ends with the same latest receipts it had.
        Statement receipts(m_db, "SELECT room_id, thread, user_id, event_id, ts FROM receipts ORDER BY ts;");
        while (receipts.step()) {
            if (const auto at = index.constFind(receipts.text(0)); at != index.cend())
                account.rooms[*at].addReadReceipt(receipts.text(2), receipts.text(3), receipts.integer(4), receipts.text(1));
        }
    }
    {
        Statement data(m_db, "SELECT room_id, type, content FROM account_data;");
        while (data.step()) {
            const auto roomId = data.text(0);
            const auto content = QJsonDocument::fromJson(data.bytes(2)).object();
            // Stored under the empty id, so it belongs to the account and not to a room.
            if (roomId.isEmpty()) {
                account.accountData.insert(data.text(1), content);
            } else if (const auto at = index.constFind(roomId); at != index.cend()) {
                account.rooms[*at].setAccountData(data.text(1), content);
            }
        }
    }
    if (skipped)
        qCWarning(lcMatrixStore) << "skipped" << skipped << "unreadable stored events";
    // Reading every room filled the page cache with pages that are rarely
    // read again: hand that memory back, so that idle memory does not grow
    // with the store. Pages are read again when needed.
    sqlite3_db_release_memory(m_db);
    return account;
}

// Pages backwards through the stored events: `offset` counts from the newest, and the result runs
// newest first. It may be shorter than `limit`, or empty, when the stored timeline ends.
QList<MatrixEvent> MatrixStore::timelineEvents(const QString &roomId, int offset, int limit) const
{
    QList<MatrixEvent> out; // newest first
    if (limit <= 0 || offset < 0)
        return out;
    Statement stmt(m_db, "SELECT count, events FROM timeline WHERE room_id = ?1 ORDER BY chunk DESC;");
    stmt.bind(1, roomId);
    qint64 seen = 0;
    while (out.size() < limit && stmt.step()) {
        const qint64 count = stmt.integer(0);
        // A chunk that lies wholly before the offset is skipped by its count, without decoding it.
        // With chunks of 30 and 30, offset 35 and limit 10, the first is skipped, 5 events of the
        // second are passed over and the next 10 returned.
        if (seen + count <= offset) {
            seen += count;
            continue;
        }
        const auto events = eventsFromStore(stmt.bytes(1), roomId);
        for (auto it = events.crbegin(); it != events.crend() && out.size() < limit; ++it) {
            // Counts each event walked over, taken or not, and `seen` carries on from the skipped
            // chunks.
            if (seen++ >= offset)
                out.append(*it);
        }
    }
    return out;
}

// One transaction for all tables, so a room is not left half removed. Outbox entries and
// encryption records are not touched.
void MatrixStore::forgetRoom(const QString &roomId)
{
    exec("BEGIN IMMEDIATE;");
    try {
        for (const char *sql : {"DELETE FROM rooms WHERE room_id = ?1;", "DELETE FROM room_state WHERE room_id = ?1;",
                                "DELETE FROM timeline WHERE room_id = ?1;", "DELETE FROM account_data WHERE room_id = ?1;",
                                "DELETE FROM receipts WHERE room_id = ?1;", "DELETE FROM room_notes WHERE room_id = ?1;"}) {
            Statement stmt(m_db, sql);
            stmt.bind(1, roomId).run();
        }
        exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

qint64 MatrixStore::saveOutboxRecord(const OutboxRecord &record)
{
    try {
        // The first attempt rolls itself back when it fails, so it can simply be repeated.
        return writeOutboxRecord(record);
    } catch (const StoreException &error) {
        // Passed on when the failure is not a lack of room, or when there is no reserve to remove,
        // having been spent already. So the write is tried at most twice; a new reserve is made
        // the next time the store is opened.
        if (error.kind() != StoreException::Kind::Full || !QFile::remove(outboxReserveFile(m_path)))
            throw;
    }
    qCWarning(lcMatrixStore) << "the disk is full: the outbox's reserve makes room for what waits to be sent";
    return writeOutboxRecord(record);
}

// Returns the record's place in the sending order. Saving a known transaction id again keeps its
// place, so a message marked as failed does not move behind later ones.
qint64 MatrixStore::writeOutboxRecord(const OutboxRecord &record)
{
    exec("BEGIN IMMEDIATE;");
    try {
        qint64 order = 0;
        {
            Statement existing(m_db, "SELECT seq FROM outbox WHERE txn_id = ?1;");
            existing.bind(1, record.transactionId);
            if (existing.step()) {
                order = existing.integer(0);
            } else {
                // One above the highest in use, and 1 for an empty outbox: with 1, 2 and 3 stored,
                // a new record gets 4. The transaction already holds the write lock, so no other
                // connection can take the same number.
                Statement last(m_db, "SELECT COALESCE(MAX(seq), 0) FROM outbox;");
                last.step();
                order = last.integer(0) + 1;
            }
        }
        // Replaces the whole row, so the failure mark and the reason are also those of this record
        // and not left from before.
        Statement stmt(m_db, "INSERT OR REPLACE INTO outbox (txn_id, seq, room_id, message, file, failed, reason)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7);");
        stmt.bind(1, record.transactionId).bind(2, order).bind(3, record.roomId).bind(4, toJson(record.message));
        // No file is stored as NULL, which reads back as an empty array in outboxRecords.
        if (record.file.isEmpty())
            stmt.bindNull(5);
        else
            stmt.bindBlob(5, record.file);
        stmt.bind(6, qint64(record.failed ? 1 : 0)).bind(7, record.reason).run();
        exec("COMMIT;");
        return order;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

// An id that is not stored is no error; nothing is deleted then.
void MatrixStore::removeOutboxRecord(const QString &transactionId)
{
    Statement stmt(m_db, "DELETE FROM outbox WHERE txn_id = ?1;");
    stmt.bind(1, transactionId).run();
}

QList<OutboxRecord> MatrixStore::outboxRecords() const
{
    QList<OutboxRecord> out;
    // Sorted by `seq`, so the messages come back in the order they were first handed over.
    Statement stmt(m_db, "SELECT txn_id, seq, room_id, message, file, failed, reason FROM outbox ORDER BY seq;");
    while (stmt.step()) {
        OutboxRecord record;
        record.transactionId = stmt.text(0);
        record.order = stmt.integer(1);
        record.roomId = stmt.text(2);
        record.message = QJsonDocument::fromJson(stmt.bytes(3)).object();
        record.file = stmt.blob(4);
        record.failed = stmt.integer(5) != 0;
        record.reason = stmt.text(6);
        out << std::move(record);
    }
    return out;
}

// One note for all rooms at a time: the primary key begins with `key`, so the rows wanted lie next
// to each other. Rooms without the note are absent from the result.
QHash<QString, QString> MatrixStore::roomNotes(const QString &key) const
{
    QHash<QString, QString> out;
    Statement stmt(m_db, "SELECT room_id, value FROM room_notes WHERE key = ?1;");
    stmt.bind(1, key);
    while (stmt.step())
        out.insert(stmt.text(0), stmt.text(1));
    return out;
}

void MatrixStore::saveRoomNotes(const QString &key, const QHash<QString, QString> &values)
{
    exec("BEGIN IMMEDIATE;");
    try {
        Statement put(m_db, "INSERT OR REPLACE INTO room_notes (room_id, key, value) VALUES (?1, ?2, ?3);");
        Statement remove(m_db, "DELETE FROM room_notes WHERE room_id = ?1 AND key = ?2;");
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // An empty value removes the note. Rooms that are not in `values` keep theirs, so a
            // caller may pass changes alone.
            if (it.value().isEmpty())
                remove.bind(1, it.key()).bind(2, key).run();
            else
                put.bind(1, it.key()).bind(2, key).bind(3, it.value()).run();
        }
        exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

void MatrixStore::clear()
{
    // Empties the tables but keeps them and the schema version, so the store stays usable. The
    // sync token goes with the rest, and the next saveSync is treated as a first one.
    exec("BEGIN IMMEDIATE;");
    try {
        exec("DELETE FROM meta; DELETE FROM rooms; DELETE FROM room_state; DELETE FROM timeline;"
             " DELETE FROM account_data; DELETE FROM receipts; DELETE FROM secrets;"
             " DELETE FROM crypto; DELETE FROM outbox; DELETE FROM room_notes;");
        exec("COMMIT;");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace quelt::matrix
