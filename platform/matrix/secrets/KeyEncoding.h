#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quelt::matrix {

// Base64 as the Matrix protocol writes keys and signatures: standard
// alphabet, no padding; reading accepts padded text too.
class KeyEncoding {
public:
    static QString toBase64(const QByteArray &bytes);
    static QString toBase64(QByteArrayView bytes);
    // Nothing for text outside the base64 alphabet.
    static std::optional<QByteArray> fromBase64(const QString &text);
};

} // namespace quelt::matrix
