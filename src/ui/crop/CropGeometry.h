#pragma once

#include "CropRotation.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace quelt {

// What a press on the crop view grabs.
enum class CornerType { UpperLeft, UpperRight, LowerRight, LowerLeft, None, Move };

// The pointer rules of the crop view, in view pixels.
namespace CropGeometry {

// Side of the square around each corner point that grabs the corner.
inline constexpr double cornerTouchSize = 50;

QString toString(CornerType corner);

// The box the displayed picture fills inside `available`, keeping the
// turned picture's proportions.
QSizeF displaySize(QSizeF available, QSizeF imageSize, CropRotation rotation);

// Corners first (upper left, upper right, lower right, lower left), then the
// inside of the crop (or anywhere with `moveAnywhere`).
CornerType hitTest(QPointF point, const QRectF &cropPixels, bool moveAnywhere);

// The point a drag holds on to: the grabbed corner, the upper left for a move.
QPointF referencePoint(CornerType corner, const QRectF &cropPixels);

// The crop moved so its upper left is at `p`, kept inside the view.
QRectF moveArea(QPointF p, const QRectF &cropPixels, QSizeF view);

// The crop with the dragged corner at `p`, between `minSide` and `maxSide`
// on a side, inside the view and square.
QRectF moveCorner(CornerType corner, QPointF p, const QRectF &cropPixels, QSizeF view, double minSide,
                  double maxSide);

} // namespace CropGeometry

} // namespace quelt
