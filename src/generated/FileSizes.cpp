#include "FileSizes.h"

#include "Intl.h"
#include "S.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quelt::texts {

QString FileSizes::sizeInHumanReadableString(qint64 bytes)
{
    if (bytes < 1024)
        return S().file_size_bytes(std::max<qint64>(bytes, 0));
    // The figure as it will read: a value that rounds up to 1024 of one unit
    // is one of the next ("1 MB", never "1024 KB").
    const auto shown = [](double value) {
        return value < 9.95 ? std::round(value * 10) / 10 : std::round(value);
    };
    double value = double(bytes) / 1024;
    int unit = 0;
    while (unit < 2 && shown(value) >= 1024) {
        value /= 1024;
        ++unit;
    }
    const double figure = shown(value);
    // The decimal separator of the language the texts are in.
    QLocale locale(Intl::defaultLocale());
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString number = figure == std::floor(figure) ? locale.toString(qint64(figure))
                                                        : locale.toString(figure, 'f', 1);
    switch (unit) {
    case 0:
        return S().file_size_kb(number);
    case 1:
        return S().file_size_mb(number);
    default:
        return S().file_size_gb(number);
    }
}

} // namespace quelt::texts
