#pragma once

#include "MessageInputFormatManager.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QHash>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QTimer>
#include <QtQml/qqmlregistration.h>


namespace quelt::chat {

class FormatHighlighter;

// Paints the composer's text with the styles of its format tree, over the
// text document of a QML TextArea, and reports every change of the area's
// text and selection to the format manager (selection first, then text).
// While the tree holds no tags the area's ordinary painting is left alone;
// otherwise emoji runs also take the colour-emoji fonts. A large text is
// drawn only where it is in view, and its plain lines go without shaping.
// Headings also set the line height of their lines (a block format, see
// applyLineHeights).
class MessageInputTextEditingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged FINAL)
    Q_PROPERTY(quelt::chat::MessageInputFormatManager *manager READ manager WRITE setManager NOTIFY managerChanged FINAL)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged FINAL)
    Q_PROPERTY(qreal baseFontSize READ baseFontSize WRITE setBaseFontSize NOTIFY baseFontSizeChanged FINAL)
    // A large paste is going in by pieces (pasteInPieces).
    Q_PROPERTY(bool pasting READ pasting NOTIFY pastingChanged FINAL)

public:
    explicit MessageInputTextEditingController(QObject *parent = nullptr);
    ~MessageInputTextEditingController() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    MessageInputFormatManager *manager() const { return m_manager; }
    void setManager(MessageInputFormatManager *manager);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);
    qreal baseFontSize() const { return m_baseFontSize; }
    void setBaseFontSize(qreal size);

    // Paints a document directly (without a QML TextArea around it).
    void paintDocument(QTextDocument *document);

    // The area's text or selection changed.
    Q_INVOKABLE void edited(const QString &text, int selectionStart, int selectionEnd);
    // A tap at a character position: flips a spoiler there. True when one
    // was hit.
    Q_INVOKABLE bool tapAt(int position);
    Q_INVOKABLE bool isSpoilerAt(int position) const;

    // Line heights of headings are block formats: setting them is a step in
    // the document's undo history. The area's undo first takes back such
    // steps on top of the history (undoLineHeights, then the area's undo),
    // so Ctrl+Z always takes back an edit of the user's and never a line
    // height alone; its redo gives them back after the user's step.
    Q_INVOKABLE void undoLineHeights();
    Q_INVOKABLE void redoLineHeights();

    // The text a paste would put in (the clipboard's plain text).
    Q_INVOKABLE QString clipboardText() const;
    // Puts `text` into the area at `at` by pieces of `pieceSize`, one per
    // turn of the event loop, the caret after each: each piece is laid out
    // on its own, so no turn holds the window for the whole text.
    Q_INVOKABLE void pasteInPieces(QQuickItem *area, const QString &text, int at, int pieceSize);
    bool pasting() const { return !m_pasteRest.isEmpty(); }
    // The next piece of a large paste: up to `size` characters from `from`,
    // never ending inside a character made of two code units nor between
    // the two characters of a line break "\r\n".
    Q_INVOKABLE static int pastePieceLength(const QString &text, int from, int size);

signals:
    void documentChanged();
    void managerChanged();
    void linkColorChanged();
    void baseFontSizeChanged();
    void pastingChanged();

private:
    void repaint();
    // A large text is drawn only where it is in view (see the .cpp).
    void followSize(QTextDocument *document);

    QPointer<QQuickTextDocument> m_document;
    QPointer<MessageInputFormatManager> m_manager;
    QMetaObject::Connection m_treeConnection;
    // Owned by the document it paints (a QSyntaxHighlighter is the
    // document's child), so it may go first.
    QPointer<FormatHighlighter> m_highlighter;
    QColor m_linkColor{0x1E, 0x88, 0xE5};
    qreal m_baseFontSize = 16;
    bool m_painted = false;
    bool m_hadHeadings = false;
    bool m_settingLineHeights = false;
    // The undo step count right after each line-height step of ours, to the
    // count right before it.
    QHash<int, int> m_lineHeightSteps;
    QMetaObject::Connection m_undoConnection;
    QMetaObject::Connection m_sizeConnection;
    bool m_repainting = false;
    quint64 m_paintedRevision = 0;
    // The large paste going in: the area, what is left of the text (from
    // m_pasteFrom on), where the next piece goes.
    void pasteNextPiece();
    QPointer<QQuickItem> m_pasteArea;
    QString m_pasteRest;
    qsizetype m_pasteFrom = 0;
    int m_pasteAt = 0;
    int m_pieceSize = 0;
    QTimer m_pasteTimer;
};

} // namespace quelt::chat
