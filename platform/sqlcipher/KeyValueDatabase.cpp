#include "KeyValueDatabase.h"

#include "PrivateFiles.h"
#include "SqlCipherOpen.h"

#include <sqlcipher/sqlite3.h>

#include <QFileInfo>
#include <QStringList>

namespace quelt::sqlcipher {

namespace {

enum Statement { Get, Set, Remove, Domain, ClearDomain, ClearAll };

class Bound {
public:
    explicit Bound(sqlite3_stmt *statement) : m_statement(statement) {}
    ~Bound()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Bound &text(int index, const QString &value)
    {
        m_utf8[index - 1] = value.toUtf8();
        sqlite3_bind_text(m_statement, index, m_utf8[index - 1].constData(), int(m_utf8[index - 1].size()), SQLITE_STATIC);
        return *this;
    }

private:
    sqlite3_stmt *m_statement;
    QByteArray m_utf8[3];
};

QString column(sqlite3_stmt *statement, int index)
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(statement, index)) : QString();
}

} // namespace

QStringList KeyValueDatabase::files(const QString &path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")};
}

std::unique_ptr<KeyValueDatabase> KeyValueDatabase::open(const QString &path, const QByteArray &key32)
{
    if (key32.size() != 32)
        throw OpenError(OpenError::Kind::Open, QStringLiteral("the database key must be 32 bytes"));
    // An owner-only folder; SQLite gives its companion files the mode of the
    // main file.
    PrivateFiles::makeDirectory(QFileInfo(path).absolutePath());
    PrivateFiles::ensureFile(path);
    for (const QString &file : files(path).mid(1))
        if (QFileInfo::exists(file))
            PrivateFiles::restrictFile(file);
    sqlite3 *db = openKeyed(path, rawKey(key32), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    std::unique_ptr<KeyValueDatabase> store(new KeyValueDatabase(db));
    char *error = nullptr;
    const int rc = sqlite3_exec(db,
                                "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                                "CREATE TABLE IF NOT EXISTS entries (domain TEXT NOT NULL, key TEXT NOT NULL,"
                                " value TEXT NOT NULL, PRIMARY KEY (domain, key)) WITHOUT ROWID;",
                                nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        throw OpenError((rc & 0xff) == SQLITE_CORRUPT ? OpenError::Kind::Damaged : OpenError::Kind::Open,
                        QStringLiteral("cannot prepare the database: ") + message);
    }
    return store;
}

KeyValueDatabase::KeyValueDatabase(sqlite3 *db) : m_db(db) {}

KeyValueDatabase::~KeyValueDatabase()
{
    for (sqlite3_stmt *statement : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

sqlite3_stmt *KeyValueDatabase::prepare(int which, const char *sql)
{
    if (!m_statements[which] && sqlite3_prepare_v2(m_db, sql, -1, &m_statements[which], nullptr) != SQLITE_OK)
        throw QueryError(QStringLiteral("cannot prepare a statement: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))).toStdString());
    return m_statements[which];
}

void KeyValueDatabase::run(sqlite3_stmt *statement)
{
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw QueryError(QStringLiteral("database statement failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))).toStdString());
}

std::optional<QString> KeyValueDatabase::get(const QString &domain, const QString &key)
{
    sqlite3_stmt *statement = prepare(Get, "SELECT value FROM entries WHERE domain = ?1 AND key = ?2;");
    Bound bound(statement);
    bound.text(1, domain).text(2, key);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return column(statement, 0);
    if (rc != SQLITE_DONE)
        throw QueryError(QStringLiteral("database read failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))).toStdString());
    return std::nullopt;
}

void KeyValueDatabase::set(const QString &domain, const QString &key, const QString &value)
{
    sqlite3_stmt *statement = prepare(Set, "INSERT OR REPLACE INTO entries (domain, key, value) VALUES (?1, ?2, ?3);");
    Bound bound(statement);
    bound.text(1, domain).text(2, key).text(3, value);
    run(statement);
}

void KeyValueDatabase::remove(const QString &domain, const QString &key)
{
    sqlite3_stmt *statement = prepare(Remove, "DELETE FROM entries WHERE domain = ?1 AND key = ?2;");
    Bound bound(statement);
    bound.text(1, domain).text(2, key);
    run(statement);
}

std::map<QString, QString> KeyValueDatabase::domain(const QString &domain)
{
    sqlite3_stmt *statement = prepare(Domain, "SELECT key, value FROM entries WHERE domain = ?1;");
    Bound bound(statement);
    bound.text(1, domain);
    std::map<QString, QString> out;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            return out;
        if (rc != SQLITE_ROW)
            throw QueryError(QStringLiteral("database read failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))).toStdString());
        out.emplace(column(statement, 0), column(statement, 1));
    }
}

void KeyValueDatabase::clearDomain(const QString &domain)
{
    sqlite3_stmt *statement = prepare(ClearDomain, "DELETE FROM entries WHERE domain = ?1;");
    Bound bound(statement);
    bound.text(1, domain);
    run(statement);
}

void KeyValueDatabase::clearAll()
{
    sqlite3_stmt *statement = prepare(ClearAll, "DELETE FROM entries;");
    Bound bound(statement);
    run(statement);
}

} // namespace quelt::sqlcipher
