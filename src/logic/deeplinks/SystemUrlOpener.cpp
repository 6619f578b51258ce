#include "IUrlOpener.h"

#include <QDesktopServices>

namespace quelt {

bool SystemUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace quelt
