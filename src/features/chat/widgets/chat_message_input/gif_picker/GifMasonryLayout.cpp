#include "GifMasonryLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelt::chat {

int GifMasonryLayout::columns(double width)
{
    if (!std::isfinite(width) || width < kTileWidth)
        return 1;
    return int(std::min(1000.0, std::floor(width / kTileWidth)));
}

GifMasonryLayout::Result GifMasonryLayout::layout(const QList<double> &aspectRatios, double width)
{
    Result result;
    const int count = columns(width);
    const double usable = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    const double columnWidth = std::max(0.0, (usable - kGap * (count - 1)) / count);
    std::vector<double> ends(size_t(count), 0.0);
    result.tiles.reserve(aspectRatios.size());
    for (const double ratio : aspectRatios) {
        const bool usableRatio = std::isfinite(ratio) && ratio > 0;
        // Extreme ratios are held to 1:10 and 10:1 so no tile vanishes or
        // swallows the grid.
        const double clamped = usableRatio ? std::clamp(ratio, 0.1, 10.0) : 1.0;
        const auto shortest = std::min_element(ends.begin(), ends.end());
        const auto column = int(shortest - ends.begin());
        const double height = columnWidth / clamped;
        result.tiles << QRectF(column * (columnWidth + kGap), *shortest, columnWidth, height);
        *shortest += height + kGap;
    }
    const double tallest = *std::max_element(ends.begin(), ends.end());
    result.height = tallest > 0 ? tallest - kGap : 0;
    return result;
}

} // namespace quelt::chat
