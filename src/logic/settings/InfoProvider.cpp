#include "InfoProvider.h"

#include <QCoreApplication>

namespace quelt {

void InfoProvider::init()
{
    if (m_info)
        return;
    const QString version = QCoreApplication::applicationVersion();
    // "1.2.3+45": the part after "+" is the build number.
    const auto plus = version.indexOf(QLatin1Char('+'));
    m_info = PackageInfo{QCoreApplication::applicationName(), plus < 0 ? version : version.left(plus),
                         plus < 0 ? QString() : version.mid(plus + 1)};
    emit changed();
}

} // namespace quelt
