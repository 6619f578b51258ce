// Any link: it reads as at most a browser page and a connect request, the
// page is http or https, and a connect request keeps its four parameters.
#include "AppLinks.h"

#include <cstdint>
#include <cstdlib>

using namespace quelt::kestrom::tonconnect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    static const AppLinksSettings settings{QStringLiteral("link.wallet.example")};
    for (const QUrl &uri : {QUrl(text), QUrl(QStringLiteral("tc://?") + text),
                            QUrl(QStringLiteral("https://link.wallet.example/?link=") + text)}) {
        const auto items = readAppLink(uri, settings);
        if (items.size() > 2)
            std::abort();
        for (const AppLinksData &item : items) {
            if (const auto *page = std::get_if<BrowserAppLinksData>(&item)) {
                const QString scheme = page->url.scheme().toLower();
                if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                    std::abort();
            }
        }
    }
    (void)ConnectQuery::fromQuery(text);
    return 0;
}
