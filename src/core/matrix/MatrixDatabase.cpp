#include "MatrixDatabase.h"

#include "MatrixStore.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlcipher/sqlite3.h>

#include <array>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quelt {

namespace {

const QString kEncryptedSuffix = QStringLiteral(".encrypted");
const std::array<QString, 3> kCompanions{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

QString randomBase64(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding));
}

QString sqlError(sqlite3 *db)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

// Makes the written copy durable before it replaces the original.
void syncFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.flush();
#endif
}

} // namespace

QString MatrixDatabase::fileName(const QString &clientName)
{
    if (clientName == defaultClientName)
        return QStringLiteral("quelt_matrix.db");
    return QStringLiteral("quelt_matrix_") + clientName + QStringLiteral(".db");
}

QString MatrixDatabase::passwordKey(const QString &clientName)
{
    if (clientName == defaultClientName)
        return QStringLiteral("quelt_database_password");
    return QStringLiteral("quelt_database_password_") + clientName;
}

QString MatrixDatabase::pickleKeyName(const QString &clientName)
{
    if (clientName == defaultClientName)
        return QStringLiteral("quelt_olm_pickle_key");
    return QStringLiteral("quelt_olm_pickle_key_") + clientName;
}

QString MatrixDatabase::userIdKey(const QString &clientName)
{
    if (clientName == defaultClientName)
        return QStringLiteral("quelt_matrix_user_id");
    return QStringLiteral("quelt_matrix_user_id_") + clientName;
}

QString MatrixDatabase::generatePassword() { return randomBase64(64); }

QString MatrixDatabase::generateClientName(int clientCount, qint64 nowMs)
{
    return QStringLiteral("quelt_client_%1_%2_%3").arg(clientCount).arg(randomBase64(8)).arg(nowMs);
}

bool MatrixDatabase::isValidClientName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_=-]{1,128}$"));
    return pattern.match(name).hasMatch();
}

bool MatrixDatabase::isPlainDatabase(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

void MatrixDatabase::encryptPlainDatabase(const QString &path, const QString &password)
{
    if (!isPlainDatabase(path))
        throw DatabaseConversionException("not an unencrypted database");
    const QString aside = path + kEncryptedSuffix;
    // Left over from an interrupted conversion: the plain file is still whole.
    removeFiles(aside);
    // Private from its first byte; the library would create it readable by all.
    PrivateFiles::ensureFile(aside);

    sqlite3 *db = nullptr;
    // Opening replays a plain write-ahead log or rolls back a hot journal, so
    // the export sees the committed state. The attached copy inherits CREATE.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        const QString message = sqlError(db);
        sqlite3_close(db);
        throw DatabaseConversionException(("cannot open the unencrypted database: " + message).toStdString());
    }
    auto fail = [&](const char *what) {
        const QString message = QString::fromLatin1(what) + QStringLiteral(": ") + sqlError(db);
        sqlite3_close(db);
        removeFiles(aside);
        throw DatabaseConversionException(message.toStdString());
    };
    sqlite3_stmt *attach = nullptr;
    if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS encrypted KEY ?2;", -1, &attach, nullptr) != SQLITE_OK)
        fail("cannot prepare the conversion");
    const QByteArray target = QFile::encodeName(aside);
    const QByteArray key = password.toUtf8();
    sqlite3_bind_text(attach, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(attach, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    const int attached = sqlite3_step(attach);
    sqlite3_finalize(attach);
    if (attached != SQLITE_DONE)
        fail("cannot create the encrypted copy");
    const QByteArray pageSize = "PRAGMA encrypted.cipher_page_size = " + QByteArray::number(cipherPageSize) + ";";
    if (sqlite3_exec(db, pageSize.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot set the page size of the encrypted copy");
    if (sqlite3_exec(db, "SELECT sqlcipher_export('encrypted');", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot export into the encrypted copy");
    // The schema version travels too, so migrations do not run again.
    int version = 0;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA main.user_version;", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    const QByteArray setVersion = "PRAGMA encrypted.user_version = " + QByteArray::number(version) + ";";
    if (sqlite3_exec(db, setVersion.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot carry the schema version over");
    if (sqlite3_exec(db, "DETACH DATABASE encrypted;", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot close the encrypted copy");
    if (sqlite3_close(db) != SQLITE_OK) {
        removeFiles(aside);
        throw DatabaseConversionException("cannot close the unencrypted database");
    }
    syncFile(aside);
    // A plain log next to the encrypted file would be read as its own.
    for (const auto &suffix : kCompanions)
        QFile::remove(path + suffix);
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(aside.toStdU16String()), std::filesystem::path(path.toStdU16String()), error);
    if (error) {
        removeFiles(aside);
        throw DatabaseConversionException("cannot put the encrypted database in place: " + error.message());
    }
}

bool MatrixDatabase::removeFiles(const QString &path)
{
    bool clean = true;
    auto removeOne = [&clean](const QString &file) {
        if (QFile::exists(file) && !QFile::remove(file))
            clean = false;
    };
    removeOne(path);
    for (const auto &suffix : kCompanions)
        removeOne(path + suffix);
    removeOne(matrix::MatrixStore::outboxReserveFile(path));
    // Files of messages that were still waiting to be sent.
    if (QDir outbox(matrix::MatrixStore::outboxFilesFolder(path)); outbox.exists() && !outbox.removeRecursively())
        clean = false;
    if (!path.endsWith(kEncryptedSuffix)) {
        removeOne(path + kEncryptedSuffix);
        for (const auto &suffix : kCompanions)
            removeOne(path + kEncryptedSuffix + suffix);
    }
    return clean;
}

} // namespace quelt
