#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace quelt {

// One run of a text: plain text in the text's own style, or emojis drawn in
// the colour-emoji fonts.
struct EmojiTextSpan {
    QString text;
    bool emoji = false;

    bool operator==(const EmojiTextSpan &) const = default;
};

// The style of emoji runs: the colour-emoji font families, at the size of
// the text around them (none: the inherited size).
struct EmojiTextStyle {
    std::optional<qreal> fontSize;
    QString fontFamily;
    QStringList fontFamilyFallback;
};

EmojiTextStyle getEmojiTextStyle(std::optional<qreal> fontSize = std::nullopt);

// Splits a text into alternating plain and emoji runs, in order; joined
// text gives the text back. Consecutive emojis, zero-width joiners, variation
// selectors and tag characters form one emoji run, so joined sequences stay
// together; a keycap sequence ("1", U+FE0F, U+20E3) is an emoji, while a lone
// "#", "*" or digit stays plain text. An empty text gives no run.
QList<EmojiTextSpan> getFormattedEmojisTextSpans(QStringView text);

// The text as rich text for a Text item: plain runs escaped, emoji runs in a
// span with the colour-emoji font families, line breaks and blanks kept.
QString emojiRichText(QStringView text);

// The emoji sequences of a text, in order and with repeats, as the catalogue
// names them: a zero-width joiner binds the emoji after it to the sequence
// before, a variation selector or tag character belongs to the emoji before
// it, a keycap is one sequence and two regional indicators in a row are one
// flag. Lone "#", "*" and digits are no emoji.
QStringList emojiSequences(QStringView text);

} // namespace quelt
