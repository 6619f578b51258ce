#include "TonConnectSheetsHost.h"

#include "ResolverScope.h"
#include "TonConnectSheets.h"

namespace quelt::browser {

void TonConnectSheetsHost::componentComplete()
{
    if (Resolver *resolver = ResolverScope::find(this)) {
        if (const auto sheets = resolver->resolveOrNull<TonConnectSheets>())
            m_sheets = sheets.get();
    }
    if (m_sheets)
        emit sheetsChanged();
}

} // namespace quelt::browser
