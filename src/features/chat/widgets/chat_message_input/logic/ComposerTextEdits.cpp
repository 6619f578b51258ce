#include "ComposerTextEdits.h"

#include <QMimeData>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace quelt::chat {

namespace {

// A selection with both ends inside the text; an unknown caret (negative)
// sits at the end.
std::pair<int, int> ordered(const QString &text, int start, int end)
{
    const int size = int(text.size());
    if (start < 0 || start > size)
        start = size;
    if (end < 0 || end > size)
        end = start;
    return {std::min(start, end), std::max(start, end)};
}

} // namespace

TextWithCaret insertEmojiAt(const QString &text, int selectionStart, int selectionEnd, const QString &emoji)
{
    if (text.isEmpty())
        return {emoji, int(emoji.size())};
    const auto [from, to] = ordered(text, selectionStart, selectionEnd);
    Q_UNUSED(to);
    return {text.left(from) + emoji + text.mid(from), from + int(emoji.size())};
}

TextWithCaret backspaceGrapheme(const QString &text, int selectionStart, int selectionEnd)
{
    if (text.isEmpty())
        return {text, 0};
    const auto [from, to] = ordered(text, selectionStart, selectionEnd);
    int cut = from;
    if (from > 0) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(from);
        const qsizetype previous = finder.toPreviousBoundary();
        cut = previous < 0 ? 0 : int(previous);
    }
    return {text.left(cut) + text.mid(to), cut};
}

QByteArray clipboardImageBytes(const QMimeData *data)
{
    if (!data)
        return {};
    static const QStringList order{QStringLiteral("image/png"),  QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/bmp"),  QStringLiteral("image/tiff"),
                                   QStringLiteral("image/webp"), QStringLiteral("image/gif")};
    for (const QString &format : order) {
        if (data->hasFormat(format))
            return data->data(format);
    }
    return {};
}

} // namespace quelt::chat
