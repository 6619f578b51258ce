#include "IconUrls.h"

#include <QUrl>

namespace quelt {

QString loadableIconUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty())
        return {};
    if (!parsed.userName().isEmpty() || !parsed.password().isEmpty())
        return {};
    return parsed.toString(QUrl::FullyEncoded);
}

} // namespace quelt
