#include "CropController.h"

#include "RectExtensions.h"

#include <QPainter>
#include <QTransform>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cmath>
#include <stdexcept>

namespace quelt {

namespace CropRotationExtension {

QString toString(CropRotation rotation)
{
    switch (rotation) {
    case CropRotation::up:
        return QStringLiteral("CropRotation.up");
    case CropRotation::right:
        return QStringLiteral("CropRotation.right");
    case CropRotation::down:
        return QStringLiteral("CropRotation.down");
    case CropRotation::left:
        return QStringLiteral("CropRotation.left");
    }
    return {};
}

QPointF getRotatedOffset(CropRotation rotation, QPointF point, double width, double height)
{
    switch (rotation) {
    case CropRotation::up:
        return {width * point.x(), height * point.y()};
    case CropRotation::right:
        return {width * point.y(), height * (1 - point.x())};
    case CropRotation::down:
        return {width * (1 - point.x()), height * (1 - point.y())};
    case CropRotation::left:
        return {width * (1 - point.y()), height * point.x()};
    }
    return {};
}

} // namespace CropRotationExtension

using namespace CropRotationExtension;

CropController::CropController(QObject *parent) : QObject(parent) {}

const QImage &CropController::image() const
{
    static const QImage none;
    return m_image ? *m_image : none;
}

QSize CropController::displayedSize() const
{
    return isSideways(m_value.rotation) ? m_bitmapSize.transposed() : m_bitmapSize;
}

void CropController::setImage(QImage image)
{
    m_bitmapSize = image.size();
    m_image = std::move(image);
    setAspectRatio(1);
}

void CropController::setAspectRatio(double)
{
    m_value = m_value.copyWith(adjustRatio(m_value.crop));
    emit changed();
}

void CropController::setCrop(const QRectF &crop)
{
    m_value = m_value.copyWith(adjustRatio(crop));
    emit changed();
}

void CropController::rotate()
{
    static constexpr CropRotation anticlockwise[] = {CropRotation::left, CropRotation::up, CropRotation::right,
                                                     CropRotation::down};
    const CropRotation next = anticlockwise[int(m_value.rotation)];
    m_value = CropControllerValue{1, adjustRatio(m_value.crop, next), next, 100};
    emit changed();
}

QRectF CropController::adjustRatio(const QRectF &rect, std::optional<CropRotation> rotation) const
{
    const bool sideways = isSideways(rotation.value_or(m_value.rotation));
    const double bw = sideways ? m_bitmapSize.height() : m_bitmapSize.width();
    const double bh = sideways ? m_bitmapSize.width() : m_bitmapSize.height();
    if (bw <= 0 || bh <= 0)
        return rect;
    if (rotation) {
        if (bw / bh > 1) {
            const double w = bh / bw;
            return QRectF(0.5 - w / 2, 0, w, 1);
        }
        const double h = bw / bh;
        return QRectF(0, 0.5 - h / 2, 1, h);
    }
    const double w = rect.width();
    const double h = rect.height();
    if (h > 0 && (w * bw) / (h * bh) > 1) {
        const double newWidth = h * bh / bw;
        return QRectF(rect.center().x() - newWidth / 2, rect.top(), newWidth, h);
    }
    const double newHeight = w * bw / bh;
    return QRectF(rect.left(), rect.center().y() - newHeight / 2, w, newHeight);
}

QCoro::Task<QImage> CropController::croppedBitmap() const
{
    if (!m_image)
        throw std::logic_error("no picture to crop");
    // Named locals: no non-trivial temporary inside the co_await.
    const QRectF crop = m_value.crop;
    const QImage image = *m_image;
    const CropRotation rotation = m_value.rotation;
    QImage result = co_await getCroppedBitmapAsync(crop, image, rotation);
    co_return result;
}

namespace {

// Built outside the coroutine: GCC 12 has freed a coroutine parameter twice
// when a lambda in the body copied it.
QFuture<QImage> startCropping(QRectF crop, QImage image, CropRotation rotation)
{
    return QtConcurrent::run([crop, image = std::move(image), rotation] {
        return CropController::getCroppedBitmap(crop, image, rotation);
    });
}

} // namespace

QCoro::Task<QImage> CropController::getCroppedBitmapAsync(QRectF crop, QImage image, CropRotation rotation)
{
    QFuture<QImage> rendering = startCropping(crop, image, rotation);
    QImage result = co_await rendering;
    co_return result;
}

namespace {

// Within a thousandth of a pixel of a whole number.
bool isWhole(double v) { return std::abs(v - std::round(v)) < 1e-3; }

} // namespace

QImage CropController::getCroppedBitmap(const QRectF &crop, const QImage &image, CropRotation rotation)
{
    const double iw = image.width();
    const double ih = image.height();
    const bool sideways = isSideways(rotation);
    const double a = crop.width() * (sideways ? ih : iw);
    const double b = crop.height() * (sideways ? iw : ih);
    const double e = sideways ? b : a;
    const double f = sideways ? a : b;
    const QPointF centre = getRotatedOffset(rotation, crop.center(), iw, ih);
    const QRectF source(centre.x() - e / 2, centre.y() - f / 2, e, f);
    // Half away from zero, as std::lround does.
    const int outW = int(std::lround(a));
    const int outH = int(std::lround(b));
    if (outW <= 0 || outH <= 0)
        return {};

    // When the source lies on whole pixels inside the picture, the result is
    // a plain copy turned by quarter turns: no resampling, and far less work
    // than painting a large photo through a transform.
    const QRectF pixelSource(std::round(source.x()), std::round(source.y()), std::round(e), std::round(f));
    const bool aligned = isWhole(source.x()) && isWhole(source.y()) && isWhole(e) && isWhole(f)
        && pixelSource.left() >= 0 && pixelSource.top() >= 0 && pixelSource.right() <= iw
        && pixelSource.bottom() <= ih && int(pixelSource.width()) == (sideways ? outH : outW)
        && int(pixelSource.height()) == (sideways ? outW : outH);
    if (aligned) {
        QImage part = image.copy(pixelSource.toRect());
        if (rotation == CropRotation::up)
            return part;
        return part.transformed(QTransform().rotate(angle(rotation)));
    }

    QImage out(outW, outH, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (rotation != CropRotation::up) {
        painter.translate(e / 2, f / 2);
        painter.rotate(angle(rotation));
        switch (rotation) {
        case CropRotation::right:
            painter.translate(-f / 2, e / 2 - a);
            break;
        case CropRotation::left:
            painter.translate(f / 2 - b, -e / 2);
            break;
        case CropRotation::down:
            painter.translate(-e / 2, -f / 2);
            break;
        case CropRotation::up:
            break;
        }
    }
    painter.drawImage(QRectF(0, 0, e, f), image, source);
    painter.end();
    return out;
}

} // namespace quelt
