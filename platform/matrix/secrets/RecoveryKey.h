#pragma once

#include "SecureBytes.h"

#include <QString>

#include <optional>

namespace quelt::matrix {

// The text form of a 32-byte secret-storage key that users write down: the
// prefix 0x8B 0x01, the key, a parity byte (XOR of everything before it),
// in Base58 and split into groups of four characters by single blanks.
class RecoveryKey {
public:
    static constexpr int KeySize = 32;

    static QString encode(const crypto::SecureBytes &key);
    // The key; nothing when the text is not a recovery key (blanks anywhere
    // are ignored, prefix, length and parity are checked).
    static std::optional<crypto::SecureBytes> decode(const QString &text);
    // The shape the key field accepts: twelve groups of four ASCII letters
    // or digits separated by single blanks, nothing before or after.
    static bool isWellFormed(const QString &text);
};

} // namespace quelt::matrix
