#pragma once

#include <QByteArray>
#include <QString>

class QMimeData;

namespace quelt::chat {

// A text with its caret after an edit of the emoji popup.
struct TextWithCaret {
    QString text;
    int caret = 0;

    bool operator==(const TextWithCaret &) const = default;
};

// The emoji goes in at the start of the selection (the end of the text when
// no caret is known); a selected range stays after it. The caret follows
// the emoji.
TextWithCaret insertEmojiAt(const QString &text, int selectionStart, int selectionEnd, const QString &emoji);

// The popup's backspace: the selected range goes, and the grapheme cluster
// before it (a whole emoji sequence, a letter with its marks). Without a
// known caret the caret is first put at the end.
TextWithCaret backspaceGrapheme(const QString &text, int selectionStart, int selectionEnd);

// The image a "Paste" takes from the clipboard: the first format offered
// of PNG, JPEG, BMP, TIFF, WebP and GIF, as file bytes; empty when none.
QByteArray clipboardImageBytes(const QMimeData *data);

} // namespace quelt::chat
