#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

struct sqlite3;

namespace quelt::sqlcipher {

class OpenError : public std::runtime_error {
public:
    // WrongKey: the first page does not authenticate with the key (SQLCipher
    // cannot tell a wrong key from a damaged first page). Damaged: the key
    // fits but the file is cut short or its pages do not read. Open: any
    // other failure (missing library, unreadable file, no space).
    enum class Kind { WrongKey, Damaged, Open };
    OpenError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// SQL literal of a passphrase for PRAGMA key (run through SQLCipher's key
// derivation).
QByteArray passphraseKey(const QString &passphrase);
// SQL literal of a raw 256-bit key (no key derivation: the key is random).
QByteArray rawKey(const QByteArray &key32);

// Opens `path` with `flags` and the key literal, sets the page size and the
// busy time-out, and reads the first page so that a wrong key shows at once.
// Throws OpenError; on failure nothing stays open.
sqlite3 *openKeyed(const QString &path, const QByteArray &keyLiteral, int flags);

} // namespace quelt::sqlcipher
