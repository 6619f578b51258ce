#include "EmojiFonts.h"

#include "EmojiTextSpans.h"

#include <QFontDatabase>

namespace quelt {

QString EmojiFonts::family()
{
    static const QString chosen = [] {
        const EmojiTextStyle style = getEmojiTextStyle();
        const QStringList installed = QFontDatabase::families();
        QStringList wanted{style.fontFamily};
        wanted << style.fontFamilyFallback;
        for (const QString &family : wanted) {
            if (installed.contains(family, Qt::CaseInsensitive))
                return family;
        }
        return QString();
    }();
    return chosen;
}

} // namespace quelt
