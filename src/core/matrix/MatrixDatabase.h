#pragma once

#include <QString>

#include <stdexcept>

namespace quelt {

class DatabaseConversionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Names, keys and files of the per-account encrypted databases. Each Matrix
// client has one SQLCipher file in the databases directory, keyed with a
// random password kept in the secure store under the client's password key.
class MatrixDatabase {
public:
    static inline const QString defaultClientName = QStringLiteral("default_client");
    // The cipher page size the Matrix store opens its databases with; a
    // converted database must use the same to open.
    static constexpr int cipherPageSize = 4096;

    // "quelt_matrix.db" for the first account, "quelt_matrix_<name>.db" else.
    static QString fileName(const QString &clientName);
    // "quelt_database_password" for the first account, with "_<name>" else.
    static QString passwordKey(const QString &clientName);
    // "quelt_olm_pickle_key" for the first account, with "_<name>" else: the
    // key the account's end-to-end encryption state is pickled with.
    static QString pickleKeyName(const QString &clientName);
    // "quelt_matrix_user_id" for the first account, with "_<name>" else: the
    // user id the account last signed in as, kept outside its database so
    // that an account whose database does not open can still be named.
    static QString userIdKey(const QString &clientName);
    // 64 random bytes, URL-safe Base64 with padding (88 characters).
    static QString generatePassword();
    // "quelt_client_<count>_<12 random characters>_<milliseconds since epoch>".
    static QString generateClientName(int clientCount, qint64 nowMs);
    // Client names come back from the secure store and become file names:
    // only the characters our own names use are accepted.
    static bool isValidClientName(const QString &name);

    // True when the file is an unencrypted SQLite database.
    static bool isPlainDatabase(const QString &path);
    // Converts an unencrypted database into one keyed with `password`. The
    // encrypted copy is written beside the file and renamed over it, so the
    // file is at every moment either the whole plain or the whole encrypted
    // database; no plain journal or write-ahead log is left behind. Throws
    // DatabaseConversionException; the plain file is then untouched.
    static void encryptPlainDatabase(const QString &path, const QString &password);
    // Deletes the database and every companion file (journal, write-ahead
    // log, shared memory, an unfinished encrypted copy). True when none is
    // left.
    static bool removeFiles(const QString &path);
};

} // namespace quelt
