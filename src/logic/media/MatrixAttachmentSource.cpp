#include "MatrixAttachmentSource.h"

#include "MatrixClient.h"

#include <QMimeDatabase>

#include <stdexcept>

namespace quelt {

namespace {

constexpr qint64 kMaxThumbnailBytes = 16ll * 1024 * 1024;

bool hasThumbnail(const matrix::MatrixEvent &event)
{
    const QJsonObject info = event.content.value(QStringLiteral("info")).toObject();
    return info.contains(QStringLiteral("thumbnail_file"))
        || !info.value(QStringLiteral("thumbnail_url")).toString().isEmpty();
}

QString attachmentName(const matrix::MatrixEvent &event)
{
    const QString fileName = event.content.value(QStringLiteral("filename")).toString();
    return fileName.isEmpty() ? event.content.value(QStringLiteral("body")).toString() : fileName;
}

QString thumbnailName(const matrix::MatrixEvent &event)
{
    const QString mime = event.content.value(QStringLiteral("info"))
                             .toObject()
                             .value(QStringLiteral("thumbnail_info"))
                             .toObject()
                             .value(QStringLiteral("mimetype"))
                             .toString();
    static const QMimeDatabase db;
    const QString suffix = db.mimeTypeForName(mime).preferredSuffix();
    return suffix.isEmpty() ? QStringLiteral("thumbnail") : QStringLiteral("thumbnail.") + suffix;
}

} // namespace

MatrixAttachmentSource::MatrixAttachmentSource(std::function<matrix::MatrixClient *()> activeClient)
    : m_activeClient(std::move(activeClient))
{
}

matrix::MatrixClient &MatrixAttachmentSource::client() const
{
    matrix::MatrixClient *active = m_activeClient ? m_activeClient() : nullptr;
    if (!active)
        throw std::runtime_error("no signed-in account");
    return *active;
}

QCoro::Task<DownloadedFile> MatrixAttachmentSource::thumbnail(matrix::MatrixEvent event)
{
    if (!hasThumbnail(event)) {
        DownloadedFile full = co_await attachment(event);
        co_return full;
    }
    // The client checks an encrypted file against its hash before it
    // decrypts it, off the UI thread.
    const QByteArray bytes = co_await client().downloadEventMedia(event.content, true);
    co_return DownloadedFile{bytes, thumbnailName(event)};
}

QCoro::Task<DownloadedFile> MatrixAttachmentSource::attachment(matrix::MatrixEvent event)
{
    const QByteArray bytes = co_await client().downloadEventMedia(event.content, false);
    co_return DownloadedFile{bytes, attachmentName(event)};
}

QCoro::Task<QString> MatrixAttachmentSource::save(matrix::MatrixEvent event, bool thumbnail, AttachmentPathFor pathFor)
{
    const bool own = thumbnail && hasThumbnail(event);
    const QString path = pathFor(thumbnail && own ? thumbnailName(event) : attachmentName(event));
    // Pictures are held for decoding later: the thumbnail keeps the picture
    // cap; the attachment itself takes what the homeserver serves.
    const qint64 cap = own ? kMaxThumbnailBytes : -1;
    co_await client().downloadEventMediaToFile(event.content, own, path, cap);
    co_return path;
}

} // namespace quelt

