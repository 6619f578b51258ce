/*
 * Answers Qt Quick's thumbnail requests without blocking the thread that asks.
 * requestImageResponse parses the id into a path and a bound and returns a response at once; that
 * same object is the job the pool runs, so its image and error are written on a worker thread and
 * read after finished.
 */
#include "GalleryThumbnailProvider.h"

#include <QImageReader>
#include <QQmlEngine>
#include <QRunnable>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quelt {

namespace {

class ThumbnailResponse : public QQuickImageResponse, public QRunnable {
public:
    ThumbnailResponse(QString path, QSize bound) : m_path(std::move(path)), m_bound(bound)
    {
        // Qt Quick disposes of the response after finished, so the pool must not delete it as
        // well.
        setAutoDelete(false);
    }

    void run() override
    {
        m_image = GalleryThumbnailProvider::makeThumbnail(m_path, m_bound);
        if (m_image.isNull())
            m_error = QStringLiteral("the picture could not be read");
        // Comes last, because the receiver may read the results or let go of the response from
        // here on.
        emit finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    QString m_path;
    QSize m_bound;
    QImage m_image;
    QString m_error;
};

} // namespace

GalleryThumbnailProvider::GalleryThumbnailProvider()
{
    // Half the cores, but at least two jobs: 8 threads give 4, a single one gives 2.
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
}

GalleryThumbnailProvider::~GalleryThumbnailProvider()
{
    m_pool.waitForDone();
}

void GalleryThumbnailProvider::install(QQmlEngine &engine)
{
    if (!engine.imageProvider(QLatin1String(kProviderId)))
        engine.addImageProvider(QLatin1String(kProviderId), new GalleryThumbnailProvider);
}

QSize GalleryThumbnailProvider::coverSize(QSize original, QSize bound)
{
    if (original.isEmpty() || bound.isEmpty())
        return original;
    // The larger ratio makes both sides reach the bound: 1664x832 for 208x208 has ratios 0.125 and
    // 0.25, so 0.25 gives 416x208.
    const double factor = std::max(double(bound.width()) / original.width(), double(bound.height()) / original.height());
    if (factor >= 1)
        return original;
    return QSize(std::max(1, int(std::ceil(original.width() * factor))),
                 std::max(1, int(std::ceil(original.height() * factor))));
}

QImage GalleryThumbnailProvider::makeThumbnail(const QString &path, QSize bound)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // Must precede read to take effect. A format that cannot tell its size up front is decoded at
    // full size.
    if (original.isValid())
        reader.setScaledSize(coverSize(original, bound));
    return reader.read();
}

QQuickImageResponse *GalleryThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    // "<side>/<percent-encoded path>"
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    bool ok = false;
    // Without a usable side the bound falls back to gridSide; a requestedSize with both dimensions
    // set overrides either.
    const int side = slash > 0 ? id.left(slash).toInt(&ok) : 0;
    const QString path = QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8());
    QSize bound = ok && side > 0 ? QSize(side, side) : QSize(gridSide, gridSide);
    if (requestedSize.isValid() && !requestedSize.isEmpty())
        bound = requestedSize;
    auto *response = new ThumbnailResponse(path, bound);
    // Started from the requester's event loop, once it has connected to the
    // response: a fast failure cannot finish before anyone listens.
    QMetaObject::invokeMethod(
        response, [this, response] { m_pool.start(response); }, Qt::QueuedConnection);
    return response;
}

} // namespace quelt
