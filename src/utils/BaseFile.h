#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace quelt {

// The image sent beside a photo so receivers can show it before the full
// file has arrived.
struct ImageThumbnail {
    QByteArray bytes;
    QString name;
    QString mimeType;
    int width = 0;
    int height = 0;

    friend bool operator==(const ImageThumbnail &, const ImageThumbnail &) = default;
};

// A file handed from a picker to sending. Files over `maxBytes` are described
// but not read: `bytes` stays empty while `size` tells the true length, and
// the composer refuses to send them.
struct BaseFile {
    static constexpr qint64 maxBytes = 10ll * 1024 * 1024;

    QString path;
    QString id;       // random, names the picked item
    QString name;     // the picked file's name, cleaned for showing
    QString mimeType; // from the name's extension; "application/octet-stream" when unknown
    QByteArray bytes;
    qint64 size = 0;
    std::optional<ImageThumbnail> thumbnail;

    bool isTooLarge() const { return size > maxBytes; }

    friend bool operator==(const BaseFile &, const BaseFile &) = default;
};

// An image.
struct Photo : BaseFile {
    Photo copyWithThumbnail(ImageThumbnail thumb) const
    {
        Photo copy = *this;
        copy.thumbnail = std::move(thumb);
        return copy;
    }
    friend bool operator==(const Photo &, const Photo &) = default;
};

// Any other file.
struct MediaFile : BaseFile {
    friend bool operator==(const MediaFile &, const MediaFile &) = default;
};

using AttachmentFile = std::variant<Photo, MediaFile>;

inline const BaseFile &baseOf(const AttachmentFile &file)
{
    return std::visit([](const auto &f) -> const BaseFile & { return f; }, file);
}

} // namespace quelt
