#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quelt::kestrom::tonconnect {

// Bech32 text (lower-case human-readable part, "1", data and a six-character
// checksum) over 8-bit data. Only what the session keys need: the original
// checksum constant, texts up to `maxLength` characters.
namespace bech32 {

struct Decoded {
    QString humanReadablePart;
    QByteArray data;
};

QString encode(const QString &humanReadablePart, QByteArrayView data);
// None for a text that is too long, mixes cases, has characters outside the
// alphabet, a bad checksum, or data bits that do not make whole bytes.
std::optional<Decoded> decode(const QString &text, qsizetype maxLength = 90);

} // namespace bech32

} // namespace quelt::kestrom::tonconnect
