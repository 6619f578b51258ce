#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace quelt::sqlcipher {

// A statement of the open database failed (disk full, file damaged after
// opening, database locked for too long).
class QueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts under (domain, key) in one SQLCipher file, encrypted with a raw
// 256-bit key. Every statement uses bound parameters. Not thread-safe: one
// owner calls it.
class KeyValueDatabase {
public:
    // Opens or creates the file (owner-only). Throws OpenError: WrongKey when
    // the file does not open with `key32`.
    static std::unique_ptr<KeyValueDatabase> open(const QString &path, const QByteArray &key32);
    ~KeyValueDatabase();
    KeyValueDatabase(const KeyValueDatabase &) = delete;
    KeyValueDatabase &operator=(const KeyValueDatabase &) = delete;

    std::optional<QString> get(const QString &domain, const QString &key);
    void set(const QString &domain, const QString &key, const QString &value);
    void remove(const QString &domain, const QString &key);
    std::map<QString, QString> domain(const QString &domain);
    void clearDomain(const QString &domain);
    void clearAll();

    // The main file and the companions SQLite keeps beside it.
    static QStringList files(const QString &path);

private:
    explicit KeyValueDatabase(sqlite3 *db);
    sqlite3_stmt *prepare(int which, const char *sql);
    void run(sqlite3_stmt *statement);

    sqlite3 *m_db;
    sqlite3_stmt *m_statements[6] = {};
};

} // namespace quelt::sqlcipher
