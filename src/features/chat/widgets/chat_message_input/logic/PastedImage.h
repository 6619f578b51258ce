#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace quelt::chat {

// Limits for an image pasted from the clipboard. The bytes are the file to
// send (at most the attachment limit); decoding them must stay within a
// pixel budget, checked from the header before any pixel is read, so a
// small file cannot unpack into gigabytes.
inline constexpr qint64 kPastedImageMaxBytes = 10ll * 1024 * 1024;
inline constexpr qint64 kPastedImageMaxPixels = 40ll * 1000 * 1000;

// The image, when the bytes are an image within both limits.
std::optional<QImage> decodePastedImage(const QByteArray &bytes);

} // namespace quelt::chat
