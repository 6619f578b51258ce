#pragma once

#include <QPointF>
#include <QString>

namespace quelt {

// Quarter turns of the picture being cropped, clockwise; the index times 90
// is the angle in degrees.
enum class CropRotation { up = 0, right = 1, down = 2, left = 3 };

namespace CropRotationExtension {

inline int angle(CropRotation rotation) { return int(rotation) * 90; }

// Sideways turns swap the displayed picture's width and height.
inline bool isSideways(CropRotation rotation)
{
    return rotation == CropRotation::right || rotation == CropRotation::left;
}

QString toString(CropRotation rotation);

// Maps a relative point of the displayed (turned) picture to pixel
// coordinates of the stored picture of the given size.
QPointF getRotatedOffset(CropRotation rotation, QPointF point, double width, double height);

} // namespace CropRotationExtension

} // namespace quelt
