#include "NftPicture.h"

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
    static QNetworkAccessManager *shared = [] {
        auto *manager = new QNetworkAccessManager();
        manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        return manager;
    }();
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

NftPicture::~NftPicture()
{
    if (m_reply)
        m_reply->abort();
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
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply = nullptr;
    }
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
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(30'000);
    setStatus(QStringLiteral("loading"));
    QNetworkReply *reply = network()->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &to) {
        if (++m_redirects > kMaxRedirects || !isFetchable(to)) {
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void NftPicture::finish(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError || reply->url().scheme() != QLatin1String("https")) {
        qCInfo(lcNftPicture) << "an NFT picture did not load:" << reply->error();
        setStatus(QStringLiteral("failed"));
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > kMaxBytes) {
        setStatus(QStringLiteral("failed"));
        return;
    }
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
