#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QThreadPool>

class QQmlEngine;

namespace quelt {

// Decodes cached attachments for the message list and the media preview on
// a thread pool of its own, never on the UI thread. Views ask for
// "image://quelt-files/<side>/<percent-encoded path>": the picture is
// decoded scaled down to fit a square of that side (0: its natural size,
// within the view's source size), under an allocation limit, so a hostile
// or huge file cannot take the memory. Decoded pictures are kept in a
// cache bounded by bytes, so a thumbnail scrolled back comes at once.
// Only files whose address `sourceFor` made are read: an address written
// anywhere else (a message's HTML) cannot reach other local files. Its id is
// its own: web pictures go to AuthenticatedImageProvider under
// "quelt-media", which reads no local files, so the two never share an id.
class MediaImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr auto kProviderId = "quelt-files";
    static constexpr qint64 kDefaultCacheBytes = 64ll * 1024 * 1024;
    // The most a decoded picture may take, in megabytes.
    static constexpr int kAllocationLimitMb = 256;

    explicit MediaImageProvider(qint64 cacheBytes = kDefaultCacheBytes);
    ~MediaImageProvider() override;

    // Adds a provider to the engine unless it has one; the engine owns it.
    static void install(QQmlEngine &engine);
    static MediaImageProvider *of(QQmlEngine &engine);
    // The address of a cached file for views; it also lets the provider
    // read that file.
    static QString sourceFor(const QString &path, int side);
    static bool isAllowed(const QString &path);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The picture at `path` scaled down (never up) to fit `bound` (an
    // invalid bound keeps its size); null when it does not decode or would
    // take more than `limitMb`.
    static QImage decode(const QString &path, QSize bound, int limitMb = kAllocationLimitMb);
    static QSize fitSize(QSize original, QSize bound);

    // The bytes the decoded pictures kept now take, and their bound.
    qint64 cacheBytes() const;
    qint64 cacheLimit() const { return m_cacheLimit; }
    // A picture already decoded for this request, or null.
    QImage cached(const QString &key) const;
    void keep(const QString &key, const QImage &image);
    void clearCache();

private:
    QThreadPool m_pool;
    mutable QMutex m_mutex;
    QCache<QString, QImage> m_cache;
    qint64 m_cacheLimit;
};

} // namespace quelt
