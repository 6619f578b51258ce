#include "TonConnectSheetsHost.h"

#include "ResolverScope.h"
#include "TonConnectSheets.h"

#include <QLoggingCategory>

namespace quelt::browser {

namespace {
Q_LOGGING_CATEGORY(lcTonConnectSheetsHost, "quelt.browser.tonconnect.host")
}

void TonConnectSheetsHost::componentComplete()
{
    // A view is never broken by the scope: a lookup that fails leaves it empty.
    try {
        if (Resolver *resolver = ResolverScope::find(this)) {
            if (const auto sheets = resolver->resolveOrNull<TonConnectSheets>())
                m_sheets = sheets.get();
        }
    } catch (const std::exception &error) {
        qCWarning(lcTonConnectSheetsHost) << "No TON Connect sheets:" << error.what();
    }
    if (m_sheets)
        emit sheetsChanged();
}

} // namespace quelt::browser
