#include "EmojiGridLayout.h"

#include <algorithm>
#include <cmath>

namespace quelt {

int EmojiGridLayout::columns(double width, const Metrics &metrics)
{
    if (!std::isfinite(width))
        return 1;
    const double fit = std::floor((width + metrics.gap - metrics.insets) / (metrics.cell + metrics.gap));
    return int(std::clamp(fit, 1.0, 10000.0));
}

double EmojiGridLayout::sectionHeight(qsizetype count, int columns, const Metrics &metrics)
{
    const qsizetype perRow = std::max(1, columns);
    const qsizetype rows = std::max<qsizetype>(1, (std::max<qsizetype>(0, count) + perRow - 1) / perRow);
    return double(rows) * metrics.row + metrics.chrome;
}

int EmojiGridLayout::columns(double width)
{
    return columns(width, kReactions);
}

double EmojiGridLayout::sectionHeight(qsizetype count, int columns)
{
    return sectionHeight(count, columns, kReactions);
}

QList<double> EmojiGridLayout::offsets(std::optional<qsizetype> leadingCount, const QList<qsizetype> &counts,
                                       int columns)
{
    QList<double> out;
    out.reserve(counts.size());
    double running = leadingCount ? sectionHeight(*leadingCount, columns) : 0;
    for (const qsizetype count : counts) {
        out << running;
        running += sectionHeight(count, columns);
    }
    return out;
}

int EmojiGridLayout::sectionAt(const QList<double> &offsets, double scrollY)
{
    for (qsizetype i = offsets.size() - 1; i >= 0; --i) {
        if (offsets[i] <= scrollY)
            return int(i);
    }
    return -1;
}

} // namespace quelt
