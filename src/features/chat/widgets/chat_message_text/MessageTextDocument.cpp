#include "MessageTextDocument.h"

#include "EmojiTextSpans.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace quelt {

namespace {

constexpr int kSpoilerProperty = QTextFormat::UserProperty + 1;
constexpr int kReservedProperty = QTextFormat::UserProperty + 2;

QTextCharFormat formatOf(const MessageRun &run, const MessageTextStyle &style)
{
    QTextCharFormat format;
    QFont font = run.has(MessageRun::Code) ? style.codeFont : style.font;
    if (run.has(MessageRun::Bold))
        font.setWeight(QFont::Bold);
    if (run.has(MessageRun::Italic))
        font.setItalic(true);
    format.setFont(font);
    format.setForeground(run.color.isValid() ? run.color : style.text);
    if (run.background.isValid())
        format.setBackground(run.background);
    else if (run.has(MessageRun::Code))
        format.setBackground(style.codeBackground);
    if (run.has(MessageRun::Underline)) {
        format.setFontUnderline(true);
        format.setUnderlineColor(style.text);
    }
    if (run.has(MessageRun::Strike))
        format.setFontStrikeOut(true);
    if (run.has(MessageRun::Superscript))
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (run.has(MessageRun::Subscript))
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (!run.href.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(run.href);
        format.setForeground(style.link);
        if (style.mentions.isMention(run.href)) {
            // Mentions: the link colour at regular weight, never underlined.
            format.setFontWeight(QFont::Normal);
            format.setFontUnderline(false);
        } else {
            format.setFontUnderline(true);
            format.setUnderlineColor(style.link);
        }
    }
    if (run.spoiler >= 0)
        format.setProperty(kSpoilerProperty, run.spoiler);
    return format;
}

void insertRun(QTextCursor &cursor, const QString &text, const QTextCharFormat &format)
{
    const EmojiTextStyle emoji = getEmojiTextStyle();
    for (const EmojiTextSpan &span : getFormattedEmojisTextSpans(text)) {
        if (!span.emoji) {
            cursor.insertText(span.text, format);
            continue;
        }
        QTextCharFormat emojiFormat = format;
        QStringList families{emoji.fontFamily};
        families += emoji.fontFamilyFallback;
        emojiFormat.setFontFamilies(families);
        cursor.insertText(span.text, emojiFormat);
    }
}

QTextCharFormat charFormatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return {};
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return {};
}

int hitPosition(const QTextDocument &document, QPointF point)
{
    auto *layout = document.documentLayout();
    return layout ? layout->hitTest(point, Qt::ExactHit) : -1;
}

} // namespace

void MessageTextDocument::fill(QTextDocument &document, const MessageRuns &runs, const MessageTextStyle &style)
{
    document.clear();
    document.setDocumentMargin(0);
    document.setDefaultFont(style.font);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const MessageRun &run : runs)
        insertRun(cursor, run.text, formatOf(run, style));
    if (style.reserveWidth > 0) {
        // Invisible non-breaking spaces as wide as the info line; the space
        // before them lets the whole room move to a new line.
        QTextCharFormat reserved;
        reserved.setFont(style.font);
        reserved.setForeground(Qt::transparent);
        reserved.setProperty(kReservedProperty, true);
        const QFontMetricsF metrics(style.font);
        const qreal space = std::max<qreal>(1, metrics.horizontalAdvance(QChar(0x00A0)));
        const int count = int(std::ceil(style.reserveWidth / space));
        cursor.insertText(QStringLiteral(" ") + QString(count, QChar(0x00A0)), reserved);
    }
    cursor.endEditBlock();
}

QString MessageTextDocument::linkAt(const QTextDocument &document, QPointF point)
{
    auto *layout = document.documentLayout();
    return layout ? layout->anchorAt(point) : QString();
}

int MessageTextDocument::spoilerAt(const QTextDocument &document, QPointF point)
{
    const int position = hitPosition(document, point);
    if (position < 0)
        return -1;
    const QTextCharFormat format = charFormatAt(document, position);
    return format.hasProperty(kSpoilerProperty) ? format.intProperty(kSpoilerProperty) : -1;
}

QList<int> MessageTextDocument::spoilers(const QTextDocument &document)
{
    QList<int> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(kSpoilerProperty) && !found.contains(format.intProperty(kSpoilerProperty)))
                found.append(format.intProperty(kSpoilerProperty));
        }
    }
    return found;
}

QList<QRectF> MessageTextDocument::spoilerRects(const QTextDocument &document, int spoiler)
{
    QList<QRectF> rects;
    auto *layout = document.documentLayout();
    if (!layout)
        return rects;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *text = block.layout();
        if (!text)
            continue;
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(kSpoilerProperty) || format.intProperty(kSpoilerProperty) != spoiler)
                continue;
            const int from = fragment.position() - block.position();
            const int to = from + fragment.length();
            for (int i = 0; i < text->lineCount(); ++i) {
                const QTextLine line = text->lineAt(i);
                const int lineFrom = std::max(from, line.textStart());
                const int lineTo = std::min(to, line.textStart() + line.textLength());
                if (lineFrom >= lineTo)
                    continue;
                const qreal x1 = line.cursorToX(lineFrom);
                const qreal x2 = line.cursorToX(lineTo);
                QRectF rect(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.height());
                // Fragments of one spoiler on one line make one rectangle.
                if (!rects.isEmpty() && qFuzzyCompare(rects.back().y(), rect.y()) &&
                    std::abs(rects.back().right() - rect.left()) < 0.5)
                    rects.back() = rects.back().united(rect);
                else
                    rects.append(rect);
            }
        }
    }
    return rects;
}

QString MessageTextDocument::textBetween(const QTextDocument &document, int start, int end, const QList<int> &revealed)
{
    if (start > end)
        std::swap(start, end);
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.position() > end)
            break;
        if (block != document.begin() && block.position() > start && block.position() <= end)
            out += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(kReservedProperty))
                continue;
            if (format.hasProperty(kSpoilerProperty) && !revealed.contains(format.intProperty(kSpoilerProperty)))
                continue;
            out += fragment.text().mid(from - fragment.position(), to - from);
        }
    }
    out.replace(QChar(0x2028), QLatin1Char('\n'));
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    return out;
}

} // namespace quelt
