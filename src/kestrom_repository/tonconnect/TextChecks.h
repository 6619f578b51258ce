#pragma once

// Checks of text that arrives from a bridge, kept free of everything but
// Qt Core so that fuzz targets can take them alone.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace quelt::kestrom::tonconnect {

// Well-formed UTF-8: no overlong forms, surrogates, values past U+10FFFF
// or cut sequences.
bool isValidUtf8(QByteArrayView bytes);

// Strict standard base64 (padding optional, no white space, no other
// alphabet); none for anything else or when the bytes would pass `maxBytes`.
std::optional<QByteArray> decodeBase64(QByteArrayView text, qsizetype maxBytes);

} // namespace quelt::kestrom::tonconnect
