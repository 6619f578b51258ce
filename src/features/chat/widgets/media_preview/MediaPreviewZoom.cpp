/*
 * Holds a scale and an offset and hands them out as one matrix for drawing the image layer. Button
 * zooms go through zoomAt with the viewport's centre, so the bounds and the fixed-point arithmetic
 * live in one place. The viewport must be set before the buttons are used, or they zoom about the
 * origin. Calls that leave the values as they were emit no signal.
 */
#include "MediaPreviewZoom.h"

#include <algorithm>
#include <cmath>

namespace quelt {

MediaPreviewZoom::MediaPreviewZoom(QObject *parent) : QObject(parent) {}

void MediaPreviewZoom::setViewport(QSizeF size)
{
    if (size == m_viewport)
        return;
    m_viewport = size;
    emit viewportChanged();
}

QMatrix4x4 MediaPreviewZoom::transform() const
{
    QMatrix4x4 matrix;
    matrix(0, 0) = float(m_scale);
    matrix(1, 1) = float(m_scale);
    matrix(2, 2) = float(m_scale);
    matrix(0, 3) = float(m_dx);
    matrix(1, 3) = float(m_dy);
    return matrix;
}

QPointF MediaPreviewZoom::toScene(QPointF windowPoint) const
{
    return QPointF((windowPoint.x() - m_dx) / m_scale, (windowPoint.y() - m_dy) / m_scale);
}

bool MediaPreviewZoom::zoomAt(double factor, double x, double y)
{
    if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(x) || !std::isfinite(y))
        return false;
    const double target = std::clamp(m_scale * factor, minScale, maxScale);
    if (target == m_scale)
        return false;
    // The layer point under (x, y) before the step stays under it.
    const double step = target / m_scale;
    // Uses the step left after clamping, not the factor asked for. From scale 1 and offset 0, a
    // factor of 1.5 at x = 400 gives 1.5 * (0 - 400) + 400 = -200, and layer point 400 is still
    // drawn at 1.5 * 400 - 200 = 400.
    m_dx = step * (m_dx - x) + x;
    m_dy = step * (m_dy - y) + y;
    m_scale = target;
    emit transformChanged();
    return true;
}

bool MediaPreviewZoom::zoomIn()
{
    if (!canZoomIn())
        return false;
    return zoomAt(zoomInFactor, m_viewport.width() / 2, m_viewport.height() / 2);
}

bool MediaPreviewZoom::zoomOut()
{
    if (!canZoomOut())
        return false;
    return zoomAt(zoomOutFactor, m_viewport.width() / 2, m_viewport.height() / 2);
}

void MediaPreviewZoom::pan(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0))
        return;
    m_dx += dx;
    m_dy += dy;
    emit transformChanged();
}

void MediaPreviewZoom::reset()
{
    if (m_scale == 1 && m_dx == 0 && m_dy == 0)
        return;
    m_scale = 1;
    m_dx = m_dy = 0;
    emit transformChanged();
}

} // namespace quelt
