#pragma once

#include "FormatNode.h"
#include "TextDiffer.h"

#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quelt::chat {

// A selected range of the composer's text.
struct FormatSelection {
    int length = 0;
    int start = 0;

    bool operator==(const FormatSelection &) const = default;
};

// Keeps the composer's format tree in step with its plain text: every text
// change is diffed against the stored text and the differences are replayed
// on the tree; styles are applied over ranges; the tree is written as Matrix
// HTML and read back from a formatted body.
//
// Invariant after every operation: the top-level lengths add up to the
// length of `text`, and a tag's children add up to the tag's length.
//
// One per composer; lives on the UI thread.
class MessageInputFormatManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY changed FINAL)
    Q_PROPERTY(bool regular READ isRegular NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList availableStyles READ availableStylesList NOTIFY changed FINAL)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed FINAL)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY changed FINAL)
    Q_PROPERTY(int selectionLength READ selectionLength NOTIFY changed FINAL)

public:
    explicit MessageInputFormatManager(QObject *parent = nullptr);

    void onSelectionChange(std::optional<FormatSelection> selection);
    void onTextChange(const QString &text);
    void setStyle(int length, int start, const FormatStyle &style);
    // Replaces text and tree with those read from a formatted body; returns
    // the plain text. Listeners are not told: the composer puts the text into
    // its field, which reports the change back.
    QString setHtml(const QString &html);

    bool isRegular() const;
    QString formatToHtml() const;
    const FormatNodes &formatStyles() const { return m_tree; }
    const QSet<FormatStyleType> &availableStyles() const { return m_available; }
    const std::optional<FormatSelection> &selection() const { return m_selection; }
    const QString &text() const { return m_text; }
    // Changes with every change of the tree (also by `setHtml`).
    quint64 revision() const { return m_revision; }

    // Reveals a hidden spoiler at the position, or hides a revealed one.
    // Returns false when no spoiler covers the position.
    bool toggleSpoilerAt(int position);
    // The innermost style types covering the character at the position.
    QList<FormatStyleType> stylesAt(int position) const;

    // For views: the range runs from `start` to `end` (either order).
    Q_INVOKABLE void updateSelection(int start, int end);
    Q_INVOKABLE void updateText(const QString &text) { onTextChange(text); }
    Q_INVOKABLE bool isAvailable(int type) const;
    // Applies a style without data (`regular` clears) over the stored
    // selection; nothing happens without one.
    Q_INVOKABLE void applyToSelection(int type);
    Q_INVOKABLE void applySpoilerToSelection();
    // Links the range taken before the link dialog opened.
    Q_INVOKABLE void applyLink(int length, int start, const QString &address);
    Q_INVOKABLE QString html() const { return formatToHtml(); }
    Q_INVOKABLE QString treeText() const { return formatNodesToString(m_tree); }
    Q_INVOKABLE bool isSpoilerAt(int position) const;
    Q_INVOKABLE bool toggleSpoiler(int position) { return toggleSpoilerAt(position); }

    bool hasSelection() const { return m_selection.has_value(); }
    int selectionStart() const { return m_selection ? m_selection->start : -1; }
    int selectionLength() const { return m_selection ? m_selection->length : 0; }

signals:
    void changed();
    // The tree or the text changed (not only the selection): what painting
    // listens to.
    void treeChanged();

private:
    QVariantList availableStylesList() const;
    void finishChange();

    TextDiffer m_differ;
    FormatNodes m_tree;
    QString m_text;
    QSet<FormatStyleType> m_available;
    std::optional<FormatSelection> m_selection;
    quint64 m_revision = 0;
};

} // namespace quelt::chat
