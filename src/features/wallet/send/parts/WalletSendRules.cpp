/*
 * Refuses an empty address, then lets NftPicture judge the strictly parsed URL.
 */
#include "WalletSendRules.h"

#include <NftPicture.h>

#include <QUrl>

namespace quelt {

bool WalletSendRules::isFetchablePicture(const QString &address)
{
    return !address.isEmpty() && NftPicture::isFetchable(QUrl(address, QUrl::StrictMode));
}

} // namespace quelt
