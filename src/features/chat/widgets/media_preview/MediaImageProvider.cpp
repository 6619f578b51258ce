#include "MediaImageProvider.h"

#include <QImageReader>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QRunnable>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quelt {

namespace {

class DecodeResponse : public QQuickImageResponse, public QRunnable {
public:
    DecodeResponse(MediaImageProvider *provider, QString key, QString path, QSize bound)
        : m_provider(provider), m_key(std::move(key)), m_path(std::move(path)), m_bound(bound)
    {
        setAutoDelete(false);
    }

    void run() override
    {
        if (MediaImageProvider::isAllowed(m_path))
            m_image = MediaImageProvider::decode(m_path, m_bound);
        if (m_image.isNull())
            m_error = QStringLiteral("the picture could not be read");
        else
            m_provider->keep(m_key, m_image);
        emit finished();
    }
    void finishWith(QImage image)
    {
        m_image = std::move(image);
        emit finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    MediaImageProvider *m_provider;
    QString m_key;
    QString m_path;
    QSize m_bound;
    QImage m_image;
    QString m_error;
};

struct AllowedFiles {
    QMutex mutex;
    QSet<QString> paths;
};

AllowedFiles &allowedFiles()
{
    static AllowedFiles files;
    return files;
}

} // namespace

MediaImageProvider::MediaImageProvider(qint64 cacheBytes) : m_cacheLimit(std::max<qint64>(0, cacheBytes))
{
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    // QCache counts in ints: kilobytes leave room for large bounds.
    m_cache.setMaxCost(qsizetype(m_cacheLimit / 1024));
}

MediaImageProvider::~MediaImageProvider()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void MediaImageProvider::install(QQmlEngine &engine)
{
    if (!engine.imageProvider(QLatin1String(kProviderId)))
        engine.addImageProvider(QLatin1String(kProviderId), new MediaImageProvider);
}

MediaImageProvider *MediaImageProvider::of(QQmlEngine &engine)
{
    return dynamic_cast<MediaImageProvider *>(engine.imageProvider(QLatin1String(kProviderId)));
}

QString MediaImageProvider::sourceFor(const QString &path, int side)
{
    if (path.isEmpty())
        return {};
    {
        AllowedFiles &allowed = allowedFiles();
        QMutexLocker lock(&allowed.mutex);
        allowed.paths.insert(path);
    }
    return QStringLiteral("image://%1/%2/%3")
        .arg(QLatin1String(kProviderId))
        .arg(std::max(0, side))
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

bool MediaImageProvider::isAllowed(const QString &path)
{
    AllowedFiles &allowed = allowedFiles();
    QMutexLocker lock(&allowed.mutex);
    return allowed.paths.contains(path);
}

QSize MediaImageProvider::fitSize(QSize original, QSize bound)
{
    if (original.isEmpty() || !bound.isValid() || bound.isEmpty())
        return original;
    const double factor =
        std::min(double(bound.width()) / original.width(), double(bound.height()) / original.height());
    if (factor >= 1)
        return original;
    return QSize(std::max(1, int(std::round(original.width() * factor))),
                 std::max(1, int(std::round(original.height() * factor))));
}

QImage MediaImageProvider::decode(const QString &path, QSize bound, int limitMb)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(limitMb);
    QSize original = reader.size();
    if (original.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        original.transpose();
    if (original.isValid()) {
        const QSize target = fitSize(original, bound);
        if (target != original) {
            // The reader scales before rotating: ask in the file's own
            // orientation.
            QSize scaled = target;
            if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                scaled.transpose();
            reader.setScaledSize(scaled);
        }
    }
    return reader.read();
}

qint64 MediaImageProvider::cacheBytes() const
{
    QMutexLocker lock(&m_mutex);
    return qint64(m_cache.totalCost()) * 1024;
}

QImage MediaImageProvider::cached(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const QImage *image = m_cache.object(key);
    return image ? *image : QImage();
}

void MediaImageProvider::keep(const QString &key, const QImage &image)
{
    const qsizetype cost = qsizetype((image.sizeInBytes() + 1023) / 1024);
    QMutexLocker lock(&m_mutex);
    if (cost > m_cache.maxCost())
        return;
    m_cache.insert(key, new QImage(image), cost);
}

void MediaImageProvider::clearCache()
{
    QMutexLocker lock(&m_mutex);
    m_cache.clear();
}

QQuickImageResponse *MediaImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    // "<side>/<percent-encoded path>"
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    bool ok = false;
    const int side = slash > 0 ? id.left(slash).toInt(&ok) : 0;
    const QString path = QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8());
    QSize bound;
    if (ok && side > 0)
        bound = QSize(side, side);
    if (requestedSize.isValid() && !requestedSize.isEmpty())
        bound = bound.isValid() ? bound.boundedTo(requestedSize) : requestedSize;
    const QString key = QStringLiteral("%1x%2|%3").arg(bound.width()).arg(bound.height()).arg(path);
    auto *response = new DecodeResponse(this, key, path, bound);
    QImage hit = cached(key);
    // Started from the requester's event loop, once it has connected to the
    // response: a fast answer cannot finish before anyone listens.
    QMetaObject::invokeMethod(
        response,
        [this, response, hit = std::move(hit)]() mutable {
            if (!hit.isNull())
                response->finishWith(std::move(hit));
            else
                m_pool.start(response);
        },
        Qt::QueuedConnection);
    return response;
}

} // namespace quelt
