#include "CountToString.h"

namespace quelt {

QString countToString(qint64 count)
{
    if (count <= 0)
        return {};
    if (count < 1000)
        return QString::number(count);
    QString text = QString::number(double(count) / 1000.0, 'f', 1);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text + QLatin1Char('K');
}

} // namespace quelt
