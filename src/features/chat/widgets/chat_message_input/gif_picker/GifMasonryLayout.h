#pragma once

#include <QList>
#include <QRectF>

namespace quelt::chat {

// Where the tiles of the GIF grid go: columns of equal width, as many as
// whole 100-pixel tiles fit across, each tile as high as its image's aspect
// ratio makes it and placed, in service order, in the column that ends
// highest (the leftmost of equal ones).
class GifMasonryLayout {
public:
    static constexpr double kTileWidth = 100;
    static constexpr double kGap = 4;

    // floor(width / 100), never below 1.
    static int columns(double width);

    struct Result {
        QList<QRectF> tiles;
        double height = 0;
    };
    // One tile per aspect ratio (width / height; a ratio that is not a
    // positive finite number makes a square tile).
    static Result layout(const QList<double> &aspectRatios, double width);
};

} // namespace quelt::chat
