#include "SqlCipherOpen.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>

namespace quelt::sqlcipher {

namespace {

// SQLCipher pages are never smaller; a file of another size was cut short.
constexpr qint64 kSmallestPage = 512;

QString sqlError(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

[[noreturn]] void failOpen(sqlite3 *db, OpenError::Kind kind, const QString &message)
{
    sqlite3_close(db);
    throw OpenError(kind, message);
}

} // namespace

QByteArray passphraseKey(const QString &passphrase)
{
    QByteArray key = passphrase.toUtf8();
    key.replace('\'', "''");
    return "'" + key + "'";
}

QByteArray rawKey(const QByteArray &key32)
{
    return "\"x'" + key32.toHex() + "'\"";
}

sqlite3 *openKeyed(const QString &path, const QByteArray &keyLiteral, int flags)
{
    const QFileInfo before(path);
    const qint64 sizeBefore = before.exists() ? before.size() : 0;
    if (sizeBefore > 0 && (sizeBefore < kSmallestPage || sizeBefore % kSmallestPage != 0))
        throw OpenError(OpenError::Kind::Damaged,
                        QStringLiteral("the database file is damaged: it is cut short (%1 bytes)").arg(sizeBefore));
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? sqlError(db) : QStringLiteral("out of memory");
        failOpen(db, OpenError::Kind::Open, QStringLiteral("cannot open the database: ") + message);
    }
    // The key must be the very first statement on the connection.
    const QByteArray pragma = "PRAGMA key = " + keyLiteral + ";";
    if (sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        failOpen(db, OpenError::Kind::Open, QStringLiteral("the encryption library is not available"));
    // Larger pages: fewer encryption and authentication steps per row, and a
    // format decided once, before the first page is read or written.
    if (sqlite3_exec(db, "PRAGMA cipher_page_size = 4096;", nullptr, nullptr, nullptr) != SQLITE_OK)
        failOpen(db, OpenError::Kind::Open, QStringLiteral("the encryption library refused the page size"));
    // Another connection of this process may be finishing a write: wait for
    // it rather than fail.
    sqlite3_busy_timeout(db, 10000);
    // SQLCipher only notices a wrong key when it first reads a page; a file
    // cut at a page boundary shows here too, as its first page records how
    // many pages it had.
    const int read = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (read != SQLITE_OK) {
        switch (read & 0xff) {
        case SQLITE_NOTADB:
            failOpen(db, OpenError::Kind::WrongKey,
                     QStringLiteral("the database does not open with this key, or its first page is damaged"));
        case SQLITE_CORRUPT:
            failOpen(db, OpenError::Kind::Damaged, QStringLiteral("the database file is damaged: ") + sqlError(db));
        default:
            failOpen(db, OpenError::Kind::Open, QStringLiteral("cannot read the database: ") + sqlError(db));
        }
    }
    return db;
}

} // namespace quelt::sqlcipher
