// Uploads, file messages, media addresses and downloads of MatrixClient.

#include "MatrixClient.h"

#include "MatrixClientHelpers.h"
#include "MatrixClientWorker.h"
#include "MediaFileWriter.h"
#include "MediaUploadReader.h"
#include "e2ee/EncryptedFile.h"
#include "NextSignal.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrlQuery>

namespace quelt::matrix {

using namespace detail;

namespace {

// Carries status 413 and the errcode M_TOO_LARGE, so callers that already handle the server's own
// refusal need no second case. The limit is in bytes.
MatrixException tooLarge(qint64 limit)
{
    return MatrixException(413, QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_TOO_LARGE")},
                                            {QStringLiteral("error"),
                                             QStringLiteral("the file is larger than the homeserver's upload "
                                                            "limit of %1 bytes")
                                                 .arg(limit)}});
}

// The length of a regular file; nullopt for anything else (a FIFO would
// block the reader, a device never end).
std::optional<qint64> regularFileSize(const QString &path)
{
    const QFileInfo info(path);
    // A directory or a missing path gives nullopt, while an empty file gives 0. That 0 is a valid
    // length, so callers must test the optional and not the number.
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

// Devices for each try of a streamed upload, made by plain functions: a
// lambda inside the coroutines below that copied their parameters is not
// safe with this compiler.
std::function<std::shared_ptr<QIODevice>()> plainFileOpener(QString path, qint64 size)
{
    return [path = std::move(path), size]() -> std::shared_ptr<QIODevice> {
        auto file = std::make_shared<QFile>(path);
        // The transport was told the length beforehand, so the file is measured again at every
        // try. If 1000 bytes were announced and the file now has 1200, or is no longer a regular
        // file (nullopt compares unequal to any number), the try gets a null device instead of a
        // body of the wrong length.
        if (regularFileSize(path) != size || !file->open(QIODevice::ReadOnly))
            return nullptr;
        return file;
    };
}

// Every try gets a new reader but the same EncryptedFile and the same sha256 holder. The key the
// caller later publishes therefore fits whichever try the server accepted, and the hash reaches
// the caller through the shared pointer once the coroutine resumes.
std::function<std::shared_ptr<QIODevice>()> encryptingFileOpener(QString path, qint64 size, EncryptedFile file,
                                                                 std::shared_ptr<QByteArray> sha256)
{
    return [path = std::move(path), size, file = std::move(file), sha256 = std::move(sha256)]()
               -> std::shared_ptr<QIODevice> {
        auto reader = std::make_shared<EncryptingFileReader>(path, size, file, sha256);
        if (!reader->open(QIODevice::ReadOnly))
            return nullptr;
        return reader;
    };
}

} // namespace

// Equality passes: with a limit of 100 bytes, 100 go through and 101 throw. When
// mediaUploadLimit() returns nullopt, nothing is refused here and the decision is left to the
// server.
QCoro::Task<> MatrixClient::checkUploadSize(qint64 size)
{
    // Refused here as the homeserver would refuse it, before a byte is sent:
    // the sender sees the same "too large" as from the server's own answer.
    if (const std::optional<qint64> limit = co_await mediaUploadLimit(); limit && size > *limit)
        throw tooLarge(*limit);
}

RequestOptions MatrixClient::streamedUploadOptions() const
{
    // Held to progress rather than to one request's time: the deadline only
    // ends a transfer that crawls, the idle time-out one that stalls.
    auto opts = options();
    // The larger of the two wins, so this setting can lengthen the client's normal timeout but
    // never shorten it: 30 s against a deadline of 600 s gives 600 s, and 900 s stays 900 s.
    opts.timeout = std::max(opts.timeout, m_config.mediaUploadDeadline);
    opts.idleTimeout = m_config.mediaUploadIdle;
    return opts;
}

// For content already in memory; it goes out as one body, where uploadFile() streams from disk.
// Returns the server's content_uri, and an answer without one is left to requiredString() to
// refuse.
QCoro::Task<QString> MatrixClient::uploadContent(QByteArray data, QString fileName, QString contentType)
{
    requireLogin();
    co_await checkUploadSize(data.size());
    // Taken from the cache without another request. checkUploadSize() has just gone through
    // mediaUploadLimit(), which asks for the server's versions when no limit is known yet, so this
    // line has to stay after it to profit from that answer.
    const QUrl url = cachedMediaEndpoints().upload(fileName);
    auto opts = options();
    // At least two minutes (120,000 ms), because this one timeout has to cover sending the whole
    // body.
    opts.timeout = std::max(opts.timeout, std::chrono::milliseconds(120'000));
    const QByteArray type = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toUtf8();
    const auto raw = co_await m_http.sendBytes(QByteArray("POST"), url, data, type, opts);
    co_return requiredString(MatrixHttp::parseObject(raw), QLatin1String("content_uri"));
}

QCoro::Task<QString> MatrixClient::uploadFile(QString path, QString fileName, QString contentType)
{
    requireLogin();
    const std::optional<qint64> size = regularFileSize(path);
    if (!size)
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the file to send cannot be read"));
    co_await checkUploadSize(*size);
    const QUrl url = cachedMediaEndpoints().upload(fileName);
    const RequestOptions opts = streamedUploadOptions();
    const QByteArray type = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toUtf8();
    // The announced length is the one that passed the limit check, and the opener compares the
    // file with it again. The body carries an opener rather than an open file so that a repeated
    // try starts from the first byte.
    StreamedBody body{plainFileOpener(path, *size), *size};
    const auto raw = co_await m_http.sendStreamed(QByteArray("POST"), url, std::move(body), type, opts);
    co_return requiredString(MatrixHttp::parseObject(raw), QLatin1String("content_uri"));
}

// Encrypts while sending, so neither the plaintext nor the ciphertext is held in memory as a
// whole. The result is complete only at the end: the key exists before the upload, but the hash
// and the address are known after it, and the caller needs all three to describe the attachment.
QCoro::Task<EncryptedFile> MatrixClient::uploadEncryptedFile(QString path)
{
    requireLogin();
    const std::optional<qint64> size = regularFileSize(path);
    if (!size)
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the file to send cannot be read"));
    // AES-CTR keeps the length: the ciphertext is as large as the file.
    co_await checkUploadSize(*size);
    EncryptedFile file = EncryptedFile::withFreshKey();
    // Starts empty and is shared with the reader of each try. Empty is also the sign, tested after
    // the upload, that no reader got to the end of the file.
    auto sha256 = std::make_shared<QByteArray>();
    const QUrl url = cachedMediaEndpoints().upload(QString());
    const RequestOptions opts = streamedUploadOptions();
    StreamedBody body{encryptingFileOpener(path, *size, file, sha256), *size};
    const auto raw = co_await m_http.sendStreamed(QByteArray("POST"), url, std::move(body),
                                                  QByteArray("application/octet-stream"), opts);
    // The server took the body; only a hash over all of it describes it.
    if (sha256->isEmpty())
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("the upload ended before the whole file was read"));
    file.sha256 = *sha256;
    file.url = requiredString(MatrixHttp::parseObject(raw), QLatin1String("content_uri"));
    co_return file;
}

// Builds the event content for an unencrypted room. For an encrypted one sendFile() passes the
// result on to encryptedFileContent(), which swaps the plain addresses for encrypted file objects.
QJsonObject MatrixClient::fileContent(const OutgoingFile &file, const QString &contentUri, const QSize &imageSize,
                                      const QString &thumbnailUri, const QSize &thumbnailSize, qint64 thumbnailBytes)
{
    const QString msgtype = messageTypeForMime(file.mimeType);
    // In-memory data takes precedence over the path, the same rule as fromDisk in sendFile(). Both
    // sizes are those of the plaintext, also when the upload was encrypted.
    const qint64 size = file.data.isEmpty() && !file.path.isEmpty() ? QFileInfo(file.path).size() : file.data.size();
    QJsonObject info{{QStringLiteral("mimetype"), file.mimeType}, {QStringLiteral("size"), size}};
    // A default QSize is invalid, and sendFile() passes one for anything that is not an image, so
    // width and height are then left out instead of being sent as -1.
    if (imageSize.isValid() && (msgtype == QLatin1String("m.image") || msgtype == QLatin1String("m.video"))) {
        info.insert(QStringLiteral("w"), imageSize.width());
        info.insert(QStringLiteral("h"), imageSize.height());
    }
    if (!thumbnailUri.isEmpty()) {
        info.insert(QStringLiteral("thumbnail_url"), thumbnailUri);
        info.insert(QStringLiteral("thumbnail_info"), QJsonObject{{QStringLiteral("w"), thumbnailSize.width()},
                                                                  {QStringLiteral("h"), thumbnailSize.height()},
                                                                  {QStringLiteral("mimetype"), QStringLiteral("image/png")},
                                                                  {QStringLiteral("size"), thumbnailBytes}});
    }
    QJsonObject content{{QStringLiteral("msgtype"), msgtype},
                        {QStringLiteral("body"), file.fileName},
                        {QStringLiteral("filename"), file.fileName},
                        {QStringLiteral("url"), contentUri},
                        {QStringLiteral("info"), info}};
    // Runs last, so an entry of extraContent replaces a field of the same name set above: a "body"
    // given there wins over the file name. In encrypted rooms encryptedFileContent() comes later
    // still, and a "url" given there is removed again.
    for (auto it = file.extraContent.begin(); it != file.extraContent.end(); ++it)
        content.insert(it.key(), it.value());
    return content;
}

namespace {

// What the pool job hands back to sendFile(). An empty thumbnailPng means there is no thumbnail,
// and thumbnailSize is then not to be used.
struct Prepared {
    QSize imageSize;
    QByteArray thumbnailPng;
    QSize thumbnailSize;
};

// The pool jobs below are started by plain functions, not lambdas inside the
// sending coroutine: GCC 12 has freed a coroutine parameter twice when a
// lambda in the body copied it.
QFuture<Prepared> startPreparing(QByteArray data, QString path, std::optional<QImage> given, bool isImage)
{
    return QtConcurrent::run([data = std::move(data), path = std::move(path), given = std::move(given), isImage] {
        Prepared prepared;
        QImage source;
        if (isImage) {
            QBuffer buffer;
            buffer.setData(data);
            // A picture on disk is decoded from there: only the pixels are
            // held, not the encoded file as well.
            QImageReader reader;
            if (data.isEmpty() && !path.isEmpty())
                reader.setFileName(path);
            else
                reader.setDevice(&buffer);
            // The size is asked for before the pixels are read, and on its own when a thumbnail
            // was given: the picture is then not decoded at all, yet the event still gets the
            // dimensions of the full image.
            prepared.imageSize = reader.size();
            if (!given)
                source = reader.read();
        }
        // A given thumbnail is used for any kind of file, which is how a video can have one. It
        // still passes through the scaling below.
        if (given)
            source = *given;
        const QImage thumbnail = scaledThumbnail(source);
        if (!thumbnail.isNull()) {
            QBuffer out(&prepared.thumbnailPng);
            out.open(QIODevice::WriteOnly);
            thumbnail.save(&out, "PNG");
            prepared.thumbnailSize = thumbnail.size();
        }
        return prepared;
    });
}

QFuture<std::pair<EncryptedFile::Sealed, EncryptedFile::Sealed>> startSealing(QByteArray data, QByteArray thumbnail)
{
    return QtConcurrent::run([data = std::move(data), thumbnail = std::move(thumbnail)] {
        // An empty thumbnail becomes an empty Sealed rather than being encrypted, because
        // sendFile() reads an empty ciphertext as "no thumbnail".
        return std::make_pair(EncryptedFile::encrypt(data),
                              thumbnail.isEmpty() ? EncryptedFile::Sealed{} : EncryptedFile::encrypt(thumbnail));
    });
}

} // namespace

// Prepares the picture on the pool, uploads the file and then its thumbnail, and sends the event
// last, since the content must carry addresses that exist. There are three ways through: encrypted
// from disk (streamed), encrypted from memory (sealed as a whole), and plain. An exception at any
// step ends the call before the event is sent.
QCoro::Task<SentFile> MatrixClient::sendFile(QString roomId, OutgoingFile file, QString transactionId)
{
    requireRoom(roomId);
    // Settled before the first wait, so the id given to sendContent() is fixed for the whole call
    // whichever branch is taken.
    if (transactionId.isEmpty())
        transactionId = generateTransactionId();
    // Decoding and scaling pictures is slow; it runs on the shared pool.
    const bool isImage = messageTypeForMime(file.mimeType) == QLatin1String("m.image");
    QFuture<Prepared> future = startPreparing(file.data, file.path, file.thumbnail, isImage);
    const Prepared prepared = co_await future;
    const bool fromDisk = file.data.isEmpty() && !file.path.isEmpty();

    SentFile sent;
    const Room *target = room(roomId);
    if (target && target->isEncrypted() && fromDisk) {
        EncryptedFile attachment = co_await uploadEncryptedFile(file.path);
        sent.contentUri = attachment.url;
        EncryptedFile::Sealed thumb;
        if (!prepared.thumbnailPng.isEmpty()) {
            // The thumbnail is sealed by itself with its own EncryptedFile. It exists only in
            // memory as a PNG, so it takes the uploadContent() path even though the file itself is
            // streamed.
            thumb = EncryptedFile::encrypt(prepared.thumbnailPng);
            const QString opaque = QStringLiteral("application/octet-stream");
            const QString noName;
            thumb.file.url = co_await uploadContent(thumb.ciphertext, noName, opaque);
            sent.thumbnailUri = thumb.file.url;
        }
        auto content = fileContent(file, sent.contentUri, prepared.imageSize, sent.thumbnailUri,
                                   prepared.thumbnailSize, prepared.thumbnailPng.size());
        // The pointer is null without a thumbnail, which leaves "info" untouched. The test on
        // thumbnailUri holds because it is set only after the thumbnail's upload returned.
        encryptedFileContent(content, attachment, sent.thumbnailUri.isEmpty() ? nullptr : &thumb.file);
        sent.eventId = co_await sendContent(roomId, QStringLiteral("m.room.message"), content, file.relations,
                                            transactionId);
        co_return sent;
    }
    if (target && target->isEncrypted()) {
        // The server only ever sees ciphertext: each file gets its own key,
        // carried inside the (encrypted) event.
        QFuture<std::pair<EncryptedFile::Sealed, EncryptedFile::Sealed>> sealing =
            startSealing(file.data, prepared.thumbnailPng);
        auto sealedPair = co_await sealing;
        // References into sealedPair, which lives in this coroutine until the event is sent. The
        // addresses are written straight into the descriptors that go into the event.
        EncryptedFile::Sealed &attachment = sealedPair.first;
        EncryptedFile::Sealed &thumb = sealedPair.second;
        const QString opaque = QStringLiteral("application/octet-stream");
        const QString noName;
        attachment.file.url = co_await uploadContent(attachment.ciphertext, noName, opaque);
        sent.contentUri = attachment.file.url;
        if (!thumb.ciphertext.isEmpty()) {
            thumb.file.url = co_await uploadContent(thumb.ciphertext, noName, opaque);
            sent.thumbnailUri = thumb.file.url;
        }
        auto content = fileContent(file, sent.contentUri, prepared.imageSize, sent.thumbnailUri,
                                   prepared.thumbnailSize, prepared.thumbnailPng.size());
        encryptedFileContent(content, attachment.file, sent.thumbnailUri.isEmpty() ? nullptr : &thumb.file);
        sent.eventId = co_await sendContent(roomId, QStringLiteral("m.room.message"), content, file.relations,
                                            transactionId);
        co_return sent;
    }
    if (fromDisk)
        sent.contentUri = co_await uploadFile(file.path, file.fileName, file.mimeType);
    else
        sent.contentUri = co_await uploadContent(file.data, file.fileName, file.mimeType);
    if (!prepared.thumbnailPng.isEmpty())
        sent.thumbnailUri = co_await uploadContent(prepared.thumbnailPng, QStringLiteral("thumbnail.png"),
                                                   QStringLiteral("image/png"));
    const auto content = fileContent(file, sent.contentUri, prepared.imageSize, sent.thumbnailUri,
                                     prepared.thumbnailSize, prepared.thumbnailPng.size());
    sent.eventId = co_await sendContent(roomId, QStringLiteral("m.room.message"), content, file.relations, transactionId);
    co_return sent;
}

// Turns plain content into the form for encrypted rooms. "url" must go, because
// downloadEventMedia() and other readers tell the two forms apart by which key is present.
void MatrixClient::encryptedFileContent(QJsonObject &content, const EncryptedFile &file, const EncryptedFile *thumbnail)
{
    content.remove(QStringLiteral("url"));
    content.insert(QStringLiteral("file"), file.toJson());
    if (!thumbnail)
        return;
    // toObject() returns a copy, so the changed "info" has to be inserted again or the edit would
    // be lost. Width, height, type and size of the thumbnail stay in thumbnail_info.
    QJsonObject info = content.value(QStringLiteral("info")).toObject();
    info.remove(QStringLiteral("thumbnail_url"));
    info.insert(QStringLiteral("thumbnail_file"), thumbnail->toJson());
    content.insert(QStringLiteral("info"), info);
}

// --- Media ---

QCoro::Task<MediaEndpoints> MatrixClient::mediaEndpoints()
{
    if (m_mediaApi)
        co_return cachedMediaEndpoints();
    // A copy of the shared flag, which outlives the client. After a wait it must be read first;
    // only when it is still true may a member be touched.
    auto alive = m_alive;
    if (m_mediaApiAsked) {
        // Pictures load many at a time: they share the first one's answer.
        co_await nextSignal(this, &MatrixClient::mediaApiSettled);
        if (!*alive || m_disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
        // mediaApiSettled is emitted on failure as well, so being woken does not mean there is an
        // answer. A waiter fails here instead of starting a request of its own.
        if (!m_mediaApi)
            throw MatrixException(MatrixException::Kind::Network, QStringLiteral("the homeserver's versions are unknown"));
        co_return cachedMediaEndpoints();
    }
    m_mediaApiAsked = true;
    try {
        co_await getVersions();
    } catch (...) {
        if (*alive) {
            // Cleared before the signal, so that a caller resumed by it can start a new request
            // instead of waiting for one that is already over. The same order holds on success.
            m_mediaApiAsked = false;
            emit mediaApiSettled();
        }
        throw;
    }
    m_mediaApiAsked = false;
    emit mediaApiSettled();
    co_return cachedMediaEndpoints();
}

MediaEndpoints MatrixClient::cachedMediaEndpoints() const
{
    // Until the server's versions are known, the authenticated form of the addresses is assumed.
    // No request is made, so the plain URL getters below can be called from synchronous code.
    return MediaEndpoints(homeserver(), m_mediaApi.value_or(MediaApi::Authenticated));
}

QUrl MatrixClient::mediaDownloadUrl(const QString &mxcUri, const QString &fileName) const
{
    return cachedMediaEndpoints().download(mxcUri, fileName);
}

QUrl MatrixClient::mediaThumbnailUrl(const QString &mxcUri, int width, int height, const QString &method,
                                     bool animated) const
{
    return cachedMediaEndpoints().thumbnail(mxcUri, width, height, method,
                                            animated ? std::optional<bool>(true) : std::nullopt);
}

// Returns the homeserver's upload limit in bytes, or nullopt when it is unknown. A MatrixException
// other than Cancelled becomes nullopt without touching m_uploadLimit, so the next call asks
// again.
QCoro::Task<std::optional<qint64>> MatrixClient::mediaUploadLimit()
{
    requireLogin();
    if (m_uploadLimit)
        co_return *m_uploadLimit;
    auto alive = m_alive;
    std::optional<qint64> limit;
    try {
        const MediaEndpoints media = co_await mediaEndpoints();
        const QByteArray body = co_await m_http.sendRaw(QByteArray("GET"), media.config(), std::nullopt, options());
        const QJsonValue size = MatrixHttp::parseObject(body).value(QLatin1String("m.upload.size"));
        // A missing value, a string, zero or a negative number all count as unknown. Taking 0
        // literally would make checkUploadSize() refuse every file that is not empty.
        if (size.isDouble() && size.toDouble() > 0)
            limit = qint64(size.toDouble());
    } catch (const MatrixException &error) {
        if (error.kind() == MatrixException::Kind::Cancelled)
            throw;
        // Unknown: the server's refusal will tell.
        co_return std::nullopt;
    }
    if (*alive)
        m_uploadLimit = limit;
    co_return limit;
}

QCoro::Task<QByteArray> MatrixClient::downloadFrom(QUrl url, qint64 maxBytes)
{
    requireLogin();
    if (!url.isValid())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not an mxc address"));
    // The token is attached by the pipeline; these addresses are built on the
    // homeserver's own base, so it never goes anywhere else.
    const QUrl base = homeserver();
    // The request carries the access token, so scheme, host and port must all match the
    // homeserver. port() is -1 when the address names none, and the same on both sides then
    // compares equal.
    if (url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("media outside the homeserver"));
    auto opts = options();
    opts.timeout = std::max(opts.timeout, std::chrono::milliseconds(120'000));
    opts.maxResponseBytes = maxBytes;
    co_return co_await m_http.sendRaw(QByteArray("GET"), url, std::nullopt, opts);
}

QCoro::Task<QByteArray> MatrixClient::downloadMedia(QString mxcUri, qint64 maxBytes)
{
    requireLogin();
    if (!MxcUri::parse(mxcUri))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not an mxc address"));
    const MediaEndpoints media = co_await mediaEndpoints();
    co_return co_await downloadFrom(media.download(mxcUri), maxBytes);
}

QCoro::Task<QByteArray> MatrixClient::downloadThumbnail(QString mxcUri, int width, int height, QString method)
{
    requireLogin();
    if (!MxcUri::parse(mxcUri))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not an mxc address"));
    const MediaEndpoints media = co_await mediaEndpoints();
    // Thumbnails are capped at 16 MiB, which is 16,777,216 bytes, whatever limit the caller uses
    // for full media.
    co_return co_await downloadFrom(media.thumbnail(mxcUri, width, height, method), 16ll * 1024 * 1024);
}

namespace {

// Started outside the coroutine: GCC 12 has freed a coroutine parameter twice
// when a lambda in the body copied it.
QFuture<std::optional<QByteArray>> startOpening(EncryptedFile file, QByteArray ciphertext)
{
    return QtConcurrent::run([file = std::move(file), ciphertext = std::move(ciphertext)]() -> std::optional<QByteArray> {
        try {
            return file.decrypt(ciphertext);
        } catch (const MatrixException &) {
            // Only MatrixException is turned into an empty result; downloadEncryptedMedia() turns
            // it back into an exception on the client's thread.
            return std::nullopt;
        }
    });
}

} // namespace

QCoro::Task<QByteArray> MatrixClient::downloadEncryptedMedia(EncryptedFile file, qint64 maxBytes)
{
    const QByteArray ciphertext = co_await downloadMedia(file.url, maxBytes);
    // Hashing and decrypting a large file would stall the UI thread.
    // A worker's exception would arrive wrapped; the outcome comes back as a
    // value and the refusal is raised here.
    QFuture<std::optional<QByteArray>> opening = startOpening(file, ciphertext);
    const std::optional<QByteArray> plain = co_await opening;
    if (!plain)
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("the attachment does not match its hash"));
    co_return *plain;
}

// Picks the source from the event and hands over to one of the two downloads. An encrypted file
// object wins when both keys are present, and a malformed one is an error: there is no falling
// back to the plain address.
QCoro::Task<QByteArray> MatrixClient::downloadEventMedia(QJsonObject content, bool thumbnail, qint64 maxBytes)
{
    const QJsonObject holder = thumbnail ? content.value(QLatin1String("info")).toObject() : content;
    const QString fileKey = thumbnail ? QStringLiteral("thumbnail_file") : QStringLiteral("file");
    const QString urlKey = thumbnail ? QStringLiteral("thumbnail_url") : QStringLiteral("url");
    if (holder.contains(fileKey)) {
        const auto file = EncryptedFile::fromJson(holder.value(fileKey).toObject());
        if (!file)
            throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("malformed encrypted file"));
        co_return co_await downloadEncryptedMedia(*file, maxBytes);
    }
    const QString url = holder.value(urlKey).toString();
    if (url.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the event carries no media"));
    co_return co_await downloadMedia(url, maxBytes);
}

namespace {

// Made outside the coroutine, like the pool jobs above.
std::function<bool(QByteArrayView)> writingSink(std::shared_ptr<MediaFileWriter> writer)
{
    return [writer = std::move(writer)](QByteArrayView piece) { return writer->write(piece); };
}

// Flushing a large file to the disk can take a good part of a second: not on
// the client's thread. The transfer is over, so nothing else touches the
// writer meanwhile.
QFuture<bool> startCommitting(std::shared_ptr<MediaFileWriter> writer)
{
    return QtConcurrent::run([writer = std::move(writer)] { return writer->commit(); });
}

} // namespace

// The server's upload limit also serves as the bound for downloads; the configured maximum applies
// only when that limit is unknown, not as a second cap. With a limit of 50 MB and a fallback of
// 100 MB the result is 50 MB.
QCoro::Task<qint64> MatrixClient::mediaDownloadLimit()
{
    const qint64 fallback = m_config.maxMediaDownloadBytes;
    const std::optional<qint64> limit = co_await mediaUploadLimit();
    co_return limit ? *limit : fallback;
}

// Writes the media to path as it arrives and returns the number of bytes written. The content and
// the address are checked before the writer is made, so bad input throws without touching the file
// system. After that, each way out ends in either commit() or abandon().
QCoro::Task<qint64> MatrixClient::downloadEventMediaToFile(QJsonObject content, bool thumbnail, QString path,
                                                           qint64 maxBytes)
{
    requireLogin();
    const QJsonObject holder = thumbnail ? content.value(QLatin1String("info")).toObject() : content;
    const QString fileKey = thumbnail ? QStringLiteral("thumbnail_file") : QStringLiteral("file");
    const QString urlKey = thumbnail ? QStringLiteral("thumbnail_url") : QStringLiteral("url");
    std::optional<EncryptedFile> encrypted;
    QString mxc;
    if (holder.contains(fileKey)) {
        encrypted = EncryptedFile::fromJson(holder.value(fileKey).toObject());
        if (!encrypted)
            throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("malformed encrypted file"));
        mxc = encrypted->url;
    } else {
        mxc = holder.value(urlKey).toString();
    }
    if (mxc.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the event carries no media"));
    if (!MxcUri::parse(mxc))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not an mxc address"));
    // A negative maxBytes asks for the default. Zero is not replaced and goes to the transport as
    // it is.
    if (maxBytes < 0)
        maxBytes = co_await mediaDownloadLimit();
    const MediaEndpoints media = co_await mediaEndpoints();
    const QUrl url = media.download(mxc);
    const QUrl base = homeserver();
    if (url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("media outside the homeserver"));

    // Shared with the sink the transport calls: it outlives neither.
    auto writer = std::make_shared<MediaFileWriter>(path, encrypted ? &*encrypted : nullptr);
    if (!writer->errorString().isEmpty())
        throw std::runtime_error("cannot write the downloaded file: " + writer->errorString().toStdString());
    auto opts = options();
    opts.timeout = std::max(opts.timeout, m_config.mediaDownloadDeadline);
    opts.idleTimeout = m_config.mediaDownloadIdle;
    opts.maxResponseBytes = maxBytes;
    try {
        co_await m_http.download(url, writingSink(writer), opts);
    } catch (const MatrixException &) {
        // Read before abandon(), while the writer still holds its state. When the writer stopped
        // the transfer, its own error is the real cause and replaces the transport's exception;
        // with no writer error the transport's exception goes on unchanged.
        const QString refused = writer->errorString();
        writer->abandon();
        if (!refused.isEmpty())
            throw std::runtime_error("cannot write the downloaded file: " + refused.toStdString());
        throw;
    } catch (...) {
        writer->abandon();
        throw;
    }
    QFuture<bool> committing = startCommitting(writer);
    const bool committed = co_await committing;
    if (!committed) {
        // A hash mismatch is the fault of the received data and is reported as a bad response; any
        // other failure to commit is a local write error and comes as std::runtime_error. Callers
        // can tell the two apart by type.
        if (writer->hashMismatch())
            throw MatrixException(MatrixException::Kind::BadResponse,
                                  QStringLiteral("the attachment does not match its hash"));
        throw std::runtime_error("cannot write the downloaded file: " + writer->errorString().toStdString());
    }
    co_return writer->bytesWritten();
}

} // namespace quelt::matrix

