#include "EmojiText.h"

#include "EmojiTextSpans.h"

namespace quelt {

QString EmojiText::richText(const QString &text) const { return emojiRichText(text); }

QStringList EmojiText::fontFamilies() const
{
    const EmojiTextStyle style = getEmojiTextStyle();
    QStringList families{style.fontFamily};
    for (const QString &family : style.fontFamilyFallback) {
        if (!families.contains(family))
            families << family;
    }
    return families;
}

} // namespace quelt
