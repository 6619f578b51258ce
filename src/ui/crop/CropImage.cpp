#include "CropImage.h"

#include "RectExtensions.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QtConcurrent>

namespace quelt {

CropImage::CropImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    connect(this, &CropImage::optionsChanged, this, [this] { update(); });
}

void CropImage::setController(CropController *controller)
{
    // The first controller stays: the view follows one editing session.
    if (m_controller || !controller)
        return;
    m_controller = controller;
    connect(controller, &CropController::changed, this, [this] {
        emit geometryUpdated();
        update();
    });
    emit controllerChanged();
    emit geometryUpdated();
    update();
    if (isComponentComplete())
        loadSource();
}

void CropImage::setSource(const QUrl &source)
{
    // Like the controller, the first picture stays for the view's life.
    if (m_source == source || m_loadGeneration > 0)
        return;
    m_source = source;
    emit sourceChanged();
    if (isComponentComplete())
        loadSource();
}

void CropImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    loadSource();
}

void CropImage::deliver(const QImage &image)
{
    if (image.isNull()) {
        m_sourceFailed = true;
        emit sourceFailedChanged();
        return;
    }
    if (m_controller)
        m_controller->setImage(image);
}

void CropImage::loadSource()
{
    if (!m_controller || m_source.isEmpty())
        return;
    const int generation = ++m_loadGeneration;
    QPointer<CropImage> self(this);
    auto accept = [self, generation](const QImage &image) {
        if (self && self->m_loadGeneration == generation)
            self->deliver(image);
    };

    if (m_source.scheme() == QLatin1String("image")) {
        QQmlEngine *engine = qmlEngine(this);
        auto *base = engine ? engine->imageProvider(m_source.host()) : nullptr;
        const QString id = m_source.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        if (base && base->imageType() == QQmlImageProviderBase::ImageResponse) {
            auto *provider = static_cast<QQuickAsyncImageProvider *>(base);
            QQuickImageResponse *response = provider->requestImageResponse(id, QSize());
            // The response is the context: it is released even when this
            // view has gone meanwhile.
            connect(response, &QQuickImageResponse::finished, response, [response, accept] {
                QImage image;
                if (QQuickTextureFactory *factory = response->textureFactory()) {
                    image = factory->image();
                    delete factory;
                }
                response->deleteLater();
                accept(image);
            });
            return;
        }
        if (base && base->imageType() == QQmlImageProviderBase::Image) {
            QSize size;
            accept(static_cast<QQuickImageProvider *>(base)->requestImage(id, &size, QSize()));
            return;
        }
        accept(QImage());
        return;
    }

    const QString path = m_source.isLocalFile() ? m_source.toLocalFile()
        : m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path()
                                                    : QString();
    if (path.isEmpty()) {
        accept(QImage());
        return;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [watcher, accept] {
        accept(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([path] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        return reader.read();
    }));
}

QRectF CropImage::imageRect() const
{
    if (!m_controller || !m_controller->hasImage())
        return {};
    const QSizeF box = CropGeometry::displaySize(size(), m_controller->bitmapSize(), m_controller->rotation());
    return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

QRectF CropImage::cropRect() const
{
    const QRectF box = imageRect();
    if (box.isEmpty())
        return {};
    return RectExtensions::multiply(m_controller->crop(), box.size()).translated(box.topLeft());
}

QString CropImage::activeCorner() const
{
    return m_activeTouch ? CropGeometry::toString(m_activeTouch->corner) : QString();
}

bool CropImage::cornersShown() const
{
    return m_showCorners && m_minCropSize != m_maxCropSize;
}

void CropImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    emit geometryUpdated();
    update();
}

void CropImage::paint(QPainter *painter)
{
    const QRectF box = imageRect();
    if (box.isEmpty())
        return;
    const QImage &image = m_controller->image();
    const CropRotation rotation = m_controller->rotation();

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(box.center());
    painter->rotate(CropRotationExtension::angle(rotation));
    const QSizeF target = CropRotationExtension::isSideways(rotation) ? box.size().transposed() : box.size();
    // A large photo is scaled to the screen once, not at every repaint of
    // a drag.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (target * ratio).toSize();
    if (m_scaledKey != image.cacheKey() || m_scaled.size() != pixels) {
        m_scaled = pixels.isEmpty() ? QImage()
                                    : image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledKey = image.cacheKey();
    }
    painter->drawImage(QRectF(QPointF(-target.width() / 2, -target.height() / 2), target), m_scaled);
    painter->restore();

    // The crop square shows as a clear circle in a darkened picture.
    const QRectF crop = cropRect();
    QPainterPath scrim;
    scrim.addRect(box);
    QPainterPath hole;
    hole.addEllipse(crop);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(scrim.subtracted(hole), QColor(0, 0, 0, qRound(255 * 0.54)));

    if (cornersShown()) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        const QColor marker(255, 255, 255, qRound(255 * 0.7));
        const double s = cornerMarkerSize;
        painter->fillRect(QRectF(crop.left(), crop.top(), s, s), marker);
        painter->fillRect(QRectF(crop.right() - s, crop.top(), s, s), marker);
        painter->fillRect(QRectF(crop.right() - s, crop.bottom() - s, s, s), marker);
        painter->fillRect(QRectF(crop.left(), crop.bottom() - s, s, s), marker);
    }
}

void CropImage::mousePressEvent(QMouseEvent *event)
{
    const QRectF box = imageRect();
    if (m_viewOnly || m_activeTouch || box.isEmpty()) {
        event->ignore();
        return;
    }
    const QPointF local = event->position() - box.topLeft();
    const QRectF crop = cropRect().translated(-box.topLeft());
    const CornerType hit = CropGeometry::hitTest(local, crop, m_moveAnywhere);
    if (hit == CornerType::None) {
        event->ignore();
        return;
    }
    m_activeTouch = TouchPoint{hit, local - CropGeometry::referencePoint(hit, crop)};
    event->accept();
    emit activeTouchChanged();
    update();
}

void CropImage::mouseMoveEvent(QMouseEvent *event)
{
    const QRectF box = imageRect();
    if (!m_activeTouch || box.isEmpty() || m_viewOnly) {
        event->ignore();
        return;
    }
    const QPointF p = event->position() - box.topLeft() - m_activeTouch->grabOffset;
    const QRectF crop = cropRect().translated(-box.topLeft());
    const QRectF moved = m_activeTouch->corner == CornerType::Move
        ? CropGeometry::moveArea(p, crop, box.size())
        : CropGeometry::moveCorner(m_activeTouch->corner, p, crop, box.size(), m_minCropSize, m_maxCropSize);
    m_controller->setCrop(RectExtensions::divide(moved, box.size()));
    event->accept();
}

void CropImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_activeTouch) {
        event->ignore();
        return;
    }
    m_activeTouch.reset();
    event->accept();
    emit activeTouchChanged();
    update();
}

void CropImage::mouseUngrabEvent()
{
    if (m_activeTouch) {
        m_activeTouch.reset();
        emit activeTouchChanged();
        update();
    }
}

} // namespace quelt
