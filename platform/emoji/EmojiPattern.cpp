#include "EmojiPattern.h"

#include "EmojiGenerated.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>

namespace quelt::emoji {

namespace {

QString hexCodePoint(char32_t c)
{
    return QStringLiteral("\\x{%1}").arg(static_cast<uint>(c), 0, 16);
}

QString buildSource()
{
    // "#", "*" and the digits carry the Emoji property but are plain text
    // unless they open a keycap: they are left out of the class, which also
    // spares a match for every digit of a text.
    QString emojiClass;
    for (const auto &range : generated::kEmojiProperty) {
        if (range.last < 0x80)
            continue;
        Q_ASSERT(range.first >= 0x80);
        emojiClass += hexCodePoint(range.first);
        if (range.last != range.first)
            emojiClass += QLatin1Char('-') + hexCodePoint(range.last);
    }
    return QStringLiteral("([#*0-9])\\x{fe0f}\\x{20e3}|[") + emojiClass
        + QStringLiteral("]|\\x{200d}|\\x{fe0f}|[\\x{e0020}-\\x{e007f}]");
}

struct CodeDeleter {
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};

// Compiled once; a compiled pattern may be shared by threads that each bring
// their own match data.
const pcre2_code *compiledPattern()
{
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        const QString &pattern = EmojiPattern::source();
        int error = 0;
        PCRE2_SIZE offset = 0;
        std::unique_ptr<pcre2_code, CodeDeleter> compiled(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), pattern.size(), PCRE2_UTF, &error, &offset,
                          nullptr));
        Q_ASSERT(compiled);
        if (compiled)
            pcre2_jit_compile(compiled.get(), PCRE2_JIT_COMPLETE);
        return compiled;
    }();
    return code.get();
}

EmojiMatchKind kindOf(QStringView text, qsizetype start, qsizetype length, bool keycap)
{
    if (keycap)
        return EmojiMatchKind::Keycap;
    const char16_t first = text[start].unicode();
    if (first == 0x200D || first == 0xFE0F)
        return EmojiMatchKind::Joiner;
    if (length == 2 && first == 0xDB40) // the tag characters sit in plane 14, U+E0000..U+E007F
        return EmojiMatchKind::Joiner;
    return EmojiMatchKind::Emoji;
}

// Replaces lone surrogates by U+FFFD, code unit for code unit, so offsets
// stay those of the original text.
QString wellFormed(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

bool isWellFormed(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

} // namespace

const QString &EmojiPattern::source()
{
    static const QString pattern = buildSource();
    return pattern;
}

void EmojiPattern::forEachMatch(QStringView text, const std::function<void(const EmojiMatch &)> &onMatch)
{
    const pcre2_code *code = compiledPattern();
    if (!code || text.isEmpty())
        return;
    QString repaired;
    if (!isWellFormed(text)) {
        repaired = wellFormed(text);
        text = repaired;
    }
    thread_local const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create(2, nullptr));
    const auto *subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    const auto size = static_cast<PCRE2_SIZE>(text.size());
    PCRE2_SIZE offset = 0;
    while (offset < size) {
        // The text was checked above; the pattern never matches empty.
        const int rc = pcre2_match(code, subject, size, offset, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
        if (rc < 0)
            return;
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.get());
        const auto start = static_cast<qsizetype>(ovector[0]);
        const auto length = static_cast<qsizetype>(ovector[1] - ovector[0]);
        const bool keycap = rc > 1 && ovector[2] != PCRE2_UNSET;
        onMatch(EmojiMatch{start, length, kindOf(text, start, length, keycap)});
        offset = ovector[1];
    }
}

} // namespace quelt::emoji
