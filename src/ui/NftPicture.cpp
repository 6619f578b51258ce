#include "NftPicture.h"

#include "BoundedDownload.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcNftPicture, "quelt.ui.nft")

namespace quelt {

namespace {

QNetworkAccessManager *network()
{
    // One per UI thread; no cookie jar is ever read or written for these
    // requests (see the request attributes below).
    static QNetworkAccessManager *shared = new QNetworkAccessManager();
    return shared;
}

// A slow host holds a few connections, never all of them.
matrix::DownloadQueue &queue()
{
    static matrix::DownloadQueue shared(NftPicture::kMaxConcurrent);
    return shared;
}

// Decoded pictures by address, weighed by their size (64 MB in all).
QCache<QString, QImage> &cache()
{
    static QCache<QString, QImage> pictures(64 * 1024); // in KB
    return pictures;
}

QImage decode(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > NftPicture::kMaxSide || size.height() > NftPicture::kMaxSide)
        return {};
    if (size.width() > NftPicture::kDecodeSide || size.height() > NftPicture::kDecodeSide)
        reader.setScaledSize(size.scaled(NftPicture::kDecodeSide, NftPicture::kDecodeSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

NftPicture::NftPicture(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &NftPicture::radiusChanged, this, [this] { update(); });
}

NftPicture::~NftPicture() { stop(); }

void NftPicture::stop()
{
    ++m_generation;
    if (m_download) {
        m_download->disconnect(this);
        m_download->abort();
        m_download->deleteLater();
        m_download = nullptr;
    }
    if (m_release) {
        auto release = std::move(m_release);
        m_release = nullptr;
        release();
    }
}

bool NftPicture::isFetchable(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

void NftPicture::clearCache() { cache().clear(); }

void NftPicture::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    start();
}

qreal NftPicture::aspect() const
{
    return m_image.isNull() || m_image.height() == 0 ? 0 : qreal(m_image.width()) / m_image.height();
}

void NftPicture::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
    update();
}

void NftPicture::start()
{
    stop();
    m_image = QImage();
    m_redirects = 0;
    if (m_source.isEmpty()) {
        setStatus(QStringLiteral("none"));
        return;
    }
    if (const QImage *kept = cache().object(m_source)) {
        m_image = *kept;
        setStatus(QStringLiteral("ready"));
        return;
    }
    const QUrl url(m_source, QUrl::StrictMode);
    if (!isFetchable(url)) {
        qCInfo(lcNftPicture) << "an NFT picture address that is not https is not fetched";
        setStatus(QStringLiteral("failed"));
        return;
    }
    setStatus(QStringLiteral("loading"));
    fetch(url);
}

void NftPicture::fetch(const QUrl &url)
{
    QPointer<NftPicture> self(this);
    const quint64 generation = m_generation;
    queue().run([self, generation, url](std::function<void()> release) {
        // Gone, or showing another address by now: the slot is not needed.
        if (!self || self->m_generation != generation) {
            release();
            return;
        }
        self->m_release = std::move(release);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        matrix::DownloadLimits limits;
        limits.maxBytes = kMaxBytes;
        limits.deadline = kDeadline;
        limits.idle = kIdle;
        self->m_download = new matrix::BoundedDownload(network(), request, limits, nullptr, self);
        connect(self->m_download, &matrix::BoundedDownload::finished, self, [self, url] {
            if (self)
                self->finish(url);
        });
        self->m_download->start();
    });
}

void NftPicture::finish(const QUrl &url)
{
    matrix::BoundedDownload *download = m_download;
    m_download = nullptr;
    if (m_release) {
        auto release = std::move(m_release);
        m_release = nullptr;
        release();
    }
    if (!download)
        return;
    download->deleteLater();
    const int status = download->status();
    if (download->outcome() == matrix::BoundedDownload::Outcome::Done && status >= 300 && status < 400) {
        const QUrl next = download->redirectTarget();
        if (++m_redirects > kMaxRedirects || !isFetchable(next)) {
            qCInfo(lcNftPicture) << "an NFT picture's redirect was not followed";
            setStatus(QStringLiteral("failed"));
            return;
        }
        fetch(next);
        return;
    }
    if (download->outcome() != matrix::BoundedDownload::Outcome::Done || status < 200 || status >= 300
        || url.scheme() != QLatin1String("https")) {
        qCInfo(lcNftPicture) << "an NFT picture did not load:" << download->errorString() << status;
        setStatus(QStringLiteral("failed"));
        return;
    }
    const QByteArray bytes = download->body();
    const QString source = m_source;
    QPointer<NftPicture> self(this);
    auto future = QtConcurrent::run(decode, bytes);
    future.then(this, [self, source](QImage image) {
        if (!self || self->m_source != source)
            return;
        if (image.isNull()) {
            self->setStatus(QStringLiteral("failed"));
            return;
        }
        cache().insert(source, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
        self->m_image = std::move(image);
        // The aspect changes with the picture.
        self->m_status = QString();
        self->setStatus(QStringLiteral("ready"));
    });
}

void NftPicture::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cover: scale to fill the item, cropping the overflow evenly.
    const QSizeF box(width(), height());
    const QSizeF scaled = QSizeF(m_image.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    if (m_radius > 0) {
        shape.addRoundedRect(QRectF(QPointF(0, 0), box), m_radius, m_radius);
    } else {
        // Rounded at the top only: the rounded box reaches below the item.
        shape.addRoundedRect(QRectF(0, 0, box.width(), box.height() + m_topRadius), m_topRadius, m_topRadius);
        QPainterPath all;
        all.addRect(QRectF(QPointF(0, 0), box));
        shape = shape.intersected(all);
    }
    painter->setClipPath(shape);
    painter->drawImage(target, m_image);
}

} // namespace quelt
