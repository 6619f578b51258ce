#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace quelt::emoji {

// What one match of the emoji pattern is.
enum class EmojiMatchKind {
    Keycap,  // "#", "*" or a digit, then U+FE0F U+20E3: one emoji
    Emoji,   // one code point with the Emoji property
    Joiner,  // U+200D, U+FE0F or a tag character (U+E0020..U+E007F): binds
             // what follows to the emoji before it
};

struct EmojiMatch {
    qsizetype start = 0;  // in UTF-16 code units
    qsizetype length = 0;
    EmojiMatchKind kind = EmojiMatchKind::Emoji;
};

// The emoji pattern over text: a keycap sequence, any single code point with
// the Unicode Emoji property but "#", "*" and the digits (plain text outside
// a keycap), a zero-width joiner, variation selector 16 or a tag character. The Emoji property is taken from the catalogue's own Unicode
// data rather than the regular-expression library's tables, which can be
// older, so that every emoji of the catalogue is recognised. Thread-safe.
class EmojiPattern {
public:
    // The pattern as handed to PCRE2.
    static const QString &source();

    // Calls `onMatch` for every match in order. Lone surrogates (text that
    // is not well-formed UTF-16) count as plain text.
    static void forEachMatch(QStringView text, const std::function<void(const EmojiMatch &)> &onMatch);
};

} // namespace quelt::emoji
