#include "EmojiTextSpans.h"

#include "EmojiPattern.h"

namespace quelt {

using emoji::EmojiMatch;
using emoji::EmojiMatchKind;
using emoji::EmojiPattern;

EmojiTextStyle getEmojiTextStyle(std::optional<qreal> fontSize)
{
    return EmojiTextStyle{fontSize, QStringLiteral("Segoe UI Emoji"),
                          {QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji"),
                           QStringLiteral("Segoe UI Emoji")}};
}

QList<EmojiTextSpan> getFormattedEmojisTextSpans(QStringView text)
{
    QList<EmojiTextSpan> spans;
    // A run is extended while its kind stays the same; plain runs next to
    // each other (text, then a lone digit) are one run to a reader.
    auto append = [&spans](QStringView chunk, bool emoji) {
        if (chunk.isEmpty())
            return;
        if (!spans.isEmpty() && spans.last().emoji == emoji)
            spans.last().text += chunk;
        else
            spans.append(EmojiTextSpan{chunk.toString(), emoji});
    };
    qsizetype previousEnd = 0;
    EmojiPattern::forEachMatch(text, [&](const EmojiMatch &match) {
        append(text.sliced(previousEnd, match.start - previousEnd), false);
        append(text.sliced(match.start, match.length), true);
        previousEnd = match.start + match.length;
    });
    append(text.sliced(previousEnd), false);
    return spans;
}

QString emojiRichText(QStringView text)
{
    const EmojiTextStyle style = getEmojiTextStyle();
    QString families = QLatin1Char('\'') + style.fontFamily + QLatin1Char('\'');
    for (const QString &family : style.fontFamilyFallback) {
        if (family != style.fontFamily)
            families += QStringLiteral(",'") + family + QLatin1Char('\'');
    }
    const QString open = QStringLiteral("<span style=\"font-family:") + families + QStringLiteral("\">");
    // Rich text folds runs of blanks into one; a message keeps its own.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    html.reserve(text.size() + text.size() / 4 + 64);
    for (const EmojiTextSpan &span : getFormattedEmojisTextSpans(text)) {
        QString escaped = span.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        if (span.emoji)
            html += open + escaped + QStringLiteral("</span>");
        else
            html += escaped;
    }
    html += QStringLiteral("</span>");
    return html;
}

namespace {

bool isRegionalIndicator(QStringView chunk)
{
    if (chunk.size() != 2)
        return false;
    const char32_t c = QChar::surrogateToUcs4(chunk[0], chunk[1]);
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

} // namespace

QStringList emojiSequences(QStringView text)
{
    QStringList sequences;
    QString current;
    qsizetype currentEnd = -1;
    bool joined = false;   // the sequence ends in a zero-width joiner
    bool openFlag = false; // the sequence is one regional indicator
    auto close = [&] {
        if (!current.isEmpty())
            sequences.append(current);
        current.clear();
        joined = false;
        openFlag = false;
    };
    EmojiPattern::forEachMatch(text, [&](const EmojiMatch &match) {
        const QStringView matched = text.sliced(match.start, match.length);
        const bool adjacent = !current.isEmpty() && match.start == currentEnd;
        currentEnd = match.start + match.length;
        if (match.kind == EmojiMatchKind::Joiner) {
            // A variation selector or tag belongs to the emoji before it;
            // a joiner also binds the emoji after it. A stray one is dropped.
            if (adjacent) {
                current += matched;
                joined = matched.size() == 1 && matched[0].unicode() == 0x200D;
                openFlag = false;
            } else {
                close();
            }
        } else if (adjacent && (joined || (openFlag && isRegionalIndicator(matched)))) {
            current += matched;
            joined = false;
            openFlag = false;
        } else {
            close();
            current = matched.toString();
            openFlag = isRegionalIndicator(matched);
        }
    });
    close();
    return sequences;
}

} // namespace quelt
