#pragma once

#include "CropRotation.h"

#include <QHashFunctions>
#include <QRectF>

namespace quelt {

// One state of the crop editor. `crop` is relative to the picture as it is
// displayed after the rotation (0..1 on each axis).
struct CropControllerValue {
    double aspectRatio = 1;
    QRectF crop = QRectF(0, 0, 1, 1);
    CropRotation rotation = CropRotation::up;
    double minCropSize = 100;

    CropControllerValue copyWith(const QRectF &newCrop) const { return {1, newCrop, rotation, 100}; }

    // The ratio and the minimum never differ between values, so equality
    // looks at what the user changes.
    friend bool operator==(const CropControllerValue &a, const CropControllerValue &b)
    {
        return a.crop == b.crop && a.rotation == b.rotation;
    }
};

inline size_t qHash(const CropControllerValue &value, size_t seed = 0)
{
    return qHashMulti(seed, value.aspectRatio, value.crop.x(), value.crop.y(), value.crop.width(),
                      value.crop.height(), int(value.rotation), value.minCropSize);
}

} // namespace quelt
