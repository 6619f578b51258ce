#include "WalletSendRules.h"

#include <QUrl>

namespace quelt {

bool WalletSendRules::isFetchablePicture(const QString &address)
{
    if (address.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

} // namespace quelt
