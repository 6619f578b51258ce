#pragma once

#include "MessageBlocks.h"
#include "MessageTextEnvironment.h"
#include "MessageTextRendering.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>



namespace quelt {

// The text of one message as blocks to draw. It chooses the drawing from
// the event (plain text with links, links only, HTML, or markdown for the
// markdown bubbles) and builds the blocks once per message: again only when
// the event id or the content changes, so a rebuilt view of the same message
// costs nothing and a message that is edited in place shows its new text.
//
// The views put each block's runs into a TextEdit's document (fillBlock) and
// ask it back what lies under the pointer, which spoilers it holds and what
// a selection copies.
class ChatMessageTextModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputChanged FINAL)
    Q_PROPERTY(QVariantMap content READ content WRITE setContent NOTIFY inputChanged FINAL)
    Q_PROPERTY(QString eventId READ eventId WRITE setEventId NOTIFY inputChanged FINAL)
    Q_PROPERTY(bool markdown READ markdown WRITE setMarkdown NOTIFY inputChanged FINAL)
    Q_PROPERTY(quelt::MessageTextEnvironment *environment READ environment WRITE setEnvironment NOTIFY
                   environmentChanged FINAL)
    // "simple", "linked", "html" or "markdown".
    Q_PROPERTY(QString rendering READ rendering NOTIFY renderedChanged FINAL)
    // What "Copy all message" copies: for links-only and HTML bodies the
    // markup as received.
    Q_PROPERTY(QString preparedText READ preparedText NOTIFY renderedChanged FINAL)
    // One map per block: kind ("paragraph", "heading", "code", "rule",
    // "table", "image"), level, quoteDepth, listDepth, marker, checkbox,
    // code, rows, columns, headerRow, source, alt, title.
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY renderedChanged FINAL)
    // What the view draws, in order: {kind: "text", first, last} for a run
    // of paragraphs and headings drawn as one text, or a block's map (with
    // its "index") for code, rules, tables and pictures.
    Q_PROPERTY(QVariantList items READ items NOTIFY renderedChanged FINAL)
    // One text of plain runs (no markdown, spoilers, inline code, lists,
    // quotes, tables or pictures): a light read-only Text can draw it until
    // the reader reaches for it.
    Q_PROPERTY(bool light READ light NOTIFY renderedChanged FINAL)
    // The light drawing's styled text for the look below, kept up to date
    // by the model itself and announced only when it changes.
    Q_PROPERTY(QFont lightFont READ lightFont WRITE setLightFont NOTIFY lightStyleChanged FINAL)
    Q_PROPERTY(QColor lightLinkColor READ lightLinkColor WRITE setLightLinkColor NOTIFY lightStyleChanged FINAL)
    Q_PROPERTY(qreal lightReserve READ lightReserve WRITE setLightReserve NOTIFY lightStyleChanged FINAL)
    Q_PROPERTY(QString lightText READ lightText NOTIFY lightTextChanged FINAL)
    // The Text drawing the light text, if any: the model gives it its text
    // straight, so a long styled text does not pass through the view's
    // script engine every time a list reuses the bubble. A Text given up
    // is emptied.
    Q_PROPERTY(QObject *lightTarget READ lightTarget WRITE setLightTarget NOTIFY lightTargetChanged FINAL)

public:
    explicit ChatMessageTextModel(QObject *parent = nullptr);

    // Made from QML, the light text is made once every input is set.
    void classBegin() override;
    void componentComplete() override;
    // While held, input changes make no light text; the release makes it
    // once for all of them (a list reusing a bubble for another message
    // changes its inputs one by one).
    Q_INVOKABLE void holdLightText();
    Q_INVOKABLE void releaseLightText();

    QString text() const { return m_text; }
    void setText(const QString &text);
    QVariantMap content() const { return m_content.toVariantMap(); }
    void setContent(const QVariantMap &content);
    QString eventId() const { return m_eventId; }
    void setEventId(const QString &eventId);
    bool markdown() const { return m_markdown; }
    void setMarkdown(bool markdown);
    MessageTextEnvironment *environment() const { return m_environment; }
    void setEnvironment(MessageTextEnvironment *environment);

    QString rendering() const;
    QString preparedText() const;
    QVariantList blocks() const;
    QVariantList items() const;
    bool light() const;
    QFont lightFont() const { return m_lightFont; }
    void setLightFont(const QFont &font);
    QColor lightLinkColor() const { return m_lightLink; }
    void setLightLinkColor(const QColor &color);
    qreal lightReserve() const { return m_lightReserve; }
    void setLightReserve(qreal reserve);
    QString lightText() const { return m_lightText; }
    QObject *lightTarget() const { return m_lightTarget; }
    void setLightTarget(QObject *target);
    // The light drawing's styled text (Text.StyledText, quick to lay out):
    // the runs' looks and links, mentions in the link colour without
    // underline, room kept at the end for the info line.
    Q_INVOKABLE QString styledText(const QFont &font, const QColor &link, qreal reserveWidth) const;
    // The same two for a message given outright (its text and content),
    // leaving this model as it is: bindings that name the message's own
    // values are evaluated once, when the message is given.
    Q_INVOKABLE bool lightFor(const QString &text, const QVariantMap &content) const;
    Q_INVOKABLE QString renderingFor(const QString &text, const QVariantMap &content) const;
    Q_INVOKABLE QString styledTextFor(const QString &text, const QVariantMap &content, const QFont &font,
                                      const QColor &link, qreal reserveWidth) const;
    const MessageBlocks &messageBlocks() const;

    // Writes block `index` into the document. `reserveWidth` keeps room at the end of the last
    // line for the info line.
    // Writes blocks [first, last] into the document as one text.
    // `headingFonts` holds the fonts of heading levels 1 to 6.
    Q_INVOKABLE void fillGroup(QQuickTextDocument *document, int first, int last, const QFont &font,
                               const QColor &text, const QColor &link, const QColor &codeBackground,
                               const QFont &codeFont, const QVariantList &headingFonts, qreal blockSpacing,
                               qreal reserveWidth = 0, const QVariantList &revealed = {}) const;
    // Markers, task boxes and quote bars of a group as laid out:
    // [{kind: "marker" | "checkbox" | "quote", x, y, width, height, text, checked}].
    // A table block as one text, and the lines between its rows and columns
    // as laid out: [{x, y, width, height}].
    Q_INVOKABLE void fillTable(QQuickTextDocument *document, int index, const QFont &font, const QColor &text,
                               const QColor &link, const QColor &codeBackground, const QFont &codeFont,
                               const QVariantList &revealed = {}) const;
    // A code block: its text in the code font at 1.4 times its line height,
    // nothing coloured.
    Q_INVOKABLE void fillCode(QQuickTextDocument *document, int index, const QFont &font, const QColor &text) const;
    Q_INVOKABLE QVariantList tableLines(QQuickTextDocument *document) const;
    // Whether blocks [first, last] have markers, task boxes or quote bars
    // at all (asked before laying anything out).
    Q_INVOKABLE bool hasDecorations(int first, int last) const;
    Q_INVOKABLE QVariantList decorations(QQuickTextDocument *document, int first, int last) const;
    Q_INVOKABLE void fillBlock(QQuickTextDocument *document, int index, const QFont &font, const QColor &text,
                               const QColor &link, const QColor &codeBackground, const QFont &codeFont,
                               qreal reserveWidth = 0, const QVariantList &revealed = {}) const;
    Q_INVOKABLE QString linkAt(QQuickTextDocument *document, qreal x, qreal y) const;
    Q_INVOKABLE int spoilerAt(QQuickTextDocument *document, qreal x, qreal y) const;
    Q_INVOKABLE QVariantList spoilers(QQuickTextDocument *document) const;
    // [{x, y, width, height}] per line of the spoiler.
    Q_INVOKABLE QVariantList spoilerRects(QQuickTextDocument *document, int spoiler) const;
    // Inline code: whether blocks [first, last] hold any, and its chips'
    // rectangles as laid out [{x, y, width, height}].
    Q_INVOKABLE bool hasInlineCode(int first, int last) const;
    Q_INVOKABLE QVariantList codeRects(QQuickTextDocument *document) const;
    Q_INVOKABLE QString selectedText(QQuickTextDocument *document, int start, int end,
                                     const QVariantList &revealed) const;
    // The mention look applies to this target.
    Q_INVOKABLE bool isMention(const QString &href) const;

    // The three entries of a link's menu, for the message item's menu:
    // {title, icon, iconFamily, action} with action "copyLink", "openBrowser"
    // or "copyAll".
    Q_INVOKABLE QVariantList linkMenuEntries() const;
    // Runs a link menu action; false when it did nothing.
    Q_INVOKABLE bool runLinkAction(const QString &action, const QString &url) const;
    Q_INVOKABLE void copyText(const QString &text) const;
    // A tap on a link: http(s), mailto and the app's own links through the
    // deep-link handling. The markdown bubbles open only https links.
    Q_INVOKABLE void openLink(const QString &url) const;

signals:
    void inputChanged();
    void environmentChanged();
    void renderedChanged();
    void lightStyleChanged();
    void lightTextChanged();
    void lightTargetChanged();

private:
    // Builds the blocks when an input differs from what they were built
    // from; setting the same values again costs nothing.
    void ensureBuilt() const;
    bool lightBlocks() const;
    void inputsChanged();
    MentionPrefixes mentions() const;
    void updateLightText();

    QString m_text;
    QJsonObject m_content;
    QString m_eventId;
    bool m_markdown = false;
    QPointer<MessageTextEnvironment> m_environment;
    QFont m_lightFont;
    QColor m_lightLink;
    qreal m_lightReserve = 0;
    bool m_lightStyled = false;
    QString m_lightText;
    QPointer<QObject> m_lightTarget;
    bool m_beingMade = false;
    bool m_held = false;

    mutable PreparedMessageText m_prepared;
    mutable bool m_isMarkdown = false;
    mutable bool m_longText = false;
    mutable MessageBlocks m_blocks;
    mutable QVariantList m_blockMaps;
    mutable QVariantList m_itemMaps;
    // The blocks are built again at the first use after an input changed;
    // whether they can be drawn light is known once per build (-1: not yet).
    mutable bool m_built = false;
    mutable bool m_stale = true;
    mutable int m_light = -1;
};

} // namespace quelt
